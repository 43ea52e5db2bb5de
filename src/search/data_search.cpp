#include "search/data_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/console.h"
#include "common/fortran_format.h"
#include "common/work_record.h"
#include "index/cell_index.h"

namespace mv4 {

namespace {

// A text setting as its fixed-width field holds it: cut to w, blank padded.
std::string textN(std::string_view s, std::size_t w) {
    std::string t(s.substr(0, w));
    t.resize(w, ' ');
    return t;
}

// One kept point of a quadrant list.
struct Slot {
    float w = 0.0f;    // weighting distance
    float lat = 0.0f;
    float lon = 0.0f;
    float v = 0.0f;    // parameter value
};

// At most eight points, sorted by ascending weighting distance; slots 1 to
// count are filled.
struct QuadList {
    std::array<Slot, 8> s{};
    int count = 0;
};

// A point goes in front of the first kept point that is farther away, so a
// point as far as one already listed goes behind it; when the list is full
// the eighth point drops out.
void insertPoint(QuadList& q, const Slot& pt) {
    const int held = q.count;
    q.count = std::min(held + 1, 8);
    for (int m = 0; m < q.count; ++m) {
        if (m >= held || pt.w < q.s[static_cast<std::size_t>(m)].w) {
            for (int j = q.count - 1; j > m; --j)
                q.s[static_cast<std::size_t>(j)] = q.s[static_cast<std::size_t>(j - 1)];
            q.s[static_cast<std::size_t>(m)] = pt;
            return;
        }
    }
}

// Index records hold one I9 field. False when the record lies beyond the
// file or its field is not a whole number.
bool readI9(const RecordFile& f, long n, long& value) {
    std::string_view rec;
    if (n < 1 || !f.tryRead(n, rec)) return false;
    const std::optional<long> v = parseI(fieldAt(rec, 1, 9));
    if (!v) return false;
    value = *v;
    return true;
}

// Head of an index cell's chain: the first work data record of the cell, or 0.
bool readIndexHead(const SearchFiles& files, long xyREC, long& iDin) {
    return readI9(files.grid, xyREC, iDin);
}

// The next point of the chain after work data record iDin, or -1.
bool readNextLink(const SearchFiles& files, long iDin, long& next) {
    return readI9(files.link, iDin, next);
}

// A record the walk passes over is counted; the first one is kept by name.
void notePassedOver(const SearchFiles& files, const RecordFile& f, long record) {
    if (files.passedOver++ == 0) {
        files.firstPassedFile = f.name();
        files.firstPassedRecord = record;
    }
}

bool readWorkPoint(const SearchFiles& files, long iDin, WorkRecord& w) {
    std::string_view rec;
    if (iDin < 1 || !files.data.tryRead(iDin, rec)) return false;
    return parseWorkRecord(rec, w);
}

// Everything one call works with. The lists live only for the call, so cells
// searched at the same time each need their own.
struct Search {
    Platform& p;
    TextWriter& audit;
    const RunFixed& rs;
    CellState& cs;
    const SearchFiles& files;
    int nnSRCH;
    bool nearest;     // "NEA": stop once nnSRCH points are read
    bool byDistance;  // "DST": pass over index cells beyond Rc
    bool quadrants;   // "QAD"
    std::string wghtngTYPs;

    IndexGeometry g{};
    int iDyPT = 0;
    int iDxPT = 0;
    float Rc = 0.0f;  // radius in index cells
    long nRead = 0;   // points read in this call
    bool stopSPIRAL = false;
    std::array<QuadList, 4> quad{};

