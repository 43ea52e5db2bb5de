#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/fortran_format.h"
#include "support/free_real_reference.h"

namespace mv4 {
namespace {

// The layouts as they were written first, through the text of each value
// and std::string appends, kept here as the reference that the fields laid
// out in place and the inline free-form lines must match character for
// character.
namespace reference {

// 5^d for the decimals of a field, up to 12.
constexpr std::uint64_t kPow5[] = {1ULL,      5ULL,       25ULL,       125ULL,       625ULL,
                                          3125ULL,   15625ULL,   78125ULL,    390625ULL,    1953125ULL,
                                          9765625ULL, 48828125ULL, 244140625ULL};

// |v| * 10^d of a finite v with up to 12 decimals, rounded half to even to a
// whole number; false when it is too large for 64 bits (or v is not finite).
// |v| * 10^d is m * 5^d * 2^(e + d) for v = m * 2^e, so the rounding of the
// exact binary value is done on whole numbers.
bool referenceScaledWhole(float v, int d, std::uint64_t& n) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const auto biased = static_cast<int>((bits >> 23) & 0xFFu);
    if (biased == 0xFF || d < 0 || d > 12) return false;
    std::uint64_t m = bits & 0x7FFFFFu;
    int e = -149;
    if (biased != 0) {
        m |= 0x800000u;
        e = biased - 150;
    }
    const std::uint64_t scaled = m * kPow5[d];  // below 2^53
    const int shift = e + d;
    n = 0;
    if (shift >= 0) {
        if (shift > 10) return false;
        n = scaled << shift;
    } else if (shift > -64) {
        const int k = -shift;
        const std::uint64_t q = scaled >> k;
        const std::uint64_t r = scaled & ((std::uint64_t{1} << k) - 1);
        const std::uint64_t half = std::uint64_t{1} << (k - 1);
        // Without branches: the bits below the decimals are a coin toss.
        n = q + static_cast<std::uint64_t>((r > half) | ((r == half) & ((q & 1u) != 0)));
    }
    return true;
}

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
    if (!referenceScaledWhole(v, d, n)) return nullptr;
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

void referenceAppendF(std::string& out, float v, int w, int d, Overflow o) {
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
void referenceAppendI(std::string& out, long v, int w, Overflow o) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    if (static_cast<int>(t.size()) <= w) padLeft(out, t, w);
    else if (o == Overflow::Widen) out.append(t);
    else stars(out, w);
}


using test::referenceFreeReal;


// A free-form line kept in a string, item by item.
class FreeLine {
public:
    FreeLine& operator<<(std::string_view text) {
        if (last_ != Last::Text) text_.push_back(' ');
        text_.append(text);
        last_ = Last::Text;
        return *this;
    }
    FreeLine& operator<<(long v) {
        beforeNumber();
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        text_.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return *this;
    }
    FreeLine& operator<<(float v) {
        beforeNumber();
        referenceFreeReal(text_, v);
        return *this;
    }
    const std::string& str() const { return text_; }

private:
    enum class Last { None, Text, Number };
    void beforeNumber() {
        text_.push_back(' ');
        last_ = Last::Number;
    }
    std::string text_;
    Last last_ = Last::None;
};

}  // namespace reference


// The reference layout of a fixed field: printf of the exact binary value
// (round half to even), then the width rules applied by hand.
std::string referenceF(float v, int w, int d) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, "%#.*f", d, static_cast<double>(v));
    std::string t(buf, static_cast<std::size_t>(n));
    const auto width = static_cast<std::size_t>(w);
    if (t.size() == width + 1 && t.rfind("0.", 0) == 0) t.erase(0, 1);
    else if (t.size() == width + 1 && t.rfind("-0.", 0) == 0) t.erase(1, 1);
    else if (t.size() == width + 2 && t.rfind("-0.", 0) == 0 &&
             t.find_first_not_of('0', 3) == std::string::npos)
        t.erase(0, 2);
    if (t.size() > width) return std::string(width, '*');
    return std::string(width - t.size(), ' ') + t;
}

