#pragma once
// Warnings on standard error, beside the system's own console text: one line
// each, "mv4_DEZu: warning: ...", at most five of a kind, then at the end of
// the run the count of the rest of each kind. The run summary takes the same
// lines. Safe to call from several threads; the parallel passes hand their
// warnings over in line order, so that the lines and counts are the same at
// every number of workers.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv4 {

class Warnings {
public:
    static constexpr int kShownPerKind = 5;

    explicit Warnings(std::string program = "mv4_DEZu") : program_(std::move(program)) {}

    // Sends standard error's lines to `err` (nothing is shown without it).
    void setStream(std::ostream* err) { err_ = err; }

    // One warning of `kind`: shown at once while fewer than five of its kind
    // have been shown, otherwise only counted.
    void add(std::string_view kind, const std::string& text);

    // Counts n more of `kind` that are not shown (a pass that keeps only the
    // first five of each kind hands over the count of the rest).
    void addCounted(std::string_view kind, long n);

    // Shows, for each kind with more than five, the count of the rest; once.
    void finish();

    // The lines shown, and those finish shows, in their order.
    std::vector<std::string> lines() const;

    // How many of `kind` were added.
    long count(std::string_view kind) const;

private:
    void show(const std::string& text);
    std::string program_;
    std::ostream* err_ = nullptr;
    mutable std::mutex m_;
    std::map<std::string, long, std::less<>> counts_;
    std::vector<std::string> kinds_;  // in the order first seen
    std::vector<std::string> shown_;
    bool finished_ = false;
};

// The data lines of a preparation, counted by what became of them.
struct PointTally {
    long linesRead = 0;      // data lines read (the header not counted)
    long accepted = 0;       // nINbx
    long heldBack = 0;       // iCALIB
    long outsideBox = 0;     // a value, but outside the search box
    long outsideDepth = 0;   // inside the box, the interval outside the depth window
    long noValue = 0;        // "-" or -99 in the parameter's column
    long fewerColumns = 0;   // the line stops before the parameter's column
    long beyondLimit = 0;    // lines after the ten millionth, not read
};

// A number as a warning shows it: the shortest digits that read back as the
// value, without an exponent ("0.068769", "100000").
std::string numberText(float v);

// Text of an input as a one-line message shows it: control characters
// (a NUL, a tab, a carriage return) as \xNN, everything else as it stands.
std::string shownText(std::string_view text);

// What a run notes for its summary besides its own files.
struct RunNotes {
    Warnings warnings;
    std::optional<PointTally> points;  // set by a preparation
    bool auditWritten = false;         // the audit report was made: the summary goes beside it
    bool outputsOpen = false;          // the grids and listing were begun
    bool showSummary = false;          // a short summary goes to standard error
    std::optional<std::string> validationJson;
    // Answers given on the command line, each taken in place of its prompt's
    // typed answer once.
    std::optional<std::string> projectAnswer;
    std::optional<std::string> parameterAnswer;
    // Where the console text goes, for the message when it cannot be written.
    std::string consoleName = "standard output";
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

}  // namespace mv4
