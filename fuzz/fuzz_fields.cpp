// Fuzz target: reading Fw.d and Iw fields, and reading back what the field
// writers lay out.
//
// Input: byte 0 chooses the decimals d (0..9), byte 1 the width w (1..24)
// used for the write-and-read-back check; the rest is a field text.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/fortran_format.h"
#include "fuzz_support.h"

namespace {

using mv4::parseF;
using mv4::parseI;

std::string withoutBlanks(std::string_view s) {
    std::string t;
    for (char c : s)
        if (c != ' ') t.push_back(c);
    return t;
}

bool sameResult(const std::optional<float>& a, const std::optional<float>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return std::memcmp(&*a, &*b, sizeof(float)) == 0;
}

bool allowedInReal(char c) {
    return c == ' ' || c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'E' || c == 'e' ||
           c == 'D' || c == 'd';
}

void checkRealField(std::string_view field, int d) {
    const std::optional<float> v = parseF(field, d);
    // A value read is a number: a field too large for a 4-byte real is a bad value.
    if (v) FUZZ_CHECK(std::isfinite(*v), field);
    // Blanks are ignored wherever they stand.
    FUZZ_CHECK(sameResult(v, parseF(withoutBlanks(field), d)), field);
    // An all-blank field reads as zero.
    if (withoutBlanks(field).empty()) FUZZ_CHECK(v && *v == 0.0f, field);
    // Any character outside sign, digits, point and exponent letters is a bad
    // value: control characters such as CR and LF included.
    for (char c : field)
        if (!allowedInReal(c)) FUZZ_CHECK(!v, field);
}

void checkIntegerField(std::string_view field) {
    const std::optional<long> v = parseI(field);
    const std::string t = withoutBlanks(field);
    FUZZ_CHECK(parseI(t) == v, field);
    if (t.empty()) {
        FUZZ_CHECK(v && *v == 0, field);
        return;
    }
    std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    bool digitsOnly = i < t.size();
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') digitsOnly = false;
    if (!digitsOnly) {
        FUZZ_CHECK(!v, field);
        return;
    }
    // Up to 11 significant digits always read; the value is the decimal one.
    std::size_t first = t.find_first_not_of('0', i);
    const std::size_t significant = first == std::string::npos ? 0 : t.size() - first;
    if (significant <= 11) {
        FUZZ_CHECK(v.has_value(), field);
        FUZZ_CHECK(*v == std::strtol(t.c_str(), nullptr, 10), field);
    }
}

// What the writers lay out reads back to a value that lays out the same.
void checkRoundTrip(float v, int w, int d) {
    if (!std::isfinite(v)) return;
    for (mv4::Overflow o : {mv4::Overflow::Stars, mv4::Overflow::FewerDecimals}) {
        const std::string text = mv4::fmtF(v, w, d, o);
        FUZZ_CHECK(static_cast<int>(text.size()) == w, text);
        if (text.find('*') != std::string::npos) continue;
        // A field narrower than "0." keeps no digit at all ("." for zero in F1.0).
        if (text.find_first_of("0123456789") == std::string::npos) continue;
        const std::optional<float> back = parseF(text, d);
        FUZZ_CHECK(back.has_value(), text);
        // The text keeps the value to within half a unit of its last decimal.
        const std::size_t point = text.find('.');
        const int shown = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
        const double half = 0.5 * std::pow(10.0, -shown);
        const double off = std::fabs(static_cast<double>(*back) - static_cast<double>(v));
        FUZZ_CHECK(off <= half * (1 + 1e-6) + std::fabs(static_cast<double>(v)) * 1.2e-7,
                   text + " read back as " + std::to_string(*back) + " for " + std::to_string(v));
        // A text read back is written the same way again when it keeps all its decimals.
        if (shown == d)
            FUZZ_CHECK(mv4::fmtF(*back, w, d, o) == text, text + " read back as " + mv4::fmtF(*back, w, d, o));
    }
}

void checkIntegerRoundTrip(long v, int w) {
    const std::string text = mv4::fmtI(v, w);
    FUZZ_CHECK(static_cast<int>(text.size()) == w, text);
    if (text.find('*') != std::string::npos) return;
    FUZZ_CHECK(parseI(text) == v, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int d = data[0] % 10;
    const int w = 1 + data[1] % 24;
    const std::string_view field(reinterpret_cast<const char*>(data + 2), size - 2);

    checkRealField(field, d);
    checkIntegerField(field);

    if (field.size() >= 4) {
        float v;
        std::memcpy(&v, field.data(), sizeof v);
        checkRoundTrip(v, w, d < w ? d : w - 1);
        std::int32_t iv;
        std::memcpy(&iv, field.data(), sizeof iv);
        checkIntegerRoundTrip(iv, w);
    }
    return 0;
}
