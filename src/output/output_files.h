#pragma once
// The three output grids (value, uncertainty, terrain) and the point listing.

#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"

namespace mv4 {

struct OutputFiles {
    TextWriter valueGrid;    // projectS_suffixS_.asc
    TextWriter uncGrid;      // projectS_suffixSu.asc
    TextWriter terrainGrid;  // projectS_ITPb.asc
    TextWriter listing;      // projectS_suffixS_.txt
};

// Prints its console lines, opens the four files and writes their headers.
OutputFiles ascgridhdrs(Platform& p, const RunFixed& rs);

// Body record of the value or uncertainty grid: F6.2 and a blank (widened).
void writeGridValue(TextWriter& f, float v);
// Body record of the terrain grid: F6.0 and a blank (widened).
void writeTerrainValue(TextWriter& f, float gdELN);
// Point listing record: F8.3,F8.3,F6.2,F6.2 separated by commas (widened).
void writeListingRecord(TextWriter& f, float cellLAT, float cellLON, float cellVAL, float cellPRXkm);

}  // namespace mv4
