#pragma once
// The uncertainty model: measurement, diversity and spatial terms.

#include <string_view>

#include "common/platform.h"
#include "common/run_state.h"

namespace mv4 {

// The full value range of parameter numbers 1..32; -99 where there is none.
float rngparam(int iPARAM);

// The larger ("max") or smaller ("min") of a and b, ignoring the null marker.
float rMAXMIN(Platform& p, std::string_view mode, float a, float b, float nul);

// totlUNC of an estimated cell; prints the report lines.
float cellUncertainty(Platform& p, const RunFixed& rs, const CellState& cs, int iPARAM);

}  // namespace mv4
