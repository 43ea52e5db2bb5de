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

}  // namespace

FieldSlots::FieldSlots() {
    for (auto& s : slots_) s.fill(' ');
}

std::string_view FieldSlots::trimmed(int k) const { return rtrim((*this)(k)); }

void FieldSlots::fill(std::string_view text) {
    for (int k = 1; k <= kSlots; ++k) set(k, text);
}

void breakupline(FieldSlots& slots, std::string_view line) {
    const char* at = line.data();
    const char* const end = at + std::min(line.size(), kLineChars);
    for (int k = 1; k <= FieldSlots::kSlots; ++k) {
        const char* comma = at;
        while (comma < end && *comma != ',') ++comma;
        // The field cut to 64 characters, then without its leading blanks.
        const char* cut = at + std::min<std::size_t>(static_cast<std::size_t>(comma - at), FieldSlots::kWidth);
        const char* first = at;
        while (first < cut && *first == ' ') ++first;
        slots.set(k, std::string_view(first, static_cast<std::size_t>(cut - first)));
        // No comma: that was the line's last field.
        if (comma == end) return;
        at = comma + 1;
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
    // Halves away from zero, held as a 32-bit integer: the fraction a float
    // leaves after its whole part is exact (0 from 2^23 up), and 2^31 is the
    // first float beyond INT_MAX.
    int i = 0;
    if (product >= 2147483648.0f) {
        i = INT_MAX;
    } else if (product < -2147483648.0f) {
        i = INT_MIN;
    } else {
        i = static_cast<int>(product);  // toward zero
        const float fraction = product - static_cast<float>(i);
        if (fraction >= 0.5f) ++i;
        else if (fraction <= -0.5f) --i;
    }
    return static_cast<float>(static_cast<long double>(static_cast<float>(i)) / scale);
}

}  // namespace mv4
