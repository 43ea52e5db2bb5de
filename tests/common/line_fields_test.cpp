#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/text_parse.h"

namespace mv4 {
namespace {

// The number rule of a field text written out step by step: the first 16
// characters without trailing blanks, every character but . + - a digit of
// value (code - 48), the accumulator rounded to single after each, divided
// by ten to the count of characters after the first point.
float referenceStr2num(std::string_view text) {
    std::string_view t = text.substr(0, std::min<std::size_t>(text.size(), 16));
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.size() == 1 && (t[0] == '-' || t[0] == '\0')) return -99.0f;
    float acc = 0.0f;
    for (const char ch : t) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '.' || c == '+' || c == '-') continue;
        acc = static_cast<float>(static_cast<long double>(acc) * 10.0L + (static_cast<int>(c) - 48));
    }
    float result = acc;
    if (const std::size_t point = t.find('.'); point != std::string_view::npos) {
        long double p = 1.0L;
        for (std::size_t i = point + 1; i < t.size(); ++i) p *= 10.0L;
        result = static_cast<float>(static_cast<long double>(acc) / p);
    }
    if (!t.empty() && t[0] == '-') result = -result;
    return result;
}

// Splitting a line into slots one character at a time: the first 512
// characters at commas into slots 1..n, each field cut to 64 characters,
// then its leading blanks removed; slots the line does not reach keep what
// they held.
void referenceBreakupline(FieldSlots& slots, std::string_view line) {
    const std::string_view text = line.substr(0, std::min<std::size_t>(line.size(), 512));
    std::size_t at = 0;
    for (int k = 1; k <= FieldSlots::kSlots; ++k) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        std::string_view field = text.substr(at, std::min<std::size_t>(comma - at, FieldSlots::kWidth));
        while (!field.empty() && field[0] == ' ') field.remove_prefix(1);
        slots.set(k, field);
        if (comma == text.size()) return;
        at = comma + 1;
    }
}

// Rounding to n decimals in extended precision, halves away from zero.
float referenceDecpt(float x, int n) {
    long double scale = 1.0L;
    for (int i = 0; i < n; ++i) scale *= 10.0L;
    const float product = static_cast<float>(static_cast<long double>(x) * scale);
    if (std::isnan(product)) return product;
    int i = 0;
    if (product >= 2147483648.0f) {
        i = INT_MAX;
    } else if (product < -2147483648.0f) {
        i = INT_MIN;
    } else {
        i = static_cast<int>(product);
        const float fraction = product - static_cast<float>(i);
        if (fraction >= 0.5f) ++i;
        else if (fraction <= -0.5f) --i;
    }
    return static_cast<float>(static_cast<long double>(static_cast<float>(i)) / scale);
}

std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

// Characters that data lines are made of, with the rare ones now and then.
char lineChar(std::mt19937& g) {
    static constexpr std::string_view common = "0123456789.-+ ,,,  eE";
    const auto u = g();
    if (u % 100 < 90) return common[(u >> 8) % common.size()];
    return static_cast<char>(u >> 16);  // any byte, NUL and high ones too
}

// A line of fields: short numbers, empty fields, long fields, blank runs.
std::string randomLine(std::mt19937& g) {
    std::string line;
    const int fields = static_cast<int>(g() % 45);
    for (int k = 0; k < fields; ++k) {
        if (k > 0) line.push_back(',');
        int len = 0;
        switch (g() % 8) {
            case 0: len = 0; break;
            case 1: len = 60 + static_cast<int>(g() % 12); break;  // about the 64-character cut
            case 2: len = static_cast<int>(g() % 200); break;
            default: len = static_cast<int>(g() % 12); break;
        }
        if (g() % 4 == 0) line.append(g() % 6, ' ');
        for (int i = 0; i < len; ++i) line.push_back(lineChar(g));
    }
    if (g() % 10 == 0) line.append(500 + g() % 100, g() % 2 ? ',' : 'x');  // past 512 characters
    return line;
}

