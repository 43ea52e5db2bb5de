// The parallel data pass, a pipeline of four stages: chunks of data lines
// are read in line order, laid out on every thread of the arena (the
// prepared, hold-back and work data records of each chunk, and its counts),
// and written in line order, the work data records with the progress lines
// where the plain pass shows them by one stage, the prepared records by the
// next, so that the files fill side by side. A bounded number of chunks is
// in flight, so that the memory of a preparation does not grow with the size
// of the point file.

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <oneapi/tbb/concurrent_queue.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include "common/fixed_field.h"
#include "common/large_buffer.h"
#include "common/parallel_runs.h"
#include "common/text_parse.h"
#include "common/work_record.h"
#include "index/laid_records.h"
#include "prepare/data_prep_pass.h"

namespace mv4 {

namespace {

// Characters of the point file read for a chunk, about 2000 data lines of
// the usual length, and the most lines a chunk of short ones holds.
constexpr std::size_t kChunkBytes = std::size_t{224} << 10;
constexpr std::size_t kChunkLines = 8192;
// Chunks in flight for each thread, and at most, however many threads are
// asked for: a slow disk must not let the reading run far ahead.
constexpr std::size_t kChunksPerThread = 2;
constexpr std::size_t kMostChunks = 64;
// Points ahead whose data matrix counts are asked for from memory.
constexpr std::size_t kCountsAhead = 16;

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

// One chunk of whole lines: read, then laid out ahead of its turn.
struct Chunk {
    std::size_t first = 0;  // index of its first line in the point data file
    LineBlock lines;        // line first + k is lines.line(k)
    long bytesAfter = 0;             // of the point file, read with this chunk
    bool mayQuote = true;            // false when no line of the chunk holds a double quote
    std::exception_ptr readFailure;  // reading stopped after these lines

    // Counts of the lines laid out (each used point is one of nINbx), and
    // before each of them whose number is a multiple of 1000.
    ProgressMark totals;
    std::vector<ProgressMark> marks;
    std::vector<long> cell;              // data matrix record of each used point, 0 when off the grid
    std::vector<PackedPosition> packed;  // the same packed, as the index reads them back
    LaidText holding;                    // the prepared records of its used points, each with CR LF
    LaidText holdBack;                   // those of its held-back points
    LaidText work;                       // the work data records of its used points, whole
    float latMin = 999.0f, lonMin = 999.0f, latMax = -999.0f, lonMax = -999.0f;
    std::exception_ptr failure;       // a failure at the line after the last one counted
    std::exception_ptr writeFailure;  // its work data records could not be written
    LineNotes notes;                  // what its lines showed beside the counts

    std::size_t count() const { return lines.count(); }
    std::string_view line(std::size_t k) const { return lines.line(k); }

    // Reads up to `most` lines of the point file, keeping the room its
    // buffers have.
    void read(TextReader& points, std::size_t from, std::size_t most) {
        first = from;
        readFailure = nullptr;
        mayQuote = true;
        try {
            points.readLines(lines, most, kChunkBytes, '"', &mayQuote);
        } catch (...) {
            readFailure = std::current_exception();
        }
        bytesAfter = points.bytesRead();
    }

