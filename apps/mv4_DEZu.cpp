/*
 * Command-line entry that turns the options into a Platform and hands it to run_interpolator.
 * parseArguments can end the program early; after it, applyOptions gets the console stream, and
 * only then is the Platform built on the stream chosen. The option answers, the console file's
 * name and the summary switch reach the run through the Platform's notes, so they are set before
 * it starts. closeConsoleFile gets the run's status and gives the exit status.
 */
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>

#include "common/program_args.h"
#include "setup/main_sequence.h"

namespace {

constexpr const char* kUsage =
    "Usage: mv4_DEZu [--drive DIR] [--project CODE] [--param N] [--console FILE]\n"
    "       mv4_DEZu --help | --version\n"
    "\n"
    "Thalvora seabed interpolator: maps one seabed property of a work area onto a\n"
    "regular latitude/longitude grid, with an uncertainty grid and a terrain grid.\n"
    "It asks for the work-area code and the parameter number on standard input;\n"
    "an answer given as an option takes the place of that prompt, and the console\n"
    "text is the same as with the answer typed.\n"
    "\n"
    "Options:\n"
    "  --drive DIR     directory that stands for drive C: (in place of MV4_DRIVE_C)\n"
    "  --project CODE  work-area code, one to three characters (ADR, NYB, ...)\n"
    "  --param N       parameter number, two digits from 12 to 30 (13 is Sand)\n"
    "  --console FILE  write the console text to FILE; the progress display and a\n"
    "                  short run summary go to the terminal (standard error)\n"
    "  --help          show this text and end\n"
    "  --version       show the program's version and end\n"
    "\n"
    "Reads, in the working directory c:\\Thalvora\\_mv4\\_Interp\\:\n"
    "  _<code>_ZUV.SET     settings of the work area\n"
    "  <code>_WWD.txt      point data (when the settings say y=PREPAREdataS)\n"
    "  _<code>_prx.tmp     proximity table made by prx_prep\n"
    "and the relief grid C:\\Thalvora\\_mv4\\_Bathy\\_Etopo2\\ETOPO2.dab.\n"
    "Writes the grids <code>_<sfx>_.asc, <code>_<sfx>u.asc, <code>_ITPb.asc, the point\n"
    "listing <code>_<sfx>_.txt, the audit report _<code>_<sfx>a.txt, the run summary\n"
    "_<code>_<sfx>s.json, the validation table _<code>_<sfx>v.csv (when samples are\n"
    "held back), the prepared data files and the work files _iXdata.tmp,\n"
    "_iXgrid.tmp, _iXlink.tmp, _datMTRX.tmp, with _iXbox.tmp and _iXprep.tmp saying\n"
    "what they were prepared for. Warnings go to standard error.\n"
    "\n"
    "Environment:\n"
    "  MV4_DRIVE_C        directory that stands for drive C: (default: the current\n"
    "                     directory); backslashes in names become \"/\"\n"
    "  MV4_PAUSE_SECONDS  length of the program's pauses in seconds (default 3)\n"
    "  MV4_THREADS        workers of the preparation and the cell loop (default:\n"
    "                     every CPU the run may use; 1 runs the plain loops)\n"
    "\n"
    "Exit status: 0 normal end, 1 a stop the program checks itself, 2 a file or\n"
    "record error (its message goes to standard error), or a bad option; 130, 141\n"
    "or 143 when Ctrl-C, a closed console or SIGTERM ended the run (its files\n"
    "closed whole).\n";

}  // namespace

int main(int argc, char** argv) {
    const mv4::ProgramSpec spec{"mv4_DEZu", "(Thalvora seabed interpolator) 1.0", kUsage, true, false};
    mv4::ProgramOptions opt;
    // A status of zero or more ends the program here with that status; a negative one lets the run
    // go on with what opt holds.
    if (int status = mv4::parseArguments(argc, argv, spec, opt); status >= 0) return status;
    // Buffers of 128 KiB and more are mapped on their own and go back to the
    // system when freed, so that what the preparation's workers held does
    // not stay with their threads through the cell loop.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 17);
    // Set before the run's first stream input or output. From here on, C stdio and the C++ streams
    // buffer apart, so mixing them on one descriptor could put text out of order.
    std::ios::sync_with_stdio(false);
    std::ofstream consoleFile;
    if (!mv4::applyOptions(opt, consoleFile)) return 2;
    // consoleFile is declared earlier and so outlives the platform that writes to it.
    mv4::Platform platform =
        mv4::Platform::fromEnvironment(std::cin, opt.console ? consoleFile : std::cout, std::cerr);
    // A reference into the platform, so the settings below are seen by the run.
    mv4::RunNotes& notes = platform.notes();
    notes.projectAnswer = opt.project;
    notes.parameterAnswer = opt.param;
    if (opt.console) notes.consoleName = *opt.console;
    // With --console the summary is shown even when standard error is redirected; without it, only
    // when standard error is a terminal.
    notes.showSummary = opt.console.has_value() || ::isatty(2) != 0;
    // Without --console the platform's own progress setting stays. With "--console out.txt
    // 2>err.log" the summary is on but the progress display is off.
    if (opt.console) platform.setProgress(::isatty(2) != 0);
    // The run is an argument of this call, so it has finished before closeConsoleFile starts on
    // the file.
    return mv4::closeConsoleFile(opt, consoleFile, mv4::run_interpolator(platform));
}
