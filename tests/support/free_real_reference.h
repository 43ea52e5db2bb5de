#pragma once
// The free-form text of a real as it was written first, from the shortest
// scientific text of the standard library: the reference that every faster
// layout of a free-form real must match character for character.

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace mv4::test {

// Appends the free-form text of v: the shortest digits that read back to the
// same 4-byte value, laid out without exponent from 1.E-6 up to 9999999.
inline void referenceFreeReal(std::string& out, float v) {
    if (std::isnan(v)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(v)) {
        out.append(v < 0 ? "-Infinity" : "Infinity");
        return;
    }
    if (std::signbit(v)) out.push_back('-');
    const float a = std::fabs(v);
    if (a == 0.0f) {
        out.append("0.");
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    // buf holds "d.ddde+XX" or "de+XX".
    char digits[16];
    int nd = 0;
    const char* at = buf;
    for (; at < r.ptr && *at != 'e'; ++at)
        if (*at != '.') digits[nd++] = *at;
    ++at;  // the "e"
    const bool expNegative = *at == '-';
    ++at;  // its sign
    int exponent = 0;
    for (; at < r.ptr; ++at) exponent = exponent * 10 + (*at - '0');
    if (expNegative) exponent = -exponent;

    const std::string_view all(digits, static_cast<std::size_t>(nd));
    if (exponent >= 0 && exponent <= 6) {
        const int intDigits = exponent + 1;
        if (nd <= intDigits) {
            out.append(all);
            out.append(static_cast<std::size_t>(intDigits - nd), '0');
            out.push_back('.');
        } else {
            out.append(all.substr(0, static_cast<std::size_t>(intDigits)));
            out.push_back('.');
            out.append(all.substr(static_cast<std::size_t>(intDigits)));
        }
    } else if (exponent < 0 && exponent >= -6) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(all);
    } else {
        out.push_back(digits[0]);
        out.push_back('.');
        out.append(all.substr(1));
        out.push_back('E');
        out.push_back(exponent < 0 ? '-' : '+');
        char e[8];
        const auto er = std::to_chars(e, e + sizeof e, exponent < 0 ? -exponent : exponent);
        out.append(e, static_cast<std::size_t>(er.ptr - e));
    }
}

}  // namespace mv4::test
