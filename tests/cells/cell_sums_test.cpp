// The running sums of inverse-distance weighting and of the neighbours'
// weighted distance are worked out in doubles and checked step by step
// against the extended value they stand for; the proximity field of the
// converter's layout is read without the full field reader. Each must give
// the very 4-byte reals of the plain rules: the rules are written out here
// once more, in extended precision with every sum rounded at each step, and
// compared bit for bit on sets made to reach the edges (sums that land on a
// rounding tie, raw weights beyond the range of a 4-byte real, weights of 0).

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cells/cell_loop.h"
#include "cells/estimators.h"
#include "cells/uncertainty.h"
#include "common/fortran_format.h"
#include "common/platform.h"
#include "support/test_support.h"

namespace mv4 {
namespace {

using ld = long double;

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

struct Console {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Platform p{in, out, err, ".", 0};
};

// Inverse-distance weighting as its rule reads: raw weights w^-p by
// repeated multiplication, S rounded at every step (the unrounded sum when S
// leaves the range of a 4-byte real), weights rounded when stored.
struct Idw {
    std::vector<float> weight;
    float E = 0.0f, var = 0.0f;
};
Idw plainIdw(const std::vector<float>& dist, const std::vector<float>& val, int p) {
    const std::size_t n = dist.size();
    std::vector<ld> raw(n);
    float S = 0.0f;
    ld wide = 0.0L;
    for (std::size_t i = 0; i < n; ++i) {
        if (dist[i] == -99.0f) continue;
        ld prod = 1.0L;
        for (int k = 0; k < std::abs(p); ++k) prod *= dist[i];
        raw[i] = p > 0 ? 1.0L / prod : prod;
        S = static_cast<float>(S + raw[i]);
        wide += raw[i];
    }
    const ld divisor = S > 0.0f && std::isfinite(S) ? static_cast<ld>(S) : wide;
    Idw r;
    for (std::size_t i = 0; i < n; ++i) {
        r.weight.push_back(dist[i] == -99.0f ? 0.0f : static_cast<float>(raw[i] / divisor));
        r.E = static_cast<float>(r.E + static_cast<ld>(r.weight[i]) * val[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ld d = static_cast<ld>(val[i]) - r.E;
        r.var = static_cast<float>(r.var + r.weight[i] * (d * d));
    }
    return r;
}

CellState neighbourSet(const std::vector<float>& dist, const std::vector<float>& val) {
    CellState cs;
    cs.grd.nNBR = static_cast<int>(dist.size());
    for (std::size_t i = 0; i < dist.size(); ++i) {
        cs.pnt.pntW(static_cast<int>(i) + 1) = dist[i];
        cs.pnt.pntV(static_cast<int>(i) + 1) = val[i];
    }
    return cs;
}

void expectPlainIdw(const std::vector<float>& dist, const std::vector<float>& val, int p) {
    Console c;
    CellState cs = neighbourSet(dist, val);
    grididw(c.p, cs, p);
    const Idw want = plainIdw(dist, val, p);
    ASSERT_EQ(bits(want.E), bits(cs.out.cellVAL)) << "power " << p << ", " << dist.size() << " neighbours";
    ASSERT_EQ(bits(want.var), bits(cs.out.cellVAR)) << "power " << p;
    // The uncertainty is the extended square root of the variance, rounded
    // when stored (a variance below 0 gives the same not-a-number).
    ASSERT_EQ(bits(static_cast<float>(std::sqrt(static_cast<ld>(want.var)))), bits(cs.out.cellUNC)) << "power " << p;
    for (std::size_t i = 0; i < dist.size(); ++i)
        ASSERT_EQ(bits(want.weight[i]), bits(cs.pnt.pntW(static_cast<int>(i) + 1))) << "weight " << i + 1;
}

TEST(CellSums, InverseDistanceGivesThePlainRulesFloats) {
    // Steps that land exactly on a rounding tie of a 4-byte real: 1 + 2^-24
    // (raw weights 1 and 2^-24 at power 2) rounds to even, to 1.
    expectPlainIdw({1.0f, 4096.0f}, {10.0f, 20.0f}, 2);
    expectPlainIdw({1.0f, 4096.0f, 4096.0f}, {10.0f, 20.0f, 30.0f}, 2);
    // Raw weights beyond the range of a 4-byte real, and beyond that of the
    // doubles' fast path.
    expectPlainIdw({50.0f, 60.0f}, {10.0f, 20.0f}, 30);
    expectPlainIdw({1e-20f, 1e20f}, {10.0f, 20.0f}, 40);
    // A neighbour without a distance, and a power of 0.
    expectPlainIdw({3.0f, -99.0f, 5.0f}, {10.0f, 99.0f, 20.0f}, 2);
    expectPlainIdw({3.0f, 4.0f, 5.0f}, {10.0f, 99.0f, 20.0f}, 0);
    // Negative distances at an odd power give negative weights and a
    // variance below 0.
    expectPlainIdw({-3.0f, 5.0f}, {10.0f, 20.0f}, 1);
    // Distances at the edges of the doubles' way: 2^100 and the real below
    // it, the least real above 0, a zero of either sign.
    for (const int p : {-1, 1, 2}) {
        expectPlainIdw({0x1p100f, 1.0f}, {10.0f, 20.0f}, p);
        expectPlainIdw({std::nextafter(0x1p100f, 0.0f), 1.0f}, {10.0f, 20.0f}, p);
        expectPlainIdw({std::numeric_limits<float>::denorm_min(), 1.0f}, {10.0f, 20.0f}, p);
        expectPlainIdw({-0.0f, 1.0f}, {10.0f, 20.0f}, p);
        expectPlainIdw({0.0f, 1.0f}, {10.0f, 20.0f}, p);
    }

    std::mt19937 gen(20);
    std::uniform_int_distribution<int> count(1, 32), power(-4, 8), scale(-6, 6);
    std::uniform_real_distribution<float> unit(0.5f, 2.0f), value(0.0f, 100.0f);
    for (int trial = 0; trial < 100000; ++trial) {
        const int n = count(gen);
        const int p = trial % 7 == 0 ? 2 : power(gen);
        std::vector<float> dist, val;
        for (int i = 0; i < n; ++i) {
            // Distances over several orders of magnitude; values on a coarse
            // grid now and then, so that sums often hold few bits.
            dist.push_back(std::ldexp(unit(gen), scale(gen)));
            val.push_back(trial % 3 == 0 ? std::round(value(gen)) : value(gen));
        }
        expectPlainIdw(dist, val, p);
    }
}

// The weighted distance of the neighbours as its rule reads, degrees.
float plainSpatial(const CellState& cs, float c) {
    float s = 0.0f;
    for (int i = 1; i <= cs.grd.nNBR; ++i) {
        const ld dy = static_cast<ld>(cs.pnt.pntLAT(i)) - cs.cell.cellLAT;
        const ld dx = (static_cast<ld>(cs.pnt.pntLON(i)) - cs.cell.cellLON) * c;
        s = static_cast<float>(s + cs.pnt.pntW(i) * std::sqrt(dx * dx + dy * dy));
    }
    return s;
}

// The spatial distance as the report prints it: the item after the label.
float reportedSpatial(const std::string& console) {
    const std::string label = "(spatDSTC,spatUNC) ";
    const std::size_t at = console.find(label);
    if (at == std::string::npos) return NAN;
    return std::strtof(console.c_str() + at + label.size(), nullptr);
}

TEST(CellSums, NeighbourDistanceGivesThePlainRulesFloat) {
    RunFixed rs;
    rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
    std::mt19937 gen(33);
    std::uniform_int_distribution<int> count(1, 32);
    // Weights of at most 1/n and neighbours within 0.1 degrees keep the sum
    // below the reach of 0.25 degrees, which would cap it.
    std::uniform_real_distribution<float> off(-0.1f, 0.1f), w(0.0f, 1.0f);
    for (int trial = 0; trial < 30000; ++trial) {
        CellState cs;
        cs.cell.cellLAT = 40.0f + off(gen) * 20.0f;
        cs.cell.cellLON = 12.0f + off(gen) * 20.0f;
        cs.eln.gdELN = -1000.0f;  // the reach of 0.25 degrees
        cs.out.cellUNC = 1.0f;
        cs.grd.nNBR = count(gen);
        for (int i = 1; i <= cs.grd.nNBR; ++i) {
            // Now and then a neighbour at the centre itself, or of weight 0.
            const bool atCentre = trial % 5 == 0 && i == 1;
            cs.pnt.pntLAT(i) = atCentre ? cs.cell.cellLAT : cs.cell.cellLAT + off(gen);
            cs.pnt.pntLON(i) = atCentre ? cs.cell.cellLON : cs.cell.cellLON + off(gen);
            cs.pnt.pntW(i) = trial % 11 == 0 && i == 2 ? 0.0f : w(gen) / static_cast<float>(cs.grd.nNBR);
        }
        Console c;
        cellUncertainty(c.p, rs, cs, 13);
        const float c0 = static_cast<float>(std::cos(static_cast<ld>(cs.cell.cellLAT) * rs.const_.dgRAD));
        ASSERT_EQ(bits(plainSpatial(cs, c0)), bits(reportedSpatial(c.out.str()))) << c.out.str();
    }
}

// Inverse-distance weighting that forms the neighbours' weighted distance
// beside its own sums gives the plain rules' estimate and weights, and, where
// it says it could form it, the plain rules' distance from those weights.
TEST(CellSums, DistanceBesideInverseDistanceGivesThePlainRulesFloat) {
    std::mt19937 gen(41);
    std::uniform_int_distribution<int> count(1, 32), power(-3, 6), scale(-4, 4);
    std::uniform_real_distribution<float> unit(0.5f, 2.0f), value(0.0f, 100.0f), off(-0.1f, 0.1f);
    const float dgRAD = static_cast<float>(1.0L / 57.2L);
    int formed = 0;
    constexpr int kTrials = 30000;
    for (int trial = 0; trial < kTrials; ++trial) {
        const int n = count(gen);
        const int p = trial % 5 == 0 ? 2 : power(gen);
        std::vector<float> dist, val;
        CellState cs;
        cs.cell.cellLAT = 40.0f + off(gen) * 20.0f;
        cs.cell.cellLON = 12.0f + off(gen) * 20.0f;
        for (int i = 0; i < n; ++i) {
            // Now and then a neighbour without a distance, which takes the
            // extended rules, or one at the centre itself.
            dist.push_back(trial % 13 == 0 && i == 1 ? -99.0f : std::ldexp(unit(gen), scale(gen)));
            val.push_back(trial % 3 == 0 ? std::round(value(gen)) : value(gen));
            const bool atCentre = trial % 7 == 0 && i == 0;
            cs.pnt.pntLAT(i + 1) = atCentre ? cs.cell.cellLAT : cs.cell.cellLAT + off(gen);
            cs.pnt.pntLON(i + 1) = atCentre ? cs.cell.cellLON : cs.cell.cellLON + off(gen);
        }
        cs.grd.nNBR = n;
        for (int i = 0; i < n; ++i) {
            cs.pnt.pntW(i + 1) = dist[static_cast<std::size_t>(i)];
            cs.pnt.pntV(i + 1) = val[static_cast<std::size_t>(i)];
        }
        const float c0 = static_cast<float>(std::cos(static_cast<ld>(cs.cell.cellLAT) * dgRAD));
        Console c;
        float spatDSTC = NAN;
        const bool known = grididwWithDistance(c.p, cs, p, c0, spatDSTC);
        const Idw want = plainIdw(dist, val, p);
        ASSERT_EQ(bits(want.E), bits(cs.out.cellVAL)) << "power " << p << ", " << n << " neighbours";
        ASSERT_EQ(bits(want.var), bits(cs.out.cellVAR)) << "power " << p;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(bits(want.weight[static_cast<std::size_t>(i)]), bits(cs.pnt.pntW(i + 1))) << "weight " << i + 1;
        if (known) {
            ++formed;
            ASSERT_EQ(bits(plainSpatial(cs, c0)), bits(spatDSTC)) << "power " << p << ", " << n << " neighbours";
        }
    }
    // Most sets take the doubles' way.
    EXPECT_GT(formed, kTrials / 2);
}

// Cells worked out together, two to four, their sums side by side, give each
// the plain rules' floats: cells of different neighbour counts, one of them
// taking the extended rules (a neighbour without a distance, a distance of
// 0) while the others take the doubles' way, and powers out of the doubles'
// range for all.
TEST(CellSums, CellsTogetherGiveThePlainRulesFloats) {
    std::mt19937 gen(57);
    std::uniform_int_distribution<int> count(1, 32), power(-3, 6), scale(-4, 4), odd(0, 9);
    std::uniform_real_distribution<float> unit(0.5f, 2.0f), value(0.0f, 100.0f), off(-0.1f, 0.1f);
    const float dgRAD = static_cast<float>(1.0L / 57.2L);
    struct Made {
        CellState cs;
        std::vector<float> dist, val;
        float c = 0.0f;
    };
    auto make = [&](int trial, int n) {
        Made m;
        m.cs.cell.cellLAT = 40.0f + off(gen) * 20.0f;
        m.cs.cell.cellLON = 12.0f + off(gen) * 20.0f;
        const int oddOne = odd(gen);
        for (int i = 0; i < n; ++i) {
            float d = std::ldexp(unit(gen), scale(gen));
            if (i == 1 && oddOne == 0) d = -99.0f;
            if (i == 2 && oddOne == 1) d = 0.0f;
            m.dist.push_back(d);
            m.val.push_back(trial % 3 == 0 ? std::round(value(gen)) : value(gen));
            m.cs.pnt.pntLAT(i + 1) = m.cs.cell.cellLAT + off(gen);
            m.cs.pnt.pntLON(i + 1) = m.cs.cell.cellLON + off(gen);
            m.cs.pnt.pntW(i + 1) = d;
            m.cs.pnt.pntV(i + 1) = m.val.back();
        }
        m.cs.grd.nNBR = n;
        m.c = static_cast<float>(std::cos(static_cast<ld>(m.cs.cell.cellLAT) * dgRAD));
        return m;
    };
    int formed = 0;
    constexpr int kTrials = 20000;
    for (int trial = 0; trial < kTrials; ++trial) {
        const int p = trial % 4 == 0 ? 2 : trial % 97 == 0 ? 40 : power(gen);
        const int together = 2 + trial % (kMostTogether - 1);
        std::vector<Made> made;
        for (int k = 0; k < together; ++k) {
            const int n = trial % 2 == 0 ? 32 : trial % 5 == 0 && k > 0 ? made[0].cs.grd.nNBR : count(gen);
            made.push_back(make(trial, n));
        }
        CellState* cells[kMostTogether];
        float cosines[kMostTogether];
        for (int k = 0; k < together; ++k) {
            cells[k] = &made[static_cast<std::size_t>(k)].cs;
            cosines[k] = made[static_cast<std::size_t>(k)].c;
        }
        IdwDistance out[kMostTogether];
        grididwSeveralWithDistance(cells, together, p, cosines, out);
        for (int k = 0; k < together; ++k) {
            Made* const m = &made[static_cast<std::size_t>(k)];
            const IdwDistance& d = out[k];
            const Idw want = plainIdw(m->dist, m->val, p);
            const int n = m->cs.grd.nNBR;
            ASSERT_EQ(bits(want.E), bits(m->cs.out.cellVAL)) << "trial " << trial << ", power " << p;
            ASSERT_EQ(bits(want.var), bits(m->cs.out.cellVAR)) << "trial " << trial;
            ASSERT_EQ(bits(static_cast<float>(std::sqrt(static_cast<ld>(want.var)))), bits(m->cs.out.cellUNC));
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(bits(want.weight[static_cast<std::size_t>(i)]), bits(m->cs.pnt.pntW(i + 1)))
                    << "trial " << trial << ", weight " << i + 1;
            if (d.known) {
                ++formed;
                ASSERT_EQ(bits(plainSpatial(m->cs, m->c)), bits(d.spatDSTC)) << "trial " << trial;
            }
        }
    }
    EXPECT_GT(formed, kTrials);
}

// Every "##.###" field the converter can write reads as the full field
// reader reads it; any other record goes to that reader and its errors.
TEST(CellSums, ProximityFieldsReadAsTheFieldReaderReadsThem) {
    constexpr const char* kTable = "c:\\Thalvora\\_mv4\\_Interp\\_TST_prx.tmp";
    std::vector<std::string> fields;
    for (int k = 0; k <= 99999; ++k) {
        const std::string f = fmtF(static_cast<float>(k / 1000.0L), 6, 3);
        fields.push_back(f);
        if (k < 10000) fields.push_back(fmtF(-static_cast<float>(k / 1000.0L), 6, 3));
    }
    fields.push_back("-0.000");
    fields.push_back(" 1.5  ");   // another layout, still a number
    fields.push_back("  12.3");
    fields.push_back("1.2345");
    std::string body;
    for (const std::string& f : fields) body += f + "\r\n";
    body += "12.x45\r\n";
    mv4test::DriveFolder drive;
    drive.write(kTable, body);
    Console c;
    Platform p{c.in, c.out, c.err, drive.root(), 0};
    const RecordFile table = RecordFile::open(p, kTable, 8, RecordFile::Mode::ReadOnly);
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::optional<float> want = parseF(fields[k], 3);
        ASSERT_TRUE(want.has_value()) << fields[k];
        ASSERT_EQ(bits(*want), bits(cellProximity(table, static_cast<long>(k) + 1))) << "|" << fields[k] << "|";
    }
    const long bad = static_cast<long>(fields.size()) + 1;
    for (const long k : {bad, bad + 1, 0L}) {
        try {
            cellProximity(table, k);
            ADD_FAILURE() << "no record error at record " << k;
        } catch (const RecordError& e) {
            EXPECT_EQ(table.name(), e.file);
            EXPECT_EQ(k, e.record);
        }
    }
}

}  // namespace
}  // namespace mv4
