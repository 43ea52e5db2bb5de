#pragma once
// The cell loop and the run end.

#include "bathymetry/relief_grid.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"
#include "index/cell_index.h"
#include "output/output_files.h"

namespace mv4 {

// The distance to the coast of proximity record k, degrees: the F6.3 field
// of its first six characters. A record beyond the table or a field that is
// not a number throws RecordError naming the table and the record.
float cellProximity(const RecordFile& proximity, long k);

// Visits every cell north to south, west to east, writes the output records,
// then the end time, and closes every file in the fixed order. `index`, when
// it holds the numbers of the index files as the preparation wrote them, is
// taken over by the search instead of reading the files back.
void cellLoop(Platform& p, RunState& rs, const RunSettings& set, const MapValues& map,
              ReliefGrid& grid, TextWriter& audit, OutputFiles& files, IndexInMemory* index = nullptr);

}  // namespace mv4
