#include "search/data_search.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
    if (files.memory != nullptr) return files.memory->gridRecord(xyREC, iDin);
    return readI9(files.grid, xyREC, iDin);
}

// The next point of the chain after work data record iDin, or -1.
bool readNextLink(const SearchFiles& files, long iDin, long& next) {
    if (files.memory != nullptr) return files.memory->linkRecord(iDin, next);
    return readI9(files.link, iDin, next);
}

const std::string& gridName(const SearchFiles& files) {
    return files.memory != nullptr ? files.memory->gridName : files.grid.name();
}
const std::string& linkName(const SearchFiles& files) {
    return files.memory != nullptr ? files.memory->linkName : files.link.name();
}
const std::string& dataName(const SearchFiles& files) {
    return files.memory != nullptr ? files.memory->dataName : files.data.name();
}

// A record the walk passes over is counted; the first one is kept by name.
void notePassedOver(const SearchFiles& files, const std::string& name, long record) {
    if (files.passedOver++ == 0) {
        files.firstPassedFile = name;
        files.firstPassedRecord = record;
    }
}

// What the search takes from a work data record.
using PointIn = SearchMemory::Point;

bool readWorkPoint(const SearchFiles& files, long iDin, PointIn& pt) {
    if (files.memory != nullptr) {
        const PointIn* m = files.memory->point(iDin);
        if (m == nullptr) return false;
        pt = *m;
        return true;
    }
    std::string_view rec;
    WorkRecord w;
    if (iDin < 1 || !files.data.tryRead(iDin, rec) || !parseWorkRecord(rec, w)) return false;
    pt = PointIn{w.lat, w.lon, w.value, w.gdELN, w.metaDS, true};
    return true;
}

// The cosine of the mid-latitude of the cell centre and a point, for the
// points of one call: positions are held to two decimals, so few latitudes
// recur many times. The cell centre is fixed for the call.
class MidLatCosines {
public:
    MidLatCosines(float cellLAT, float dgRAD) : cellLAT_(cellLAT), dgRAD_(dgRAD) {
        keys_.fill(kEmpty);
    }
    float of(float pLat) {
        std::uint32_t key = 0;
        std::memcpy(&key, &pLat, sizeof key);
        const std::size_t slot = (key ^ (key >> 13)) & (kSlots - 1);
        if (keys_[slot] != key) {
            keys_[slot] = key;
            const long double cLat = cellLAT_;
            values_[slot] = static_cast<float>(
                std::cos((cLat + static_cast<long double>(pLat)) / 2 * static_cast<long double>(dgRAD_)));
        }
        return values_[slot];
    }

private:
    static constexpr std::size_t kSlots = 64;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // a NaN no field reads as
    float cellLAT_;
    float dgRAD_;
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<float, kSlots> values_{};
};

enum class Weighting { DIS, XYZ, BTR, Bad };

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
    Weighting weightingType;
    MidLatCosines cosines;

    IndexGeometry g{};
    int iDyPT = 0;
    int iDxPT = 0;
    float Rc = 0.0f;  // radius in index cells
    // Rule "DST": an index cell dx, dy from the own one lies beyond Rc when
    // sqrt(dx^2 + dy^2) > Rc, that is when dx^2 + dy^2 > withinRc.
    long long withinRc = 0;
    long nRead = 0;   // points read in this call
    bool stopSPIRAL = false;
    std::array<QuadList, 4> quad{};

    void visit(int x, int y);
    bool processPoint(int x, int y, long& iDin);
    float weighting(const PointIn& w);
};

// The largest whole n with sqrt(n) <= Rc (the square root is monotonic), or
// -1 when even 0 lies beyond. No index has cells 2^31 apart, so a radius
// whose square passes 4e18 (or that is not a number) excludes nothing.
long long largestWithin(float Rc) {
    const long double r = Rc;
    if (!(r == r) || r * r >= 4.0e18L) return LLONG_MAX;
    if (r < 0) return -1;
    auto n = static_cast<long long>(r * r);
    while (std::sqrt(static_cast<long double>(n + 1)) <= r) ++n;
    while (n >= 0 && std::sqrt(static_cast<long double>(n)) > r) --n;
    return n;
}

void Search::visit(int x, int y) {
    if (byDistance) {
        const long long dy = y - iDyPT;
        const long long dx = x - iDxPT;
        if (dy * dy + dx * dx > withinRc) return;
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
        notePassedOver(files, gridName(files), xyREC);
        return;
    }
    while (iDin != 0 && iDin != -1)
        if (!processPoint(x, y, iDin)) return;
}

