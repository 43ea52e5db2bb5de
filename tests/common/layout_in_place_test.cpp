#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fixed_field.h"
#include "common/fortran_format.h"
#include "common/text_parse.h"
#include "common/work_record.h"

namespace mv4 {
namespace {

constexpr Overflow kFit = Overflow::FewerDecimals;

// The work data record laid out field by field into a text, then padded
// to the record length as the record file does.
std::string referenceWorkRecord(const WorkRecord& r) {
    std::string s;
    appendF(s, r.lat, 10, 5, kFit);
    appendX(s, 1);
    appendF(s, r.lon, 10, 5, kFit);
    appendX(s, 1);
    appendF(s, r.col3, 7, 1, kFit);
    appendX(s, 1);
    appendF(s, r.top, 6, 2, kFit);
    appendX(s, 1);
    appendF(s, r.bot, 6, 2, kFit);
    appendX(s, 1);
    appendF(s, r.value, 6, 2, kFit);
    appendX(s, 1);
    appendF(s, r.uncert, 6, 2, kFit);
    appendX(s, 1);
    appendI(s, r.whole, 3);
    appendX(s, 1);
    appendF(s, r.gdELN, 7, 0, kFit);
    appendX(s, 1);
    appendF(s, r.gdSDV, 7, 2, kFit);
    appendX(s, 1);
    appendF(s, r.gdSLP, 7, 2, kFit);
    appendX(s, 1);
    s.push_back(r.metaDS);
    s.push_back('|');
    s.resize(kWorkDataLength, ' ');
    return s;
}

// The prepared point record laid out field by field into a text.
std::string referencePrepared(const PreparedRecord& p) {
    struct Field {
        float v;
        int w, d;
    };
    const Field fields[] = {{p.lat, 10, 5},   {p.lon, 10, 5},   {p.col3, 7, 1},  {p.top, 6, 2},
                            {p.bot, 6, 2},    {p.value, 6, 2},  {p.uncert, 6, 2}, {p.gdELN, 7, 0},
                            {p.gdSDV, 7, 2},  {p.gdSLP, 7, 2}};
    std::string s;
    for (const Field& f : fields) {
        appendF(s, f.v, f.w, f.d, kFit);
        s.push_back(',');
    }
    s.push_back(p.metaDS);
    return s;
}

float pow10f(int n) { return static_cast<float>(std::pow(10.0, n)); }

// Values for a field of w with d decimals: any bit pattern, ties and their
// neighbours, values about the widest that fits, values that round to zero,
// huge and tiny ones.
float adversarialFloat(std::mt19937& g, int w, int d) {
    const float sign = (g() % 2) ? -1.0f : 1.0f;
    const auto ulps = [&](float x) {
        const int steps = static_cast<int>(g() % 7) - 3;
        for (int i = 0; i < steps; ++i) x = std::nextafter(x, INFINITY);
        for (int i = 0; i > steps; --i) x = std::nextafter(x, -INFINITY);
        return x;
    };
    switch (g() % 8) {
        case 0:
            return std::bit_cast<float>(static_cast<std::uint32_t>(g()));
        case 1: {  // decimal ties of d places
            const float k = static_cast<float>(g() % 2000000);
            return sign * ulps((k + 0.5f) / pow10f(d));
        }
        case 2: {  // binary ties: a whole number over a power of two
            return sign * static_cast<float>(g() % 2000001) / static_cast<float>(1u << (g() % 14));
        }
        case 3: {  // about the largest value whose text fits: 10^(w-d-1), one less when negative
            const int whole = w - d - 1 - (sign < 0 ? 1 : 0);
            const float edge = whole >= 0 ? pow10f(whole) - 0.5f / pow10f(d) : 0.5f;
            return sign * ulps(edge * (g() % 2 ? 1.0f : 10.0f));
        }
        case 4:  // about half the last decimal: rounds to zero or to one
            return sign * ulps(0.5f / pow10f(d + static_cast<int>(g() % 2)));
        case 5:
            return sign * std::ldexp(static_cast<float>(g() % 16777216), static_cast<int>(g() % 120) - 60);
        case 6:  // coordinates, depths and their like
            return sign * static_cast<float>(g() % 36000001) / 100000.0f;
        default: {
            static const float special[] = {0.0f, INFINITY, NAN, 3.4028235e38f, 1e-45f, 1.17549435e-38f,
                                            -99.0f, 9.99e9f, 1.8446744e19f, 2147483648.0f};
            return sign * special[g() % std::size(special)];
        }
    }
}

TEST(PutF, SameFieldAsAppendF) {
    std::mt19937 g(4409);
    char buf[96];
    for (int n = 0; n < 1500000; ++n) {
        const int w = static_cast<int>(g() % 21);
        const int d = static_cast<int>(g() % (g() % 8 == 0 ? 14 : 8));
        const float v = adversarialFloat(g, w, d);
        const Overflow o = (g() % 4 == 0) ? Overflow::Stars : kFit;
        std::memset(buf, '#', sizeof buf);
        char* const at = buf + 32;
        char* const end = putF(at, v, w, d, o);
        const std::string want = fmtF(v, w, d, o);
        const std::string got(at, static_cast<std::size_t>(w));
        // Nothing outside the field is touched.
        const std::string before(buf, at);
        const std::string after(at + w, buf + sizeof buf);
        const bool guards = before.find_first_not_of('#') == std::string::npos &&
                            after.find_first_not_of('#') == std::string::npos;
        if (end != at + w || got != want || !guards) {
            ADD_FAILURE() << "F" << w << "." << d << (o == kFit ? " fewer decimals" : " stars") << " of "
                          << static_cast<double>(v) << " [" << std::hex << std::bit_cast<std::uint32_t>(v)
                          << std::dec << "]: '" << std::string(buf, sizeof buf) << "', want '" << want << "'";
            return;
        }
    }
}

// A value for F w.d (d from 1) whose integer part leaves room for fewer
// decimals than d, or for none: integer digits from one up to one more than
// fit, values about the rounding edge of the decimals that are kept, about
// a carry into one more integer digit, and line numbers as column 3 holds.
float tooLongForDecimals(std::mt19937& g, int w, int d) {
    const bool negative = g() % 3 == 0;
    const int room = w - 1 - (negative ? 1 : 0);  // digits that fit
    const int whole = 1 + static_cast<int>(g() % static_cast<unsigned>(room + 1));
    const int kept = std::max(0, std::min(d - 1, room - whole));  // decimals that may be shown
    const auto ulps = [&](float x) {
        for (int i = static_cast<int>(g() % 5) - 2; i != 0; i += i < 0 ? 1 : -1)
            x = std::nextafter(x, i > 0 ? INFINITY : -INFINITY);
        return x;
    };
    const float low = pow10f(whole - 1);
    float v = 0.0f;
    switch (g() % 4) {
        case 0:  // any value with that many integer digits
            v = low + static_cast<float>(std::ldexp(static_cast<double>(g()), -32)) * 9.0f * low;
            break;
        case 1: {  // about a half of the last decimal kept
            const float unit = 1.0f / pow10f(kept);
            v = ulps(std::floor(low * 1.37f) + (static_cast<float>(g() % 10) + 0.5f) * unit);
            break;
        }
        case 2:  // about the carry into one more digit
            v = ulps(pow10f(whole) - 0.5f / pow10f(kept));
            break;
        default:  // whole numbers and halves
            v = static_cast<float>(100000 + g() % 20000000) + (g() % 2 ? 0.5f : 0.0f);
            break;
    }
    return negative ? -v : v;
}

TEST(PutF, FewerDecimalsForALongIntegerPart) {
    std::mt19937 g(7117);
    char buf[64];
    for (int n = 0; n < 600000; ++n) {
        const int w = 4 + static_cast<int>(g() % 13);
        const int d = 1 + static_cast<int>(g() % 7);
        const float v = tooLongForDecimals(g, w, d);
        const Overflow o = g() % 8 == 0 ? Overflow::Stars : kFit;
        std::memset(buf, '#', sizeof buf);
        char* const end = putF(buf + 16, v, w, d, o);
        const std::string want = fmtF(v, w, d, o);
        if (end != buf + 16 + w || std::string(buf + 16, end) != want || buf[15] != '#' || *end != '#') {
            ADD_FAILURE() << "F" << w << "." << d << " of " << static_cast<double>(v) << ": '"
                          << std::string(buf, sizeof buf) << "', want '" << want << "'";
            return;
        }
    }
}

TEST(PutF, AboutEightDigits) {
    // The fields laid out in registers hold up to eight digits: |v| * 10^d
    // about 10^8 - 1/2, and about the halves below, for every d, both signs.
    char buf[32];
    for (int d = 0; d <= 7; ++d) {
        for (const double edge : {99999999.5, 99999998.5, 9999999.5, 16777216.5, 0.5}) {
            const float at = static_cast<float>(edge / std::pow(10.0, d));
            float v = at;
            for (int i = 0; i < 6; ++i) v = std::nextafter(v, 0.0f);
            for (int i = 0; i < 12; ++i, v = std::nextafter(v, INFINITY)) {
                for (const float s : {v, -v}) {
                    for (const int w : {16, 10, 9, 4}) {
                        for (const Overflow o : {kFit, Overflow::Stars}) {
                            putF(buf, s, w, d, o);
                            ASSERT_EQ(std::string(buf, static_cast<std::size_t>(w)), fmtF(s, w, d, o))
                                << "F" << w << "." << d << " of " << static_cast<double>(s);
                        }
                    }
                }
            }
        }
    }
}

TEST(PutF, EdgeFields) {
    // Worked by hand from the field rules: the exact binary value rounded
    // half to even, the dropped zero, the "-0." rule, fewer decimals down to
    // none, then asterisks.
    struct Case {
        float v;
        int w, d;
        Overflow o;
        const char* text;
    };
    const std::vector<Case> cases = {
        {-0.0f, 6, 2, kFit, " -0.00"},
        {-0.001f, 4, 2, kFit, "-.00"},
        {-0.001f, 3, 2, kFit, ".00"},
        {0.125f, 7, 2, kFit, "   0.12"},  // 12.5 goes to the even 12
        {0.375f, 7, 2, kFit, "   0.38"},
        {-0.4f, 7, 0, kFit, "    -0."},
        {2.5f, 7, 0, kFit, "     2."},
        {1000.0f, 6, 2, kFit, "1000.0"},
        {123456.0f, 7, 1, kFit, "123456."},
        {1234567.0f, 7, 1, kFit, "*******"},
        {1234567.0f, 7, 1, Overflow::Stars, "*******"},
        {1000.0f, 6, 2, Overflow::Stars, "******"},
        {0.5f, 3, 2, kFit, ".50"},
        {-179.99999f, 10, 5, kFit, "-179.99998"},  // the float is 179.9999847...
        {99999.996f, 10, 5, kFit, "99999.9922"},   // the float is 99999.9921875
        {12345678.0f, 16, 7, kFit, "12345678.0000000"},
        {0.0f, 4, 7, kFit, ".000"},  // three decimals fit once the zero goes
    };
    char buf[32];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        putF(buf, c.v, c.w, c.d, c.o);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(c.w)), c.text);
    }
    EXPECT_THROW(putF(buf, 1.0f, 6, 2, Overflow::Widen), std::invalid_argument);
    EXPECT_THROW(putF(buf, 1.0f, -1, 2, kFit), std::invalid_argument);
    EXPECT_THROW(putI(buf, 1, 3, Overflow::Widen), std::invalid_argument);
}