float randomFloat(std::mt19937& g) {
    const auto u = static_cast<std::uint32_t>(g());
    switch (u % 4) {
        case 0: {  // any finite bit pattern
            float f;
            const auto bits = static_cast<std::uint32_t>(g());
            std::memcpy(&f, &bits, sizeof f);
            return std::isfinite(f) ? f : 1.5f;
        }
        case 1:  // decimal-looking values with ties
            return static_cast<float>(static_cast<int>(g() % 2000001) - 1000000) /
                   static_cast<float>(1u << (g() % 12));
        case 2:  // values like coordinates and depths
            return static_cast<float>(static_cast<double>(static_cast<int>(g() % 36000001) - 18000000) / 100000.0);
        default:
            return static_cast<float>(static_cast<int>(g() % 20001) - 10000) / 1000.0f;
    }
}

TEST(FormatDifferential, FixedFieldsMatchPrintfOfTheExactValue) {
    std::mt19937 g(20261223);
    for (int i = 0; i < 300000; ++i) {
        const float v = randomFloat(g);
        const int d = static_cast<int>(g() % 8);
        const int w = d + 2 + static_cast<int>(g() % 10);
        const std::string got = fmtF(v, w, d);
        const std::string want = referenceF(v, w, d);
        if (got != want) {
            ADD_FAILURE() << "F" << w << "." << d << " of " << static_cast<double>(v) << ": got '" << got
                          << "', want '" << want << "'";
            return;
        }
    }
}

TEST(FormatDifferential, FieldsReadBackAsTheNearestFloatOfTheirDecimal) {
    std::mt19937 g(1223);
    for (int i = 0; i < 300000; ++i) {
        const float v = randomFloat(g);
        const int d = static_cast<int>(g() % 6);
        const std::string text = fmtF(v, 16, d);
        if (text.find('*') != std::string::npos) continue;
        float want = 0.0f;
        std::string digits;
        for (char c : text)
            if (c != ' ') digits.push_back(c);
        std::from_chars(digits.data(), digits.data() + digits.size(), want);
        const auto got = parseF(text, d);
        ASSERT_TRUE(got.has_value()) << text;
        if (*got != want) {
            ADD_FAILURE() << "'" << text << "' read as " << static_cast<double>(*got) << ", want "
                          << static_cast<double>(want);
            return;
        }
    }
}

