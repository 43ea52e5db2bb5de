#include "common/text_parse.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace mv4 {

namespace {

constexpr std::size_t kLineChars = 512;
constexpr std::size_t kNumberChars = 16;

// The text up to its last non-blank character.
std::string_view rtrim(std::string_view s) {
    std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// 10^n in extended precision (exact for the counts used here).
long double power10(int n) {
    long double p = 1.0L;
    for (int i = 0; i < n; ++i) p *= 10.0L;
    return p;
}

// Slot k gets the field cut to 64 characters, then without leading blanks.
void putField(FieldSlots& slots, int k, std::string_view field) {
    field = field.substr(0, FieldSlots::kWidth);
    std::size_t first = 0;
    while (first < field.size() && field[first] == ' ') ++first;
    slots.set(k, field.substr(first));
}

}  // namespace

FieldSlots::FieldSlots() {
    for (auto& s : slots_) s.fill(' ');
}

std::string_view FieldSlots::trimmed(int k) const { return rtrim((*this)(k)); }

void FieldSlots::set(int k, std::string_view text) {
    const auto slot = static_cast<std::size_t>(k - 1);
    auto& s = slots_[slot];
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kWidth));
    std::copy_n(text.data(), n, s.data());
    const std::size_t used = used_[slot];
    if (used > n) std::fill(s.begin() + static_cast<std::ptrdiff_t>(n), s.begin() + static_cast<std::ptrdiff_t>(used), ' ');
    used_[slot] = static_cast<unsigned char>(n);
}

void FieldSlots::fill(std::string_view text) {
    if (text.size() == 1) {
        // One character and blanks after it, in every slot.
        for (std::size_t k = 0; k < static_cast<std::size_t>(kSlots); ++k) {
            auto& s = slots_[k];
            s[0] = text[0];
            if (used_[k] > 1) std::fill(s.begin() + 1, s.begin() + used_[k], ' ');
            used_[k] = 1;
        }
        return;
    }
    for (int k = 1; k <= kSlots; ++k) set(k, text);
}

void breakupline(FieldSlots& slots, std::string_view line) {
    std::string_view rest = line.substr(0, std::min(line.size(), kLineChars));
    for (int k = 1; k <= FieldSlots::kSlots; ++k) {
        std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) {
            putField(slots, k, rest);
            return;
        }
        putField(slots, k, rest.substr(0, comma));
        // Blanks that end the line would only pad its last slot.
        rest = rest.substr(comma + 1);
    }
    // Text after a 32nd comma has no slot and is ignored.
}

int ltrim(std::string_view text) {
    std::string_view t = rtrim(text);
    std::size_t first = t.find_first_not_of(' ');
    return first == std::string_view::npos ? 0 : static_cast<int>(first) + 1;
}

float str2num(std::string_view text) {
    std::string_view t = rtrim(text.substr(0, std::min(text.size(), kNumberChars)));
    const std::size_t length = t.size();
    if (length == 1 && (t[0] == '-' || t[0] == '\0')) return -99.0f;

    // While the accumulator stays a whole number within 2^24 it is exact in
    // single precision, and the rounding after each step changes nothing.
    constexpr long kExact = 1L << 24;
    long whole = 0;
    std::size_t i = 0;
    for (; i < length; ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '.' || c == '+' || c == '-') continue;
        const long next = whole * 10 + (static_cast<int>(c) - 48);
        if (next > kExact || next < -kExact) break;
        whole = next;
    }
    float acc = static_cast<float>(whole);
    for (; i < length; ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '.' || c == '+' || c == '-') continue;
        // Every other character counts as a digit of value (code - 48).
        acc = static_cast<float>(static_cast<long double>(acc) * 10.0L + (static_cast<int>(c) - 48));
    }
    float result = acc;
    std::size_t point = t.find('.');
    if (point != std::string_view::npos) {
        const int decimals = static_cast<int>(length - (point + 1));
        result = static_cast<float>(static_cast<long double>(acc) / power10(decimals));
    }
    if (length > 0 && t[0] == '-') result = -result;
    return result;
}

float decpt(float x, int n) {
    const long double scale = power10(n);
    // The product is a single-precision value before it is rounded.
    const float product = static_cast<float>(static_cast<long double>(x) * scale);
    if (std::isnan(product)) return product;
    // Halves away from zero, held as a 32-bit integer; the rounding of a
    // float is a float itself, and 2^31 is the first float beyond INT_MAX.
    const float whole = std::round(product);
    int i = 0;
    if (whole >= 2147483648.0f) i = INT_MAX;
    else if (whole < -2147483648.0f) i = INT_MIN;
    else i = static_cast<int>(whole);
    return static_cast<float>(static_cast<long double>(static_cast<float>(i)) / scale);
}

}  // namespace mv4