TEST(SplitFields, MatchesFilledSlotsAfterBreakupline) {
    std::mt19937 g(20240611);
    FieldSlots slots;
    // Slots never refilled, so that those a short line leaves keep what an
    // earlier line put there.
    FieldSlots kept, keptReference;
    LineFields fields;
    for (int n = 0; n < 60000; ++n) {
        const std::string line = randomLine(g);
        slots.fill("-");
        referenceBreakupline(slots, line);
        splitFields(line, fields);
        breakupline(kept, line);
        referenceBreakupline(keptReference, line);
        for (int k = 1; k <= FieldSlots::kSlots; ++k) {
            if (kept(k) != keptReference(k)) {
                ADD_FAILURE() << "breakupline slot " << k << " after '" << line << "': '" << kept(k) << "', want '"
                              << keptReference(k) << "'";
                return;
            }
        }
        for (int k = 1; k <= LineFields::kFields; ++k) {
            const std::string_view f = fields(k);
            const std::string_view slot = slots(k);
            // The slot is the field, then blanks.
            const bool same = f.size() <= slot.size() && slot.substr(0, f.size()) == f &&
                              slot.find_first_not_of(' ', f.size()) == std::string_view::npos &&
                              (f.empty() || f[0] != ' ') &&
                              bitsOf(str2num(f)) == bitsOf(str2num(slots(k)));
            // The code character at a few places, within and beyond the field.
            bool sameChars = true;
            for (const std::size_t i : {std::size_t{0}, f.size(), static_cast<std::size_t>(g() % FieldSlots::kWidth)})
                if (i < static_cast<std::size_t>(FieldSlots::kWidth))
                    sameChars = sameChars && fields.charAt(k, i) == slots(k)[i];
            if (!same || !sameChars) {
                ADD_FAILURE() << "field " << k << " of '" << line << "': '" << f << "', slot '" << slots(k) << "'";
                return;
            }
        }
    }
}

// Lines about the limits of the split: the 512-character cut with a comma
// just before, at or after it, more than 32 fields, fields about the
// 64-character cut, runs of empty fields and a trailing comma.
std::string edgeLine(std::mt19937& g) {
    std::string line;
    switch (g() % 4) {
        case 0: {  // ends about the 512-character limit, commas near it
            const std::size_t size = 506 + g() % 13;
            for (std::size_t i = 0; i < size; ++i) line.push_back(g() % 9 == 0 ? ',' : 'a');
            for (int i = 0; i < 3; ++i) line[505 + g() % (size - 505)] = ',';
            break;
        }
        case 1:  // many short or empty fields, past 32
            for (int k = 0, fields = 28 + static_cast<int>(g() % 10); k < fields; ++k) {
                if (g() % 3 != 0) line.append(g() % 3, "x -"[g() % 3]);
                line.push_back(',');
            }
            break;
        case 2:  // fields about 64 characters, some with leading blanks
            for (int k = 0, fields = 1 + static_cast<int>(g() % 12); k < fields; ++k) {
                if (k > 0) line.push_back(',');
                line.append(g() % 4, ' ');
                line.append(62 + g() % 5, 'z');
            }
            break;
        default:
            line = randomLine(g);
            if (g() % 2) line.push_back(',');  // no final field
            break;
    }
    return line;
}

