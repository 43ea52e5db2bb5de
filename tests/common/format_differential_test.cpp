#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "common/fortran_format.h"

namespace mv4 {
namespace {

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
    const std::uint32_t u = g();
    switch (u % 4) {
        case 0: {  // any finite bit pattern
            float f;
            std::uint32_t bits = g();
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

}  // namespace
}  // namespace mv4
