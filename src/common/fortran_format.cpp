#include "common/fortran_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace mv4 {

namespace {

// The text of v with d decimals before any width rule: sign (kept for
// negative zero and for values that round to zero), integer digits, point,
// decimals. The exact binary value is rounded half to even.
std::string fixedText(float v, int d) {
    // to_chars gives the exact value rounded half to even, as printf does.
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, d);
    if (r.ec != std::errc()) {
        std::string big(400, '\0');
        r = std::to_chars(big.data(), big.data() + big.size(), static_cast<double>(v), std::chars_format::fixed, d);
        big.resize(static_cast<std::size_t>(r.ptr - big.data()));
        if (d == 0) big.push_back('.');
        return big;
    }
    std::string t(buf, static_cast<std::size_t>(r.ptr - buf));
    if (d == 0 && std::isfinite(v)) t.push_back('.');
    return t;
}

bool allZerosAfterPoint(std::string_view s) {
    for (char c : s)
        if (c != '0') return false;
    return true;
}

// Applies the dropped-zero rules; true when the text then fits w.
bool fitToWidth(std::string& t, int w) {
    const auto width = static_cast<std::size_t>(w);
    if (t.size() == width + 1) {
        // A single integer digit 0 is dropped: "0.50" -> ".50", "-0.50" -> "-.50".
        if (t.rfind("0.", 0) == 0) t.erase(0, 1);
        else if (t.rfind("-0.", 0) == 0) t.erase(1, 1);
    } else if (t.size() == width + 2) {
        // "-0.00" -> ".00": minus, zero, point and only zeros.
        if (t.rfind("-0.", 0) == 0 && allZerosAfterPoint(std::string_view(t).substr(3))) t.erase(0, 2);
    }
    return t.size() <= width;
}

void padLeft(std::string& out, std::string_view t, int w) {
    if (static_cast<int>(t.size()) < w) out.append(static_cast<std::size_t>(w) - t.size(), ' ');
    out.append(t);
}

void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w < 0 ? 0 : w), '*'); }

}  // namespace

void appendF(std::string& out, float v, int w, int d, Overflow o) {
    std::string t = fixedText(v, d);
    if (fitToWidth(t, w)) {
        padLeft(out, t, w);
        return;
    }
    switch (o) {
        case Overflow::Stars:
            stars(out, w);
            return;
        case Overflow::Widen:
            out.append(t);
            return;
        case Overflow::FewerDecimals:
            for (int dd = d - 1; dd >= 0; --dd) {
                std::string u = fixedText(v, dd);
                if (fitToWidth(u, w)) {
                    padLeft(out, u, w);
                    return;
                }
            }
            stars(out, w);
            return;
    }
}

std::string fmtF(float v, int w, int d, Overflow o) {
    std::string s;
    appendF(s, v, w, d, o);
    return s;
}

void appendI(std::string& out, long v, int w, Overflow o) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    if (static_cast<int>(t.size()) <= w) padLeft(out, t, w);
    else if (o == Overflow::Widen) out.append(t);
    else stars(out, w);
}

std::string fmtI(long v, int w, Overflow o) {
    std::string s;
    appendI(s, v, w, o);
    return s;
}

void appendA(std::string& out, std::string_view s, int w) {
    const auto width = static_cast<std::size_t>(w < 0 ? 0 : w);
    if (s.size() >= width) out.append(s.substr(0, width));
    else padLeft(out, s, w);
}

std::string fmtA(std::string_view s, int w) {
    std::string r;
    appendA(r, s, w);
    return r;
}

