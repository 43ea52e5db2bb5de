#pragma once
// The data pass of the preparation: every data line of the point data file
// read and judged, and each point used or held back written to the prepared
// files. The plain pass takes one line at a time and is the reference; the
// parallel pass lays out chunks of lines on every thread of its arena and
// writes them in line order, with the same console text and files.

#include <array>
#include <cstddef>
#include <string_view>

#include "bathymetry/relief_grid.h"
#include "common/large_buffer.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"
#include "index/cell_index.h"
#include "prepare/line_notes.h"

namespace mv4 {

inline constexpr long kMaxDataLines = 10000000;  // lines after this one are not read
inline constexpr std::size_t kLineChars = 1024;  // characters of a data line that are read

// The stage of the progress display on standard error (compared by address).
inline constexpr char kDataStage[] = "Preparing data (bytes of the point file)";

// One sample line as the preparation reads it.
struct Sample {
    float lat = 0.0f;
    float lon = 0.0f;
    float col3 = 0.0f;
    float top = 0.0f;
    float bot = 0.0f;
    float value = 0.0f;
    float uncert = 0.0f;
    char metaDS = ' ';
    Hypo hypo;
    // The texts lat, lon, col3, top, bot and value were read from, without
    // trailing blanks; they point into the line.
    std::array<std::string_view, 6> text{};
    // Those of them that are short (bit 1 << k for the k-th), as they were
    // read: their texts above are then left as they were.
    std::array<ShortText, 6> shortText{};
    unsigned shortFields = 0;
    // The fields of the line, kept from one line to the next so that they
    // are not made anew for each.
    LineFields fields;
};

// The files a preparation has open through its data pass.
struct PreparationFiles {
    TextReader points;
    TextWriter holding;   // data holding file
    TextWriter holdBack;  // calibration hold-back file
    RecordFile work;      // work data file
    RecordFile matrix;    // data matrix
};

// What the data pass reads besides the lines.
struct PassInputs {
    const RunState* rs;
    const ReliefGrid* grid;
    int iPARAM;
    bool calibrate;  // every tenth data line is held back
    const std::string* pointFile;  // the point data file's name, for the notes of its lines
    PositionBase base;             // of the packed positions of the points used
};

// What becomes of a data line.
enum class LineUse {
    NoValue,     // the parameter's column holds the missing value
    OutsideBox,  // outside the search box, or not reaching the depth window
    HeldBack,    // kept for calibration
    Used,        // a point of the work data
};

// Reads data line iD (counted from 1 after the header) into pt and judges
// it, noting what the line shows beside the counts. A point held back or
// used has its relief values in pt.hypo; a point to be used whose position
// or value does not fit its field of the work data file is a record error
// naming the line. `mayQuote` false says that the line holds no double quote.
LineUse judgeLine(const PassInputs& in, long iD, std::string_view text, Sample& pt, LineNotes& notes,
                  bool mayQuote = true);

// The prepared point record of the data holding and hold-back files, 83
// characters without the line end.
void putPrepared(char* at, const Sample& pt);
// The same, and at `work` the whole work data record of a used point:
// true with its positions rounded to two decimals, in hundredths, in latK
// and lonK; false where those are for the caller to lay out
// (putWorkPositions).
bool putPreparedAndWork(char* at, char* work, const Sample& pt, int& latK, int& lonK);

// The data matrix record of a used point's map cell; 0 when it lies off the map.
long matrixRecord(const RunState& rs, const Sample& pt);

// The counts of the pass.
struct PassCounts {
    long iD = 1;  // the number of the line after the last one read
    long nPTS = 0;
    long nINbx = 0;
    long iCALIB = 0;
};

// The progress line shown before line iD is read, every 1000 lines.
void sayProgress(Platform& p, long iD, long nPTS, long nINbx, long iCALIB);

// The plain pass: each data matrix record is rewritten with its cell's count
// as each point is used; cellCount holds the counts. Widens the data box.
PassCounts plainDataPass(Platform& p, const PassInputs& in, PreparationFiles& f, LargeArray<int>& cellCount,
                         Datmxmn& box, LineNotes& notes);

// The parallel pass on `workers` threads: every data matrix record is written
// once, when the pass ends or fails. `positions` receives the rounded position
// of every work data record, packed, as the index reads it back. The notes of the
// chunks are added in line order, up to the chunk that stopped.
PassCounts parallelDataPass(Platform& p, const PassInputs& in, PreparationFiles& f, LargeArray<int>& cellCount,
                            Datmxmn& box, int workers, LargeArray<PackedPosition>& positions, LineNotes& notes);

}  // namespace mv4
