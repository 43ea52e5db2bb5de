#pragma once
// Terrain of a map cell: the centre value and the spread of the 3 x 3 block.

#include "bathymetry/relief_grid.h"
#include "common/run_state.h"

namespace mv4 {

// Sets eln.gdELN (value of the relief cell holding the centre) and eln.gdSDV
// (population spread of the 3 x 3 block) from cell.cellLAT/cellLON.
void calc3x3(const ReliefGrid& grid, const Cell& cell, Eln& eln);
// The same with the relief column of cell.cellLON already known (reliefColumn).
void calc3x3(const ReliefGrid& grid, const Cell& cell, int c0, Eln& eln);
// The relief column holding a centre's longitude; on a column boundary the
// column east of it.
int reliefColumn(float cellLON);

}  // namespace mv4
