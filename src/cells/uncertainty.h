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

// The cosine that scales a cell's longitude differences: of its own latitude.
float spatialCosine(const RunFixed& rs, const CellState& cs);

// The distance of neighbours 1..nNBR from the cell centre in degrees of
// latitude, longitude differences scaled by c, in doubles: dist[0..nNBR-1].
void centreDistances(const CellState& cs, float c, double* dist);

// totlUNC of an estimated cell; prints the report lines. spatDSTC, when
// given, is the weighted distance of the neighbours already formed from the
// cell's weights (grididwWithDistance).
float cellUncertainty(Platform& p, const RunFixed& rs, const CellState& cs, int iPARAM,
                      const float* spatDSTC = nullptr);

}  // namespace mv4
