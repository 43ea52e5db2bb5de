#pragma once
// The cell loop and the run end.

#include "bathymetry/relief_grid.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"
#include "output/output_files.h"

namespace mv4 {

// Visits every cell north to south, west to east, writes the output records,
// then the end time, and closes every file in the fixed order.
void cellLoop(Platform& p, RunState& rs, const RunSettings& set, const MapValues& map,
              ReliefGrid& grid, TextWriter& audit, OutputFiles& files);

}  // namespace mv4