TEST(PutI, SameFieldAsAppendI) {
    std::mt19937 g(91);
    char buf[64];
    for (int n = 0; n < 300000; ++n) {
        const int w = static_cast<int>(g() % 24);
        long v = 0;
        switch (g() % 4) {
            case 0: v = static_cast<long>(g() % 2001) - 1000; break;
            case 1: v = static_cast<long>(static_cast<std::uint64_t>(g()) << 32 | g()); break;
            case 2: v = (g() % 2) ? LONG_MIN : LONG_MAX; break;
            default: v = static_cast<long>(std::pow(10.0, g() % 19)) * ((g() % 2) ? -1 : 1); break;
        }
        std::memset(buf, '#', sizeof buf);
        char* const end = putI(buf + 8, v, w);
        const std::string want = fmtI(v, w);
        if (end != buf + 8 + w || std::string(buf + 8, static_cast<std::size_t>(w)) != want || buf[7] != '#' ||
            buf[8 + w] != '#') {
            ADD_FAILURE() << "I" << w << " of " << v << ": '" << std::string(buf, sizeof buf) << "'";
            return;
        }
    }
}

// The inline Iw against the plain one: every width, whole numbers about
// each power of ten (the width and the 10^8 limit of the fast path), the
// ends of long and scattered values.
TEST(PutI, InlineFieldAsThePlainOne) {
    std::mt19937 g(1223);
    char buf[64];
    long checked = 0;
    auto check = [&](long v, int w) {
        std::memset(buf, '#', sizeof buf);
        char* const end = fixed_field::putI(buf + 8, v, w);
        const std::string want = fmtI(v, w);
        ++checked;
        if (end == buf + 8 + w && std::string(buf + 8, static_cast<std::size_t>(w)) == want && buf[7] == '#' &&
            buf[8 + w] == '#')
            return true;
        ADD_FAILURE() << "I" << w << " of " << v << ": '" << std::string(buf, sizeof buf) << "'";
        return false;
    };
    for (int w = 0; w <= 20; ++w) {
        for (long v = -1200; v <= 1200; ++v)
            if (!check(v, w)) return;
        for (long p = 10; p <= 1000000000000L; p *= 10)
            for (long d = -3; d <= 3; ++d)
                if (!check(p + d, w) || !check(-(p + d), w)) return;
        for (const long v : {LONG_MIN, LONG_MIN + 1, LONG_MAX, 99999999L, -99999999L, 100000000L, -100000000L})
            if (!check(v, w)) return;
    }
    for (int n = 0; n < 1000000; ++n) {
        const int w = static_cast<int>(g() % 21);
        const long v = static_cast<long>(g() % 200000001) - 100000000;
        if (!check(n % 2 ? v : v / static_cast<long>(1 + g() % 100000), w)) return;
    }
    EXPECT_GT(checked, 1000000);
}

