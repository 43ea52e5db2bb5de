/*
 * Turns what the data pass sees in single lines into warnings, and the totals of the pass into a
 * summary and hints. LineNotes counts every note by kind but stores the text of just the first
 * few, so that chunks appended in line order give the same notes as one continuous run. report
 * then passes the stored texts and the remaining counts to the collector. checkFieldsFit stands
 * apart, since it stops the run with a record error instead of noting something. The two functions
 * at the end work from a finished tally, the last one also from a sample of raw lines.
 */
#include "prepare/line_notes.h"

#include <cmath>
#include <iterator>
#include <string>

namespace mv4 {

namespace {

// These values index both counts_ and kLineWarningKinds, so their order must match the names
// there. They are not the field marks: mark 2 means no number, which is kind 0 here.
enum Kind { kNotNumber = 0, kBlank = 1, kQuote = 2 };

// Strips spaces only, so a trailing tab stays. The result still points into the caller's text.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A field of width w (d decimals, fewer where the number needs the room)
// holds v when its whole part rounded, a point and a sign fit: when the
// `room` digits left beside the point and the sign hold |v| rounded to a
// whole number, halves to even. From one digit up 10^room is even, so that
// is |v| below 10^room - 1/2, which a double holds exactly and compares with
// the float's exact value; NaN fits no field. Every line to be used is
// checked, so the bound is looked up rather than worked out.
bool fits(float v, int w) {
    // Indexed by room: width 6 leaves 5 digits for a positive number, which must be below 99999.5,
    // and 4 for a negative one, below 9999.5. Entry 0 is a filler the lookup never reaches.
    static constexpr double kBelow[] = {-1.0,        9.5,         99.5,         999.5,         9999.5,         99999.5,
                                        999999.5,    9999999.5,   99999999.5,   999999999.5,   9999999999.5,   99999999999.5,
                                        999999999999.5, 9999999999999.5, 99999999999999.5, 999999999999999.5};
    const int room = w - 1 - (std::signbit(v) ? 1 : 0);
    if (room >= 1 && room < static_cast<int>(std::size(kBelow))) return std::fabs(static_cast<double>(v)) < kBelow[room];
    // Works the bound out for a room the table does not cover. The widths 10 and 6 used in this
    // file leave 4 to 9 digits and so stay in the table.
    const long double whole = std::nearbyint(std::fabs(static_cast<long double>(v)));
    return whole < std::pow(10.0L, room);
}

// Commas of the part of a line that is split into columns.
long commasOf(std::string_view text) {
    // Cutting at 512 keeps commas further right from counting as columns.
    text = text.substr(0, 512);
    long n = 0;
    for (char ch : text) n += ch == ',';
    return n;
}

std::string lineOf(const std::string& file, long iD) {
    return "point file " + file + ", line " + std::to_string(iD + 1);
}

}  // namespace

// The count rises even when the text is dropped, which lets report tell how many notes were not
// shown.
void LineNotes::note(int kind, std::string text) {
    if (++counts_[static_cast<std::size_t>(kind)] <= Warnings::kShownPerKind) kept_.push_back({kind, std::move(text)});
}

void LineNotes::look(std::string_view text, const LineFields& f, long iD, bool valueMissing, FieldMarks marks,
                     bool mayQuote) {
    // Checked before the missing value returns, so a quote is noted even on a line that gives no
    // point.
    if (mayQuote && text.substr(0, 1024).find('"') != std::string_view::npos)
        note(kQuote, lineOf(pointFile_, iD) + " holds a double quote: a comma inside quotes still ends a column");
    // Column k comes after k - 1 commas: for parameter 12, a line with 10 commas has too few
    // columns, and one with 11 has the column but no value. Blank or odd fields of such a line are
    // not noted.
    if (valueMissing) {
        // A line that stops before the parameter's column reads "-" there.
        if (commasOf(text) < iPARAM_ - 1) ++tally.fewerColumns;
        else ++tally.noValue;
        return;
    }
    if (marks == 0) return;
    int n = 0;
    // Takes two bits for each column in this order. With marks 36 (binary 100100), column 2 has
    // mark 1 and is blank, column 3 has mark 2 and is no number. n must advance for unmarked
    // columns too, so it is raised before the skip.
    for (int k : {1, 2, 3, 4, 5, iPARAM_}) {
        const FieldMarks m = (marks >> (2 * n++)) & 3u;
        if (m == 0) continue;
        const std::string_view v = trimRight(f(k));
        if (m == 1) {
            note(kBlank, lineOf(pointFile_, iD) + ", column " + std::to_string(k) + ": blank field, read as 0");
        } else {
            note(kNotNumber, lineOf(pointFile_, iD) + ", column " + std::to_string(k) + ": \"" + shownText(v) +
                                 "\" is not a number, read as " + numberText(str2num(v)));
        }
    }
}

// The argument must cover lines after those already noted, or the wrong texts would be kept. Only
// the four reasons for rejecting a line are summed from the tally.
void LineNotes::append(const LineNotes& later) {
    tally.outsideBox += later.tally.outsideBox;
    tally.outsideDepth += later.tally.outsideDepth;
    tally.noValue += later.tally.noValue;
    tally.fewerColumns += later.tally.fewerColumns;
    for (const Kept& k : later.kept_)
        if (counts_[static_cast<std::size_t>(k.kind)]++ < Warnings::kShownPerKind) kept_.push_back(k);
    // The loop above counted just the notes whose text was stored, so the rest are added here.
    // With five kept per kind, 3 notes here and 7 later: the loop raises the count to 8 and keeps
    // two more texts, then 7 - 5 = 2 makes it 10.
    for (int k = 0; k < kKinds; ++k) {
        const long shown = std::min<long>(later.counts_[static_cast<std::size_t>(k)], Warnings::kShownPerKind);
        counts_[static_cast<std::size_t>(k)] += later.counts_[static_cast<std::size_t>(k)] - shown;
    }
}

// Leaves the parameter column and file name in place, so the object can take the notes of another
// run of lines.
void LineNotes::clear() {
    tally = PointTally();
    kept_.clear();
    counts_.fill(0);
}

void LineNotes::report(Warnings& w) const {
    std::array<long, kKinds> shown{};
    for (const Kept& k : kept_) {
        w.add(kLineWarningKinds[static_cast<std::size_t>(k.kind)], k.text);
        ++shown[static_cast<std::size_t>(k.kind)];
    }
    // Passes on only the notes without a stored text: of 8 notes with 5 stored, 3 are added as a
    // bare count.
    for (int k = 0; k < kKinds; ++k)
        w.addCounted(kLineWarningKinds[static_cast<std::size_t>(k)], counts_[static_cast<std::size_t>(k)] - shown[static_cast<std::size_t>(k)]);
}

// Tests latitude, longitude and value in that order and throws for the first that does not fit.
// NaN fails the test as well.
void checkFieldsFit(const LineFields& f, long iD, int iPARAM, float lat, float lon, float value,
                    const std::string& pointFile) {
    // The width w decides the fit; d serves only the F notation in the message.
    struct Field {
        int column;
        float v;
        int w, d;
    };
    const Field fields[] = {{1, lat, 10, 5}, {2, lon, 10, 5}, {iPARAM, value, 6, 2}};
    for (const Field& x : fields) {
        if (fits(x.v, x.w)) continue;
        throw RecordError("column " + std::to_string(x.column) + " holds \"" + shownText(trimRight(f(x.column))) +
                              "\", read as " + numberText(x.v) + ", which does not fit its field (F" +
                              std::to_string(x.w) + "." + std::to_string(x.d) + ") in the work data file",
                          pointFile, iD + 1);
    }
}

void reportPass(Platform& p, const PointTally& t, long limit, const std::string& pointFile) {
    Warnings& w = p.notes().warnings;
    if (t.beyondLimit > 0)
        w.add("lines beyond the line limit", "point file " + pointFile + ": " + std::to_string(t.beyondLimit) +
                                                 " line(s) after data line " + std::to_string(limit) +
                                                 " not read (the data pass reads at most " + std::to_string(limit) +
                                                 " data lines)");
    // Lines held back for calibration are not rejected, so they are mentioned only when some other
    // line was.
    const long rejected = t.outsideBox + t.outsideDepth + t.noValue + t.fewerColumns + t.beyondLimit;
    if (rejected == 0) return;
    std::string s = "point file " + pointFile + ": " + std::to_string(rejected) + " of " +
                    std::to_string(t.linesRead + t.beyondLimit) + " data line(s) not accepted:";
    bool first = true;
    // Appends one reason and leaves out those with a zero count; the first follows the colon with
    // a space, later ones a comma.
    auto part = [&](long n, const std::string& why) {
        if (n == 0) return;
        s += first ? " " : ", ";
        first = false;
        s += std::to_string(n) + " " + why;
    };
    part(t.outsideBox, "outside the search box");
    part(t.outsideDepth, "outside the depth window");
    part(t.noValue, "with no value for the parameter");
    part(t.fewerColumns, "with fewer columns than the parameter's column");
    part(t.beyondLimit, "beyond the line limit");
    if (t.heldBack > 0) s += "; " + std::to_string(t.heldBack) + " held back for calibration";
    w.add("lines not accepted", s);
}

// Judges by majority: a layout hint needs more than half of the sampled lines that are not blank,
// so 6 of 10 give it and 5 do not.
void reportNoData(Platform& p, const RunState& rs, int iPARAM, const PointTally& t,
                  const std::vector<std::string>& firstLines, const std::string& pointFile) {
    Warnings& w = p.notes().warnings;
    auto hint = [&](const std::string& text) { w.add("hints", "point file " + pointFile + ": no data prepared: " + text); };
    const Srch& sb = rs.srch;
    long semicolons = 0, tabs = 0, decimalCommas = 0, shortLines = 0, swapped = 0, data = 0;
    long fewestColumns = 1 << 30;
    // Starts at 1 to pass over the header.
    for (std::size_t k = 1; k < firstLines.size(); ++k) {
        const std::string_view line = firstLines[k];
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        ++data;
        const long columns = commasOf(line) + 1;
        fewestColumns = std::min(fewestColumns, columns);
        if (columns < iPARAM) ++shortLines;
        if (line.find(';') != std::string_view::npos) ++semicolons;
        if (line.find('\t') != std::string_view::npos) ++tabs;
        // A comma between two digits where no column could end.
        for (std::size_t i = 1; i + 1 < line.size(); ++i)
            if (line[i] == ',' && line[i - 1] >= '0' && line[i - 1] <= '9' && line[i + 1] >= '0' && line[i + 1] <= '9' &&
                (line.find(';') != std::string_view::npos || line.find('\t') != std::string_view::npos)) {
                // Counts a line once, however many such commas it has.
                ++decimalCommas;
                break;
            }
        LineFields f;
        splitFields(line, f, 2);
        const float a = str2num(f(1));
        const float b = str2num(f(2));
        const bool inBox = sb.latSRCHmn <= a && a <= sb.latSRCHmx && sb.lonSRCHmn <= b && b <= sb.lonSRCHmx;
        const bool swappedIn = sb.latSRCHmn <= b && b <= sb.latSRCHmx && sb.lonSRCHmn <= a && a <= sb.lonSRCHmx;
        // A position inside the box either way round is no sign of a swap and is not counted.
        if (!inBox && swappedIn) ++swapped;
    }
    if (data == 0) return;
    const std::string first = firstLines.size() > 1 ? shownText(firstLines[1].substr(0, 80)) : std::string();
    const std::string sample = " (line 2: \"" + first + "\")";
    // Tested before the short lines, because a line separated by semicolons or tabs has few commas
    // and would otherwise be reported as lacking columns.
    if (semicolons * 2 > data || tabs * 2 > data) {
        std::string s = std::string("the lines are separated by ") + (semicolons >= tabs ? "semicolons" : "tabs") +
                        " where the point file wants commas";
        if (decimalCommas * 2 > data) s += ", and numbers hold decimal commas where it wants points";
        hint(s + sample + "; save the file as comma-separated text with points in numbers");
    } else if (shortLines * 2 > data) {
        hint("the lines have " + std::to_string(fewestColumns) + " column(s), but parameter " +
             std::to_string(iPARAM) + " is read from column " + std::to_string(iPARAM) + sample +
             "; the point file wants latitude in column 1, longitude in 2, a number in 3, the top and bottom of "
             "the sample's depth interval in 4 and 5, the data-set codes in 11 and parameter k in column k (12 to 30)");
    }
    if (swapped * 2 > data)
        hint(std::to_string(swapped) + " of the first " + std::to_string(data) +
             " data line(s) would lie inside the search box with latitude and longitude swapped; column 1 is "
             "latitude and column 2 longitude");
    // Lines that had a value, the only ones that could be judged by depth.
    const long withValue = t.linesRead - t.noValue - t.fewerColumns;
    if (withValue > 0 && t.outsideDepth * 2 > withValue)
        hint(std::to_string(t.outsideDepth) + " line(s) inside the search box have depth intervals (columns 4 and 5) "
             "outside the window from BOXtop to BOXbot");
    // Held back when most sampled lines are short, where the missing column explains more than the
    // missing value.
    if (t.noValue * 2 > t.linesRead && shortLines * 2 <= data)
        hint(std::to_string(t.noValue) + " line(s) hold no value (\"-\" or -99) in column " + std::to_string(iPARAM));
}

}  // namespace mv4
