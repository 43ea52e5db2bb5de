#include <malloc.h>

#include <iostream>

#include "common/program_args.h"
#include "setup/main_sequence.h"

namespace {

constexpr const char* kUsage =
    "Usage: mv4_DEZu [--help | --version]\n"
    "\n"
    "Thalvora seabed interpolator: maps one seabed property of a work area onto a\n"
    "regular latitude/longitude grid, with an uncertainty grid and a terrain grid.\n"
    "It asks for the work-area code and the parameter number on standard input.\n"
    "\n"
    "Reads, in the working directory c:\\Thalvora\\_mv4\\_Interp\\:\n"
    "  _<code>_ZUV.SET     settings of the work area\n"
    "  <code>_WWD.txt      point data (when the settings say y=PREPAREdataS)\n"
    "  _<code>_prx.tmp     proximity table made by prx_prep\n"
    "and the relief grid C:\\Thalvora\\_mv4\\_Bathy\\_Etopo2\\ETOPO2.dab.\n"
    "Writes the grids <code>_<sfx>_.asc, <code>_<sfx>u.asc, <code>_ITPb.asc, the point\n"
    "listing <code>_<sfx>_.txt, the audit report _<code>_<sfx>a.txt, the prepared data\n"
    "files and the work files _iXdata.tmp, _iXgrid.tmp, _iXlink.tmp, _datMTRX.tmp.\n"
    "\n"
    "Environment:\n"
    "  MV4_DRIVE_C        directory that stands for drive C: (default: the current\n"
    "                     directory); backslashes in names become \"/\"\n"
    "  MV4_PAUSE_SECONDS  length of the program's pauses in seconds (default 3)\n"
    "  MV4_THREADS        workers of the preparation and the cell loop (default:\n"
    "                     every CPU the run may use; 1 runs the plain loops)\n"
    "\n"
    "Exit status: 0 normal end, 1 a stop the program checks itself, 2 a file or\n"
    "record error (its message goes to standard error).\n";

}  // namespace

int main(int argc, char** argv) {
    if (int status = mv4::handleArguments(argc, argv, "mv4_DEZu", "(Thalvora seabed interpolator) 1.0", kUsage); status >= 0) return status;
    // Buffers of 128 KiB and more are mapped on their own and go back to the
    // system when freed, so that what the preparation's workers held does
    // not stay with their threads through the cell loop.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 17);
    std::ios::sync_with_stdio(false);
    mv4::Platform platform = mv4::Platform::fromEnvironment(std::cin, std::cout, std::cerr);
    return mv4::run_interpolator(platform);
}
