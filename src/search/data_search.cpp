#include "search/data_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "common/console.h"
#include "common/fixed_field.h"
#include "common/fortran_format.h"
#include "common/work_record.h"
#include "index/cell_index.h"
#include "search/point_distance.h"

namespace mv4 {

namespace {

// A text setting as its fixed-width field holds it: cut to w, blank padded.
std::string textN(std::string_view s, std::size_t w) {
    std::string t(s.substr(0, w));
    t.resize(w, ' ');
    return t;
}

// True when the field of a text setting, as textN lays it out in the width
// of `name`, is that name.
bool fieldIs(std::string_view s, std::string_view name) {
    const std::size_t w = name.size();
    const std::size_t held = std::min(s.size(), w);
    if (s.substr(0, held) != name.substr(0, held)) return false;
    for (std::size_t i = held; i < w; ++i)
        if (name[i] != ' ') return false;
    return true;
}

// One kept point of a quadrant list.
// (Plain, so that a search's lists need not be cleared slot by slot.)
struct Slot {
    float w;    // weighting distance
    float lat;
    float lon;
    float v;    // parameter value
    // The place of the point's index cell in the walk's order, where cells
    // are taken in another order than the walk's; 0 otherwise.
    std::int32_t order;
    // The value laid out for the trace line, where the in-memory copy has it.
    const char* vText;
};

// At most eight points, sorted by ascending weighting distance; slots 1 to
// count are filled, the others are never read.
struct QuadList {
    QuadList() {}  // provided, so that the slots are left as they are
    std::array<Slot, 8> s;
    int count = 0;
};

// Of the points handed on: the value laid out for the trace line, where the
// in-memory copy has it; points 1 to nNBR are set before they are read.
struct TraceTexts {
    TraceTexts() {}  // provided, so that the entries are left as they are
    std::array<const char*, 32> at;
    const char*& operator[](std::size_t i) { return at[i]; }
};

// A point goes in front of the first kept point that is farther away, so a
// point as far as one already listed goes behind it (or, of two as far, the
// one whose cell the walk reads later goes behind); when the list is full
// the eighth point drops out.
void insertPoint(QuadList& q, const Slot& pt) {
    const int held = q.count;
    q.count = std::min(held + 1, 8);
    for (int m = 0; m < q.count; ++m) {
        const Slot& at = q.s[static_cast<std::size_t>(m)];
        if (m >= held || pt.w < at.w || (pt.w == at.w && pt.order < at.order)) {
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

// Records of the index link file: no sound chain takes more steps.
long linkRecords(const SearchFiles& files) {
    return files.memory != nullptr ? files.memory->linkRecords() : files.link.records();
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
using Step = SearchMemory::Step;
// The trace line of values copies a point's laid-out value as 8 bytes.
static_assert(offsetof(Step, valueText) + 8 <= sizeof(Step));

bool readWorkPoint(const SearchFiles& files, long iDin, PointIn& pt) {
    if (files.memory != nullptr) return files.memory->point(iDin, pt);
    std::string_view rec;
    WorkRecord w;
    if (iDin < 1 || !files.data.tryRead(iDin, rec) || !parseWorkRecord(rec, w)) return false;
    pt = PointIn{w.lat, w.lon, w.value, w.gdELN, w.metaDS, true};
    return true;
}

// The cosine of the mid-latitude of the cell centre and a point, worked out
// afresh, or taken from a memo of the centre's latitude when there is one.
class MidLatCosines {
public:
    MidLatCosines(float cellLAT, float dgRAD, MidLatMemo* memo) : cellLAT_(cellLAT), dgRAD_(dgRAD), memo_(memo) {
        if (memo_ == nullptr) return;
        const auto lat = std::bit_cast<std::uint32_t>(cellLAT);
        const auto rad = std::bit_cast<std::uint32_t>(dgRAD);
        if (memo_->cellLAT != lat || memo_->dgRAD != rad) {
            memo_->cellLAT = lat;
            memo_->dgRAD = rad;
            memo_->keys.fill(kEmpty);
        }
    }
    float of(float pLat) {
        if (memo_ == nullptr) return midLatCosineExtended(cellLAT_, pLat, dgRAD_);
        const auto key = std::bit_cast<std::uint32_t>(pLat);
        const std::size_t slot = (key ^ (key >> 11) ^ (key >> 19)) & (memo_->keys.size() - 1);
        if (memo_->keys[slot] != key) {
            memo_->keys[slot] = key;
            memo_->values[slot] = cosine(pLat);
        }
        return memo_->values[slot];
    }

private:
    // (Searches over the in-memory copy take the quicker steps to the same
    // float; those over the record files keep the extended ones.)
    float cosine(float pLat) const { return midLatCosine(cellLAT_, pLat, dgRAD_); }
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // a NaN no field reads as
    float cellLAT_;
    float dgRAD_;
    MidLatMemo* memo_;
};

enum class Weighting { DIS, XYZ, BTR, Bad };

// Where the square spiral stands: the index cell its last leg ended at, and
// that leg's direction and length. Legs along the columns come on odd steps.
struct Spiral {
    int x;
    int y;
    int step = 0;
    int leg = 0;
    int dir = -1;
    bool alongX = false;
    // Begins the next leg; true when it is longer than twice Rc, the last.
    bool next(float Rc) {
        ++step;
        alongX = step % 2 == 1;
        if (alongX) {
            ++leg;
            dir = -dir;
        }
        return static_cast<long double>(leg) / 2 > static_cast<long double>(Rc);
    }
};

// Positions lo..hi of a leg from (x, y) that the rest of a walk would read.
struct RestOfLeg {
    int x, y;
    bool alongX;
    int dir, lo, hi;
};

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
    // A lower bound of the mid-latitude cosine k of every point of the
    // in-memory copy, or 0 when the weighting gives no use for it.
    double kLow = 0.0;
    long nRead = 0;   // points read in this call
    int lastMetaDS = -1;  // the code of the last work data record read, or none
    bool stopSPIRAL = false;
    bool merged = false;  // the lists are merged into the outputs already
    // The search's line of its radius while it is still to be said.
    const std::string* searchLine = nullptr;
    std::array<QuadList, 4> quad{};
    TraceTexts vText{};

    // Of a whole in-memory copy of this index: its cells that hold anything.
    const std::vector<std::uint64_t>* rowBits = nullptr;
    const std::vector<std::uint64_t>* colBits = nullptr;

    void setUp(bool cellMode, float radius);
    void walkSpiral(bool cellMode);
    void spiralFor();
    SpiralLegs::Leg legAt(std::size_t k);
    [[gnu::noinline]] SpiralLegs::Leg extendLegs(std::size_t k);
    void legRange(int x0, int y0, const SpiralLegs::Leg& l, int& lo, int& hi) const;
    void walkLeg(int x0, int y0, bool alongX, int dir, int lo, int hi);
    void finishReadingOnly(std::size_t k, int reach);
    void mergeQuadrants();
    void saySearchLine();
    void cullToNnSRCH();
    void tracePoints();
    void visit(int x, int y);
    bool processPoint(int x, int y, long& iDin, bool lastStep);
    void place(int x, int y, float lat, float lon, float value, float gdELN, std::int32_t order = 0,
               const char* vText = nullptr);
    void layOutDisc();
    bool walkDisc(int square, std::size_t k);
    bool walkWindow();
    void takeWindow(RowWindow& w, int R);
    bool listsFull() const;
    bool beyondEveryList(const SearchMemory::Extent& e, int x, int y) const;
    bool outsideSquareBeyondLists(int R) const;
    template <class Legs>
    void lastRecordOf(const Legs& legs);
    void took(char metaDS);
    void headUnreadable(long xyREC, int x, int y);
    void pointUnreadable(long iDin);
    void linkUnreadable(long iDin);
    // (Inlined where a point is placed: it is worked out for every point.)
    [[gnu::always_inline]] inline float weighting(float pointELN);
};

// Calls f(b) for every set bit b from b0 to b1 (b0 <= b1), ascending or
// descending.
// Word w of the bits, keeping only bits b0 to b1.
inline std::uint64_t maskedWord(const std::vector<std::uint64_t>& bits, std::size_t w, long b0, long b1) {
    std::uint64_t m = bits[w];
    if (w == static_cast<std::size_t>(b0 / 64)) m &= ~std::uint64_t{0} << (b0 % 64);
    if (w == static_cast<std::size_t>(b1 / 64) && b1 % 64 != 63) m &= (std::uint64_t{1} << (b1 % 64 + 1)) - 1;
    return m;
}

template <class F>
void forEachBit(const std::vector<std::uint64_t>& bits, long b0, long b1, bool ascending, F&& f) {
    const auto w0 = static_cast<std::size_t>(b0 / 64);
    const auto w1 = static_cast<std::size_t>(b1 / 64);
    auto maskOf = [&](std::size_t w) { return maskedWord(bits, w, b0, b1); };
    if (ascending) {
        for (std::size_t w = w0; w <= w1; ++w)
            for (std::uint64_t m = maskOf(w); m != 0; m &= m - 1)
                f(static_cast<long>(w * 64) + std::countr_zero(m));
    } else {
        for (std::size_t w = w1 + 1; w-- > w0;)
            for (std::uint64_t m = maskOf(w); m != 0;) {
                const int top = 63 - std::countl_zero(m);
                f(static_cast<long>(w * 64) + top);
                m &= ~(std::uint64_t{1} << top);
            }
    }
}

// The number of set bits from b0 to b1 (b0 <= b1).
long countBits(const std::vector<std::uint64_t>& bits, long b0, long b1) {
    long n = 0;
    for (auto w = static_cast<std::size_t>(b0 / 64); w <= static_cast<std::size_t>(b1 / 64); ++w)
        n += std::popcount(maskedWord(bits, w, b0, b1));
    return n;
}

// The largest whole r with r * r <= n (n at most 2^62).
long long wholeRoot(long long n) {
    auto r = static_cast<long long>(std::sqrt(static_cast<double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

// The largest whole n with sqrt(n) <= Rc (the square root is monotonic), or
// -1 when even 0 lies beyond. No index has cells 2^31 apart, so a radius
// whose square passes 4e18 (or that is not a number) excludes nothing.
long long largestWithin(float Rc) {
    const long double r = Rc;
    if (!(r == r) || r * r >= 4.0e18L) return LLONG_MAX;
    if (r < 0) return -1;
    // A first guess through a double, which converts without a change of the
    // x87 control word; the steps below settle it either way.
    auto n = static_cast<long long>(static_cast<double>(r * r));
    while (std::sqrt(static_cast<long double>(n + 1)) <= r) ++n;
    while (n >= 0 && std::sqrt(static_cast<long double>(n)) > r) --n;
    return n;
}

// The rings walked leg by leg before the rest of the disc may be taken row by
// row: where points are dense the lists fill within them and the walk ends
// soon after.
constexpr int kSquareBeforeDisc = 2;
// The most points the whole disc may hold, at the rate of the part walked,
// for the rest of it to be taken row by row: a few times what the lists keep.
constexpr long long kDiscPoints = 96;

void Search::visit(int x, int y) {
    if (byDistance) {
        if (files.memory != nullptr) {
            const long long dy = y - iDyPT;
            const long long dx = x - iDxPT;
            if (dy * dy + dx * dx > withinRc) return;
        } else {
            const long double dy = y - iDyPT;
            const long double dx = x - iDxPT;
            if (std::sqrt(dy * dy + dx * dx) > static_cast<long double>(Rc)) return;
        }
    }
    if (x < 1 || x > g.nDxPT || y < 1 || y > g.nDyPT) return;

    const long xyREC = indexRecord(g, x, y);
    if (files.memory != nullptr) {
        const SearchMemory& m = *files.memory;
        switch (m.cell(xyREC)) {
            case SearchMemory::Cell::HeadUnreadable:
                headUnreadable(xyREC, x, y);
                return;
            case SearchMemory::Cell::Chained:
                if (m.stepsBegin(xyREC) != m.stepsEnd(xyREC) && beyondEveryList(m.extent(xyREC), x, y)) {
                    // None of its points can be listed: only what reading
                    // them leaves behind.
                    const Step* last = m.stepsEnd(xyREC) - 1;
                    nRead += static_cast<long>(m.stepsEnd(xyREC) - m.stepsBegin(xyREC)) - 1;
                    took(last->metaDS);
                    return;
                }
                [[fallthrough]];
            case SearchMemory::Cell::ChainedBroken:
                for (const Step* st = m.stepsBegin(xyREC); st != m.stepsEnd(xyREC); ++st) {
                    if (st->kind == Step::PointUnreadable) {
                        pointUnreadable(st->iDin);
                        return;
                    }
                    took(st->metaDS);
                    if (st->kind == Step::LinkUnreadable) {
                        linkUnreadable(st->iDin);
                        return;
                    }
                    place(x, y, st->lat, st->lon, st->value, st->gdELN, 0, st->valueText);
                }
                return;
            case SearchMemory::Cell::RecordByRecord:
                break;
        }
    }
    long iDin = 0;
    if (!readIndexHead(files, xyREC, iDin)) {
        headUnreadable(xyREC, x, y);
        return;
    }
    // A sound chain holds each point once, so it ends within as many steps
    // as the link file has records; a damaged one that loops back on itself
    // is abandoned there, its last link counted as one that cannot be read.
    const long longest = linkRecords(files);
    for (long steps = 1; iDin != 0 && iDin != -1; ++steps)
        if (!processPoint(x, y, iDin, steps >= longest)) return;
}

void Search::headUnreadable(long xyREC, int x, int y) {
    const Datmxmn& b = rs.datmxmn;
    audit.record((FreeLine() << "Problem at #24: xyREC,iDcellX/Y=" << xyREC << x << y).str());
    audit.record((FreeLine() << "   nDxyPT,nDyPT,nDxPT=" << g.nDxyPT << g.nDyPT << g.nDxPT).str());
    audit.record((FreeLine() << "   CELLlat/lon=" << cs.cell.cellLAT << cs.cell.cellLON).str());
    audit.record((FreeLine() << "   latDATmin/max,latDATmin/max=" << b.latDATmin << b.latDATmax << b.lonDATmin
                             << b.lonDATmax)
                     .str());
    say(p, FreeLine() << "Problem reading DA at #24");
    notePassedOver(files, gridName(files), xyREC);
}

void Search::pointUnreadable(long iDin) {
    say(p, FreeLine() << "Problem reading #19");
    audit.record((FreeLine() << "Problem at #19: iDin=" << iDin).str());
    notePassedOver(files, dataName(files), iDin);
}

void Search::linkUnreadable(long iDin) {
    audit.record((FreeLine() << "Problem at #15: iDin=" << iDin).str());
    say(p, FreeLine() << "Problem reading #15");
    notePassedOver(files, linkName(files), iDin);
}

// A work data record read: its code becomes the shared metaDS, and it
// counts for the rule "NEA" whatever becomes of the point.
void Search::took(char metaDS) {
    lastMetaDS = static_cast<unsigned char>(metaDS);
    ++nRead;
    if (nearest && nRead >= nnSRCH) stopSPIRAL = true;
}

// Reads point iDin of index cell (x, y), weights it and lists it; iDin
// becomes the next point of the chain. False when the chain is abandoned.
bool Search::processPoint(int x, int y, long& iDin, bool lastStep) {
    PointIn w;
    if (!readWorkPoint(files, iDin, w)) {
        pointUnreadable(iDin);
        return false;
    }
    took(w.metaDS);
    long next = 0;
    if (!readNextLink(files, iDin, next) || (lastStep && next != 0 && next != -1)) {
        linkUnreadable(iDin);
        return false;
    }
    iDin = next;
    place(x, y, w.lat, w.lon, w.value, w.gdELN);
    return true;
}

// A point of index cell (x, y) whose link has been read: its distance, its
// quadrant and its place in the quadrant's list.
void Search::place(int x, int y, float lat, float lon, float value, float gdELN, std::int32_t order,
                   const char* vText) {
    if (x == iDxPT && y == iDyPT) {
        stopSPIRAL = true;
        say(p, FreeLine() << "stopSPIRALs=y (data in cell)");
    }

    // Quadrants counter-clockwise from the north-east; a point on the centre
    // falls in the south-east.
    int q = 1;
    if (quadrants) {
        const bool north = lat > cs.cell.cellLAT;
        const bool east = lon >= cs.cell.cellLON;
        q = north ? (east ? 1 : 4) : (east ? 2 : 3);
    }
    QuadList& list = quad[static_cast<std::size_t>(q - 1)];

    // Distance from the cell centre, the longitude difference scaled at the
    // mid-latitude of centre and point.
    const float k = cosines.of(lat);
    if (list.count == 8 && kLow > 0.0) {
        // A full list keeps a point only when its weighting distance is
        // smaller than the eighth one's; with "DIS" and "XYZ" that distance
        // is never below the distance in km. When the distance, worked out
        // in double precision, passes the eighth by far more than the
        // roundings of the exact figure can make up, the point stays out,
        // as the exact figure would leave it.
        const double ew = (static_cast<double>(cs.cell.cellLON) - lon) * k;
        const double ns = static_cast<double>(cs.cell.cellLAT) - lat;
        const double km2 = (ew * ew + ns * ns) * (60.0 * 1.832 * 60.0 * 1.832);
        const double eighth = static_cast<double>(list.s[7].w) * (1.0 + 1e-5);
        if (km2 > eighth * eighth) return;
    }
    const PointDistance d = pointDistance(cs.cell.cellLAT, cs.cell.cellLON, lat, lon, k);
    cs.dstc.dstcDG = d.dstcDG;
    cs.dstc.dstcKM = d.dstcKM;

    insertPoint(list, Slot{weighting(gdELN), lat, lon, value, order, vText});
}

// True when every point of an index cell of extent e lies, by a margin far
// wider than the roundings of the exact figures, farther from the cell centre
// than the eighth point of each full list it could join: with "DIS" and
// "XYZ" its weighting distance is then no smaller, and no list takes it.
bool Search::beyondEveryList(const SearchMemory::Extent& e, int x, int y) const {
    if (kLow <= 0.0 || (x == iDxPT && y == iDyPT)) return false;
    const float cLat = cs.cell.cellLAT;
    const float cLon = cs.cell.cellLON;
    float eighth = 0.0f;
    auto full = [&](int q) {
        const QuadList& l = quad[static_cast<std::size_t>(q - 1)];
        if (l.count < 8) return false;
        eighth = std::max(eighth, l.s[7].w);
        return true;
    };
    if (quadrants) {
        const bool north = e.latMax > cLat;
        const bool south = e.latMin <= cLat;
        const bool east = e.lonMax >= cLon;
        const bool west = e.lonMin < cLon;
        if ((north && east && !full(1)) || (south && east && !full(2)) || (south && west && !full(3)) ||
            (north && west && !full(4)))
            return false;
    } else if (!full(1)) {
        return false;
    }
    const double dLat = cLat < e.latMin ? static_cast<double>(e.latMin) - cLat
                        : cLat > e.latMax ? static_cast<double>(cLat) - e.latMax
                                          : 0.0;
    const double dLon = cLon < e.lonMin ? static_cast<double>(e.lonMin) - cLon
                        : cLon > e.lonMax ? static_cast<double>(cLon) - e.lonMax
                                          : 0.0;
    const double ew = dLon * kLow;
    const double km2 = (ew * ew + dLat * dLat) * (60.0 * 1.832 * 60.0 * 1.832);
    const double bound = static_cast<double>(eighth) * (1.0 + 1e-5);
    return km2 > bound * bound;
}

// True when no point of an index cell outside the square of R cells around
// the own cell can be listed: every list is full, and such a point, lying
// beyond the rows or columns of the square, lies farther than the eighth
// point of every list by a margin far wider than the roundings of the exact
// figures.
bool Search::outsideSquareBeyondLists(int R) const {
    float eighth = 0.0f;
    for (int q = 1; q <= (quadrants ? 4 : 1); ++q) {
        const QuadList& l = quad[static_cast<std::size_t>(q - 1)];
        if (l.count < 8) return false;
        eighth = std::max(eighth, l.s[7].w);
    }
    const SearchMemory& m = *files.memory;
    const double cLat = cs.cell.cellLAT;
    const double cLon = cs.cell.cellLON;
    const double north = std::max(0.0, m.latFromRow(iDyPT + R + 1) - cLat);
    const double south = std::max(0.0, cLat - m.latToRow(iDyPT - R - 1));
    const double east = std::max(0.0, m.lonFromCol(iDxPT + R + 1) - cLon) * kLow;
    const double west = std::max(0.0, cLon - m.lonToCol(iDxPT - R - 1)) * kLow;
    const double nearest = std::min({north, south, east, west}) * (60.0 * 1.832);
    return nearest > static_cast<double>(eighth) * (1.0 + 1e-5);
}

// The code of the last work data record the given rest of the walk reads
// (legs in walk order, positions lo..hi of each) becomes the shared one.
template <class Legs>
void Search::lastRecordOf(const Legs& legs) {
    const SearchMemory& m = *files.memory;
    for (auto leg = legs.rbegin(); leg != legs.rend(); ++leg) {
        const int from = leg->alongX ? leg->x : leg->y;
        for (int i = leg->hi; i >= leg->lo; --i) {
            const int px = leg->alongX ? from + leg->dir * i : leg->x;
            const int py = leg->alongX ? leg->y : from + leg->dir * i;
            const long xyREC = indexRecord(g, px, py);
            if (m.stepsBegin(xyREC) != m.stepsEnd(xyREC)) {
                lastMetaDS = static_cast<unsigned char>((m.stepsEnd(xyREC) - 1)->metaDS);
                return;
            }
        }
    }
}

inline float Search::weighting(float pointELN) {
    const long double cellELN = cs.eln.gdELN;
    if (weightingType == Weighting::DIS) {
        float d = std::fabs(cs.dstc.dstcKM);
        if (d < 0.1f) d = 0.1f;
        return d;
    }
    if (weightingType == Weighting::XYZ) {
        // The depth difference in km, stretched by the vertical scale 1000.
        const float dz = static_cast<float>(std::fabs(cellELN - pointELN) / 1000 * 1000);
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
        float d = static_cast<float>(std::fabs((cellELN - pointELN) / div));
        if (d < 0.01f) d = 0.01f;
        return d;
    }
    stopNow(p, FreeLine() << "Bad weighting method (" << wghtngTYPs << ")");
}

// The index geometry, the cell's own index cell, the radius in index cells
// and what follows from it, the outputs emptied. In mode "SRCH" the radius
// is said on the console.
void Search::setUp(bool cellMode, float radius) {
    const float dgCELLsz = rs.rads.dgCELLsz;
    // (The geometry and the row worked out once for the cells of a run, and
    // of a row.)
    IndexMemo& im = files.indexMemo;
    const Datmxmn& box = rs.datmxmn;
    const std::array<std::uint32_t, 5> boxAndSize{
        std::bit_cast<std::uint32_t>(box.latDATmin), std::bit_cast<std::uint32_t>(box.lonDATmin),
        std::bit_cast<std::uint32_t>(box.latDATmax), std::bit_cast<std::uint32_t>(box.lonDATmax),
        std::bit_cast<std::uint32_t>(dgCELLsz)};
    if (!im.held || im.boxAndSize != boxAndSize) {
        im.boxAndSize = boxAndSize;
        im.g = indexGeometry(box, dgCELLsz);
        im.held = true;
        im.rowHeld = false;
    }
    const auto rowLat = std::bit_cast<std::uint32_t>(cs.cell.cellLAT);
    if (!im.rowHeld || im.cellLAT != rowLat) {
        im.cellLAT = rowLat;
        im.iDyPT = indexRow(cs.cell.cellLAT, box, dgCELLsz);
        im.rowHeld = true;
    }
    g = im.g;
    iDyPT = im.iDyPT;
    iDxPT = indexCol(cs.cell.cellLON, box, dgCELLsz);

    const float nulVAL = rs.nul.nulVAL;
    Pnt& pn = cs.pnt;
    pn.pntW.fill(nulVAL);
    pn.pntQ.fill(nulVAL);
    pn.pntV.fill(nulVAL);
    pn.pntLAT.fill(-999.0f);
    pn.pntLON.fill(-999.0f);
    cs.grd.nNBR = 0;

    if (cellMode) {
        Rc = 0.5f;
    } else {
        Rc = static_cast<float>(static_cast<long double>(radius) / static_cast<long double>(109.92f) / dgCELLsz);
        // Cells of one radius say the same line: it is laid out once.
        SearchLine& line = files.searchLine;
        const auto radiusBits = std::bit_cast<std::uint32_t>(radius);
        const auto RcBits = std::bit_cast<std::uint32_t>(Rc);
        if (!line.held || line.radius != radiusBits || line.Rc != RcBits) {
            line.text = (FreeLine() << "Search: " << radius << "km " << Rc << "cells").str();
            line.radius = radiusBits;
            line.Rc = RcBits;
            line.held = true;
        }
        // (Said when the walk begins, or with the trace lines where the
        // search says nothing before them.)
        searchLine = &line.text;
    }
    // (Both worked out once for a run of cells of the same radius, and of
    // the same row.)
    RadiusMemo& memo = files.radiusMemo;
    const auto RcBits = std::bit_cast<std::uint32_t>(Rc);
    if (memo.Rc != RcBits) {
        memo.Rc = RcBits;
        memo.withinRc = largestWithin(Rc);
    }
    withinRc = memo.withinRc;
    if (files.memory != nullptr && (weightingType == Weighting::DIS || weightingType == Weighting::XYZ)) {
        const auto latBits = std::bit_cast<std::uint32_t>(cs.cell.cellLAT);
        const auto radBits = std::bit_cast<std::uint32_t>(rs.const_.dgRAD);
        const float largest = files.memory->largestLatitude();
        if (memo.cellLAT != latBits || memo.dgRAD != radBits ||
            std::bit_cast<std::uint32_t>(memo.largest) != std::bit_cast<std::uint32_t>(largest)) {
            memo.cellLAT = latBits;
            memo.dgRAD = radBits;
            memo.largest = largest;
            // |mid-latitude| is at most (|cellLAT| + the largest |latitude|) / 2,
            // where the cosine is smallest; below the pole it stays positive.
            const double widest = (std::fabs(static_cast<double>(cs.cell.cellLAT)) + static_cast<double>(largest)) /
                                  2 * static_cast<double>(rs.const_.dgRAD);
            memo.kLow = widest < 1.5 ? std::cos(widest) * (1.0 - 1e-6) : 0.0;
        }
        kLow = memo.kLow;
    }
    if (files.memory != nullptr && files.memory->whole() && files.memory->index().nDxPT == g.nDxPT &&
        files.memory->index().nDyPT == g.nDyPT) {
        // A whole copy of this index knows which of its cells hold anything.
        rowBits = &files.memory->rowBits();
        colBits = &files.memory->colBits();
    }
}

// The searcher's table of legs, emptied when it belongs to another radius.
void Search::spiralFor() {
    SpiralLegs& t = files.spiral;
    const auto RcBits = std::bit_cast<std::uint32_t>(Rc);
    const bool withinOnly = byDistance && files.memory != nullptr && withinRc != LLONG_MAX;
    if (t.Rc != RcBits || t.withinOnly != withinOnly) {
        t.Rc = RcBits;
        t.withinOnly = withinOnly;
        t.legs.clear();
        t.half = -1;
    }
}

// Leg k of the spiral (from 0) for this search's radius, taken from the
// searcher's table, which is laid out further as walks need it.
inline SpiralLegs::Leg Search::legAt(std::size_t k) {
    const SpiralLegs& t = files.spiral;
    if (k < t.legs.size()) [[likely]]
        return t.legs[k];
    return extendLegs(k);
}

SpiralLegs::Leg Search::extendLegs(std::size_t k) {
    SpiralLegs& t = files.spiral;
    const bool withinOnly = t.withinOnly;
    while (t.legs.size() <= k) {
        // Where the last leg ended, from the own cell.
        Spiral sp{0, 0};
        if (!t.legs.empty()) {
            const SpiralLegs::Leg& e = t.legs.back();
            sp.x = e.dx + (e.alongX ? e.dir * e.leg : 0);
            sp.y = e.dy + (e.alongX ? 0 : e.dir * e.leg);
            sp.step = static_cast<int>(t.legs.size());
            sp.leg = e.leg;
            sp.dir = e.dir;
        }
        const bool last = sp.next(Rc);
        SpiralLegs::Leg l{sp.x, sp.y, sp.leg, 1, sp.leg, static_cast<signed char>(sp.dir), sp.alongX, last};
        if (withinOnly) {
            // Rule "DST" keeps the positions p with (p - own)^2 + dFixed^2
            // within withinRc, a run of whole p around the own cell's.
            const long long from = sp.alongX ? sp.x : sp.y;
            const long long dFixed = sp.alongX ? sp.y : sp.x;
            const long long room = withinRc - dFixed * dFixed;
            if (room < 0) {
                l.hi = 0;
            } else {
                const long long r = wholeRoot(room);
                // i = (p - from) * dir for p within -r..r of the own cell.
                const long long p0 = (-r - from) * sp.dir;
                const long long p1 = (r - from) * sp.dir;
                l.lo = static_cast<int>(std::max<long long>(1, std::min(p0, p1)));
                l.hi = static_cast<int>(std::min<long long>(sp.leg, std::max(p0, p1)));
            }
        }
        t.legs.push_back(l);
    }
    return t.legs[k];
}

// Positions i = lo..hi of a leg from (x0, y0) that lie inside the index,
// within the leg's own lo..hi; lo > hi when there are none.
inline void Search::legRange(int x0, int y0, const SpiralLegs::Leg& l, int& lo, int& hi) const {
    const int from = l.alongX ? x0 : y0;
    const int fixed = l.alongX ? y0 : x0;
    const int nMove = l.alongX ? g.nDxPT : g.nDyPT;
    const int nFixed = l.alongX ? g.nDyPT : g.nDxPT;
    lo = 1;
    hi = 0;
    if (fixed < 1 || fixed > nFixed) return;
    lo = std::max({l.dir > 0 ? 1 - from : from - nMove, 1, l.lo});
    hi = std::min({l.dir > 0 ? nMove - from : from - 1, l.hi});
}

// Visits positions lo..hi of a leg from (x0, y0), in the order of the leg:
// with a whole copy only the index cells that hold anything, since the
// others leave no trace of a visit.
void Search::walkLeg(int x0, int y0, bool alongX, int dir, int lo, int hi) {
    if (lo > hi) return;
    const int from = alongX ? x0 : y0;
    if (rowBits != nullptr) {
        const int p0 = from + dir * (dir > 0 ? lo : hi);
        const int p1 = from + dir * (dir > 0 ? hi : lo);
        if (alongX) {
            const long base = indexRecord(g, 0, y0) - 1;
            forEachBit(*rowBits, base + p0, base + p1, dir > 0, [&](long b) { visit(static_cast<int>(b - base), y0); });
        } else {
            const long base = static_cast<long>(x0 - 1) * g.nDyPT - 1;
            forEachBit(*colBits, base + p0, base + p1, dir > 0, [&](long b) { visit(x0, static_cast<int>(b - base)); });
        }
        return;
    }
    for (int i = lo; i <= hi; ++i) {
        if (alongX)
            visit(from + dir * i, y0);
        else
            visit(x0, from + dir * i);
    }
}

// The square spiral: legs of 1 east, 1 north, 2 west, 2 south, 3 east, ...
// counter-clockwise around the own index cell, each leg one longer after
// every second leg. The walk ends after the first leg longer than twice Rc
// (or once "NEA" has enough points, or the own cell held data).
//
//        4 4 4 4 3
//        4 2 2 1 3
//        4 2 * 1 3
//        4 2 3 3 3
//        4 5 5 5 5 5 ...
//
// A cell on a leg of length L lies at least L / 2 (whole part) cells from
// the own cell in row or column; once that passes the farthest index cell,
// no later leg can reach the index and the walk may end there.
void Search::walkSpiral(bool cellMode) {
    if (cellMode) {
        // Only the own index cell, without moving.
        stopSPIRAL = true;
        visit(iDxPT, iDyPT);
        return;
    }
    spiralFor();
    const bool mayTakeDisc = byDistance && rowBits != nullptr && weightingType != Weighting::Bad;
    const int reach = std::max({std::abs(iDxPT - 1), std::abs(iDxPT - g.nDxPT), std::abs(iDyPT - 1),
                                std::abs(iDyPT - g.nDyPT)});
    // The walk may end before its last leg when no point of the cells still
    // to come can be listed; that needs the whole index in memory, and a walk
    // whose reading matters only by the code of the last record it reads.
    const bool mayEndEarly = !nearest && kLow > 0.0 && rowBits != nullptr;
    for (std::size_t k = 0; !stopSPIRAL; ++k) {
        const SpiralLegs::Leg l = legAt(k);
        if (l.last) stopSPIRAL = true;
        const int x = iDxPT + l.dx;
        const int y = iDyPT + l.dy;
        int lo = 0;
        int hi = 0;
        legRange(x, y, l, lo, hi);
        walkLeg(x, y, l.alongX, l.dir, lo, hi);
        if (l.leg / 2 > reach) break;
        // After the northward or southward leg of length L the walk has
        // covered the square of (L - 1) / 2 cells around the own cell.
        if (!stopSPIRAL && !l.alongX) {
            const int square = (l.leg - 1) / 2;
            if (mayEndEarly && outsideSquareBeyondLists(square)) {
                finishReadingOnly(k + 1, reach);
                return;
            }
            // Where points are sparse the lists are still short after a few
            // rings, and the walk reads the whole disc: the rest of it is
            // taken row by row.
            if (mayTakeDisc && square >= kSquareBeforeDisc && !listsFull() && walkDisc(square, k)) return;
        }
    }
}

bool Search::listsFull() const {
    for (int q = 0; q < (quadrants ? 4 : 1); ++q)
        if (quad[static_cast<std::size_t>(q)].count < 8) return false;
    return true;
}

// The largest disc kept as a square of walk places, in index cells from the
// own one: (2 x 256 + 1)^2 places of 4 bytes, a megabyte for each searcher.
constexpr long long kDiscMost = 256;

// Lays out the disc of the radius from the legs of the walk: every index
// cell a leg reads gets the next place in the walk's order. The disc is kept
// only when the walk reads each of its cells once and each row of it is one
// run of columns around the own cell's.
void Search::layOutDisc() {
    SpiralLegs& t = files.spiral;
    t.half = -2;
    if (withinRc < 0 || withinRc > kDiscMost * kDiscMost) return;
    const int R = static_cast<int>(wholeRoot(withinRc));
    const int side = 2 * R + 1;
    std::vector<std::int32_t> order(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), -1);
    auto at = [&](int dx, int dy) -> std::int32_t& {
        const auto row = static_cast<std::size_t>(dy + R) * static_cast<std::size_t>(side);
        return order[row + static_cast<std::size_t>(dx + R)];
    };
    std::int32_t next = 0;
    std::vector<std::int32_t> afterLeg;
    std::vector<std::int16_t> placeDx, placeDy;
    for (std::size_t k = 0;; ++k) {
        const SpiralLegs::Leg l = legAt(k);
        for (int i = l.lo; i <= l.hi; ++i) {
            const int dx = l.dx + (l.alongX ? l.dir * i : 0);
            const int dy = l.dy + (l.alongX ? 0 : l.dir * i);
            if (std::abs(dx) > R || std::abs(dy) > R || at(dx, dy) >= 0) return;
            at(dx, dy) = next++;
            placeDx.push_back(static_cast<std::int16_t>(dx));
            placeDy.push_back(static_cast<std::int16_t>(dy));
        }
        afterLeg.push_back(next);
        if (l.last) break;
    }
    std::vector<int> rowReach(static_cast<std::size_t>(side), -1);
    for (int dy = -R; dy <= R; ++dy) {
        int r = -1;
        while (r < R && ((r + 1 == 0 && dy == 0) || (at(r + 1, dy) >= 0 && at(-r - 1, dy) >= 0))) ++r;
        for (int dx = r + 1; dx <= R; ++dx)
            if (at(dx, dy) >= 0 || at(-dx, dy) >= 0) return;
        rowReach[static_cast<std::size_t>(dy + R)] = r;
    }
    std::vector<int> colReach(static_cast<std::size_t>(side), -1);
    for (int dx = -R; dx <= R && !colReach.empty(); ++dx) {
        int h = -1;
        while (h < R && ((h + 1 == 0 && dx == 0) || (at(dx, h + 1) >= 0 && at(dx, -h - 1) >= 0))) ++h;
        for (int dy = h + 1; dy <= R; ++dy)
            if (at(dx, dy) >= 0 || at(dx, -dy) >= 0) colReach.clear();
        if (!colReach.empty()) colReach[static_cast<std::size_t>(dx + R)] = h;
    }
    t.order = std::move(order);
    t.rowReach = std::move(rowReach);
    t.colReach = std::move(colReach);
    t.afterLeg = std::move(afterLeg);
    t.placeDx = std::move(placeDx);
    t.placeDy = std::move(placeDy);
    t.half = R;
}

// Rule "DST" over a whole copy of this index reads each index cell of the
// disc within the radius once, and nothing else. Once the walk has walked
// legs 0 to k, and so covered the square of `square` cells around the own
// cell, the cells of the disc it has still to read (all beyond that square,
// but for a few at the ends of the last legs) that hold points are found
// row by row from the row bits, passing over empty ones, and taken in that
// order rather than the walk's. Every point listed carries its cell's place
// in the walk's order, so that of two points as far from the centre the
// lists keep the one read first in front, as the walk would; and the code
// of the last record read is that of the cell the walk reads last. False
// when the disc is too large to be laid out, or holds too many points at
// the rate walked for this to pay.
bool Search::walkDisc(int square, std::size_t k) {
    const SpiralLegs& t = files.spiral;
    if (t.half == -1) layOutDisc();
    if (t.half < 0) return false;
    const SearchMemory& m = *files.memory;
    const int R = t.half;
    const int side = 2 * R + 1;
    // The places of the cells legs 0 to k have read come before this one.
    if (k >= t.afterLeg.size()) return false;
    const std::int32_t first = t.afterLeg[k];
    // Where the disc, as far as it is walked, holds many points, the lists
    // fill soon and the walk ends early: it goes on leg by leg.
    if (static_cast<long long>(nRead) * t.afterLeg.back() > kDiscPoints * static_cast<long long>(first)) return false;
    std::int32_t latest = -1;
    long latestRec = 0;
    // Columns dx0..dx1 from the own one of row dy from the own one.
    auto take = [&](int dy, int dx0, int dx1) {
        const int y = iDyPT + dy;
        const int x0 = std::max(1, iDxPT + dx0);
        const int x1 = std::min(g.nDxPT, iDxPT + dx1);
        if (y < 1 || y > g.nDyPT || x0 > x1) return;
        const long base = indexRecord(g, 0, y) - 1;
        const std::int32_t* row = t.order.data() + static_cast<std::size_t>(dy + R) * static_cast<std::size_t>(side);
        forEachBit(*rowBits, base + x0, base + x1, true, [&](long b) {
            const int x = static_cast<int>(b - base);
            const std::int32_t o = row[x - iDxPT + R];
            if (o < first) return;
            const long xyREC = b + 1;
            if (o > latest) {
                latest = o;
                latestRec = xyREC;
            }
            if (beyondEveryList(m.extent(xyREC), x, y)) return;
            for (const Step* st = m.stepsBegin(xyREC); st != m.stepsEnd(xyREC); ++st)
                place(x, y, st->lat, st->lon, st->value, st->gdELN, o, st->valueText);
        });
    };
    for (int dy = -R; dy <= R; ++dy) {
        const int r = t.rowReach[static_cast<std::size_t>(dy + R)];
        if (r < 0) continue;
        if (std::abs(dy) > square) {
            take(dy, -r, r);
        } else {
            take(dy, -r, -square - 1);
            take(dy, square + 1, r);
        }
    }
    if (latest >= 0) lastMetaDS = static_cast<unsigned char>((m.stepsEnd(latestRec) - 1)->metaDS);
    return true;
}

// The own index columns a row window serves, and the most candidates (points
// of the square of the radius around the own index cell) a cell may take
// from it: where points are denser the lists fill within the first rings and
// the walk, which then ends early, costs less.
constexpr int kWindowStretch = 128;
constexpr std::int32_t kWindowPoints = 192;
// A point's key in the lists of a search from the window (below) holds the
// walk's place of its cell in 19 bits and its place among the points taken
// in 13.
static_assert((2 * kDiscMost + 1) * (2 * kDiscMost + 1) < (1 << 19) && kWindowPoints < (1 << 13));

// An empty slot of a list of keys: +infinity read as a double, above every
// key, whose weighting distance is a finite float.
constexpr std::uint64_t kEmptyKey = 0x7FF0000000000000ULL;

// The eight smallest of the keys of two lists (`rounds` of each, the shorter
// one made up with empty keys), ascending: each key goes into the sorted eight, the eighth
// dropping out (and nothing changing for a key beyond all eight): slot j
// takes the smaller of its key and the larger of the key before it and the
// new one. Without a branch, as the keys are in no order a branch could
// foresee.
void eightSmallestOfTwo(const std::uint64_t* a, const std::uint64_t* b, std::int32_t rounds,
                        std::array<std::uint64_t, 8>& first, std::array<std::uint64_t, 8>& second) {
#if defined(__x86_64__)
    // Keys below 2^63 whose top bits are not all ones order as the positive
    // finite doubles of the same bits (or the denormal ones, which the
    // comparisons take as they are): both lists go through one pair of
    // lanes.
    const __m128d empty = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(kEmptyKey)));
    __m128d l0 = empty, l1 = empty, l2 = empty, l3 = empty, l4 = empty, l5 = empty, l6 = empty, l7 = empty;
    for (std::int32_t i = 0; i < rounds; ++i) {
        const __m128d key = _mm_castsi128_pd(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)),
                                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i))));
        l7 = _mm_min_pd(l7, _mm_max_pd(l6, key));
        l6 = _mm_min_pd(l6, _mm_max_pd(l5, key));
        l5 = _mm_min_pd(l5, _mm_max_pd(l4, key));
        l4 = _mm_min_pd(l4, _mm_max_pd(l3, key));
        l3 = _mm_min_pd(l3, _mm_max_pd(l2, key));
        l2 = _mm_min_pd(l2, _mm_max_pd(l1, key));
        l1 = _mm_min_pd(l1, _mm_max_pd(l0, key));
        l0 = _mm_min_pd(l0, key);
    }
    const __m128d l[8] = {l0, l1, l2, l3, l4, l5, l6, l7};
    for (std::size_t j = 0; j < 8; ++j) {
        alignas(16) std::uint64_t both[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(both), _mm_castpd_si128(l[j]));
        first[j] = both[0];
        second[j] = both[1];
    }
#else
    // (The smaller and larger of two keys by their difference's sign mask.)
    auto lower = [](std::uint64_t a, std::uint64_t b) { return b ^ ((a ^ b) & -static_cast<std::uint64_t>(a < b)); };
    auto upper = [](std::uint64_t a, std::uint64_t b) { return a ^ ((a ^ b) & -static_cast<std::uint64_t>(a < b)); };
    for (int side = 0; side < 2; ++side) {
        std::array<std::uint64_t, 8>& l = side == 0 ? first : second;
        l.fill(kEmptyKey);
        for (std::int32_t i = 0; i < rounds; ++i) {
            const std::uint64_t key = (side == 0 ? a : b)[i];
            for (std::size_t j = 7; j > 0; --j) l[j] = lower(l[j], upper(l[j - 1], key));
            l[0] = lower(l[0], key);
        }
    }
#endif
}

