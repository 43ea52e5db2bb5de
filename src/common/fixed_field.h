#pragma once
// One Fw.d field laid out in place: the fast path that putF and the record
// layouts of this folder share, inline so that a field of known width and
// decimals folds its constants, and the full rules behind it.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "common/fortran_format.h"

namespace mv4::fixed_field {

// 10^d for the decimals of a field laid out in registers, up to 7.
inline constexpr double kPow10d[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// 5^d for the decimals of a field, up to 12.
inline constexpr std::uint64_t kPow5[] = {1ULL,      5ULL,       25ULL,       125ULL,       625ULL,
                                          3125ULL,   15625ULL,   78125ULL,    390625ULL,    1953125ULL,
                                          9765625ULL, 48828125ULL, 244140625ULL};

// |v| * 10^d of a finite v with up to 12 decimals, rounded half to even to a
// whole number; false when it is too large for 64 bits (or v is not finite).
// |v| * 10^d is m * 5^d * 2^(e + d) for v = m * 2^e, so the rounding of the
// exact binary value is done on whole numbers.
[[gnu::always_inline]] inline bool scaledWhole(float v, int d, std::uint64_t& n) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const auto biased = static_cast<int>((bits >> 23) & 0xFFu);
    if (biased == 0xFF || d < 0 || d > 12) return false;
    std::uint64_t m = bits & 0x7FFFFFu;
    int e = -149;
    if (biased != 0) {
        m |= 0x800000u;
        e = biased - 150;
    }
    const std::uint64_t scaled = m * kPow5[d];  // below 2^53
    const int shift = e + d;
    n = 0;
    if (shift >= 0) {
        if (shift > 10) return false;
        n = scaled << shift;
    } else if (shift > -64) {
        const int k = -shift;
        const std::uint64_t q = scaled >> k;
        const std::uint64_t r = scaled & ((std::uint64_t{1} << k) - 1);
        const std::uint64_t half = std::uint64_t{1} << (k - 1);
        // Without branches: the bits below the decimals are a coin toss.
        n = q + static_cast<std::uint64_t>((r > half) | ((r == half) & ((q & 1u) != 0)));
    }
    return true;
}

// The eight decimal digits of n < 10^8, each in one byte (values 0 to 9),
// the first digit in the lowest byte: the halves, then the hundreds and the
// tens of each part are split off with multiplications that are exact in
// this range.
[[gnu::always_inline]] inline std::uint64_t eightDigits(std::uint32_t n) {
    const std::uint64_t first = (n / 10000) | (static_cast<std::uint64_t>(n % 10000) << 32);
    const std::uint64_t hundreds = ((first * 10486) >> 20) & 0x0000007F0000007FULL;
    const std::uint64_t pairs = hundreds | ((first - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
    return tens | ((pairs - tens * 10) << 8);
}

// A field of up to 16 characters in two little-endian words, byte 0 of
// `low` first.
struct Field16 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

// 10^k as 32 bits, up to 10^8.
inline constexpr std::uint32_t kPow10u32[] = {1u,      10u,      100u,      1000u,     10000u,
                                             100000u, 1000000u, 10000000u, 100000000u};

// Whether the text of n / 10^d (n < 10^8, d up to 7) with a minus in front
// when `negative` takes at most w characters (w from 4): from 1 up the
// digits of n, below 1 a zero and the d decimals, then the point.
[[gnu::always_inline]] inline bool fitsIn(std::uint32_t n, bool negative, int d, int w) {
    const int room = w - 1 - (negative ? 1 : 0);  // characters left for digits, 2 or more
    return (room >= 8 || n < kPow10u32[room]) && (n >= kPow10u32[d] || d < room);
}

// The field of n / 10^d (n < 10^8, d up to 7) right-justified in 16 bytes:
// blanks, the sign, the integer digits without leading zeros (one kept), the
// point and the decimals; only for a text that fitsIn its field.
[[gnu::always_inline]] inline void layoutOf(std::uint32_t n, bool negative, int d, Field16& field) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kBlanks = 0x20 * kOnes;
    const std::uint64_t raw = eightDigits(n);
    // Leading zero digits: bit 7 of a byte is set once its digit is not 0.
    const int zeros = std::countr_zero((raw + 0x7F * kOnes) & (0x80 * kOnes)) / 8;
    const int intDigits = 8 - d;
    const int blanked = zeros < intDigits - 1 ? zeros : intDigits - 1;  // the last integer digit stays
    const std::uint64_t keep = ~std::uint64_t{0} << (8 * blanked);
    std::uint64_t text = ((raw + 0x30 * kOnes) & keep) | (kBlanks & ~keep);
    // The minus takes the blank in front of the first digit shown, which is
    // in the low word when no digit was blanked.
    std::uint64_t sign = ' ';
    if (negative) {
        if (blanked == 0) sign = '-';
        else text ^= std::uint64_t{0x20 ^ '-'} << (8 * (blanked - 1));
    }
    // Bytes 8..15 hold the text with its integer part moved down one byte
    // for the point; byte 7 takes the first of the eight digits.
    const std::uint64_t decimals = d == 0 ? 0 : ~std::uint64_t{0} << (8 * intDigits);
    field.high = ((text & ~decimals) >> 8) | (text & decimals) | (std::uint64_t{'.'} << (8 * (intDigits - 1)));
    field.low = (text << 56) | (sign << 48) | (kBlanks >> 16);
}

// layoutOf for a text that fits in w characters; false when it is longer.
[[gnu::always_inline]] inline bool fieldOf(std::uint32_t n, bool negative, int d, int w, Field16& field) {
    if (!fitsIn(n, negative, d, w)) return false;
    layoutOf(n, negative, d, field);
    return true;
}

// The last w (4 to 16) bytes of a field, written from `at` with two
// overlapping stores; a text of up to w characters lies in them.
[[gnu::always_inline]] inline void storeField(char* at, const Field16& f, int w) {
    if (w > 8) {
        // Two shifts for the high word, so that w = 16 shifts it out whole.
        const std::uint64_t first = (f.low >> (8 * (16 - w))) | ((f.high << (8 * (w - 9))) << 8);
        std::memcpy(at, &first, 8);
        std::memcpy(at + w - 8, &f.high, 8);
    } else {
        const auto first = static_cast<std::uint32_t>(f.high >> (8 * (8 - w)));
        const auto last = static_cast<std::uint32_t>(f.high >> 32);
        std::memcpy(at, &first, 4);
        std::memcpy(at + w - 4, &last, 4);
    }
}

// The w (3 to 15) characters of a field, the last w bytes of f, and then
// `next`: the w + 1 characters from `at` in two stores (one where they are
// eight), none beyond them.
[[gnu::always_inline]] inline void storeFieldThen(char* at, const Field16& f, int w, char next) {
    const std::uint64_t tail = (f.high >> 8) | (std::uint64_t{static_cast<unsigned char>(next)} << 56);
    if (w + 1 == 8) {
        std::memcpy(at, &tail, 8);
    } else if (w + 1 > 8) {
        const std::uint64_t first = w == 8 ? f.high : (f.low >> (8 * (16 - w))) | ((f.high << (8 * (w - 9))) << 8);
        std::memcpy(at, &first, 8);
        std::memcpy(at + w + 1 - 8, &tail, 8);
    } else {
        const auto first = static_cast<std::uint32_t>(f.high >> (8 * (8 - w)));
        const auto last = static_cast<std::uint32_t>(tail >> 32);
        std::memcpy(at, &first, 4);
        std::memcpy(at + w + 1 - 4, &last, 4);
    }
}

// Iw of v in the w (4 to 16) characters from `at`, as putI lays it out:
// blanks, the minus, the digits without leading zeros (one kept). False,
// with nothing written, when |v| reaches 10^8 or the text is longer than w.
[[gnu::always_inline]] inline bool putWhole(char* at, long v, int w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kBlanks = 0x20 * kOnes;
    const bool negative = v < 0;
    const std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (u >= 100000000u || w < 4 || w > 16) return false;
    const std::uint64_t raw = eightDigits(static_cast<std::uint32_t>(u));
    // Leading zero digits: bit 7 of a byte is set once its digit is not 0.
    const int zeros = std::countr_zero((raw + 0x7F * kOnes) & (0x80 * kOnes)) / 8;
    const int blanked = zeros < 7 ? zeros : 7;  // the last digit stays
    if (8 - blanked + (negative ? 1 : 0) > w) return false;
    const std::uint64_t keep = ~std::uint64_t{0} << (8 * blanked);
    std::uint64_t text = ((raw + 0x30 * kOnes) & keep) | (kBlanks & ~keep);
    // The minus takes the blank in front of the first digit, which is the
    // last byte of the low word when no digit was blanked.
    std::uint64_t sign = ' ';
    if (negative) {
        if (blanked == 0) sign = '-';
        else text ^= std::uint64_t{0x20 ^ '-'} << (8 * (blanked - 1));
    }
    Field16 f;
    f.high = text;
    f.low = (sign << 56) | (kBlanks >> 8);
    storeField(at, f, w);
    return true;
}

// putI laid out inline where the fast path can; returns at + w.
[[gnu::always_inline]] inline char* putI(char* at, long v, int w) {
    if constexpr (std::endian::native == std::endian::little) {
        if (putWhole(at, v, w)) return at + w;
    }
    return mv4::putI(at, v, w);
}

// Any field the fast path leaves, by the full rules of appendF; returns at + w.
char* putSlow(char* at, float v, int w, int d, Overflow o);

#if defined(__x86_64__)
// The round half to even of |v| * 10^d (d up to 7) when it lies below 10^8:
// the product is exact in double (24 bits by at most 24), and the conversion
// rounds it as scaledWhole does (the rounding mode is never changed). False
// beyond, and for NaN, which fails the comparison.
[[gnu::always_inline]] inline bool eightDigitWhole(float v, int d, std::uint32_t& n) {
    const double scaled = std::fabs(static_cast<double>(v)) * kPow10d[d];
    if (!(scaled < 99999999.5)) return false;
    n = static_cast<std::uint32_t>(_mm_cvtsd_si64(_mm_set_sd(scaled)));
    return true;
}

// A field of FewerDecimals that the fast path found too long with d
// decimals (n the digits of |v| * 10^d, below 10^8); returns at + w.
char* putFewerDecimals(char* at, float v, int w, int d, std::uint32_t n);
#endif

#if defined(__x86_64__)
// The field of v that put lays out in registers (w from 4 to 16, d up to 7,
// up to eight digits that fit with d decimals), in f; false, with f as it
// was, where put takes any other path.
[[gnu::always_inline]] inline bool registerField(float v, int w, int d, Field16& f) {
    std::uint32_t n = 0;
    if (!(w >= 4 && w <= 16 && d >= 0 && d <= 7 && eightDigitWhole(v, d, n))) return false;
    const bool negative = std::signbit(v);
    if (!fitsIn(n, negative, d, w)) return false;
    layoutOf(n, negative, d, f);
    return true;
}
#endif

// Fw.d in the w characters from `at` (Stars or FewerDecimals, w >= 0), the
// same characters as appendF; returns at + w.
[[gnu::always_inline]] inline char* put(char* at, float v, int w, int d, Overflow o) {
#if defined(__x86_64__)
    // Most fields: up to eight digits, laid out in registers.
    std::uint32_t n = 0;
    if (w >= 4 && w <= 16 && d >= 0 && d <= 7 && eightDigitWhole(v, d, n)) {
        // Whether the text fits is known from n before any digit is laid out.
        const bool negative = std::signbit(v);
        if (fitsIn(n, negative, d, w)) {
            Field16 f;
            layoutOf(n, negative, d, f);
            storeField(at, f, w);
            return at + w;
        }
        if (o == Overflow::FewerDecimals) return putFewerDecimals(at, v, w, d, n);
    }
#endif
    return putSlow(at, v, w, d, o);
}

// The two digits of 0 to 99 as text, the tens in the low byte.
inline constexpr std::array<std::uint16_t, 100> kDigitPairs = [] {
    std::array<std::uint16_t, 100> t{};
    for (int i = 0; i < 100; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    return t;
}();

#if defined(__x86_64__)
// The round half to even of v * 100 (exact in a double) in n, for a v from
// +0 up to below 10000 (its bits below those of 10000.0f): the hundredths
// of the F7.2 fields laid out without put. False for any other v.
[[gnu::always_inline]] inline bool smallF72Hundredths(float v, std::uint64_t& n) {
    constexpr std::uint32_t kTenThousand = 0x461C4000u;  // the bits of 10000.0f
    if (std::bit_cast<std::uint32_t>(v) >= kTenThousand) return false;
    n = static_cast<std::uint64_t>(_mm_cvtsd_si64(_mm_set_sd(static_cast<double>(v) * 100.0)));
    return true;
}
#endif

// F7.2 of v in the 7 characters from `at`, the same characters as put: for
// a v from +0 up to below 10000 (such as a distance or a value), whose
// round half to even of v * 100 (exact in a double) below 10^6 always fits,
// laid out from pairs of digits: blanks, the integer part without leading
// zeros (one kept), the point and two decimals. Any other v by put;
// returns at + 7.
[[gnu::always_inline]] inline char* putF72(char* at, float v, Overflow o) {
#if defined(__x86_64__)
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t hundredths = 0;
        if (smallF72Hundredths(v, hundredths)) {
            const auto n = static_cast<std::uint32_t>(hundredths);
            if (n < 1000000u) {
                const std::uint32_t whole = n / 100;
                std::uint32_t text = kDigitPairs[whole / 100] | static_cast<std::uint32_t>(kDigitPairs[whole % 100]) << 16;
                const int blanks = (whole < 1000) + (whole < 100) + (whole < 10);
                const std::uint32_t keep = ~std::uint32_t{0} << (8 * blanks);
                text = (text & keep) | (0x20202020u & ~keep);
                const std::uint32_t tail =
                    (text >> 24) | std::uint32_t{'.'} << 8 | static_cast<std::uint32_t>(kDigitPairs[n % 100]) << 16;
                std::memcpy(at, &text, 4);
                std::memcpy(at + 3, &tail, 4);
                return at + 7;
            }
        }
    }
#endif
    return put(at, v, 7, 2, o);
}

// The F7.2 fields of the hundredths 0 to 1023 (0.00 to 10.23), each in the
// low 7 of 8 bytes, the eighth a blank: the small distances and weights of
// the trace lines, as putF72 lays them out.
inline constexpr std::size_t kSmallF72 = 1024;
inline constexpr std::array<std::uint64_t, kSmallF72> kSmallF72Fields = [] {
    std::array<std::uint64_t, kSmallF72> t{};
    for (std::size_t n = 0; n < kSmallF72; ++n) {
        char text[8] = {' ', ' ', ' ', ' ', '.', ' ', ' ', ' '};
        std::size_t whole = n / 100;
        for (int i = 3; i >= 0; --i) {
            text[i] = static_cast<char>('0' + whole % 10);
            whole /= 10;
            if (whole == 0) break;
        }
        text[5] = static_cast<char>('0' + n % 100 / 10);
        text[6] = static_cast<char>('0' + n % 10);
        std::uint64_t field = 0;
        for (int i = 7; i >= 0; --i) field = field << 8 | static_cast<unsigned char>(text[i]);
        t[n] = field;
    }
    return t;
}();

// putF72 where the byte after the field may be written over (the caller
// writes it afterwards): a field of up to 10.23 is one store of 8 bytes
// from the table above. Returns at + 7.
[[gnu::always_inline]] inline char* putF72Over(char* at, float v, Overflow o) {
#if defined(__x86_64__)
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t n = 0;
        if (smallF72Hundredths(v, n)) {
            if (n < kSmallF72) {
                std::memcpy(at, &kSmallF72Fields[n], 8);
                return at + 7;
            }
        }
    }
#endif
    return putF72(at, v, o);
}

#if defined(__x86_64__)
// The F7.0 field of v as put lays it out, in bytes 9 to 15 of f (the high
// word's last seven), for a v whose round half to even of |v| is below
// 10000 (the text then always fits): blanks, the minus, the digits without
// leading zeros (one kept) and the point, from pairs of digits. False for
// any other v.
[[gnu::always_inline]] inline bool smallF70Field(float v, Field16& f) {
    std::uint32_t n = 0;
    if (!eightDigitWhole(v, 0, n) || n >= 10000) return false;
    std::uint32_t text = kDigitPairs[n / 100] | static_cast<std::uint32_t>(kDigitPairs[n % 100]) << 16;
    const int blanks = (n < 1000) + (n < 100) + (n < 10);
    const std::uint32_t keep = ~std::uint32_t{0} << (8 * blanks);
    text = (text & keep) | (0x20202020u & ~keep);
    // The minus takes the blank in front of the first digit.
    std::uint64_t before = ' ';
    if (std::signbit(v)) {
        if (blanks == 0) before = '-';
        else text ^= std::uint32_t{0x20 ^ '-'} << (8 * (blanks - 1));
    }
    f.high = std::uint64_t{' '} << 8 | before << 16 | std::uint64_t{text} << 24 | std::uint64_t{'.'} << 56;
    return true;
}

// The F7.2 field of v as putF72 lays it out (the characters of put), in
// bytes 9 to 15 of f, for a v from +0 up to below 10000 whose hundredths are
// below 10^6: up to 10.23 from the table of fields, beyond from pairs of
// digits. False for any other v.
[[gnu::always_inline]] inline bool smallF72Field(float v, Field16& f) {
    std::uint64_t n = 0;
    if (!smallF72Hundredths(v, n) || n >= 1000000u) return false;
    if (n < kSmallF72) {
        f.high = kSmallF72Fields[n] << 8;
        return true;
    }
    const auto whole = static_cast<std::uint32_t>(n / 100);
    std::uint32_t text = kDigitPairs[whole / 100] | static_cast<std::uint32_t>(kDigitPairs[whole % 100]) << 16;
    const int blanks = (whole < 1000) + (whole < 100) + (whole < 10);
    const std::uint32_t keep = ~std::uint32_t{0} << (8 * blanks);
    text = (text & keep) | (0x20202020u & ~keep);
    f.high = std::uint64_t{text} << 8 | std::uint64_t{'.'} << 40 | std::uint64_t{kDigitPairs[n % 100]} << 48;
    return true;
}
#endif

// put (FewerDecimals) for a field that often holds numbers one digit too
// long for its decimals, such as line numbers from 100000 up in F7.1: the
// layout with one decimal fewer is inline as well. From 1 up the integer
// part keeps its digits or gains one with fewer decimals, so when one
// decimal fewer fits it is the most that fits.
[[gnu::always_inline]] inline char* putOftenOneFewer(char* at, float v, int w, int d) {
#if defined(__x86_64__)
    std::uint32_t n = 0;
    if (w >= 4 && w <= 16 && d >= 1 && d <= 7 && eightDigitWhole(v, d, n)) {
        const bool negative = std::signbit(v);
        Field16 f;
        if (fitsIn(n, negative, d, w)) {
            layoutOf(n, negative, d, f);
            storeField(at, f, w);
            return at + w;
        }
        std::uint32_t m = 0;
        if (n >= kPow10u32[d] && eightDigitWhole(v, d - 1, m) && fitsIn(m, negative, d - 1, w)) {
            layoutOf(m, negative, d - 1, f);
            storeField(at, f, w);
            return at + w;
        }
        return putFewerDecimals(at, v, w, d, n);
    }
#endif
    return putSlow(at, v, w, d, Overflow::FewerDecimals);
}

}  // namespace mv4::fixed_field
