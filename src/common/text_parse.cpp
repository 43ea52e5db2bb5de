#include "common/text_parse.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace mv4 {

namespace {

constexpr std::size_t kLineChars = 512;
constexpr std::size_t kNumberChars = 16;

// The text up to its last non-blank character.
std::string_view rtrim(std::string_view s) {
    std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// Powers of ten that are single-precision values themselves (5^10 < 2^24).
constexpr int kFloatPowers = 10;
constexpr float kPow10f[kFloatPowers + 1] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// 10^-n for up to seven decimals, rounded to double.

// 10^n in extended precision (exact for the counts used here).
long double power10(int n) {
    long double p = 1.0L;
    for (int i = 0; i < n; ++i) p *= 10.0L;
    return p;
}

// A single-precision product rounded to a whole number, halves away from
// zero, held as a 32-bit integer: the fraction a float leaves after its whole
// part is exact (0 from 2^23 up), and 2^31 is the first float beyond INT_MAX.
int halfAway(float product) {
    if (product >= 2147483648.0f) return INT_MAX;
    if (product < -2147483648.0f) return INT_MIN;
    const int i = static_cast<int>(product);  // toward zero
    const float fraction = product - static_cast<float>(i);
    // Without branches: the fraction is a coin toss for measured positions.
    return i + static_cast<int>(fraction >= 0.5f) - static_cast<int>(fraction <= -0.5f);
}

// Bit 7 of every byte of w that is a comma; exact for each byte, as no sum
// carries into the next byte.
std::uint64_t commasIn(std::uint64_t w) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = w ^ 0x2C2C2C2C2C2C2C2CULL;  // commas become 0
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Splits the first 512 characters of `line` at commas, each field cut to 64
// characters, then without its leading blanks, and hands field k (from 0) to
// put(k, field), up to field `last` (1 to 32), where bit k of `wanted` is
// set. The number of fields split (1 to last); the scan ends with field
// `last`, so text after a 32nd comma is ignored.
template <class Put>
std::size_t splitAtCommas(std::string_view line, Put&& put, std::size_t last = LineFields::kFields,
                          std::uint32_t wanted = ~std::uint32_t{0}) {
    const char* const text = line.data();
    const std::size_t n = std::min(line.size(), kLineChars);
    std::size_t k = 0;
    std::size_t start = 0;  // first character of the field being read
    // The field from `start` to the comma at `end`.
    auto take = [&](std::size_t end) {
        if ((wanted >> k) & 1u) {
            const std::size_t cut = std::min<std::size_t>(end, start + FieldSlots::kWidth);
            std::size_t first = start;
            while (first < cut && text[first] == ' ') ++first;
            put(k, std::string_view(text + first, cut - first));
        }
        ++k;
        start = end + 1;
    };
    std::size_t i = 0;
#if defined(__x86_64__)
    // Sixteen characters at a time; bit j of the mask is character i + j.
    const __m128i comma = _mm_set1_epi8(',');
    const auto commasAt = [&](std::size_t from) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, comma)));
    };
    for (; i + 16 <= n; i += 16) {
        for (unsigned m = commasAt(i); m != 0; m &= m - 1) {
            take(i + static_cast<std::size_t>(std::countr_zero(m)));
            if (k == last) return k;
        }
    }
    if (i < n && n >= 16) {
        // The rest of the line is the end of its last sixteen characters.
        const std::size_t seen = 16 - (n - i);
        for (unsigned m = commasAt(n - 16) >> seen; m != 0; m &= m - 1) {
            take(i + static_cast<std::size_t>(std::countr_zero(m)));
            if (k == last) return k;
        }
        i = n;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Eight characters at a time; the lowest byte of a word comes first.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, text + i, 8);
            for (std::uint64_t m = commasIn(w); m != 0; m &= m - 1) {
                take(i + static_cast<std::size_t>(std::countr_zero(m)) / 8);
                if (k == last) return k;
            }
        }
    }
    for (; i < n; ++i) {
        if (text[i] != ',') continue;
        take(i);
        if (k == last) return k;
    }
    // The line's last field has no comma after it.
    take(n);
    return k;
}

}  // namespace

FieldSlots::FieldSlots() {
    for (auto& s : slots_) s.fill(' ');
}

std::string_view FieldSlots::trimmed(int k) const { return rtrim((*this)(k)); }

