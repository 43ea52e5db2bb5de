#include "search/data_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/work_record.h"
#include "support/test_support.h"

namespace {

constexpr const char* kAudit = "c:\\Thalvora\\_mv4\\_Interp\\_TST_GVLa.txt";

// One prepared point and the index cell (column x, row y) it is chained into.
struct BedPoint {
    int x = 0;
    int y = 0;
    float lat = 0.0f;
    float lon = 0.0f;
    float value = 0.0f;
    float eln = -100.0f;
    char meta = 'A';
};

// A point at the centre of index cell (x, y) of a 1-degree index anchored at
// (0, 0): the cell covers longitudes x - 1 to x and latitudes y - 1 to y.
BedPoint at(int x, int y, float value, float eln = -100.0f, char meta = 'A') {
    return BedPoint{x, y, static_cast<float>(y) - 0.5f, static_cast<float>(x) - 0.5f, value, eln, meta};
}

// Work files written the way the cell index chains them: every point goes in
// front of its cell's chain, so a chain lists the later records first. The
// record texts stay editable until open() writes them, to break single reads.
class SearchBed {
public:
    // An index of nDx columns and nDy rows over the data box, 1-degree cells.
    SearchBed(int nDx, int nDy, float latMin, float lonMin)
        : nDx_(nDx), nDy_(nDy), grid(static_cast<std::size_t>(nDx * nDy + 1), mv4::fmtI(0, 9)) {
        rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
        rs.nul.nulVAL = -99.0f;
        rs.rads.dgCELLsz = 1.0f;
        rs.datmxmn.latDATmin = latMin;
        rs.datmxmn.lonDATmin = lonMin;
        rs.datmxmn.latDATmax = latMin + static_cast<float>(nDy - 1);
        rs.datmxmn.lonDATmax = lonMin + static_cast<float>(nDx - 1);
        audit = mv4::TextWriter::create(p, kAudit);
    }

    long recordOf(int x, int y) const { return static_cast<long>(nDy_ - y) * nDx_ + x; }

    void add(const std::vector<BedPoint>& pts) {
        for (const BedPoint& b : pts) {
            mv4::WorkRecord w;
            w.lat = b.lat;
            w.lon = b.lon;
            w.value = b.value;
            w.uncert = -99.0f;
            w.whole = -99;
            w.gdELN = b.eln;
            w.metaDS = b.meta;
            std::string rec = mv4::formatWorkRecord(w);
            rec.resize(mv4::kWorkDataLength, ' ');
            data.push_back(rec);
            const long k = static_cast<long>(data.size());
            std::string& head = grid[static_cast<std::size_t>(recordOf(b.x, b.y) - 1)];
            const long prev = *mv4::parseI(head);
            if (static_cast<long>(link.size()) < k) link.resize(static_cast<std::size_t>(k), mv4::fmtI(0, 9));
            link[static_cast<std::size_t>(k - 1)] = mv4::fmtI(prev == 0 ? -1 : prev, 9);
            head = mv4::fmtI(k, 9);
        }
    }

    void open() {
        std::vector<std::string> links = link;
        if (spareLink) links.push_back(mv4::fmtI(0, 9));
        write(mv4::kWorkDataFile, data, files.data, mv4::kWorkDataLength);
        write(mv4::kIndexGridFile, grid, files.grid, mv4::kIndexLength);
        write(mv4::kIndexLinkFile, links, files.link, mv4::kIndexLength);
    }

    // The cell loop's call, with the cell centre already set in cs.
    void run(const char* mode, int nnSRCH, const char* nbr, const char* quads, const char* wght,
             const char* weightYNS, float radius) {
        if (!files.data.isOpen()) open();
        mv4::srchdata(p, audit, rs, cs, files, mode, nnSRCH, nbr, quads, wght, weightYNS, radius);
    }

    std::string auditText() {
        audit.flush();
        return drive.read(kAudit);
    }

    std::vector<float> values() const {
        std::vector<float> v;
        for (int i = 1; i <= cs.grd.nNBR; ++i) v.push_back(cs.pnt.pntV(i));
        return v;
    }

