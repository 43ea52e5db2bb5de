#include "bathymetry/cell_terrain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace mv4 {

namespace {

// The nine elevations of a block, north to south, west to east, as the file
// holds them.
struct Block {
    std::int16_t v[9];
};

// Mean and population spread of a block; the centre is the cell's depth.
void blockTerrain(const Block& b, Eln& eln) {
    float sum = 0.0f;
    for (std::int16_t x : b.v) sum = static_cast<float>(static_cast<long double>(sum) + static_cast<float>(x));
    const float mean = static_cast<float>(static_cast<long double>(sum) / 9.0L);
    float squares = 0.0f;
    for (std::int16_t x : b.v) {
        const long double d = static_cast<long double>(static_cast<float>(x)) - mean;
        squares = static_cast<float>(squares + d * d);
    }
    // Population spread: divided by nine, not eight.
    eln.gdSDV = static_cast<float>(std::sqrt(static_cast<long double>(squares) / 9.0L));
    eln.gdELN = static_cast<float>(b.v[4]);
}

// The terrain of the block last worked out on this thread. The cells of a
// row share their relief row, and on cells finer than the relief grid's
// neighbouring cells share their relief cell too: the same nine elevations
// give the same depth and spread.
struct LastBlock {
    Block block{};
    Eln eln;
    bool valid = false;
};
thread_local LastBlock lastBlock;

// The relief row of the latitude last asked for on this thread: the same for
// every cell of a row.
struct LastRow {
    std::uint32_t lat = 0;
    int r0 = 0;
    bool valid = false;
};
thread_local LastRow lastRow;

}  // namespace

int reliefColumn(float cellLON) {
    return reliefCol((static_cast<long double>(cellLON) + 180.0L) * 30.0L + 1.0L);
}

void calc3x3(const ReliefGrid& grid, const Cell& cell, Eln& eln) {
    calc3x3(grid, cell, reliefColumn(cell.cellLON), eln);
}

void calc3x3(const ReliefGrid& grid, const Cell& cell, int c0, Eln& eln) {
    // The relief cell holding the centre; a centre on a row boundary belongs
    // to the row south of it, on a column boundary to the column east of it.
    LastRow& row0 = lastRow;
    const auto latBits = std::bit_cast<std::uint32_t>(cell.cellLAT);
    if (!row0.valid || row0.lat != latBits) {
        row0.r0 = reliefRow((90.0L - static_cast<long double>(cell.cellLAT)) * 30.0L + 1.0L);
        row0.lat = latBits;
        row0.valid = true;
    }
    const int r0 = row0.r0;

    // The 3 x 3 block, north to south, west to east. Rows beyond the poles
    // take the edge row; columns wrap around the globe.
    int cols[3];
    for (int k = 0; k < 3; ++k) {
        int c = (c0 - 2 + k) % kReliefCols;
        if (c < 0) c += kReliefCols;
        cols[k] = c + 1;
    }
    // Each elevation is compared with that of the last block as it is read,
    // in a register, rather than the block as a whole once it is stored.
    LastBlock& last = lastBlock;
    Block b;
    int differ = 0;
    for (int k = 0; k < 3; ++k) {
        const unsigned char* row = grid.row(std::clamp(r0 - 1 + k, 1, kReliefRows));
        for (int j = 0; j < 3; ++j) {
            const auto x = static_cast<std::int16_t>(ReliefGrid::sample(row, cols[j]));
            differ |= x ^ last.block.v[3 * k + j];
            b.v[3 * k + j] = x;
        }
    }
    // Values read from a relief file cut short meanwhile are zeros.
    grid.checkWhole();

    if (!last.valid || differ != 0) {
        blockTerrain(b, last.eln);
        last.block = b;
        last.valid = true;
    }
    eln = last.eln;
}

}  // namespace mv4
