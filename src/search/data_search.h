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
    mutable MidLatMemo cosines;
    mutable SpiralLegs spiral;
};

// Fills cs.grd.nNBR, cs.pnt (and metaDS) for the current cell. Read failures
// are reported on the console and in the audit report and the walk goes on.
void srchdata(Platform& p, TextWriter& audit, const RunFixed& rs, CellState& cs,
              const SearchFiles& files, std::string_view mode, int nnSRCH,
              std::string_view nbrTYPs, std::string_view nnQUADs, std::string_view wghtngTYPs,
              std::string_view weightYNS, float radius);

}  // namespace mv4