// A work data record of adversarial numbers; with `asPrepared` its
// uncertainty and whole number are the -99 a prepared point has.
WorkRecord adversarialRecord(std::mt19937& g, bool asPrepared) {
    WorkRecord r;
    r.lat = adversarialFloat(g, 10, 5);
    r.lon = adversarialFloat(g, 10, 5);
    // Column 3 often holds line numbers, which from 100000 up lose the decimal.
    r.col3 = g() % 4 == 0 ? tooLongForDecimals(g, 7, 1) : adversarialFloat(g, 7, 1);
    r.top = adversarialFloat(g, 6, 2);
    r.bot = adversarialFloat(g, 6, 2);
    r.value = adversarialFloat(g, 6, 2);
    r.uncert = asPrepared || g() % 2 ? -99.0f : adversarialFloat(g, 6, 2);
    r.whole = asPrepared || g() % 2 ? -99 : static_cast<int>(g() % 4001) - 2000;
    r.gdELN = adversarialFloat(g, 7, 0);
    r.gdSDV = adversarialFloat(g, 7, 2);
    r.gdSLP = adversarialFloat(g, 7, 2);
    r.metaDS = static_cast<char>(g() % 256);
    return r;
}

TEST(RecordLayout, SameBytesAsFieldByField) {
    std::mt19937 g(5150);
    char buf[160];
    for (int n = 0; n < 100000; ++n) {
        const WorkRecord r = adversarialRecord(g, false);
        const std::string want = referenceWorkRecord(r);
        std::memset(buf, '#', sizeof buf);
        char* end = putWorkRecord(buf + 8, r);
        bool same = end == buf + 8 + kWorkDataLength && std::string(buf + 8, end) == want && buf[7] == '#' &&
                    *end == '#' && formatWorkRecord(r) == want.substr(0, 88);

        const PreparedRecord p{r.lat, r.lon, r.col3, r.top, r.bot, r.value, r.uncert, r.gdELN, r.gdSDV, r.gdSLP,
                               r.metaDS};
        const std::string wantPrepared = referencePrepared(p);
        std::memset(buf, '#', sizeof buf);
        end = putPreparedRecord(buf + 8, p);
        same = same && end == buf + 8 + kPreparedLength && std::string(buf + 8, end) == wantPrepared &&
               buf[7] == '#' && *end == '#';
        if (!same) {
            ADD_FAILURE() << "records of lat " << r.lat << " lon " << r.lon << " col3 " << r.col3 << ": want '"
                          << want << "' and '" << wantPrepared << "'";
            return;
        }
    }
}

