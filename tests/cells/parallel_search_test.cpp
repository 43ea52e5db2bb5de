// The search over the in-memory copy of the work files (the copy the cell
// loop makes for its workers) against the search over the record files
// themselves: on random indexes, sound and damaged, with random settings and
// cell centres, both give the same console text, audit lines, neighbour set,
// metaDS and tally of records passed over.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/text_parse.h"
#include "common/work_record.h"
#include "index/cell_index.h"
#include "search/data_search.h"
#include "support/test_support.h"

namespace {

struct Rng {
    std::mt19937_64 g;
    explicit Rng(std::uint64_t seed) : g(seed) {}
    int below(int n) { return static_cast<int>(g() % static_cast<std::uint64_t>(n)); }
    double unit() { return static_cast<double>(g() >> 11) / 9007199254740992.0; }
    bool chance(double p) { return unit() < p; }
};

std::string rec(long v) { return mv4::fmtI(v, 9); }

// Work files of random points chained the way the cell index chains them,
// then damaged at random when asked.
struct Bed {
    mv4test::DriveFolder drive;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    mv4::RunFixed rs;
    mv4::IndexGeometry g;
    std::vector<std::string> data, grid, link;
    mv4::SearchFiles files;

    Bed(Rng& r, bool damage) {
        const float cells[] = {1.0f, 0.5f, 0.05f, 0.007f};
        const float dg = cells[r.below(4)];
        rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
        rs.nul.nulVAL = -99.0f;
        rs.rads.dgCELLsz = dg;
        const int nx = 2 + r.below(14);
        const int ny = 2 + r.below(14);
        const float latMin = mv4::decpt(static_cast<float>(-70.0 + 140.0 * r.unit()), 2);
        const float lonMin = mv4::decpt(static_cast<float>(-170.0 + 340.0 * r.unit()), 2);
        // Dense beds fill the quadrant lists, sparse ones leave them short.
        const int n = r.chance(0.5) ? r.below(40) : 50 + r.below(400);
        std::vector<mv4::WorkRecord> pts;
        float latMax = -999.0f;
        float lonMax = -999.0f;
        float latLow = 999.0f;
        float lonLow = 999.0f;
        for (int i = 0; i < n; ++i) {
            mv4::WorkRecord w;
            // Some points share a position, so that equal distances occur.
            if (!pts.empty() && r.chance(0.1)) {
                w = pts[static_cast<std::size_t>(r.below(static_cast<int>(pts.size())))];
            } else {
                w.lat = mv4::decpt(static_cast<float>(latMin + r.unit() * nx * dg * 0.999), 2);
                w.lon = mv4::decpt(static_cast<float>(lonMin + r.unit() * ny * dg * 0.999), 2);
            }
            w.value = mv4::decpt(static_cast<float>(r.unit() * 100.0), 2);
            w.uncert = -99.0f;
            w.whole = -99;
            w.gdELN = static_cast<float>(-r.below(3000) + 20);
            w.metaDS = "ABC"[r.below(3)];
            pts.push_back(w);
            latLow = std::min(latLow, w.lat);
            lonLow = std::min(lonLow, w.lon);
            latMax = std::max(latMax, w.lat);
            lonMax = std::max(lonMax, w.lon);
        }
        if (pts.empty()) latLow = latMax = latMin, lonLow = lonMax = lonMin;
        index(mv4::Datmxmn{latLow, lonLow, latMax, lonMax}, pts);
        if (damage && n > 0) spoil(r, n);
        writeAll();
    }

    // Sound work files of the given points over the given data box.
    Bed(float dg, const mv4::Datmxmn& box, const std::vector<mv4::WorkRecord>& pts) {
        rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
        rs.nul.nulVAL = -99.0f;
        rs.rads.dgCELLsz = dg;
        index(box, pts);
        writeAll();
    }

