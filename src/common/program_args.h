#pragma once
// The command lines of the two programs. An answer given as an option takes
// the place of that prompt's typed answer; the console text stays as it is.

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

}  // namespace mv4
