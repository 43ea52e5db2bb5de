#include "bathymetry/relief_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/extended_math.h"

namespace mv4 {

namespace {

// The north-south length of one row, metres: 1/30 degree (as a 4-byte real)
// of 60 minutes at 1862 m each.
const long double kRowLengthM = static_cast<long double>(1.0f / 30.0f) * 60.0L * 1862.0L;
// The same rounded to a double.
const double kRowLengthD = static_cast<double>(kRowLengthM);

// A column outside 1..10800 brought round the globe; kept out of line, as
// only positions next to or beyond the date line (and NaN) come here.
[[gnu::noinline]] int wrappedColumn(long double c) {
    if (!std::isfinite(c)) return 1;
    // A position west of -180 lies at the eastern end, east of 180 at the western.
    c -= kReliefCols * wholeFloor((c - 1.0L) / kReliefCols);
    if (!(c >= 1.0L) || c > kReliefCols) return 1;
    return wholeToInt(c);
}

inline int columnOf(long double position) {
    const long double c = wholeFloor(position);
    if (c >= 1.0L && c <= kReliefCols) return wholeToInt(c);
    return wrappedColumn(c);
}

}  // namespace

int reliefRow(long double position) {
    const long double r = wholeFloor(position);
    if (!(r >= 0.0L)) return 0;
    if (r > kReliefRows + 1) return kReliefRows + 1;
    return wholeToInt(r);
}

int reliefCol(long double position) {
    return columnOf(position);
}

ReliefGrid::ReliefGrid(ReliefGrid&& o) noexcept
    : file_(std::move(o.file_)),
      firstRow_(std::exchange(o.firstRow_, nullptr)),
      wholeRows_(std::exchange(o.wholeRows_, 0u)) {}

ReliefGrid& ReliefGrid::operator=(ReliefGrid&& o) noexcept {
    if (this != &o) {
        file_ = std::move(o.file_);
        firstRow_ = std::exchange(o.firstRow_, nullptr);
        wholeRows_ = std::exchange(o.wholeRows_, 0u);
    }
    return *this;
}

bool ReliefGrid::open(const Platform& p) {
    close();
    if (!file_.open(p, kReliefFile, kReliefRecordLength)) return false;
    if (file_.records() < 1) {
        close();
        return false;
    }
    // The rows the file holds whole, one record after the other from the
    // first; row() finds these without asking the file each time.
    firstRow_ = file_.record(1);
    const long rows = std::min<long>(file_.records(), kReliefRows);
    long whole = 1;
    while (whole < rows && file_.record(whole + 1) == firstRow_ + whole * kReliefRecordLength) ++whole;
    wholeRows_ = static_cast<unsigned>(whole);
    return true;
}

void ReliefGrid::close() {
    firstRow_ = nullptr;
    wholeRows_ = 0;
    file_.close();
}

namespace {

// The bits of a 4-byte real without its sign.
constexpr std::uint32_t magnitudeBits(float v) {
    return std::bit_cast<std::uint32_t>(v) & 0x7fffffffu;
}

// Whether |v| lies within from..to (both positive); NaN lies beyond them all.
constexpr bool magnitudeWithin(float v, float from, float to) {
    return magnitudeBits(v) - magnitudeBits(from) <= magnitudeBits(to) - magnitudeBits(from);
}

// Depth, spread and slope from the four samples z1 = (r1, c1), z2 = (r1, c2),
// z3 = (r2, c2), z4 = (r2, c1), the fractions fy and fx and the cosine k of
// the latitude.
inline Hypo hypoOf(int z1, int z2, int z3, int z4, float fy, float fx, float k) {
    Hypo h;
    // The samples are 16-bit whole numbers, so the mean is a quarter of a
    // whole sum, which a 4-byte real holds exactly, and each sample less the
    // mean is a quarter of (4 z - sum): the summed squares are a sixteenth of
    // a whole number below 2^38, exact in a double as in an extended real.
    // The spread is the root of the summed squares, not divided by four.
    const int sum = z1 + z2 + z3 + z4;
    const std::int64_t dz1 = 4 * z1 - sum, dz2 = 4 * z2 - sum, dz3 = 4 * z3 - sum, dz4 = 4 * z4 - sum;
    const double squares = static_cast<double>(dz1 * dz1 + dz2 * dz2 + dz3 * dz3 + dz4 * dz4) * 0.0625;
    // A midpoint between two 4-byte reals has 25 significant bits and its
    // square an odd part of 48 bits or more, which such a sum never has: the
    // two differ by 2^-48 of the midpoint's binade squared at least, so the
    // root lies 2^-50 of its binade or more away from every midpoint, beyond
    // half a unit in the last place of a double (2^-53) as of an extended
    // real. Rounded to either and then to a 4-byte real, the root is the root
    // rounded to a 4-byte real straight away.
    h.gdSDV = static_cast<float>(std::sqrt(squares));

    // The depth and the slope are worked out in extended reals and rounded
    // to 4-byte reals. The same in doubles lies within 2^-49 of the exact
    // value, relative to the sum of the samples' sizes for the depth (a few
    // roundings of 2^-53 each: products, differences, sums, a root, a
    // quotient) and to the slope itself, and the extended one closer still:
    // where the double less and plus a margin far wider than both errors
    // round to one 4-byte real, the extended result rounds to it too, as
    // rounding keeps the order. Zero samples give zero exactly either way.
    // Elsewhere (a value next to the midpoint of two 4-byte reals, near zero
    // after the samples cancel, or no number at all) the extended reals take
    // over.
    const double fyd = fy, fxd = fx;
    const double eln = z1 * fyd * fxd + z2 * (1.0 - fyd) * fxd + z3 * fyd * (1.0 - fxd) + z4 * (1.0 - fyd) * (1.0 - fxd);
    const double elnMargin = 1e-13 * static_cast<double>(std::abs(z1) + std::abs(z2) + std::abs(z3) + std::abs(z4));
    if (const float below = static_cast<float>(eln - elnMargin), above = static_cast<float>(eln + elnMargin);
        below == above && std::bit_cast<std::uint32_t>(below) == std::bit_cast<std::uint32_t>(above)) [[likely]] {
        h.gdELN = below;
    } else {
        const long double Z1 = z1, Z2 = z2, Z3 = z3, Z4 = z4;
        const long double FY = fy, FX = fx;
        h.gdELN = static_cast<float>(Z1 * FY * FX + Z2 * (1.0L - FY) * FX + Z3 * FY * (1.0L - FX) +
                                     Z4 * (1.0L - FY) * (1.0L - FX));
    }

    // First row minus second row; second column minus first column. Each
    // half difference is a whole number or a half below 2^17, which a 4-byte
    // real holds exactly, and so does a double its square.
    const int northSouth = (z1 + z2) - (z3 + z4);
    const int eastWest = (z2 + z3) - (z1 + z4);
    const double ns = northSouth * 0.5;
    const double ew = eastWest * 0.5 / static_cast<double>(k);
    const double slp = std::sqrt(ns * ns + ew * ew) / kRowLengthD;
    const double slpMargin = 1e-13 * slp;
    if (const float below = static_cast<float>(slp - slpMargin), above = static_cast<float>(slp + slpMargin);
        below == above && std::bit_cast<std::uint32_t>(below) == std::bit_cast<std::uint32_t>(above)) [[likely]] {
        h.gdSLP = below;
    } else {
        const long double NS = static_cast<long double>(northSouth) * 0.5L;
        const long double EW = static_cast<long double>(eastWest) * 0.5L / static_cast<long double>(k);
        h.gdSLP = static_cast<float>(std::sqrt(NS * NS + EW * EW) / kRowLengthM);
    }
    return h;
}

// The whole part (taken down) of a double within the range of int.
inline int floorToInt(double v) {
    const int t = static_cast<int>(v);  // toward zero
    return t - (static_cast<double>(t) > v);
}

// The lookup of a position away from the poles and the date line and not
// next to the equator or the prime meridian: 2^-20 <= |lat| <= 89 and
// 2^-20 <= |lon| <= 179.
//
// There a 4-byte real is a multiple of 2^-43, so each of y = 30 lat,
// t = 30 (90 - lat) and s = 30 (lon + 180), and t and s plus 1 or 1.5, is a
// multiple of 2^-42 below 2^14, which an extended real holds exactly (y and
// x = 30 lon a double too): t = 2700 - y and s = 5400 + x. With f the
// fraction y - floor(y), exact,
//   floor(t + 1)   = 2701 - ceil(y)       = 2701 - floor(y) - (f > 0),
//   floor(t + 1.5) = 2701 - ceil(y - 0.5) = 2701 - floor(y) - (f > 0.5),
// and likewise floor(s + 1) = 5401 + floor(x), floor(s + 1.5) one more when
// the fraction of x is 0.5 or more. These rows lie within 31..5371 and the
// columns within 31..10771, so none is taken to an edge or round the globe.
Hypo plainHypo(const ReliefGrid& grid, float lat, float lon, float k) {
    const double y = static_cast<double>(lat) * 30.0;
    const double x = static_cast<double>(lon) * 30.0;
    const int wy = floorToInt(y);
    const int wx = floorToInt(x);
    const double fy = y - wy;
    const double fx = x - wx;
    const int r1 = 2701 - wy - (fy > 0.0);
    const int r2 = 2701 - wy - (fy > 0.5);
    const int c1 = 5401 + wx;
    const int c2 = c1 + (fx >= 0.5);
    // The first row is asked for first: a row missing from the file is
    // reported as the first sample that needs it would report it.
    const unsigned char* north = grid.row(r1);
    const unsigned char* south = grid.row(r2);
    const int z1 = ReliefGrid::sample(north, c1), z2 = ReliefGrid::sample(north, c2);
    const int z3 = ReliefGrid::sample(south, c2), z4 = ReliefGrid::sample(south, c1);
    // Samples read from a file cut short meanwhile are zeros, not the grid's.
    grid.checkWhole();
    return hypoOf(z1, z2, z3, z4, static_cast<float>(fy), static_cast<float>(fx), k);
}

// Any other position: the poles, the date line and beyond, the smallest
// magnitudes, the infinities and NaN.
[[gnu::noinline]] Hypo edgeHypo(const ReliefGrid& grid, float lat, float lon, float k) {
    const long double la = lat;
    const long double lo = lon;
    // Fractions of the cell north of its southern edge and east of its western edge.
    const long double y = la * 30.0L;
    const long double x = lo * 30.0L;
    const float fy = static_cast<float>(y - wholeFloor(y));
    const float fx = static_cast<float>(x - wholeFloor(x));
    // Row and column positions; their whole parts are taken unrounded.
    const long double t = (90.0L - la) * 30.0L;
    const long double s = (lo + 180.0L) * 30.0L;
    const int r1 = reliefRow(t + 1.0L);
    const int r2 = reliefRow(t + 1.5L);
    const int c1 = columnOf(s + 1.0L);
    const int c2 = columnOf(s + 1.5L);
    // value() gives the samples as 4-byte reals of 16-bit whole numbers.
    const auto z1 = static_cast<int>(grid.value(r1, c1));
    const auto z2 = static_cast<int>(grid.value(r1, c2));
    const auto z3 = static_cast<int>(grid.value(r2, c2));
    const auto z4 = static_cast<int>(grid.value(r2, c1));
    grid.checkWhole();
    return hypoOf(z1, z2, z3, z4, fy, fx, k);
}

}  // namespace

void prefetchHypo(const ReliefGrid& grid, float lat, float lon) {
    // The rows and columns of the lookup of such a position (see plainHypo):
    // the first row and the one south of it, at the first column.
    if (!(magnitudeWithin(lat, 0x1p-20f, 89.0f) && magnitudeWithin(lon, 0x1p-20f, 179.0f))) return;
    const int r = 2700 - floorToInt(static_cast<double>(lat) * 30.0);
    const int c = 5401 + floorToInt(static_cast<double>(lon) * 30.0);
    const unsigned char* first = grid.rowIfWhole(r);
    if (first == nullptr) return;
    __builtin_prefetch(first + 2L * (c - 1));
    __builtin_prefetch(first + kReliefRecordLength + 2L * (c - 1));
}

Hypo gethypo(const ReliefGrid& grid, float lat, float lon, float dgRAD) {
    const float k = floatCosine(lat, dgRAD);
    if (magnitudeWithin(lat, 0x1p-20f, 89.0f) && magnitudeWithin(lon, 0x1p-20f, 179.0f)) [[likely]]
        return plainHypo(grid, lat, lon, k);
    return edgeHypo(grid, lat, lon, k);
}

}  // namespace mv4
