// The three cell estimators and the heapsort of the median.
//
// Expected figures are worked by hand from the estimator rules: sums and
// stored values rounded to single precision, constants 1.253 and 0.5 as
// single-precision literals. Free-form reals are the shortest text that reads
// back to the same 4-byte value.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cells/estimators.h"
#include "common/platform.h"

namespace mv4 {
namespace {

struct Console {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Platform p{in, out, err, ".", 0};
};

// A neighbour set of values v with weighting distances w (1.0 when not given).
CellState neighbours(const std::vector<float>& v, const std::vector<float>& w = {}) {
    CellState cs;
    cs.pnt.pntV.fill(-99.0f);
    cs.pnt.pntW.fill(-99.0f);
    cs.grd.nNBR = static_cast<int>(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const int k = static_cast<int>(i) + 1;
        cs.pnt.pntV(k) = v[i];
        cs.pnt.pntW(k) = w.empty() ? 1.0f : w[i];
    }
    return cs;
}

struct Expect {
    float val, var, unc;
};

void expectResult(const CellState& cs, const Expect& e, int n) {
    EXPECT_FLOAT_EQ(cs.out.cellVAL, e.val);
    EXPECT_FLOAT_EQ(cs.out.cellVAR, e.var);
    EXPECT_FLOAT_EQ(cs.out.cellUNC, e.unc);
    EXPECT_EQ(cs.out.cellNPT, static_cast<float>(n));
}

TEST(Estimators, OneNeighbourGivesItsValueWithNoSpreadAndWeightOne) {
    {
        Console c;
        CellState cs = neighbours({42.5f});
        gridAVG(c.p, cs);
        expectResult(cs, {42.5f, 0.0f, 0.0f}, 1);
        EXPECT_EQ(cs.pnt.pntW(1), 1.0f);
        EXPECT_EQ(c.out.str(), " <<gridAVG (iPn) 1\n cellVAL/VAR/UNC: 42.5 0. 0.\n");
    }
    {
        CellState cs = neighbours({42.5f});
        gridmed(cs);
        expectResult(cs, {42.5f, 0.0f, 0.0f}, 1);
        EXPECT_EQ(cs.pnt.pntW(1), 1.0f);
    }
    {
        Console c;
        CellState cs = neighbours({42.5f}, {3.7f});
        grididw(c.p, cs, 2);
        expectResult(cs, {42.5f, 0.0f, 0.0f}, 1);
        EXPECT_EQ(cs.pnt.pntW(1), 1.0f);
        EXPECT_EQ(c.out.str(), "");
    }
}

TEST(Estimators, AverageOfTenAndTwenty) {
    Console c;
    CellState cs = neighbours({10.0f, 20.0f});
    gridAVG(c.p, cs);
    // mean 15, population variance 25, standard error sqrt(12.5)
    expectResult(cs, {15.0f, 25.0f, 3.535534f}, 2);
    EXPECT_EQ(cs.pnt.pntW(1), 0.5f);
    EXPECT_EQ(cs.pnt.pntW(2), 0.5f);
    EXPECT_EQ(c.out.str(), " <<gridAVG (iPn) 2\n cellVAL/VAR/UNC: 15. 25. 3.535534\n");
}

TEST(Estimators, AverageLeavesNullValuesOutOfItsSumsButDividesByAll) {
    Console c;
    CellState cs = neighbours({10.0f, -99.0f, 20.0f});
    gridAVG(c.p, cs);
    // sum 30 / 3 = 10; squared deviations 0 + 100 = 100, / 3
    EXPECT_FLOAT_EQ(cs.out.cellVAL, 10.0f);
    EXPECT_FLOAT_EQ(cs.out.cellVAR, 33.333332f);
    EXPECT_FLOAT_EQ(cs.pnt.pntW(2), 1.0f / 3.0f);
}

struct MedianCase {
    const char* name;
    std::vector<float> values;
    Expect result;
};

TEST(Estimators, MedianTable) {
    const std::vector<MedianCase> cases = {
        // Two neighbours: the first one's value, not the mean; (3/3)^2 = 1,
        // 0.6265 * 1 / 2.
        {"two", {7.0f, 4.0f}, {7.0f, 1.0f, 0.31325f}},
        // 5, 1, 3 sorted 1, 3, 5: the middle value; (4/3)^2; 0.6265 * 1.7778 / 3.
        {"three", {5.0f, 1.0f, 3.0f}, {3.0f, 1.7777778f, 0.37125927f}},
        // 4, 1, 3, 2: (2 + 3) * 0.5; (3/3)^2; 0.6265 / 4.
        {"four", {4.0f, 1.0f, 3.0f, 2.0f}, {2.5f, 1.0f, 0.156625f}},
        // Values above 999 leave the minimum at its start value 999:
        // ((2500 - 999) / 3)^2.
        {"above 999", {2500.0f, 1500.0f, 2000.0f}, {2000.0f, 250333.44f, 52277.97f}},
        // Values below -999 leave the maximum at -999: ((-999 + 1500) / 3)^2.
        {"below -999", {-1500.0f, -1200.0f, -1100.0f}, {-1200.0f, 27889.0f, 5824.153f}},
    };
    for (const MedianCase& k : cases) {
        SCOPED_TRACE(k.name);
        CellState cs = neighbours(k.values);
        const int n = cs.grd.nNBR;
        gridmed(cs);
        expectResult(cs, k.result, n);
        for (int i = 1; i <= n; ++i) EXPECT_FLOAT_EQ(cs.pnt.pntW(i), 1.0f / static_cast<float>(n));
    }
}

TEST(Estimators, MedianSortsValuesOnlyAboveTwoNeighbours) {
    CellState two = neighbours({7.0f, 4.0f});
    gridmed(two);
    EXPECT_EQ(two.pnt.pntV(1), 7.0f);
    EXPECT_EQ(two.pnt.pntV(2), 4.0f);

    CellState three = neighbours({5.0f, 1.0f, 3.0f});
    three.pnt.pntLAT(1) = 40.0f;
    gridmed(three);
    EXPECT_EQ(three.pnt.pntV(1), 1.0f);
    EXPECT_EQ(three.pnt.pntV(2), 3.0f);
    EXPECT_EQ(three.pnt.pntV(3), 5.0f);
    EXPECT_EQ(three.pnt.pntV(4), -99.0f);  // slots beyond n untouched
    EXPECT_EQ(three.pnt.pntLAT(1), 40.0f);  // the other arrays keep their order
}

TEST(Estimators, SortnSortsExactlyTheFirstNValues) {
    const std::vector<std::vector<float>> sets = {
        {3.0f},
        {2.0f, 1.0f},
        {9.0f, -1.5f, 4.0f, 4.0f, 0.0f, 12.25f, -7.0f},
        {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f},
        {8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f},
        {5.0f, 5.0f, 5.0f, 1.0f, 5.0f},
    };
    for (const auto& s : sets) {
        SCOPED_TRACE(s.size());
        Slots32<float> a;
        a.fill(77.0f);
        for (std::size_t i = 0; i < s.size(); ++i) a(static_cast<int>(i) + 1) = s[i];
        sortn(static_cast<int>(s.size()), a);
        std::vector<float> want = s;
        std::sort(want.begin(), want.end());
        for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(a(static_cast<int>(i) + 1), want[i]);
        EXPECT_EQ(a(static_cast<int>(s.size()) + 1), 77.0f);
    }
    // All 32 slots, in descending order.
    Slots32<float> full;
    for (int i = 1; i <= 32; ++i) full(i) = static_cast<float>(100 - i);
    sortn(32, full);
    for (int i = 1; i <= 32; ++i) EXPECT_EQ(full(i), static_cast<float>(67 + i));
}

struct IdwCase {
    const char* name;
    std::vector<float> values;
    std::vector<float> distances;
    int power;
    Expect result;
    std::vector<float> weights;
    std::string console;
};

TEST(Estimators, InverseDistanceTable) {
    const std::vector<IdwCase> cases = {
        // Raw weights 1 and 0.25, S = 1.25: weights 0.8, 0.2; E = 12;
        // variance 0.8 * 4 + 0.2 * 64 = 16; uncertainty 4.
        {"power 2", {10.0f, 20.0f}, {1.0f, 2.0f}, 2, {12.0f, 16.0f, 4.0f}, {0.8f, 0.2f}, ""},
        // Power 0: the plain average of the usable neighbours.
        {"power 0", {10.0f, 20.0f, 60.0f}, {1.0f, 2.0f, 7.5f}, 0, {30.0f, 466.66666f, 21.602468f},
         {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f}, ""},
        // A negative power weights far neighbours more: raw 1 and 3, weights
        // 0.25 and 0.75; E = 17.5; 0.25 * 56.25 + 0.75 * 6.25 = 18.75.
        {"power -1", {10.0f, 20.0f}, {1.0f, 3.0f}, -1, {17.5f, 18.75f, 4.3301272f}, {0.25f, 0.75f}, ""},
        // A neighbour without a distance is reported and gets weight 0.
        {"no distance", {10.0f, 99.0f, 20.0f}, {3.0f, -99.0f, 5.0f}, 0, {15.0f, 25.0f, 5.0f},
         {0.5f, 0.0f, 0.5f}, " pntW=-99 <E>\n"},
        // Powers whose raw weights leave the range of a 4-byte real: 50^-30
        // and 60^-30 fall below it, 100^20 and 200^20 above it. The weights
        // still sum to 1: (6/5)^30 = 237.4 against 1, and 2^20 against 1.
        {"power 30", {10.0f, 20.0f}, {50.0f, 60.0f}, 30, {10.041951f, 0.4177449f, 0.6463319f},
         {0.99580497f, 0.0041950475f}, ""},
        {"power -20", {10.0f, 20.0f}, {100.0f, 200.0f}, -20, {19.99999f, 9.536725e-05f, 0.009765616f},
         {9.536734e-07f, 0.99999905f}, ""},
        // No neighbour with a distance: S stays 0, every weight 0, E = 0.
        {"none usable", {10.0f, 20.0f}, {-99.0f, -99.0f}, 2, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f},
         " pntW=-99 <E>\n pntW=-99 <E>\n"},
    };
    for (const IdwCase& k : cases) {
        SCOPED_TRACE(k.name);
        Console c;
        CellState cs = neighbours(k.values, k.distances);
        grididw(c.p, cs, k.power);
        expectResult(cs, k.result, static_cast<int>(k.values.size()));
        for (std::size_t i = 0; i < k.weights.size(); ++i)
            EXPECT_FLOAT_EQ(cs.pnt.pntW(static_cast<int>(i) + 1), k.weights[i]);
        EXPECT_EQ(c.out.str(), k.console);
    }
}

}  // namespace
}  // namespace mv4
