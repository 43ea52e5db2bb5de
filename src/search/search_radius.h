#pragma once
// The search radius of a cell by the settings' adjustment rule.

#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"

namespace mv4 {

// Radius in km for the cell in (column, row); reads the proximity table for
// rule "PRX". An unknown rule prints its line, pauses and stops the run.
float setsrch(Platform& p, const RunFixed& rs, const CellState& cs, const RecordFile& proximity,
              int column, int row);

// The proximity value of a cell: first six characters of its 8-character
// record, one F6.3 field; a bad record throws RecordError.
float readProximity(const RecordFile& proximity, long record);

}  // namespace mv4