    mv4test::DriveFolder drive;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    mv4::RunFixed rs;
    mv4::CellState cs;
    mv4::TextWriter audit;
    mv4::SearchFiles files;

private:
    void write(const char* name, const std::vector<std::string>& recs, mv4::RecordFile& f, int len) {
        std::string body;
        for (const std::string& r : recs) body += r;
        drive.write(name, body);
        f = mv4::RecordFile::open(p, name, len, mv4::RecordFile::Mode::ReadOnly);
    }

    int nDx_;
    int nDy_;

public:
    std::vector<std::string> grid;  // I9 records, chain heads
    std::vector<std::string> link;  // I9 records, next point of each record
    std::vector<std::string> data;  // 98-character work data records
    bool spareLink = true;          // the link file's one extra record
};

// The 11 x 11 index over the box 0..10 with the cell centre at (5.5, 5.5),
// index cell (6, 6).
struct CentredBed : SearchBed {
    CentredBed() : SearchBed(11, 11, 0.0f, 0.0f) {
        cs.cell.cellLAT = 5.5f;
        cs.cell.cellLON = 5.5f;
        cs.eln.gdELN = -100.0f;
    }
};

// Radius of 4.55 index cells of 1 degree: legs 1 to 9 and one leg of 10.
constexpr float kRadius455 = 4.55f * 109.92f;
// 219.84 km over 109.92 km per degree is exactly 2 cells.
constexpr float kRadius2 = 219.84f;

using mv4test::lines;

// The walk reads legs 1 east, 1 north, 2 west, 2 south, ... up to 9 south,
// then 10 west. Of the 11 x 11 cells around the own one that leaves unread
// the own cell, the southern row (5 south) and the western column (5 west)
// below the northern row, which leg 10 south and leg 11 would reach.
TEST(Srchdata, SpiralWithRcOf455ReadsLegsOneToNineAndOneOfTen) {
    for (int dy = -5; dy <= 5; ++dy) {
        for (int dx = -5; dx <= 5; ++dx) {
            SCOPED_TRACE(testing::Message() << "cell " << dx << "," << dy << " from the own cell");
            CentredBed bed;
            bed.add({at(6 + dx, 6 + dy, 7.0f)});
            bed.run("SRCH", 8, "   ", "   ", "DIS", "Y", kRadius455);
            const bool read = !(dx == 0 && dy == 0) && dy != -5 && !(dx == -5 && dy != 5);
            EXPECT_EQ(bed.cs.grd.nNBR, read ? 1 : 0);
            EXPECT_EQ(bed.auditText(), "");
        }
    }
}

// Every point has the same weighting distance, so the single list keeps the
// first eight read, in the order read: the chain of the first cell from its
// later record, then round the own cell counter-clockwise from the east.
// The last record read is the one at the end of leg 10.
TEST(Srchdata, EqualWeightingDistancesKeepReadOrder) {
    CentredBed bed;
    std::vector<BedPoint> pts;
    pts.push_back(at(7, 6, 1.0f, -50.0f));  // read second: its chain starts at the later record
    for (int y = 1; y <= 11; ++y)
        for (int x = 1; x <= 11; ++x)
            if (!(x == 6 && y == 6)) pts.push_back(at(x, y, static_cast<float>(100 * x + y), -50.0f, x == 1 && y == 11 ? 'Z' : 'A'));
    bed.add(pts);
    bed.run("SRCH", 8, "   ", "   ", "BTR", "Y", kRadius455);
    const std::vector<float> expected = {706.0f, 1.0f, 707.0f, 607.0f, 507.0f, 506.0f, 505.0f, 605.0f};
    EXPECT_EQ(bed.values(), expected);
    EXPECT_EQ(bed.cs.pnt.metaDS, "Z");
    for (int i = 1; i <= 8; ++i) {
        EXPECT_FLOAT_EQ(bed.cs.pnt.pntW(i), 0.5f);
        EXPECT_FLOAT_EQ(bed.cs.pnt.pntQ(i), 1.0f);
    }
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntLAT(3), 6.5f);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntLON(3), 6.5f);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntV(9), -99.0f);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntLAT(9), -999.0f);
}