TEST(RecordLayout, WorkRecordFromThePreparedOne) {
    // The fields both records hold, taken over from the prepared record,
    // give the bytes of the work record laid out field by field.
    std::mt19937 g(8128);
    char prepared[kPreparedLength];
    char buf[160];
    for (int n = 0; n < 100000; ++n) {
        const WorkRecord r = adversarialRecord(g, true);
        // The prepared record keeps the positions as read.
        const PreparedRecord p{adversarialFloat(g, 10, 5), adversarialFloat(g, 10, 5), r.col3, r.top, r.bot,
                               r.value, r.uncert, r.gdELN, r.gdSDV, r.gdSLP, r.metaDS};
        putPreparedRecord(prepared, p);
        const std::string want = referenceWorkRecord(r);
        std::memset(buf, '#', sizeof buf);
        char* end = putWorkRecordFrom(buf + 8, prepared, r.lat, r.lon);
        if (end != buf + 8 + kWorkDataLength || std::string(buf + 8, end) != want || buf[7] != '#' || *end != '#') {
            ADD_FAILURE() << "work record of lat " << r.lat << " lon " << r.lon << " col3 " << r.col3 << ": want '"
                          << want << "' got '" << std::string(buf + 8, kWorkDataLength) << "'";
            return;
        }
    }
}

