// The point lookup against the plain formula it is built from: library floor,
// casts and extended cosine, all in extended reals, and each sample read
// through the relief file's record() on its own. Every depth, spread and slope
// must come out with the same bits, every row and column the same, and a row
// missing from the file must give the same record error.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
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

float referenceValue(const mv4::BinaryRecordFile& file, int r, int c) {
    if (r < 1) r = 1;
    if (r > kReliefRows) r = kReliefRows;
    c = (c - 1) % kReliefCols;
    if (c < 0) c += kReliefCols;
    const unsigned char* b = file.record(r) + 2L * c;
    const auto raw = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return static_cast<float>(static_cast<std::int16_t>(raw));
}

Hypo referenceGethypo(const mv4::BinaryRecordFile& grid, float lat, float lon, float dgRAD) {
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

    const float z1 = referenceValue(grid, r1, c1);
    const float z2 = referenceValue(grid, r1, c2);
    const float z3 = referenceValue(grid, r2, c2);
    const float z4 = referenceValue(grid, r2, c1);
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

// The outcome of one lookup: the bits of its three results, or the record
// error it threw.
struct Outcome {
    std::uint32_t eln = 0, sdv = 0, slp = 0;
    bool threw = false;
    std::string error;  // what() and the record number
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.eln == b.eln && a.sdv == b.sdv && a.slp == b.slp && a.threw == b.threw && a.error == b.error;
}

template <class Lookup>
Outcome outcomeOf(Lookup lookup) {
    Outcome o;
    try {
        const Hypo h = lookup();
        o.eln = bitsOf(h.gdELN);
        o.sdv = bitsOf(h.gdSDV);
        o.slp = bitsOf(h.gdSLP);
    } catch (const mv4::RecordError& e) {
        o.threw = true;
        o.error = std::string(e.what()) + " / " + e.file + " / " + std::to_string(e.record);
    }
    return o;
}

std::string describe(const Outcome& o) {
    if (o.threw) return "error " + o.error;
    std::ostringstream s;
    s << std::hex << o.eln << " " << o.sdv << " " << o.slp;
    return s.str();
}

// A relief file opened both as the grid and as a plain record file for the
// reference.
struct OpenedRelief {
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p;
    ReliefGrid grid;
    mv4::BinaryRecordFile file;

    explicit OpenedRelief(const DriveFolder& drive) : p{in, out, err, drive.root(), 0} {
        if (!grid.open(p) || !file.open(p, mv4::kReliefFile, mv4::kReliefRecordLength))
            throw std::runtime_error("relief fixture did not open");
    }
};

// Compares the lookup with the plain formula at every position, errors
// included; stops at the first difference.
void compareAt(const ReliefGrid& grid, const mv4::BinaryRecordFile& file,
               const std::vector<std::pair<float, float>>& positions) {
    for (const auto& [lat, lon] : positions) {
        const Outcome want = outcomeOf([&] { return referenceGethypo(file, lat, lon, kDgRAD); });
        const Outcome got = outcomeOf([&] { return mv4::gethypo(grid, lat, lon, kDgRAD); });
        if (!(got == want)) {
            ADD_FAILURE() << std::hexfloat << "lat " << lat << " lon " << lon << ": " << describe(got) << " for "
                          << describe(want);
            return;
        }
    }
}

// Cell values: random 16-bit numbers, one in four of them an extreme one, so
// that sums, squares and differences reach their largest sizes.
int elevationOf(std::mt19937& rng) {
    static constexpr int kExtremes[] = {-32768, -32767, 32767, 32766, 0, 1, -1};
    if (rng() % 4 == 0) return kExtremes[rng() % 7];
    return std::uniform_int_distribution<int>(-32768, 32767)(rng);
}

// Latitudes whose two rows both lie in one band of whole rows of the
// fixture, every cell of them set: the poles (rows beyond the grid take the
// edge rows), 89 degrees north and south (where the lookup takes its
// positions as edge positions beyond), 45 degrees (the seas the lookup is
// mostly asked about), 60 degrees, where the cosine is far from 1, and the
// equator.
struct Band {
    int rowFrom, rowTo;
    float latFrom, latTo;
};
const Band kBands[] = {
    {1, 8, 89.79f, 90.6f},
    {27, 36, 88.85f, 89.15f},
    {897, 905, 59.89f, 60.13f},
    {1336, 1366, 44.5f, 45.5f},
    {2695, 2707, -0.18f, 0.19f},
    {5366, 5375, -89.15f, -88.85f},
    {5393, 5400, -90.6f, -89.74f},
};
constexpr int kBandCount = static_cast<int>(std::size(kBands));

class GethypoDifferential : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Each cell of the bands holds its own random value, so that a wrong
        // row, column or weight shows.
        ReliefFixture f;
        std::mt19937 rng(1862);
        for (const Band& b : kBands)
            for (int r = b.rowFrom; r <= b.rowTo; ++r)
                for (int c = 1; c <= kReliefCols; ++c) f.set(r, c, elevationOf(rng));
        drive_ = new DriveFolder;
        f.write(*drive_);
        relief_ = new OpenedRelief(*drive_);
    }
    static void TearDownTestSuite() {
        delete relief_;
        delete drive_;
    }

    static void compare(const std::vector<std::pair<float, float>>& positions) {
        compareAt(relief_->grid, relief_->file, positions);
    }

    static DriveFolder* drive_;
    static OpenedRelief* relief_;
};
DriveFolder* GethypoDifferential::drive_ = nullptr;
OpenedRelief* GethypoDifferential::relief_ = nullptr;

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
        const Band& b = kBands[i % kBandCount];
        std::uniform_real_distribution<float> lat(b.latFrom, b.latTo);
        positions.emplace_back(lat(rng), i % 16 == 0 ? far(rng) : lon(rng));
    }
    compare(positions);
}

