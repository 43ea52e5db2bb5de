#include "common/fortran_format.h"
#include "common/fixed_field.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace mv4 {

namespace {

// Pairs of decimal digits, "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of n / 10^d with d decimals and at least one integer digit,
// laid out backwards so that they end just before `end`.
template <class Whole>
char* digitsBefore(Whole n, int d, char* end) {
    char* p = end;
    int left = d;
    for (; left >= 2; left -= 2) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (left == 1) {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    *--p = '.';
    if (n == 0) *--p = '0';
    for (; n >= 100; n /= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (n % 100), 2);
    }
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * n, 2);
    } else if (n > 0) {
        *--p = static_cast<char>('0' + n);
    }
    return p;
}

constexpr std::uint64_t kPow10u[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL,
                                    10000000000000000000ULL};

// Decimal digits of n, 1 for 0.
int decimalDigits(std::uint64_t n) {
    const std::uint64_t m = n | 1u;
    const int t = (static_cast<int>(std::bit_width(m)) * 1233) >> 12;  // log10(2) is about 1233 / 4096
    return t + 1 - (m < kPow10u[t] ? 1 : 0);
}

// Characters of the fixed text of n / 10^d: at least one integer digit, the
// point and d decimals.
int fixedLength(std::uint64_t n, int d) {
    const int whole = decimalDigits(n) - d;
    return (whole > 1 ? whole : 1) + 1 + d;
}

// The fixed text of n / 10^d, with a minus in front when `negative`, laid out
// backwards so that it ends just before `end`; where it starts.
char* scaledDigits(std::uint64_t n, bool negative, int d, char* end) {
    char* p = n <= 0xFFFFFFFFu ? digitsBefore(static_cast<std::uint32_t>(n), d, end) : digitsBefore(n, d, end);
    if (negative) *--p = '-';
    return p;
}

// Fixed text of a finite v with up to 12 decimals, laid out backwards so that
// it ends just before `end`; nullptr when the value is too large for 64 bits.
char* fixedDigits(float v, int d, char* end) {
    std::uint64_t n = 0;
    if (!fixed_field::scaledWhole(v, d, n)) return nullptr;
    return scaledDigits(n, std::signbit(v), d, end);
}

// The text of v with d decimals before any width rule: sign (kept for
// negative zero and for values that round to zero), integer digits, point,
// decimals. The exact binary value is rounded half to even.
std::string fixedText(float v, int d) {
    char small[64];
    if (const char* p = fixedDigits(v, d, small + sizeof small))
        return std::string(p, static_cast<std::size_t>(small + sizeof small - p));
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

void padLeft(std::string& out, std::string_view t, int w) {
    if (static_cast<int>(t.size()) < w) out.append(static_cast<std::size_t>(w) - t.size(), ' ');
    out.append(t);
}

// Writes t into a field of w after the dropped-zero rules; false when it
// does not fit even so.
bool putFixed(std::string& out, std::string_view t, int w) {
    const auto width = static_cast<std::size_t>(w);
    if (t.size() == width + 1) {
        // A single integer digit 0 is dropped: "0.50" -> ".50", "-0.50" -> "-.50".
        if (t.starts_with("0.")) {
            out.append(t.substr(1));
            return true;
        }
        if (t.starts_with("-0.")) {
            out.push_back('-');
            out.append(t.substr(2));
            return true;
        }
        return false;
    }
    if (t.size() == width + 2) {
        // "-0.00" -> ".00": minus, zero, point and only zeros.
        if (t.starts_with("-0.") && allZerosAfterPoint(t.substr(3))) {
            out.append(t.substr(2));
            return true;
        }
        return false;
    }
    if (t.size() > width) return false;
    padLeft(out, t, w);
    return true;
}

void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w < 0 ? 0 : w), '*'); }

// Makes room for n more characters at the end of out. Lines grow field by
// field, so a string that has to grow takes room for a whole line at once.
[[gnu::noinline]] void growFor(std::string& out, std::size_t n) {
    out.reserve(std::max<std::size_t>(out.size() + n, 256));
}

[[gnu::always_inline]] inline void roomFor(std::string& out, std::size_t n) {
    if (out.capacity() - out.size() < n) growFor(out, n);
}

