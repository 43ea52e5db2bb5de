#pragma once
// Splitting comma-separated data lines into field slots and turning field
// texts into single-precision numbers.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mv4 {

// 32 slots of 64 characters, numbered from 1, blank-padded. A slot keeps what
// it held until a line reaches it again.
class FieldSlots {
public:
    static constexpr int kSlots = 32;
    static constexpr int kWidth = 64;
    FieldSlots();
    // Slot k (1..32), all 64 characters.
    std::string_view operator()(int k) const {
        return std::string_view(slots_[static_cast<std::size_t>(k - 1)].data(), kWidth);
    }
    // Slot k without its trailing blanks.
    std::string_view trimmed(int k) const;
    // Sets slot k to `text`, cut to 64 characters and blank-padded.
    void set(int k, std::string_view text) {
        const auto slot = static_cast<std::size_t>(k - 1);
        char* s = slots_[slot].data();
        const std::size_t n = text.size() < static_cast<std::size_t>(kWidth) ? text.size() : kWidth;
        for (std::size_t i = 0; i < n; ++i) s[i] = text[i];
        for (std::size_t i = n; i < used_[slot]; ++i) s[i] = ' ';
        used_[slot] = static_cast<unsigned char>(n);
    }
    // Fills every slot with `text` (used to mark missing columns with "-").
    void fill(std::string_view text);

private:
    std::array<std::array<char, kWidth>, kSlots> slots_;
    // Characters of each slot that may be other than blank; the rest are
    // blanks already, so a shorter text clears only what the longer left.
    std::array<unsigned char, kSlots> used_{};
};

// Splits the first 512 characters of `line` at commas into slots 1..n; each
// field is cut to 64 characters, then its leading blanks are removed.
void breakupline(FieldSlots& slots, std::string_view line);

// The 32 fields of a data line as views into the line, numbered from 1: what
// breakupline puts in each slot after every slot was filled with "-", without
// the blank padding. A field keeps any blanks of its own after its text.
struct LineFields {
    static constexpr int kFields = 32;
    std::array<std::string_view, kFields> field;
    // Field k (1..32).
    std::string_view operator()(int k) const { return field[static_cast<std::size_t>(k - 1)]; }
    // Character i (from 0, below 64) of field k as its slot holds it: a blank
    // beyond the field's end.
    char charAt(int k, std::size_t i) const {
        const std::string_view f = (*this)(k);
        return i < f.size() ? f[i] : ' ';
    }
};

// Splits `line` as breakupline does into slots filled with "-" beforehand:
// the first 512 characters at commas, each field cut to 64 characters, then
// its leading blanks removed; fields the line does not reach are "-", and
// text after a 32nd comma is ignored. The views point into `line`.
void splitFields(std::string_view line, LineFields& fields);
// Fields 1 to lastField (1 to 32) exactly as the whole split gives them,
// "-" for those the line does not reach; the scan stops once field lastField
// is complete. Fields after lastField are left as they were and must not be
// read.
void splitFields(std::string_view line, LineFields& fields, std::size_t lastField);
// The same for the fields k whose bit (1 << (k - 1)) is set in `wanted`;
// the others are left as they were and must not be read.
void splitFields(std::string_view line, LineFields& fields, std::size_t lastField, std::uint32_t wanted);

// 1-based position of the first non-blank character of `text`; 0 when the
// text is blank throughout. Only the space counts as blank.
int ltrim(std::string_view text);

// Number of the first 16 characters of `text`: "-" or code 0 alone is the null
// value -99; ".", "+", "-" are skipped; every other character counts as the
// digit of value (code - 48), the accumulator rounded to single after each.
float str2num(std::string_view text);

// A field read as str2num reads it, and in the same pass what its text is
// without its trailing blanks: blank, the "-" of a missing value, or a plain
// number (plainNumberText).
struct FieldNumber {
    std::string_view text;  // the field without its trailing blanks
    float value = 0.0f;
    bool blank = false;
    bool dash = false;
    bool plain = false;
};
FieldNumber fieldNumber(std::string_view field);  // defined below

// x rounded to n decimals, halves away from zero, in single precision.
float decpt(float x, int n);

