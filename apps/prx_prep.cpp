/*
 * Command-line entry of the proximity converter: it settles the options, builds a Platform on the
 * chosen console stream and passes it to run_converter. A work-area code from the command line is
 * queued as an input line instead of being stored in the notes, so the converter reads it like a
 * typed one. The queueing has to come before the run, and the console file is closed after it.
 */
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>

#include "common/program_args.h"
#include "proximity/converter.h"

namespace {

// Adjacent literals join into one string, so each line of the text carries its own newline. The
// exit codes listed here have to agree with the returns in main, such as 2 when applyOptions
// fails.
constexpr const char* kUsage =
    "Usage: prx_prep [--drive DIR] [--project CODE] [--console FILE]\n"
    "       prx_prep --help | --version\n"
    "\n"
    "Thalvora coastal proximity converter: turns a work area's proximity grid (an\n"
    "ESRI ASCII grid of distances to the coast in degrees, 0 on land) into the\n"
    "proximity table that mv4_DEZu reads cell by cell. It asks for the work-area\n"
    "code on standard input, then waits for Enter at \"process...\"; a code given\n"
    "as an option takes the place of the first answer, and the console text is the\n"
    "same as with the code typed.\n"
    "\n"
    "Options:\n"
    "  --drive DIR     directory that stands for drive C: (in place of MV4_DRIVE_C)\n"
    "  --project CODE  work-area code, exactly three characters (ADR, NYB, ...)\n"
    "  --console FILE  write the console text to FILE instead of standard output\n"
    "  --help          show this text and end\n"
    "  --version       show the program's version and end\n"
    "\n"
    "Reads  c:\\Thalvora\\_mv4\\_Interp\\<code>_prx.asc\n"
    "Writes c:\\Thalvora\\_mv4\\_Interp\\_<code>_prx.tmp (one 8-character record per cell)\n"
    "   and c:\\Thalvora\\_mv4\\_Interp\\_<code>_prx.hdr (the grid's six header lines, by\n"
    "       which mv4_DEZu checks that the table was made for its map)\n"
    "\n"
    "Environment:\n"
    "  MV4_DRIVE_C        directory that stands for drive C: (default: the current\n"
    "                     directory); backslashes in names become \"/\"\n"
    "  MV4_PAUSE_SECONDS  length of the program's pauses in seconds (default 3)\n"
    "\n"
    "Exit status: 0 normal end, 1 a stop the program checks itself, 2 a file\n"
    "error (its message goes to standard error), or a bad option; 130, 141 or\n"
    "143 when Ctrl-C, a closed console or SIGTERM ended the run (an earlier\n"
    "table is kept).\n";

}  // namespace

int main(int argc, char** argv) {
    const mv4::ProgramSpec spec{"prx_prep", "(Thalvora coastal proximity converter) 1.0", kUsage, false, true};
    mv4::ProgramOptions opt;
    // Zero or more is a final exit status; a negative value means carry on.
    if (int status = mv4::parseArguments(argc, argv, spec, opt); status >= 0) return status;
    std::ios::sync_with_stdio(false);
    std::ofstream consoleFile;
    if (!mv4::applyOptions(opt, consoleFile)) return 2;
    // Standard input stays connected even when --project is given, because the wait for Enter at
    // "process..." still reads from it.
    mv4::Platform platform = mv4::Platform::fromEnvironment(std::cin, opt.console ? consoleFile : std::cout, std::cerr);
    // The code given as an option is read as the first answer line.
    if (opt.project) platform.answerFirst(*opt.project);
    if (opt.console) platform.notes().consoleName = *opt.console;
    // The converter runs first, as an argument; its status then goes through closeConsoleFile,
    // which gives the exit status.
    return mv4::closeConsoleFile(opt, consoleFile, prx::run_converter(platform));
}
