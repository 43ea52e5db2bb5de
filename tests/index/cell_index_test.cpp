#include "index/cell_index.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/fortran_format.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/text_parse.h"
#include "common/work_record.h"
#include "index/laid_records.h"
#include "support/test_support.h"

namespace {

using mv4::Datmxmn;
using mv4test::DriveFolder;

Datmxmn dataBox(float latMin, float lonMin, float latMax, float lonMax) {
    Datmxmn b;
    b.latDATmin = latMin;
    b.lonDATmin = lonMin;
    b.latDATmax = latMax;
    b.lonDATmax = lonMax;
    return b;
}

// Records of I9 fields, as the index files hold them.
std::string indexRecords(const std::vector<long>& values) {
    std::string s;
    for (long v : values) s += mv4::fmtI(v, 9);
    return s;
}

struct GeometryCase {
    const char* what;
    Datmxmn box;
    float dg;
    int nDyPT, nDxPT;
    long nDxyPT;
};

TEST(IndexGeometry, CountsCellsFromUnroundedQuotients) {
    const GeometryCase cases[] = {
        // 0.5 over 0.05f (a little above 0.05) is 9.99999985..., truncated to 9.
        {"half degree, cell 0.05", dataBox(45.0f, 10.0f, 45.5f, 10.5f), 0.05f, 10, 10, 101},
        {"1.0 x 2.0 degrees, cell 0.5", dataBox(40.0f, 10.0f, 41.0f, 12.0f), 0.5f, 3, 5, 16},
        {"one point", dataBox(40.3f, 10.7f, 40.3f, 10.7f), 0.25f, 1, 1, 2},
        {"box just short of a whole cell", dataBox(40.0f, 10.0f, 40.49f, 10.0f), 0.5f, 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const mv4::IndexGeometry g = mv4::indexGeometry(c.box, c.dg);
        EXPECT_EQ(g.nDyPT, c.nDyPT);
        EXPECT_EQ(g.nDxPT, c.nDxPT);
        EXPECT_EQ(g.nDxyPT, c.nDxyPT);
    }
}

TEST(IndexGeometry, CellOfAPosition) {
    const Datmxmn box = dataBox(40.0f, 10.0f, 41.0f, 12.0f);
    const mv4::IndexGeometry g = mv4::indexGeometry(box, 0.5f);
    struct Case {
        const char* what;
        float lat, lon;
        int iDyPT, iDxPT;
        long xyREC;
    } cases[] = {
        {"south-west corner", 40.0f, 10.0f, 1, 1, 11},
        {"north-east corner", 41.0f, 12.0f, 3, 5, 5},
        {"on an inner cell edge goes north and east", 40.5f, 11.0f, 2, 3, 8},
        // The fraction is dropped toward zero: -0.01 / 0.5 gives row 1.
        {"just below the box after rounding", 39.99f, 9.99f, 1, 1, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int y = mv4::indexRow(c.lat, box, 0.5f);
        const int x = mv4::indexCol(c.lon, box, 0.5f);
        EXPECT_EQ(y, c.iDyPT);
        EXPECT_EQ(x, c.iDxPT);
        EXPECT_EQ(mv4::indexRecord(g, x, y), c.xyREC);
    }
}

// A drive folder with a work data file of the given (rounded) positions and
// the data box the preparation would have left.
class GridIndex : public ::testing::Test {
protected:
    void writeWork(const std::vector<std::pair<float, float>>& positions) {
        mv4::RecordFile work =
            mv4::RecordFile::open(p, mv4::kWorkDataFile, mv4::kWorkDataLength, mv4::RecordFile::Mode::ReadWrite);
        long k = 0;
        for (const auto& [lat, lon] : positions) {
            mv4::WorkRecord r;
            r.lat = lat;
            r.lon = lon;
            r.uncert = -99.0f;
            r.whole = -99;
            work.write(++k, mv4::formatWorkRecord(r));
        }
        work.close();
    }
    void run(const Datmxmn& box, float dg, long n) {
        rs.datmxmn = box;
        rs.rads.dgCELLsz = dg;
        mv4::gridINDX(p, rs, n);
    }

    DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    mv4::RunFixed rs;
};

TEST_F(GridIndex, ChainsRunFromTheHighestRecordDown) {
    // Box 40..41 x 10..11, cell 0.5: 3 x 3 index cells, records 1..3 the
    // northern row. Records 4, 9 and 12 share the middle cell (record 5);
    // 1, 6 and 11 share the south-west cell (record 7); cell 6 holds none.
    writeWork({{40.00f, 10.00f}, {41.00f, 11.00f}, {40.10f, 11.00f}, {40.60f, 10.60f},
               {41.00f, 10.00f}, {40.00f, 10.00f}, {40.20f, 10.70f}, {41.00f, 10.55f},
               {40.70f, 10.90f}, {40.55f, 10.45f}, {40.00f, 10.00f}, {40.99f, 10.51f}});
    // An earlier, larger index leaves records beyond the new counts.
    drive.write(mv4::kIndexGridFile, indexRecords(std::vector<long>(12, 77)));
    drive.write(mv4::kIndexLinkFile, indexRecords(std::vector<long>(15, 77)));

    run(dataBox(40.0f, 10.0f, 41.0f, 11.0f), 0.5f, 13);

    EXPECT_EQ(drive.read(mv4::kIndexGridFile), indexRecords({5, 8, 2, 10, 12, 0, 11, 7, 3, 0, 77, 77}));
    EXPECT_EQ(drive.read(mv4::kIndexLinkFile),
              indexRecords({-1, -1, -1, -1, -1, 1, -1, -1, 4, -1, 6, 9, 0, 77, 77}));
    EXPECT_EQ(out.str(), mv4test::lines({" >>gridINDX: 13 records",
                                         " nDxyPT,nDyPT,nDxPT= 10 3 3",
                                         " Initialized DirAcc file _iXlink.tmp:  13 records",
                                         "",
                                         " Now spatial-indexing the data (cellwise)"}));
}

TEST_F(GridIndex, OnePointBox) {
    writeWork({{40.3f, 10.7f}});
    run(dataBox(40.3f, 10.7f, 40.3f, 10.7f), 0.25f, 2);
    EXPECT_EQ(drive.read(mv4::kIndexGridFile), indexRecords({1, 0}));
    EXPECT_EQ(drive.read(mv4::kIndexLinkFile), indexRecords({-1, 0}));
}

TEST_F(GridIndex, CornersOfATwoByOneDegreeBox) {
    writeWork({{40.0f, 10.0f}, {41.0f, 12.0f}});
    run(dataBox(40.0f, 10.0f, 41.0f, 12.0f), 0.5f, 3);
    std::vector<long> heads(16, 0);
    heads[11 - 1] = 1;  // south-west corner
    heads[5 - 1] = 2;   // north-east corner
    EXPECT_EQ(drive.read(mv4::kIndexGridFile), indexRecords(heads));
    EXPECT_EQ(drive.read(mv4::kIndexLinkFile), indexRecords({-1, -1, 0}));
}

TEST_F(GridIndex, RoundedPositionBeyondTheBoxStaysInTheEdgeCell) {
    // Unrounded extremes 40.996 / 10.996 give 2 x 2 cells of 0.5; the work
    // file holds 41.00 / 11.00, a whole quotient of 2 beyond the first row
    // and column. Such points go into the northern row and eastern column.
    writeWork({{40.00f, 10.00f}, {41.00f, 11.00f}, {41.00f, 10.20f}, {40.20f, 11.00f}});
    run(dataBox(40.0f, 10.0f, 40.996f, 10.996f), 0.5f, 5);
    // Cells: record 1 north-west, 2 north-east, 3 south-west, 4 south-east.
    EXPECT_EQ(drive.read(mv4::kIndexGridFile), indexRecords({3, 2, 1, 4, 0}));
    EXPECT_EQ(drive.read(mv4::kIndexLinkFile), indexRecords({-1, -1, -1, -1, 0}));
}

TEST_F(GridIndex, MissingWorkDataFileIsARecordError) {
    rs.datmxmn = dataBox(40.0f, 10.0f, 41.0f, 11.0f);
    rs.rads.dgCELLsz = 0.5f;
    try {
        mv4::gridINDX(p, rs, 2);
        FAIL() << "no error";
    } catch (const mv4::RecordError& e) {
        EXPECT_EQ(e.file, mv4::kWorkDataFile);
    }
    EXPECT_FALSE(drive.exists(mv4::kWorkDataFile));
}

struct IndexOutcome {
    std::string failure, grid, link;
    bool operator==(const IndexOutcome&) const = default;
};

TEST_F(GridIndex, SameFilesWhateverTheWorkerCount) {
    // Positions rounded to two decimals, as the preparation rounds them.
    std::vector<std::pair<float, float>> positions;
    for (int i = 0; i < 5000; ++i)
        positions.emplace_back(mv4::decpt(40.0f + static_cast<float>(i * 37 % 101) / 100.0f, 2),
                               mv4::decpt(10.0f + static_cast<float>(i * 53 % 201) / 100.0f, 2));
    const Datmxmn box = dataBox(40.0f, 10.0f, 41.0f, 12.0f);
    // Or packed, as the parallel preparation hands them over with its memory.
    const mv4::PositionBase base = mv4::positionBase(40.0f, 10.0f);
    std::vector<mv4::PackedPosition> packed;
    for (const auto& [lat, lon] : positions)
        packed.push_back({mv4::packHundredths(lat, base.lat), mv4::packHundredths(lon, base.lon)});
    std::vector<mv4::PackedPosition> packedBut3001 = packed;
    packedBut3001[3000].lat = mv4::kUnknownPosition;
    auto outcome = [&](const char* threads, const std::vector<mv4::WorkPosition>& known,
                       const std::vector<mv4::PackedPosition>* handed = nullptr) {
        ::setenv("MV4_THREADS", threads, 1);
        IndexOutcome o;
        rs.datmxmn = box;
        rs.rads.dgCELLsz = 0.1f;
        try {
            const long n = static_cast<long>(positions.size()) + 1;
            if (handed != nullptr) {
                mv4::LargeArray<mv4::PackedPosition> memory;
                memory.append(handed->data(), handed->size());
                mv4::LargeArray<int> counts(77);
                mv4::gridINDX(p, rs, n, mv4::IndexMemory{&memory, base, &counts});
            } else {
                mv4::gridINDX(p, rs, n, known);
            }
        } catch (const mv4::RecordError& e) {
            o.failure = e.what();
        }
        ::unsetenv("MV4_THREADS");
        o.grid = drive.read(mv4::kIndexGridFile);
        o.link = drive.read(mv4::kIndexLinkFile);
        return o;
    };
    // The positions as the preparation hands them over: every one, or all
    // but record 3001, which is then read from its record.
    std::vector<mv4::WorkPosition> known;
    for (const auto& [lat, lon] : positions)
        known.push_back({mv4::positionAsReadBack(lat), mv4::positionAsReadBack(lon)});
    std::vector<mv4::WorkPosition> but3001 = known;
    but3001[3000].lon = std::nanf("");
    const std::vector<mv4::WorkPosition> tooFew(known.begin(), known.end() - 1);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "record 3001 damaged" : "sound");
        writeWork(positions);
        if (damaged) {
            mv4::RecordFile work = mv4::RecordFile::open(p, mv4::kWorkDataFile, mv4::kWorkDataLength,
                                                         mv4::RecordFile::Mode::ReadWrite);
            work.write(3001, "  40.5x");
            work.close();
        }
        const IndexOutcome one = outcome("1", {});
        EXPECT_EQ(one.failure.empty(), !damaged) << one.failure;
        for (const char* threads : {"2", "8"}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(outcome(threads, {}) == one);
            EXPECT_TRUE(outcome(threads, but3001) == one);
            EXPECT_TRUE(outcome(threads, tooFew) == one);
            EXPECT_TRUE(outcome(threads, {}, &packedBut3001) == one);
            if (!damaged) {
                EXPECT_TRUE(outcome(threads, known) == one);
                EXPECT_TRUE(outcome(threads, {}, &packed) == one);
            }
        }
    }
}

TEST_F(GridIndex, PackedPositionsAtAndBeyondTheBoxEdgesGoWhereTheirRecordsSay) {
    // Unrounded extremes 40.996 / 10.996: the rounded 41.00 / 11.00 lie a
    // hundredth beyond the box and stay in the edge cells; positions further
    // out (which a preparation does not hand over) are still clamped to the
    // edges, and the first and last hundredths of each side keep their cells.
    const std::vector<std::pair<float, float>> positions = {
        {40.00f, 10.00f}, {41.00f, 11.00f}, {41.00f, 10.20f}, {40.20f, 11.00f}, {40.49f, 10.50f},
        {40.50f, 10.49f}, {40.99f, 10.99f}, {40.01f, 10.01f}, {43.75f, 10.30f}, {40.30f, 9.10f},
        {38.00f, 14.00f}, {40.51f, 10.51f}};
    writeWork(positions);
    const Datmxmn box = dataBox(40.0f, 10.0f, 40.996f, 10.996f);
    run(box, 0.5f, static_cast<long>(positions.size()) + 1);
    const std::string grid = drive.read(mv4::kIndexGridFile);
    const std::string link = drive.read(mv4::kIndexLinkFile);

    const mv4::PositionBase base = mv4::positionBase(37.0f, 9.0f);
    mv4::LargeArray<mv4::PackedPosition> memory;
    for (const auto& [lat, lon] : positions) {
        const mv4::PackedPosition k{mv4::packHundredths(lat, base.lat), mv4::packHundredths(lon, base.lon)};
        ASSERT_NE(k.lat, mv4::kUnknownPosition);
        ASSERT_NE(k.lon, mv4::kUnknownPosition);
        memory.append(&k, 1);
    }
    mv4::LargeArray<int> counts(4);
    ::setenv("MV4_THREADS", "2", 1);
    mv4::gridINDX(p, rs, static_cast<long>(positions.size()) + 1, mv4::IndexMemory{&memory, base, &counts});
    ::unsetenv("MV4_THREADS");
    EXPECT_EQ(drive.read(mv4::kIndexGridFile), grid);
    EXPECT_EQ(drive.read(mv4::kIndexLinkFile), link);
    // Cells: 1 north-west, 2 north-east, 3 south-west, 4 south-east.
    EXPECT_EQ(grid, indexRecords({9, 12, 10, 11, 0}));
}

// The positions of the work data records, rounded to two decimals, read
// back from their F10.5 fields as positionAsReadBack says, without the fields.
TEST(PositionAsReadBack, MatchesTheFieldReadBack) {
    // As the index reads a record: the two F10.5 fields from columns 1 and 12.
    auto readBack = [](float rounded) {
        mv4::WorkRecord r;
        r.lat = rounded;
        r.lon = -rounded;
        const std::string rec = mv4::formatWorkRecord(r);
        return std::pair(mv4::parseF(mv4::fieldAt(rec, 1, 10), 5), mv4::parseF(mv4::fieldAt(rec, 12, 10), 5));
    };
    long checked = 0;
    auto check = [&](float x) {
        const float v = mv4::decpt(x, 2);
        const float known = mv4::positionAsReadBack(v);
        if (std::isnan(known)) {
            EXPECT_FALSE(std::fabs(v) < 999.0f) << x;
            return;
        }
        const auto [lat, lon] = readBack(v);
        ASSERT_TRUE(lat && lon) << x;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*lat), std::bit_cast<std::uint32_t>(known)) << x;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*lon), std::bit_cast<std::uint32_t>(mv4::positionAsReadBack(-v))) << x;
        ++checked;
    };
    // Every position of two decimals below 999, then scattered ones and
    // those next to the sizes where the spacing of floats doubles.
    for (int k = -99900; k <= 99900; ++k) check(static_cast<float>(k) / 100.0f);
    std::mt19937 gen(20261223);
    std::uniform_real_distribution<float> any(-1100.0f, 1100.0f);
    for (int i = 0; i < 200000; ++i) check(any(gen));
    for (const float edge : {1.0f, 2.0f, 64.0f, 128.0f, 256.0f, 512.0f, 998.995f, 999.0f}) {
        float below = edge, above = edge;
        for (int i = 0; i < 2000; ++i) {
            check(below = std::nextafter(below, 0.0f));
            check(above = std::nextafter(above, 2000.0f));
            check(-below);
            check(-above);
        }
    }
    EXPECT_GT(checked, 400000);
    // Beyond 999 and without a value, only the field can tell.
    EXPECT_TRUE(std::isnan(mv4::positionAsReadBack(999.0f)));
    EXPECT_TRUE(std::isnan(mv4::positionAsReadBack(-1234.56f)));
    EXPECT_TRUE(std::isnan(mv4::positionAsReadBack(std::nanf(""))));
    EXPECT_TRUE(std::isnan(mv4::positionAsReadBack(INFINITY)));
}

}  // namespace

