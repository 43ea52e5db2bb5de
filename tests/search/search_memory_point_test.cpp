// The search copy's reader of work data records against parseWorkRecord:
// every field laid out as the preparation writes it, over the range of its
// values, and fields out of that layout or bad, each put in a sound record
// in its own columns. Both must agree on whether the record can be read and,
// when it can, on every bit of what the search takes from it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "common/fortran_format.h"
#include "common/work_record.h"
#include "search/search_memory.h"

namespace {

std::string soundRecord() {
    mv4::WorkRecord w;
    w.lat = 40.34f;
    w.lon = -12.78f;
    w.col3 = 1.0f;
    w.top = 0.0f;
    w.bot = 0.14f;
    w.value = 55.45f;
    w.uncert = -99.0f;
    w.whole = -99;
    w.gdELN = -188.0f;
    w.gdSDV = 4.0f;
    w.gdSLP = 0.0f;
    w.metaDS = 'M';
    std::string t = mv4::formatWorkRecord(w);
    t.resize(mv4::kWorkDataLength, ' ');
    return t;
}

void expectSame(const std::string& rec, const std::string& what) {
    mv4::WorkRecord w;
    const bool full = mv4::parseWorkRecord(rec, w);
    mv4::SearchMemory::Point pt;
    const bool quick = mv4::SearchMemory::parsePoint(rec, pt);
    ASSERT_EQ(quick, full) << what << " [" << rec << "]";
    ASSERT_EQ(pt.readable, full) << what;
    if (!full) return;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pt.lat), std::bit_cast<std::uint32_t>(w.lat)) << what;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pt.lon), std::bit_cast<std::uint32_t>(w.lon)) << what;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pt.value), std::bit_cast<std::uint32_t>(w.value)) << what;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pt.gdELN), std::bit_cast<std::uint32_t>(w.gdELN)) << what;
    EXPECT_EQ(pt.metaDS, w.metaDS) << what;
}

struct Field {
    int col, w, d;
};
// Every field of the record: lat, lon, col3, top, bot, value, uncert,
// whole (I3, d < 0), gdELN, gdSDV, gdSLP.
constexpr Field kFields[] = {{1, 10, 5}, {12, 10, 5}, {23, 7, 1}, {31, 6, 2}, {38, 6, 2}, {45, 6, 2},
                             {52, 6, 2}, {59, 3, -1}, {63, 7, 0}, {71, 7, 2}, {79, 7, 2}};

std::string with(const Field& f, const std::string& text) {
    std::string rec = soundRecord();
    rec.replace(static_cast<std::size_t>(f.col - 1), static_cast<std::size_t>(f.w), text);
    return rec;
}

TEST(SearchMemoryPoint, FieldsOfTheirLayoutOverTheirRangeReadAsTheFullReaderReadsThem) {
    for (const Field& f : kFields) {
        if (f.d < 0) {
            for (long v = -99; v <= 999; ++v) expectSame(with(f, mv4::fmtI(v, f.w)), "I3 " + std::to_string(v));
            continue;
        }
        // Whole numbers of the last decimal, on a sweep that covers the
        // field's range and, near zero, every value.
        long top = 1;
        for (int i = 0; i < f.w - 1; ++i) top *= 10;
        const long bottom = -(top / 10 - 1);
        for (long m = bottom; m < top; m += (m > -2000 && m < 20000) ? 1 : 997) {
            std::string digits = std::to_string(m < 0 ? -m : m);
            if (f.d > 0 && static_cast<int>(digits.size()) <= f.d)
                digits.insert(0, static_cast<std::size_t>(f.d + 1) - digits.size(), '0');
            std::string text = f.d > 0 ? digits.substr(0, digits.size() - static_cast<std::size_t>(f.d)) + "." +
                                             digits.substr(digits.size() - static_cast<std::size_t>(f.d))
                                       : digits + ".";
            if (m < 0) text = "-" + text;
            if (static_cast<int>(text.size()) > f.w) continue;
            text.insert(0, static_cast<std::size_t>(f.w) - text.size(), ' ');
            expectSame(with(f, text), "F col " + std::to_string(f.col) + " " + text);
            // The same without the leading zero, as a narrow field holds it.
            const std::size_t z = text.find("0.");
            if (z != std::string::npos && (z == 0 || text[z - 1] == ' ' || text[z - 1] == '-')) {
                std::string bare = text;
                bare.erase(z, 1);
                bare.insert(bare.begin(), ' ');
                expectSame(with(f, bare), "no zero " + text);
            }
        }
    }
}

TEST(SearchMemoryPoint, FieldsOutOfTheirLayoutOrBadReadAsTheFullReaderReadsThem) {
    // Texts of ten characters, cut to each field's width from the right.
    const char* texts[] = {"          ", "   +12.500", "  - 12.500", "   12 .500", "   1x.000 ", "**********",
                           "    1.2e1 ", "        -.", "         .", "        - ", "   -0.0000", "0000012.50",
                           "   12.5   ", "  12.50000", " 9999.9999", "-9999.9999", "   1.2.000", "   +-1.000",
                           "        12", "       -12", "     1.0d2", "    12.3-1", "   100000.", "   1000000",
                           "   -12345.", "  12345.6 ", "     -12.3", "    -.5000", "   12345-6", "-  12.3456"};
    for (const Field& f : kFields)
        for (const char* t : texts) {
            const std::string s(t);
            expectSame(with(f, s.substr(s.size() - static_cast<std::size_t>(f.w))),
                       "col " + std::to_string(f.col) + " [" + s + "]");
        }
    // A record cut short, its missing fields read as blank.
    expectSame(soundRecord().substr(0, 60), "cut short");
}

}  // namespace