// Lays out the row window for own index columns from iDxPT on: the points of
// the index rows within R of the own one, in the columns those cells reach.
void Search::takeWindow(RowWindow& w, int R) {
    const SearchMemory& m = *files.memory;
    w.memory = &m;
    w.cellLAT = std::bit_cast<std::uint32_t>(cs.cell.cellLAT);
    w.Rc = std::bit_cast<std::uint32_t>(Rc);
    w.dgRAD = std::bit_cast<std::uint32_t>(rs.const_.dgRAD);
    w.iDyPT = iDyPT;
    w.x0 = iDxPT;
    w.x1 = iDxPT + kWindowStretch - 1;
    w.usable = false;
    w.points.clear();
    const int side = 2 * R + 1;
    const int first = w.x0 - R;
    const int columns = (w.x1 - w.x0) + side;
    const int y0 = std::max(1, iDyPT - R);
    const int y1 = std::min(g.nDyPT, iDyPT + R);
    const int xa = std::max(1, first);
    const int xb = std::min(g.nDxPT, first + columns - 1);
    const std::vector<std::uint64_t>& bits = *colBits;
    auto columnBase = [&](int x) { return static_cast<long>(x - 1) * g.nDyPT - 1; };
    // Where the points are many, the window is not worth it: a cell of the
    // stretch would take more than kWindowPoints of them on the average.
    if (y0 <= y1) {
        const long long most = static_cast<long long>(kWindowPoints) * (xb - xa + 1);
        // The cells that hold points first, as each holds one at least.
        long long cells = 0;
        for (int x = xa; x <= xb && cells * side <= most; ++x)
            cells += countBits(bits, columnBase(x) + y0, columnBase(x) + y1);
        if (cells * side > most) return;
        long long held = 0;
        for (int x = xa; x <= xb && held * side <= most; ++x) {
            const long base = columnBase(x);
            forEachBit(bits, base + y0, base + y1, true, [&](long b) {
                const long xyREC = indexRecord(g, x, static_cast<int>(b - base));
                held += m.stepsEnd(xyREC) - m.stepsBegin(xyREC);
            });
        }
        if (held * side > most) return;
    }
    const auto line = static_cast<std::size_t>(side) + 1;
    w.cellStart.resize(static_cast<std::size_t>(columns) * line);
    const float cLat = cs.cell.cellLAT;
    bool plain = true;
    for (int i = 0; i < columns; ++i) {
        std::int32_t* const starts = w.cellStart.data() + static_cast<std::size_t>(i) * line;
        int next = 0;  // the next row of the column whose start is to be set, from half south
        auto upTo = [&](int row) {
            for (; next <= row; ++next) starts[next] = static_cast<std::int32_t>(w.points.size());
        };
        const int x = first + i;
        if (x < xa || x > xb || y0 > y1) {
            upTo(side);
            continue;
        }
        const long base = columnBase(x);
        forEachBit(bits, base + y0, base + y1, true, [&](long b) {
            const int y = static_cast<int>(b - base);
            upTo(y - iDyPT + R);
            const long xyREC = indexRecord(g, x, y);
            const Step* const begin = m.stepsBegin(xyREC);
            const Step* const end = m.stepsEnd(xyREC);
            const char lastMetaDS = (end - 1)->metaDS;
            const std::int32_t placeAt = (y - iDyPT + R) * side + R;
            // (A cell of more points than a search takes from the window
            // is never searched from it.)
            plain = plain && end - begin <= kWindowPoints;
            for (const Step* st = begin; st != end; ++st) {
                plain = plain && std::isfinite(st->lat) && std::isfinite(st->lon) && std::isfinite(st->gdELN);
                const double ns = static_cast<double>(cLat) - st->lat;
                w.points.push_back(RowWindow::Point{ns * ns, st->lat, st->lon, cosines.of(st->lat), st->gdELN,
                                                    placeAt + x, st,
                                                    static_cast<std::uint8_t>(st->lat > cLat ? 3 : 2), lastMetaDS});
            }
        });
        upTo(side);
    }
    // A position that is not a plain number has no place in an order of
    // distances: such points are left to the walk.
    if (!plain) {
        w.points.clear();
        return;
    }
    w.usable = true;
}