// Room for n more characters at the end of out: the string grows to take
// them and the characters written there count.
char* growBy(std::string& out, std::size_t n) {
    roomFor(out, n);
    const std::size_t at = out.size();
    out.resize(at + n);
    return out.data() + at;
}

// A field of up to this many characters is laid out on the stack and
// appended in one piece.
constexpr int kShortField = 32;

// appendF laid out through the text of the value, for every policy.
void appendFText(std::string& out, float v, int w, int d, Overflow o) {
    char small[64];
    const char* fast = fixedDigits(v, d, small + sizeof small);
    if (fast != nullptr && w >= small + sizeof small - fast && w <= static_cast<int>(sizeof small)) {
        // Fits, so no width rule applies: blanks, then the text.
        char* const field = small + sizeof small - w;
        std::memset(field, ' ', static_cast<std::size_t>(fast - field));
        out.append(field, static_cast<std::size_t>(w));
        return;
    }
    std::string slow;
    std::string_view t;
    if (fast != nullptr) {
        t = std::string_view(fast, static_cast<std::size_t>(small + sizeof small - fast));
    } else {
        slow = fixedText(v, d);
        t = slow;
    }
    if (putFixed(out, t, w)) return;
    switch (o) {
        case Overflow::Stars:
            stars(out, w);
            return;
        case Overflow::Widen:
            out.append(t);
            return;
        case Overflow::FewerDecimals:
            for (int dd = d - 1; dd >= 0; --dd) {
                const std::string u = fixedText(v, dd);
                if (putFixed(out, u, w)) return;
            }
            stars(out, w);
            return;
    }
}

}  // namespace

void appendF(std::string& out, float v, int w, int d, Overflow o) {
#if defined(__x86_64__)
    // Two decimals below 1000, the most common field of the trace lines and
    // the grids: from the pairs of digits, when the text fits, which it does
    // the same way under every policy.
    if (d == 2 && w >= 4 && w <= 16) {
        std::uint32_t n = 0;
        if (fixed_field::eightDigitWhole(v, 2, n) && n < 100000u) {
            const bool negative = std::signbit(v);
            const std::uint32_t whole = n / 100;
            const int wholeDigits = whole >= 100 ? 3 : whole >= 10 ? 2 : 1;
            const int length = wholeDigits + 3 + (negative ? 1 : 0);
            if (length <= w) {
                // The text right-justified in one word, its last character in
                // the top byte: the field is then stored whole, and read back
                // by the append from that one store.
                constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
                const std::uint32_t decimals = n - whole * 100;
                auto at = [](std::uint32_t c, int byte) { return std::uint64_t{(c ^ 0x20u) & 0xFFu} << (8 * byte); };
                std::uint64_t text = kBlanks ^ at('0' + decimals % 10, 7) ^ at('0' + decimals / 10, 6) ^ at('.', 5) ^
                                     at('0' + whole % 10, 4);
                if (wholeDigits >= 2) text ^= at('0' + whole / 10 % 10, 3);
                if (wholeDigits == 3) text ^= at('0' + whole / 100, 2);
                if (negative) text ^= at('-', 8 - length);
                char field[16];
                if (w <= 8) {
                    text >>= 8 * (8 - w);
                    std::memcpy(field, &text, 8);
                } else {
                    std::memcpy(field, &kBlanks, 8);
                    std::memcpy(field + w - 8, &text, 8);
                }
                roomFor(out, static_cast<std::size_t>(w));
                out.append(field, static_cast<std::size_t>(w));
                return;
            }
        }
    }
#endif
    // The policies that keep the width lay the field out in place.
    if (o != Overflow::Widen && w >= 0) {
        if (w <= kShortField) {
            char field[kShortField];
            fixed_field::put(field, v, w, d, o);
            roomFor(out, static_cast<std::size_t>(w));
            out.append(field, static_cast<std::size_t>(w));
        } else {
            fixed_field::put(growBy(out, static_cast<std::size_t>(w)), v, w, d, o);
        }
        return;
    }
#if defined(__x86_64__)
    // A widening field whose text fits is the field of the other policies:
    // most fields, laid out in registers.
    std::uint32_t n = 0;
    if (w >= 4 && w <= 16 && d >= 0 && d <= 7 && fixed_field::eightDigitWhole(v, d, n) &&
        fixed_field::fitsIn(n, std::signbit(v), d, w)) {
        fixed_field::Field16 f;
        fixed_field::layoutOf(n, std::signbit(v), d, f);
        char field[16];
        fixed_field::storeField(field, f, w);
        roomFor(out, static_cast<std::size_t>(w));
        out.append(field, static_cast<std::size_t>(w));
        return;
    }
#endif
    appendFText(out, v, w, d, o);
}

