#pragma once
// What the GDAL/OGR tools share: strict number reading, a temporary folder,
// running a program without a shell, reading a setting the way the
// interpolator does, and the parameter table.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mv4tools {

// A mistake in the command line: the tool prints it with its usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole text as a finite decimal number (blanks around it allowed, no
// thousands separators); with decimalComma a single "," stands for the point.
std::optional<double> parseNumber(std::string_view text, bool decimalComma = false);

// A folder under $TMPDIR (or /tmp) removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs argv[0] (found on the PATH) with the arguments as they are, no shell,
// standard output into stdoutFile (or left alone when empty), standard error
// into stderrFile (or left alone). The exit status, or -1 when it could not
// start or was killed.
int runProgram(const std::vector<std::string>& argv, const std::string& stdoutFile = "",
               const std::string& stderrFile = "");

// The value the settings file sets for KEY: the last line holding "=KEY" among
// the first 100 lines before "=EndSetup", comment lines (a leading apostrophe)
// left out; its first `width` characters up to the first "=", blanks trimmed.
// Empty when no line sets it; throws when the file cannot be read.
std::optional<std::string> settingValue(const std::string& file, const std::string& key, int width);

// Suffix, name and unit of a parameter number, as the interpolator names the
// parameters; empty for a number without a suffix.
struct ParamInfo {
    std::string suffix;  // "SND"
    std::string name;    // "Sand"
    std::string unit;    // "%", "phi", "m/s" or empty
};
std::optional<ParamInfo> paramInfo(int iPARAM);

}  // namespace mv4tools