// Rule "DST" over a whole copy of this index in mode "SRCH", where points
// are sparse: the walk reads each index cell of the disc within the radius
// once, and the lists keep of all their points the 8 smallest by weighting
// distance, then the place of their index cell in the walk's order, then
// their place in its chain, in whatever order they are offered. So the
// points of the columns within the radius are taken from the searcher's row
// window, those of cells the walk reads each with its cell's place in the
// walk's order; the code of the last record read is that of the last record
// of the cell the walk reads last. False, with nothing done, where this does
// not hold or does not pay.
bool Search::walkWindow() {
    if (!byDistance || rowBits == nullptr || weightingType == Weighting::Bad) return false;
    spiralFor();
    SpiralLegs& t = files.spiral;
    if (t.half == -1) layOutDisc();
    if (t.half < 0 || t.colReach.empty()) return false;
    const int R = t.half;
    const int side = 2 * R + 1;
    RowWindow& w = files.window;
    if (w.memory != files.memory || w.cellLAT != std::bit_cast<std::uint32_t>(cs.cell.cellLAT) ||
        w.Rc != std::bit_cast<std::uint32_t>(Rc) || w.dgRAD != std::bit_cast<std::uint32_t>(rs.const_.dgRAD) ||
        w.iDyPT != iDyPT || iDxPT < w.x0 || iDxPT > w.x1)
        takeWindow(w, R);
    if (!w.usable) return false;
    // The points of the cells the walk reads, column by column: index
    // column x is column x - (x0 - R) of the window, and in each the rows
    // within the radius are one run (but for the own cell's).
    std::array<std::int32_t, kWindowPoints + 8> taken;
    std::int32_t n = 0;
    auto takeRun = [&](std::int32_t a, std::int32_t b) {
        if (b - a > 8) {
            if (n + (b - a) > kWindowPoints) return false;
            for (std::int32_t i = a; i < b; ++i) taken[static_cast<std::size_t>(n++)] = i;
            return true;
        }
        // A short run (as most are) is written as eight without a branch,
        // the next run writing over what lies beyond its end.
        if (n > kWindowPoints) return false;
        using Four = std::int32_t __attribute__((vector_size(16)));
        const Four first = Four{0, 1, 2, 3} + a;
        const Four next = first + 4;
        std::memcpy(taken.data() + n, &first, sizeof first);
        std::memcpy(taken.data() + n + 4, &next, sizeof next);
        n += b - a;
        return true;
    };
    const auto line = static_cast<std::size_t>(side) + 1;
    const std::int32_t* const own = w.cellStart.data() + static_cast<std::size_t>(iDxPT - w.x0 + R) * line;
    for (int dx = -R; dx <= R; ++dx) {
        const int h = t.colReach[static_cast<std::size_t>(dx + R)];
        if (h < 0) continue;
        const std::int32_t* const starts = own + static_cast<std::ptrdiff_t>(dx) * static_cast<std::ptrdiff_t>(line);
        const bool whole = dx != 0 ? takeRun(starts[R - h], starts[R + h + 1])
                                   : takeRun(starts[R - h], starts[R]) && takeRun(starts[R + 1], starts[R + h + 1]);
        if (!whole) return false;
    }
    if (n > kWindowPoints) return false;

    const float cLat = cs.cell.cellLAT;
    const float cLon = cs.cell.cellLON;
    const double dLon = cLon;
    // Each list as the keys of its points, ascending: the bits of the
    // weighting distance (a positive finite float, whose bits order as it
    // does), then the walk's place of its cell (below 2^19, as the disc is at
    // most 513 cells wide), then the point's place among those taken (below
    // 2^13), which within one cell is its place in the chain. No two points
    // have the same key, so the order in which they are taken does not
    // matter. Read as doubles the keys are positive finite numbers that
    // order as they do; +infinity marks an empty slot.
    // First the keys of every quadrant's points, as they come, quadrant q
    // (from 0) from keys[q * kWindowPoints] on.
    std::array<std::uint64_t, 4 * kWindowPoints> keys;
    // Where the next key of each quadrant goes, 16 bits each (quadrant 1
    // lowest): counted in a register, as the quadrants come in no order.
    constexpr std::uint64_t kFirstKeys = std::uint64_t{kWindowPoints} << 16 | std::uint64_t{2 * kWindowPoints} << 32 |
                                         std::uint64_t{3 * kWindowPoints} << 48;
    std::uint64_t nextKey = kFirstKeys;
    // Quadrants 1 to 4 (from 0 here): the north-east, south-east, south-west
    // and north-west; a point east of the centre (or on it) takes the other
    // one of its half, the quadrant west of it xor 3. Without quadrants every
    // point is in the first.
    const unsigned quadrantMask = quadrants ? 3u : 0u;
    const bool byDIS = weightingType == Weighting::DIS;
    bool plain = true;
    // The largest walk place of the cells read, with the code of its last record.
    std::int64_t latest = -1;
    const std::int32_t* const places = t.order.data();
    // First what needs no root: for each point its sum of squares, the low
    // part of its key and its quadrant.
    // (One more than the points, for the weighting distances of "DIS".)
    std::array<double, kWindowPoints + 2> sums;
    std::array<std::uint64_t, kWindowPoints> lowKeys;
    std::array<std::uint8_t, kWindowPoints> quadOf;
    for (std::int32_t k = 0; k < n; ++k) {
        const RowWindow::Point& pt = w.points[static_cast<std::size_t>(taken[static_cast<std::size_t>(k)])];
        const std::int32_t o = places[pt.placeX - iDxPT];
        latest = std::max(latest, static_cast<std::int64_t>(o) << 8 | static_cast<unsigned char>(pt.lastMetaDS));
        const double ew = (dLon - pt.lon) * pt.k;
        const auto at = static_cast<std::size_t>(k);
        sums[at] = ew * ew + pt.ns2;
        lowKeys[at] = static_cast<std::uint64_t>(o) << 13 | static_cast<std::uint64_t>(k);
        quadOf[at] = static_cast<std::uint8_t>((pt.westQuadrant ^ (pt.lon >= cLon ? 3 : 0)) & quadrantMask);
    }
    // Then the weighting distances, and each key into its quadrant's list.
    auto pointOf = [&](std::int32_t k) -> const RowWindow::Point& {
        return w.points[static_cast<std::size_t>(taken[static_cast<std::size_t>(k)])];
    };
    // "DIS": the distance in km, at least 0.1 (the distances themselves are
    // read only by the weighting).
    std::array<float, kWindowPoints + 2> weights;
    if (byDIS)
        weightsDISOfSquares(sums.data(), n, weights.data(), [&](int k) {
            const RowWindow::Point& pt = pointOf(k);
            return pointDistanceExtended(cLat, cLon, pt.lat, pt.lon, pt.k).dstcKM;
        });
    for (std::int32_t k = 0; k < n; ++k) {
        const auto at = static_cast<std::size_t>(k);
        float wt = 0.0f;
        if (byDIS) {
            wt = weights[at];
        } else {
            const RowWindow::Point& pt = pointOf(k);
            const PointDistance d = pointDistanceOfSquare(sums[at], cLat, cLon, pt.lat, pt.lon, pt.k);
            cs.dstc.dstcDG = d.dstcDG;
            cs.dstc.dstcKM = d.dstcKM;
            wt = weighting(pt.gdELN);
        }
        // (A weighting distance that is not a finite number is left to the walk.)
        const auto wBits = std::bit_cast<std::uint32_t>(wt);
        plain = plain && wBits < 0x7F800000u;
        const std::size_t q = quadOf[at];
        keys[static_cast<std::size_t>(nextKey >> (16 * q) & 0xFFFF)] = static_cast<std::uint64_t>(wBits) << 32 | lowKeys[at];
        nextKey += std::uint64_t{1} << (16 * q);
    }
    if (!plain) return false;
    const std::uint64_t heldBy = nextKey - kFirstKeys;  // (no field passes kWindowPoints)
    // Then each pair of lists: the shorter one's keys made up with empty
    // ones, the eight smallest of each.
    std::array<std::array<std::uint64_t, 8>, 4> lists;
    for (std::size_t pair = 0; pair < 2; ++pair) {
        std::uint64_t* const first = keys.data() + 2 * pair * kWindowPoints;
        std::uint64_t* const second = first + kWindowPoints;
        const auto a = static_cast<std::int32_t>(heldBy >> (32 * pair) & 0xFFFF);
        const auto b = static_cast<std::int32_t>(heldBy >> (32 * pair + 16) & 0xFFFF);
        const std::int32_t rounds = std::max(a, b);
        for (std::int32_t i = a; i < rounds; ++i) first[i] = kEmptyKey;
        for (std::int32_t i = b; i < rounds; ++i) second[i] = kEmptyKey;
        eightSmallestOfTwo(first, second, rounds, lists[2 * pair], lists[2 * pair + 1]);
    }
    // The lists merged rank by rank, as mergeQuadrants merges them, each
    // point found again from its key.
    Pnt& pn = cs.pnt;
    int& nNBR = cs.grd.nNBR;
    for (std::size_t rank = 0; rank < 8; ++rank) {
        for (std::size_t q = 0; q < 4; ++q) {
            const std::uint64_t key = lists[q][rank];
            if (key == kEmptyKey) continue;
            const auto k = static_cast<std::size_t>(key & 0x1FFF);
            const SearchMemory::Step* st = w.points[static_cast<std::size_t>(taken[k])].step;
            ++nNBR;
            pn.pntW(nNBR) = std::bit_cast<float>(static_cast<std::uint32_t>(key >> 32));
            pn.pntLAT(nNBR) = st->lat;
            pn.pntLON(nNBR) = st->lon;
            pn.pntQ(nNBR) = static_cast<float>(q + 1);
            pn.pntV(nNBR) = st->value;
            vText[static_cast<std::size_t>(nNBR - 1)] = st->valueText;
        }
    }
    merged = true;
    if (latest >= 0) lastMetaDS = static_cast<int>(latest & 0xFF);
    ++w.searches;
    return true;
}