namespace {

[[noreturn]] void noFixedWidth(const char* what) {
    throw std::invalid_argument(std::string(what) + ": only a field that keeps its width can be laid out in place");
}

// The width rules of putFixed for a text t of `length` characters, written
// in the w characters from `at`; false when it does not fit even so.
bool putFixedAt(char* at, const char* t, int length, int w) {
    const std::string_view text(t, static_cast<std::size_t>(length));
    const auto width = static_cast<std::size_t>(w);
    if (text.size() == width + 1) {
        if (text.starts_with("0.")) {
            std::memcpy(at, t + 1, width);
            return true;
        }
        if (text.starts_with("-0.")) {
            *at = '-';
            std::memcpy(at + 1, t + 2, width - 1);
            return true;
        }
        return false;
    }
    if (text.size() == width + 2) {
        if (text.starts_with("-0.") && allZerosAfterPoint(text.substr(3))) {
            std::memcpy(at, t + 2, width);
            return true;
        }
        return false;
    }
    if (text.size() > width) return false;
    std::memset(at, ' ', width - text.size());
    std::memcpy(at + (width - text.size()), t, text.size());
    return true;
}

// The text of n / 10^d with a minus in front when `negative`, blank-padded
// in the w characters from `at`; false (nothing written) when it is longer.
bool putFitting(char* at, std::uint64_t n, bool negative, int d, int w) {
    if constexpr (std::endian::native == std::endian::little) {
        // Most fields: up to eight digits, laid out in registers.
        if (n < 100000000u && d <= 7 && w >= 4 && w <= 16) {
            fixed_field::Field16 f;
            if (!fixed_field::fieldOf(static_cast<std::uint32_t>(n), negative, d, w, f)) return false;
            fixed_field::storeField(at, f, w);
            return true;
        }
    }
    // Written backwards from the field's end straight into place.
    const int length = fixedLength(n, d) + (negative ? 1 : 0);
    if (length > w) return false;
    char* const end = at + w;
    for (char* blank = at; blank < end - length; ++blank) *blank = ' ';
    scaledDigits(n, negative, d, end);
    return true;
}

}  // namespace

namespace fixed_field {

// Any field the fast path leaves: the width rules, then fewer decimals or
// asterisks, as appendF does. Values without fast digits (not finite, or
// beyond 64 bits) take appendF itself, whose text keeps the width under
// these policies.
char* putSlow(char* at, float v, int w, int d, Overflow o) {
    const bool negative = std::signbit(v);
    for (int dd = d;; --dd) {
        std::uint64_t n = 0;
        if (!scaledWhole(v, dd, n)) {
            std::string text;
            appendFText(text, v, w, d, o);
            std::memcpy(at, text.data(), static_cast<std::size_t>(w));
            return at + w;
        }
        if (putFitting(at, n, negative, dd, w)) return at + w;
        // One or two characters too many may still fit once a leading zero
        // goes, which needs a 0 before the point; the text is laid out only then.
        if (n < kPow10u[dd] && fixedLength(n, dd) + (negative ? 1 : 0) <= w + 2) {
            char small[64];
            char* const end = small + sizeof small;
            const char* t = scaledDigits(n, negative, dd, end);
            if (putFixedAt(at, t, static_cast<int>(end - t), w)) return at + w;
        }
        if (o != Overflow::FewerDecimals || dd == 0) break;
    }
    std::memset(at, '*', static_cast<std::size_t>(w));
    return at + w;
}

#if defined(__x86_64__)
char* putFewerDecimals(char* at, float v, int w, int d, std::uint32_t n) {
    // Below 1 the leading zero may go: the full rules.
    if (n < kPow10u[d]) return putSlow(at, v, w, d, Overflow::FewerDecimals);
    // From 1 up the text is the sign, the integer digits, the point and the
    // decimals; with fewer decimals the integer part keeps its digits or
    // gains one from a carry, so no more than these decimals can fit.
    const bool negative = std::signbit(v);
    const int whole = decimalDigits(n) - d;
    for (int dd = w - 1 - (negative ? 1 : 0) - whole; dd >= 0; --dd) {
        std::uint32_t m = 0;
        eightDigitWhole(v, dd, m);  // below 10^8, as |v| * 10^dd is below |v| * 10^d
        Field16 f;
        if (fieldOf(m, negative, dd, w, f)) {
            storeField(at, f, w);
            return at + w;
        }
    }
    std::memset(at, '*', static_cast<std::size_t>(w));
    return at + w;
}
#endif

}  // namespace fixed_field

