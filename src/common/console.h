#pragma once
// Console lines and checked stops of the interpolator.

#include <streambuf>
#include <string>
#include <string_view>

#include "common/fortran_format.h"
#include "common/platform.h"

namespace mv4 {

// A console kept in memory, as a worker of the cell loop keeps the text of
// its cells until the writer emits it: what is written goes to the end of
// `text`. say and sayRaw append to it directly, without the stream.
class ConsoleText final : public std::streambuf {
public:
    std::string* text = nullptr;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
};

// Writes one console line and its line end.
void say(Platform& p, const FreeLine& line);
// Writes a line laid out by the caller (fixed fields) and its line end.
void sayRaw(Platform& p, std::string_view text);

// Prints the line, pauses and ends the run with CheckedStop.
[[noreturn]] void stopRun(Platform& p, const FreeLine& line);
// Prints the line and ends the run at once, without a pause.
[[noreturn]] void stopNow(Platform& p, const FreeLine& line);

// Reads a console answer; when the input has ended, prints
// "No more console input (stop)" and ends the run.
std::string askLine(Platform& p);

}  // namespace mv4