// The rest of a walk that can list no more points, from leg k on, only
// reads: the code of the last record it would read is all it leaves.
void Search::finishReadingOnly(std::size_t k, int reach) {
    std::vector<RestOfLeg> rest;
    for (;; ++k) {
        const SpiralLegs::Leg l = legAt(k);
        const int x = iDxPT + l.dx;
        const int y = iDyPT + l.dy;
        int lo = 0;
        int hi = 0;
        legRange(x, y, l, lo, hi);
        if (lo <= hi) rest.push_back(RestOfLeg{x, y, l.alongX, l.dir, lo, hi});
        if (l.last || l.leg / 2 > reach) break;
    }
    lastRecordOf(rest);
}

// Merge rank by rank: the best point of quadrants 1 to 4, then the second
// best of each, and so on.
void Search::mergeQuadrants() {
    Pnt& pn = cs.pnt;
    int& nNBR = cs.grd.nNBR;
    for (int m = 0; m < 8; ++m) {
        for (int q = 0; q < 4; ++q) {
            const QuadList& ql = quad[static_cast<std::size_t>(q)];
            if (m >= ql.count) continue;
            const Slot& sl = ql.s[static_cast<std::size_t>(m)];
            ++nNBR;
            pn.pntW(nNBR) = sl.w;
            pn.pntLAT(nNBR) = sl.lat;
            pn.pntLON(nNBR) = sl.lon;
            pn.pntQ(nNBR) = static_cast<float>(q + 1);
            pn.pntV(nNBR) = sl.v;
            vText[static_cast<std::size_t>(nNBR - 1)] = sl.vText;
        }
    }
}

