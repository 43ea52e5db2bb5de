#include "cells/cell_loop.h"


#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <string>
#include <vector>

#include <oneapi/tbb/concurrent_queue.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include "bathymetry/cell_terrain.h"
#include "cells/estimators.h"
#include "cells/uncertainty.h"
#include "common/console.h"
#include "common/parallel_runs.h"
#include "common/fortran_format.h"
#include "common/proximity_header.h"
#include "common/work_record.h"
#include "index/cell_index.h"
#include "search/data_search.h"
#include "search/search_radius.h"

namespace mv4 {

namespace {

long double ld(float v) { return static_cast<long double>(v); }

// The stage name of the progress display (compared by address).
constexpr const char* kProgressStage = "Interpolating cells";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The field as the converter writes it, "##.###": a digit, a blank or a
// minus sign, a digit, the point and three digits. Such a field is its
// digits as a whole number over 1000, which one division of 4-byte reals
// rounds correctly, as the full field reader does; false for any other.
bool plainProximity(std::string_view rec, float& v) {
    if (rec.size() < 6) return false;
    const char lead = rec[0];
    if (!(isDigit(lead) || lead == ' ' || lead == '-') || !isDigit(rec[1]) || rec[2] != '.' || !isDigit(rec[3]) ||
        !isDigit(rec[4]) || !isDigit(rec[5]))
        return false;
    const int digits = (isDigit(lead) ? (lead - '0') * 10000 : 0) + (rec[1] - '0') * 1000 + (rec[3] - '0') * 100 +
                       (rec[4] - '0') * 10 + (rec[5] - '0');
    const float x = static_cast<float>(digits) / 1000.0f;
    v = lead == '-' ? -x : x;
    return true;
}

// The estimator a "SRCH" cell takes, from interpTYPs (compared exactly).
enum class Estimator { Average, Median, InverseDistance, Unknown };

Estimator estimatorOf(std::string_view interpTYPs) {
    if (interpTYPs == "AVG") return Estimator::Average;
    if (interpTYPs == "MED") return Estimator::Median;
    if (interpTYPs == "IDW") return Estimator::InverseDistance;
    return Estimator::Unknown;
}

// Everything a cell reads besides its own state; shared by all cells.
struct LoopInputs {
    const RunSettings& set;
    const MapValues& map;
    const ReliefGrid& grid;
    const SearchFiles& search;
    const RecordFile& proximity;
    IndexGeometry index;  // the cell index laid over the data box
    Estimator estimator = estimatorOf(set.interpTYPs);
    // By map column, 1..nCOLS: the relief column and the index column of
    // the cells' centre longitude, the same in every row.
    std::vector<int> reliefCols{};
    std::vector<int> indexCols{};
};

// What the output step of one cell writes besides the terrain depth.
struct CellRecords {
    float value = 0.0f;      // value grid
    float unc = 0.0f;        // uncertainty grid
    float cellPRXkm = 0.0f;  // distance to the coast, km, for the point listing
};

// Centre of a row or column counted from 1 at the south or west edge.
float cellCentre(float edge, float dgCELLsz, int k) {
    return static_cast<float>(ld(edge) + ld(dgCELLsz) * (static_cast<long double>(k - 1) + ld(0.5f)));
}

// The index row of a position, kept for the position, origin and cell size
// last asked for on this thread: the cells of a map row share their
// latitude. (The index columns of the map columns are worked out once per
// run, see LoopInputs.)
struct IndexPlace {
    std::uint32_t at = 0, origin = 0, size = 0;
    int place = 0;
    bool valid = false;
};

int indexPlaceOf(IndexPlace& memo, float at, float origin, float dgCELLsz, int (*placeOf)(float, const Datmxmn&, float),
                 const Datmxmn& dat) {
    const auto a = std::bit_cast<std::uint32_t>(at);
    const auto o = std::bit_cast<std::uint32_t>(origin);
    const auto z = std::bit_cast<std::uint32_t>(dgCELLsz);
    if (!memo.valid || memo.at != a || memo.origin != o || memo.size != z) {
        memo.place = placeOf(at, dat, dgCELLsz);
        memo.at = a;
        memo.origin = o;
        memo.size = z;
        memo.valid = true;
    }
    return memo.place;
}

thread_local IndexPlace lastIndexRow;

int cellIndexRow(float cellLAT, const Datmxmn& dat, float dgCELLsz) {
    return indexPlaceOf(lastIndexRow, cellLAT, dat.latDATmin, dgCELLsz, indexRow, dat);
}

// Whether an index cell holds points: its record's I9 field, the first
// point of its chain, is not 0.
bool indexCellHolds(const RecordFile& grid, long xyREC) {
    if (xyREC <= 0)
        throw RecordError("record number " + std::to_string(xyREC) + " out of range", grid.name());
    const std::string_view field = fieldAt(grid.read(xyREC), 1, 9);
    // The field as the index writes it, blanks and digits only, is not 0
    // when any digit is not; anything else goes to the full field reader.
    if (field.size() == 9) {
        bool plain = true;
        bool nonZero = false;
        for (char c : field) {
            plain &= c == ' ' || isDigit(c);
            nonZero |= c > '0' && c <= '9';
        }
        if (plain) return nonZero;
    }
    const std::optional<long> head = parseI(field);
    if (!head) throw RecordError("bad value in I9 field", grid.name(), xyREC);
    return *head != 0;
}

// What the search step of a cell leaves for the rest of its work.
struct Searched {
    enum Kind {
        Done,        // no estimate: the records are set
        Estimate,    // searched; the estimate follows
        WouldPause,  // the cell would pause before its search (only when asked ahead)
    } kind = Done;
    bool cellMode = false;  // its index cell holds points
};

// The records of a cell that gets no estimate.
void noEstimate(const RunFixed& rs, const CellState& cs, const LoopInputs& in, CellRecords& rec) {
    const float nulVAL = rs.nul.nulVAL;
    if (cs.out.cellNPT == nulVAL) {
        rec.value = nulVAL;
        rec.unc = nulVAL;
    } else {
        // No estimate: the largest uncertainty a cell can have.
        rec.value = nulVAL;
        rec.unc = static_cast<float>(ld(rngparam(in.set.iPARAM)) / ld(2.0f));
    }
}

// The first part of the work of one cell of a row inside the data band:
// terrain, proximity and search. The console lines belong to this cell
// only. A cell searched ahead of the one before it finishes (`ahead`) stops
// short of a pause, before its search, and says so.
Searched searchCell(Platform& p, TextWriter& audit, const RunFixed& rs, CellState& cs, const LoopInputs& in,
                    const SearchFiles& search, int column, int row, CellRecords& rec, bool ahead) {
    const Box& box = rs.box;
    const Datmxmn& dat = rs.datmxmn;
    const float nulVAL = rs.nul.nulVAL;

    cs.cell.cellLON = cellCentre(box.lonMN, rs.rads.dgCELLsz, column);
    calc3x3(in.grid, cs.cell, in.reliefCols[static_cast<std::size_t>(column)], cs.eln);

    // The proximity table runs row by row from the north, like the grids;
    // its values are degrees, scaled by the middle latitude of the map.
    const long prxRecord = static_cast<long>(box.nROWS - row) * box.nCOLS + column;
    const float prx = cellProximity(in.proximity, prxRecord);
    rec.cellPRXkm = static_cast<float>(ld(in.map.cosLAT) * ld(109.92f) * ld(prx));

    const float cellLAT = cs.cell.cellLAT;
    const float cellLON = cs.cell.cellLON;
    if (rec.cellPRXkm == 0.0f) {
        // Coast or land: a null cell.
        cs.out.cellNPT = nulVAL;
        noEstimate(rs, cs, in, rec);
        return {};
    }
    if (cellLAT < dat.latDATmin || cellLAT > dat.latDATmax || cellLON < dat.lonDATmin || cellLON > dat.lonDATmax) {
        // Outside the data box itself: no estimate.
        cs.out.cellNPT = 0.0f;
        noEstimate(rs, cs, in, rec);
        return {};
    }
    const int iDyPT = cellIndexRow(cellLAT, dat, rs.rads.dgCELLsz);
    const int iDxPT = in.indexCols[static_cast<std::size_t>(column)];
    const long xyREC = indexRecord(in.index, iDxPT, iDyPT);
    if (xyREC <= 0 && ahead) return {Searched::WouldPause, false};

    // The cell's three opening lines go out in one write. The texts of the
    // row's latitude (slot 0) and of the column's longitude (slot 1 + column)
    // are kept from cell to cell.
    thread_local KeptReals kept;
    say(p, FreeLine() << "" << FreeLine::Next{} << "Cell(x/y/el/px)====================" << "          " << column
                      << row << FreeLine::Next{} << "cellLAT/LON,gdELN,cellPRXkm" << FreeLine::Kept{kept, 0, cellLAT}
                      << FreeLine::Kept{kept, 1 + static_cast<std::size_t>(column), cellLON}
                      << static_cast<int>(cs.eln.gdELN) << rec.cellPRXkm);

    cs.out.cellVAL = nulVAL;
    cs.out.cellVAR = nulVAL;
    cs.out.cellUNC = nulVAL;
    cs.out.cellNPT = 0.0f;

    if (xyREC <= 0) {
        // A cell inside the data box always has a record of 1 or more.
        say(p, FreeLine() << "xyREC,iDyPT,iDxPT =" << xyREC << iDyPT << iDxPT);
        say(p, FreeLine() << "CELLlat/lon,latDATmin/max&lon&" << cellLAT << cellLON << dat.latDATmin
                          << dat.latDATmax << dat.lonDATmin << dat.lonDATmax);
        p.pause();
    }
    const bool cellMode = indexCellHolds(in.search.grid, xyREC);
    const std::string_view srchMODE = cellMode ? "CELL" : "SRCH";
    say(p, FreeLine() << "DATinCELL:xyREC=" << xyREC << " =>" << srchMODE);

    std::string_view weightYNS = "N";
    if (!cellMode) {
        if (in.estimator == Estimator::InverseDistance) {
            weightYNS = "Y";
        } else if (in.estimator == Estimator::Unknown) {
            stopNow(p, FreeLine() << "Warning: No assignment of weightYNS");
        }
    }

    const float radius = setsrch(p, rs, cs, in.proximity, column, row);
    srchdata(p, audit, rs, cs, search, srchMODE, in.set.nnSRCH, in.set.nbrTYPs, in.set.nnQUADs, in.set.wghtngTYPs,
             weightYNS, radius);
    return {Searched::Estimate, cellMode};
}

// Whether a searched cell is estimated by inverse-distance weighting.
bool weightedEstimate(const Searched& s, const CellState& cs, const LoopInputs& in) {
    return s.kind == Searched::Estimate && !s.cellMode && cs.grd.nNBR != 0 &&
           in.estimator == Estimator::InverseDistance;
}

// The rest of the work of a searched cell: estimate and uncertainty, and
// what goes into the grids. `weighted`, when given, holds the weighted
// distance of an inverse-distance estimate already worked out into cs
// (its weights and result block set).
void estimateCell(Platform& p, const RunFixed& rs, CellState& cs, const LoopInputs& in, bool cellMode,
                  CellRecords& rec, const IdwDistance* weighted) {
    // A cell whose index cell holds points is always estimated by the median.
    bool estimated = false;
    // Inverse-distance weighting forms the weighted distance of the
    // neighbours beside its own sums where it can.
    IdwDistance spatial;
    if (weighted != nullptr) {
        sayMissingDistances(p, cs);
        spatial = *weighted;
        estimated = true;
    } else if (cellMode) {
        if (cs.grd.nNBR > 0) {
            gridmed(cs);
            estimated = true;
        }
    } else if (cs.grd.nNBR != 0) {
        if (in.estimator == Estimator::Average) {
            gridAVG(p, cs);
        } else if (in.estimator == Estimator::Median) {
            gridmed(cs);
        } else {
            spatial.known = grididwWithDistance(p, cs, in.set.idwPWR, spatialCosine(rs, cs), spatial.spatDSTC);
        }
        estimated = true;
    }
    if (!estimated) {
        noEstimate(rs, cs, in, rec);
        return;
    }
    const float totlUNC = cellUncertainty(p, rs, cs, in.set.iPARAM, spatial.known ? &spatial.spatDSTC : nullptr);
    say(p, FreeLine() << "Output:" << cs.out.cellVAL << cs.out.cellVAR << totlUNC << cs.out.cellNPT);
    rec.value = cs.out.cellVAL;
    rec.unc = totlUNC;
}

// The first record error met while closing the files of the run end.
class FirstFailure {
public:
    template <class F>
    void attempt(F&& close) {
        try {
            close();
        } catch (const RecordError& e) {
            if (!first_) first_ = e;
        }
    }
    void rethrow() const {
        if (first_) throw *first_;
    }

private:
    std::optional<RecordError> first_;
};

void resetResult(Out& out, float nulVAL) {
    out.cellVAL = nulVAL;
    out.cellVAR = nulVAL;
    out.cellNPT = 0.0f;
}

// A row whose centre lies farther than the search margin from the data box
// is outside the data band.
bool rowInBand(float cellLAT, const Datmxmn& dat, const MapValues& map) {
    const long double lat = ld(cellLAT);
    return !(lat > ld(dat.latDATmax) + ld(map.dgSRCHmrg) || lat < ld(dat.latDATmin) - ld(map.dgSRCHmrg));
}

// The four records of a cell, then its result block emptied.
void writeCell(OutputFiles& files, CellState& cs, const CellRecords& rec, float nulVAL) {
    writeGridValue(files.valueGrid, rec.value);
    writeGridValue(files.uncGrid, rec.unc);
    writeTerrainValue(files.terrainGrid, cs.eln.gdELN);
    writeListingRecord(files.listing, cs.cell.cellLAT, cs.cell.cellLON, cs.out.cellVAL, rec.cellPRXkm);
    resetResult(cs.out, nulVAL);
}

// A cell searched ahead of the estimate of the cells before it: its state,
// its text and audit lines until they go out, and what its search left.
// One set for each thread: a cell reads nothing an earlier cell left in its
// state (its search sets every neighbour slot, the code metaDS included,
// and the result block is emptied before it), so these serve any worker.
struct AheadCell {
    std::optional<CellState> cs;
    std::string text;
    TextWriter audit = TextWriter::inMemory("");
    CellRecords rec;
    Searched searched;
};
constexpr int kAhead = kMostTogether - 1;

// Columns colFrom..colTo of one row (cs.cell.cellLAT set): the cells' work
// and their records in the four files; cellDone() after each cell's records.
//
// Where the console text is kept in memory, a cell estimated by
// inverse-distance weighting has the next cells searched before its own
// estimate, as long as they are estimated so too (up to kAhead of them),
// their text and audit lines held apart, so that the sums of all go side by
// side; the text, records and stops come out in the order of the cells all
// the same: a stop in a search ahead comes once the cells before it are
// finished, and a cell that would pause before its search is searched in its
// turn instead. (The only stop with a pause in a search is that of an
// unknown radius rule, which the cell before has met first.)
template <class CellDone>
void runCells(Platform& p, TextWriter& audit, OutputFiles& files, const RunFixed& rs, CellState& cs,
              const LoopInputs& in, const SearchFiles& search, int row, int colFrom, int colTo, bool inBand,
              CellDone&& cellDone) {
    const float nulVAL = rs.nul.nulVAL;
    if (!inBand) {
        // Nulls and terrain only.
        for (int column = colFrom; column <= colTo; ++column) {
            writeGridValue(files.valueGrid, nulVAL);
            writeGridValue(files.uncGrid, nulVAL);
            cs.cell.cellLON = cellCentre(rs.box.lonMN, rs.rads.dgCELLsz, column);
            calc3x3(in.grid, cs.cell, in.reliefCols[static_cast<std::size_t>(column)], cs.eln);
            writeTerrainValue(files.terrainGrid, cs.eln.gdELN);
            cellDone();
        }
        return;
    }
    std::string* const console = p.memoryText();
    thread_local AheadCell ahead[kAhead];
    // Ahead cell j's held text and audit lines go out, then its estimate and
    // records; `weighted` when its inverse-distance estimate is worked out.
    auto finishAhead = [&](AheadCell& h, const IdwDistance* weighted) {
        console->append(h.text);
        audit.appendRecords(h.audit.held());
        if (h.searched.kind == Searched::Estimate)
            estimateCell(p, rs, *h.cs, in, h.searched.cellMode, h.rec, weighted);
        writeCell(files, *h.cs, h.rec, nulVAL);
        cellDone();
    };
    for (int column = colFrom; column <= colTo; ++column) {
        CellRecords rec;
        const Searched a = searchCell(p, audit, rs, cs, in, search, column, row, rec, false);
        if (console == nullptr || column == colTo || !weightedEstimate(a, cs, in)) {
            if (a.kind == Searched::Estimate) estimateCell(p, rs, cs, in, a.cellMode, rec, nullptr);
            writeCell(files, cs, rec, nulVAL);
            cellDone();
            continue;
        }

        // The next cells searched ahead, their text and audit lines held
        // apart: up to the first that is not estimated by inverse-distance
        // weighting.
        int searched = 0;  // cells searched ahead
        int together = 1;  // this cell and the weighted ones after it
        for (int j = 0; j < kAhead && column + 1 + j <= colTo; ++j) {
            AheadCell& h = ahead[j];
            if (!h.cs) h.cs = cs;
            h.cs->cell.cellLAT = cs.cell.cellLAT;
            resetResult(h.cs->out, nulVAL);
            h.text.clear();
            h.audit.clearHeld();
            h.rec = CellRecords{};
            p.keepConsoleIn(&h.text);
            try {
                h.searched = searchCell(p, h.audit, rs, *h.cs, in, search, column + 1 + j, row, h.rec, true);
            } catch (...) {
                // The cells before it are finished first, each on its own.
                p.keepConsoleIn(console);
                estimateCell(p, rs, cs, in, a.cellMode, rec, nullptr);
                writeCell(files, cs, rec, nulVAL);
                cellDone();
                for (int i = 0; i < j; ++i) finishAhead(ahead[i], nullptr);
                console->append(h.text);
                audit.appendRecords(h.audit.held());
                throw;
            }
            p.keepConsoleIn(console);
            if (h.searched.kind == Searched::WouldPause) break;  // searched in its turn
            ++searched;
            if (!weightedEstimate(h.searched, *h.cs, in)) break;
            ++together;
        }

        IdwDistance weighted[kMostTogether];
        if (together > 1) {
            CellState* cells[kMostTogether] = {&cs};
            float cosines[kMostTogether] = {spatialCosine(rs, cs)};
            for (int k = 1; k < together; ++k) {
                cells[k] = &*ahead[k - 1].cs;
                cosines[k] = spatialCosine(rs, *cells[k]);
            }
            grididwSeveralWithDistance(cells, together, in.set.idwPWR, cosines, weighted);
        }
        estimateCell(p, rs, cs, in, a.cellMode, rec, together > 1 ? &weighted[0] : nullptr);
        writeCell(files, cs, rec, nulVAL);
        cellDone();
        for (int i = 0; i < searched; ++i) finishAhead(ahead[i], i + 1 < together ? &weighted[i + 1] : nullptr);
        column += searched;
    }
}

// ---------------------------------------------------------------------------
// Several workers. A cell's estimate depends only on the run state fixed
// before the loop and on its own search (the code metaDS that the uncertainty
// reads is always set by the cell's own search), so cells can be worked out
// on several threads, each with its own cell state, while one writer emits
// the console text, the audit lines and the records in the order of the plain
// loop. A worker lays out its cells' console text, pauses, audit lines and
// records in memory. The writer emits a batch whole when no file fills its
// buffer within it, and cell by cell otherwise, so that every file is written
// out at the same record as in the plain loop; it pauses where the plain loop
// pauses, and rethrows a cell's stop once the text before it is out.

// Cells of one row are handed out in batches of at most this many.
constexpr int kBatchCells = 128;
// The writer hands the console text on in pieces of about this size; a
// batch's text of at least kOwnPiece characters is a piece of its own.
constexpr std::size_t kConsolePiece = std::size_t{1} << 18;
constexpr std::size_t kOwnPiece = std::size_t{1} << 15;
// From this many workers on, the console text is written on a thread of
// its own.
constexpr int kConsoleThreadFrom = 8;

// Where a batch's text of one cell ends in each of its buffers.
struct CellEnd {
    std::size_t console = 0;
    std::size_t pauses = 0;
    std::size_t audit = 0;
    std::size_t value = 0;
    std::size_t unc = 0;
    std::size_t terrain = 0;
    std::size_t listing = 0;
};

struct BatchSpan {
    int row = 0;
    int colFrom = 0;
    int colTo = 0;
    bool inBand = false;
};

// What a worker made of a batch, until the writer has emitted it.
struct Batch {
    Batch(const OutputFiles& real, const TextWriter& realAudit) : audit(TextWriter::inMemory(realAudit.name())) {
        files.valueGrid = TextWriter::inMemory(real.valueGrid.name());
        files.uncGrid = TextWriter::inMemory(real.uncGrid.name());
        files.terrainGrid = TextWriter::inMemory(real.terrainGrid.name());
        files.listing = TextWriter::inMemory(real.listing.name());
    }
    void clear() {
        console.clear();
        pauses.clear();
        cells.clear();
        audit.clearHeld();
        files.valueGrid.clearHeld();
        files.uncGrid.clearHeld();
        files.terrainGrid.clearHeld();
        files.listing.clearHeld();
        stop = nullptr;
        passedOver = 0;
        firstPassedFile.clear();
        firstPassedRecord = 0;
    }
    std::string console;
    std::vector<std::size_t> pauses;  // console offsets at which the console pauses
    std::vector<CellEnd> cells;       // one per cell done
    TextWriter audit;
    OutputFiles files;
    std::exception_ptr stop;          // the stop of the cell after the last one done
    long passedOver = 0;              // records the batch's searches passed over
    std::string firstPassedFile;
    long firstPassedRecord = 0;
};

// One worker: its own console, pause notes, cell state and search tally.
class Worker {
public:
    Worker(const Platform& main, const CellState& start, const SearchMemory& memory)
        : console_(&sink_), p_(noInput_, console_, noErr_, main.driveRoot(), 0), cs_(start) {
        view_.memory = &memory;
        p_.setPauseHook([this] { batch_->pauses.push_back(batch_->console.size()); });
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void run(Batch& b, const BatchSpan& span, const RunFixed& rs, const LoopInputs& in) {
        b.clear();
        batch_ = &b;
        sink_.text = &b.console;
        p_.keepConsoleIn(&b.console);
        view_.passedOver = 0;
        view_.firstPassedFile.clear();
        view_.firstPassedRecord = 0;
        cs_.cell.cellLAT = cellCentre(rs.box.latMN, rs.rads.dgCELLsz, span.row);
        try {
            runCells(p_, b.audit, b.files, rs, cs_, in, view_, span.row, span.colFrom, span.colTo, span.inBand, [&] {
                b.cells.push_back(CellEnd{b.console.size(), b.pauses.size(), b.audit.held().size(),
                                          b.files.valueGrid.held().size(), b.files.uncGrid.held().size(),
                                          b.files.terrainGrid.held().size(), b.files.listing.held().size()});
            });
        } catch (...) {
            b.stop = std::current_exception();
            resetResult(cs_.out, rs.nul.nulVAL);
        }
        b.passedOver = view_.passedOver;
        b.firstPassedFile = view_.firstPassedFile;
        b.firstPassedRecord = view_.firstPassedRecord;
        batch_ = nullptr;
    }

private:
    ConsoleText sink_;  // the lines go straight into the batch's console text
    std::ostream console_;
    std::istringstream noInput_;
    std::ostream noErr_{nullptr};
    Platform p_;
    CellState cs_;
    SearchFiles view_;
    Batch* batch_ = nullptr;
};

// Writes the records [from, to) of a batch's in-memory file into the real
// one a record at a time, as the plain loop writes them.
void emitRecords(TextWriter& to, std::string_view held, std::size_t from, std::size_t end) {
    while (from < end) {
        std::size_t eol = held.find("\r\n", from);
        eol = eol == std::string_view::npos || eol + 2 > end ? end : eol + 2;
        to.appendRecords(held.substr(from, eol - from));
        from = eol;
    }
}

// One batch in flight: the worker that makes it and what it made, until the
// writer has emitted it. The worker keeps its console and cell state from
// one batch to the next; no cell reads what an earlier cell left there.
struct Slot {
    Slot(const Platform& p, const CellState& start, const SearchMemory& memory, const OutputFiles& files,
         const TextWriter& audit)
        : batch(files, audit), worker(p, start, memory) {}
    Batch batch;
    Worker worker;
    std::size_t index = 0;  // of the batch's span
};

// MV4_THREADS: the number of workers of the cell loop, 1 for the plain loop
// over the record files; by default every CPU the run may use, one worker at
// least (a single CPU still searches the in-memory copy). 0 means the plain loop.
int workerCount(Platform& p) {
    const ThreadSetting t = readThreadSetting();
    if (t.invalid) {
        p.err() << "MV4_THREADS=" << t.text << " is not a whole number from 1 to 1024; the cell loop uses " << t.cpus
                << " workers\n";
        return t.cpus;
    }
    if (t.asked == 0) return t.cpus;
    return t.asked == 1 ? 0 : t.asked;
}

// The cells of the run with `workers` workers, as a pipeline of three
// stages: the rows are cut into batches in cell order, the batches are
// worked on every thread of the arena, and the writer emits them in cell
// order, with the same text, records and stops as the plain loop. At most
// four batches per worker are in flight.
void cellsByWorkers(Platform& p, RunState& rs, const LoopInputs& in, SearchFiles& search, TextWriter& audit,
                    OutputFiles& files, int workers) {
    const Box& box = rs.box;
    std::vector<BatchSpan> spans;
    for (int row = box.nROWS; row >= 1; --row) {
        const bool inBand = rowInBand(cellCentre(box.latMN, rs.rads.dgCELLsz, row), rs.datmxmn, in.map);
        for (int from = 1; from <= box.nCOLS; from += kBatchCells)
            spans.push_back(BatchSpan{row, from, std::min(box.nCOLS, from + kBatchCells - 1), inBand});
    }

    const SearchMemory memory = SearchMemory::load(search, workers, in.index);
    const long nCells = static_cast<long>(box.nROWS) * box.nCOLS;
    TextWriter* const real[] = {&audit, &files.valueGrid, &files.uncGrid, &files.terrainGrid, &files.listing};
    const RunFixed& fixed = rs;
    const CellState& start = rs;

    // The console text goes out in large pieces: a batch's text as it lies,
    // the texts of small batches gathered first. With many workers the
    // writer is the bound, and the kernel's copy of the text goes to a
    // thread of its own; with few the workers are, and such a thread would
    // only add switches between threads. Everything handed over is written
    // out before a pause, before a stop or a failure leaves, and at the end.
    // Standard output takes the text straight into its descriptor, a
    // megabyte or more at a time.
    ConsoleQueue queue(p.out(), workers >= kConsoleThreadFrom, p.consoleFd());
    std::string console;
    auto writeConsole = [&] { queue.hand(console); };
    auto consoleOut = [&] {
        writeConsole();
        queue.drain();
    };

    // The writer: batch after batch in cell order.
    bool stopped = false;  // a batch's stop has been rethrown; nothing after it goes out
    auto emit = [&](const BatchSpan& span, Batch& batch) {
        if (span.colFrom == 1)
            p.progress(kProgressStage, static_cast<long>(box.nROWS - span.row) * box.nCOLS, nCells);
        const TextWriter* const held[] = {&batch.audit, &batch.files.valueGrid, &batch.files.uncGrid,
                                          &batch.files.terrainGrid, &batch.files.listing};

        // When no file fills its buffer within the batch, the batch goes
        // out whole: every file is written out where the plain loop
        // writes it out.
        bool whole = batch.pauses.empty() && !batch.stop;
        for (int f = 0; f < 5 && whole; ++f)
            whole = real[f]->buffered() + held[f]->held().size() < TextWriter::kBufferSize;
        // The batch's text from `from` on: as it lies when it is large and
        // none of it has gone before (the batch then takes the room of a
        // text written), gathered with the texts before it otherwise.
        auto passOn = [&](std::size_t from) {
            if (from == 0 && batch.console.size() >= kOwnPiece) {
                writeConsole();
                queue.hand(batch.console);
            } else {
                console.append(batch.console, from, batch.console.size() - from);
            }
        };
        if (whole) {
            passOn(0);
            for (int f = 0; f < 5; ++f) real[f]->appendRecords(held[f]->held());
        } else {
            // Cell by cell, as the plain loop writes them. The text goes on
            // whole once every record is out; what comes out before that is
            // the text before a pause, and on a stop or a failure the text up
            // to the cell that stopped or whose record failed.
            CellEnd at;
            std::size_t gathered = 0;  // the batch's text gathered so far
            std::size_t due = 0;       // its text before the records being written
            auto gatherTo = [&](std::size_t to) {
                if (to <= gathered) return;
                console.append(batch.console, gathered, to - gathered);
                gathered = to;
            };
            auto emitTo = [&](const CellEnd& end) {
                for (; at.pauses < end.pauses; ++at.pauses) {
                    gatherTo(batch.pauses[at.pauses]);
                    consoleOut();
                    p.pause();
                }
                due = end.console;
                emitRecords(audit, batch.audit.held(), at.audit, end.audit);
                emitRecords(files.valueGrid, batch.files.valueGrid.held(), at.value, end.value);
                emitRecords(files.uncGrid, batch.files.uncGrid.held(), at.unc, end.unc);
                emitRecords(files.terrainGrid, batch.files.terrainGrid.held(), at.terrain, end.terrain);
                emitRecords(files.listing, batch.files.listing.held(), at.listing, end.listing);
                at = end;
            };
            try {
                for (const CellEnd& end : batch.cells) emitTo(end);
                if (batch.stop) {
                    // What the stopped cell wrote before its stop, then the stop.
                    emitTo(CellEnd{batch.console.size(), batch.pauses.size(), batch.audit.held().size(),
                                   batch.files.valueGrid.held().size(), batch.files.uncGrid.held().size(),
                                   batch.files.terrainGrid.held().size(), batch.files.listing.held().size()});
                    gatherTo(batch.console.size());
                    consoleOut();
                    stopped = true;
                    std::rethrow_exception(batch.stop);
                }
            } catch (...) {
                gatherTo(due);
                throw;
            }
            passOn(gathered);
        }
        if (console.size() >= kConsolePiece) writeConsole();
        if (batch.passedOver > 0) {
            if (search.passedOver == 0) {
                search.firstPassedFile = batch.firstPassedFile;
                search.firstPassedRecord = batch.firstPassedRecord;
            }
            search.passedOver += batch.passedOver;
        }
    };

    // Slots are made as the batches in flight need them and reused once
    // their batch is out.
    std::vector<std::unique_ptr<Slot>> slots;
    tbb::concurrent_queue<Slot*> freeSlots;
    std::size_t next = 0;  // the next batch to cut
    // No batch after one that stopped is cut.
    std::atomic<std::size_t> stopAt{spans.size()};
    const auto inFlight = static_cast<std::size_t>(workers) * 4;

    auto cut = [&](tbb::flow_control& fc) -> Slot* {
        if (next >= stopAt.load(std::memory_order_relaxed)) {
            fc.stop();
            return nullptr;
        }
        Slot* s = nullptr;
        if (!freeSlots.try_pop(s)) {
            slots.push_back(std::make_unique<Slot>(p, start, memory, files, audit));
            s = slots.back().get();
        }
        s->index = next++;
        return s;
    };
    auto work = [&](Slot* s) {
        s->worker.run(s->batch, spans[s->index], fixed, in);
        if (s->batch.stop) {
            std::size_t at = stopAt.load();
            while (s->index + 1 < at && !stopAt.compare_exchange_weak(at, s->index + 1)) {
            }
        }
        return s;
    };
    auto write = [&](Slot* s) {
        if (!stopped) emit(spans[s->index], s->batch);
        freeSlots.push(s);
    };
    try {
        inArena(workers, [&] {
            tbb::parallel_pipeline(inFlight,
                                   tbb::make_filter<void, Slot*>(tbb::filter_mode::serial_in_order, cut) &
                                       tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, work) &
                                       tbb::make_filter<Slot*, void>(tbb::filter_mode::serial_in_order, write));
        });
    } catch (...) {
        consoleOut();
        throw;
    }
    consoleOut();
}
}  // namespace

float cellProximity(const RecordFile& proximity, long k) {
    std::string_view rec;
    float v = 0.0f;
    if (k >= 1 && proximity.tryRead(k, rec) && plainProximity(rec, v)) return v;
    // Anything else goes to the full field reader, which also names the
    // record that cannot be read.
    return readProximity(proximity, k);
}

void cellLoop(Platform& p, RunState& rs, const RunSettings& set, const MapValues& map, ReliefGrid& grid,
              TextWriter& audit, OutputFiles& files, IndexInMemory* index) {
    say(p, FreeLine() << "");
    say(p, FreeLine() << "Start interpolating ");
    say(p, FreeLine() << "");

    // The data matrix is never read here; opening it checks that the
    // preparation has been run.
    RecordFile dataMatrix;
    try {
        dataMatrix = RecordFile::open(p, kDataMatrixFile, kDataMatrixLength, RecordFile::Mode::ReadOnly,
                                      RecordFile::Pages::AsRead);
    } catch (const RecordError&) {
        stopRun(p, FreeLine() << "Error in direct access data counting: (stop)");
    }
    SearchFiles search;
    // The index files are read only where the numbers the preparation wrote
    // are not at hand; with them at hand the search's copy is made, whose
    // workers read the work data file once, each over a run of it.
    const auto copyPages = index != nullptr && index->heads.size() > 0 ? RecordFile::Pages::AsRead
                                                                        : RecordFile::Pages::AllAtOnce;
    search.data = RecordFile::open(p, kWorkDataFile, kWorkDataLength, RecordFile::Mode::ReadOnly, copyPages);
    search.grid = RecordFile::open(p, kIndexGridFile, kIndexLength, RecordFile::Mode::ReadOnly, copyPages);
    search.link = RecordFile::open(p, kIndexLinkFile, kIndexLength, RecordFile::Mode::ReadOnly, copyPages);
    search.written = index;
    // One 8-character record per map cell: "##.###" and CR LF.
    RecordFile proximity = RecordFile::open(p, rs.proj.workDIRS + "_" + rs.proj.projectS + "_prx.tmp", 8,
                                            RecordFile::Mode::ReadOnly);
    checkProximityHeader(p, rs, proximity.name());
    checkProximitySize(p, proximity.name(), proximity.records(), rs.box);

    const float nulVAL = rs.nul.nulVAL;
    resetResult(rs.out, nulVAL);

    LoopInputs in{set, map, grid, search, proximity, indexGeometry(rs.datmxmn, rs.rads.dgCELLsz)};
    in.reliefCols.assign(static_cast<std::size_t>(rs.box.nCOLS) + 1, 0);
    in.indexCols.assign(static_cast<std::size_t>(rs.box.nCOLS) + 1, 0);
    for (int column = 1; column <= rs.box.nCOLS; ++column) {
        const float cellLON = cellCentre(rs.box.lonMN, rs.rads.dgCELLsz, column);
        in.reliefCols[static_cast<std::size_t>(column)] = reliefColumn(cellLON);
        in.indexCols[static_cast<std::size_t>(column)] = indexCol(cellLON, rs.datmxmn, rs.rads.dgCELLsz);
    }
    const RunFixed& fixed = rs;
    CellState& cs = rs;
    const Box& box = rs.box;
    const Datmxmn& dat = rs.datmxmn;

    const long nCells = static_cast<long>(box.nROWS) * box.nCOLS;
    const int workers = workerCount(p);
    if (workers >= 1) {
        cellsByWorkers(p, rs, in, search, audit, files, workers);
    } else {
        long cellsDone = 0;
        for (int row = box.nROWS; row >= 1; --row) {
            p.progress(kProgressStage, cellsDone, nCells);
            cellsDone += box.nCOLS;
            cs.cell.cellLAT = cellCentre(box.latMN, rs.rads.dgCELLsz, row);
            runCells(p, audit, files, fixed, cs, in, search, row, 1, box.nCOLS, rowInBand(cs.cell.cellLAT, dat, map),
                     [] {});
        }
    }

    p.progress(kProgressStage, nCells, nCells);
    p.progressDone();
    say(p, FreeLine() << "");
    say(p, FreeLine() << "");
    say(p, FreeLine() << "End of program");

    const LocalTime t = p.now();
    const std::string stars(36, '*');
    audit.record(FreeLine().str());
    audit.record((FreeLine() << stars).str());
    audit.record((FreeLine() << "End Time (HH MM) : Date(YY MM DD)=" << t.hour << t.minute << ":" << t.day
                             << t.month << t.year)
                     .str());
    audit.record((FreeLine() << stars).str());
    audit.record(FreeLine().str());

    // Every file is closed in this order even when one of them cannot be
    // written out: the first failure ends the run once all are closed.
    FirstFailure failure;
    failure.attempt([&] { search.data.close(); });
    failure.attempt([&] { files.valueGrid.close(); });
    failure.attempt([&] { files.uncGrid.close(); });
    failure.attempt([&] { files.terrainGrid.close(); });
    failure.attempt([&] { proximity.close(); });
    grid.close();
    failure.attempt([&] { dataMatrix.close(); });
    failure.attempt([&] { search.link.close(); });
    failure.attempt([&] { search.grid.close(); });
    failure.attempt([&] {
        audit.record(FreeLine().str());
        audit.close();
    });
    failure.attempt([&] { files.listing.close(); });
    failure.rethrow();

    // Records the search had to pass over leave points out of the grids: the
    // run is not reported as a success.
    if (search.passedOver > 0)
        throw RecordError(std::to_string(search.passedOver) +
                              " unreadable record(s) passed over by the search, the first",
                          search.firstPassedFile, search.firstPassedRecord);
}

}  // namespace mv4
