// Whole runs whose cells sit exactly on an edge: a cell centre on the edge of
// the data box and of the data band, and a search radius of a whole number of
// index cells with points exactly that far away. Each runs with the plain
// cell loop (MV4_THREADS=1) and with several workers.
//
// The expected grids are worked by hand from the cell-loop and search rules;
// the radius figures were worked out separately in single precision (109.92
// km per degree, the degree factor 1/57.2).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/relief_fixture.h"
#include "support/test_support.h"

namespace {

using mv4test::crlf;
using mv4test::DriveFolder;
using mv4test::Lines;
using mv4test::RunResult;

using mv4test::kWork;
using mv4test::operator+;

// Project ADR, gravel (parameter 12, range 100), cells of 0.5 degree.
Lines settings(const std::string& interp, const std::string& nbr, const std::string& radius,
               const std::string& rule, const std::string& lonMN, const std::string& nCOLS,
               const std::string& nROWS) {
    return {"' cells on the edges", "y=PREPAREdataS", "n=calibrateS", interp + "=interpTYPs", "002=idwPWR",
            "DIS=wghtngTYPs", nbr + "=nbrTYPs", "QAD=nnQUADs", "008=nnSRCH", "SQR=typSRCHrad",
            radius + "=kmSRCHradMX", rule + "=adjstSRCHrad", "0.5     =dgCELLsz", "40.0      =latMN",
            lonMN + "=lonMN", nCOLS + "=nCOLS", nROWS + "=nROWS", "0     =BOXtop", "100   =BOXbot", "=EndSetup"};
}

// The work area: settings, points (gravel in column 12), a relief of `depth`
// over 38 to 44 N and 8 to 16 E, and a proximity of 1 degree in every cell.
void writeArea(const DriveFolder& d, const Lines& set, const Lines& points, int cells, int depth) {
    d.write(kWork + "_ADR_ZUV.SET", crlf(set));
    d.write(kWork + "ADR_WWD.txt", crlf(Lines{"lat,lon,id,top,bot,c6,c7,c8,c9,c10,codes,gravel"} + points));
    std::string table;
    for (int k = 0; k < cells; ++k) table += " 1.000\r\n";
    d.write(kWork + "_ADR_prx.tmp", table);
    // The header of the proximity grid the table was made from, read off the settings.
    auto setting = [&](const std::string& key) {
        for (const std::string& l : set)
            if (l.size() > key.size() && l.compare(l.size() - key.size(), key.size(), key) == 0)
                return l.substr(0, l.size() - key.size());
        return std::string();
    };
    d.write(kWork + "_ADR_prx.hdr", crlf({"ncols " + setting("=nCOLS"), "nrows " + setting("=nROWS"),
                                          "xllcorner " + setting("=lonMN"), "yllcorner 40.0", "cellsize 0.5",
                                          "NODATA_value -9999"}));
    mv4test::ReliefFixture().block(1380, 1560, 5640, 5880, depth).write(d);
}

// The records of a grid after its six header lines, or the fields of one
// column of the point listing after its header line.
std::vector<std::string> gridRecords(const std::string& text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    std::string line;
    for (int i = 0; std::getline(in, line); ++i) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (i >= 6) r.push_back(line);
    }
    return r;
}

std::vector<std::string> listingValues(const std::string& text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f;
        for (int i = 0; i < 3; ++i) std::getline(fields, f, ',');
        r.push_back(f);
    }
    return r;
}

class CellEdges : public ::testing::TestWithParam<const char*> {
protected:
    RunResult run(const DriveFolder& d) {
        return mv4test::runInterpolator(d, "ADR\n12\n", {{"MV4_THREADS", GetParam()}});
    }
};