// The line of the search's radius, where it is still to be said.
void Search::saySearchLine() {
    if (searchLine == nullptr) return;
    sayRaw(p, *searchLine);
    searchLine = nullptr;
}

// At most nnSRCH points are handed on, the first of the merged order.
void Search::cullToNnSRCH() {
    int& nNBR = cs.grd.nNBR;
    if (nNBR > nnSRCH) {
        saySearchLine();
        say(p, FreeLine() << "Cull to nnSRCH number:" << nNBR << " to" << nnSRCH);
        nNBR = nnSRCH;
    }
}

// The three trace lines of the points handed on: values, weighting
// distances, quadrants; with the line of the search's radius in front where
// it is still to be said, all in one piece. Each field is stored as 8 bytes,
// the eighth written over by the next field or the line end.
void Search::tracePoints() {
    const Pnt& pn = cs.pnt;
    const int nNBR = cs.grd.nNBR;
    if (nNBR <= 0) {
        saySearchLine();
        return;
    }
    const std::size_t lead = searchLine != nullptr ? searchLine->size() + 1 : 0;
    const std::size_t line = 9 + 7 * static_cast<std::size_t>(nNBR);
    const std::size_t n = lead + 3 * (line + 1) - 1;
    sayLaidOut(p, n, [&](char* const start) {
        char* at = start;
        if (searchLine != nullptr) {
            std::memcpy(at, searchLine->data(), searchLine->size());
            at += searchLine->size();
            *at++ = '\n';
        }
        std::memcpy(at, "    pntV:", 9);
        at += 9;
        for (int i = 1; i <= nNBR; ++i) {
            if (const char* t = vText[static_cast<std::size_t>(i - 1)]; t != nullptr) {
                // (The laid-out value is followed by a byte of its step.)
                std::memcpy(at, t, 8);
                at += 7;
            } else {
                at = fixed_field::putF72(at, pn.pntV(i), Overflow::Stars);
            }
        }
        *at++ = '\n';
        std::memcpy(at, "    pntW:", 9);
        at += 9;
        for (int i = 1; i <= nNBR; ++i) at = fixed_field::putF72Over(at, pn.pntW(i), Overflow::Stars);
        *at++ = '\n';
        std::memcpy(at, "    pntQ:", 9);
        at += 9;
        for (int i = 1; i <= nNBR; ++i) {
            const auto q = static_cast<long>(pn.pntQ(i));
            if (q >= 0 && q <= 9) {
                // A quadrant number: six blanks and its digit.
                std::memcpy(at, "        ", 8);
                at[6] = static_cast<char>('0' + q);
                at += 7;
            } else {
                at = putI(at, q, 7);
            }
        }
        // (The last field's eighth byte lies on the line end.)
        start[n] = '\n';
    });
    searchLine = nullptr;
}

