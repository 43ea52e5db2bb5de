#include "cells/cell_loop.h"

#include <filesystem>
#include <optional>
#include <string>

#include "bathymetry/cell_terrain.h"
#include "cells/estimators.h"
#include "cells/uncertainty.h"
#include "common/console.h"
#include "common/fortran_format.h"
#include "common/work_record.h"
#include "index/cell_index.h"
#include "search/data_search.h"
#include "search/search_radius.h"

namespace mv4 {

namespace {

long double ld(float v) { return static_cast<long double>(v); }

// The stage name of the progress display (compared by address).
constexpr const char* kProgressStage = "Interpolating cells";

// Everything a cell reads besides its own state; shared by all cells.
struct LoopInputs {
    const RunSettings& set;
    const MapValues& map;
    const ReliefGrid& grid;
    const SearchFiles& search;
    const RecordFile& proximity;
    IndexGeometry index;  // the cell index laid over the data box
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

// First point of an index cell's chain: one I9 field; 0 when the cell is empty.
long indexHead(const RecordFile& grid, long xyREC) {
    if (xyREC <= 0)
        throw RecordError("record number " + std::to_string(xyREC) + " out of range", grid.name());
    const std::optional<long> head = parseI(fieldAt(grid.read(xyREC), 1, 9));
    if (!head) throw RecordError("bad value in I9 field", grid.name(), xyREC);
    return *head;
}

// The work of one cell of a row inside the data band: terrain, proximity,
// search, estimate and uncertainty. Leaves the result block in cs and says
// what goes into the grids. The console lines belong to this cell only.
CellRecords workCell(Platform& p, TextWriter& audit, const RunFixed& rs, CellState& cs, const LoopInputs& in,
                     int column, int row) {
    const Box& box = rs.box;
    const Datmxmn& dat = rs.datmxmn;
    const float nulVAL = rs.nul.nulVAL;
    CellRecords rec;

    cs.cell.cellLON = cellCentre(box.lonMN, rs.rads.dgCELLsz, column);
    calc3x3(in.grid, cs.cell, cs.eln);

    // The proximity table runs row by row from the north, like the grids;
    // its values are degrees, scaled by the middle latitude of the map.
    const long prxRecord = static_cast<long>(box.nROWS - row) * box.nCOLS + column;
    const float prx = readProximity(in.proximity, prxRecord);
    rec.cellPRXkm = static_cast<float>(ld(in.map.cosLAT) * ld(109.92f) * ld(prx));

    const float cellLAT = cs.cell.cellLAT;
    const float cellLON = cs.cell.cellLON;
    if (rec.cellPRXkm == 0.0f) {
        // Coast or land: a null cell.
        cs.out.cellNPT = nulVAL;
    } else if (cellLAT < dat.latDATmin || cellLAT > dat.latDATmax || cellLON < dat.lonDATmin ||
               cellLON > dat.lonDATmax) {
        // Outside the data box itself: no estimate.
        cs.out.cellNPT = 0.0f;
    } else {
        say(p, FreeLine() << "");
        say(p, FreeLine() << "Cell(x/y/el/px)====================" << "          " << column << row);
        say(p, FreeLine() << "cellLAT/LON,gdELN,cellPRXkm" << cellLAT << cellLON
                          << static_cast<int>(cs.eln.gdELN) << rec.cellPRXkm);

        cs.out.cellVAL = nulVAL;
        cs.out.cellVAR = nulVAL;
        cs.out.cellUNC = nulVAL;
        cs.out.cellNPT = 0.0f;

        const int iDyPT = indexRow(cellLAT, dat, rs.rads.dgCELLsz);
        const int iDxPT = indexCol(cellLON, dat, rs.rads.dgCELLsz);
        const long xyREC = indexRecord(in.index, iDxPT, iDyPT);
        if (xyREC <= 0) {
            // A cell inside the data box always has a record of 1 or more.
            say(p, FreeLine() << "xyREC,iDyPT,iDxPT =" << xyREC << iDyPT << iDxPT);
            say(p, FreeLine() << "CELLlat/lon,latDATmin/max&lon&" << cellLAT << cellLON << dat.latDATmin
                              << dat.latDATmax << dat.lonDATmin << dat.lonDATmax);
            p.pause();
        }
        const std::string srchMODE = indexHead(in.search.grid, xyREC) != 0 ? "CELL" : "SRCH";
        say(p, FreeLine() << "DATinCELL:xyREC=" << xyREC << " =>" << srchMODE);

        const std::string& interpTYPs = in.set.interpTYPs;
        std::string weightYNS = "N";
        if (srchMODE == "SRCH") {
            if (interpTYPs == "MED" || interpTYPs == "AVG") {
                weightYNS = "N";
            } else if (interpTYPs == "IDW") {
                weightYNS = "Y";
            } else {
                stopNow(p, FreeLine() << "Warning: No assignment of weightYNS");
            }
        }

        const float radius = setsrch(p, rs, cs, in.proximity, column, row);
        srchdata(p, audit, rs, cs, in.search, srchMODE, in.set.nnSRCH, in.set.nbrTYPs, in.set.nnQUADs,
                 in.set.wghtngTYPs, weightYNS, radius);

        // A cell whose index cell holds points is always estimated by the median.
        bool estimated = false;
        if (srchMODE == "CELL") {
            if (cs.grd.nNBR > 0) {
                gridmed(cs);
                estimated = true;
            }
        } else if (cs.grd.nNBR != 0) {
            if (interpTYPs == "AVG") {
                gridAVG(p, cs);
            } else if (interpTYPs == "MED") {
                gridmed(cs);
            } else {
                grididw(p, cs, in.set.idwPWR);
            }
            estimated = true;
        }
        if (estimated) {
            const float totlUNC = cellUncertainty(p, rs, cs, in.set.iPARAM);
            say(p, FreeLine() << "Output:" << cs.out.cellVAL << cs.out.cellVAR << totlUNC << cs.out.cellNPT);
            rec.value = cs.out.cellVAL;
            rec.unc = totlUNC;
            return rec;
        }
    }

    if (cs.out.cellNPT == nulVAL) {
        rec.value = nulVAL;
        rec.unc = nulVAL;
    } else {
        // No estimate: the largest uncertainty a cell can have.
        rec.value = nulVAL;
        rec.unc = static_cast<float>(ld(rngparam(in.set.iPARAM)) / ld(2.0f));
    }
    return rec;
}

// The table holds one record per map cell; a table made for a grid of
// another size would put every distance in the wrong cell.
void checkProximitySize(const Platform& p, const RecordFile& proximity, const Box& box) {
    const long cells = static_cast<long>(box.nROWS) * box.nCOLS;
    const long held = proximity.records();
    if (held < cells)
        throw RecordError("proximity table shorter than the grid (" + std::to_string(held) + " records for " +
                              std::to_string(cells) + " cells)",
                          proximity.name(), held + 1);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(p.path(proximity.name()), ec);
    if (held > cells || (!ec && bytes != static_cast<std::uintmax_t>(held) * 8U))
        throw RecordError("proximity table made for another grid (" + std::to_string(held) + " records for " +
                              std::to_string(cells) + " cells)",
                          proximity.name(), cells + 1);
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

}  // namespace

void cellLoop(Platform& p, RunState& rs, const RunSettings& set, const MapValues& map, ReliefGrid& grid,
              TextWriter& audit, OutputFiles& files) {
    say(p, FreeLine() << "");
    say(p, FreeLine() << "Start interpolating ");
    say(p, FreeLine() << "");

    // The data matrix is never read here; opening it checks that the
    // preparation has been run.
    RecordFile dataMatrix;
    try {
        dataMatrix = RecordFile::open(p, kDataMatrixFile, kDataMatrixLength, RecordFile::Mode::ReadOnly);
    } catch (const RecordError&) {
        stopRun(p, FreeLine() << "Error in direct access data counting: (stop)");
    }
    SearchFiles search;
    search.data = RecordFile::open(p, kWorkDataFile, kWorkDataLength, RecordFile::Mode::ReadOnly);
    search.grid = RecordFile::open(p, kIndexGridFile, kIndexLength, RecordFile::Mode::ReadOnly);
    search.link = RecordFile::open(p, kIndexLinkFile, kIndexLength, RecordFile::Mode::ReadOnly);
    // One 8-character record per map cell: "##.###" and CR LF.
    RecordFile proximity = RecordFile::open(p, rs.proj.workDIRS + "_" + rs.proj.projectS + "_prx.tmp", 8,
                                            RecordFile::Mode::ReadOnly);
    checkProximitySize(p, proximity, rs.box);

    const float nulVAL = rs.nul.nulVAL;
    resetResult(rs.out, nulVAL);

    const LoopInputs in{set, map, grid, search, proximity, indexGeometry(rs.datmxmn, rs.rads.dgCELLsz)};
    const RunFixed& fixed = rs;
    CellState& cs = rs;
    const Box& box = rs.box;
    const Datmxmn& dat = rs.datmxmn;

    const long nCells = static_cast<long>(box.nROWS) * box.nCOLS;
    long cellsDone = 0;
    for (int row = box.nROWS; row >= 1; --row) {
        p.progress(kProgressStage, cellsDone, nCells);
        cellsDone += box.nCOLS;
        cs.cell.cellLAT = cellCentre(box.latMN, rs.rads.dgCELLsz, row);
        const long double lat = ld(cs.cell.cellLAT);
        if (lat > ld(dat.latDATmax) + ld(map.dgSRCHmrg) || lat < ld(dat.latDATmin) - ld(map.dgSRCHmrg)) {
            // The whole row lies outside the data band: nulls and terrain only.
            for (int column = 1; column <= box.nCOLS; ++column) {
                writeGridValue(files.valueGrid, nulVAL);
                writeGridValue(files.uncGrid, nulVAL);
                cs.cell.cellLON = cellCentre(box.lonMN, rs.rads.dgCELLsz, column);
                calc3x3(grid, cs.cell, cs.eln);
                writeTerrainValue(files.terrainGrid, cs.eln.gdELN);
            }
            continue;
        }
        for (int column = 1; column <= box.nCOLS; ++column) {
            const CellRecords rec = workCell(p, audit, fixed, cs, in, column, row);
            writeGridValue(files.valueGrid, rec.value);
            writeGridValue(files.uncGrid, rec.unc);
            writeTerrainValue(files.terrainGrid, cs.eln.gdELN);
            writeListingRecord(files.listing, cs.cell.cellLAT, cs.cell.cellLON, cs.out.cellVAL, rec.cellPRXkm);
            resetResult(cs.out, nulVAL);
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
