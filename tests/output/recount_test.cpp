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

using Access = mv4::LineWindows::Access;

// Read in windows, or seen through a mapping of the file (a window of all of it).
struct Reading {
    std::size_t window;
    int threads;
    Access access = Access::read;
};

const Reading kReadings[] = {{1, 1},  {3, 2}, {7, 3}, {64, 4}, {std::size_t{1} << 20, 1}, {std::size_t{1} << 20, 4},
                             {1, 1, Access::mapOrRead}, {64, 4, Access::mapOrRead}};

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
        SCOPED_TRACE(testing::Message() << "window " << r.window << ", threads " << r.threads << ", mapped "
                                         << (r.access == Access::mapOrRead));
        const std::vector<double> got = mv4::gridBodyValues(path, r.window, r.threads, r.access);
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

// Records of the width the grids are written with (a field of six and a
// blank before CR LF), usual and not: each gives the value of its field as
// strtod reads it, or none where the field is no plain number.
TEST(Recount, RecordsOfTheGridsWidthAsTheirFieldsRead) {
    const std::vector<std::string> fields = {"  0.00", " -0.00", "-99.00", "999.99", "  -.50", "   .50", "  7.05",
                                             " 12.34", "-12.34", "123.45", "- 1.00", "+ 1.00", "  +1.00", " 1 .50",
                                             "12.345", " 1.5  ", " 1e2  ", "1.2e+1", "  1,50", "  1.5a", "--1.00",
                                             " -1.-0", "  ab.c", "   .  ", "000.01", "-00.01"};
    DriveFolder d;
    std::string text = kHeader;
    std::vector<double> want;
    for (const std::string& f : fields) {
        text += f + " \r\n";
        std::string trimmed = f;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
        char* end = nullptr;
        const double x = std::strtod(trimmed.c_str(), &end);
        if (!trimmed.empty() && trimmed.front() != '+' && end == trimmed.c_str() + trimmed.size()) want.push_back(x);
    }
    const std::string path = writeFile(d, "w.asc", text);
    const std::vector<double> got = mv4::gridBodyValues(path, 64, 2);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k], want[k]) << k;
        EXPECT_EQ(std::signbit(got[k]), std::signbit(want[k])) << k;
    }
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
    for (const Reading& r : {Reading{std::size_t{1} << 20, 4}, Reading{100000, 3}, Reading{4096, 2},
                             Reading{4096, 4, Access::mapOrRead}}) {
        SCOPED_TRACE(testing::Message() << "window " << r.window << ", threads " << r.threads << ", mapped "
                                         << (r.access == Access::mapOrRead));
        EXPECT_EQ(mv4::gridBodyValues(path, r.window, r.threads, r.access), want);
    }
}

// A long listing of records, empty lines, lone carriage returns and lines
// of other lengths, in an order that puts each kind on both sides of every
// place the counting is cut: the records are its lines that hold anything
// but a carriage return, however it is read. A grid body of lines of eight
// characters and of others gives its values one by one.
TEST(Recount, LongListingAndGridOfMixedLinesCountedWhole) {
    const std::vector<std::string> kinds = {"  40.075,  12.025, 45.37,  1.00\r", "", "\r", "x", "\r\r", " 1.00 \r",
                                            "  2.50 \r", "  \n"};
    std::string listing = " cellLAT,cellLON,cellVAL,cellPRX\r\n", grid = kHeader;
    long records = 0;
    std::vector<double> values;
    for (int k = 0; k < 30000; ++k) {
        const std::string& line = kinds[static_cast<std::size_t>(k * 7 % 11 % kinds.size())];
        listing += line + "\n";
        records += !(line.empty() || line == "\r");
        grid += line + "\n";
        if (line == " 1.00 \r") values.push_back(1.0);
        if (line == "  2.50 \r") values.push_back(2.5);
    }
    DriveFolder d;
    const std::string lpath = writeFile(d, "long.txt", listing), gpath = writeFile(d, "long.asc", grid);
    mv4::LargeBuffer room;
    for (const Reading& r : {Reading{std::size_t{1} << 20, 4}, Reading{1000, 3}, Reading{300, 2},
                             Reading{4096, 4, Access::mapOrRead}}) {
        SCOPED_TRACE(testing::Message() << "window " << r.window << ", threads " << r.threads);
        EXPECT_EQ(mv4::listingFigures(lpath, r.window, r.threads, room, r.access).records, records);
        EXPECT_EQ(mv4::gridBodyValues(gpath, r.window, r.threads, r.access), values);
    }
}

