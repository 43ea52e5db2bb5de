#pragma once
// prx_prep: the coastal proximity grid converted into the proximity table.

#include <string>

#include "common/platform.h"

namespace prx {

// "##.###" of a value rounded to three decimals, halves away from zero; false
// when the rounded value does not fit six characters.
bool formatProximity(double v, std::string& six);

// Runs the converter; returns the exit status.
int run_converter(mv4::Platform& p);

}  // namespace prx