// A 4 x 4 map from 40 N 10 E with two points on cell centres, (40.75, 10.75)
// and (41.25, 11.25), and a search margin of 0: the data box and the band of
// rows both run exactly through the centres of the four middle cells. Those
// cells count as inside (the comparisons are strict) and are estimated; the
// index is 2 x 2 cells:
//   (2,3) index record 1 is empty: "SRCH", the cell-width radius (0.75 index
//         cells) reaches point 2 on the first leg east;
//   (3,3) index record 2 holds point 2, (2,2) record 3 point 1: "CELL";
//   (3,2) index record 4 is empty: "SRCH", the second leg (west) reaches
//         point 2.
// Rows 1 and 4 lie outside the band; columns 1 and 4 of rows 2 and 3 inside
// the band but outside the box: no estimate, half the range.
TEST_P(CellEdges, CentreOnTheDataBoxEdgeIsInside) {
    DriveFolder d;
    writeArea(d, settings("MED", "ALL", "000", "FIX", "10.0      ", "4   ", "4   "),
              {"40.75,10.75,1,0,5,,,,,,AB,20", "41.25,11.25,2,0,5,,,,,,AB,20"}, 16, -50);
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string n = "-99.00 ", v = " 20.00 ", h = " 50.00 ";
    EXPECT_EQ(gridRecords(d.read(kWork + "ADR_GVL_.asc")),
              (std::vector<std::string>{n, n, n, n, n, v, v, n, n, v, v, n, n, n, n, n}));
    const std::vector<std::string> unc = gridRecords(d.read(kWork + "ADR_GVLu.asc"));
    ASSERT_EQ(unc.size(), 16u);
    for (int k : {0, 1, 2, 3, 12, 13, 14, 15}) EXPECT_EQ(unc[k], n) << "record " << k + 1;
    for (int k : {4, 7, 8, 11}) EXPECT_EQ(unc[k], h) << "record " << k + 1;
    EXPECT_EQ(listingValues(d.read(kWork + "ADR_GVL_.txt")),
              (std::vector<std::string>{"-99.00", " 20.00", " 20.00", "-99.00", "-99.00", " 20.00", " 20.00", "-99.00"}));
    for (const char* line : {" DATinCELL:xyREC= 1  =>SRCH", " DATinCELL:xyREC= 2  =>CELL",
                             " DATinCELL:xyREC= 3  =>CELL", " DATinCELL:xyREC= 4  =>SRCH"})
        EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line;
}

// One cell, centre (40.25, 12.75), 12 m deep: rule "BTY" gives 458 x 12 / 20
// = 274.8 km, exactly 5 index cells of 0.5 degree (the cell width, 41.9 km,
// is smaller). The points, in index cells of the data box from 40.2 N 10.2 E:
//   point 1 (40.2, 10.2), value 10: index cell (1,1), 5 west of the cell's
//         own (6,1), on the leg of 10 south, which is walked because 10 / 2
//         is not greater than 5; exactly 5 away, so "DST" keeps it;
//   point 2 (42.45, 14.45), value 30: index cell (9,5), 3 east and 4 north,
//         exactly 5 away;
//   point 3 (40.95, 15.45), value 50: index cell (11,2), sqrt(26) away,
//         passed over.
// The average of points 1 and 2 is 20; the quadrant order puts point 2
// (north-east) before point 1 (south-west).
TEST_P(CellEdges, PointsExactlyAWholeRadiusAwayAreFound) {
    DriveFolder d;
    writeArea(d, settings("AVG", "DST", "458", "BTY", "12.5      ", "1   ", "1   "),
              {"40.2,10.2,1,0,5,,,,,,AB,10", "42.45,14.45,2,0,5,,,,,,AB,30", "40.95,15.45,3,0,5,,,,,,AB,50"}, 1,
              -12);
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line : {" DATinCELL:xyREC= 50  =>SRCH", " Search:  274.8 km  5. cells",
                             "    pntV:  30.00  10.00"})
        EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(gridRecords(d.read(kWork + "ADR_GVL_.asc")), std::vector<std::string>{" 20.00 "});
}

INSTANTIATE_TEST_SUITE_P(Workers, CellEdges, ::testing::Values("1", "4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("MV4_THREADS_") + info.param;
                         });

}  // namespace