Weighting weightingOf(const std::string& name) {
    return name == "DIS"   ? Weighting::DIS
           : name == "XYZ" ? Weighting::XYZ
           : name == "BTR" ? Weighting::BTR
                           : Weighting::Bad;
}

}  // namespace

void srchdata(Platform& p, TextWriter& audit, const RunFixed& rs, CellState& cs,
              const SearchFiles& files, std::string_view mode, int nnSRCH,
              std::string_view nbrTYPs, std::string_view nnQUADs, std::string_view wghtngTYPs,
              std::string_view weightYNS, float radius) {
    const bool cellMode = fieldIs(mode, "CELL");
    const std::string weightingName = textN(wghtngTYPs, 3);
    Search s{p,
             audit,
             rs,
             cs,
             files,
             nnSRCH,
             fieldIs(nbrTYPs, "NEA"),
             fieldIs(nbrTYPs, "DST"),
             fieldIs(nnQUADs, "QAD"),
             weightingName,
             weightingOf(weightingName),
             MidLatCosines(cs.cell.cellLAT, rs.const_.dgRAD, files.memory != nullptr ? &files.cosines : nullptr)};
    s.setUp(cellMode, radius);
    if (cellMode || !s.walkWindow()) {
        s.saySearchLine();
        s.walkSpiral(cellMode);
    }
    // The code of the last record read is the shared one, as each read left it.
    if (s.lastMetaDS >= 0) cs.pnt.metaDS.assign(1, static_cast<char>(s.lastMetaDS));
    if (!s.merged) s.mergeQuadrants();
    s.cullToNnSRCH();
    s.tracePoints();
    if (fieldIs(weightYNS, "N"))
        for (int i = 1; i <= cs.grd.nNBR; ++i) cs.pnt.pntW(i) = 1.0f;
}

}  // namespace mv4