namespace {

TEST(LaidRecords, SmallWholeNumbersAsPutILaysThemOut) {
    // Single digits take the short way; -1 (a chain's end), 10 and beyond
    // the usual one.
    for (int w : {4, 6, 9}) {
        for (long v : {-10L, -1L, 0L, 1L, 9L, 10L, 99L, 123456L, 999999999L}) {
            char got[16], want[16];
            std::memset(got, '#', sizeof got);
            std::memset(want, '#', sizeof want);
            mv4::putSmallWhole(got, v, w);
            mv4::putI(want, v, w);
            EXPECT_EQ(std::string(got, sizeof got), std::string(want, sizeof want)) << v << " in I" << w;
        }
    }
}

}  // namespace

namespace {

TEST(PackedPositions, RoundedPositionsComeBackAsTheyWereOrAreLeftToTheRecord) {
    const mv4::PositionBase base = mv4::positionBase(40.0f, -180.0f);
    for (float lat : {40.0f, 40.01f, 45.12f, 47.0f, 695.33f}) {
        const float rounded = mv4::decpt(lat, 2);
        const std::uint16_t k = mv4::packHundredths(rounded, base.lat);
        ASSERT_NE(k, mv4::kUnknownPosition) << lat;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(mv4::unpackHundredths(k, base.lat)), std::bit_cast<std::uint32_t>(rounded));
    }
    for (float lon : {-180.0f, -12.34f, 0.0f, 179.99f, 475.0f}) {
        const float rounded = mv4::decpt(lon, 2);
        EXPECT_EQ(mv4::unpackHundredths(mv4::packHundredths(rounded, base.lon), base.lon), rounded) << lon;
    }
    // Below the base, beyond its reach, 999 and more in size (whose field
    // alone tells how it reads back), not a rounded position: the record.
    for (float v : {39.98f, 695.34f, 999.0f, -999.5f, std::nanf(""), 40.125f})
        EXPECT_EQ(mv4::packHundredths(v, base.lat), mv4::kUnknownPosition) << v;
}

}  // namespace