TEST(Recount, ListingRecordsAndTheFirstLatitude) {
    DriveFolder d;
    const std::string path = writeFile(d, "l.txt",
                                       " cellLAT,cellLON,cellVAL,cellPRX\r\n\r\n  ??????,  12.025, 45.37,  1.00\r\n"
                                       "  40.075,  12.025, 45.37,  1.00\r\n\r\n\n  40.075,  12.075,-99.00,  0.00");
    mv4::LargeBuffer room;  // kept from read to read
    for (const Reading& r : kReadings) {
        SCOPED_TRACE(testing::Message() << "window " << r.window << ", threads " << r.threads << ", mapped "
                                         << (r.access == Access::mapOrRead));
        const mv4::ListingFigures l = mv4::listingFigures(path, r.window, r.threads, room, r.access);
        EXPECT_EQ(l.records, 3);
        ASSERT_TRUE(l.firstLat.has_value());
        EXPECT_EQ(*l.firstLat, 40.075);
    }
    const mv4::ListingFigures none = mv4::listingFigures(writeFile(d, "e.txt", " cellLAT,cellLON"), 64, 2, room);
    EXPECT_EQ(none.records, 0);
    EXPECT_FALSE(none.firstLat.has_value());
}

}  // namespace

namespace {

// Cells of a 400 x 500 map in several runs of the recount: the band from the
// listing's first latitude, the smallest value where -0 and 0 tie taken as
// the first of them, and the means summed in cell order.
TEST(Recount, CellFiguresOverManyRunsOfTheBand) {
    const int rows = 400, cols = 500;
    mv4::RunFixed rs;
    rs.box.nROWS = rows;
    rs.box.nCOLS = cols;
    rs.box.latMN = 40.0f;
    rs.rads.dgCELLsz = 0.01f;
    rs.nul.nulVAL = -99.0f;
    for (bool negativeFirst : {true, false}) {
        SCOPED_TRACE(negativeFirst);
        DriveFolder d;
        // The northern 10 rows lie outside the band; a land cell and a cell
        // without an estimate; the rest hold values from 1 up, but for a 0 and a -0 far apart.
        std::string value = kHeader, unc = kHeader, listing = " cellLAT,cellLON,cellVAL,cellPRX\r\n";
        double vsum = 0.0, usum = 0.0;
        long estimated = 0;
        for (int k = 0; k < rows * cols; ++k) {
            char vf[16], uf[16];
            double vx = 1.0 + (k % 7) * 1.25, ux = 0.5 + (k % 5) * 0.01;
            if (k == 10 * cols + 3) vx = -99.0, ux = -99.0;
            if (k == 10 * cols + 4) vx = -99.0, ux = 50.0;
            std::snprintf(vf, sizeof vf, "%6.2f ", vx);
            std::snprintf(uf, sizeof uf, "%6.2f ", ux);
            std::string vs = vf;
            if (k == 10 * cols + 7) vs = negativeFirst ? " -0.00 " : "  0.00 ";
            if (k == 300 * cols + 9) vs = negativeFirst ? "  0.00 " : " -0.00 ";
            value += vs + "\r\n";
            unc += std::string(uf) + "\r\n";
            if (k >= 10 * cols) {
                listing += "  39.895,  12.005,  0.00,  1.00\r\n";
                if (vx != -99.0) {
                    vsum += std::strtod(vs.c_str(), nullptr);
                    usum += std::strtod(uf, nullptr);
                    ++estimated;
                }
            }
        }
        // The first listed cell lies in the 11th row from the north.
        listing.replace(listing.find("  39.895"), 8, "  43.895");
        const std::string vp = writeFile(d, "v.asc", value), up = writeFile(d, "u.asc", unc),
                          lp = writeFile(d, "l.txt", listing);
        mv4::CellFigures cells;
        std::optional<mv4::ValueFigures> fv, fu;
        mv4::countGridCells(vp, up, lp, rs, cells, fv, fu);
        EXPECT_EQ(cells.total, rows * cols);
        EXPECT_EQ(cells.outsideBand, 10 * cols);
        EXPECT_EQ(cells.nullCells, 1);
        EXPECT_EQ(cells.noEstimate, 1);
        EXPECT_EQ(cells.estimated, estimated);
        ASSERT_TRUE(fv && fu);
        EXPECT_EQ(fv->min, 0.0);
        EXPECT_EQ(std::signbit(fv->min), negativeFirst);
        EXPECT_EQ(fv->max, 8.5);
        EXPECT_EQ(fv->mean, vsum / static_cast<double>(estimated));
        EXPECT_EQ(fu->mean, usum / static_cast<double>(estimated));
    }
}

}  // namespace
