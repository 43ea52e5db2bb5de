// The run summary's recount of the written grids and listing: the same
// values and records whatever the window of characters read at a time and
// the number of threads, lines cut across windows and reads included.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/run_summary.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;

struct Reading {
    std::size_t window;
    int threads;
};

const Reading kReadings[] = {{1, 1}, {3, 2}, {7, 3}, {64, 4}, {std::size_t{1} << 20, 1}, {std::size_t{1} << 20, 4}};

std::string writeFile(const DriveFolder& d, const std::string& name, const std::string& text) {
    d.write("c:\\" + name, text);
    return d.path("c:\\" + name);
}

const std::string kHeader =
    "ncols            4\r\nnrows            2\r\nxllcorner  12.000000\r\nyllcorner  40.000000\r\n"
    "cellsize    0.050000\r\nNODATA_value   -99.00\r\n";

TEST(Recount, GridValuesOfEveryRecordThatHoldsOne) {
    DriveFolder d;
    // Widened and negative-zero fields, a blank record, one without a
    // number, an exponent, more digits than a fixed field holds, and a last
    // record without its line end.
    const std::string path = writeFile(
        d, "g.asc",
        kHeader + " 45.37 \r\n-99.00 \r\n  -0.00 \r\n1234.50 \r\n\r\n  \r\nabc \r\n1e2 \r\n0.1234567890123456789 \r\n 7.5");
    const std::vector<double> want = {45.37, -99.0, -0.0, 1234.5, 100.0, 0.1234567890123456789, 7.5};
    for (const Reading& r : kReadings) {
        SCOPED_TRACE(testing::Message() << "window " << r.window << ", threads " << r.threads);
        const std::vector<double> got = mv4::gridBodyValues(path, r.window, r.threads);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(got[k], want[k]) << k;
            EXPECT_EQ(std::signbit(got[k]), std::signbit(want[k])) << k;
        }
    }
    // Fewer than six header lines: no body.
    EXPECT_TRUE(mv4::gridBodyValues(writeFile(d, "h.asc", "ncols 4\r\nnrows 2\r\n 1.00 \r\n"), 64, 2).empty());
    EXPECT_TRUE(mv4::gridBodyValues(d.path("c:\\missing.asc"), 64, 2).empty());
}

TEST(Recount, LongGridReadInPiecesGivesTheValuesReadOneByOne) {
    // Enough records for several runs of lines per window; each value is
    // the double strtod reads from its field.
    DriveFolder d;
    std::string text = kHeader;
    std::vector<double> want;
    for (int k = 0; k < 40000; ++k) {
        char field[32];
        std::snprintf(field, sizeof field, "%7.2f ", (k * 7919 % 200000 - 100000) / 100.0);
        text += field;
        text += "\r\n";
        want.push_back(std::strtod(field, nullptr));
    }
    const std::string path = writeFile(d, "big.asc", text);
    for (const Reading& r : {Reading{std::size_t{1} << 20, 4}, Reading{100000, 3}, Reading{4096, 2}}) {
        SCOPED_TRACE(testing::Message() << "window " << r.window << ", threads " << r.threads);
        EXPECT_EQ(mv4::gridBodyValues(path, r.window, r.threads), want);
    }
}

TEST(Recount, ListingRecordsAndTheFirstLatitude) {
    DriveFolder d;
    const std::string path = writeFile(d, "l.txt",
                                       " cellLAT,cellLON,cellVAL,cellPRX\r\n\r\n  ??????,  12.025, 45.37,  1.00\r\n"
                                       "  40.075,  12.025, 45.37,  1.00\r\n\r\n\n  40.075,  12.075,-99.00,  0.00");
    for (const Reading& r : kReadings) {
        SCOPED_TRACE(testing::Message() << "window " << r.window << ", threads " << r.threads);
        const mv4::ListingFigures l = mv4::listingFigures(path, r.window, r.threads);
        EXPECT_EQ(l.records, 3);
        ASSERT_TRUE(l.firstLat.has_value());
        EXPECT_EQ(*l.firstLat, 40.075);
    }
    const mv4::ListingFigures none = mv4::listingFigures(writeFile(d, "e.txt", " cellLAT,cellLON"), 64, 2);
    EXPECT_EQ(none.records, 0);
    EXPECT_FALSE(none.firstLat.has_value());
}

}  // namespace