TEST(FormatDifferential, FreeFormRealsReadBackToTheSameFloat) {
    std::mt19937 g(57);
    for (int i = 0; i < 300000; ++i) {
        const float v = randomFloat(g);
        std::string t = freeReal(v);
        // "1.E+7" and "50." read back once the exponent letter is lower case.
        for (char& c : t)
            if (c == 'E') c = 'e';
        float back = 0.0f;
        auto r = std::from_chars(t.data(), t.data() + t.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << t;
        if (back != v || std::signbit(back) != std::signbit(v)) {
            ADD_FAILURE() << freeReal(v) << " does not read back as " << static_cast<double>(v);
            return;
        }
    }
}

// Values that reach every branch of the field layouts: any bit pattern
// (NaN and the infinities among them), ties and the ulps around the
// rounding boundaries of d decimals, values near the powers of ten that
// decide the width, whole numbers, negative zero and values beyond 64 bits.
float edgeFloat(std::mt19937& g, int d) {
    const auto pick = static_cast<std::uint32_t>(g() % 9);
    switch (pick) {
        case 8: {
            // Where rounding to d decimals gains a whole digit (9.995 to 10.00
            // for two), with both signs and the ulps around it.
            const int j = static_cast<int>(g() % 9);
            float f = static_cast<float>((std::pow(10.0, j) - 0.5 * std::pow(10.0, -std::min(d, 12))) *
                                         (g() % 2 ? -1.0 : 1.0));
            for (int step = static_cast<int>(g() % 9) - 4; step != 0; step += step < 0 ? 1 : -1)
                f = std::nextafter(f, step < 0 ? -INFINITY : INFINITY);
            return f;
        }
        case 0:
            return std::bit_cast<float>(static_cast<std::uint32_t>(g()));
        case 1: {
            // A decimal halfway between two texts of d decimals, and its neighbours.
            const double k = static_cast<double>(static_cast<int>(g() % 2000001) - 1000000);
            float f = static_cast<float>((k + 0.5) / std::pow(10.0, std::min(d, 12)));
            for (int step = static_cast<int>(g() % 7) - 3; step != 0; step += step < 0 ? 1 : -1)
                f = std::nextafter(f, step < 0 ? -INFINITY : INFINITY);
            return f;
        }
        case 2: {
            // Around 10^k, where a digit more or fewer decides whether a text fits.
            const int k = static_cast<int>(g() % 24) - 8;
            float f = static_cast<float>(std::pow(10.0, k)) * (g() % 2 ? -1.0f : 1.0f);
            for (int step = static_cast<int>(g() % 9) - 4; step != 0; step += step < 0 ? 1 : -1)
                f = std::nextafter(f, step < 0 ? -INFINITY : INFINITY);
            return f;
        }
        case 3:
            return static_cast<float>(static_cast<int>(g() % 200001) - 100000) / static_cast<float>(1u << (g() % 16));
        case 4: {
            const float special[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN,
                                     std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::max(), 1.8446744e19f, -9.2233720e18f, 0.5f, -0.5f,
                                     0.05f, -0.005f, 99999999.0f, 1e8f, 16777216.0f, 4294967296.0f};
            return special[g() % (sizeof special / sizeof special[0])];
        }
        case 5:
            return static_cast<float>(static_cast<double>(static_cast<int>(g() % 36000001) - 18000000) / 100000.0);
        case 6:
            return static_cast<float>(static_cast<long>(g() % 2000000001) - 1000000000);
        default:
            return static_cast<float>(static_cast<int>(g() % 20001) - 10000) / 1000.0f;
    }
}

TEST(FormatDifferential, FixedFieldsInPlaceMatchTheTextLayout) {
    std::mt19937 g(424242);
    const Overflow policies[] = {Overflow::Stars, Overflow::Widen, Overflow::FewerDecimals};
    for (int i = 0; i < 1000000; ++i) {
        const int d = static_cast<int>(g() % 15) - (g() % 64 == 0 ? 1 : 0);  // -1 to 14
        const float v = edgeFloat(g, d);
        const int w = static_cast<int>(g() % 26);
        const Overflow o = policies[g() % 3];
        // Onto a line that already holds text, as the trace lines are built.
        std::string want = "    pntV:";
        std::string got = want;
        reference::referenceAppendF(want, v, w, d, o);
        appendF(got, v, w, d, o);
        if (got != want) {
            ADD_FAILURE() << "F" << w << "." << d << " (policy " << static_cast<int>(o) << ") of bits 0x" << std::hex
                          << std::bit_cast<std::uint32_t>(v) << std::dec << " (" << static_cast<double>(v)
                          << "): got '" << got << "', want '" << want << "'";
            return;
        }
        if (fmtF(v, w, d, o) != want.substr(9)) {
            ADD_FAILURE() << "fmtF differs from appendF for F" << w << "." << d << " of " << static_cast<double>(v);
            return;
        }
    }
}

TEST(FormatDifferential, WholeFieldsInPlaceMatchTheTextLayout) {
    std::mt19937_64 g(777);
    const Overflow policies[] = {Overflow::Stars, Overflow::Widen, Overflow::FewerDecimals};
    const long special[] = {0, -1, 1, 9, -9, 10, -10, 99999999, -99999999, 100000000, -100000000,
                            9999999, -9999999, 1000, -999, LONG_MAX, LONG_MIN, LONG_MIN + 1};
    for (int i = 0; i < 1500000; ++i) {
        long v = 0;
        switch (g() % 4) {
            case 0: v = static_cast<long>(g()); break;
            case 1: v = special[g() % (sizeof special / sizeof special[0])]; break;
            case 2: {
                // Around 10^k: one digit more or fewer.
                long p = 1;
                for (int k = static_cast<int>(g() % 19); k > 0; --k) p *= 10;
                v = (p + static_cast<long>(g() % 3) - 1) * (g() % 2 ? -1 : 1);
                break;
            }
            default: v = static_cast<long>(g() % 2001) - 1000; break;
        }
        const int w = static_cast<int>(g() % 22);
        const Overflow o = policies[g() % 3];
        std::string want = "    pntQ:";
        std::string got = want;
        reference::referenceAppendI(want, v, w, o);
        appendI(got, v, w, o);
        if (got != want) {
            ADD_FAILURE() << "I" << w << " (policy " << static_cast<int>(o) << ") of " << v << ": got '" << got
                          << "', want '" << want << "'";
            return;
        }
    }
}

TEST(FormatDifferential, FreeFormRealsMatchTheTextLayout) {
    std::mt19937 g(99);
    auto check = [](float v) {
        std::string want;
        reference::referenceFreeReal(want, v);
        const std::string got = freeReal(v);
        if (got == want) return true;
        ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(v) << ": got '" << got << "', want '"
                      << want << "'";
        return false;
    };
    for (int i = 0; i < 1000000; ++i)
        if (!check(edgeFloat(g, static_cast<int>(g() % 8)))) return;
    // Every whole number up to 2^17 and a stride beyond, with both signs and
    // the neighbours of each, where the whole numbers meet the other reals.
    for (std::uint32_t k = 0; k < (1u << 25); k += k < (1u << 17) ? 1 : 97) {
        const float f = static_cast<float>(k);
        for (float x : {f, -f, std::nextafter(f, 0.0f), std::nextafter(f, INFINITY)})
            if (!check(x)) return;
    }
    for (float x : {9999999.0f, 1e7f, 9999999.5f, 1.0f, 0.99999994f, 1e-6f, 9.9999994e-7f})
        if (!check(x)) return;
}

// A line of random items: texts (empty ones among them), whole numbers of
// both widths and reals, so that every blank and joining rule is met; some
// lines grow beyond what a line holds in itself.
TEST(FormatDifferential, FreeLinesMatchTheStringLayout) {
    std::mt19937 g(2026);
    const char* const texts[] = {"", " ", "a", "Cell(x/y/el/px)====================", " =>", "km ", ":", "          "};
    for (int i = 0; i < 200000; ++i) {
        FreeLine got;
        reference::FreeLine want;
        const int items = static_cast<int>(g() % (i % 50 == 0 ? 120 : 9));
        for (int k = 0; k < items; ++k) {
            switch (g() % 4) {
                case 0: {
                    const std::string_view t = texts[g() % (sizeof texts / sizeof texts[0])];
                    got << t;
                    want << t;
                    break;
                }
                case 1: {
                    const int v = static_cast<int>(g()) >> (g() % 31);
                    got << v;
                    want << static_cast<long>(v);
                    break;
                }
                case 2: {
                    const long v = g() % 8 == 0 ? LONG_MIN : static_cast<long>((std::uint64_t{g()} << 32) | g());
                    got << v;
                    want << v;
                    break;
                }
                default: {
                    const float v = edgeFloat(g, 3);
                    got << v;
                    want << v;
                    break;
                }
            }
        }
        const std::string& text = want.str();
        FreeLine copy;
        copy << "stale";
        copy = got;
        if (got.str() != text || got.view() != text || got.withLineEnd() != text + "\n" || got.str() != text ||
            FreeLine(got).view() != text || copy.withLineEnd() != text + "\n") {
            ADD_FAILURE() << "got '" << got.str() << "', want '" << text << "'";
            return;
        }
    }
}

}  // namespace
}  // namespace mv4