// A text of a number as a data line may hold it: a sign, digits with or
// without leading zeros, a point, decimals, now and then a character that
// is no digit.
std::string numberText(std::mt19937& g) {
    static const char* const kSigns[] = {"", "", "", "-", "-", "+"};
    std::string t = kSigns[g() % 6];
    const int whole = static_cast<int>(g() % 9);
    for (int i = 0; i < whole; ++i) t += static_cast<char>('0' + (i == 0 && g() % 4 ? 1 + g() % 9 : g() % 10));
    if (g() % 4 != 0) {
        t += '.';
        const int decimals = static_cast<int>(g() % 9);
        for (int i = 0; i < decimals; ++i) t += static_cast<char>('0' + g() % 10);
    }
    if (g() % 20 == 0 && !t.empty()) t[g() % t.size()] = "x ,.-e"[g() % 6];
    return t;
}

TEST(RecordLayout, PreparedRecordFromTheTextsRead) {
    // Fields laid out from the texts their numbers were read from give the
    // characters of the numbers laid out, on the edges of exactness and of
    // fit as on the texts of data lines.
    const std::vector<std::string> edges = {
        "79.99999", "80.00000", "-79.99999", "83.88607", "83.88608", "7.99999", "8.00000", "0", "-0",
        "-0.0",     ".5",       "-.5",       "0.",       "5.",       ".",       "-",       "",  "00.5",
        "0.00001",  "-0.00001", "99999.9",   "-9999.9",  "100000",   "999.99",  "-99.99",  "-999.9",
        "1000",     "12345678", "1234567.",  ".1234567", "7999.99",  "9.5",     "45.135",  "40.3415"};
    std::mt19937 g(4242);
    char buf[kPreparedLength];
    for (int n = 0; n < 300000; ++n) {
        PreparedRecord p;
        std::array<std::string, 6> texts;
        for (std::size_t k = 0; k < 6; ++k) {
            texts[k] = n < static_cast<int>(edges.size()) ? edges[(static_cast<std::size_t>(n) + k) % edges.size()]
                                                          : numberText(g);
            p.text[k] = texts[k];
        }
        float* const numbers[] = {&p.lat, &p.lon, &p.col3, &p.top, &p.bot, &p.value};
        for (std::size_t k = 0; k < 6; ++k) *numbers[k] = str2num(texts[k]);
        p.uncert = -99.0f;
        p.gdELN = -812.0f;
        p.gdSDV = 6.54f;
        p.gdSLP = 0.0f;
        p.metaDS = 'M';
        PreparedRecord plain = p;
        plain.text = {};
        const std::string want = referencePrepared(plain);
        putPreparedRecord(buf, p);
        // The same from the fields as the line's reading classifies them,
        // those it takes; the others from their texts.
        PreparedRecord read = p;
        std::array<ShortText, 6> shortTexts;
        read.shortText = shortTexts.data();
        for (std::size_t k = 0; k < 6; ++k) {
            float v = 0.0f;
            if (shortField(texts[k], texts[k].data() + texts[k].size(), v, shortTexts[k])) {
                read.shortFields |= 1u << k;
                *numbers[k] = v;
            }
        }
        char fromRead[kPreparedLength];
        putPreparedRecord(fromRead, read);
        if (std::string(fromRead, sizeof fromRead) != want) {
            ADD_FAILURE() << "texts '" << texts[0] << "' '" << texts[1] << "' '" << texts[2] << "' '" << texts[3]
                          << "' '" << texts[4] << "' '" << texts[5] << "' as read: want '" << want << "' got '"
                          << std::string(fromRead, sizeof fromRead) << "'";
            return;
        }
        if (std::string(buf, sizeof buf) != want) {
            ADD_FAILURE() << "texts '" << texts[0] << "' '" << texts[1] << "' '" << texts[2] << "' '" << texts[3]
                          << "' '" << texts[4] << "' '" << texts[5] << "': want '" << want << "' got '"
                          << std::string(buf, sizeof buf) << "'";
            return;
        }
    }
}