char* putF(char* at, float v, int w, int d, Overflow o) {
    if (o == Overflow::Widen || w < 0) noFixedWidth("putF");
    return fixed_field::put(at, v, w, d, o);
}

char* putI(char* at, long v, int w, Overflow o) {
    if (o == Overflow::Widen || w < 0) noFixedWidth("putI");
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const auto n = static_cast<int>(r.ptr - buf);
    if (n <= w) {
        std::memset(at, ' ', static_cast<std::size_t>(w - n));
        std::memcpy(at + (w - n), buf, static_cast<std::size_t>(n));
    } else {
        std::memset(at, '*', static_cast<std::size_t>(w));
    }
    return at + w;
}

std::string fmtF(float v, int w, int d, Overflow o) {
    std::string s;
    appendF(s, v, w, d, o);
    return s;
}

void appendI(std::string& out, long v, int w, Overflow o) {
    if constexpr (std::endian::native == std::endian::little) {
        // Most fields: up to eight digits, laid out in registers.
        char field[16];
        if (v >= 0 && v <= 9 && w >= 1 && w <= 8) {
            // One digit, as the quadrant numbers are: the field in one word.
            const std::uint64_t text =
                0x2020202020202020ULL ^ (static_cast<std::uint64_t>(('0' + v) ^ 0x20) << (8 * (w - 1)));
            std::memcpy(field, &text, 8);
            roomFor(out, static_cast<std::size_t>(w));
            out.append(field, static_cast<std::size_t>(w));
            return;
        }
        if (fixed_field::putWhole(field, v, w)) {
            roomFor(out, static_cast<std::size_t>(w));
            out.append(field, static_cast<std::size_t>(w));
            return;
        }
    }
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
    if (out.capacity() - out.size() < width) out.reserve(std::max<std::size_t>(out.size() + width, 256));
    if (s.size() >= width) out.append(s.substr(0, width));
    else padLeft(out, s, w);
}

std::string fmtA(std::string_view s, int w) {
    std::string r;
    appendA(r, s, w);
    return r;
}

namespace {

constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The plain fields (blanks, a sign, digits and one point) of up to 2^24 in
// their digits: the digits as a whole number over a power of ten that is a
// float itself, so one division rounds them correctly. False for anything
// else, which the full reader below takes.
bool parsePlainF(std::string_view field, int d, float& v) {
    std::uint64_t digits = 0;
    int count = 0;  // digits taken, leading zeros not counted
    int after = 0;  // digits after the point
    int chars = 0;
    bool point = false;
    bool negative = false;
    bool any = false;
    for (const char c : field) {
        if (c == ' ') continue;
        ++chars;
        if (c >= '0' && c <= '9') {
            any = true;
            if (point) ++after;
            if (digits == 0 && c == '0') continue;
            if (++count > 18) return false;
            digits = digits * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '.' && !point) {
            point = true;
        } else if ((c == '-' || c == '+') && chars == 1) {
            negative = c == '-';
        } else {
            return false;
        }
    }
    if (chars == 0) {
        v = 0.0f;
        return true;
    }
    if (!any || chars > 95) return false;
    int decimals = point ? after : d;
    while (decimals > 0 && digits != 0 && digits % 10 == 0) {
        digits /= 10;
        --decimals;
    }
    if (digits > (std::uint64_t{1} << 24) || decimals > 10) return false;
    const float x = digits == 0 ? 0.0f : static_cast<float>(digits) / kPow10f[decimals];
    v = negative ? -x : x;
    return true;
}

}  // namespace

