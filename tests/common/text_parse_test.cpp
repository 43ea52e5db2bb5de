#include "common/text_parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace mv4 {
namespace {

std::string slot(const FieldSlots& s, int k) { return std::string(s.trimmed(k)); }

TEST(Breakupline, SplitsAtCommasAndKeepsUnreachedSlots) {
    FieldSlots s;
    s.fill("old");
    breakupline(s, "12.5, -3.25 ,7");
    EXPECT_EQ(slot(s, 1), "12.5");
    EXPECT_EQ(slot(s, 2), "-3.25");
    EXPECT_EQ(slot(s, 3), "7");
    EXPECT_EQ(slot(s, 4), "old");

    breakupline(s, "a,,\"b, c\"");
    EXPECT_EQ(slot(s, 1), "a");
    EXPECT_EQ(slot(s, 2), "");
    EXPECT_EQ(slot(s, 3), "\"b");
    EXPECT_EQ(slot(s, 4), "c\"");

    s.fill("old");
    breakupline(s, ",x");
    EXPECT_EQ(slot(s, 1), "");
    EXPECT_EQ(slot(s, 2), "x");
    EXPECT_EQ(slot(s, 3), "old");

    breakupline(s, "   a line without commas");
    EXPECT_EQ(slot(s, 1), "a line without commas");
    EXPECT_EQ(slot(s, 2), "x");
}

TEST(Breakupline, CutsLongFieldsAndLongLines) {
    FieldSlots s;
    std::string seventy(70, 'z');
    seventy[0] = ' ';
    breakupline(s, seventy + ",b");
    // The 64 characters are counted before the leading blank goes.
    EXPECT_EQ(slot(s, 1), std::string(63, 'z'));
    EXPECT_EQ(slot(s, 2), "b");

    // Only the first 512 characters take part in the split.
    std::string line(510, 'a');
    line += ",bc,d";
    s.fill("-");
    breakupline(s, line);
    EXPECT_EQ(slot(s, 2), "b");
    EXPECT_EQ(slot(s, 3), "-");
}

TEST(Ltrim, FirstNonBlankPosition) {
    EXPECT_EQ(ltrim("  ab"), 3);
    EXPECT_EQ(ltrim("ab"), 1);
    EXPECT_EQ(ltrim("    "), 0);
    EXPECT_EQ(ltrim("\tx"), 1);
}

TEST(Str2num, Table) {
    struct Case {
        const char* text;
        float v;
    };
    const std::vector<Case> cases = {
        {"3.50", 3.5f}, {"-12.25", -12.25f}, {".5", 0.5f},   {"5.", 5.0f},
        {"+7", 7.0f},   {"1.2.3", 0.123f},   {"12-3", 123.0f}, {"-", -99.0f},
        {"", 0.0f},     {"    ", 0.0f},      {"-99", -99.0f}, {"1e3", 633.0f},
        {"5=i.", 687.0f}, {"005.", 5.0f},    {"50 .", 484.0f}, {"-   ", -99.0f},
        // Accumulator rounded to single after every digit.
        {"12345678901234567890", 1.2345681e15f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(str2num(c.text), c.v);
    }
    EXPECT_EQ(str2num(std::string(1, '\0')), -99.0f);
    EXPECT_EQ(str2num(std::string(1, '\0') + "  "), -99.0f);
}

TEST(PlainNumberText, SignDigitsAndOnePoint) {
    // Short texts and texts of more than eight characters after the sign
    // alike; a digit is needed, and nothing but a sign, digits and one point.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"7", true},          {"-7", true},         {"+7", true},          {".5", true},
        {"5.", true},         {"-.5", true},        {"12345678", true},    {"1234567.", true},
        {".1234567", true},   {"-12345678", true},  {"123456789", true},   {"1234567.89", true},
        {"", false},          {"-", false},         {"+", false},          {".", false},
        {"-.", false},        {"..", false},        {"1.2.3", false},      {"12-3", false},
        {"1e3", false},       {" 1", false},        {"1 ", false},         {"--1", false},
        {"1234567a", false},  {"a1234567", false},  {"12345678.9.", false}, {"123456789x", false},
        {std::string("1\0", 2), false}, {"1,5", false},
        {std::string(1, '\0'), false}, {"12345           x", false}, {"1234567890123456789", true},
    };
    for (const auto& [text, plain] : cases) {
        SCOPED_TRACE("'" + text + "'");
        EXPECT_EQ(plainNumberText(text), plain);
        // Read with its number in one pass, as the data lines are.
        // A field's trailing blanks are not part of its text.
        const std::string bare = text.substr(0, text.find_last_not_of(' ') + 1);
        for (const std::string& field : {text, text + "   "}) {
            const FieldNumber f = fieldNumber(field);
            EXPECT_EQ(f.plain, plainNumberText(bare));
            EXPECT_EQ(f.blank, bare.empty());
            EXPECT_EQ(f.dash, bare == "-");
            EXPECT_EQ(std::bit_cast<std::uint32_t>(f.value), std::bit_cast<std::uint32_t>(str2num(field)));
        }
    }
}

TEST(ShortField, ReadsAsTheGeneralReaderWhereItReadsAtAll) {
    // A field as the split hands it over (leading blanks gone, trailing
    // ones kept), followed in the line by more text or by its end. Where the
    // short reader takes a field, its number has the bits of the general
    // reader's and the field is a plain number or the "-" of a missing
    // value, so that no mark is lost; it takes every such field of up to
    // eight characters after a minus sign (or none) and without blanks.
    std::vector<std::string> texts = {
        "7",        "-7",        "+7",         ".5",        "5.",         "-.5",       "0",          "-0",
        "-0.0",     "00.5",      "12345678",   "-12345678", "123456789",  "1234567.",  ".1234567",   "-1234567.",
        "16777217", "99999999",  "-99999999",  "40.3415",   "-179.9999",  "0.00001",   "",           "-",
        "--",       "+",         ".",          "-.",        "..",         "1.2.3",     "12-3",       "1e3",
        "1E-3",     "1 ",        "1  ",        "- ",        "1\r",       "5.42\r",    "1\t",        "\t1",
        "1,5",      "12345678 ", "1234567a",   "a1234567",  "0x1F",       "1.5e+02",   "9.99999999", "1234567890123456789"};
    texts.push_back(std::string(1, '\0'));
    texts.push_back(std::string("1\0", 2));
    texts.push_back(std::string(70, '9'));
    // Random texts of the characters of numbers and of what else lines hold.
    std::mt19937 g(77);
    for (int n = 0; n < 20000; ++n) {
        std::string t;
        const int length = static_cast<int>(g() % 11);
        for (int i = 0; i < length; ++i) t += "0123456789012345678.-+ e,\t\r"[g() % 28];
        texts.push_back(t);
    }
    long taken = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE("'" + text + "'");
        const FieldNumber general = fieldNumber(text);
        const std::string bare = text.substr(0, text.find_last_not_of(' ') + 1);
        const std::size_t afterSign = bare.size() - (!bare.empty() && bare[0] == '-' ? 1 : 0);
        // A leading plus sign is plain too, but left to the general reader.
        const bool expected = bare.size() == text.size() && text[0] != '+' && (general.plain || general.dash) &&
                              afterSign <= 8;
        // Read in a line that goes on after the field, and at the line's end.
        const std::string line = text + ",1.5,2,3,4,5,6,7,8";
        for (const bool inLine : {true, false}) {
            const std::string_view field = inLine ? std::string_view(line).substr(0, text.size()) : text;
            float v = 0.0f;
            ShortText s;
            const bool ok = shortField(field, inLine ? line.data() + line.size() : field.data() + field.size(), v, s);
            EXPECT_EQ(ok, expected);
            if (!ok) continue;
            ++taken;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(general.value));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(str2num(text)));
            // The short text is that of the field's text read on its own.
            ShortText t;
            ASSERT_TRUE(shortTextOf(general.text, t));
            EXPECT_EQ(s.negative, t.negative);
            EXPECT_EQ(s.count, t.count);
            EXPECT_EQ(s.whole, t.whole);
            EXPECT_EQ(s.word, t.word);
        }
    }
    EXPECT_GT(taken, 2000);
}

TEST(Decpt, RoundsHalvesAwayFromZeroInSinglePrecision) {
    EXPECT_EQ(decpt(12.3456f, 2), 12.35f);
    EXPECT_EQ(decpt(-12.3456f, 2), -12.35f);
    EXPECT_EQ(decpt(45.1234f, 2), 45.12f);
    // 45.135 is stored as 45.1349983; times 100 in single precision is 4513.5.
    EXPECT_EQ(decpt(45.135f, 2), 45.14f);
    EXPECT_EQ(decpt(-0.125f, 2), -0.13f);
}

}  // namespace
}  // namespace mv4
