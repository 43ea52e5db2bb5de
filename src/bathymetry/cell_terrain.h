#pragma once
// Terrain of a map cell: the centre value and the spread of the 3 x 3 block.

#include "bathymetry/relief_grid.h"
#include "common/run_state.h"

namespace mv4 {

// Sets eln.gdELN (value of the relief cell holding the centre) and eln.gdSDV
// (population spread of the 3 x 3 block) from cell.cellLAT/cellLON.
void calc3x3(const ReliefGrid& grid, const Cell& cell, Eln& eln);

}  // namespace mv4
