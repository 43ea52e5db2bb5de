#pragma once
// What the data pass notes about the lines of the point data file beside its
// own console text: lines not accepted, counted by reason; fields that the
// digit rule reads as a number though they hold none, and blank fields that
// read as 0; lines holding a double quote; a value too wide for its field;
// and, when no point could be prepared, hints from what the lines look like.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/platform.h"
#include "common/run_state.h"
#include "common/text_parse.h"
#include "common/warnings.h"

namespace mv4 {

// What the six numbers of a data line (columns 1 to 5, then the parameter's
// column) showed as they were read, two bits each from the lowest: 1, the
// field is blank; 2, its text is no plain number (nor the "-" of a missing
// value).
using FieldMarks = unsigned;

// The notes of a run of data lines, kept in line order so that the notes of
// the chunks of a parallel pass add up to those of the plain loop.
class LineNotes {
public:
    // `pointFile` is the name of the point data file as the console shows it.
    LineNotes() = default;
    LineNotes(int iPARAM, std::string pointFile) : iPARAM_(iPARAM), pointFile_(std::move(pointFile)) {}

    // Data line iD (1 for the first after the header) as split, whether its
    // parameter value is missing, and the marks of its columns 1 to 5 and of
    // the parameter's column as they were read.
    // `mayQuote` false says that the line holds no double quote.
    void look(std::string_view text, const LineFields& f, long iD, bool valueMissing, FieldMarks marks,
              bool mayQuote = true);
    // A line with a value that lies outside the search box (inBox false) or,
    // inside it, outside the depth window.
    void outside(bool inBox) { ++(inBox ? tally.outsideDepth : tally.outsideBox); }

    // Adds the notes of the lines after these.
    void append(const LineNotes& later);
    void clear();

    // Hands the warnings to the run's collector, in line order.
    void report(Warnings& w) const;

    PointTally tally;  // only the reasons of lines not accepted are counted here

private:
    struct Kept {
        int kind;
        std::string text;
    };
    static constexpr int kKinds = 3;
    void note(int kind, std::string text);
    int iPARAM_ = 0;
    std::string pointFile_;
    std::vector<Kept> kept_;                  // the first five of each kind
    std::array<long, kKinds> counts_{};       // all of each kind
};

// The kinds of warning, as the run summary names them.
inline constexpr std::array<const char*, 3> kLineWarningKinds{
    "point file fields that are not numbers", "blank point file fields read as 0", "point file lines holding a double quote"};

// Throws the record error naming the point file line and column when the
// position or the value of a point to be used cannot be laid out in its
// field of the work data file, which the search could then not read back.
// (Carried-through numbers too wide for their fields read back as missing.)
void checkFieldsFit(const LineFields& f, long iD, int iPARAM, float lat, float lon, float value,
                    const std::string& pointFile);

// The count of lines beyond the line limit and of lines not accepted, once
// the pass is over.
void reportPass(Platform& p, const PointTally& t, long limit, const std::string& pointFile);

// When no point could be prepared: hints from the first lines of the point
// file (header included) and the counts of the pass.
void reportNoData(Platform& p, const RunState& rs, int iPARAM, const PointTally& t,
                  const std::vector<std::string>& firstLines, const std::string& pointFile);

}  // namespace mv4
