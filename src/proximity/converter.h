#pragma once
// prx_prep: the coastal proximity grid converted into the proximity table.

#include <string>
#include <string_view>

#include "common/platform.h"

namespace prx {

// "##.###" of a value rounded to three decimals, halves away from zero; false
// when the rounded value does not fit six characters.
bool formatProximity(double v, std::string& six);

// The numeric value of a grid token: its leading decimal number (sign, digits,
// point, exponent), read as a double; "nan" and "inf" (any case, signed)
// give those values; any other empty or non-numeric token gives 0.
double tokenValue(std::string_view token);

// Runs the converter; returns the exit status. Colours are written only when
// the console is the program's standard output and that is a terminal.
int run_converter(mv4::Platform& p);

// Runs the converter with the colour sequences on or off.
int run_converter(mv4::Platform& p, bool colours);

}  // namespace prx