TEST(RecordLayout, RoundedPositionFromThePreparedField) {
    // Where the prepared field of a position tells its rounding to two
    // decimals, the field and the hundredths are those of decpt; near half
    // a hundredth, near zero from below, at carries into a new digit and
    // from 80 up it tells none, which the layout from decpt then takes.
    std::mt19937 g(2718);
    std::vector<float> values = {0.0f,   -0.0f,  0.004f,  -0.004f, 0.005f,  -0.005f, 0.995f,  9.995f,  -9.995f,
                                 19.995f, 79.995f, 79.999f, 80.0f,   -80.0f,  45.135f, 45.125f, 99.99f,  0.00001f};
    for (int n = 0; n < 400000; ++n) {
        float v = 0.0f;
        switch (n % 4) {
            case 0: v = std::uniform_real_distribution<float>(-100.0f, 100.0f)(g); break;
            case 1: {
                // Next to half a hundredth, a few units in the last place off.
                const float half = (static_cast<float>(static_cast<int>(g() % 20000) - 10000) + 0.5f) / 100.0f;
                v = std::bit_cast<float>(static_cast<std::uint32_t>(std::bit_cast<std::uint32_t>(half) + g() % 64 - 32));
                break;
            }
            case 2: v = static_cast<float>(static_cast<int>(g() % 20000000) - 10000000) / 100000.0f; break;
            default: v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(g); break;
        }
        values.push_back(v);
    }
    long told = 0;
    for (const float v : values) {
        std::string field;
        appendF(field, v, 10, 5, kFit);
        char out[10];
        int k = 0;
        if (!roundedPositionField(field.data(), out, k)) continue;
        ++told;
        const float rounded = decpt(v, 2);
        std::string want;
        appendF(want, rounded, 10, 5, kFit);
        const bool same = std::string(out, 10) == want &&
                          std::bit_cast<std::uint32_t>(static_cast<float>(k) / 100.0f) == std::bit_cast<std::uint32_t>(rounded);
        if (!same) {
            ADD_FAILURE() << "position " << v << " field '" << field << "': want '" << want << "' (" << rounded << ") got '"
                          << std::string(out, 10) << "' (" << k << ")";
            return;
        }
    }
    EXPECT_GT(told, static_cast<long>(values.size()) / 2);
    // The work data record from those fields is the one from the rounded positions.
    const PreparedRecord p{45.12345f, -12.99671f, 7.0f, 0.0f, 0.14f, 55.45f, -99.0f, -188.0f, 4.0f, 0.0f, 'M'};
    char prepared[kPreparedLength];
    putPreparedRecord(prepared, p);
    char lat[10], lon[10], a[kWorkDataLength], b[kWorkDataLength];
    int kLat = 0, kLon = 0;
    ASSERT_TRUE(roundedPositionField(prepared, lat, kLat) && roundedPositionField(prepared + 11, lon, kLon));
    putWorkRecordFromFields(a, prepared, lat, lon);
    putWorkRecordFrom(b, prepared, decpt(p.lat, 2), decpt(p.lon, 2));
    EXPECT_EQ(std::string(a, sizeof a), std::string(b, sizeof b));
    EXPECT_EQ(kLon, -1300);
}

