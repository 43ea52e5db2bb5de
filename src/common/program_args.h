#pragma once
// The command lines of the two programs. An answer given as an option takes
// the place of that prompt's typed answer; the console text stays as it is.

#include <fstream>
#include <iosfwd>
#include <optional>
#include <streambuf>
#include <string>

namespace mv4 {

inline constexpr const char* kProgramVersion = "1.0";

// What a program takes on its command line.
struct ProgramSpec {
    const char* name;     // "mv4_DEZu"
    const char* version;  // shown by --version after the name
    const char* usage;    // --help text; also shown, on standard error, after a bad option
    bool takesParam;      // --param belongs to the interpolator only
    bool codeOfThree;     // the converter wants exactly three characters
};

struct ProgramOptions {
    std::optional<std::string> drive;    // --drive DIR, in place of MV4_DRIVE_C
    std::optional<std::string> project;  // --project CODE, the first prompt's answer
    std::optional<std::string> param;    // --param N, the parameter prompt's answer
    std::optional<std::string> console;  // --console FILE, the console text goes there
};

// Reads the options. Returns -1 when the program should run; otherwise it has
// printed the usage or the version (status 0), or a one-line reason and the
// usage on standard error (status 2), and returns that status.
int parseArguments(int argc, char** argv, const ProgramSpec& spec, ProgramOptions& opt);

// What both programs do with their options before a run: the drive as an
// absolute path in MV4_DRIVE_C, so that the names the run shows hold
// wherever they are read, and the file of --console made. False, after a
// one-line message on standard error, when that file cannot be made.
bool applyOptions(const ProgramOptions& opt, std::ofstream& consoleFile);

// The status after a run whose console went to the file of --console: a
// close that fails turns a normal end into status 2, with a message (a
// console that failed during the run has been reported by the run).
int closeConsoleFile(const ProgramOptions& opt, std::ofstream& consoleFile, int status);

}  // namespace mv4