// The up to eight characters (n from 0 to 8) from `p` in one word, the first in the lowest
// byte and zeros above the last; none is read beyond p + n. Without
// branches, as the lengths of the fields of a line differ: two words of
// four that overlap on equal characters, or for fewer than four the first,
// middle and last characters, each read from a word of zeros where the
// text is too short for it.
inline std::uint64_t firstEight(const char* p, std::size_t n) {
    static constexpr char kZeros[4] = {};
    const char* const four = n >= 4 ? p : kZeros;
    const std::size_t lastFour = n >= 4 ? n - 4 : 0;
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, four, 4);
    std::memcpy(&b, four + lastFour, 4);
    const std::uint64_t words = a | (std::uint64_t{b} << (8 * lastFour));
    const char* const one = n != 0 ? p : kZeros;
    const std::size_t last = n != 0 ? n - 1 : 0;
    const auto c = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(one[i])} << (8 * i); };
    const std::uint64_t bytes = c(0) | c(last / 2) | c(last);
    return n >= 4 ? words : bytes;
}

// True when `text` is a sign, digits and at most one point, with a digit
// among them: a number that str2num reads as it looks.
bool plainNumberText(std::string_view text);

// ------------------------------------------------ inline parts of the reading

// A short field as it is read once for both its number and its layout
// again: a minus sign or none, then up to eight characters that are digits
// but at most one point.
struct ShortText {
    std::uint64_t word = 0;  // the characters after the sign, the first in the lowest byte, zeros beyond
    std::uint8_t count = 0;  // characters after the sign
    std::uint8_t whole = 0;  // characters before the point; count when there is none
    bool negative = false;
};

// Whether the n characters (up to eight) of w, zeros beyond, are digits but
// at most one point; `whole` receives the characters before the point.
[[gnu::always_inline]] inline bool shortDigits(std::uint64_t w, std::size_t n, unsigned& whole) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kLow7 = 0x7F * kOnes;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    const std::uint64_t valid = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    // Digits become their values 0 to 9; bit 7 marks a byte that is not one.
    const std::uint64_t digits = w ^ (0x30 * kOnes);
    const std::uint64_t notDigit = ((((digits & kLow7) + 0x76 * kOnes) | digits) & kHigh) & valid;
    if ((notDigit & (notDigit - 1)) != 0) return false;
    whole = static_cast<unsigned>(n);
    if (notDigit == 0) return true;
    // The one character that is not a digit must be a point.
    whole = static_cast<unsigned>(std::countr_zero(notDigit)) / 8;
    return ((w >> (8 * whole)) & 0xFF) == '.';
}

namespace detail {

// 10^-n for up to seven decimals, rounded to double.
inline constexpr double kInverse10[8] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};

// The number of the n characters (up to eight) of w, zeros beyond, that
// shortDigits accepted with `whole` characters before the point. With a
// point there are seven digits at most, below 2^24, so every step is exact
// in single precision; without one only the last step of eight digits can
// go beyond, and the one conversion at the end rounds as it does.
[[gnu::always_inline]] inline float shortValue(std::uint64_t w, std::size_t n, unsigned whole) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t valid = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    std::uint64_t d = (w ^ (0x30 * kOnes)) & valid;
    std::size_t count = n;  // digits
    int decimals = 0;
    if (whole < n) {
        // The digits after the point move down one byte onto it.
        const std::uint64_t before = (std::uint64_t{1} << (8 * whole)) - 1;
        d = (d & before) | ((d >> 8) & ~before);
        --count;
        decimals = static_cast<int>(n - 1 - whole);
    }
    if (count == 0) {
        d = 0;
    } else {
        // Zeros in front up to eight digits, then the pairs, the fours and
        // the eight combined.
        d <<= 8 * (8 - count);
        d = (d * (10 * 256 + 1)) >> 8;
        d = ((d & 0x00FF00FF00FF00FFULL) * (100 * 65536 + 1)) >> 16;
        d = ((d & 0x0000FFFF0000FFFFULL) * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
    }
    // The quotient d / 10^decimals rounded to single, as the single division
    // gives it, from one double product: the product is within 2^-52 of the
    // quotient, and a quotient of d below 10^7 by 10^7 at most lies at least
    // 2^-48 from every midpoint between two singles (it is a single itself
    // when it has no more bits than d), so both round alike.
    return static_cast<float>(static_cast<double>(d) * kInverse10[decimals]);
}