    // Ready to be laid out.
    void reset() {
        const std::size_t lines = count();
        totals = ProgressMark();
        marks.clear();
        cell.clear();
        packed.clear();
        holding.clear();
        holdBack.clear();
        work.clear();
        latMin = lonMin = 999.0f;
        latMax = lonMax = -999.0f;
        failure = nullptr;
        writeFailure = nullptr;
        // Room for every line to be used, at once rather than growing.
        cell.reserve(lines);
        packed.reserve(lines);
        holding.reserve(lines * (kPreparedLength + 2));
        work.reserve(lines * kWorkDataLength);
    }
};

// The prepared record of a point at `prepared`, and the work data record of
// a used one at the end of the chunk's, with the position rounded to two
// decimals, and that packed as the index reads it back. The rounded fields
// come from the positions where their prepared fields tell them for
// certain. A held-back point's work data record is laid out in `scratch`
// and left there.
inline void putRecords(const PassInputs& in, Chunk& ch, char* prepared, const Sample& pt, bool used, char* scratch) {
    char* const at = used ? ch.work.extend(kWorkDataLength) : scratch;
    int latK = 0, lonK = 0;
    if (putPreparedAndWork(prepared, at, pt, latK, lonK)) [[likely]] {
        if (used)
            ch.packed.push_back(PackedPosition{packWholeHundredths(latK, in.base.lat), packWholeHundredths(lonK, in.base.lon)});
        return;
    }
    if (!used) return;
    const float lat2 = decpt(pt.lat, 2);
    const float lon2 = decpt(pt.lon, 2);
    putWorkPositions(at, lat2, lon2);
    ch.packed.push_back(PackedPosition{packHundredths(lat2, in.base.lat), packHundredths(lon2, in.base.lon)});
}

// The lines of one chunk as the plain pass treats them, laid out in memory.
void layOut(const PassInputs& in, Chunk& ch) {
    ch.reset();
    ch.notes = LineNotes(in.iPARAM, *in.pointFile);
    Sample pt;
    ProgressMark& n = ch.totals;
    // The reader's look for a double quote in the chunk's lines spares one
    // for each line, where none holds any.
    const bool mayQuote = ch.mayQuote;
    char scratch[kWorkDataLength];
    try {
        for (std::size_t k = 0; k < ch.count(); ++k) {
            const long iD = static_cast<long>(ch.first + k) + 1;
            if (iD % 1000 == 0) {
                n.lineNo = iD;
                ch.marks.push_back(n);
            }
            const LineUse use = judgeLine(in, iD, ch.line(k), pt, ch.notes, mayQuote);
            if (use == LineUse::NoValue) continue;
            ++n.nPTS;
            if (use == LineUse::OutsideBox) continue;
            const bool used = use != LineUse::HeldBack;
            char* const prepared = (used ? ch.holding : ch.holdBack).extend(kPreparedLength + 2);
            putRecords(in, ch, prepared, pt, used, scratch);
            prepared[kPreparedLength] = '\r';
            prepared[kPreparedLength + 1] = '\n';
            if (!used) {
                ++n.iCALIB;
                continue;
            }
            ++n.nINbx;
            if (pt.lat < ch.latMin) ch.latMin = pt.lat;
            if (pt.lat > ch.latMax) ch.latMax = pt.lat;
            if (pt.lon < ch.lonMin) ch.lonMin = pt.lon;
            if (pt.lon > ch.lonMax) ch.lonMax = pt.lon;
            ch.cell.push_back(matrixRecord(*in.rs, pt));
        }
    } catch (...) {
        ch.failure = std::current_exception();
    }
}

}  // namespace

PassCounts parallelDataPass(Platform& p, const PassInputs& in, PreparationFiles& f, LargeArray<int>& cellCount,
                            Datmxmn& box, int workers, LargeArray<PackedPosition>& positions, LineNotes& notes) {
    PassCounts n;
    long nWork = 0;
    const long fileSize = f.points.fileSize();
    const long nCells = static_cast<long>(cellCount.size());

    // Each data matrix record is written once, with its cell's count of the
    // points emitted so far: the records are laid out by the workers, each
    // over a run of cells, a slice at a time. Each count fills its record.
    auto writeCounts = [&] {
        writeLaidRecords(f.matrix, nCells, kDataMatrixLength, workers, [&](long k, char* at) {
            putSmallWhole(at, cellCount[static_cast<std::size_t>(k - 1)], kDataMatrixLength);
        });
    };

    // Stage one, in line order: the next chunk of lines. Chunks are made as
    // the pipeline needs them and reused once emitted.
    std::vector<std::unique_ptr<Chunk>> chunks;
    tbb::concurrent_queue<Chunk*> freeChunks;
    std::size_t nLines = 0;  // lines read
    bool readAll = false;
    std::exception_ptr readFailure;
    auto read = [&](tbb::flow_control& fc) -> Chunk* {
        const std::size_t room = std::min(kChunkLines, static_cast<std::size_t>(kMaxDataLines) - nLines);
        if (readAll || room == 0) {
            fc.stop();
            return nullptr;
        }
        Chunk* ch = nullptr;
        if (!freeChunks.try_pop(ch)) {
            chunks.push_back(std::make_unique<Chunk>());
            ch = chunks.back().get();
        }
        ch->read(f.points, nLines, room);
        const std::size_t got = ch->count();
        if (nLines == 0 && got > 0 && !ch->readFailure && !f.points.atEnd()) {
            // Room for the points of the whole file, as many as its lines
            // would be at the first chunk's length of line, at once rather
            // than growing; room not used is never touched. (Nothing is
            // emitted before this chunk.)
            const auto perLine = static_cast<double>(ch->bytesAfter) / static_cast<double>(got);
            const auto expected = static_cast<std::size_t>(1.25 * static_cast<double>(fileSize) / perLine);
            positions.reserve(std::min(expected, static_cast<std::size_t>(kMaxDataLines)) + got);
        }
        nLines += got;
        readAll = ch->readFailure || f.points.atEnd();
        readFailure = ch->readFailure;
        if (got == 0) {
            freeChunks.push(ch);
            fc.stop();
            return nullptr;
        }
        return ch;
    };

    // Stage two, on any thread: the chunk laid out.
    auto lay = [&](Chunk* ch) {
        layOut(in, *ch);
        return ch;
    };

    // Stage three, in line order: the work data records, to the file in
    // runs, each before the next progress line, as the plain pass writes
    // them; the counts, the data box and the positions. Nothing after a chunk
    // whose lines stopped is written. A failure to write is carried to stage
    // four, which throws it.
    bool workStopped = false;
    auto emitWork = [&](Chunk* ch) {
        if (workStopped) return ch;
        const std::string_view laid = ch->work.text();
        constexpr auto L = static_cast<std::size_t>(kWorkDataLength);
        std::size_t written = 0;
        auto writeRun = [&](std::size_t used) {
            if (used == written) return;
            f.work.writeRecords(nWork + 1, laid.substr(written * L, (used - written) * L));
            nWork += static_cast<long>(used - written);
            written = used;
        };
        try {
            for (const ProgressMark& m : ch->marks) {
                writeRun(static_cast<std::size_t>(m.nINbx));
                sayProgress(p, m.lineNo, n.nPTS + m.nPTS, n.nINbx + m.nINbx, n.iCALIB + m.iCALIB);
            }
            writeRun(ch->cell.size());
        } catch (...) {
            ch->writeFailure = std::current_exception();
            workStopped = true;
            return ch;
        }
        n.nPTS += ch->totals.nPTS;
        n.nINbx += ch->totals.nINbx;
        n.iCALIB += ch->totals.iCALIB;
        // The counts of a large map lie far apart in memory: each is asked
        // for some points ahead, so that the stage does not wait on them one
        // at a time.
        const std::size_t used = ch->cell.size();
        for (std::size_t u = 0; u < used; ++u) {
            if (u + kCountsAhead < used) {
                const long ahead = ch->cell[u + kCountsAhead];
                if (ahead != 0) __builtin_prefetch(&cellCount[static_cast<std::size_t>(ahead - 1)], 1);
            }
            if (const long xyREC = ch->cell[u]; xyREC != 0) ++cellCount[static_cast<std::size_t>(xyREC - 1)];
        }
        positions.append(ch->packed.data(), ch->packed.size());
        if (ch->latMin < box.latDATmin) box.latDATmin = ch->latMin;
        if (ch->latMax > box.latDATmax) box.latDATmax = ch->latMax;
        if (ch->lonMin < box.lonDATmin) box.lonDATmin = ch->lonMin;
        if (ch->lonMax > box.lonDATmax) box.lonDATmax = ch->lonMax;
        notes.append(ch->notes);
        if (ch->failure) workStopped = true;
        return ch;
    };

    // Stage four, in line order: the prepared records of the data holding
    // and hold-back files, while stage three writes the work data records of
    // the chunks after; a chunk's failure is thrown here, once every record
    // before it is written.
    bool stopped = false;
    auto emitPrepared = [&](Chunk* ch) {
        if (stopped) return;
        if (ch->writeFailure) {
            stopped = true;
            std::rethrow_exception(ch->writeFailure);
        }
        f.holding.appendRecords(ch->holding.text());
        f.holdBack.appendRecords(ch->holdBack.text());
        if (ch->failure) {
            stopped = true;
            std::rethrow_exception(ch->failure);
        }
        p.progress(kDataStage, ch->bytesAfter, fileSize);
        freeChunks.push(ch);
    };

    try {
        inArena(workers, [&] {
            tbb::parallel_pipeline(std::min(static_cast<std::size_t>(workers) * kChunksPerThread, kMostChunks),
                                   tbb::make_filter<void, Chunk*>(tbb::filter_mode::serial_in_order, read) &
                                       tbb::make_filter<Chunk*, Chunk*>(tbb::filter_mode::parallel, lay) &
                                       tbb::make_filter<Chunk*, Chunk*>(tbb::filter_mode::serial_in_order, emitWork) &
                                       tbb::make_filter<Chunk*, void>(tbb::filter_mode::serial_in_order, emitPrepared));
        });
    } catch (...) {
        // The data matrix keeps the counts of the points emitted before the
        // failure, as the plain pass leaves it; the failure reported is the
        // first one.
        try {
            writeCounts();
        } catch (...) {
        }
        throw;
    }
    n.iD = static_cast<long>(nLines) + 1;
    if (n.iD <= kMaxDataLines && n.iD % 1000 == 0) sayProgress(p, n.iD, n.nPTS, n.nINbx, n.iCALIB);
    writeCounts();
    if (readFailure) std::rethrow_exception(readFailure);
    return n;
}

}  // namespace mv4
