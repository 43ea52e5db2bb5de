// The uncertainty model: parameter ranges, the null-aware maximum and the
// report of measurement, diversity, spatial and total terms.
//
// Expected figures are worked by hand: R * 0.04 / 2, R * 0.1 / 2 and
// R * 0.2 / 2 with single-precision constants carried exactly in extended
// precision and rounded once to a 4-byte real; free-form reals are the
// shortest text that reads back to that value; the total line is A35 and
// four F6.2 fields each followed by a blank.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cells/uncertainty.h"
#include "common/platform.h"

namespace mv4 {
namespace {

struct Console {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Platform p{in, out, err, ".", 0};
};

RunFixed fixedState() {
    RunFixed rs;
    rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
    rs.nul.nulVAL = -99.0f;
    return rs;
}

// A cell at (lat, lon) of depth gdELN with neighbours at the given offsets
// (degrees) and weights.
struct Nbr {
    float dLat, dLon, w;
};

CellState cellWith(float lat, float lon, float gdELN, float cellUNC, const char* metaDS,
                   const std::vector<Nbr>& nbrs) {
    CellState cs;
    cs.cell.cellLAT = lat;
    cs.cell.cellLON = lon;
    cs.eln.gdELN = gdELN;
    cs.out.cellUNC = cellUNC;
    cs.pnt.metaDS = metaDS;
    cs.grd.nNBR = static_cast<int>(nbrs.size());
    for (std::size_t i = 0; i < nbrs.size(); ++i) {
        const int k = static_cast<int>(i) + 1;
        cs.pnt.pntLAT(k) = lat + nbrs[i].dLat;
        cs.pnt.pntLON(k) = lon + nbrs[i].dLon;
        cs.pnt.pntW(k) = nbrs[i].w;
    }
    return cs;
}

TEST(Uncertainty, RangeTable) {
    const struct {
        int iPARAM;
        float R;
    } cases[] = {{12, 100.0f}, {13, 100.0f}, {14, 100.0f}, {15, 100.0f}, {16, 20.0f},  {17, 6.0f},
                 {18, -99.0f}, {19, 100.0f}, {20, -99.0f}, {21, 100.0f}, {22, 100.0f}, {23, 100.0f},
                 {24, -99.0f}, {25, 10.0f},  {26, 4.0f},   {27, 100.0f}, {28, 3500.0f}, {29, -99.0f},
                 {30, 4.0f},   {31, -99.0f}, {32, -99.0f}, {1, -99.0f},  {11, -99.0f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.iPARAM);
        EXPECT_EQ(rngparam(k.iPARAM), k.R);
    }
}

TEST(Uncertainty, RMaxMinIgnoresTheNullMarker) {
    Console c;
    EXPECT_EQ(rMAXMIN(c.p, "max", 5.0f, 3.0f, -99.0f), 5.0f);
    EXPECT_EQ(rMAXMIN(c.p, "max", 5.0f, 60.0f, -99.0f), 60.0f);
    EXPECT_EQ(rMAXMIN(c.p, "min", 5.0f, 3.0f, -99.0f), 3.0f);
    EXPECT_EQ(rMAXMIN(c.p, "max", 5.0f, -99.0f, -99.0f), 5.0f);
    EXPECT_EQ(rMAXMIN(c.p, "min", -99.0f, 7.0f, -99.0f), 7.0f);
    EXPECT_EQ(c.out.str(), "");
    EXPECT_EQ(rMAXMIN(c.p, "max", -99.0f, -99.0f, -99.0f), -99.0f);
    EXPECT_EQ(c.out.str(), " warning rMAXMIN=rMXMNnul\n");
}

struct ReportCase {
    const char* name;
    int iPARAM;
    CellState cs;
    float totlUNC;
    std::vector<std::string> lines;
};

TEST(Uncertainty, ReportTable) {
    const std::vector<ReportCase> cases = {
        // Percentages, every neighbour at the centre: 2, 5, 0, sqrt(29).
        {"percent at centre",
         13,
         cellWith(45.0f, 10.0f, -50.0f, 3.0f, "N", {{0, 0, 0.5f}, {0, 0, 0.5f}}),
         5.3851648f,
         {" Uncertainty:  13 2", "    Measmt:  2.  N", "    Divrsty: (cellUNC,loclUNC) 3. 5.",
          "    Spatial: (spatDSTC,spatUNC) 0. 0. 2",
          "    TotalUNC: (meas/locl/spat/totl)  2.00   5.00   0.00   5.39 "}},
        // Data set "C" doubles the measurement term: sqrt(16 + 25).
        {"metaDS C",
         13,
         cellWith(45.0f, 10.0f, -50.0f, 3.0f, "C", {{0, 0, 1.0f}}),
         6.4031243f,
         {" Uncertainty:  13 1", "    Measmt:  4.  C", "    Divrsty: (cellUNC,loclUNC) 3. 5.",
          "    Spatial: (spatDSTC,spatUNC) 0. 0. 1",
          "    TotalUNC: (meas/locl/spat/totl)  4.00   5.00   0.00   6.40 "}},
        // Weighted distance at the cell's own latitude, below the reach of
        // 0.25 degrees at 50 m: 0.5 * 0.1 + 0.5 * 0.1 * cos(60 / 57.2).
        {"spatial inside reach",
         13,
         cellWith(60.0f, 0.0f, -50.0f, 3.0f, "N", {{0.1f, 0, 0.5f}, {0, 0.1f, 0.5f}}),
         6.162921f,
         {" Uncertainty:  13 2", "    Measmt:  2.  N", "    Divrsty: (cellUNC,loclUNC) 3. 5.",
          "    Spatial: (spatDSTC,spatUNC) 0.07492327 2.9969308 2",
          "    TotalUNC: (meas/locl/spat/totl)  2.00   5.00   3.00   6.16 "}},
        // Neighbours beyond the reach: spatDSTC is the reach, spatUNC 10.
        {"reach at -30",
         13,
         cellWith(45.0f, 10.0f, -30.0f, 3.0f, "N", {{1.0f, 0, 1.0f}}),
         11.357817f,
         {" Uncertainty:  13 1", "    Measmt:  2.  N", "    Divrsty: (cellUNC,loclUNC) 3. 5.",
          "    Spatial: (spatDSTC,spatUNC) 0.15 10. 1",
          "    TotalUNC: (meas/locl/spat/totl)  2.00   5.00  10.00  11.36 "}},
        {"reach at -20",
         13,
         cellWith(45.0f, 10.0f, -20.0f, 3.0f, "N", {{1.0f, 0, 1.0f}}),
         11.357817f,
         {" Uncertainty:  13 1", "    Measmt:  2.  N", "    Divrsty: (cellUNC,loclUNC) 3. 5.",
          "    Spatial: (spatDSTC,spatUNC) 0.05 10. 1",
          "    TotalUNC: (meas/locl/spat/totl)  2.00   5.00  10.00  11.36 "}},
        {"reach at -40",
         13,
         cellWith(45.0f, 10.0f, -40.0f, 3.0f, "N", {{1.0f, 0, 1.0f}}),
         11.357817f,
         {" Uncertainty:  13 1", "    Measmt:  2.  N", "    Divrsty: (cellUNC,loclUNC) 3. 5.",
          "    Spatial: (spatDSTC,spatUNC) 0.25 10. 1",
          "    TotalUNC: (meas/locl/spat/totl)  2.00   5.00  10.00  11.36 "}},
        // Land: the reach is 0.05.
        {"reach on land",
         13,
         cellWith(45.0f, 10.0f, 15.0f, 3.0f, "N", {{0, 1.0f, 1.0f}}),
         11.357817f,
         {" Uncertainty:  13 1", "    Measmt:  2.  N", "    Divrsty: (cellUNC,loclUNC) 3. 5.",
          "    Spatial: (spatDSTC,spatUNC) 0.05 10. 1",
          "    TotalUNC: (meas/locl/spat/totl)  2.00   5.00  10.00  11.36 "}},
        // cellUNC 60 lifts the diversity term; the total is capped at R / 2.
        {"cap at 50",
         13,
         cellWith(45.0f, 10.0f, -50.0f, 60.0f, "N", {{1.0f, 0, 1.0f}}),
         50.0f,
         {" Uncertainty:  13 1", "    Measmt:  2.  N", "    Divrsty: (cellUNC,loclUNC) 60. 60.",
          "    Spatial: (spatDSTC,spatUNC) 0.25 10. 1",
          "    TotalUNC: (meas/locl/spat/totl)  2.00  60.00  10.00  50.00 "}},
        // Grain size, R = 20: 20 * 0.04 / 2 lies exactly half way between two
        // 4-byte reals and rounds to the even one, 0.39999998.
        {"grain size",
         16,
         cellWith(45.0f, 10.0f, -50.0f, 0.5f, "N", {{1.0f, 0, 1.0f}}),
         2.2715633f,
         {" Uncertainty:  16 1", "    Measmt:  0.39999998  N", "    Divrsty: (cellUNC,loclUNC) 0.5 1.",
          "    Spatial: (spatDSTC,spatUNC) 0.25 2. 1",
          "    TotalUNC: (meas/locl/spat/totl)  0.40   1.00   2.00   2.27 "}},
        // No range: R / 2 is -49.5, which every total exceeds; the spatial
        // term of neighbours at the centre is -9.9 * 0, a negative zero.
        {"range -99",
         18,
         cellWith(45.0f, 10.0f, -50.0f, 3.0f, "N", {{0, 0, 1.0f}}),
         -49.5f,
         {" Uncertainty:  18 1", "    Measmt:  -1.9799999  N", "    Divrsty: (cellUNC,loclUNC) 3. 3.",
          "    Spatial: (spatDSTC,spatUNC) 0. -0. 1",
          "    TotalUNC: (meas/locl/spat/totl) -1.98   3.00  -0.00 -49.50 "}},
    };
    for (const ReportCase& k : cases) {
        SCOPED_TRACE(k.name);
        Console c;
        const float t = cellUncertainty(c.p, fixedState(), k.cs, k.iPARAM);
        EXPECT_FLOAT_EQ(t, k.totlUNC);
        std::string want;
        for (const std::string& l : k.lines) want += l + "\n";
        EXPECT_EQ(c.out.str(), want);
    }
}

}  // namespace
}  // namespace mv4