#if defined(__x86_64__)
TEST(RecordLayout, SmallReliefFieldsAsPut) {
    // The depths in F7.0 and the spreads and slopes in F7.2 laid out from
    // pairs of digits and the table of small fields are put's: every
    // quarter and hundredth, the halves and their neighbours, about each
    // number of digits and the edges of the shortcuts, the signs and the
    // special values.
    std::vector<float> values = {0.0f, -0.0f, NAN, -NAN, INFINITY, -INFINITY, 1e-45f, -1e-45f, 9999.5f, -9999.5f,
                                 10000.0f, 9999.49f, 10.23f, 10.235f, 10.24f, 9999.99f, 9999.995f, 1e6f};
    for (int k = -40004; k <= 40004; ++k) values.push_back(static_cast<float>(k) / 4.0f);
    for (int k = -1000500; k <= 1000500; k += 7) values.push_back(static_cast<float>(k) / 100.0f);
    std::vector<float> near;
    for (int k = -10001; k <= 10001; ++k) near.push_back(static_cast<float>(k) + 0.5f);
    for (int k = 0; k <= 100001; k += 3) near.push_back((static_cast<float>(k) + 0.5f) / 100.0f);
    for (const float h : near) {
        float x = h, y = h;
        for (int i = 0; i < 3; ++i) {
            values.push_back(x = std::nextafter(x, INFINITY));
            values.push_back(y = std::nextafter(y, -INFINITY));
        }
        values.push_back(h);
    }
    long laid0 = 0, laid2 = 0;
    for (const float v : values) {
        for (const int d : {0, 2}) {
            fixed_field::Field16 f;
            const bool laid = d == 0 ? fixed_field::smallF70Field(v, f) : fixed_field::smallF72Field(v, f);
            if (!laid) continue;
            (d == 0 ? laid0 : laid2) += 1;
            char got[9] = {}, want[8] = {};
            fixed_field::storeFieldThen(got, f, 7, ',');
            fixed_field::put(want, v, 7, d, Overflow::FewerDecimals);
            if (std::string(got, 7) != std::string(want, 7) || got[7] != ',' || got[8] != 0) {
                ADD_FAILURE() << "F7." << d << " of " << v << ": want '" << std::string(want, 7) << "' got '"
                              << std::string(got, 8) << "'";
                return;
            }
        }
    }
    EXPECT_GT(laid0, 100000);
    EXPECT_GT(laid2, 100000);
}
#endif

// A position as data lines hold them, next to half a hundredth, about the
// edges of the rounding's shortcut (0, 1, 10 and 80), or any pattern.
float adversarialPosition(std::mt19937& g) {
    const auto near = [&](float x) {
        return std::bit_cast<float>(static_cast<std::uint32_t>(std::bit_cast<std::uint32_t>(x) + g() % 64 - 32));
    };
    static const float edges[] = {0.0f, -0.0f, 0.995f, -0.995f, 9.995f, -9.995f, 19.995f, 79.995f, -79.995f,
                                  80.0f, -80.0f, 0.005f, -0.005f, 0.00001f, -0.00001f, 1e-30f, 99.995f};
    switch (g() % 5) {
        case 0: return std::uniform_real_distribution<float>(-100.0f, 100.0f)(g);
        case 1: return near((static_cast<float>(static_cast<int>(g() % 20000) - 10000) + 0.5f) / 100.0f);
        case 2: return static_cast<float>(static_cast<int>(g() % 20000000) - 10000000) / 100000.0f;
        case 3: return g() % 2 ? near(edges[g() % std::size(edges)]) : edges[g() % std::size(edges)];
        default: return adversarialFloat(g, 10, 5);
    }
}

