/*
 * Turns each group of 64 characters into two 64-bit words, one bit per character, for line feeds
 * and for the mark, then walks the set line feed bits from the lowest up so that places come out
 * in order. The narrow and wide forms differ only in how they build those words and give the same
 * results. lineFeeds() asks the processor once, on its first call, and sends every call to the
 * form chosen then.
 */
#include "common/line_ends.h"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mv4 {

namespace detail {

namespace {

// The characters of a group of 64 from `g` that come before `to`, as bits.
inline std::uint64_t validBits(std::size_t g, std::size_t to) {
    // A full group is handled apart because shifting a 64-bit value by 64 is undefined. With 5
    // characters left the result is binary 11111.
    return to - g >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (to - g)) - 1;
}

}  // namespace

std::size_t lineFeedsNarrow(const char* text, std::size_t from, std::size_t to, std::uint32_t* at,
                            std::size_t most, char mark, bool& marked) {
    std::size_t got = 0;
    std::uint64_t marks = 0;
    for (std::size_t g = from; g < to && got < most; g += 64) {
        std::uint64_t lf = 0, here = 0;
#if defined(__x86_64__)
        const __m128i lfs = _mm_set1_epi8('\n');
        const __m128i other = _mm_set1_epi8(mark);
        for (int j = 0; j < 4; ++j) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + g + 16 * j));
            const auto shift = static_cast<unsigned>(16 * j);
            // Bit k of the word stands for text[g + k]: a line feed at g + 35 is bit 3 of piece 2,
            // shifted by 32.
            lf |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lfs)))} << shift;
            here |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, other)))}
                    << shift;
        }
#else
        for (std::size_t j = 0; j < 64; ++j) {
            lf |= std::uint64_t{text[g + j] == '\n'} << j;
            here |= std::uint64_t{text[g + j] == mark} << j;
        }
#endif
        const std::uint64_t valid = validBits(g, to);
        marks |= here & valid;
        // lf & (lf - 1) clears the lowest set bit: with g = 128 and lf = binary 10100, 130 is put,
        // then 132. Places are exact only below 2^32.
        for (lf &= valid; lf != 0 && got < most; lf &= lf - 1)
            at[got++] = static_cast<std::uint32_t>(g + static_cast<std::size_t>(std::countr_zero(lf)));
    }
    // Set but never cleared here, so the result gathers over several calls and the caller must
    // start it at false.
    marked = marked || marks != 0;
    return got;
}

#if defined(__x86_64__) && defined(__GNUC__)

// The attribute allows these instructions whatever the build flags, so call this only after
// wideLineFeedsHere() returned true; elsewhere they would fault.
[[gnu::target("avx512f,avx512bw")]] std::size_t lineFeedsWide(const char* text, std::size_t from, std::size_t to,
                                                                std::uint32_t* at, std::size_t most, char mark,
                                                                bool& marked) {
    std::size_t got = 0;
    std::uint64_t marks = 0;
    const __m512i lfs = _mm512_set1_epi8('\n');
    const __m512i other = _mm512_set1_epi8(mark);
    for (std::size_t g = from; g < to && got < most; g += 64) {
        const __m512i chunk = _mm512_loadu_si512(text + g);
        const std::uint64_t valid = validBits(g, to);
        marks |= _mm512_cmpeq_epi8_mask(chunk, other) & valid;
        for (std::uint64_t lf = _mm512_cmpeq_epi8_mask(chunk, lfs) & valid; lf != 0 && got < most; lf &= lf - 1)
            at[got++] = static_cast<std::uint32_t>(g + static_cast<std::size_t>(std::countr_zero(lf)));
    }
    marked = marked || marks != 0;
    return got;
}

bool wideLineFeedsHere() {
    static const bool here = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    }();
    return here;
}

#else

std::size_t lineFeedsWide(const char* text, std::size_t from, std::size_t to, std::uint32_t* at, std::size_t most,
                          char mark, bool& marked) {
    return lineFeedsNarrow(text, from, to, at, most, mark, marked);
}

bool wideLineFeedsHere() { return false; }

#endif

}  // namespace detail

std::size_t lineFeeds(const char* text, std::size_t from, std::size_t to, std::uint32_t* at, std::size_t most,
                      char mark, bool& marked) {
    static const bool wide = detail::wideLineFeedsHere();
    return wide ? detail::lineFeedsWide(text, from, to, at, most, mark, marked)
                : detail::lineFeedsNarrow(text, from, to, at, most, mark, marked);
}

}  // namespace mv4