    void index(const mv4::Datmxmn& box, const std::vector<mv4::WorkRecord>& pts) {
        const float dg = rs.rads.dgCELLsz;
        const int n = static_cast<int>(pts.size());
        rs.datmxmn = box;
        g = mv4::indexGeometry(rs.datmxmn, dg);

        grid.assign(static_cast<std::size_t>(g.nDxyPT), rec(0));
        link.assign(static_cast<std::size_t>(n + 1), rec(0));
        for (int k = 1; k <= n; ++k) {
            const mv4::WorkRecord& w = pts[static_cast<std::size_t>(k - 1)];
            std::string t = mv4::formatWorkRecord(w);
            t.resize(mv4::kWorkDataLength, ' ');
            data.push_back(t);
            const int y = std::clamp(mv4::indexRow(w.lat, rs.datmxmn, dg), 1, g.nDyPT);
            const int x = std::clamp(mv4::indexCol(w.lon, rs.datmxmn, dg), 1, g.nDxPT);
            std::string& head = grid[static_cast<std::size_t>(mv4::indexRecord(g, x, y) - 1)];
            const long prev = *mv4::parseI(head);
            link[static_cast<std::size_t>(k - 1)] = rec(prev == 0 ? -1 : prev);
            head = rec(k);
        }
    }

    void writeAll() {
        write(mv4::kWorkDataFile, data, files.data, mv4::kWorkDataLength);
        write(mv4::kIndexGridFile, grid, files.grid, mv4::kIndexLength);
        write(mv4::kIndexLinkFile, link, files.link, mv4::kIndexLength);
    }

    // Bad fields, chains that jump into other chains (always to a lower
    // record, so that no chain runs round for ever), odd heads and files cut
    // short.
    void spoil(Rng& r, int n) {
        for (int i = r.below(4); i > 0; --i) data[static_cast<std::size_t>(r.below(n))].replace(45, 6, " 1x.00");
        for (int i = r.below(3); i > 0; --i) link[static_cast<std::size_t>(r.below(n))] = "     ab  ";
        for (int i = r.below(3); i > 0; --i) {
            const int k = 1 + r.below(n);
            link[static_cast<std::size_t>(k - 1)] = rec(k > 1 ? 1 + r.below(k - 1) : -1);
        }
        for (int i = r.below(3); i > 0; --i)
            grid[static_cast<std::size_t>(r.below(static_cast<int>(grid.size())))] =
                r.chance(0.5) ? "  -+     " : rec(r.chance(0.5) ? -5 : n + 3);
        if (r.chance(0.2)) data.resize(static_cast<std::size_t>(r.below(n)));
        if (r.chance(0.2)) link.resize(static_cast<std::size_t>(r.below(n)));
        if (r.chance(0.1)) grid.resize(static_cast<std::size_t>(r.below(static_cast<int>(grid.size()))));
    }

