#include "bathymetry/relief_grid.h"

#include <cmath>

#include "common/extended_math.h"

namespace mv4 {

namespace {

// The north-south length of one row, metres: 1/30 degree (as a 4-byte real)
// of 60 minutes at 1862 m each.
const long double kRowLengthM = static_cast<long double>(1.0f / 30.0f) * 60.0L * 1862.0L;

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

bool ReliefGrid::open(const Platform& p) {
    close();
    if (!file_.open(p, kReliefFile, kReliefRecordLength)) return false;
    if (file_.records() < 1) {
        close();
        return false;
    }
    return true;
}

float ReliefGrid::value(int r, int c) const {
    // The grid covers the globe: rows stop at the poles, columns wrap.
    if (r < 1) r = 1;
    if (r > kReliefRows) r = kReliefRows;
    c = (c - 1) % kReliefCols;
    if (c < 0) c += kReliefCols;
    // A row whose whole record is not in the file is a record error.
    const unsigned char* b = file_.record(r) + 2L * c;
    const auto raw = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return static_cast<float>(static_cast<std::int16_t>(raw));
}

Hypo gethypo(const ReliefGrid& grid, float lat, float lon, float dgRAD) {
    const long double la = lat;
    const long double lo = lon;
    const float k = floatCosine(lat, dgRAD);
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

    const float z1 = grid.value(r1, c1);
    const float z2 = grid.value(r1, c2);
    const float z3 = grid.value(r2, c2);
    const float z4 = grid.value(r2, c1);
    const long double Z1 = z1, Z2 = z2, Z3 = z3, Z4 = z4;

    Hypo h;
    const float m = static_cast<float>((Z1 + Z2 + Z3 + Z4) / 4.0L);
    const long double M = m;
    // The spread is the root of the summed squares, not divided by four.
    h.gdSDV = static_cast<float>(
        std::sqrt((Z1 - M) * (Z1 - M) + (Z2 - M) * (Z2 - M) + (Z3 - M) * (Z3 - M) + (Z4 - M) * (Z4 - M)));

    const long double FY = fy, FX = fx;
    h.gdELN = static_cast<float>(Z1 * FY * FX + Z2 * (1.0L - FY) * FX + Z3 * FY * (1.0L - FX) +
                                 Z4 * (1.0L - FY) * (1.0L - FX));

    // First row minus second row; second column minus first column.
    const float dNS = static_cast<float>(((Z1 + Z2) - (Z3 + Z4)) / 2.0L);
    const float dEW = static_cast<float>(((Z2 + Z3) - (Z1 + Z4)) / 2.0L);
    const long double NS = dNS;
    const long double EW = static_cast<long double>(dEW) / static_cast<long double>(k);
    h.gdSLP = static_cast<float>(std::sqrt(NS * NS + EW * EW) / kRowLengthM);
    return h;
}

}  // namespace mv4
