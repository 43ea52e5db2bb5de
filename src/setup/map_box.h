#pragma once
// Start time, map box, search margin and search box, search-size check.

#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"

namespace mv4 {

// Returns the derived map values and sets rs.srch; stops on a confused box
// or a bad typSRCHrad, then checks iPARAM and nnSRCH.
MapValues mapBoxChecks(Platform& p, RunState& rs, const RunSettings& set, TextWriter& audit);

}  // namespace mv4