    void visit(int x, int y);
    bool processPoint(int x, int y, long& iDin);
    float weighting(const WorkRecord& w);
};

void Search::visit(int x, int y) {
    if (byDistance) {
        const long double dy = y - iDyPT;
        const long double dx = x - iDxPT;
        if (std::sqrt(dy * dy + dx * dx) > static_cast<long double>(Rc)) return;
    }
    if (x < 1 || x > g.nDxPT || y < 1 || y > g.nDyPT) return;

    const long xyREC = indexRecord(g, x, y);
    long iDin = 0;
    if (!readIndexHead(files, xyREC, iDin)) {
        const Datmxmn& b = rs.datmxmn;
        audit.record((FreeLine() << "Problem at #24: xyREC,iDcellX/Y=" << xyREC << x << y).str());
        audit.record((FreeLine() << "   nDxyPT,nDyPT,nDxPT=" << g.nDxyPT << g.nDyPT << g.nDxPT).str());
        audit.record((FreeLine() << "   CELLlat/lon=" << cs.cell.cellLAT << cs.cell.cellLON).str());
        audit.record((FreeLine() << "   latDATmin/max,latDATmin/max=" << b.latDATmin << b.latDATmax
                                 << b.lonDATmin << b.lonDATmax)
                         .str());
        say(p, FreeLine() << "Problem reading DA at #24");
        notePassedOver(files, files.grid, xyREC);
        return;
    }
    while (iDin != 0 && iDin != -1)
        if (!processPoint(x, y, iDin)) return;
}

// Reads point iDin of index cell (x, y), weights it and lists it; iDin
// becomes the next point of the chain. False when the chain is abandoned.
bool Search::processPoint(int x, int y, long& iDin) {
    WorkRecord w;
    if (!readWorkPoint(files, iDin, w)) {
        say(p, FreeLine() << "Problem reading #19");
        audit.record((FreeLine() << "Problem at #19: iDin=" << iDin).str());
        notePassedOver(files, files.data, iDin);
        return false;
    }
    cs.pnt.metaDS = std::string(1, w.metaDS);

    ++nRead;
    if (nearest && nRead >= nnSRCH) stopSPIRAL = true;

    long next = 0;
    if (!readNextLink(files, iDin, next)) {
        audit.record((FreeLine() << "Problem at #15: iDin=" << iDin).str());
        say(p, FreeLine() << "Problem reading #15");
        notePassedOver(files, files.link, iDin);
        return false;
    }
    iDin = next;

    if (x == iDxPT && y == iDyPT) {
        stopSPIRAL = true;
        say(p, FreeLine() << "stopSPIRALs=y (data in cell)");
    }

    // Distance from the cell centre, the longitude difference scaled at the
    // mid-latitude of centre and point.
    const long double cLat = cs.cell.cellLAT;
    const long double pLat = w.lat;
    const float k =
        static_cast<float>(std::cos((cLat + pLat) / 2 * static_cast<long double>(rs.const_.dgRAD)));
    const long double dEW = (static_cast<long double>(cs.cell.cellLON) - w.lon) * k;
    const long double dNS = cLat - pLat;
    cs.dstc.dstcDG = static_cast<float>(std::sqrt(dEW * dEW + dNS * dNS));
    cs.dstc.dstcKM = static_cast<float>(static_cast<long double>(cs.dstc.dstcDG) * 60 *
                                        static_cast<long double>(1.832f));

    // Quadrants counter-clockwise from the north-east; a point on the centre
    // falls in the south-east.
    int q = 1;
    if (quadrants) {
        const bool north = w.lat > cs.cell.cellLAT;
        const bool east = w.lon >= cs.cell.cellLON;
        q = north ? (east ? 1 : 4) : (east ? 2 : 3);
    }

    insertPoint(quad[static_cast<std::size_t>(q - 1)], Slot{weighting(w), w.lat, w.lon, w.value});
    return true;
}

float Search::weighting(const WorkRecord& w) {
    const long double cellELN = cs.eln.gdELN;
    if (wghtngTYPs == "DIS") {
        float d = std::fabs(cs.dstc.dstcKM);
        if (d < 0.1f) d = 0.1f;
        return d;
    }
    if (wghtngTYPs == "XYZ") {
        // The depth difference in km, stretched by the vertical scale 1000.
        const float dz = static_cast<float>(std::fabs(cellELN - w.gdELN) / 1000 * 1000);
        const long double km = cs.dstc.dstcKM;
        float d = static_cast<float>(std::sqrt(static_cast<long double>(dz) * dz + km * km));
        const long double unit = 1000 * static_cast<long double>(0.001f);
        const long double least = std::sqrt(unit * unit + static_cast<long double>(0.02f));
        if (d < least) d = static_cast<float>(least);
        return d;
    }
    if (wghtngTYPs == "BTR") {
        // Relative depth difference; at sea level it is taken per metre.
        const long double div = cellELN == 0.0L ? 1.0L : cellELN;
        float d = static_cast<float>(std::fabs((cellELN - w.gdELN) / div));
        if (d < 0.01f) d = 0.01f;
        return d;
    }
    stopNow(p, FreeLine() << "Bad weighting method (" << wghtngTYPs << ")");
}

}  // namespace

void srchdata(Platform& p, TextWriter& audit, const RunFixed& rs, CellState& cs,
              const SearchFiles& files, std::string_view mode, int nnSRCH,
              std::string_view nbrTYPs, std::string_view nnQUADs, std::string_view wghtngTYPs,
              std::string_view weightYNS, float radius) {
    const float nulVAL = rs.nul.nulVAL;
    const float dgCELLsz = rs.rads.dgCELLsz;
    const bool cellMode = textN(mode, 4) == "CELL";

    Search s{p,      audit,
             rs,     cs,
             files,  nnSRCH,
             textN(nbrTYPs, 3) == "NEA", textN(nbrTYPs, 3) == "DST",
             textN(nnQUADs, 3) == "QAD", textN(wghtngTYPs, 3)};
    s.g = indexGeometry(rs.datmxmn, dgCELLsz);
    s.iDyPT = indexRow(cs.cell.cellLAT, rs.datmxmn, dgCELLsz);
    s.iDxPT = indexCol(cs.cell.cellLON, rs.datmxmn, dgCELLsz);

    Pnt& pn = cs.pnt;
    pn.pntW.fill(nulVAL);
    pn.pntQ.fill(nulVAL);
    pn.pntV.fill(nulVAL);
    pn.pntLAT.fill(-999.0f);
    pn.pntLON.fill(-999.0f);
    cs.grd.nNBR = 0;

    if (cellMode) {
        s.Rc = 0.5f;
    } else {
        s.Rc = static_cast<float>(static_cast<long double>(radius) /
                                  static_cast<long double>(109.92f) / dgCELLsz);
        say(p, FreeLine() << "Search: " << radius << "km " << s.Rc << "cells");
    }

    // The square spiral: legs of 1 east, 1 north, 2 west, 2 south, 3 east, ...
    // counter-clockwise around the own index cell, each leg one longer after
    // every second leg. The walk ends after the first leg longer than twice
    // Rc (or once "NEA" has enough points, or the own cell held data).
    //
    //        4 4 4 4 3
    //        4 2 2 1 3
    //        4 2 * 1 3
    //        4 2 3 3 3
    //        4 5 5 5 5 5 ...
    //
    // A cell on a leg of length L lies at least L / 2 (whole part) cells from
    // the own cell in row or column; once that passes the farthest index
    // cell, no later leg can reach the index and the walk may end there.
    int x = s.iDxPT;
    int y = s.iDyPT;
    const int reach = std::max({std::abs(x - 1), std::abs(x - s.g.nDxPT), std::abs(y - 1),
                                std::abs(y - s.g.nDyPT)});
    int step = 0;
    int leg = 0;
    int dir = -1;
    while (!s.stopSPIRAL) {
        ++step;
        const bool alongX = step % 2 == 1;
        if (alongX) {
            ++leg;
            dir = -dir;
        }
        if (static_cast<long double>(leg) / 2 > static_cast<long double>(s.Rc)) s.stopSPIRAL = true;
        if (cellMode) {
            // Only the own index cell, without moving.
            s.stopSPIRAL = true;
            s.visit(x, y);
            continue;
        }
        // Positions i = 1..leg of the leg; only those inside the index can
        // read anything, the others are passed over.
        const int from = alongX ? x : y;
        const int fixed = alongX ? y : x;
        const int nMove = alongX ? s.g.nDxPT : s.g.nDyPT;
        const int nFixed = alongX ? s.g.nDyPT : s.g.nDxPT;
        if (fixed >= 1 && fixed <= nFixed) {
            int lo = dir > 0 ? 1 - from : from - nMove;
            int hi = dir > 0 ? nMove - from : from - 1;
            lo = std::max(lo, 1);
            hi = std::min(hi, leg);
            for (int i = lo; i <= hi; ++i) {
                if (alongX)
                    s.visit(from + dir * i, y);
                else
                    s.visit(x, from + dir * i);
            }
        }
        if (alongX)
            x += dir * leg;
        else
            y += dir * leg;
        if (leg / 2 > reach) break;
    }

    // Merge rank by rank: the best point of quadrants 1 to 4, then the
    // second best of each, and so on.
    int& nNBR = cs.grd.nNBR;
    for (int m = 0; m < 8; ++m) {
        for (int q = 0; q < 4; ++q) {
            const QuadList& ql = s.quad[static_cast<std::size_t>(q)];
            if (m >= ql.count) continue;
            const Slot& sl = ql.s[static_cast<std::size_t>(m)];
            ++nNBR;
            pn.pntW(nNBR) = sl.w;
            pn.pntLAT(nNBR) = sl.lat;
            pn.pntLON(nNBR) = sl.lon;
            pn.pntQ(nNBR) = static_cast<float>(q + 1);
            pn.pntV(nNBR) = sl.v;
        }
    }

    if (nNBR > nnSRCH) {
        say(p, FreeLine() << "Cull to nnSRCH number:" << nNBR << " to" << nnSRCH);
        nNBR = nnSRCH;
    }

    if (nNBR > 0) {
        std::string lineV = "    pntV:";
        std::string lineW = "    pntW:";
        std::string lineQ = "    pntQ:";
        for (int i = 1; i <= nNBR; ++i) {
            appendF(lineV, pn.pntV(i), 7, 2);
            appendF(lineW, pn.pntW(i), 7, 2);
            appendI(lineQ, static_cast<long>(pn.pntQ(i)), 7);
        }
        sayRaw(p, lineV);
        sayRaw(p, lineW);
        sayRaw(p, lineQ);
    }

    if (textN(weightYNS, 1) == "N")
        for (int i = 1; i <= nNBR; ++i) pn.pntW(i) = 1.0f;
}

}  // namespace mv4