std::optional<float> parseF(std::string_view field, int d) {
    // Blanks are ignored wherever they stand.
    char buf[96];
    std::size_t n = 0;
    for (char c : field) {
        if (c == ' ') continue;
        if (n + 1 >= sizeof buf) return std::nullopt;
        buf[n++] = c;
    }
    if (n == 0) return 0.0f;

    std::size_t i = 0;
    bool negative = false;
    if (buf[i] == '+' || buf[i] == '-') {
        negative = buf[i] == '-';
        ++i;
    }
    std::string digitsBefore, digitsAfter;
    bool point = false;
    for (; i < n; ++i) {
        char c = buf[i];
        if (c >= '0' && c <= '9') (point ? digitsAfter : digitsBefore).push_back(c);
        else if (c == '.' && !point) point = true;
        else break;
    }
    if (digitsBefore.empty() && digitsAfter.empty()) return std::nullopt;

    // Exponent part: E, e, D or d with an optional sign, or a sign alone.
    long exponent = 0;
    if (i < n) {
        char c = buf[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++i;
        else if (c != '+' && c != '-') return std::nullopt;
        bool expNegative = false;
        if (i < n && (buf[i] == '+' || buf[i] == '-')) {
            expNegative = buf[i] == '-';
            ++i;
        }
        if (i >= n) return std::nullopt;
        for (; i < n; ++i) {
            if (buf[i] < '0' || buf[i] > '9') return std::nullopt;
            if (exponent < 100000) exponent = exponent * 10 + (buf[i] - '0');
        }
        if (expNegative) exponent = -exponent;
    }

    // Without a point the last d digits are the decimals.
    if (!point && d > 0) {
        std::string all = digitsBefore;
        if (static_cast<int>(all.size()) < d) all.insert(0, static_cast<std::size_t>(d) - all.size(), '0');
        digitsAfter = all.substr(all.size() - static_cast<std::size_t>(d));
        digitsBefore = all.substr(0, all.size() - static_cast<std::size_t>(d));
    }
    std::string text;
    if (negative) text.push_back('-');
    text += digitsBefore.empty() ? "0" : digitsBefore;
    text.push_back('.');
    text += digitsAfter.empty() ? "0" : digitsAfter;
    text += "e" + std::to_string(exponent);

    float v = 0.0f;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small underflows to zero; too large has no value.
        if (exponent < 0) return negative ? -0.0f : 0.0f;
        return std::nullopt;
    }
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

std::optional<long> parseI(std::string_view field) {
    long v = 0;
    bool negative = false;
    bool sign = false;
    bool digits = false;
    for (char c : field) {
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !sign && !digits) {
            sign = true;
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (v > 99999999999L) return std::nullopt;
            v = v * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (sign && !digits) return std::nullopt;
    return negative ? -v : v;
}

std::string_view fieldAt(std::string_view record, int col, int w) {
    const auto start = static_cast<std::size_t>(col - 1);
    if (start >= record.size()) return std::string_view();
    return record.substr(start, static_cast<std::size_t>(w));
}

std::string freeReal(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    std::string sign = std::signbit(v) ? "-" : "";
    float a = std::fabs(v);
    if (a == 0.0f) return sign + "0.";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    // s is "d.ddde+XX" or "de+XX": the shortest digits that read back.
    std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = std::stoi(std::string(s.substr(e + 1)));
    std::string body;
    if (exponent >= 0 && exponent <= 6) {
        const auto intDigits = static_cast<std::size_t>(exponent + 1);
        if (digits.size() <= intDigits) {
            body = digits + std::string(intDigits - digits.size(), '0') + ".";
        } else {
            body = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    } else if (exponent < 0 && exponent >= -6) {
        body = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        body = digits.substr(0, 1) + "." + digits.substr(1) + "E" + (exponent < 0 ? "-" : "+") +
               std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return sign + body;
}

FreeLine& FreeLine::operator<<(std::string_view text) {
    if (last_ != Last::Text) text_.push_back(' ');
    text_.append(text);
    last_ = Last::Text;
    return *this;
}

void FreeLine::beforeNumber() {
    text_.push_back(' ');
    last_ = Last::Number;
}

FreeLine& FreeLine::operator<<(int v) { return *this << static_cast<long>(v); }

FreeLine& FreeLine::operator<<(long v) {
    beforeNumber();
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    text_.append(buf, static_cast<std::size_t>(r.ptr - buf));
    return *this;
}

FreeLine& FreeLine::operator<<(float v) {
    beforeNumber();
    text_.append(freeReal(v));
    return *this;
}

}  // namespace mv4
