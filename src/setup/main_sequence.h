#pragma once
// The interpolator's main sequence.

#include "common/platform.h"

namespace mv4 {

// Runs the interpolator; returns the exit status (0 normal end, 1 checked
// stop, 2 record error).
int run_interpolator(Platform& p);

}  // namespace mv4
