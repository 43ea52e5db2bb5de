#pragma once
// Opening the relief grid, preparing or reusing the data, output headers.

#include "bathymetry/relief_grid.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "index/cell_index.h"
#include "output/output_files.h"

namespace mv4 {

// Opens `grid`, runs or skips the preparation and opens the output files.
// A preparation keeps the numbers of the index files in `index` where it
// can (see prepareDATA).
OutputFiles inputPreparation(Platform& p, RunState& rs, const RunSettings& set, ReliefGrid& grid,
                             IndexInMemory* index = nullptr);

}  // namespace mv4
