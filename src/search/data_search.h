#pragma once
// The neighbour search: a square spiral over the cell index, weighting
// distances, quadrant lists of eight, merged rank by rank.

#include <string>
#include <string_view>

#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"

namespace mv4 {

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
};

// Fills cs.grd.nNBR, cs.pnt (and metaDS) for the current cell. Read failures
// are reported on the console and in the audit report and the walk goes on.
void srchdata(Platform& p, TextWriter& audit, const RunFixed& rs, CellState& cs,
              const SearchFiles& files, std::string_view mode, int nnSRCH,
              std::string_view nbrTYPs, std::string_view nnQUADs, std::string_view wghtngTYPs,
              std::string_view weightYNS, float radius);

}  // namespace mv4