struct ReachCase {
    const char* what;
    const char* nbr;
    float cells;                   // Rc
    std::vector<float> expected;   // values found, ascending
};

// Ring 1 around the own cell holds a point in each cell, the value naming the
// cell (100 x column + row), and the cell two east holds one more.
TEST(Srchdata, SmallRadiiAndTheDistanceRule) {
    const std::vector<ReachCase> cases = {
        {"Rc below 0.5 walks the first leg only", "   ", 0.4f, {706.0f}},
        // 1 east, 1 north, then 2 west is the first leg longer than 1.8
        {"Rc of 0.9 walks three legs", "   ", 0.9f, {507.0f, 607.0f, 706.0f, 707.0f}},
        {"DST with Rc below 0.5 finds nothing", "DST", 0.4f, {}},
        {"DST with Rc below 1 finds nothing", "DST", 0.9f, {}},
        // up to 3 east; of those cells only the four next to the own one lie within 1.2
        {"DST with Rc of 1.2 keeps the nearest four", "DST", 1.2f, {506.0f, 605.0f, 607.0f, 706.0f}},
    };
    for (const ReachCase& c : cases) {
        SCOPED_TRACE(c.what);
        CentredBed bed;
        std::vector<BedPoint> pts;
        for (int y = 5; y <= 7; ++y)
            for (int x = 5; x <= 7; ++x)
                if (!(x == 6 && y == 6)) pts.push_back(at(x, y, static_cast<float>(100 * x + y)));
        pts.push_back(at(8, 6, 806.0f));
        bed.add(pts);
        bed.run("SRCH", 8, c.nbr, "   ", "DIS", "Y", c.cells * 109.92f);
        std::vector<float> got = bed.values();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
}

struct EdgeRadiusCase {
    float Rc;
    const char* nbr;
    std::vector<std::pair<int, int>> found;  // offsets from the own cell
};

// Radii of whole and half index cells, where a leg is walked only because
// leg / 2 must be greater than Rc (not equal) to end the walk, and a cell
// exactly Rc away still counts as within it for "DST". The walk visits
//   leg 1 east (1,0); 1 north (1,1); 2 west (0,1) (-1,1);
//   2 south (-1,0) (-1,-1); 3 east (0,-1) .. (2,-1); 3 north (2,0) .. (2,2);
//   4 west (1,2) .. (-2,2); 4 south (-2,1) .. (-2,-2); 5 east (-1,-2) ..
//   (3,-2); 5 north (3,-1) .. (3,3); 6 west (2,3) .. (-3,3); 6 south ...
// and ends after leg 2 for Rc 0.5, leg 3 for 1, leg 5 for 2, leg 6 for 2.5.
// Radii of Rc x 109.92 km give those Rc exactly (1-degree index cells).
TEST(Srchdata, WalkAtWholeAndHalfRadii) {
    const std::vector<std::pair<int, int>> placed = {{1, 1},  {-1, 1}, {-1, 0}, {-1, -1}, {2, -1}, {2, 0},
                                                     {-2, 0}, {3, -2}, {3, -1}, {3, 0},   {-3, 3}, {-3, 2}};
    const std::vector<EdgeRadiusCase> cases = {
        {0.5f, "   ", {{1, 1}, {-1, 1}}},
        {1.0f, "   ", {{1, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {2, -1}}},
        {2.0f, "   ", {{1, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {2, -1}, {2, 0}, {-2, 0}, {3, -2}}},
        {2.5f, "   ", {{1, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {2, -1}, {2, 0}, {-2, 0}, {3, -2}, {3, -1}, {3, 0}, {-3, 3}}},
        // "DST": of the cells walked, those no farther than Rc.
        {0.5f, "DST", {}},
        {1.0f, "DST", {{-1, 0}}},
        {2.0f, "DST", {{1, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {2, 0}, {-2, 0}}},
        {2.5f, "DST", {{1, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {2, -1}, {2, 0}, {-2, 0}}},
    };
    auto valueAt = [](int dx, int dy) { return static_cast<float>(100 * (6 + dx) + 6 + dy); };
    for (const EdgeRadiusCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "Rc " << c.Rc << " '" << c.nbr << "'");
        CentredBed bed;
        std::vector<BedPoint> pts;
        for (const auto& [dx, dy] : placed) pts.push_back(at(6 + dx, 6 + dy, valueAt(dx, dy)));
        bed.add(pts);
        bed.run("SRCH", 32, c.nbr, "QAD", "DIS", "Y", c.Rc * 109.92f);
        std::vector<float> expected;
        for (const auto& [dx, dy] : c.found) expected.push_back(valueAt(dx, dy));
        std::sort(expected.begin(), expected.end());
        std::vector<float> got = bed.values();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

// Index cells beyond the edges are passed over without a read: from the
// south-west corner of a 3 x 3 index, Rc 1.2 visits (0, 2), whose record
// number would be that of (3, 3), and row 0, whose records lie beyond the
// index grid file.
TEST(Srchdata, CellsBeyondTheIndexAreNotRead) {
    SearchBed bed(3, 3, 0.0f, 0.0f);
    bed.cs.cell.cellLAT = 0.5f;
    bed.cs.cell.cellLON = 0.5f;
    bed.add({at(3, 3, 33.0f), at(2, 2, 22.0f)});
    bed.run("SRCH", 8, "   ", "   ", "DIS", "Y", 1.2f * 109.92f);
    EXPECT_EQ(bed.values(), std::vector<float>{22.0f});
    EXPECT_EQ(bed.auditText(), "");
}

// With "NEA" and nnSRCH 5 the fifth point is the first of the two in the
// cell west of the own one (leg 2 south): its chain and its leg are finished,
// seven points are read, and leg 3 is not walked.
TEST(Srchdata, NearestStopsAfterTheLegOfTheFifthPoint) {
    CentredBed bed;
    bed.add({at(7, 6, 1.0f), at(7, 7, 2.0f), at(6, 7, 3.0f), at(5, 7, 4.0f), at(5, 6, 5.0f),
             at(5, 6, 6.0f), at(5, 5, 7.0f, -100.0f, 'L'), at(6, 5, 8.0f, -100.0f, 'X')});
    bed.run("SRCH", 5, "NEA", "   ", "DIS", "Y", kRadius455);
    EXPECT_EQ(bed.cs.grd.nNBR, 5);
    EXPECT_EQ(bed.cs.pnt.metaDS, "L");
    const std::string out = bed.out.str();
    EXPECT_EQ(out.substr(out.find('\n') + 1, out.find("    pntV:") - out.find('\n') - 1),
              " Cull to nnSRCH number: 7  to 5\n");
}

// Quadrant lists of 3, 0, 1 and 2 points merge as q1 rank 1, q3 rank 1,
// q4 rank 1, q1 rank 2, q4 rank 2, q1 rank 3; nnSRCH 4 keeps the first four.
// "BTR" weights by depth alone: |(-100 - depth) / -100|.
TEST(Srchdata, QuadrantsMergeRankByRankThenCull) {
    CentredBed bed;
    bed.add({at(7, 7, 11.0f, -70.0f), at(7, 7, 12.0f, -90.0f), at(7, 7, 13.0f, -80.0f),
             at(5, 5, 31.0f, -60.0f), at(5, 7, 41.0f, -50.0f), at(5, 7, 42.0f, -95.0f)});
    bed.run("SRCH", 4, "   ", "QAD", "BTR", "Y", kRadius2);
    EXPECT_EQ(bed.out.str(), lines({" Search:  219.84 km  2. cells",
                                    " Cull to nnSRCH number: 6  to 4",
                                    "    pntV:  12.00  31.00  42.00  13.00",
                                    "    pntW:   0.10   0.40   0.05   0.20",
                                    "    pntQ:      1      3      4      1"}));
    EXPECT_EQ(bed.cs.grd.nNBR, 4);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntW(3), 0.05f);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntQ(2), 3.0f);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntLAT(2), 4.5f);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntLON(2), 4.5f);
}

// A point on the cell centre falls in quadrant 2 at the least "DIS"
// distance; with weightYNS "N" the trace still shows the distance and the
// weight becomes 1.
TEST(Srchdata, PointAtTheCentre) {
    CentredBed bed;
    bed.add({{6, 6, 5.5f, 5.5f, 7.25f, -100.0f, 'A'}});
    bed.run("CELL", 8, "   ", "QAD", "DIS", "N", 50.0f);
    EXPECT_EQ(bed.out.str(), lines({" stopSPIRALs=y (data in cell)", "    pntV:   7.25",
                                    "    pntW:   0.10", "    pntQ:      2"}));
    EXPECT_EQ(bed.cs.grd.nNBR, 1);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntW(1), 1.0f);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntQ(1), 2.0f);
    EXPECT_FLOAT_EQ(bed.cs.dstc.dstcDG, 0.0f);
    EXPECT_FLOAT_EQ(bed.cs.dstc.dstcKM, 0.0f);
}

// The longitude difference is scaled at the mid-latitude of centre and
// point: centre (60.5, 0.5), point (60.9, 0.9): k = cos(60.7 / 57.2) =
// 0.48783, 0.44506 degrees, 48.921 km (the centre's own latitude would give
// 48.98 km).
TEST(Srchdata, DistanceAtTheMidLatitude) {
    SearchBed bed(3, 3, 60.0f, 0.0f);
    bed.cs.cell.cellLAT = 60.5f;
    bed.cs.cell.cellLON = 0.5f;
    bed.add({{1, 1, 60.9f, 0.9f, 3.0f, -100.0f, 'A'}});
    bed.run("CELL", 8, "   ", "QAD", "DIS", "Y", 50.0f);
    EXPECT_FLOAT_EQ(bed.cs.dstc.dstcDG, 0.44506004f);
    EXPECT_FLOAT_EQ(bed.cs.dstc.dstcKM, 48.921001f);
    EXPECT_EQ(bed.out.str(), lines({" stopSPIRALs=y (data in cell)", "    pntV:   3.00",
                                    "    pntW:  48.92", "    pntQ:      1"}));
}

struct WeightCase {
    const char* what;
    const char* method;
    float cellELN;
    float pointELN;
    float north;  // point's latitude above the centre, degrees
    const char* traceW;
};

// Hand-worked weighting distances of one point in the own index cell. A point
// 0.4 degrees north lies 0.4 x 60 x 1.832 = 43.968 km away.
TEST(Srchdata, WeightingDistances) {
    const std::vector<WeightCase> cases = {
        {"DIS", "DIS", -100.0f, -100.0f, 0.4f, "    pntW:  43.97"},
        {"DIS lower bound", "DIS", -100.0f, -100.0f, 0.0f, "    pntW:   0.10"},
        // sqrt(30^2 + 43.968^2) = 53.228
        {"XYZ", "XYZ", -100.0f, -130.0f, 0.4f, "    pntW:  53.23"},
        {"XYZ depth only", "XYZ", -100.0f, -130.0f, 0.0f, "    pntW:  30.00"},
        {"XYZ lower bound", "XYZ", -100.0f, -100.0f, 0.0f, "    pntW:   1.01"},
        {"BTR", "BTR", -100.0f, -150.0f, 0.4f, "    pntW:   0.50"},
        {"BTR lower bound", "BTR", -100.0f, -100.0f, 0.4f, "    pntW:   0.01"},
        {"BTR at a cell at sea level, per metre", "BTR", 0.0f, -5.0f, 0.4f, "    pntW:   5.00"},
    };
    for (const WeightCase& c : cases) {
        SCOPED_TRACE(c.what);
        CentredBed bed;
        bed.cs.eln.gdELN = c.cellELN;
        bed.add({{6, 6, 5.5f + c.north, 5.5f, 1.0f, c.pointELN, 'A'}});
        bed.run("CELL", 8, "   ", "QAD", c.method, "Y", 50.0f);
        const std::string out = bed.out.str();
        const std::size_t at = out.find("    pntW:");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(out.substr(at, out.find('\n', at) - at), c.traceW);
    }
}

// A wrong method stops at the first point processed, after its own-cell
// line; a search that finds no point never notices it.
TEST(Srchdata, BadWeightingMethod) {
    CentredBed bed;
    bed.add({at(6, 6, 1.0f)});
    EXPECT_THROW(bed.run("CELL", 8, "   ", "QAD", "dis", "Y", 50.0f), mv4::CheckedStop);
    EXPECT_EQ(bed.out.str(), lines({" stopSPIRALs=y (data in cell)", " Bad weighting method (dis)"}));

    CentredBed empty;
    empty.add({at(1, 1, 1.0f)});
    EXPECT_NO_THROW(empty.run("SRCH", 8, "   ", "QAD", "dis", "Y", kRadius2));
    EXPECT_EQ(empty.cs.grd.nNBR, 0);
    EXPECT_EQ(empty.out.str(), lines({" Search:  219.84 km  2. cells"}));
}

// The last record read gives metaDS even when its point is culled, and a
// search that reads nothing leaves it as it was.
TEST(Srchdata, MetaCodeOfTheLastRecordRead) {
    CentredBed bed;
    bed.add({at(6, 6, 1.0f, -150.0f, 'C'), at(6, 6, 2.0f, -110.0f, 'A')});
    bed.run("CELL", 1, "   ", "   ", "BTR", "N", 50.0f);
    EXPECT_EQ(bed.values(), std::vector<float>{2.0f});
    EXPECT_EQ(bed.cs.pnt.metaDS, "C");

    bed.run("SRCH", 1, "   ", "   ", "BTR", "N", 0.4f * 109.92f);
    EXPECT_EQ(bed.cs.grd.nNBR, 0);
    EXPECT_EQ(bed.cs.pnt.metaDS, "C");
}

// "CELL" mode reads the own index cell only, however large the radius: 12
// points there (10 north-east, 2 south-west) and nearer points all round it.
// Quadrant 1 keeps its best eight.
TEST(Srchdata, CellModeReadsOnlyTheOwnCell) {
    CentredBed bed;
    std::vector<BedPoint> pts;
    for (int y = 5; y <= 7; ++y)
        for (int x = 5; x <= 7; ++x)
            if (!(x == 6 && y == 6)) pts.push_back(at(x, y, 99.0f));
    for (int i = 1; i <= 10; ++i)  // weighting distances 0.1 to 1.0
        pts.push_back({6, 6, 5.5f + 0.04f * static_cast<float>(i), 5.5f + 0.04f * static_cast<float>(i),
                       10.0f * static_cast<float>(i), -100.0f + 10.0f * static_cast<float>(i), 'A'});
    pts.push_back({6, 6, 5.2f, 5.2f, 15.0f, -85.0f, 'A'});
    pts.push_back({6, 6, 5.4f, 5.3f, 25.0f, -75.0f, 'A'});
    bed.add(pts);
    bed.run("CELL", 32, "   ", "QAD", "BTR", "N", 5000.0f);
    std::vector<std::string> expected(12, " stopSPIRALs=y (data in cell)");
    expected.push_back("    pntV:  10.00  15.00  20.00  25.00  30.00  40.00  50.00  60.00  70.00  80.00");
    expected.push_back("    pntW:   0.10   0.15   0.20   0.25   0.30   0.40   0.50   0.60   0.70   0.80");
    expected.push_back("    pntQ:      1      3      1      3      1      1      1      1      1      1");
    EXPECT_EQ(bed.out.str(), lines(expected));
    EXPECT_EQ(bed.cs.grd.nNBR, 10);
    EXPECT_FLOAT_EQ(bed.cs.pnt.pntW(10), 1.0f);
}

// More than 24 points stay on one trace line each: 32 points, eight per
// quadrant, cut to 26.
TEST(Srchdata, TraceLinesBeyond24Points) {
    CentredBed bed;
    std::vector<BedPoint> pts;
    const float dLat[] = {0.2f, -0.2f, -0.2f, 0.2f};  // quadrants 1 to 4
    const float dLon[] = {0.2f, 0.2f, -0.2f, -0.2f};
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 8; ++i)
            pts.push_back({6, 6, 5.5f + dLat[q], 5.5f + dLon[q], static_cast<float>(q + 1), -100.0f, 'A'});
    bed.add(pts);
    bed.run("CELL", 26, "   ", "QAD", "BTR", "Y", 50.0f);
    std::string v = "    pntV:", w = "    pntW:", q = "    pntQ:";
    for (int i = 0; i < 26; ++i) {
        v += "   " + std::to_string(i % 4 + 1) + ".00";
        w += "   0.01";
        q += "      " + std::to_string(i % 4 + 1);
    }
    std::vector<std::string> expected(32, " stopSPIRALs=y (data in cell)");
    expected.push_back(" Cull to nnSRCH number: 32  to 26");
    expected.insert(expected.end(), {v, w, q});
    EXPECT_EQ(bed.out.str(), lines(expected));
}

