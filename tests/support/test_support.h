#pragma once
// Test helpers: a temporary folder standing for drive C:, running the built
// programs in it with answers on standard input, whole-file reads and writes.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv4test {

// A fresh temporary directory that stands for drive C:, with the working
// directory c:\Thalvora\_mv4\_Interp\ made inside. Removed at destruction.
class DriveFolder {
public:
    DriveFolder();
    ~DriveFolder();
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    const std::string& root() const { return root_; }
    // Real path of a Windows-style name ("c:\Thalvora\_mv4\_Interp\x").
    std::string path(std::string_view windowsName) const;
    // Real path of a name in the working directory.
    std::string work(std::string_view name) const;
    void write(std::string_view windowsName, std::string_view content) const;
    std::string read(std::string_view windowsName) const;
    bool exists(std::string_view windowsName) const;

private:
    std::string root_;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `exe` with MV4_DRIVE_C set to the folder and MV4_PAUSE_SECONDS=0,
// `input` on standard input; `env` adds or replaces variables.
RunResult runProgram(const std::string& exe, const DriveFolder& drive, std::string_view input,
                     const std::vector<std::pair<std::string, std::string>>& env = {});

// Like runProgram, with command-line arguments.
RunResult runProgramWithArgs(const std::string& exe, const DriveFolder& drive,
                             const std::vector<std::string>& args, std::string_view input);

RunResult runInterpolator(const DriveFolder& drive, std::string_view input,
                          const std::vector<std::pair<std::string, std::string>>& env = {});
RunResult runConverter(const DriveFolder& drive, std::string_view input,
                       const std::vector<std::pair<std::string, std::string>>& env = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view content);

// Replaces the clock values after "Date(YY MM DD)=" by " <clock>", and the
// run summary's "elapsed_s" by "<elapsed>", so that start and end time lines
// and summaries can be compared.
std::string maskClock(std::string text);

// Joins lines, each followed by `eol` ("\n" for the console, "\r\n" for files).
std::string lines(const std::vector<std::string>& ls, std::string_view eol = "\n");

// Expected text as a list of lines, joined with + and laid out by lines().
using Lines = std::vector<std::string>;
Lines operator+(Lines a, const Lines& b);
// The lines as a file holds them, each ended by CR LF.
inline std::string crlf(const Lines& ls) { return lines(ls, "\r\n"); }

// The name of an installed German locale with a comma as its decimal mark
// ("de_DE.UTF-8" or its other spelling "de_DE.utf8"), or "" when none is
// installed. Tests that need it fail, never skip, without it: the test
// machine installs and generates it.
std::string germanLocale();

// The working directory, as the programs name it.
inline const std::string kWork = "c:\\Thalvora\\_mv4\\_Interp\\";

}  // namespace mv4test
