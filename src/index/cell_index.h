#pragma once
// The cell index over the data box: index grid file (head of each index
// cell's chain) and index link file (next point of the chain).

#include <cstdint>
#include <span>

#include "common/extended_math.h"
#include "common/large_buffer.h"
#include "common/platform.h"
#include "common/run_state.h"

namespace mv4 {

// Size of the index grid laid over the data box with the map's cell size.
struct IndexGeometry {
    int nDyPT = 0;    // index rows
    int nDxPT = 0;    // index columns
    long nDxyPT = 0;  // nDxPT * nDyPT + 1, records of the index grid file
};

namespace detail {

// True when the processor has fisttp (SSE3), which stores an extended real as
// a whole number with its fraction dropped, whatever the rounding mode, so
// that no new x87 control word need be loaded for it.
extern const bool kHasTruncatingStore;

// Whole part of a quotient, the fraction dropped toward zero. A quotient
// beyond any grid (a cell size of 0, a position far off the box) is held at
// +-1e9 instead of overflowing; NaN gives 0. `truncatingStore` says whether
// fisttp may be used.
inline int wholeCells(long double q, bool truncatingStore = kHasTruncatingStore) {
    constexpr long double kLimit = 1.0e9L;
    if (!(q == q)) return 0;
    if (q >= kLimit) return static_cast<int>(kLimit);
    if (q <= -kLimit) return -static_cast<int>(kLimit);
#if defined(__x86_64__) && defined(__GNUC__)
    if (truncatingStore) [[likely]] {
        int whole;
        asm("fisttpl %0" : "=m"(whole) : "t"(q) : "st");
        return whole;
    }
#endif
    return wholeToInt(wholeTrunc(q));
}

}  // namespace detail

// Whole cells of size dgCELLsz from `from` to `to`: the difference over the
// cell size in extended precision, its fraction dropped toward zero. The
// quotient stays in extended precision: 0.5 over a cell of 0.05f is
// 9.99999985..., whose whole part is 9.
inline int cellsBetween(float from, float to, float dgCELLsz) {
    return detail::wholeCells((static_cast<long double>(to) - static_cast<long double>(from)) /
                              static_cast<long double>(dgCELLsz));
}
// Rows and columns from unrounded quotients over the data box.
IndexGeometry indexGeometry(const Datmxmn& box, float dgCELLsz);
// iDyPT: index row of a latitude, 1 = southernmost (fraction dropped toward zero).
int indexRow(float lat, const Datmxmn& box, float dgCELLsz);
// iDxPT: index column of a longitude, 1 = westernmost.
int indexCol(float lon, const Datmxmn& box, float dgCELLsz);
// xyREC of index cell (column x, row y): rows counted from the north.
inline long indexRecord(const IndexGeometry& g, int x, int y) {
    return static_cast<long>(g.nDyPT - y) * g.nDxPT + x;
}

// The rounded position of a work data record, as the index reads it back.
struct WorkPosition {
    float lat = 0.0f;
    float lon = 0.0f;
};

// What the F10.5 field of a position rounded to two decimals by decpt reads
// back as, found without laying the field out: the position itself while it
// is below 999 in size, NaN beyond (and for NaN), where only the field tells.
float positionAsReadBack(float rounded);

// Builds both index files over work data records 1 to n - 1. `known`, when
// it holds n - 1 positions, gives each record's position as its fields read
// back, in record order; a NaN latitude leaves that record to be read.
void gridINDX(Platform& p, const RunFixed& rs, long n, std::span<const WorkPosition> known = {});

// The rounded position of a work data record in four bytes: its latitude
// and longitude in hundredths above the bases of the preparation (the
// rounded position is the hundredths as a 4-byte real over 100, as decpt
// gives it), or kUnknownPosition where the index must read the record.
struct PackedPosition {
    std::uint16_t lat = 0;
    std::uint16_t lon = 0;
};
inline constexpr std::uint16_t kUnknownPosition = 0xFFFF;
// Hundredths of a degree below every position packed.
struct PositionBase {
    int lat = 0;
    int lon = 0;
};
// The base of positions within latMin..lonMin and up.
PositionBase positionBase(float latMin, float lonMin);
// One rounded coordinate (decpt to 2 decimals) packed above `base`: the
// coordinate itself while it is below 999 in size and within reach of the
// base, else unknown.
std::uint16_t packHundredths(float rounded, int base);
// A rounded coordinate given in hundredths (it is k as a 4-byte real over
// 100) packed above `base`; unknown beyond the base's reach.
inline std::uint16_t packWholeHundredths(long k, int base) {
    const long above = k - base;
    return above < 0 || above >= kUnknownPosition ? kUnknownPosition : static_cast<std::uint16_t>(above);
}
// The rounded coordinate of a packed one that is not unknown.
inline float unpackHundredths(std::uint16_t packed, int base) {
    return static_cast<float>(base + static_cast<int>(packed)) / 100.0f;
}

// The numbers of the index files as the index wrote them, kept for the
// search so that it need not read back and parse the files just written:
// heads[k - 1] is record k of the index grid file (1 to nDxyPT), links[iD - 1]
// record iD of the index link file (1 to n, the n-th 0). Both empty when the
// index kept no copy (the plain index, or one that stopped). They stand for
// the files only while the files hold exactly that many records.
struct IndexInMemory {
    LargeArray<std::int32_t> heads;
    LargeArray<std::int32_t> links;
};

// Memory of the data pass that the index takes over once the pass is done,
// instead of asking the system for as much again (new memory is cleared page
// by page before it is used): the packed positions of the records, each
// slot of which is overwritten with its record's index cell, and the counts
// of points per map cell, which become the heads of the chains. Both are
// left undefined, or taken over by `keep`.
struct IndexMemory {
    LargeArray<PackedPosition>* positions = nullptr;
    PositionBase base;
    LargeArray<int>* counts = nullptr;
    // When set, the numbers of both files as written are kept here (see
    // IndexInMemory), in the memory taken over, for the search.
    IndexInMemory* keep = nullptr;
};

// gridINDX with *memory.positions as the known positions.
void gridINDX(Platform& p, const RunFixed& rs, long n, IndexMemory memory);

// Threads that lay out the data preparation and the index: MV4_THREADS as
// the cell loop reads it, else one per CPU of the run; 1 keeps the plain
// loops. A setting that is no whole number gives the default here (the
// cell loop says so).
int preparationWorkers();

}  // namespace mv4