// One failed read of each kind: the walk goes on after each. Leg 1 east:
// a bad index grid record; leg 1 north: a chain 3, 2, 1 whose record 2 is
// bad; leg 2: a point with a bad link record, a good point, a chain that
// starts beyond the work data file, and a point whose link record lies
// beyond the link file.
TEST(Srchdata, ReadFailuresAreReportedAndTheWalkGoesOn) {
    CentredBed bed;
    bed.add({at(7, 7, 1.0f), at(7, 7, 2.0f), at(7, 7, 3.0f), at(6, 7, 4.0f), at(5, 7, 5.0f), at(5, 5, 6.0f)});
    bed.grid[static_cast<std::size_t>(bed.recordOf(7, 6) - 1)] = "  abc    ";
    bed.grid[static_cast<std::size_t>(bed.recordOf(5, 6) - 1)] = mv4::fmtI(99, 9);
    bed.data[1].replace(0, 10, "   x.50000");
    bed.link[3] = "  -1-    ";
    bed.link.resize(5);
    bed.spareLink = false;
    bed.run("SRCH", 8, "   ", "   ", "DIS", "Y", kRadius2);
    const std::string out = bed.out.str();
    EXPECT_EQ(out.substr(0, out.find("    pntW:")),
              lines({" Search:  219.84 km  2. cells", " Problem reading DA at #24", " Problem reading #19",
                     " Problem reading #15", " Problem reading #19", " Problem reading #15",
                     "    pntV:   3.00   5.00"}));
    EXPECT_EQ(bed.auditText(), lines({" Problem at #24: xyREC,iDcellX/Y= 62 7 6",
                                      "    nDxyPT,nDyPT,nDxPT= 122 11 11",
                                      "    CELLlat/lon= 5.5 5.5",
                                      "    latDATmin/max,latDATmin/max= 0. 10. 0. 10.",
                                      " Problem at #19: iDin= 2",
                                      " Problem at #15: iDin= 4",
                                      " Problem at #19: iDin= 99",
                                      " Problem at #15: iDin= 6"},
                                     "\r\n"));
}

// A point whose link record fails still counts for "NEA": with nnSRCH 2 the
// walk ends after leg 1 north and the cell of leg 2 is never read.
TEST(Srchdata, FailedLinkReadCountsForNearest) {
    CentredBed bed;
    bed.add({at(7, 6, 1.0f), at(7, 7, 2.0f, -100.0f, 'B'), at(6, 7, 3.0f, -100.0f, 'X')});
    bed.link[0] = "    ?    ";
    bed.run("SRCH", 2, "NEA", "   ", "DIS", "Y", kRadius455);
    EXPECT_EQ(bed.values(), std::vector<float>{2.0f});
    EXPECT_EQ(bed.cs.pnt.metaDS, "B");
    EXPECT_EQ(bed.auditText(), lines({" Problem at #15: iDin= 1"}, "\r\n"));
}

}  // namespace
