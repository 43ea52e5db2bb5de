#include <iostream>

#include "common/program_args.h"
#include "proximity/converter.h"

namespace {

constexpr const char* kUsage =
    "Usage: prx_prep [--help | --version]\n"
    "\n"
    "Thalvora coastal proximity converter: turns a work area's proximity grid (an\n"
    "ESRI ASCII grid of distances to the coast in degrees, 0 on land) into the\n"
    "proximity table that mv4_DEZu reads cell by cell. It asks for the work-area\n"
    "code on standard input, then waits for Enter at \"process...\".\n"
    "\n"
    "Reads  c:\\Thalvora\\_mv4\\_Interp\\<code>_prx.asc\n"
    "Writes c:\\Thalvora\\_mv4\\_Interp\\_<code>_prx.tmp (one 8-character record per cell)\n"
    "\n"
    "Environment:\n"
    "  MV4_DRIVE_C        directory that stands for drive C: (default: the current\n"
    "                     directory); backslashes in names become \"/\"\n"
    "  MV4_PAUSE_SECONDS  length of the program's pauses in seconds (default 3)\n"
    "\n"
    "Exit status: 0 normal end, 1 a stop the program checks itself, 2 a file\n"
    "error (its message goes to standard error).\n";

}  // namespace

int main(int argc, char** argv) {
    if (int status = mv4::handleArguments(argc, argv, "prx_prep", "(Thalvora coastal proximity converter) 1.0", kUsage); status >= 0) return status;
    std::ios::sync_with_stdio(false);
    mv4::Platform platform = mv4::Platform::fromEnvironment(std::cin, std::cout, std::cerr);
    return prx::run_converter(platform);
}
