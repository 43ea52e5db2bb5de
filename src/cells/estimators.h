#pragma once
// The cell estimators: average, median and inverse-distance weighting.

#include "common/platform.h"
#include "common/run_state.h"

namespace mv4 {

// Mean, population variance and standard error; prints two trace lines.
void gridAVG(Platform& p, CellState& cs);
// Median (the first value for n of 2 or less), a third of the range squared.
void gridmed(CellState& cs);
// Inverse-distance weighting with the integer power idwPWR.
void grididw(Platform& p, CellState& cs, int idwPWR);
// grididw, also forming the weighted distance of the neighbours from the
// cell centre (longitude differences scaled by c) as the uncertainty model
// does, beside the estimate's sums; false where it cannot be told from the
// extended sum, which the model then works out itself.
bool grididwWithDistance(Platform& p, CellState& cs, int idwPWR, float c, float& spatDSTC);
// The weighted distance of a cell's neighbours, where it could be told.
struct IdwDistance {
    bool known = false;
    float spatDSTC = 0.0f;
};
// grididwWithDistance for 1 to kMostTogether cells at once (the sums of all
// side by side), cell k's longitudes scaled by c[k], without the report
// lines of neighbours lacking a distance: the caller says those of each
// cell where its text goes.
inline constexpr int kMostTogether = 4;
void grididwSeveralWithDistance(CellState* const* cells, int count, int idwPWR, const float* c, IdwDistance* out);
// The report line of each neighbour without a usable distance.
void sayMissingDistances(Platform& p, const CellState& cs);
// In-place heapsort of a(1..n) into ascending order.
void sortn(int n, Slots32<float>& a);

}  // namespace mv4
