/*
 * Checks the fixed-width writers and readers and the free-form line builder against literal texts
 * and values. The writer tables pin rounding, sign, leading zero and the result when a number is
 * too wide for its field. The reader tables pair fields with the float or integer they must give,
 * and list malformed ones that must give no value. The free-form tests first fix how a single real
 * looks, then how items are spaced within a line and across line breaks. Each test builds its own
 * data, so their order is free.
 */
#include "common/fortran_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mv4 {
namespace {

struct FCase {
    float v;
    int w, d;
    const char* text;
};

// Expected texts from the field rules: exact binary value, ties to even,
// the dropped leading zero, the "-0." rule and asterisks.
TEST(FieldWriters, FixedPointTable) {
    // 0.25 and 0.75 are exact in binary, so at one decimal they are true ties and go to the even
    // digit: 0.2 and 0.8. Width is judged after rounding: 999.996 becomes 1000.00, seven
    // characters, and fills a field of six with asterisks. In width 3, -0.001 gives up both its
    // leading zero and its sign.
    const std::vector<FCase> cases = {
        {0.5f, 6, 2, "  0.50"},     {0.5f, 4, 2, "0.50"},     {0.5f, 3, 2, ".50"},
        {0.5f, 2, 2, "**"},         {-0.5f, 4, 2, "-.50"},    {-0.001f, 6, 2, " -0.00"},
        {-0.001f, 3, 2, ".00"},     {-0.0f, 6, 2, " -0.00"},  {0.0f, 6, 2, "  0.00"},
        {999.996f, 6, 2, "******"}, {1234.5f, 6, 2, "******"}, {12.3456f, 8, 3, "  12.346"},
        {-4500.4f, 6, 0, "-4500."}, {0.25f, 5, 1, "  0.2"},    {0.75f, 5, 1, "  0.8"},
        {45.1234f, 10, 5, "  45.12340"}, {-99.0f, 6, 2, "-99.00"}, {9999.0f, 8, 2, " 9999.00"},
        {-85.0f, 6, 0, "  -85."},   {2.5f, 6, 0, "    2."},   {3.5f, 6, 0, "    4."},
        {-12.3456f, 7, 2, " -12.35"}, {100.0f, 6, 2, "100.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(fmtF(c.v, c.w, c.d), c.text);
    }
}

TEST(FieldWriters, OverflowPolicies) {
    // Widen keeps every digit; fewer decimals keeps the width.
    EXPECT_EQ(fmtF(1234.5f, 6, 2, Overflow::Widen), "1234.50");
    EXPECT_EQ(fmtF(-10500.0f, 6, 0, Overflow::Widen), "-10500.");
    EXPECT_EQ(fmtF(-120.5f, 10, 6, Overflow::Widen), "-120.500000");
    // 1234.50 needs seven characters, so one decimal goes and 1234.5 fills the six.
    EXPECT_EQ(fmtF(1234.5f, 6, 2, Overflow::FewerDecimals), "1234.5");
    EXPECT_EQ(fmtF(12345.5f, 6, 2, Overflow::FewerDecimals), "12346.");
    // The point stays even with no decimals left, so 123456. needs seven characters and asterisks
    // remain the last resort.
    EXPECT_EQ(fmtF(123456.0f, 6, 2, Overflow::FewerDecimals), "******");
    EXPECT_EQ(fmtF(0.5f, 6, 2, Overflow::Widen), "  0.50");
    EXPECT_EQ(fmtI(123456, 5), "*****");
    EXPECT_EQ(fmtI(123456, 5, Overflow::Widen), "123456");
    EXPECT_EQ(fmtI(-99, 3), "-99");
    EXPECT_EQ(fmtI(12, 9), "       12");
    EXPECT_EQ(fmtI(-1, 9), "       -1");
}

TEST(FieldWriters, TextFields) {
    EXPECT_EQ(fmtA("abc", 5), "  abc");
    // Short text is padded on the left, while long text keeps its leftmost characters.
    EXPECT_EQ(fmtA("abcdef", 3), "abc");
    EXPECT_EQ(fmtA("", 2), "  ");
    std::string s;
    appendX(s, 3);
    EXPECT_EQ(s, "   ");
}

TEST(FieldReaders, FixedPoint) {
    struct Case {
        const char* field;
        int d;
        float v;
    };
    // The decimal count applies only when the field has no point: 1234 with 3 reads as 1.234, yet
    // 1.5 stays 1.5. Blanks inside a number are skipped, and a blank or empty field is zero.
    const std::vector<Case> cases = {
        {"  1.5 ", 3, 1.5f},        {"  1234", 3, 1.234f},  {"      ", 2, 0.0f},
        {"", 2, 0.0f},              {"-99.00", 2, -99.0f},  {"  45.12000", 5, 45.12f},
        {"1.5E+3", 2, 1500.0f},     {" -4500.", 0, -4500.0f}, {"12", 3, 0.012f},
        {"1 2.5", 1, 12.5f},        {"  0.500", 3, 0.5f},   {"-.50", 2, -0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.field + "'");
        auto v = parseF(c.field, c.d);
        // Stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.v);
    }
    // Line-end characters do not count as blanks, and a sign or an exponent letter needs digits
    // after it.
    for (const char* bad : {"1.2\n", "\r1.5", "abc", "1.2.3", "1,5", "-", "1e"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseF(bad, 2).has_value());
    }
}

TEST(FieldReaders, Integers) {
    EXPECT_EQ(parseI("1 2"), 12);
    EXPECT_EQ(parseI("        0"), 0);
    EXPECT_EQ(parseI("         "), 0);
    EXPECT_EQ(parseI("       -1"), -1);
    EXPECT_EQ(parseI("+7"), 7);
    EXPECT_FALSE(parseI("1.0").has_value());
    EXPECT_FALSE(parseI("12\r").has_value());
    EXPECT_FALSE(parseI("-").has_value());
    EXPECT_FALSE(parseI("a").has_value());
}

TEST(FieldReaders, FieldAtCountsMissingCharactersAsBlanks) {
    // Positions count from 1, and a field running past the end comes back shorter, not padded.
    EXPECT_EQ(fieldAt("abcdef", 2, 3), "bcd");
    EXPECT_EQ(fieldAt("abcdef", 5, 3), "ef");
    EXPECT_EQ(fieldAt("abc", 5, 3), "");
}

TEST(FreeForm, Reals) {
    struct Case {
        float v;
        const char* text;
    };
    // Plain layout holds for 0.000001 and 1234567, while 2.5e-7 and 1.0e7 take an exponent. Whole
    // values keep their point.
    const std::vector<Case> cases = {
        {0.05f, "0.05"},      {50.0f, "50."},          {0.0f, "0."},
        {-0.0f, "-0."},       {1.0e7f, "1.E+7"},       {12345678.0f, "1.2345678E+7"},
        {2.5e-7f, "2.5E-7"},  {12000.0f, "12000."},    {1234567.0f, "1234567."},
        {3.14152f, "3.14152"}, {40.5f, "40.5"},        {109.92f, "109.92"},
        {0.000001f, "0.000001"}, {static_cast<float>(1.0L / 57.2L), "0.017482517"},
        {-10.25f, "-10.25"},  {-99.0f, "-99."},        {1.2345681e15f, "1.2345681E+15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(freeReal(c.v), c.text);
    }
}

TEST(FreeForm, Lines) {
    EXPECT_EQ((FreeLine() << "Echo " << "this" << 5).str(), " Echo this 5");
    EXPECT_EQ((FreeLine() << "a" << "b").str(), " ab");
    EXPECT_EQ((FreeLine() << "x" << 5 << "y").str(), " x 5 y");
    EXPECT_EQ(FreeLine().str(), "");
    EXPECT_EQ((FreeLine() << "").str(), " ");
    // The number brings one blank before it, and the text after a number gets one too, on top of
    // the blank it already holds. Text following text gets none.
    EXPECT_EQ((FreeLine() << "iPARAM            { " << 12 << " }").str(), " iPARAM            {  12  }");
    EXPECT_EQ((FreeLine() << "nROWS,nCOLS       { " << 100 << 150 << " }").str(),
              " nROWS,nCOLS       {  100 150  }");
    EXPECT_EQ((FreeLine() << "latMN,lonMN       { " << 40.5f << -10.25f << " }").str(),
              " latMN,lonMN       {  40.5 -10.25  }");
    EXPECT_EQ((FreeLine() << 1 << 2).str(), " 1 2");
}

// Lines begun with next() in one object are the lines written one by one:
// a text after the break is not joined to the text before it, and empty
// lines stay where they are.
TEST(FreeForm, SeveralLinesInOne) {
    EXPECT_EQ((FreeLine() << "" << FreeLine::Next{} << "Cell" << "  " << 3 << FreeLine::Next{} << "a" << 0.5f)
                  .withLineEnd(),
              " \n Cell   3\n a 0.5\n");
    EXPECT_EQ((FreeLine() << "a" << FreeLine::Next{} << "b").str(), " a\n b");
    // The leading blank comes with a line's first item, so lines without items stay truly empty.
    EXPECT_EQ((FreeLine().next().next() << 7).str(), "\n\n 7");
    // Lines that outgrow the room of the object together.
    FreeLine many;
    std::string want;
    for (int i = 0; i < 60; ++i) {
        many << "Divrsty: (cellUNC,loclUNC)" << 2.8167377f << i;
        want += " Divrsty: (cellUNC,loclUNC) 2.8167377 " + std::to_string(i);
        // No break after the last line, because withLineEnd() adds the final one.
        if (i < 59) {
            many.next();
            want += "\n";
        }
    }
    EXPECT_EQ(many.withLineEnd(), want + "\n");
}

}  // namespace
}  // namespace mv4
