#pragma once
// Splitting comma-separated data lines into field slots and turning field
// texts into single-precision numbers.

#include <array>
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
FieldNumber fieldNumber(std::string_view field);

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

}  // namespace mv4