std::optional<float> parseF(std::string_view field, int d) {
    if (float v = 0.0f; parsePlainF(field, d, v)) return v;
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
    text.push_back('e');
    text.append(std::to_string(exponent));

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

namespace {

// 10^k for k from -31 to 45, each as the 64-bit g with 2^63 <= g < 2^64
// and (g - 1) * 2^r < 10^k <= g * 2^r for the one such power r of two.
constexpr std::uint64_t kPow10Scaled[] = {
    0x81CEB32C4B43FCF5, 0xA2425FF75E14FC32, 0xCAD2F7F5359A3B3F, 0xFD87B5F28300CA0E,
    0x9E74D1B791E07E49, 0xC612062576589DDB, 0xF79687AED3EEC552, 0x9ABE14CD44753B53,
    0xC16D9A0095928A28, 0xF1C90080BAF72CB2, 0x971DA05074DA7BEF, 0xBCE5086492111AEB,
    0xEC1E4A7DB69561A6, 0x9392EE8E921D5D08, 0xB877AA3236A4B44A, 0xE69594BEC44DE15C,
    0x901D7CF73AB0ACDA, 0xB424DC35095CD810, 0xE12E13424BB40E14, 0x8CBCCC096F5088CC,
    0xAFEBFF0BCB24AAFF, 0xDBE6FECEBDEDD5BF, 0x89705F4136B4A598, 0xABCC77118461CEFD,
    0xD6BF94D5E57A42BD, 0x8637BD05AF6C69B6, 0xA7C5AC471B478424, 0xD1B71758E219652C,
    0x83126E978D4FDF3C, 0xA3D70A3D70A3D70B, 0xCCCCCCCCCCCCCCCD, 0x8000000000000000,
    0xA000000000000000, 0xC800000000000000, 0xFA00000000000000, 0x9C40000000000000,
    0xC350000000000000, 0xF424000000000000, 0x9896800000000000, 0xBEBC200000000000,
    0xEE6B280000000000, 0x9502F90000000000, 0xBA43B74000000000, 0xE8D4A51000000000,
    0x9184E72A00000000, 0xB5E620F480000000, 0xE35FA931A0000000, 0x8E1BC9BF04000000,
    0xB1A2BC2EC5000000, 0xDE0B6B3A76400000, 0x8AC7230489E80000, 0xAD78EBC5AC620000,
    0xD8D726B7177A8000, 0x878678326EAC9000, 0xA968163F0A57B400, 0xD3C21BCECCEDA100,
    0x84595161401484A0, 0xA56FA5B99019A5C8, 0xCECB8F27F4200F3A, 0x813F3978F8940985,
    0xA18F07D736B90BE6, 0xC9F2C9CD04674EDF, 0xFC6F7C4045812297, 0x9DC5ADA82B70B59E,
    0xC5371912364CE306, 0xF684DF56C3E01BC7, 0x9A130B963A6C115D, 0xC097CE7BC90715B4,
    0xF0BDC21ABB48DB21, 0x96769950B50D88F5, 0xBC143FA4E250EB32, 0xEB194F8E1AE525FE,
    0x92EFD1B8D0CF37BF, 0xB7ABC627050305AE, 0xE596B7B0C643C71A, 0x8F7E32CE7BEA5C70,
    0xB35DBF821AE4F38C,
};

// floor(log10(2^e)), floor(log10(3/4 * 2^e)) and floor(log2(10^e)), exact
// for the exponents of a float.
constexpr int floorLog10Pow2(int e) { return (e * 1262611) >> 22; }
constexpr int floorLog10ThreeQuartersPow2(int e) { return (e * 1262611 - 524031) >> 22; }
constexpr int floorLog2Pow10(int e) { return (e * 1741647) >> 19; }

// g * cp / 2^96, its last bit set when the product has any bit below that:
// the scaled bound rounded to odd, which keeps whether it was exact.
std::uint32_t roundToOdd(std::uint64_t g, std::uint32_t cp) {
    const unsigned __int128 p = static_cast<unsigned __int128>(g) * cp;
    const auto y1 = static_cast<std::uint32_t>(p >> 64);
    const auto y0 = static_cast<std::uint32_t>(p >> 32);
    return y1 | (y0 > 1 ? 1u : 0u);
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kZeros = 0x30 * kOnes;  // eight '0'

// The shortest digits of a positive finite a that is not a whole number
// below 10^7: their first eight characters (the first in the lowest byte),
// the ninth, how many there are and the decimal exponent of the first. The
// characters after the last digit, up to the ninth, are '0'.
struct ShortDigits {
    std::uint64_t first8 = 0;
    std::uint64_t ninth = 0;
    int count = 0;
    int exponent = 0;
};

// The eight decimal digits of n (below 10^8) as values, the first in the
// lowest byte: the two halves of four digits and their pairs side by side,
// the text of each pair from the table of pairs, so that the digits follow
// the value after few steps.
[[gnu::always_inline]] inline std::uint64_t digitValues(std::uint32_t n) {
    const std::uint32_t high = n / 10000;
    const std::uint32_t low = n - high * 10000;
    const std::uint32_t hh = high / 100;
    const std::uint32_t lh = low / 100;
    const std::uint64_t text = std::uint64_t{fixed_field::kDigitPairs[hh]} |
                               std::uint64_t{fixed_field::kDigitPairs[high - hh * 100]} << 16 |
                               std::uint64_t{fixed_field::kDigitPairs[lh]} << 32 |
                               std::uint64_t{fixed_field::kDigitPairs[low - lh * 100]} << 48;
    return text - kZeros;
}

// The shortest digits that read back as the positive finite a (by its
// bits); of several with that many digits, the one nearest a, ties to the
// even one. A float c * 2^q reads back from every real strictly between the
// midpoints to its neighbours, and from the midpoints themselves when c is
// even. The value and both midpoints are scaled once by the power of ten
// that leaves between one and ten steps of 1 in the interval; the digits are
// then the one multiple of ten inside it, or else the inside whole number
// nearest the value. That choice is made with selects rather than
// branches, as the values of neighbouring items of a line have nothing in
// common; whether there are nine digits is a branch, which costs less here
// than working out both layouts.
[[gnu::always_inline]] inline ShortDigits shortDigitsOf(std::uint32_t bits) {
    const auto biased = static_cast<int>(bits >> 23);
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    std::uint32_t c = fraction;
    int q = 1 - 150;
    if (biased != 0) {
        c |= 0x800000u;
        q = biased - 150;
    }
    const bool inclusive = (c & 1u) == 0;
    // The lower neighbour is nearer by half at a power of two.
    const bool lowerCloser = fraction == 0 && biased > 1;
    const std::uint32_t cbl = 4 * c - 2 + (lowerCloser ? 1u : 0u);
    const std::uint32_t cb = 4 * c;
    const std::uint32_t cbr = 4 * c + 2;
    const int k = lowerCloser ? floorLog10ThreeQuartersPow2(q) : floorLog10Pow2(q);
    const int h = q + floorLog2Pow10(-k) + 1;  // 1 to 4
    const std::uint64_t g = kPow10Scaled[-k + 31];
    const std::uint32_t vbl = roundToOdd(g, cbl << h);
    const std::uint32_t vb = roundToOdd(g, cb << h);
    const std::uint32_t vbr = roundToOdd(g, cbr << h);
    const std::uint32_t lower = vbl + (inclusive ? 0u : 1u);
    const std::uint32_t upper = vbr - (inclusive ? 0u : 1u);

    const std::uint32_t s = vb / 4;
    // The interval is less than ten steps wide, so at most one multiple of
    // ten lies inside it: a shorter text.
    const std::uint32_t sp = s / 10;
    const std::uint32_t upInside = lower <= 40 * sp ? 1u : 0u;
    const std::uint32_t wpInside = 40 * sp + 40 <= upper ? 1u : 0u;
    const std::uint32_t shorter = (s >= 10 ? 1u : 0u) & (upInside | wpInside);
    const std::uint32_t tens = 10 * (sp + wpInside);
    // Otherwise, as it is at least one step wide, s or s + 1 is inside: the
    // one inside, or the nearer of the two when both are (ties to the even
    // one). The bits stand for the branches: which way each goes is
    // anybody's guess.
    const std::uint32_t uInside = lower <= 4 * s ? 1u : 0u;
    const std::uint32_t wInside = 4 * s + 4 <= upper ? 1u : 0u;
    const std::uint32_t nearerUp = vb + (s & 1u) > 4 * s + 2 ? 1u : 0u;
    const std::uint32_t ones = s + (wInside & ((uInside ^ 1u) | nearerUp));
    const std::uint32_t pick = 0u - shorter;
    // Below 2^28: nine digits at most, the first of nine 0 or 1.
    const std::uint32_t scaled = (tens & pick) | (ones & ~pick);

    // The digits as values, the first in the lowest byte: from 10^8 up a 1
    // and eight more, below it eight with their leading zeros dropped (bit 7
    // of a byte is set once its digit is not 0); the last digit that is not
    // 0 ends the text (the first is never 0).
    ShortDigits d;
    int leadingZeros = 0;
    if (scaled >= 100000000u) {
        const std::uint64_t raw = digitValues(scaled - 100000000u);
        const std::uint64_t ninth = raw >> 56;
        d.first8 = (raw << 8) | 1u;
        d.count = ninth != 0 ? 9 : 8 - std::countl_zero(d.first8) / 8;
        d.ninth = ninth + '0';
    } else {
        const std::uint64_t raw = digitValues(scaled);
        const std::uint64_t nonZero = (raw + 0x7F * kOnes) & (0x80 * kOnes);
        leadingZeros = 1 + std::countr_zero(nonZero) / 8;
        d.first8 = raw >> (8 * (leadingZeros - 1));
        d.count = 8 - std::countl_zero(d.first8) / 8;
        d.ninth = '0';
    }
    d.first8 += kZeros;
    d.exponent = 9 - leadingZeros - 1 + k;
    return d;
}

// The digits with a point after the first p (1 to 7) of them, as 16
// characters written at once from `at`.
[[gnu::always_inline]] inline void storeWithPoint(char* at, const ShortDigits& d, int p) {
    const std::uint64_t before = (std::uint64_t{1} << (8 * p)) - 1;
    const std::uint64_t low = (d.first8 & before) | (std::uint64_t{'.'} << (8 * p)) | ((d.first8 & ~before) << 8);
    const std::uint64_t high = (d.first8 >> 56) | (d.ninth << 8);
    std::memcpy(at, &low, 8);
    std::memcpy(at + 8, &high, 8);
}

// The digits with an exponent: "1.5E+20", "1.E-7". Few values of the lines
// need one, so it is kept apart from the other layouts.
[[gnu::cold, gnu::noinline]] char* putWithExponent(char* at, const ShortDigits& d) {
    storeWithPoint(at, d, 1);
    at += d.count + 1;
    *at++ = 'E';
    *at++ = d.exponent < 0 ? '-' : '+';
    return std::to_chars(at, at + 4, d.exponent < 0 ? -d.exponent : d.exponent).ptr;
}

// The free-form text of a finite positive a that is not a whole number below
// 10^7, from `at` (kFreeRealRoom characters may be written); its end. The
// digits go out without exponent from 1.E-6 up to 9999999, and with one
// ("1.5E+20", "1.E-7") beyond.
char* putFreeDigits(char* at, std::uint32_t bits) {
    const ShortDigits d = shortDigitsOf(bits);
    if (d.exponent >= 0 && d.exponent <= 6) {
        // The integer digits, zeros up to the point where the digits end
        // before it (they are the zeros of the nine), the point, the rest.
        const int intDigits = d.exponent + 1;
        storeWithPoint(at, d, intDigits);
        return at + (d.count > intDigits ? d.count : intDigits) + 1;
    }
    if (d.exponent < 0 && d.exponent >= -6) {
        // "0.", the zeros after the point, the digits: 16 characters at most.
        const int zeros = -d.exponent - 1;
        constexpr std::uint64_t kZeroPoint = (kZeros & ~std::uint64_t{0xFF00}) | (std::uint64_t{'.'} << 8);
        std::memcpy(at, &kZeroPoint, 8);
        std::memcpy(at + 8, &kZeros, 8);
        std::memcpy(at + 2 + zeros, &d.first8, 8);
        std::memcpy(at + 10 + zeros, &d.ninth, 8);
        return at + 2 + zeros + d.count;
    }
    return putWithExponent(at, d);
}

}  // namespace

char* putFreeReal(char* at, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u) [[unlikely]] {
        if (magnitude > 0x7F800000u) {
            std::memcpy(at, "NaN", 3);
            return at + 3;
        }
        if (bits != magnitude) {
            std::memcpy(at, "-Infinity", 9);
            return at + 9;
        }
        std::memcpy(at, "Infinity", 8);
        return at + 8;
    }
    if (bits != magnitude) *at++ = '-';
    const float a = std::bit_cast<float>(magnitude);
    if (a >= 1.0f && a < 1e7f) {
        // A whole number below 10^7 is exact, and every whole number near it
        // is a float, so its shortest digits are its own.
        const auto whole = static_cast<std::uint32_t>(a);
        if (static_cast<float>(whole) == a) {
            char* const end = putFreeWhole(at, static_cast<long>(whole));
            *end = '.';
            return end + 1;
        }
    }
    if (magnitude == 0) {
        std::memcpy(at, "0.", 2);
        return at + 2;
    }
    return putFreeDigits(at, magnitude);
}

char* putFreeWhole(char* at, long v) {
    // Most whole numbers of the lines (columns, rows, depths, counts) have
    // at most four digits: laid out from pairs of digits.
    const bool negative = v < 0;
    const unsigned long u = negative ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    if (u >= 10000) return std::to_chars(at, at + 23, v).ptr;
    *at = '-';
    at += negative ? 1 : 0;
    const auto pair = [](std::size_t n) { return kDigitPairs + 2 * n; };
    if (u < 100) {
        if (u < 10) {
            *at = static_cast<char>('0' + u);
            return at + 1;
        }
        std::memcpy(at, pair(u), 2);
        return at + 2;
    }
    const unsigned long high = u / 100;
    if (high < 10) {
        *at = static_cast<char>('0' + high);
        std::memcpy(at + 1, pair(u - 100 * high), 2);
        return at + 3;
    }
    std::memcpy(at, pair(high), 2);
    std::memcpy(at + 2, pair(u - 100 * high), 2);
    return at + 4;
}

char* KeptReals::layOut(char* at, float v, std::size_t slot) {
    char* const end = putFreeReal(at, v);
    const auto n = static_cast<std::size_t>(end - at);
    if (n > Text{}.chars.size()) return end;
    if (slot >= texts_.size()) texts_.resize(slot + 1);
    Text& t = texts_[slot];
    t.bits = std::bit_cast<std::uint32_t>(v);
    t.length = static_cast<std::uint8_t>(n);
    std::memcpy(t.chars.data(), at, n);
    return end;
}

std::string freeReal(float v) {
    char buf[kFreeRealRoom];
    return std::string(buf, putFreeReal(buf, v));
}

FreeLine::FreeLine(const FreeLine& other) { *this = other; }

FreeLine& FreeLine::operator=(const FreeLine& other) {
    if (this == &other) return *this;
    size_ = other.size_;
    if (other.long_) long_ = std::make_unique<Spilled>(Spilled{other.long_->line, std::string()});
    else long_.reset();
    if (!long_ && size_ > 0) std::memcpy(small_, other.small_, size_);
    last_ = other.last_;
    return *this;
}

char* FreeLine::spilledRoom(std::size_t n) {
    if (!long_) long_ = std::make_unique<Spilled>(Spilled{std::string(small_, size_), std::string()});
    std::string& line = long_->line;
    const std::size_t at = line.size();
    line.resize(at + n);
    return line.data() + at;
}

const std::string& FreeLine::str() const {
    if (long_) return long_->line;
    if (!copy_) copy_ = std::make_unique<std::string>();
    copy_->assign(small_, size_);
    return *copy_;
}

std::string_view FreeLine::spilledWithLineEnd() const {
    long_->ended.assign(long_->line);
    long_->ended.push_back('\n');
    return long_->ended;
}

}  // namespace mv4