TEST(SplitFields, UpToAFieldAsTheWholeSplit) {
    std::mt19937 g(6021);
    const std::string_view unset = "unset";
    LineFields whole, upTo;
    for (int n = 0; n < 40000; ++n) {
        const std::string line = n % 2 ? randomLine(g) : edgeLine(g);
        splitFields(line, whole);
        for (std::size_t last = 1; last <= LineFields::kFields; ++last) {
            // Every field, or only some of them: those of the data pass, or any.
            const std::uint32_t wanted = n % 3 == 0   ? ~std::uint32_t{0}
                                         : n % 3 == 1 ? 0x41Fu | (std::uint32_t{1} << (last - 1))
                                                      : static_cast<std::uint32_t>(g());
            upTo.field.fill(unset);
            if (n % 3 == 0) splitFields(line, upTo, last);
            else splitFields(line, upTo, last, wanted);
            for (std::size_t k = 0; k < LineFields::kFields; ++k) {
                // The same view into the line up to `last` where asked for; a
                // field after it, or one not asked for before the line's end,
                // is not written.
                const bool asked = k < last && ((wanted >> k) & 1u);
                const bool same = asked ? upTo.field[k].data() == whole.field[k].data() &&
                                              upTo.field[k].size() == whole.field[k].size()
                                  : k >= last ? upTo.field[k].data() == unset.data()
                                              : upTo.field[k].data() == unset.data() || upTo.field[k] == "-";
                if (!same) {
                    ADD_FAILURE() << "field " << k + 1 << " of a split up to " << last << " of '" << line << "': '"
                                  << upTo.field[k] << "', want '" << (k < last ? whole.field[k] : unset) << "'";
                    return;
                }
            }
        }
    }
}

TEST(SplitFields, EdgeLines) {
    struct Case {
        std::string line;
        std::vector<std::string> first;  // fields 1, 2, ... expected; the rest "-"
    };
    std::string sixtyNine(69, 'z');
    sixtyNine[0] = ' ';
    std::string thirtyThree;
    for (int k = 1; k <= 33; ++k) thirtyThree += std::to_string(k) + ",";
    std::vector<std::string> thirtyTwo;
    for (int k = 1; k <= 32; ++k) thirtyTwo.push_back(std::to_string(k));
    const std::vector<Case> cases = {
        // An empty line reaches field 1 only, which is empty.
        {"", {""}},
        // A trailing comma reaches the field after it.
        {"a,", {"a", ""}},
        {" 1.5 ,  -2 ,", {"1.5 ", "-2 ", ""}},
        // The 64 characters are counted before the leading blank goes.
        {sixtyNine + ",b", {std::string(63, 'z'), "b"}},
        // A 33rd field has no slot.
        {thirtyThree, thirtyTwo},
        // Only the first 512 characters are split.
        {std::string(510, 'a') + ",bc,d", {std::string(64, 'a'), "b"}},
    };
    LineFields f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        splitFields(c.line, f);
        for (int k = 1; k <= LineFields::kFields; ++k) {
            const std::size_t i = static_cast<std::size_t>(k - 1);
            EXPECT_EQ(f(k), i < c.first.size() ? c.first[i] : "-") << "field " << k;
        }
    }
    // The code character: a blank beyond the field's end, '-' then blanks
    // for a field the line does not reach.
    splitFields("1,2,3,4,5,6,7,8,9,10,MC", f);
    EXPECT_EQ(std::string({f.charAt(11, 0), f.charAt(11, 1), f.charAt(11, 2)}), "MC ");
    EXPECT_EQ(std::string({f.charAt(12, 0), f.charAt(12, 1)}), "- ");
}

// A field text: mostly numbers as point files hold them, sometimes signs,
// points and blanks in odd places, long digit runs and any byte.
std::string randomNumberText(std::mt19937& g) {
    std::string t;
    switch (g() % 5) {
        case 0: {  // digits, point, digits
            if (g() % 3 == 0) t.push_back('-');
            t += std::to_string(g() % 100000);
            if (g() % 4 != 0) {
                t.push_back('.');
                const int decimals = static_cast<int>(g() % 9);
                for (int i = 0; i < decimals; ++i) t.push_back(static_cast<char>('0' + g() % 10));
            }
            break;
        }
        case 1: {  // long digit runs, beyond 2^24 and past 16 characters
            const int len = 7 + static_cast<int>(g() % 14);
            for (int i = 0; i < len; ++i) t.push_back(static_cast<char>('0' + g() % 10));
            if (g() % 2) t[g() % t.size()] = '.';
            break;
        }
        case 2: {
            static constexpr std::string_view chars = "0123456789..--++  eE";
            const int len = static_cast<int>(g() % 20);
            for (int i = 0; i < len; ++i) t.push_back(chars[g() % chars.size()]);
            break;
        }
        case 3: {
            const int len = static_cast<int>(g() % 20);
            for (int i = 0; i < len; ++i) t.push_back(static_cast<char>(g() % 256));
            break;
        }
        default:
            t = std::string(1, "-\0 .+9"[g() % 6]);
            break;
    }
    if (g() % 3 == 0) t.append(g() % 60, ' ');
    return t;
}

