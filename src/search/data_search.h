#pragma once
// The neighbour search: a square spiral over the cell index, weighting
// distances, quadrant lists of eight, merged rank by rank.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"
#include "index/cell_index.h"
#include "search/search_memory.h"

namespace mv4 {

// Cosines of mid-latitudes a searcher has worked out, kept from one search to
// the next: the cells of a row share their centre's latitude, and prepared
// positions few latitudes. Belongs to one searcher (one worker) at a time.
struct MidLatMemo {
    std::uint32_t cellLAT = 0xFFFFFFFFu;  // bits of the centre's latitude they belong to
    std::uint32_t dgRAD = 0;              // bits of the degree factor
    std::array<std::uint32_t, 256> keys{};  // bits of a point's latitude, or none
    std::array<float, 256> values{};
};

// The legs of the square spiral around an own index cell for one radius,
// as far as searches with that radius have walked: each leg's start from the
// own cell, its direction and length, whether it is the last (longer than
// twice the radius) and, where rule "DST" is applied to whole legs, the
// positions on it within the radius. Belongs to one searcher at a time.
struct SpiralLegs {
    struct Leg {
        int dx;   // start of the leg, from the own index cell
        int dy;
        int leg;  // its length
        int lo;   // positions lo..hi of the leg (1..leg, or those within the radius)
        int hi;
        signed char dir;  // +1 east or north, -1 west or south
        bool alongX;      // along the columns (east or west)
        bool last;        // longer than twice the radius: the walk ends after it
    };
    std::uint32_t Rc = 0xFFFFFFFFu;  // bits of the radius in index cells they belong to
    bool withinOnly = false;         // lo..hi keep only the positions within the radius
    std::vector<Leg> legs;
    // Where rule "DST" keeps only the positions within the radius: the disc
    // of index cells the walk reads, as the square of `half` cells around
    // the own one, each with its place in the walk's order (-1 where the
    // walk reads nothing), and for each row of the square the largest
    // column offset read (-1 for none). `half` is -1 while not laid out,
    // -2 where the disc is too large to be kept so.
    int half = -1;
    std::vector<std::int32_t> order;
    std::vector<int> rowReach;
    std::vector<std::int32_t> afterLeg;  // per leg: the place of the first cell read after it
    // For each column of the square the largest row offset read (-1 for
    // none), where every column of the disc is one run of rows around the
    // own cell's; empty where not.
    std::vector<int> colReach;
    // Per place in the walk's order: its column and row offset from the own cell.
    std::vector<std::int16_t> placeDx;
    std::vector<std::int16_t> placeDy;
};

// The points around the row of cells a searcher works along, for rule "DST"
// over a whole in-memory copy: the points of the band of index rows within
// the radius of the row's own index row, in the columns the cells of a
// stretch of the row can reach, by column, then row, then chain, with what
// follows from the row's latitude worked out once. A cell of the stretch
// takes from each column within the radius the run of rows within it.
// Belongs to one searcher at a time.
struct RowWindow {
    struct Point {
        double ns2;            // the square of the centre's latitude less the point's, as the distance takes it
        float lat;
        float lon;
        float k;               // cosine of the mid-latitude of centre and point
        float gdELN;
        // Its index row's line in the disc's table of walk places, at the
        // own column, plus its index column: less the own index column, the
        // place of its cell in the table.
        std::int32_t placeX;
        const SearchMemory::Step* step;  // the point in the in-memory copy
        std::uint8_t westQuadrant;       // its quadrant (from 0) where it lies west of the centre: 3 north, 2 south
        char lastMetaDS;                 // the code of the last record of its index cell
    };
    const void* memory = nullptr;         // the copy it was taken from
    std::uint32_t cellLAT = 0xFFFFFFFFu;  // bits of the row's latitude
    std::uint32_t Rc = 0xFFFFFFFFu;       // bits of the radius in index cells
    std::uint32_t dgRAD = 0;
    int iDyPT = 0;
    int x0 = 1;           // own index columns x0..x1 it serves
    int x1 = 0;
    bool usable = false;  // false where the points are too dense for it, or not all plain numbers
    // Per index column x0 - half .. x1 + half (2 * half + 2 entries each):
    // the first point of each index row from half south of the own one to
    // half north, then the column's end.
    std::vector<std::int32_t> cellStart;
    std::vector<Point> points;
    long searches = 0;  // searches taken from a window so far (for tests and benchmarks)
};

// What a searcher worked out last from its radius in index cells and from
// its centre's latitude, which the cells of a row share.
struct RadiusMemo {
    std::uint32_t Rc = 0xFFFFFFFFu;  // bits of the radius in index cells
    long long withinRc = 0;          // the largest square of a distance within it
    std::uint32_t cellLAT = 0xFFFFFFFFu;  // bits of the centre's latitude,
    std::uint32_t dgRAD = 0;              // the degree factor
    float largest = -1.0f;                // and the largest |latitude| of the in-memory copy
    double kLow = 0.0;                    // the lower bound of the mid-latitude cosines
};

// The index geometry a searcher worked out last, from the data box and the
// cell size (by their bits), and the index row of the centre's latitude,
// which the cells of a row share.
struct IndexMemo {
    std::array<std::uint32_t, 5> boxAndSize{};  // bits of latDATmin, lonDATmin, latDATmax, lonDATmax, dgCELLsz
    bool held = false;
    IndexGeometry g{};
    std::uint32_t cellLAT = 0;
    bool rowHeld = false;
    int iDyPT = 0;
};

// The console line a searcher said last for its radius.
struct SearchLine {
    std::uint32_t radius = 0;
    std::uint32_t Rc = 0;
    bool held = false;
    std::string text;
};

// The three record files the search reads, opened by the cell loop.
struct SearchFiles {
    RecordFile data;  // work data file, records of 98
    RecordFile grid;  // index grid file, records of 9
    RecordFile link;  // index link file, records of 9
    // Records a walk could not read and passed over, for the run end to
    // report; the first of them by file and record number.
    mutable long passedOver = 0;
    mutable std::string firstPassedFile;
    mutable long firstPassedRecord = 0;
    // When set, records are taken from this copy of the three files, and the
    // files themselves need not be open; searches over the copy keep their
    // cosines in `cosines`.
    const SearchMemory* memory = nullptr;
    // When set, the numbers of the index files as the preparation wrote
    // them, which the search's copy takes over where they stand for the
    // files as opened.
    IndexInMemory* written = nullptr;
    mutable MidLatMemo cosines;
    mutable SpiralLegs spiral;
    mutable RowWindow window;
    mutable SearchLine searchLine;
    mutable RadiusMemo radiusMemo;
    mutable IndexMemo indexMemo;
};

// Fills cs.grd.nNBR, cs.pnt (and metaDS) for the current cell. Read failures
// are reported on the console and in the audit report and the walk goes on.
void srchdata(Platform& p, TextWriter& audit, const RunFixed& rs, CellState& cs,
              const SearchFiles& files, std::string_view mode, int nnSRCH,
              std::string_view nbrTYPs, std::string_view nnQUADs, std::string_view wghtngTYPs,
              std::string_view weightYNS, float radius);

}  // namespace mv4