// Reads point iDin of index cell (x, y), weights it and lists it; iDin
// becomes the next point of the chain. False when the chain is abandoned.
bool Search::processPoint(int x, int y, long& iDin) {
    PointIn w;
    if (!readWorkPoint(files, iDin, w)) {
        say(p, FreeLine() << "Problem reading #19");
        audit.record((FreeLine() << "Problem at #19: iDin=" << iDin).str());
        notePassedOver(files, dataName(files), iDin);
        return false;
    }
    cs.pnt.metaDS.assign(1, w.metaDS);

    ++nRead;
    if (nearest && nRead >= nnSRCH) stopSPIRAL = true;

    long next = 0;
    if (!readNextLink(files, iDin, next)) {
        audit.record((FreeLine() << "Problem at #15: iDin=" << iDin).str());
        say(p, FreeLine() << "Problem reading #15");
        notePassedOver(files, linkName(files), iDin);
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
    const float k = cosines.of(w.lat);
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

float Search::weighting(const PointIn& w) {
    const long double cellELN = cs.eln.gdELN;
    if (weightingType == Weighting::DIS) {
        float d = std::fabs(cs.dstc.dstcKM);
        if (d < 0.1f) d = 0.1f;
        return d;
    }
    if (weightingType == Weighting::XYZ) {
        // The depth difference in km, stretched by the vertical scale 1000.
        const float dz = static_cast<float>(std::fabs(cellELN - w.gdELN) / 1000 * 1000);
        const long double km = cs.dstc.dstcKM;
        float d = static_cast<float>(std::sqrt(static_cast<long double>(dz) * dz + km * km));
        const long double unit = 1000 * static_cast<long double>(0.001f);
        const long double least = std::sqrt(unit * unit + static_cast<long double>(0.02f));
        if (d < least) d = static_cast<float>(least);
        return d;
    }
    if (weightingType == Weighting::BTR) {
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

    const std::string weightingName = textN(wghtngTYPs, 3);
    const Weighting weightingType = weightingName == "DIS"   ? Weighting::DIS
                                    : weightingName == "XYZ" ? Weighting::XYZ
                                    : weightingName == "BTR" ? Weighting::BTR
                                                             : Weighting::Bad;
    Search s{p,
             audit,
             rs,
             cs,
             files,
             nnSRCH,
             textN(nbrTYPs, 3) == "NEA",
             textN(nbrTYPs, 3) == "DST",
             textN(nnQUADs, 3) == "QAD",
             weightingName,
             weightingType,
             MidLatCosines(cs.cell.cellLAT, rs.const_.dgRAD)};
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
    s.withinRc = largestWithin(s.Rc);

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

SearchMemory SearchMemory::load(const SearchFiles& files, int threads) {
    SearchMemory m;
    m.dataName = files.data.name();
    m.gridName = files.grid.name();
    m.linkName = files.link.name();
    m.points_.resize(static_cast<std::size_t>(files.data.records()));
    m.grid_.resize(static_cast<std::size_t>(files.grid.records()));
    m.link_.resize(static_cast<std::size_t>(files.link.records()));

    auto readIndex = [](const RecordFile& f, std::vector<std::int32_t>& v, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::optional<long> x = parseI(fieldAt(f.read(static_cast<long>(i + 1)), 1, 9));
            v[i] = x ? static_cast<std::int32_t>(*x) : kUnreadable;
        }
    };
    // Share t of `parts` of the records of every file.
    const int parts = threads < 1 ? 1 : threads;
    auto share = [&](int t) {
        auto range = [&](std::size_t n, std::size_t& from, std::size_t& to) {
            from = n * static_cast<std::size_t>(t) / static_cast<std::size_t>(parts);
            to = n * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(parts);
        };
        std::size_t from = 0;
        std::size_t to = 0;
        range(m.points_.size(), from, to);
        WorkRecord w;
        for (std::size_t i = from; i < to; ++i) {
            Point& pt = m.points_[i];
            pt.readable = parseWorkRecord(files.data.read(static_cast<long>(i + 1)), w);
            if (pt.readable) pt = Point{w.lat, w.lon, w.value, w.gdELN, w.metaDS, true};
        }
        range(m.grid_.size(), from, to);
        readIndex(files.grid, m.grid_, from, to);
        range(m.link_.size(), from, to);
        readIndex(files.link, m.link_, from, to);
    };
    std::vector<std::thread> helpers;
    int t = 1;
    try {
        for (; t < parts; ++t) helpers.emplace_back(share, t);
    } catch (const std::system_error&) {
        // No more threads to be had: the rest is read here.
    }
    for (int rest = t; rest < parts; ++rest) share(rest);
    share(0);
    for (std::thread& h : helpers) h.join();
    return m;
}

}  // namespace mv4
