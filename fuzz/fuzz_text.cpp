// Fuzz target: splitting data lines into field slots, first non-blank
// positions, text to number and rounding to decimal places.
//
// Input: a line of text; its first byte also chooses the decimals (0..6) for
// the rounding check.

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text_parse.h"
#include "fuzz_support.h"

namespace {

using mv4::FieldSlots;

constexpr std::string_view kSentinel = "~untouched~";

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string_view rtrim(std::string_view s) {
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

void checkStr2num(std::string_view text) {
    const float v = mv4::str2num(text);
    // Sixteen characters of at most 255 - 48 each stay far inside a 4-byte real.
    FUZZ_CHECK(std::isfinite(v) && std::fabs(v) < 1e19f, text);
    // Only the first 16 characters count, and trailing blanks do no harm.
    FUZZ_CHECK(sameFloat(v, mv4::str2num(text.substr(0, 16))), text);
    FUZZ_CHECK(sameFloat(v, mv4::str2num(std::string(text.substr(0, 16)) + "   ")), text);
    const std::string_view t = rtrim(text.substr(0, 16));
    if (t == "-" || (t.size() == 1 && t[0] == '\0')) FUZZ_CHECK(v == -99.0f, text);
    if (t.empty()) FUZZ_CHECK(v == 0.0f, text);
    // A clean decimal number reads as that number within single precision.
    bool clean = !t.empty() && t.size() <= 7;
    int points = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') ++points;
        else if (c == '-' && i == 0) continue;
        else if (c < '0' || c > '9') clean = false;
    }
    if (clean && points <= 1 && t != "-" && t != "." && t != "-.") {
        const double want = std::strtod(std::string(t).c_str(), nullptr);
        FUZZ_CHECK(std::fabs(v - want) <= 1e-6 * std::fabs(want) + 1e-7, std::string(t));
    }
}

void checkLtrim(std::string_view text) {
    const int k = mv4::ltrim(text);
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        FUZZ_CHECK(k == 0, text);
    } else {
        FUZZ_CHECK(k == static_cast<int>(first) + 1, text);
    }
}

void checkBreakupline(std::string_view line) {
    FieldSlots slots;
    slots.fill(kSentinel);
    mv4::breakupline(slots, line);

    // The same slots from the first 512 characters alone.
    FieldSlots cut;
    cut.fill(kSentinel);
    mv4::breakupline(cut, line.substr(0, 512));

    const std::string_view split = line.substr(0, 512);
    int commas = 0;
    for (char c : split)
        if (c == ',') ++commas;
    const int reached = commas + 1 < FieldSlots::kSlots ? commas + 1 : FieldSlots::kSlots;

    for (int k = 1; k <= FieldSlots::kSlots; ++k) {
        FUZZ_CHECK(slots(k) == cut(k), "slot " + std::to_string(k));
        const std::string_view s = slots.trimmed(k);
        if (k > reached) {
            // Slots the line does not reach keep what they held.
            FUZZ_CHECK(s == kSentinel, "slot " + std::to_string(k) + " of " + std::string(line));
            continue;
        }
        FUZZ_CHECK(s != kSentinel || split.find(kSentinel) != std::string_view::npos, "slot written");
        // A field has no leading blank, holds no comma and is a piece of the line.
        FUZZ_CHECK(s.empty() || s.front() != ' ', std::string(s));
        FUZZ_CHECK(s.find(',') == std::string_view::npos, std::string(s));
        FUZZ_CHECK(split.find(s) != std::string_view::npos, std::string(s));
    }
}

void checkDecpt(float x, int n) {
    if (!std::isfinite(x)) return;
    const long double scaled = static_cast<long double>(x) * std::pow(10.0L, n);
    if (std::fabs(scaled) >= 2.0e9L) return;  // the product must fit a 32-bit integer
    const float r = mv4::decpt(x, n);
    FUZZ_CHECK(std::isfinite(r), std::to_string(x));
    // Off by at most half a unit of the last place kept (and a float's rounding).
    const long double step = std::pow(10.0L, -n);
    const long double tol = step / 2 + std::fabs(static_cast<long double>(x)) * 1.2e-7L + 1e-30L;
    FUZZ_CHECK(std::fabs(static_cast<long double>(r) - x) <= tol + step * 1e-3L,
               std::to_string(x) + " to " + std::to_string(n) + " gives " + std::to_string(r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkStr2num(text);
    checkLtrim(text);
    checkBreakupline(text);
    if (size >= 5) {
        float x;
        std::memcpy(&x, data + 1, sizeof x);
        checkDecpt(x, data[0] % 7);
        checkDecpt(mv4::str2num(text.substr(1)), data[0] % 7);
    }
    return 0;
}
