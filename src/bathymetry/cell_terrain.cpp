#include "bathymetry/cell_terrain.h"

#include <cmath>

namespace mv4 {

void calc3x3(const ReliefGrid& grid, const Cell& cell, Eln& eln) {
    const long double la = cell.cellLAT;
    const long double lo = cell.cellLON;
    // The relief cell holding the centre; a centre on a row boundary belongs
    // to the row south of it, on a column boundary to the column east of it.
    const int r0 = reliefRow((90.0L - la) * 30.0L + 1.0L);
    const int c0 = reliefCol((lo + 180.0L) * 30.0L + 1.0L);

    // The 3 x 3 block, north to south, west to east.
    float v[9];
    int n = 0;
    for (int r = r0 - 1; r <= r0 + 1; ++r)
        for (int c = c0 - 1; c <= c0 + 1; ++c) v[n++] = grid.value(r, c);
    // Values read from a relief file cut short meanwhile are zeros.
    grid.checkWhole();

    float sum = 0.0f;
    for (float x : v) sum = static_cast<float>(static_cast<long double>(sum) + x);
    const float mean = static_cast<float>(static_cast<long double>(sum) / 9.0L);
    float squares = 0.0f;
    for (float x : v) {
        const long double d = static_cast<long double>(x) - mean;
        squares = static_cast<float>(squares + d * d);
    }
    // Population spread: divided by nine, not eight.
    eln.gdSDV = static_cast<float>(std::sqrt(static_cast<long double>(squares) / 9.0L));
    eln.gdELN = v[4];
}

}  // namespace mv4