TEST(Str2num, SameFloatAsTheStepByStepRule) {
    std::mt19937 g(77);
    for (int n = 0; n < 1500000; ++n) {
        const std::string t = randomNumberText(g);
        const float got = str2num(t);
        const float want = referenceStr2num(t);
        if (bitsOf(got) != bitsOf(want)) {
            ADD_FAILURE() << "'" << t << "': " << got << ", want " << want;
            return;
        }
    }
}

// The number rule as str2num held it before its digits were read eight at
// a time, kept word for word.
float previousStr2num(std::string_view text) {
    constexpr int kFloatPowers = 10;
    constexpr float kPow10f[kFloatPowers + 1] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const auto power10 = [](int n) {
        long double p = 1.0L;
        for (int i = 0; i < n; ++i) p *= 10.0L;
        return p;
    };
    const char* const t = text.data();
    std::size_t length = std::min(text.size(), std::size_t{16});
    while (length > 0 && t[length - 1] == ' ') --length;
    if (length == 1 && (t[0] == '-' || t[0] == '\0')) return -99.0f;
    constexpr std::int64_t kExact = std::int64_t{1} << 24;
    std::int64_t acc = 0;
    std::size_t point = length;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '.') {
            if (point == length) point = i;
            continue;
        }
        if (c == '+' || c == '-') continue;
        acc = acc * 10 + (static_cast<int>(c) - 48);
        if (acc > kExact || acc < -kExact) acc = static_cast<std::int64_t>(static_cast<float>(acc));
    }
    float result = static_cast<float>(acc);
    if (point != length) {
        const auto decimals = static_cast<int>(length - (point + 1));
        if (decimals <= kFloatPowers) result = result / kPow10f[decimals];
        else result = static_cast<float>(static_cast<long double>(result) / power10(decimals));
    }
    if (length > 0 && t[0] == '-') result = -result;
    return result;
}

// A short text as the eight-character path sees it: up to nine characters
// of digits with a point or two, a minus or a plus here and there, blanks
// after them, now and then any byte; digit runs about 2^24 = 16777216.
std::string shortNumberText(std::mt19937& g) {
    std::string t;
    if (g() % 4 == 0) {
        // 16777216 and its neighbours, with a point put in and a minus in front.
        t = std::to_string(16777216 + static_cast<int>(g() % 5) - 2);
        if (g() % 2) {
            const std::size_t at = g() % (t.size() + 1);
            t = t.substr(0, at) + "." + t.substr(at);
        }
        if (g() % 8 == 0) t = "0" + t;
    } else {
        static constexpr std::string_view chars = "01234567899876543210.";
        const std::size_t len = g() % 10;
        for (std::size_t i = 0; i < len; ++i) t.push_back(chars[g() % chars.size()]);
    }
    if (g() % 3 == 0) t = "-" + t;
    if (!t.empty() && g() % 12 == 0) t[g() % t.size()] = "+- \0/:\xff"[g() % 7];
    if (g() % 5 == 0) t.append(g() % 10, ' ');
    return t;
}

