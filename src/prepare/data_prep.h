#pragma once
// Data preparation: the point data file filtered into the data holding,
// calibration hold-back and work data files, the data matrix and the index.

#include <optional>

#include "bathymetry/relief_grid.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "index/cell_index.h"

namespace mv4 {

// Runs the preparation for parameter column iPARAM; sets rs.datmxmn, saves
// the data box for reusing runs and builds the cell index. Stops the run
// (CheckedStop) when no point could be prepared. With `index` set, the
// numbers of the index files are kept there as well, where the index can
// keep them.
void prepareDATA(Platform& p, RunState& rs, const ReliefGrid& grid, int iPARAM, IndexInMemory* index = nullptr);

// The data box saved by the last preparation; empty when missing or damaged.
std::optional<Datmxmn> readSavedDataBox(const Platform& p);

}  // namespace mv4