// Positions on the edges and the middle lines of relief cells, multiples of
// 1/60 degree, and one to three 4-byte steps either side of them, in
// latitude, longitude and both.
TEST_F(GethypoDifferential, CellEdgesAndTheirNeighboursGiveTheSameBits) {
    std::mt19937 rng(30);
    std::uniform_int_distribution<int> lonStep(-10860, 10860);
    std::uniform_real_distribution<float> lon(-181.0f, 181.0f);
    std::vector<std::pair<float, float>> positions;
    for (const Band& b : kBands) {
        const int from = static_cast<int>(std::ceil(b.latFrom * 60.0f));
        const int to = static_cast<int>(std::floor(b.latTo * 60.0f));
        for (int k = from; k <= to; ++k) {
            for (float lat : aroundOf(static_cast<float>(k / 60.0L))) {
                for (int i = 0; i < 100; ++i) {
                    const float onLine = static_cast<float>(lonStep(rng) / 60.0L);
                    positions.emplace_back(lat, lon(rng));
                    for (float lonNear : aroundOf(onLine)) positions.emplace_back(lat, lonNear);
                }
            }
        }
    }
    compare(positions);
}

// Values with no cell of their own: both signs of zero, the tiny at many
// scales and the huge, the poles and the date line, 89 and 179 degrees and
// 2^-20 (the bounds of the positions the lookup takes as plain) and steps
// either side of them, infinities and NaN, in every pairing and with random
// positions of the bands.
TEST_F(GethypoDifferential, OddValuesGiveTheSameBits) {
    std::vector<float> odd = {0.0f, -0.0f, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1e-30f, -1e-30f, 1e30f, -1e30f,
                              FLT_MAX, -FLT_MAX, kInf, -kInf, kNaN, -kNaN, 360.0f, -360.0f, 540.0f, 1e7f};
    for (float edge : {90.0f, 180.0f, 89.0f, 179.0f, 0x1p-20f})
        for (float v : aroundOf(edge)) {
            odd.push_back(v);
            odd.push_back(-v);
        }
    for (int scale : {-10, -19, -21, -30, -34, -35, -36, -40, -50, -60, -100, -130})
        for (float m : {1.0f, 1.2345678f, 1.99999988f}) {
            odd.push_back(std::ldexp(m, scale));
            odd.push_back(-std::ldexp(m, scale));
        }
    std::vector<std::pair<float, float>> positions;
    for (float a : odd)
        for (float b : odd) positions.emplace_back(a, b);
    std::mt19937 rng(90);
    std::uniform_real_distribution<float> lon(-181.0f, 181.0f);
    for (const Band& b : kBands) {
        std::uniform_real_distribution<float> lat(b.latFrom, b.latTo);
        for (float v : odd) {
            for (int i = 0; i < 100; ++i) {
                positions.emplace_back(lat(rng), v);
                positions.emplace_back(v, lon(rng));
            }
        }
    }
    compare(positions);
}

// A file cut after row 1400, at the end of its record or inside the next:
// positions whose rows reach 1401 throw for that row, as the plain formula
// does, the others give the same bits. A grid moved to another keeps its
// rows, the one it left has none.
TEST(GethypoShortFile, MissingRowsGiveTheSameRecordError) {
    for (long extra : {0L, 30000L}) {
        SCOPED_TRACE(testing::Message() << extra << " bytes of row 1401");
        ReliefFixture f;
        std::mt19937 rng(1400);
        for (int r = 1396; r <= 1400; ++r)
            for (int c = 1; c <= kReliefCols; ++c) f.set(r, c, elevationOf(rng));
        f.records(1400, extra);
        DriveFolder drive;
        f.write(drive);
        OpenedRelief relief(drive);

        std::uniform_real_distribution<float> lat(43.28f, 43.42f), lon(-181.0f, 181.0f);
        std::vector<std::pair<float, float>> positions;
        for (int i = 0; i < 20'000; ++i) positions.emplace_back(lat(rng), lon(rng));
        for (int k = 2598; k <= 2605; ++k)
            for (float la : aroundOf(static_cast<float>(k / 60.0L)))
                for (int i = 0; i < 50; ++i) positions.emplace_back(la, lon(rng));
        compareAt(relief.grid, relief.file, positions);
        EXPECT_THROW(mv4::gethypo(relief.grid, 43.3f, 15.0f, kDgRAD), mv4::RecordError);

        ReliefGrid moved(std::move(relief.grid));
        compareAt(moved, relief.file, positions);
        EXPECT_THROW(mv4::gethypo(relief.grid, 43.4f, 15.0f, kDgRAD), mv4::RecordError);
    }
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