    void write(const char* name, const std::vector<std::string>& recs, mv4::RecordFile& f, int len) {
        std::string body;
        for (const std::string& t : recs) body += t;
        drive.write(name, body);
        f = mv4::RecordFile::open(p, name, len, mv4::RecordFile::Mode::ReadOnly);
    }
};

// What one search leaves behind.
struct Outcome {
    std::string console;
    std::string audit;
    int nNBR = 0;
    std::vector<std::uint32_t> slots;  // the bits of every slot of the five arrays
    std::string metaDS;
    long passedOver = 0;
    std::string firstFile;
    long firstRecord = 0;
};

struct Call {
    const char* mode;
    int nnSRCH;
    const char* nbr;
    const char* quads;
    const char* wght;
    const char* weightYNS;
    float radius;
    float cellLAT;
    float cellLON;
    float gdELN;
};

Outcome search(Bed& bed, const mv4::SearchFiles& files, const Call& c) {
    bed.out.str("");
    mv4::TextWriter audit = mv4::TextWriter::inMemory("audit");
    mv4::CellState cs;
    cs.cell.cellLAT = c.cellLAT;
    cs.cell.cellLON = c.cellLON;
    cs.eln.gdELN = c.gdELN;
    cs.pnt.metaDS = "Z";
    files.passedOver = 0;
    files.firstPassedFile.clear();
    files.firstPassedRecord = 0;
    Outcome o;
    try {
        mv4::srchdata(bed.p, audit, bed.rs, cs, files, c.mode, c.nnSRCH, c.nbr, c.quads, c.wght, c.weightYNS,
                      c.radius);
    } catch (const mv4::CheckedStop&) {
        o.console = "(stop)";
    }
    o.console = bed.out.str() + o.console;
    o.audit = std::string(audit.held());
    o.nNBR = cs.grd.nNBR;
    for (const mv4::Slots32<float>* a : {&cs.pnt.pntW, &cs.pnt.pntLAT, &cs.pnt.pntLON, &cs.pnt.pntQ, &cs.pnt.pntV})
        for (int i = 1; i <= 32; ++i) o.slots.push_back(std::bit_cast<std::uint32_t>((*a)(i)));
    o.metaDS = cs.pnt.metaDS;
    o.passedOver = files.passedOver;
    o.firstFile = files.firstPassedFile;
    o.firstRecord = files.firstPassedRecord;
    return o;
}

// A radius in km whose radius in index cells, worked out as the search does
// (km over 109.92 km per degree, over the cell size, stored in single
// precision), is exactly `cells`: the nearest single-precision radius, moved
// by a few steps of its last bit where needed.
float radiusOfCells(float cells, float dg) {
    float radius = static_cast<float>(static_cast<long double>(cells) * 109.92f * dg);
    for (int i = 0; i < 64; ++i) {
        const float rc = static_cast<float>(static_cast<long double>(radius) / static_cast<long double>(109.92f) / dg);
        if (rc == cells) break;
        radius = std::nextafter(radius, rc < cells ? INFINITY : -INFINITY);
    }
    return radius;
}

TEST(ParallelSearch, InMemoryCopyFindsWhatTheRecordFilesHold) {
    const char* modes[] = {"SRCH", "SRCH", "SRCH", "CELL"};
    const char* nbrs[] = {"DST", "DST", "NEA", "ALL"};
    const char* quads[] = {"QAD", "QAD", "NOQ"};
    const char* weights[] = {"DIS", "DIS", "XYZ", "BTR"};
    long compared = 0;
    for (std::uint64_t seed = 1; seed <= 160; ++seed) {
        Rng r(seed);
        Bed bed(r, seed % 3 == 0);
        const mv4::SearchMemory memory = mv4::SearchMemory::load(bed.files, 1 + r.below(3), bed.g);
        mv4::SearchFiles copy;
        copy.memory = &memory;
        const float dg = bed.rs.rads.dgCELLsz;
        Call c{};
        for (int k = 0; k < 25; ++k) {
            c.mode = modes[r.below(4)];
            c.nnSRCH = 1 + r.below(40);
            c.nbr = nbrs[r.below(4)];
            c.quads = quads[r.below(3)];
            c.wght = weights[r.below(4)];
            c.weightYNS = r.chance(0.5) ? "Y" : "N";
            c.radius = static_cast<float>(r.unit() * 9.0 * 109.92 * dg);
            // Some radii of a whole or half number of index cells, where
            // the end of the walk and the distance rule meet cells exactly.
            if (r.chance(0.3)) c.radius = radiusOfCells(0.5f * static_cast<float>(1 + r.below(12)), dg);
            const mv4::Datmxmn& b = bed.rs.datmxmn;
            // Cells of one row share their latitude: searches may follow
            // one another on the same one.
            const float previous = c.cellLAT;
            c.cellLAT = static_cast<float>(b.latDATmin - dg + r.unit() * (b.latDATmax - b.latDATmin + 2 * dg));
            if (k > 0 && r.chance(0.4)) c.cellLAT = previous;
            c.cellLON = static_cast<float>(b.lonDATmin - dg + r.unit() * (b.lonDATmax - b.lonDATmin + 2 * dg));
            c.gdELN = r.chance(0.1) ? 0.0f : static_cast<float>(-r.below(3000));
            SCOPED_TRACE("seed " + std::to_string(seed) + " call " + std::to_string(k) + " " + c.mode + " " +
                         c.nbr + " " + c.quads + " " + c.wght + " nnSRCH " + std::to_string(c.nnSRCH));
            const Outcome files = search(bed, bed.files, c);
            const Outcome mem = search(bed, copy, c);
            ASSERT_EQ(mem.console, files.console);
            ASSERT_EQ(mem.audit, files.audit);
            ASSERT_EQ(mem.nNBR, files.nNBR);
            ASSERT_EQ(mem.slots, files.slots);
            ASSERT_EQ(mem.metaDS, files.metaDS);
            ASSERT_EQ(mem.passedOver, files.passedOver);
            ASSERT_EQ(mem.firstFile, files.firstFile);
            ASSERT_EQ(mem.firstRecord, files.firstRecord);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 160 * 25);
}

// Points in chosen index cells around an own cell, searched with rule DST
// at radii of whole and half index cells, from an own cell in the middle of
// the index, at an edge and in a corner (where the disc runs off the index):
// points at both ends of every leg of the spiral, and points just inside and
// just outside the edge of the disc in every row, laid out symmetrically so
// that many lie equally far from the centre. The copy must find what the
// record files give: the same points, in the same order, and the code of the
// last record the walk reads.
TEST(ParallelSearch, DiscOfTheRadiusPassesOverEmptyCellsAsTheWalkDoes) {
    const float dg = 0.5f;
    const int side = 21;
    const mv4::Datmxmn box{10.0f, 20.0f, 10.0f + dg * (side - 1), 20.0f + dg * (side - 1)};
    auto at = [&](int x, int y, int k) {
        mv4::WorkRecord w;
        w.lat = mv4::decpt(static_cast<float>(box.latDATmin + (y - 0.5) * dg), 2);
        w.lon = mv4::decpt(static_cast<float>(box.lonDATmin + (x - 0.5) * dg), 2);
        w.value = static_cast<float>(k);
        w.uncert = -99.0f;
        w.whole = -99;
        w.gdELN = -100.0f - static_cast<float>(k % 7);
        w.metaDS = static_cast<char>('A' + k % 26);
        return w;
    };
    struct Own {
        int x, y;
    };
    const Own owns[] = {{11, 11}, {1, 11}, {11, 21}, {21, 1}, {3, 4}};
    for (const Own own : owns) {
        // Leg ends: the corners of every ring, and the cells where each leg
        // of the spiral turns (one short of a corner on the east legs).
        std::vector<mv4::WorkRecord> legEnds;
        // The edge of the disc of 4.5 cells: in every row the farthest cell
        // within it and the first beyond.
        std::vector<mv4::WorkRecord> edge;
        auto add = [&](std::vector<mv4::WorkRecord>& v, int dx, int dy) {
            const int x = own.x + dx;
            const int y = own.y + dy;
            if (x >= 1 && x <= side && y >= 1 && y <= side && (dx != 0 || dy != 0))
                v.push_back(at(x, y, static_cast<int>(v.size()) + 1));
        };
        for (int m = 1; m <= 7; ++m)
            for (const auto& [dx, dy] : {std::pair{m, m}, {-m, m}, {-m, -m}, {m, -m}, {m, -(m - 1)}})
                add(legEnds, dx, dy);
        for (int dy = -4; dy <= 4; ++dy) {
            const int r = static_cast<int>(std::floor(std::sqrt(4.5 * 4.5 - dy * dy + 1e-9)));
            for (const int dx : {r, -r, r + 1, -(r + 1)}) add(edge, dx, dy);
        }
        for (const auto* pts : {&legEnds, &edge}) {
            Bed bed(dg, box, *pts);
            const mv4::SearchMemory memory = mv4::SearchMemory::load(bed.files, 2, bed.g);
            ASSERT_TRUE(memory.whole());
            mv4::SearchFiles copy;
            copy.memory = &memory;
            for (int half = 1; half <= 14; ++half) {
                for (const char* quads : {"QAD", "NOQ"}) {
                    for (const char* wght : {"DIS", "BTR"}) {
                        Call c{"SRCH", 32, "DST", quads, wght, "Y", radiusOfCells(0.5f * static_cast<float>(half), dg), 0.0f, 0.0f, -100.0f};
                        c.cellLAT = static_cast<float>(box.latDATmin + (own.y - 0.5) * dg);
                        c.cellLON = static_cast<float>(box.lonDATmin + (own.x - 0.5) * dg);
                        SCOPED_TRACE("own " + std::to_string(own.x) + "," + std::to_string(own.y) + " Rc " +
                                     std::to_string(0.5 * half) + " " + quads + " " + wght +
                                     (pts == &edge ? " edge" : " leg ends"));
                        const Outcome files = search(bed, bed.files, c);
                        const Outcome mem = search(bed, copy, c);
                        EXPECT_EQ(mem.console, files.console);
                        EXPECT_EQ(mem.nNBR, files.nNBR);
                        EXPECT_EQ(mem.slots, files.slots);
                        EXPECT_EQ(mem.metaDS, files.metaDS);
                    }
                }
            }
        }
    }
}

// Rows of cells searched one after another in column order, as a worker of
// the cell loop searches them with rule DST: where points are sparse the
// copy takes a cell's points from a window over the rows around its row,
// which slides along the row. Over an index wider than a window's stretch,
// with a band of empty index rows, cells beyond every edge of the index,
// many points as far from the centre as others in other cells (the same
// depth under "BTR", the lower bound of 0.1 km under "DIS" on a fine grid,
// points that share a position), radii of whole and half index cells and
// cells that keep fewer points than their lists hold, the copy must find
// what the record files give. A bed too dense for the
// window leaves every cell to the walk, with the same results.
TEST(ParallelSearch, RowsSearchedFromTheWindowFindWhatTheWalkFinds) {
    struct Case {
        float dg;      // cell size
        int nx, ny;    // index cells
        int points;
        bool sparse;   // the window takes the cells' points
    };
    const Case cases[] = {{0.05f, 150, 14, 700, true}, {0.0005f, 90, 12, 500, true}, {0.05f, 40, 10, 6000, false}};
    for (const Case& k : cases) {
        Rng r(static_cast<std::uint64_t>(k.points));
        const mv4::Datmxmn box{30.0f, -10.0f, 30.0f + k.dg * static_cast<float>(k.ny - 1),
                               -10.0f + k.dg * static_cast<float>(k.nx - 1)};
        std::vector<mv4::WorkRecord> pts;
        for (int i = 0; i < k.points; ++i) {
            mv4::WorkRecord w;
            if (!pts.empty() && r.chance(0.1)) {
                w = pts[static_cast<std::size_t>(r.below(static_cast<int>(pts.size())))];
            } else {
                // Index rows 5 to 7 from the south stay empty.
                int y = r.below(k.ny);
                if (y >= 4 && y <= 6) y = r.chance(0.5) ? 3 : 7;
                w.lat = static_cast<float>(box.latDATmin + (y + r.unit() * 0.999) * k.dg);
                w.lon = static_cast<float>(box.lonDATmin + r.unit() * (k.nx - 0.001) * k.dg);
                if (k.dg >= 0.01f) {
                    w.lat = mv4::decpt(w.lat, 2);
                    w.lon = mv4::decpt(w.lon, 2);
                }
            }
            w.value = mv4::decpt(static_cast<float>(r.unit() * 100.0), 2);
            w.uncert = -99.0f;
            w.whole = -99;
            w.gdELN = r.chance(0.5) ? -100.0f : -200.0f;
            w.metaDS = "ABC"[r.below(3)];
            pts.push_back(w);
        }
        Bed bed(k.dg, box, pts);
        const mv4::SearchMemory memory = mv4::SearchMemory::load(bed.files, 2, bed.g);
        ASSERT_TRUE(memory.whole());
        mv4::SearchFiles copy;
        copy.memory = &memory;
        long searched = 0;
        for (const float cells : {2.0f, 2.5f, 4.0f, 4.5f, 7.0f}) {
            for (const char* wght : {"DIS", "BTR", "XYZ"}) {
                const char* quads = wght[0] == 'X' ? "NOQ" : "QAD";
                const float radius = radiusOfCells(cells, k.dg);
                // Rows from beyond the north edge to beyond the south edge,
                // each from beyond the west edge to beyond the east edge.
                for (int y = k.ny + 1; y >= 0; y -= (y > 2 && y < k.ny - 1 ? 3 : 1)) {
                    for (int x = 0; x <= k.nx + 1; ++x) {
                        // (Every third cell keeps fewer points than its lists hold,
                        // so that its search culls them.)
                        Call c{"SRCH", x % 3 == 0 ? 12 : 32, "DST", quads, wght, "Y", radius, 0.0f, 0.0f, -150.0f};
                        c.cellLAT = static_cast<float>(box.latDATmin + (y - 0.5) * k.dg);
                        c.cellLON = static_cast<float>(box.lonDATmin + (x - 0.5) * k.dg);
                        SCOPED_TRACE("dg " + std::to_string(k.dg) + " Rc " + std::to_string(cells) + " " + wght +
                                     " own " + std::to_string(x) + "," + std::to_string(y));
                        const Outcome files = search(bed, bed.files, c);
                        const Outcome mem = search(bed, copy, c);
                        ASSERT_EQ(mem.console, files.console);
                        ASSERT_EQ(mem.nNBR, files.nNBR);
                        ASSERT_EQ(mem.slots, files.slots);
                        ASSERT_EQ(mem.metaDS, files.metaDS);
                        ++searched;
                    }
                }
            }
        }
        const long fromWindow = copy.window.searches;
        // The sparse beds are searched from the window, the dense one mostly
        // by the walk (but for the edges of the index and its empty rows).
        if (k.sparse)
            EXPECT_GT(fromWindow, searched * 9 / 10);
        else
            EXPECT_LT(fromWindow, searched / 4);
    }
}

}  // namespace