TEST(RecordLayout, PreparedAndWorkRecordsAtOnce) {
    // Both records laid out at once are those laid out field by field: the
    // prepared one with the positions as read, the work one with them
    // rounded by decpt; where the positions' rounding is told, it is the one
    // the prepared fields tell, in hundredths. Numbers come as values alone
    // and as the texts of data lines, as the line's reading classifies them.
    std::mt19937 g(6174);
    char prepared[kPreparedLength + 16];
    char work[kWorkDataLength + 16];
    long told = 0, n = 0;
    for (; n < 300000; ++n) {
        const WorkRecord base = adversarialRecord(g, n % 3 != 0);
        PreparedRecord p{adversarialPosition(g), adversarialPosition(g), base.col3, base.top, base.bot,
                         base.value, base.uncert, base.gdELN, base.gdSDV, base.gdSLP, base.metaDS};
        std::array<std::string, 6> texts;
        std::array<ShortText, 6> shortTexts;
        if (n % 2 == 0) {
            // From texts: some kept short by the reading, the others' texts given.
            float* const numbers[] = {&p.lat, &p.lon, &p.col3, &p.top, &p.bot, &p.value};
            p.shortText = shortTexts.data();
            for (std::size_t k = 0; k < 6; ++k) {
                texts[k] = numberText(g);
                p.text[k] = texts[k];
                *numbers[k] = str2num(texts[k]);
                float v = 0.0f;
                if (g() % 4 != 0 && shortField(texts[k], texts[k].data() + texts[k].size(), v, shortTexts[k])) {
                    p.shortFields |= 1u << k;
                    *numbers[k] = v;
                }
            }
        }
        PreparedRecord plain = p;
        plain.text = {};
        plain.shortFields = 0;
        const std::string wantPrepared = referencePrepared(plain);
        WorkRecord w = base;
        w.lat = decpt(p.lat, 2);
        w.lon = decpt(p.lon, 2);
        w.col3 = p.col3;
        w.top = p.top;
        w.bot = p.bot;
        w.value = p.value;
        w.uncert = p.uncert;
        w.whole = -99;
        const std::string wantWork = referenceWorkRecord(w);

        std::memset(prepared, '#', sizeof prepared);
        std::memset(work, '#', sizeof work);
        int latK = 0, lonK = 0;
        const bool isTold = putPreparedAndWorkRecords(prepared + 8, work + 8, p, latK, lonK);
        if (!isTold) putWorkPositions(work + 8, w.lat, w.lon);
        char latField[10], lonField[10];
        int latF = 0, lonF = 0;
        const bool fieldsTell = roundedPositionField(prepared + 8, latField, latF) &&
                                roundedPositionField(prepared + 19, lonField, lonF);
        const bool same =
            std::string(prepared + 8, kPreparedLength) == wantPrepared && prepared[7] == '#' &&
            prepared[8 + kPreparedLength] == '#' && std::string(work + 8, kWorkDataLength) == wantWork &&
            work[7] == '#' && work[8 + kWorkDataLength] == '#' && isTold == fieldsTell &&
            (!isTold || (latK == latF && lonK == lonF &&
                         std::bit_cast<std::uint32_t>(static_cast<float>(latK) / 100.0f) == std::bit_cast<std::uint32_t>(w.lat) &&
                         std::bit_cast<std::uint32_t>(static_cast<float>(lonK) / 100.0f) == std::bit_cast<std::uint32_t>(w.lon)));
        if (!same) {
            ADD_FAILURE() << "lat " << p.lat << " lon " << p.lon << " col3 " << p.col3 << " (texts '" << texts[0]
                          << "' '" << texts[1] << "' '" << texts[2] << "'): want '" << wantPrepared << "' and '"
                          << wantWork << "' got '" << std::string(prepared + 8, kPreparedLength) << "' and '"
                          << std::string(work + 8, kWorkDataLength) << "', told " << isTold << " by the fields "
                          << fieldsTell << " (" << latK << " " << lonK << ")";
            return;
        }
        told += isTold ? 1 : 0;
    }
    EXPECT_GT(told, n / 8);
}

TEST(RecordLayout, WorkedRecords) {
    WorkRecord r;
    r.lat = 45.12f;        // 45.1199989...
    r.lon = -12.5f;
    r.col3 = 1234567.0f;   // too wide for F7.1 even without decimals
    r.top = 0.5f;
    r.bot = 1000.0f;       // one decimal fewer
    r.value = -0.001f;     // rounds to zero and keeps its sign
    r.uncert = -99.0f;
    r.whole = -99;
    r.gdELN = -4500.4f;
    r.gdSDV = 12.345f;     // 12.3450002...
    r.gdSLP = 0.125f;      // a tie, to even
    r.metaDS = 'M';
    char buf[kWorkDataLength];
    putWorkRecord(buf, r);
    EXPECT_EQ(std::string(buf, sizeof buf),
              "  45.12000  -12.50000 *******   0.50 1000.0  -0.00 -99.00 -99  -4500.   12.35    0.12 M|" +
                  std::string(10, ' '));
    const PreparedRecord p{r.lat, r.lon, r.col3, r.top, r.bot, r.value, r.uncert, r.gdELN, r.gdSDV, r.gdSLP, 'C'};
    char prepared[kPreparedLength];
    putPreparedRecord(prepared, p);
    EXPECT_EQ(std::string(prepared, sizeof prepared),
              "  45.12000, -12.50000,*******,  0.50,1000.0, -0.00,-99.00, -4500.,  12.35,   0.12,C");
}

}  // namespace
}  // namespace mv4