// The number of a text of up to eight characters, all digits but at most
// one point: false for any other text, which takes the step-by-step rule.
[[gnu::always_inline]] inline bool plainNumber(const char* t, std::size_t n, float& result) {
    const std::uint64_t w = firstEight(t, n);
    unsigned whole = 0;
    if (!shortDigits(w, n, whole)) return false;
    result = shortValue(w, n, whole);
    return true;
}

// The step-by-step rule for a text of `length` characters (up to 16),
// without trailing blanks.
float anyNumber(const char* t, std::size_t length);

}  // namespace detail

inline FieldNumber fieldNumber(std::string_view field) {
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    const std::string_view trimmed = field;
    const char* const t = trimmed.data();
    std::size_t length = trimmed.size();
    if (length > 16) {
        // Only the first 16 characters count, and their own trailing blanks do not.
        length = 16;
        while (length > 0 && t[length - 1] == ' ') --length;
    }
    FieldNumber r;
    r.text = trimmed;
    r.blank = trimmed.empty();
    if (length == 1 && (t[0] == '-' || t[0] == '\0')) {
        r.value = -99.0f;
        r.dash = trimmed.size() == 1 && t[0] == '-';
        return r;
    }
    const bool negative = length > 0 && t[0] == '-';
    const std::size_t skip = negative ? 1 : 0;
    const std::size_t n = length - skip;
    if (n <= 8 && detail::plainNumber(t + skip, n, r.value)) {
        // Digits and at most one point after the sign, the whole text read:
        // plain when a digit is among them.
        r.plain = length == trimmed.size() && n > (n == 1 && t[skip] == '.' ? 1u : 0u);
    } else {
        r.value = detail::anyNumber(t, length);
        r.plain = plainNumberText(trimmed);
    }
    if (negative) r.value = -r.value;
    return r;
}

// A field (as the split gives it: without leading blanks) read as
// fieldNumber reads it, where its text is a plain number, a minus sign or
// none and then up to eight digits and points with one point at most and a
// digit among them, or the "-" of a missing value, with no blank after it:
// true with its number and its text in `s` (a count of 0 for the "-"); such
// a text is neither blank nor marked as no plain number. False for any other
// text, which fieldNumber reads. The characters up to `readable` (the end
// of the line the field lies in, or of the field itself) may be read.
[[gnu::always_inline]] inline bool shortField(std::string_view field, const char* readable, float& value,
                                              ShortText& s) {
    const char* t = field.data();
    std::size_t n = field.size();
    if (n == 0 || n > 9 || t[n - 1] == ' ') return false;
    s.negative = t[0] == '-';
    if (s.negative) {
        ++t;
        --n;
        if (n == 0) {
            s.count = 0;
            s.word = 0;
            s.whole = 0;
            value = -99.0f;
            return true;
        }
    } else if (n > 8) {
        return false;
    }
    std::uint64_t w = 0;
    if (readable - t >= 8) {
        std::memcpy(&w, t, 8);
        // Only the field's own characters count (n is 1 to 8 here).
        w &= ~std::uint64_t{0} >> (8 * (8 - n));
    } else {
        w = firstEight(t, n);
    }
    unsigned whole = 0;
    if (!shortDigits(w, n, whole)) return false;
    // A lone point holds no digit.
    if (n == 1 && whole == 0) return false;
    s.word = w;
    s.count = static_cast<std::uint8_t>(n);
    s.whole = static_cast<std::uint8_t>(whole);
    const float v = detail::shortValue(w, n, whole);
    value = s.negative ? -v : v;
    return true;
}

// The short text of a field's text without its trailing blanks: false where
// it is none (more than eight characters after a minus sign, or any other
// than digits and one point).
inline bool shortTextOf(std::string_view text, ShortText& s) {
    const char* t = text.data();
    std::size_t n = text.size();
    s.negative = n != 0 && t[0] == '-';
    if (s.negative) {
        ++t;
        --n;
    }
    if (n > 8) return false;
    s.word = firstEight(t, n);
    s.count = static_cast<std::uint8_t>(n);
    unsigned whole = 0;
    if (!shortDigits(s.word, n, whole)) return false;
    s.whole = static_cast<std::uint8_t>(whole);
    return true;
}


}  // namespace mv4