TEST(Str2num, SameFloatAsBefore) {
    std::mt19937 g(1990);
    for (int n = 0; n < 3000000; ++n) {
        const std::string t = n % 3 ? shortNumberText(g) : randomNumberText(g);
        // The text in an allocation of its own size, so that a read past it
        // shows under the address sanitizer.
        const std::vector<char> buffer(t.begin(), t.end());
        const std::string_view text(buffer.data(), buffer.size());
        const float got = str2num(text);
        const float want = previousStr2num(text);
        if (bitsOf(got) != bitsOf(want) || bitsOf(got) != bitsOf(referenceStr2num(text))) {
            ADD_FAILURE() << "'" << t << "': " << got << ", want " << want;
            return;
        }
    }
}

TEST(Str2num, SingleQuotientFromOneDoubleProduct) {
    // Up to seven digits and one point, str2num divides the digits by the
    // power of ten with one double product: every whole number below 10^7
    // over every power up to 10^7 rounds as the single division does.
    const double inverse[] = {1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
    const float power[] = {1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    for (int k = 0; k < 7; ++k) {
        std::uint32_t differ = 0;
        for (std::uint32_t d = 0; d < 10000000; ++d)
            differ += bitsOf(static_cast<float>(static_cast<double>(d) * inverse[k])) !=
                      bitsOf(static_cast<float>(d) / power[k]);
        EXPECT_EQ(differ, 0u) << "over 10^" << k + 1;
    }
    // Seven-digit texts with a point in each place.
    for (const char* t : {"9999999.", "999999.9", "99999.99", "9999.999", "999.9999", "99.99999", "9.999999",
                          ".9999999", "1234567.", ".0000001", "-.0000001", "-8388607.", "8388609"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(bitsOf(str2num(t)), bitsOf(previousStr2num(t)));
    }
}

TEST(Str2num, AccumulatorBeyondSinglePrecision) {
    // Step by step by hand: 2^24 is exact; 16777217 is a tie between
    // 16777216 and 16777218 and goes to the even 16777216; 167772161 lies
    // between 167772160 and 167772176 (steps of 16 there).
    struct Case {
        const char* text;
        float v;
    };
    const std::vector<Case> cases = {
        {"16777216", 16777216.0f},
        {"167772161", 167772160.0f},
        {"16777217", 16777216.0f},
        {"-16777217", -16777216.0f},
        // 16777216 / 10 = 1677721.6, whose nearest float is 1677721.625.
        {"1677721.7", 1677721.625f},
        // 14 decimals, more than a single-precision power of ten holds.
        {"0.00000000000001", 1e-14f},
        // Only 16 characters count: 0 over 10^14.
        {"0.000000000000001", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str2num(c.text), c.v);
        EXPECT_EQ(bitsOf(str2num(c.text)), bitsOf(referenceStr2num(c.text)));
    }
    EXPECT_TRUE(std::signbit(str2num("-0.00")));
}

TEST(Decpt, SameFloatAsExtendedPrecision) {
    std::mt19937 g(31);
    for (int k = 0; k < 1500000; ++k) {
        float x = 0.0f;
        switch (g() % 3) {
            case 0: x = std::bit_cast<float>(static_cast<std::uint32_t>(g())); break;  // NaN, infinities too
            case 1: x = static_cast<float>(static_cast<int>(g() % 4000001) - 2000000) / 20000.0f; break;
            default: {  // halves and their neighbours after scaling by 100
                const float half = (static_cast<float>(static_cast<int>(g() % 200001) - 100000) + 0.5f) / 100.0f;
                x = std::nextafter(half, (g() % 2) ? 1e30f : -1e30f);
                if (g() % 3 == 0) x = half;
                break;
            }
        }
        const int n = static_cast<int>(g() % 14) - 1;  // -1 to 12, past the single-precision powers
        const float got = decpt(x, n);
        const float want = referenceDecpt(x, n);
        if (bitsOf(got) != bitsOf(want)) {
            ADD_FAILURE() << "decpt(" << x << " [" << std::hex << bitsOf(x) << std::dec << "], " << n
                          << "): " << got << ", want " << want;
            return;
        }
    }
}

}  // namespace
}  // namespace mv4
