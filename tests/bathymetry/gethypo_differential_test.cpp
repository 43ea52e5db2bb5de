// The point lookup against the plain formula it is built from: library floor,
// casts and extended cosine. Every depth, spread and slope must come out with
// the same bits, and every row and column the same.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "bathymetry/relief_grid.h"
#include "support/relief_fixture.h"

namespace {

using mv4::Hypo;
using mv4::kReliefCols;
using mv4::kReliefRows;
using mv4::ReliefGrid;
using mv4test::DriveFolder;
using mv4test::ReliefFixture;

// The plain formula.
const long double kRowLengthM = static_cast<long double>(1.0f / 30.0f) * 60.0L * 1862.0L;

int referenceRow(long double position) {
    const long double r = std::floor(position);
    if (!(r >= 0.0L)) return 0;
    if (r > kReliefRows + 1) return kReliefRows + 1;
    return static_cast<int>(r);
}

int referenceCol(long double position) {
    long double c = std::floor(position);
    if (c >= 1.0L && c <= kReliefCols) return static_cast<int>(c);
    if (!std::isfinite(c)) return 1;
    c -= kReliefCols * std::floor((c - 1.0L) / kReliefCols);
    if (!(c >= 1.0L) || c > kReliefCols) return 1;
    return static_cast<int>(c);
}

Hypo referenceGethypo(const ReliefGrid& grid, float lat, float lon, float dgRAD) {
    const long double la = lat;
    const long double lo = lon;
    const float k = static_cast<float>(std::cos(la * static_cast<long double>(dgRAD)));
    const long double y = la * 30.0L;
    const long double x = lo * 30.0L;
    const float fy = static_cast<float>(y - std::floor(y));
    const float fx = static_cast<float>(x - std::floor(x));
    const long double t = (90.0L - la) * 30.0L;
    const long double s = (lo + 180.0L) * 30.0L;
    const int r1 = referenceRow(t + 1.0L);
    const int r2 = referenceRow(t + 1.5L);
    const int c1 = referenceCol(s + 1.0L);
    const int c2 = referenceCol(s + 1.5L);

    const float z1 = grid.value(r1, c1);
    const float z2 = grid.value(r1, c2);
    const float z3 = grid.value(r2, c2);
    const float z4 = grid.value(r2, c1);
    const long double Z1 = z1, Z2 = z2, Z3 = z3, Z4 = z4;

    Hypo h;
    const float m = static_cast<float>((Z1 + Z2 + Z3 + Z4) / 4.0L);
    const long double M = m;
    h.gdSDV = static_cast<float>(
        std::sqrt((Z1 - M) * (Z1 - M) + (Z2 - M) * (Z2 - M) + (Z3 - M) * (Z3 - M) + (Z4 - M) * (Z4 - M)));

    const long double FY = fy, FX = fx;
    h.gdELN = static_cast<float>(Z1 * FY * FX + Z2 * (1.0L - FY) * FX + Z3 * FY * (1.0L - FX) +
                                 Z4 * (1.0L - FY) * (1.0L - FX));

    const float dNS = static_cast<float>(((Z1 + Z2) - (Z3 + Z4)) / 2.0L);
    const float dEW = static_cast<float>(((Z2 + Z3) - (Z1 + Z4)) / 2.0L);
    const long double NS = dNS;
    const long double EW = static_cast<long double>(dEW) / static_cast<long double>(k);
    h.gdSLP = static_cast<float>(std::sqrt(NS * NS + EW * EW) / kRowLengthM);
    return h;
}

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

const float kDgRAD = static_cast<float>(1.0L / 57.2L);
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Latitudes whose two rows both lie in one band of whole rows of the
// fixture, every cell of them set: the poles (rows beyond the grid take the
// edge rows), the equator and 60 degrees, where the cosine is far from 1.
struct Band {
    int rowFrom, rowTo;
    float latFrom, latTo;
};
const Band kBands[] = {
    {1, 8, 89.79f, 90.6f},
    {897, 905, 59.89f, 60.13f},
    {2695, 2707, -0.18f, 0.19f},
    {5393, 5400, -90.6f, -89.74f},
};

class GethypoDifferential : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Each cell of the bands holds its own random value, so that a wrong
        // row, column or weight shows.
        ReliefFixture f;
        std::mt19937 rng(1862);
        std::uniform_int_distribution<int> elevation(-32768, 32767);
        for (const Band& b : kBands)
            for (int r = b.rowFrom; r <= b.rowTo; ++r)
                for (int c = 1; c <= kReliefCols; ++c) f.set(r, c, elevation(rng));
        drive_ = new DriveFolder;
        f.write(*drive_);
        std::istringstream in;
        std::ostringstream out, err;
        mv4::Platform p{in, out, err, drive_->root(), 0};
        grid_ = new ReliefGrid;
        ASSERT_TRUE(grid_->open(p));
    }
    static void TearDownTestSuite() {
        delete grid_;
        delete drive_;
    }

    // Compares the lookup with the plain formula at every position; stops at
    // the first difference.
    static void compare(const std::vector<std::pair<float, float>>& positions) {
        for (const auto& [lat, lon] : positions) {
            const Hypo want = referenceGethypo(*grid_, lat, lon, kDgRAD);
            const Hypo got = mv4::gethypo(*grid_, lat, lon, kDgRAD);
            if (bitsOf(got.gdELN) != bitsOf(want.gdELN) || bitsOf(got.gdSDV) != bitsOf(want.gdSDV) ||
                bitsOf(got.gdSLP) != bitsOf(want.gdSLP)) {
                ADD_FAILURE() << "lat " << lat << " lon " << lon << ": " << got.gdELN << " " << got.gdSDV << " "
                              << got.gdSLP << " for " << want.gdELN << " " << want.gdSDV << " " << want.gdSLP;
                return;
            }
        }
    }

    static DriveFolder* drive_;
    static ReliefGrid* grid_;
};
DriveFolder* GethypoDifferential::drive_ = nullptr;
ReliefGrid* GethypoDifferential::grid_ = nullptr;