void FieldSlots::fill(std::string_view text) {
    for (int k = 1; k <= kSlots; ++k) set(k, text);
}

void breakupline(FieldSlots& slots, std::string_view line) {
    splitAtCommas(line, [&](std::size_t k, std::string_view field) { slots.set(static_cast<int>(k) + 1, field); });
}

void splitFields(std::string_view line, LineFields& fields) { splitFields(line, fields, LineFields::kFields); }

void splitFields(std::string_view line, LineFields& fields, std::size_t lastField) {
    splitFields(line, fields, lastField, ~std::uint32_t{0});
}

void splitFields(std::string_view line, LineFields& fields, std::size_t lastField, std::uint32_t wanted) {
    static constexpr std::string_view kMissing = "-";
    const std::size_t last = std::clamp<std::size_t>(lastField, 1, LineFields::kFields);
    const std::size_t reached =
        splitAtCommas(line, [&](std::size_t k, std::string_view field) { fields.field[k] = field; }, last, wanted);
    for (std::size_t k = reached; k < last; ++k) fields.field[k] = kMissing;
}

int ltrim(std::string_view text) {
    std::string_view t = rtrim(text);
    std::size_t first = t.find_first_not_of(' ');
    return first == std::string_view::npos ? 0 : static_cast<int>(first) + 1;
}

namespace detail {

// The step-by-step rule for a text of `length` characters, without trailing
// blanks.
float anyNumber(const char* t, std::size_t length) {
    // The accumulator is always a whole number. While it stays within 2^24
    // it is exact in single precision and the rounding after each step
    // changes nothing; beyond, each step is rounded to single. Sixteen
    // digits of value at most 207 stay far below 2^63, so every step is exact
    // in 64 bits and the one conversion rounds it to nearest, ties to even,
    // as storing the exact step in single precision does.
    constexpr std::int64_t kExact = std::int64_t{1} << 24;
    std::int64_t acc = 0;
    std::size_t point = length;  // where the first point stands, length for none
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '.') {
            if (point == length) point = i;
            continue;
        }
        if (c == '+' || c == '-') continue;
        // Every other character counts as a digit of value (code - 48).
        acc = acc * 10 + (static_cast<int>(c) - 48);
        if (acc > kExact || acc < -kExact) acc = static_cast<std::int64_t>(static_cast<float>(acc));
    }
    float result = static_cast<float>(acc);
    if (point != length) {
        // Every character after the first point counts as a decimal.
        const auto decimals = static_cast<int>(length - (point + 1));
        // Up to 10^10 the power of ten is a single-precision value, and one
        // single division rounds as the extended division then rounded to
        // single does: extended precision holds more than twice the digits.
        if (decimals <= kFloatPowers) result = result / kPow10f[decimals];
        else result = static_cast<float>(static_cast<long double>(result) / power10(decimals));
    }
    return result;
}

}  // namespace detail

float str2num(std::string_view text) {
    const char* const t = text.data();
    std::size_t length = std::min(text.size(), kNumberChars);
    while (length > 0 && t[length - 1] == ' ') --length;
    if (length == 1 && (t[0] == '-' || t[0] == '\0')) return -99.0f;
    // A leading minus makes the number negative; any other is skipped.
    const bool negative = length > 0 && t[0] == '-';
    const std::size_t skip = negative ? 1 : 0;
    float result = 0.0f;
    if (length - skip > 8 || !detail::plainNumber(t + skip, length - skip, result)) result = detail::anyNumber(t, length);
    return negative ? -result : result;
}

float decpt(float x, int n) {
    if (n < 0 || n > kFloatPowers) {
        const long double scale = power10(n);
        const float product = static_cast<float>(static_cast<long double>(x) * scale);
        if (std::isnan(product)) return product;
        return static_cast<float>(static_cast<long double>(static_cast<float>(halfAway(product))) / scale);
    }
    // The scale is a single-precision value: the product of two of them is
    // exact in extended precision, so the single product rounds as the
    // extended product stored to single does, and the single division rounds
    // as the extended division then rounded to single does.
    const float scale = kPow10f[n];
    const float product = x * scale;
    if (std::isnan(product)) return product;
    return static_cast<float>(halfAway(product)) / scale;
}

bool plainNumberText(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') digit = true;
        else if (text[i] == '.' && !point) point = true;
        else return false;
    }
    return digit;
}

}  // namespace mv4
