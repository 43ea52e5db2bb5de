// Whole cells between two positions against the plain formula: the cast of
// the extended quotient to int, held at +-1e9 and 0 for NaN.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "index/cell_index.h"

namespace {

int referenceCellsBetween(float from, float to, float dgCELLsz) {
    const long double q = (static_cast<long double>(to) - static_cast<long double>(from)) /
                          static_cast<long double>(dgCELLsz);
    constexpr long double kLimit = 1.0e9L;
    if (!(q == q)) return 0;
    if (q >= kLimit) return static_cast<int>(kLimit);
    if (q <= -kLimit) return -static_cast<int>(kLimit);
    return static_cast<int>(q);
}

struct Case {
    float from, to, dg;
};

// Both ways of dropping the fraction: the truncating store where the
// processor has one, and the additions the program falls back on.
bool sameAsReference(const Case& c) {
    const int want = referenceCellsBetween(c.from, c.to, c.dg);
    const int got = mv4::cellsBetween(c.from, c.to, c.dg);
    const long double q =
        (static_cast<long double>(c.to) - static_cast<long double>(c.from)) / static_cast<long double>(c.dg);
    const int plain = mv4::detail::wholeCells(q, false);
    if (got == want && plain == want) return true;
    ADD_FAILURE() << "from " << c.from << " to " << c.to << " by " << c.dg << ": " << got << " and " << plain
                  << " for " << want;
    return false;
}

const float kInf = std::numeric_limits<float>::infinity();

// Positions on whole multiples of the cell size from the box edge, and one
// to three 4-byte steps either side, for the cell sizes maps use (0.05 is
// the case whose quotient 9.99999985 must give 9), negative and both signs of
// zero cell sizes, positions far off the box, infinities and NaN.
TEST(CellsBetween, EdgesOfCellsAndOddValuesMatchThePlainFormula) {
    std::vector<Case> cases;
    const float sizes[] = {0.05f, 0.007f, 1.0f / 30.0f, 0.1f, 0.25f, 0.5f, 1.0f, 2.5f, -0.05f};
    const float edges[] = {-180.0f, -90.0f, -10.5f, 0.0f, 12.0f, 40.0f, 179.99f};
    for (float dg : sizes) {
        for (float from : edges) {
            for (int k = -50; k <= 1100; ++k) {
                float to = static_cast<float>(static_cast<long double>(from) + k * static_cast<long double>(dg));
                float down = to, up = to;
                cases.push_back({from, to, dg});
                for (int i = 0; i < 3; ++i) {
                    down = std::nextafter(down, -kInf);
                    up = std::nextafter(up, kInf);
                    cases.push_back({from, down, dg});
                    cases.push_back({from, up, dg});
                }
            }
        }
    }
    const float odd[] = {0.0f, -0.0f, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1e-30f, 1e9f, -1e9f, 5e10f, FLT_MAX,
                         -FLT_MAX, kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), 12.0f, -0.05f};
    for (float a : odd)
        for (float b : odd)
            for (float dg : {0.05f, 0.0f, -0.0f, 1e-30f, kInf, std::numeric_limits<float>::quiet_NaN(), a})
                cases.push_back({a, b, dg});
    // A position a hair inside a whole number of cells: the extended quotient
    // keeps the hair (N less 2^-58 and the like) where a double would not.
    for (int k = 54; k <= 66; ++k)
        for (float to : {1.0f, 2.0f, 3.0f, 12.0f, 100.0f, -1.0f, -12.0f})
            for (float dg : {1.0f, 0.5f, 0.25f, 2.0f}) {
                cases.push_back({std::ldexp(1.0f, -k), to, dg});
                cases.push_back({-std::ldexp(1.0f, -k), to, dg});
            }
    for (const Case& c : cases)
        if (!sameAsReference(c)) return;
}

// Hand-worked whole parts: 0.5 over a cell of 0.05f is 9.99999985..., so 9
// cells; 1 - 2^-58 over 1 is just below 1, so 0 cells, and -(1 - 2^-58) is
// -0 cells; quotients beyond 1e9 are held there; NaN gives 0.
TEST(CellsBetween, HandWorkedWholeParts) {
    struct Expect {
        float from, to, dg;
        int want;
    };
    const Expect cases[] = {
        {0.0f, 0.5f, 0.05f, 9},
        {std::ldexp(1.0f, -58), 1.0f, 1.0f, 0},
        {1.0f, std::ldexp(1.0f, -58), 1.0f, 0},
        {std::ldexp(1.0f, -58), 3.0f, 1.0f, 2},
        {0.0f, 1.0f, 0.0f, 1'000'000'000},
        {1.0f, 0.0f, 0.0f, -1'000'000'000},
        {0.0f, 0.0f, 0.0f, 0},
        {0.0f, 1e10f, 1.0f, 1'000'000'000},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.to << " by " << c.dg);
        EXPECT_EQ(c.want, mv4::cellsBetween(c.from, c.to, c.dg));
    }
}

// Millions of random cases: positions within and beyond a map, small and
// large cell sizes, and random encodings of all three floats.
TEST(CellsBetween, RandomCasesMatchThePlainFormula) {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> position(-400.0f, 400.0f), size(0.0001f, 3.0f);
    auto anyFloat = [&rng] {
        const auto u = static_cast<std::uint32_t>(rng());
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    };
    for (int i = 0; i < 1'000'000; ++i) {
        if (!sameAsReference({position(rng), position(rng), size(rng)})) return;
        if (!sameAsReference({position(rng), position(rng), size(rng) * 1e-6f})) return;
        if (!sameAsReference({anyFloat(), anyFloat(), anyFloat()})) return;
        if (!sameAsReference({position(rng), anyFloat(), size(rng)})) return;
    }
}

}  // namespace
