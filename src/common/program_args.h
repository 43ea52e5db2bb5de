#pragma once
// The command-line arguments of the two programs: --help and --version, any
// other argument refused.

namespace mv4 {

// Returns -1 when the program should run (no arguments); otherwise prints
// the usage or the version (status 0) or refuses the argument with the usage
// on standard error (status 2) and returns that status.
int handleArguments(int argc, char** argv, const char* name, const char* version, const char* usage);

}  // namespace mv4
