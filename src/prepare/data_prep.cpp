#include "prepare/data_prep.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/fortran_format.h"
#include "common/large_buffer.h"
#include "common/record_file.h"
#include "common/text_parse.h"
#include "common/work_record.h"
#include "index/cell_index.h"
#include "prepare/data_prep_pass.h"

namespace mv4 {

namespace {

constexpr int kCodeColumn = 11;  // one data-set code per parameter column

// The number of a field, and what its text shows besides (see FieldMarks):
// the marks of the field read n-th go to bits 2n and 2n + 1. Any text but a
// short one comes here.
[[gnu::noinline]] float anyNumberOf(std::string_view field, int n, FieldMarks& marks, Sample& pt) {
    const FieldNumber v = fieldNumber(field);
    pt.text[static_cast<std::size_t>(n)] = v.text;
    if (v.blank) marks |= FieldMarks{1} << (2 * n);
    else if (!v.plain && !v.dash) marks |= FieldMarks{2} << (2 * n);
    return v.value;
}

// The same, the field's text read once for its number and kept for its
// layout in the prepared record where it is short (see shortField), as the
// fields of most lines are; `end` is the end of the line's text.
[[gnu::always_inline]] inline float numberOf(std::string_view field, const char* end, int n, FieldMarks& marks,
                                             Sample& pt) {
    float v = 0.0f;
    if (shortField(field, end, v, pt.shortText[static_cast<std::size_t>(n)])) [[likely]] {
        pt.shortFields |= 1u << n;
        return v;
    }
    return anyNumberOf(field, n, marks, pt);
}

// The numbers of a data line: columns 1 to 5, the parameter's column and the
// parameter's code character in column 11. Columns the line does not reach
// read as missing, not as the previous line's values.
void readSample(std::string_view text, const PassInputs& in, Sample& pt, LineFields& f, FieldMarks& marks) {
    const int iPARAM = in.iPARAM;
    if (text.size() > kLineChars) text = text.substr(0, kLineChars);
    const char* const end = text.data() + text.size();
    // The parameter's column (12 to 32) is the last one read; only the
    // columns read and the code column are looked at.
    constexpr std::uint32_t kRead = 0x1Fu | (1u << (kCodeColumn - 1));
    splitFields(text, f, static_cast<std::size_t>(iPARAM), kRead | (1u << (iPARAM - 1)));
    marks = 0;
    pt.shortFields = 0;
    pt.lat = numberOf(f(1), end, 0, marks, pt);
    pt.lon = numberOf(f(2), end, 1, marks, pt);
    // The relief samples of the position are on their way while the rest of
    // the line is read and judged.
    prefetchHypo(*in.grid, pt.lat, pt.lon);
    pt.col3 = numberOf(f(3), end, 2, marks, pt);
    pt.top = numberOf(f(4), end, 3, marks, pt);
    pt.bot = numberOf(f(5), end, 4, marks, pt);
    pt.value = numberOf(f(iPARAM), end, 5, marks, pt);
    pt.uncert = -99.0f;
    // A line that reaches the parameter's column reaches the code column,
    // whose character for parameter 12 comes first.
    pt.metaDS = f.charAt(kCodeColumn, static_cast<std::size_t>(iPARAM - 12));
}

// The header and the first data lines of the point file, for the hints of a
// preparation that found no point; as many as can be read.
std::vector<std::string> firstLinesOf(const Platform& p, const std::string& pointFile) {
    std::vector<std::string> ls;
    try {
        TextReader in = TextReader::open(p, pointFile);
        std::string line;
        while (ls.size() < 201 && in.next(line)) ls.push_back(line.substr(0, kLineChars));
    } catch (const RecordError&) {
    }
    return ls;
}

std::string_view trimRight(std::string_view s) {
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

}  // namespace

// ------------------------------------------------------------ the data lines

LineUse judgeLine(const PassInputs& in, long iD, std::string_view text, Sample& pt, LineNotes& notes,
                  bool mayQuote) {
    const RunState& rs = *in.rs;
    LineFields& f = pt.fields;
    FieldMarks marks = 0;
    readSample(text, in, pt, f, marks);
    const bool missing = pt.value == rs.nul.nulVAL;
    // Most lines hold no double quote and plain numbers: nothing to note.
    if (missing || marks != 0 || mayQuote) notes.look(text, f, iD, missing, marks, mayQuote);
    if (missing) return LineUse::NoValue;
    // All bounds inclusive; the depth test keeps every interval that reaches
    // into the window from BOXtop to BOXbot.
    const Srch& sb = rs.srch;
    const bool inBox = sb.latSRCHmn <= pt.lat && pt.lat <= sb.latSRCHmx && sb.lonSRCHmn <= pt.lon &&
                       pt.lon <= sb.lonSRCHmx;
    if (!inBox || !(pt.top <= rs.box.BOXbot && pt.bot >= rs.box.BOXtop)) {
        notes.outside(inBox);
        return LineUse::OutsideBox;
    }
    pt.hypo = gethypo(*in.grid, pt.lat, pt.lon, rs.const_.dgRAD);
    // Every tenth data line (1, 11, 21, ...) is held back, by its line
    // number alone.
    if (in.calibrate && iD % 10 == 1) return LineUse::HeldBack;
    checkFieldsFit(f, iD, in.iPARAM, pt.lat, pt.lon, pt.value, *in.pointFile);
    return LineUse::Used;
}

namespace {

// The prepared record of a sample; the texts are looked at only for fields
// that are not short.
PreparedRecord preparedOf(const Sample& pt) {
    PreparedRecord r;
    r.lat = pt.lat;
    r.lon = pt.lon;
    r.col3 = pt.col3;
    r.top = pt.top;
    r.bot = pt.bot;
    r.value = pt.value;
    r.uncert = pt.uncert;
    r.gdELN = pt.hypo.gdELN;
    r.gdSDV = pt.hypo.gdSDV;
    r.gdSLP = pt.hypo.gdSLP;
    r.metaDS = pt.metaDS;
    if (pt.shortFields != 0x3Fu) r.text = pt.text;
    r.shortText = pt.shortText.data();
    r.shortFields = pt.shortFields;
    return r;
}

}  // namespace

void putPrepared(char* at, const Sample& pt) { putPreparedRecord(at, preparedOf(pt)); }

bool putPreparedAndWork(char* at, char* work, const Sample& pt, int& latK, int& lonK) {
    return putPreparedAndWorkRecords(at, work, preparedOf(pt), latK, lonK);
}

namespace {

// cellsBetween(from, to, dg): the whole part of the extended quotient. The
// double quotient lies within 2^-52 of the exact one, relative to it (a
// difference of two 4-byte reals and a division, each rounded once at most),
// the extended one closer still; where the double less and plus a margin far
// wider than that have one whole part, the extended quotient has it too.
// Elsewhere (next to a whole number, far off the map, no number) the
// extended quotient is worked out.
int cellsTo(float from, float to, float dg) {
    const double q = (static_cast<double>(to) - static_cast<double>(from)) / static_cast<double>(dg);
    if (std::fabs(q) < 1.0e8) [[likely]] {
        const double margin = std::fabs(q) * 1.0e-12;
        const auto below = static_cast<int>(q - margin), above = static_cast<int>(q + margin);
        if (below == above) [[likely]] return below;
    }
    return cellsBetween(from, to, dg);
}

}  // namespace

long matrixRecord(const RunState& rs, const Sample& pt) {
    const float dg = rs.rads.dgCELLsz;
    const int r = cellsTo(rs.box.latMN, pt.lat, dg) + 1;
    const int c = cellsTo(rs.box.lonMN, pt.lon, dg) + 1;
    if (r < 1 || r > rs.box.nROWS || c < 1 || c > rs.box.nCOLS) return 0;
    return static_cast<long>(rs.box.nROWS - r) * rs.box.nCOLS + c;
}

void sayProgress(Platform& p, long iD, long nPTS, long nINbx, long iCALIB) {
    say(p, FreeLine() << "iD,nPTS,nINbx,iCALIB" << iD << nPTS << nINbx << iCALIB);
}

// ------------------------------------------------------ the steps of a preparation

namespace {

// Opens the point data file and the four files the preparation writes, with
// their console lines; removes the data box of an earlier preparation.
PreparationFiles openFiles(Platform& p, const RunState& rs) {
    const std::string& projectS = rs.proj.projectS;
    const std::string pointFile = rs.proj.workDIRS + projectS + "_WWD.txt";
    const std::string holdingFile = rs.proj.workDIRS + projectS + "_" + rs.suffix.suffixS + "d.TXT";
    const std::string calibFile = rs.proj.workDIRS + projectS + "_" + rs.suffix.suffixS + "c.TXT";

    say(p, FreeLine() << ">>prepareDATA: " << ("c:\\Thalvora\\_mv4\\_Mine\\" + projectS + "_WWD.txt"));
    PreparationFiles f;
    f.points = TextReader::open(p, pointFile);
    // The prepared files are about to change: the data box of the earlier
    // preparation no longer describes them, and a preparation that does not
    // finish leaves none for a later run to reuse.
    if (::unlink(p.path(kDataBoxFile).c_str()) != 0 && errno != ENOENT)
        throw RecordError(std::string("cannot remove file (") + std::strerror(errno) + ")", kDataBoxFile);
    // The prepared files of an earlier preparation are written over where
    // they stand, which costs the system far less than freeing their pages
    // and asking for new ones.
    say(p, FreeLine() << "Data holding file: |" << holdingFile << "|");
    f.holding = TextWriter::overwriting(p, holdingFile);
    say(p, FreeLine() << "File for calibration hold-backs (if any):");
    say(p, FreeLine() << "|" << calibFile << "|");
    f.holdBack = TextWriter::overwriting(p, calibFile);
    say(p, FreeLine() << "");

    f.work = RecordFile::open(p, kWorkDataFile, kWorkDataLength, RecordFile::Mode::ReadWrite);
    try {
        f.matrix = RecordFile::open(p, kDataMatrixFile, kDataMatrixLength, RecordFile::Mode::ReadWrite);
    } catch (const RecordError&) {
        stopNow(p, FreeLine() << "Error in Direct access file dataMTRX.tmp");
    }
    return f;
}

// Clears the data matrix from its last row of records back to its first
// (when `clearing`; the parallel pass writes every record once instead, with
// its count, when the pass ends or fails). A record number above 999999 is
// announced once, at the first such record written: the last row, which is
// cleared first, holds the highest numbers.
void clearDataMatrix(Platform& p, const Box& box, RecordFile& matrix, bool clearing) {
    const int nROWS = box.nROWS;
    const int nCOLS = box.nCOLS;
    if (nROWS < 1 || nCOLS < 1) return;
    std::string zero;
    appendI(zero, 0, kDataMatrixLength);
    const long lastRow = static_cast<long>(nROWS - 1) * nCOLS + 1;
    const long end = static_cast<long>(nROWS) * nCOLS;
    long from = lastRow;
    if (end > 999999) {
        const long told = std::max(lastRow, 1000000L);
        if (clearing) matrix.fill(lastRow, told - 1, zero);
        say(p, FreeLine() << "xyREC>999999" << told);
        p.pause();
        from = told;
    }
    if (clearing) {
        matrix.fill(from, end, zero);
        matrix.fill(1, lastRow - 1, zero);
    }
}

// Reads the header line of the point data file, echoes it and writes the
// headers of the data holding and hold-back files: the titles of columns 1
// to 5 and of the parameter's column, then the five titles of the values
// the preparation adds.
void writeHeaders(Platform& p, const RunState& rs, PreparationFiles& f, int iPARAM) {
    std::string line;
    if (!f.points.next(line)) throw RecordError("end of file", f.points.name(), 1);
    if (line.size() > kLineChars) line.resize(kLineChars);
    say(p, FreeLine() << "Input Data Header=");
    say(p, FreeLine() << trimRight(line));
    say(p, FreeLine());

    FieldSlots titles;
    breakupline(titles, line);
    std::string partOne;
    for (int k : {1, 2, 3, 4, 5, iPARAM}) {
        partOne += titles.trimmed(k);
        partOne += ',';
    }
    const std::string& dq = rs.const_.chDQ;
    std::string partTwo;
    for (const char* name : {"Uncert", "gdELN", "gdSDV", "gdSLP", "metaDS"}) {
        if (!partTwo.empty()) partTwo += ',';
        partTwo += dq + name + dq;
    }
    say(p, FreeLine() << "Output Data Headers (###d/###c)=");
    sayRaw(p, partOne);
    sayRaw(p, partTwo);
    f.holding.record(partOne + partTwo);
    f.holdBack.record(partOne + partTwo);
    say(p, FreeLine());
}

// The totals of the pass and the data box, north / west and east / south.
void sayTotalsAndBox(Platform& p, const PassCounts& n, const Datmxmn& box) {
    say(p, FreeLine() << "Totals: iD,nPTS,nINbx,iCALIB=" << n.iD << n.nPTS << n.nINbx << n.iCALIB);
    p.pause();
    say(p, FreeLine() << " ");
    say(p, FreeLine() << "Data box:" << box.latDATmax);
    say(p, FreeLine() << box.lonDATmin << "        " << box.lonDATmax);
    say(p, FreeLine() << "         " << box.latDATmin);
    say(p, FreeLine() << "");
}

// A later run that reuses the prepared files reads the data box back from
// here. It is written once every prepared file is whole, so that it only
// ever stands beside the files it belongs to.
void saveDataBox(const Platform& p, const Datmxmn& box) {
    TextWriter saved = TextWriter::create(p, kDataBoxFile);
    saved.record((FreeLine() << box.latDATmin << box.lonDATmin << box.latDATmax << box.lonDATmax).str());
    saved.close();
}

}  // namespace

void prepareDATA(Platform& p, RunState& rs, const ReliefGrid& grid, int iPARAM, IndexInMemory* index) {
    // The parameter names a data column and a position in the code column;
    // outside 12 to 32 it names neither.
    if (iPARAM < 12 || iPARAM > FieldSlots::kSlots)
        stopRun(p, FreeLine() << "Bad input at iPARAM (stop):" << iPARAM);

    PreparationFiles f = openFiles(p, rs);
    const int workers = preparationWorkers();
    clearDataMatrix(p, rs.box, f.matrix, workers <= 1);
    const long nCells = rs.box.nROWS > 0 && rs.box.nCOLS > 0 ? static_cast<long>(rs.box.nROWS) * rs.box.nCOLS : 0;
    // The counts are touched one cell at a time, all over the map, as the
    // points are emitted: a huge page is then cleared whole at the first
    // point in it, on the one thread that emits, which on some machines
    // costs far more than the usual pages.
    LargeArray<int> cellCount(static_cast<std::size_t>(nCells), LargeBuffer::Pages::Usual);
    writeHeaders(p, rs, f, iPARAM);

    say(p, FreeLine() << "Now get the data (param=" << iPARAM << ")...");
    say(p, FreeLine() << "     ReadIn:    NonNul:      Accepted:" << "      ForCalibrn:");
    Datmxmn& box = rs.datmxmn;
    box.latDATmin = 999.0f;
    box.lonDATmin = 999.0f;
    box.latDATmax = -999.0f;
    box.lonDATmax = -999.0f;
    const bool calibrate = !rs.calib.calibrateS.empty() && rs.calib.calibrateS[0] == 'y';
    const std::string pointFile = rs.proj.workDIRS + rs.proj.projectS + "_WWD.txt";
    // Every point used lies in the search box, above these bases.
    const PassInputs in{&rs, &grid, iPARAM, calibrate, &pointFile, positionBase(rs.srch.latSRCHmn, rs.srch.lonSRCHmn)};
    // The rounded position of every work data record, as the parallel pass
    // laid them out, for the index.
    // Filled by the thread that emits the chunks, in the usual pages for
    // the same reason as the counts.
    LargeArray<PackedPosition> positions;
    positions.usePages(LargeBuffer::Pages::Usual);
    LineNotes notes(iPARAM, pointFile);
    // The warnings of the lines read go out however the pass ends.
    struct NotesOut {
        Platform& p;
        LineNotes& notes;
        bool done = false;
        void now() {
            if (!std::exchange(done, true)) notes.report(p.notes().warnings);
        }
        ~NotesOut() {
            try {
                now();
            } catch (...) {
            }
        }
    } notesOut{p, notes};
    const PassCounts n = workers <= 1 ? plainDataPass(p, in, f, cellCount, box, notes)
                                      : parallelDataPass(p, in, f, cellCount, box, workers, positions, notes);
    // Lines beyond the limit are not read, only counted.
    long beyondLimit = 0;
    if (n.iD > kMaxDataLines) {
        std::string line;
        while (f.points.next(line)) ++beyondLimit;
    }
    // The display on standard error counts the bytes of the point file read.
    const long read = std::max(f.points.bytesRead(), f.points.fileSize());
    p.progress(kDataStage, read, read);
    p.progressDone();

    PointTally tally = notes.tally;
    tally.linesRead = n.iD - 1;
    tally.accepted = n.nINbx;
    tally.heldBack = n.iCALIB;
    tally.beyondLimit = beyondLimit;
    p.notes().points = tally;
    notesOut.now();
    reportPass(p, tally, kMaxDataLines, pointFile);
    sayTotalsAndBox(p, n, box);
    if (box.lonDATmin == 999.0f) {
        reportNoData(p, rs, iPARAM, tally, firstLinesOf(p, pointFile), pointFile);
        stopRun(p, FreeLine() << "No data could be prepared (will STOP)");
    }

    f.work.close();
    f.points.close();
    f.holding.close();
    f.holdBack.close();
    f.matrix.close();

    // The counts are all in the data matrix now; the index takes over their
    // memory and that of the positions.
    gridINDX(p, rs, n.nINbx + 1, IndexMemory{&positions, in.base, &cellCount, index});
    saveDataBox(p, box);

    say(p, FreeLine() << "<<prepareDATA (" << n.nPTS << "points;" << n.nINbx << "used)");
    say(p, FreeLine() << "");
    p.pause();
}

std::optional<Datmxmn> readSavedDataBox(const Platform& p) {
    std::string line;
    try {
        if (!TextReader::exists(p, kDataBoxFile)) return std::nullopt;
        TextReader in = TextReader::open(p, kDataBoxFile);
        if (!in.next(line)) return std::nullopt;
    } catch (const RecordError&) {
        return std::nullopt;
    }

    float v[4];
    int found = 0;
    const char* at = line.data();
    const char* end = line.data() + line.size();
    while (true) {
        while (at < end && (*at == ' ' || *at == '\t')) ++at;
        if (at == end) break;
        if (found == 4) return std::nullopt;
        const char* tokenEnd = at;
        while (tokenEnd < end && *tokenEnd != ' ' && *tokenEnd != '\t') ++tokenEnd;
        float x = 0.0f;
        const auto res = std::from_chars(at, tokenEnd, x);
        if (res.ec != std::errc() || res.ptr != tokenEnd || !std::isfinite(x)) return std::nullopt;
        v[found++] = x;
        at = tokenEnd;
    }
    if (found != 4) return std::nullopt;

    Datmxmn box;
    box.latDATmin = v[0];
    box.lonDATmin = v[1];
    box.latDATmax = v[2];
    box.lonDATmax = v[3];
    return box;
}

}  // namespace mv4
