#include "prepare/data_prep.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <initializer_list>
#include <memory>
#include <cmath>
#include <string>
#include <system_error>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/fixed_field.h"
#include "common/fortran_format.h"
#include "common/large_buffer.h"
#include "common/parallel_runs.h"
#include "common/record_file.h"
#include "common/text_parse.h"
#include "common/work_record.h"
#include "index/cell_index.h"
#include "prepare/line_notes.h"

namespace mv4 {

namespace {

constexpr long kMaxDataLines = 10000000;  // lines after this one are not read
constexpr std::size_t kLineChars = 1024;  // characters of a data line that are read
constexpr int kCodeColumn = 11;           // one data-set code per parameter column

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
};

// The numbers of a data line: columns 1 to 5, the parameter's column and the
// parameter's code character in column 11. Columns the line does not reach
// read as missing, not as the previous line's values.
void readSample(std::string_view text, int iPARAM, std::size_t codePos, Sample& pt, LineFields& f) {
    if (text.size() > kLineChars) text = text.substr(0, kLineChars);
    // The parameter's column (12 to 32) is the last one read.
    splitFields(text, f, static_cast<std::size_t>(iPARAM));
    pt.lat = str2num(f(1));
    pt.lon = str2num(f(2));
    pt.col3 = str2num(f(3));
    pt.top = str2num(f(4));
    pt.bot = str2num(f(5));
    pt.value = str2num(f(iPARAM));
    pt.uncert = -99.0f;
    // A line that reaches the parameter's column reaches the code column.
    pt.metaDS = f.charAt(kCodeColumn, codePos);
}

// The prepared point record of the data holding and hold-back files: 83
// characters, comma-separated fixed fields; numbers too wide keep the layout
// with fewer decimals.
void putPrepared(char* at, const Sample& pt) {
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
    putPreparedRecord(at, r);
}

// The whole work data record of an accepted point, from its prepared record:
// the positions are rounded to two decimals for this record only.
void putWork(char* at, const char* prepared, const Sample& pt) {
    putWorkRecordFrom(at, prepared, decpt(pt.lat, 2), decpt(pt.lon, 2));
}

// The stage of the progress display on standard error.
constexpr const char* kDataStage = "Preparing data (bytes of the point file)";

// The progress line shown before line iD is read, every 1000 lines.
void sayProgress(Platform& p, long iD, long nPTS, long nINbx, long iCALIB) {
    say(p, FreeLine() << "iD,nPTS,nINbx,iCALIB" << iD << nPTS << nINbx << iCALIB);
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



// The data lines of the pass, in one buffer.
struct DataLines {
    std::size_t base = 0;  // index of its first line in the point data file
    std::string text;
    std::vector<std::size_t> start;  // line base + k runs from start[k] to start[k + 1]
    std::size_t size() const { return start.size() - 1; }
    std::string_view operator[](std::size_t k) const {
        k -= base;
        return std::string_view(text).substr(start[k], start[k + 1] - start[k]);
    }
};

// The data lines are read and laid out a window at a time, so that the
// memory of a preparation does not grow with the size of the point file.
constexpr std::size_t kWindowLines = 16384;

// Text laid out in place at its end, in room taken beforehand.
class LaidText {
public:
    void reserve(std::size_t n) {
        if (n <= room_) return;
        auto grown = std::make_unique_for_overwrite<char[]>(n);
        if (size_ > 0) std::memcpy(grown.get(), text_.get(), size_);
        text_ = std::move(grown);
        room_ = n;
    }
    // The next n characters, to be laid out by the caller.
    char* extend(std::size_t n) {
        if (size_ + n > room_) reserve(std::max(2 * room_, size_ + n));
        char* at = text_.get() + size_;
        size_ += n;
        return at;
    }
    void clear() { size_ = 0; }
    const char* data() const { return text_.get(); }
    std::string_view text() const { return std::string_view(text_.get(), size_); }

private:
    std::unique_ptr<char[]> text_;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};

// The counts of a chunk's lines before one of its progress lines.
struct ProgressMark {
    long lineNo = 0;
    long nPTS = 0;
    long nINbx = 0;
    long iCALIB = 0;
};

// One chunk of whole lines, laid out ahead of its turn by a worker.
struct Chunk {
    std::size_t first = 0;  // index of its first line
    std::size_t count = 0;
    // Counts of the lines laid out (each used point is one of nINbx), and
    // before each of them whose number is a multiple of 1000.
    ProgressMark totals;
    std::vector<ProgressMark> marks;
    std::vector<long> cell;              // data matrix record of each used point, 0 when off the grid
    std::vector<WorkPosition> position;  // the rounded position of each used point, as read back
    LaidText holding;                    // the prepared records of its used points, each with CR LF
    LaidText holdBack;                   // those of its held-back points
    LaidText work;                       // the work data records of its used points, whole
    float latMin = 999.0f, lonMin = 999.0f, latMax = -999.0f, lonMax = -999.0f;
    std::exception_ptr failure;  // a failure at the line after the last one counted
    LineNotes notes;             // what its lines showed beside the counts
    bool done = false;

    // Ready for other lines, keeping the room its buffers have.
    void reset(std::size_t from, std::size_t lines) {
        first = from;
        count = lines;
        totals = ProgressMark();
        marks.clear();
        cell.clear();
        position.clear();
        holding.clear();
        holdBack.clear();
        work.clear();
        latMin = lonMin = 999.0f;
        latMax = lonMax = -999.0f;
        failure = nullptr;
        done = false;
        // Room for every line to be used, at once rather than growing.
        cell.reserve(lines);
        position.reserve(lines);
        holding.reserve(lines * (kPreparedLength + 2));
        work.reserve(lines * kWorkDataLength);
    }
};

struct PassInputs {
    const RunState* rs;
    const ReliefGrid* grid;
    int iPARAM;
    bool calibrate;
    const std::string* pointFile;
};

// The lines of one chunk as the plain loop treats them.
void prepareChunk(const PassInputs& in, const DataLines& lines, Chunk& ch) {
    const RunState& rs = *in.rs;
    const Srch& sb = rs.srch;
    const float nulVAL = rs.nul.nulVAL;
    const float dg = rs.rads.dgCELLsz;
    const int nROWS = rs.box.nROWS;
    const int nCOLS = rs.box.nCOLS;
    const std::size_t codePos = static_cast<std::size_t>(in.iPARAM - 12);
    Sample pt;
    LineFields f;
    ProgressMark& n = ch.totals;
    ch.notes = LineNotes(in.iPARAM, *in.pointFile);
    try {
        for (std::size_t k = ch.first; k < ch.first + ch.count; ++k) {
            const long iD = static_cast<long>(k) + 1;
            if (iD % 1000 == 0) {
                n.lineNo = iD;
                ch.marks.push_back(n);
            }
            readSample(lines[k], in.iPARAM, codePos, pt, f);
            ch.notes.look(lines[k], f, iD, pt.value == nulVAL);
            if (pt.value == nulVAL) continue;
            ++n.nPTS;
            const bool inBox = sb.latSRCHmn <= pt.lat && pt.lat <= sb.latSRCHmx && sb.lonSRCHmn <= pt.lon &&
                               pt.lon <= sb.lonSRCHmx;
            if (!inBox || !(pt.top <= rs.box.BOXbot && pt.bot >= rs.box.BOXtop)) {
                ch.notes.outside(inBox);
                continue;
            }
            pt.hypo = gethypo(*in.grid, pt.lat, pt.lon, rs.const_.dgRAD);
            const bool heldBack = in.calibrate && iD % 10 == 1;
            if (!heldBack) checkFieldsFit(f, iD, in.iPARAM, pt.lat, pt.lon, pt.value, *in.pointFile);
            char* const prepared = (heldBack ? ch.holdBack : ch.holding).extend(kPreparedLength + 2);
            putPrepared(prepared, pt);
            prepared[kPreparedLength] = '\r';
            prepared[kPreparedLength + 1] = '\n';
            if (heldBack) {
                ++n.iCALIB;
                continue;
            }
            ++n.nINbx;
            const int r = cellsBetween(rs.box.latMN, pt.lat, dg) + 1;
            const int c = cellsBetween(rs.box.lonMN, pt.lon, dg) + 1;
            long xyREC = 0;
            if (r >= 1 && r <= nROWS && c >= 1 && c <= nCOLS) xyREC = static_cast<long>(nROWS - r) * nCOLS + c;
            ch.position.push_back(WorkPosition{decpt(pt.lat, 2), decpt(pt.lon, 2)});
            if (pt.lat < ch.latMin) ch.latMin = pt.lat;
            if (pt.lat > ch.latMax) ch.latMax = pt.lat;
            if (pt.lon < ch.lonMin) ch.lonMin = pt.lon;
            if (pt.lon > ch.lonMax) ch.lonMax = pt.lon;
            ch.cell.push_back(xyREC);
        }
    } catch (...) {
        ch.failure = std::current_exception();
    }
    // The work data records, from the prepared records laid out above, then
    // the rounded positions as the index reads them back.
    constexpr std::size_t kHeld = kPreparedLength + 2;
    char* at = ch.work.extend(ch.position.size() * kWorkDataLength);
    for (std::size_t u = 0; u < ch.position.size(); ++u, at += kWorkDataLength) {
        WorkPosition& w = ch.position[u];
        putWorkRecordFrom(at, ch.holding.data() + u * kHeld, w.lat, w.lon);
        w = WorkPosition{positionAsReadBack(w.lat), positionAsReadBack(w.lon)};
    }
}

// The lines of one reading window and the chunks they are cut into.
struct Window {
    DataLines lines;
    long bytesBefore = 0;  // of the point file, read before this window
    long bytesAfter = 0;   // and with it
    std::vector<Chunk> chunks;  // the first `used` hold this window's lines
    std::size_t used = 0;
    std::exception_ptr readFailure;  // reading stopped here
    bool last = false;               // no lines are read after these
};

// A reading of the point file on a thread of its own; joined however the
// thread that started it leaves.
class Reading {
public:
    Reading() = default;
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() {
        if (thread_.joinable()) thread_.join();
    }
    template <class Work>
    void start(Work work) {
        try {
            thread_ = std::thread([this, work] {
                try {
                    work();
                } catch (...) {
                    failure_ = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the reading is done here and now.
            work();
        }
    }
    // Waits for the reading; its failure is thrown here.
    void finish() {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::thread thread_;
    std::exception_ptr failure_;
};

// Workers that lay out the chunks handed to them, first handed first.
class LayingCrew {
public:
    LayingCrew(const PassInputs& in, int workers) : in_(in) {
        for (int w = 0; w < workers; ++w) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    // Chunks not yet taken are dropped; those taken are finished first.
    ~LayingCrew() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
            queue_.clear();
        }
        more_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    LayingCrew(const LayingCrew&) = delete;
    LayingCrew& operator=(const LayingCrew&) = delete;

    void hand(Window& w) {
        {
            std::lock_guard<std::mutex> lock(m_);
            for (std::size_t c = 0; c < w.used; ++c) queue_.push_back({&w.lines, &w.chunks[c]});
        }
        more_.notify_all();
    }

    // Waits for a chunk handed earlier; with no worker at all, this thread
    // lays out the chunks up to it.
    void await(Chunk& ch) {
        std::unique_lock<std::mutex> lock(m_);
        while (!ch.done) {
            if (threads_.empty() && !queue_.empty()) {
                layOutNext(lock);
                continue;
            }
            done_.wait(lock);
        }
    }

private:
    struct Task {
        const DataLines* lines;
        Chunk* chunk;
    };
    // Lays out the first chunk handed and not yet taken, with the lock let
    // go meanwhile.
    void layOutNext(std::unique_lock<std::mutex>& lock) {
        const Task t = queue_.front();
        queue_.pop_front();
        lock.unlock();
        prepareChunk(in_, *t.lines, *t.chunk);
        lock.lock();
        t.chunk->done = true;
    }
    void work() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            more_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            layOutNext(lock);
            done_.notify_all();
        }
    }
    const PassInputs in_;
    std::mutex m_;
    std::condition_variable more_, done_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

void prepareDATA(Platform& p, RunState& rs, const ReliefGrid& grid, int iPARAM) {
    // The parameter names a data column and a position in the code column;
    // outside 12 to 32 it names neither.
    if (iPARAM < 12 || iPARAM > FieldSlots::kSlots)
        stopRun(p, FreeLine() << "Bad input at iPARAM (stop):" << iPARAM);

    const std::string& projectS = rs.proj.projectS;
    const std::string pointFile = rs.proj.workDIRS + projectS + "_WWD.txt";
    const std::string holdingFile = rs.proj.workDIRS + projectS + "_" + rs.suffix.suffixS + "d.TXT";
    const std::string calibFile = rs.proj.workDIRS + projectS + "_" + rs.suffix.suffixS + "c.TXT";

    // Opening.
    say(p, FreeLine() << ">>prepareDATA: " << ("c:\\Thalvora\\_mv4\\_Mine\\" + projectS + "_WWD.txt"));
    TextReader points = TextReader::open(p, pointFile);
    // The prepared files are about to change: the data box of the earlier
    // preparation no longer describes them, and a preparation that does not
    // finish leaves none for a later run to reuse.
    if (::unlink(p.path(kDataBoxFile).c_str()) != 0 && errno != ENOENT)
        throw RecordError(std::string("cannot remove file (") + std::strerror(errno) + ")", kDataBoxFile);
    say(p, FreeLine() << "Data holding file: |" << holdingFile << "|");
    TextWriter holding = TextWriter::create(p, holdingFile);
    say(p, FreeLine() << "File for calibration hold-backs (if any):");
    say(p, FreeLine() << "|" << calibFile << "|");
    TextWriter holdBack = TextWriter::create(p, calibFile);
    say(p, FreeLine() << "");

    RecordFile work = RecordFile::open(p, kWorkDataFile, kWorkDataLength, RecordFile::Mode::ReadWrite);
    RecordFile matrix;
    try {
        matrix = RecordFile::open(p, kDataMatrixFile, kDataMatrixLength, RecordFile::Mode::ReadWrite);
    } catch (const RecordError&) {
        stopNow(p, FreeLine() << "Error in Direct access file dataMTRX.tmp");
    }

    // Clearing the data matrix from its last row of records back to its
    // first. A record number above 999999 is announced once, at the first
    // such record written: the last row, which is cleared first, holds the
    // highest numbers. The parallel pass writes every record once instead,
    // with its count, when the pass ends or fails.
    const int workers = preparationWorkers();
    const bool clearing = workers <= 1;
    const int nROWS = rs.box.nROWS;
    const int nCOLS = rs.box.nCOLS;
    std::string field;
    appendI(field, 0, kDataMatrixLength);
    const std::string zero = field;
    if (nROWS >= 1 && nCOLS >= 1) {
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
    const long nCells = nROWS > 0 && nCOLS > 0 ? static_cast<long>(nROWS) * nCOLS : 0;
    LargeArray<int> cellCount(static_cast<std::size_t>(nCells));

    // Header.
    std::string line;
    if (!points.next(line)) throw RecordError("end of file", points.name(), 1);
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
    holding.record(partOne + partTwo);
    holdBack.record(partOne + partTwo);
    say(p, FreeLine());

    // Data pass.
    say(p, FreeLine() << "Now get the data (param=" << iPARAM << ")...");
    say(p, FreeLine() << "     ReadIn:    NonNul:      Accepted:" << "      ForCalibrn:");

    long nPTS = 0;
    long nINbx = 0;
    long iCALIB = 0;
    long nWork = 0;
    Datmxmn& box = rs.datmxmn;
    box.latDATmin = 999.0f;
    box.lonDATmin = 999.0f;
    box.latDATmax = -999.0f;
    box.lonDATmax = -999.0f;

    const bool calibrate = !rs.calib.calibrateS.empty() && rs.calib.calibrateS[0] == 'y';
    const float nulVAL = rs.nul.nulVAL;
    const Srch& sb = rs.srch;
    const float dg = rs.rads.dgCELLsz;
    const std::size_t codePos = static_cast<std::size_t>(iPARAM - 12);

    // The display on standard error counts the bytes of the point file read.
    const long fileSize = points.fileSize();
    // The rounded position of every work data record, as the parallel pass
    // laid them out, for the index.
    LargeArray<WorkPosition> emittedPositions;
    long iD = 1;
    LineNotes passNotes(iPARAM, pointFile);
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
    } notesOut{p, passNotes};
    if (workers <= 1) {
        Sample pt;
        LineFields f;
        char record[kPreparedLength];
        char laid[kWorkDataLength];

        for (; iD <= kMaxDataLines; ++iD) {
            if (iD % 1000 == 0) {
                sayProgress(p, iD, nPTS, nINbx, iCALIB);
                p.progress(kDataStage, points.bytesRead(), fileSize);
            }
            if (!points.next(line)) break;
            readSample(line, iPARAM, codePos, pt, f);
            passNotes.look(line, f, iD, pt.value == nulVAL);

            if (pt.value == nulVAL) continue;
            ++nPTS;

            // All bounds inclusive; the depth test keeps every interval that
            // reaches into the window from BOXtop to BOXbot.
            const bool inBox = sb.latSRCHmn <= pt.lat && pt.lat <= sb.latSRCHmx && sb.lonSRCHmn <= pt.lon &&
                               pt.lon <= sb.lonSRCHmx;
            if (!inBox || !(pt.top <= rs.box.BOXbot && pt.bot >= rs.box.BOXtop)) {
                passNotes.outside(inBox);
                continue;
            }
            pt.hypo = gethypo(grid, pt.lat, pt.lon, rs.const_.dgRAD);
            if (!(calibrate && iD % 10 == 1)) checkFieldsFit(f, iD, iPARAM, pt.lat, pt.lon, pt.value, pointFile);

            putPrepared(record, pt);
            const std::string_view prepared(record, kPreparedLength);

            // Every tenth data line (1, 11, 21, ...) is held back, by its line
            // number alone.
            if (calibrate && iD % 10 == 1) {
                holdBack.record(prepared);
                ++iCALIB;
                continue;
            }

            ++nINbx;
            const int r = cellsBetween(rs.box.latMN, pt.lat, dg) + 1;
            const int c = cellsBetween(rs.box.lonMN, pt.lon, dg) + 1;
            if (r >= 1 && r <= nROWS && c >= 1 && c <= nCOLS) {
                const long xyREC = static_cast<long>(nROWS - r) * nCOLS + c;
                int& count = cellCount[static_cast<std::size_t>(xyREC - 1)];
                ++count;
                field.clear();
                appendI(field, count, kDataMatrixLength);
                matrix.write(xyREC, field);
            }

            holding.record(prepared);

            putWork(laid, record, pt);
            work.write(++nWork, std::string_view(laid, kWorkDataLength));

            if (pt.lat < box.latDATmin) box.latDATmin = pt.lat;
            if (pt.lat > box.latDATmax) box.latDATmax = pt.lat;
            if (pt.lon < box.lonDATmin) box.lonDATmin = pt.lon;
            if (pt.lon > box.lonDATmax) box.lonDATmax = pt.lon;
        }
    } else {
        // The data lines are read a window at a time and laid out chunk by
        // chunk by the workers; this thread emits every chunk in line order,
        // with the progress lines counted as the plain loop counts them.
        const PassInputs in{&rs, &grid, iPARAM, calibrate, &pointFile};
        // Each data matrix record is written once, with its cell's count
        // of the points emitted so far: the records are laid out by the
        // workers, each over a run of cells, and written in one piece. Each
        // count fills its record.
        auto writeCounts = [&] {
            if (nCells < 1) return;
            constexpr auto L = static_cast<std::size_t>(kDataMatrixLength);
            LargeBuffer laid(static_cast<std::size_t>(nCells) * L);
            forEachRun(nCells, workers, [&](long from, long to) {
                for (long k = from; k <= to; ++k)
                    fixed_field::putI(laid.data() + static_cast<std::size_t>(k - 1) * L,
                                      cellCount[static_cast<std::size_t>(k - 1)], kDataMatrixLength);
            });
            matrix.writeRecords(1, std::string_view(laid.data(), static_cast<std::size_t>(nCells) * L));
        };
        // Two windows: the next is read while the workers lay out this one.
        Window windows[2];
        std::size_t nLines = 0;  // lines read
        auto readWindow = [&](Window& w) {
            w.lines.base = nLines;
            w.lines.text.clear();
            w.lines.start.assign(1, 0);
            // Room for lines of a usual length at once, rather than growing.
            w.lines.text.reserve(kWindowLines * 160);
            w.lines.start.reserve(kWindowLines + 1);
            w.readFailure = nullptr;
            w.bytesBefore = points.bytesRead();
            const std::size_t room = std::min<std::size_t>(kWindowLines, static_cast<std::size_t>(kMaxDataLines) - nLines);
            try {
                points.nextLines(w.lines.text, w.lines.start, room);
            } catch (...) {
                w.readFailure = std::current_exception();
            }
            w.bytesAfter = points.bytesRead();
            const std::size_t windowLines = w.lines.size();
            nLines += windowLines;
            w.last = w.readFailure || windowLines < room || nLines >= static_cast<std::size_t>(kMaxDataLines);
            const std::size_t perChunk =
                std::clamp<std::size_t>(windowLines / (static_cast<std::size_t>(workers) * 2), 256, 16384);
            w.used = (windowLines + perChunk - 1) / perChunk;
            if (w.chunks.size() < w.used) w.chunks.resize(w.used);
            for (std::size_t c = 0; c < w.used; ++c)
                w.chunks[c].reset(w.lines.base + c * perChunk, std::min(perChunk, windowLines - c * perChunk));
        };
        // The work data records of a chunk go to the file in runs, each
        // before the next progress line, as the plain loop writes them.
        auto emit = [&](LayingCrew& crew, Window& w) {
            for (std::size_t c = 0; c < w.used; ++c) {
                Chunk& ch = w.chunks[c];
                crew.await(ch);
                const std::string_view laid = ch.work.text();
                constexpr auto L = static_cast<std::size_t>(kWorkDataLength);
                std::size_t written = 0;
                auto writeRun = [&](std::size_t used) {
                    if (used == written) return;
                    work.writeRecords(nWork + 1, laid.substr(written * L, (used - written) * L));
                    nWork += static_cast<long>(used - written);
                    written = used;
                };
                for (const ProgressMark& m : ch.marks) {
                    writeRun(static_cast<std::size_t>(m.nINbx));
                    sayProgress(p, m.lineNo, nPTS + m.nPTS, nINbx + m.nINbx, iCALIB + m.iCALIB);
                }
                writeRun(ch.cell.size());
                nPTS += ch.totals.nPTS;
                nINbx += ch.totals.nINbx;
                iCALIB += ch.totals.iCALIB;
                for (const long xyREC : ch.cell)
                    if (xyREC != 0) ++cellCount[static_cast<std::size_t>(xyREC - 1)];
                emittedPositions.append(ch.position.data(), ch.position.size());
                holding.appendRecords(ch.holding.text());
                holdBack.appendRecords(ch.holdBack.text());
                if (ch.latMin < box.latDATmin) box.latDATmin = ch.latMin;
                if (ch.latMax > box.latDATmax) box.latDATmax = ch.latMax;
                if (ch.lonMin < box.lonDATmin) box.lonDATmin = ch.lonMin;
                if (ch.lonMax > box.lonDATmax) box.lonDATmax = ch.lonMax;
                passNotes.append(ch.notes);
                if (ch.failure) std::rethrow_exception(ch.failure);
                const long part = (w.bytesAfter - w.bytesBefore) * static_cast<long>(c + 1) / static_cast<long>(w.used);
                p.progress(kDataStage, w.bytesBefore + part, fileSize);
            }
        };
        std::exception_ptr readFailure;
        try {
            // The crew goes before the windows its workers read.
            LayingCrew crew(in, workers);
            int at = 0;
            readWindow(windows[at]);
            crew.hand(windows[at]);
            // Room for the points of the whole file, as many as its lines
            // would be at the first window's length of line, at once rather
            // than growing; room not used is never touched.
            if (const std::size_t first = windows[at].lines.size(); first > 0 && !windows[at].last) {
                const long taken = points.bytesRead();
                const auto perLine = static_cast<double>(taken) / static_cast<double>(first);
                const auto expected = static_cast<std::size_t>(1.25 * static_cast<double>(points.fileSize()) / perLine);
                const std::size_t room = std::min(expected, static_cast<std::size_t>(kMaxDataLines)) + first;
                emittedPositions.reserve(room);
            }
            for (;;) {
                Window& w = windows[at];
                if (w.lines.size() == 0) {
                    readFailure = w.readFailure;
                    break;
                }
                Window& after = windows[1 - at];
                {
                    // The next window is read, and handed to the workers, by
                    // another thread while this one emits the window before.
                    Reading reading;
                    if (!w.last) reading.start([&] {
                        readWindow(after);
                        crew.hand(after);
                    });
                    emit(crew, w);
                    reading.finish();
                }
                if (w.last) {
                    readFailure = w.readFailure;
                    break;
                }
                at = 1 - at;
            }
        } catch (...) {
            // The data matrix keeps the counts of the points emitted before
            // the failure, as the plain loop leaves it; the failure reported
            // is the first one.
            try {
                writeCounts();
            } catch (...) {
            }
            throw;
        }
        iD = static_cast<long>(nLines) + 1;
        if (iD <= kMaxDataLines && iD % 1000 == 0) sayProgress(p, iD, nPTS, nINbx, iCALIB);
        writeCounts();
        if (readFailure) std::rethrow_exception(readFailure);
    }

    // Lines beyond the limit are not read, only counted.
    long beyondLimit = 0;
    if (iD > kMaxDataLines)
        while (points.next(line)) ++beyondLimit;
    p.progress(kDataStage, std::max(points.bytesRead(), fileSize), std::max(points.bytesRead(), fileSize));
    p.progressDone();
    PointTally tally = passNotes.tally;
    tally.linesRead = iD - 1;
    tally.accepted = nINbx;
    tally.heldBack = iCALIB;
    tally.beyondLimit = beyondLimit;
    p.notes().points = tally;
    notesOut.now();
    reportPass(p, tally, kMaxDataLines, pointFile);
    say(p, FreeLine() << "Totals: iD,nPTS,nINbx,iCALIB=" << iD << nPTS << nINbx << iCALIB);
    p.pause();

    // The data box, north / west and east / south.
    say(p, FreeLine() << " ");
    say(p, FreeLine() << "Data box:" << box.latDATmax);
    say(p, FreeLine() << box.lonDATmin << "        " << box.lonDATmax);
    say(p, FreeLine() << "         " << box.latDATmin);
    say(p, FreeLine() << "");

    if (box.lonDATmin == 999.0f) {
        reportNoData(p, rs, iPARAM, tally, firstLinesOf(p, pointFile), pointFile);
        stopRun(p, FreeLine() << "No data could be prepared (will STOP)");
    }

    work.close();
    points.close();
    holding.close();
    holdBack.close();
    matrix.close();

    gridINDX(p, rs, nINbx + 1, emittedPositions);

    // A later run that reuses these files reads the data box back from here.
    // It is written once every prepared file is whole, so that it only ever
    // stands beside the files it belongs to.
    TextWriter saved = TextWriter::create(p, kDataBoxFile);
    saved.record((FreeLine() << box.latDATmin << box.lonDATmin << box.latDATmax << box.lonDATmax).str());
    saved.close();

    say(p, FreeLine() << "<<prepareDATA (" << nPTS << "points;" << nINbx << "used)");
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