// A value and the three 4-byte reals either side of it.
std::vector<float> aroundOf(float v) {
    std::vector<float> out{v};
    float down = v, up = v;
    for (int i = 0; i < 3; ++i) {
        down = std::nextafter(down, -kInf);
        up = std::nextafter(up, kInf);
        out.push_back(down);
        out.push_back(up);
    }
    return out;
}

// Random positions in the bands, the longitude within and beyond +-180.
TEST_F(GethypoDifferential, RandomPositionsGiveTheSameBits) {
    std::mt19937 rng(57);
    std::uniform_real_distribution<float> lon(-181.0f, 181.0f), far(-1000.0f, 1000.0f);
    std::vector<std::pair<float, float>> positions;
    for (int i = 0; i < 2'000'000; ++i) {
        const Band& b = kBands[i % 4];
        std::uniform_real_distribution<float> lat(b.latFrom, b.latTo);
        positions.emplace_back(lat(rng), i % 16 == 0 ? far(rng) : lon(rng));
    }
    compare(positions);
}

// Positions on the edges of relief cells, multiples of 1/30 degree, and one to
// three 4-byte steps either side of them, in latitude, longitude and both.
TEST_F(GethypoDifferential, CellEdgesAndTheirNeighboursGiveTheSameBits) {
    std::mt19937 rng(30);
    std::uniform_int_distribution<int> lonStep(-5430, 5430);
    std::uniform_real_distribution<float> lon(-181.0f, 181.0f);
    std::vector<std::pair<float, float>> positions;
    for (const Band& b : kBands) {
        const int from = static_cast<int>(std::ceil(b.latFrom * 30.0f));
        const int to = static_cast<int>(std::floor(b.latTo * 30.0f));
        for (int k = from; k <= to; ++k) {
            for (float lat : aroundOf(static_cast<float>(k / 30.0L))) {
                for (int i = 0; i < 500; ++i) {
                    const float onEdge = static_cast<float>(lonStep(rng) / 30.0L);
                    positions.emplace_back(lat, lon(rng));
                    for (float lonNear : aroundOf(onEdge)) positions.emplace_back(lat, lonNear);
                }
            }
        }
    }
    compare(positions);
}

// Values with no cell of their own: both signs of zero, the tiny and the
// huge, the poles and the date line and one step beyond them, infinities and
// NaN, in every pairing and with random positions of the bands.
TEST_F(GethypoDifferential, OddValuesGiveTheSameBits) {
    std::vector<float> odd = {0.0f, -0.0f, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1e-30f, -1e-30f, 1e30f, -1e30f,
                              FLT_MAX, -FLT_MAX, kInf, -kInf, kNaN, -kNaN, 360.0f, -360.0f, 540.0f, 1e7f};
    for (float edge : {90.0f, -90.0f, 180.0f, -180.0f})
        for (float v : aroundOf(edge)) odd.push_back(v);
    std::vector<std::pair<float, float>> positions;
    for (float a : odd)
        for (float b : odd) positions.emplace_back(a, b);
    std::mt19937 rng(90);
    std::uniform_real_distribution<float> lon(-181.0f, 181.0f);
    for (const Band& b : kBands) {
        std::uniform_real_distribution<float> lat(b.latFrom, b.latTo);
        for (float v : odd) {
            for (int i = 0; i < 200; ++i) {
                positions.emplace_back(lat(rng), v);
                positions.emplace_back(v, lon(rng));
            }
        }
    }
    compare(positions);
}

// Row and column numbers from positions of every kind, as the 3 x 3 block
// around a cell centre takes them too.
TEST(ReliefRowsAndColumns, MatchThePlainFormula) {
    std::vector<long double> positions = {0.0L, -0.0L, 0.5L, 1.0L, 5401.0L, 5402.0L, 10800.0L, 10801.0L,
                                          10801.5L, 21601.0L, -10800.0L, -10799.0L, 1e20L, -1e20L, 1e4000L,
                                          std::numeric_limits<long double>::infinity(),
                                          -std::numeric_limits<long double>::infinity(),
                                          std::numeric_limits<long double>::quiet_NaN()};
    const std::size_t edges = positions.size();
    for (std::size_t i = 0; i < edges; ++i) {
        positions.push_back(std::nextafter(positions[i], -1e30L));
        positions.push_back(std::nextafter(positions[i], 1e30L));
    }
    std::mt19937_64 rng(5400);
    std::uniform_real_distribution<double> near(-25000.0, 25000.0);
    std::uniform_int_distribution<int> whole(-25000, 25000), scale(-80, 80);
    for (int i = 0; i < 1'000'000; ++i) {
        positions.push_back(static_cast<long double>(near(rng)));
        const auto w = static_cast<long double>(whole(rng));
        positions.push_back(std::nextafter(w, (i & 1) != 0 ? 1e30L : -1e30L));
        positions.push_back(std::ldexp(static_cast<long double>(near(rng)), scale(rng)));
    }
    for (long double x : positions) {
        if (mv4::reliefRow(x) != referenceRow(x) || mv4::reliefCol(x) != referenceCol(x)) {
            ADD_FAILURE() << "position " << static_cast<double>(x) << ": row " << mv4::reliefRow(x) << " for "
                          << referenceRow(x) << ", column " << mv4::reliefCol(x) << " for " << referenceCol(x);
            return;
        }
    }
}

}  // namespace
