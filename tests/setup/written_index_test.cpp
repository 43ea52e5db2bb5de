// The index as the preparation wrote it, kept in memory, against the index
// files themselves: the search's copy built from either must be the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/work_record.h"
#include "index/cell_index.h"
#include "prepare/data_prep.h"
#include "search/data_search.h"
#include "search/search_memory.h"
#include "support/relief_fixture.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;

// prepareDATA is handed no path, so the points must lie under the name it works out for itself;
// ADR in it is the project set in the fixture.
const char* const kPointFile = "c:\\Thalvora\\_mv4\\_Interp\\ADR_WWD.txt";

// Project ADR, parameter 13, a map of 8 x 8 cells of 0.125 degrees from 45N
// 12E, the search box half a degree wider; prepared with three workers.
class WrittenIndex : public ::testing::Test {
protected:
    // The map runs from 45 to 46 N and 12 to 13 E, as 8 cells of 0.125 degrees make 1 degree; half
    // a degree on each side gives the search limits below. MV4_THREADS belongs to the whole
    // process, so the destructor removes it again for the tests that follow.
    WrittenIndex() {
        ::setenv("MV4_THREADS", "3", 1);
        mv4::setStartValues(rs);
        rs.proj.projectS = "ADR";
        rs.suffix.suffixS = "SND";
        rs.calib.calibrateS = "n";
        rs.box.latMN = 45.0f;
        rs.box.lonMN = 12.0f;
        rs.box.nROWS = 8;
        rs.box.nCOLS = 8;
        rs.box.BOXtop = 0.0f;
        rs.box.BOXbot = 10.0f;
        rs.rads.dgCELLsz = 0.125f;
        rs.srch.latSRCHmn = 44.5f;
        rs.srch.latSRCHmx = 46.5f;
        rs.srch.lonSRCHmn = 11.5f;
        rs.srch.lonSRCHmx = 13.5f;
        // The relief file has to exist before grid.open looks for it. Cells outside this block
        // hold 0.
        mv4test::ReliefFixture().block(1300, 1370, 5740, 5810, -1000).write(drive);
        EXPECT_TRUE(grid.open(p));
    }
    ~WrittenIndex() override { ::unsetenv("MV4_THREADS"); }

    // Points spread over the search box, several to an index cell.
    void prepare(int count) {
        std::string text = "Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand,Mud\r\n";
        for (int i = 1; i <= count; ++i) {
            // The remainders run from 0 to 100 and from 0 to 96, so latitudes stay within 44.6 to
            // 46.4 and longitudes within 11.6 to 13.4, inside the search box. For i = 1 the
            // latitude is 45.5 + 0.9 * (37 - 50) / 50 = 45.266. As 101 and 97 are primes, a
            // position would repeat only after 9797 points.
            const double lat = 45.5 + 0.9 * ((i * 37) % 101 - 50) / 50.0;
            const double lon = 12.5 + 0.9 * ((i * 61) % 97 - 48) / 48.0;
            std::ostringstream line;
            line << lat << ',' << lon << ",S" << i << ",0,5,,,,,,AB,1," << i % 90
                 << ",3\r\n";
            text += line.str();
        }
        drive.write(kPointFile, text);
        mv4::prepareDATA(p, rs, grid, 13, &kept);
        g = mv4::indexGeometry(rs.datmxmn, rs.rads.dgCELLsz);
    }

    // With a null pointer the search copy is built from the files alone. With &kept, load may take
    // the numbers over and leave kept empty, so anything a test wants from kept has to be read
    // before that.
    mv4::SearchFiles openFiles(mv4::IndexInMemory* written) {
        mv4::SearchFiles f;
        f.data = mv4::RecordFile::open(p, mv4::kWorkDataFile, mv4::kWorkDataLength, mv4::RecordFile::Mode::ReadOnly);
        f.grid = mv4::RecordFile::open(p, mv4::kIndexGridFile, mv4::kIndexLength, mv4::RecordFile::Mode::ReadOnly);
        f.link = mv4::RecordFile::open(p, mv4::kIndexLinkFile, mv4::kIndexLength, mv4::RecordFile::Mode::ReadOnly);
        f.written = written;
        return f;
    }

    // Members are built in the order they are declared: p uses the streams and the drive root, so
    // these must stay above it. On the way out the folder is destroyed after p and grid.
    DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    mv4::RunState rs;
    mv4::ReliefGrid grid;
    mv4::IndexInMemory kept;
    mv4::IndexGeometry g;
};

// Every number kept is that of its record's I9 field.
void expectFileNumbers(const mv4::RecordFile& f, const mv4::LargeArray<std::int32_t>& kept) {
    // Equal sizes are needed before the loop, since record n, counted from 1, is matched with
    // kept[n - 1]. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(static_cast<long>(kept.size()), f.records()) << f.name();
    for (long n = 1; n <= f.records(); ++n)
        ASSERT_EQ(mv4::parseI(f.read(n)).value(), kept[static_cast<std::size_t>(n - 1)]) << f.name() << " record " << n;
}

// Two copies of the search the same, cell by cell and step by step.
void expectSameCopies(const mv4::SearchMemory& a, const mv4::SearchMemory& b, const mv4::IndexGeometry& g) {
    ASSERT_EQ(a.whole(), b.whole());
    EXPECT_EQ(a.largestLatitude(), b.largestLatitude());
    for (long k = 1; k <= g.nDxyPT; ++k) {
        ASSERT_EQ(a.cell(k), b.cell(k)) << "index cell " << k;
        // Cells of the other kinds are compared by kind alone; only chained ones have steps and an
        // extent to compare.
        if (a.cell(k) != mv4::SearchMemory::Cell::Chained && a.cell(k) != mv4::SearchMemory::Cell::ChainedBroken)
            continue;
        // The loop below watches only the end of a's steps, so a shorter chain in b would be read
        // past its end without this check.
        ASSERT_EQ(a.stepsEnd(k) - a.stepsBegin(k), b.stepsEnd(k) - b.stepsBegin(k)) << "index cell " << k;
        const mv4::SearchMemory::Extent ea = a.extent(k), eb = b.extent(k);
        // Comparing bytes asks for the same bits, which is stricter than == : 0.0 and -0.0 would
        // count as different.
        EXPECT_EQ(std::memcmp(&ea, &eb, sizeof ea), 0) << "index cell " << k;
        for (auto s = a.stepsBegin(k), t = b.stepsBegin(k); s != a.stepsEnd(k); ++s, ++t) {
            EXPECT_EQ(s->iDin, t->iDin);
            EXPECT_EQ(s->kind, t->kind);
            EXPECT_EQ(s->lat, t->lat);
            EXPECT_EQ(s->lon, t->lon);
            EXPECT_EQ(s->value, t->value);
            EXPECT_EQ(s->gdELN, t->gdELN);
            EXPECT_EQ(s->metaDS, t->metaDS);
            if (s->kind != mv4::SearchMemory::Step::PointUnreadable) {
                EXPECT_EQ(std::string(s->valueText, 7), std::string(t->valueText, 7));
            }
        }
    }
    if (!a.whole()) return;
    EXPECT_EQ(a.rowBits(), b.rowBits());
    EXPECT_EQ(a.colBits(), b.colBits());
    // Rows 0 and nDyPT + 1 lie one step outside the index on either side and must agree too.
    for (int y = 0; y <= g.nDyPT + 1; ++y) {
        EXPECT_EQ(a.latFromRow(y), b.latFromRow(y));
        EXPECT_EQ(a.latToRow(y), b.latToRow(y));
    }
    for (int x = 0; x <= g.nDxPT + 1; ++x) {
        EXPECT_EQ(a.lonFromCol(x), b.lonFromCol(x));
        EXPECT_EQ(a.lonToCol(x), b.lonToCol(x));
    }
}

TEST_F(WrittenIndex, KeptNumbersAreThoseOfTheFilesAndGiveTheSameSearchCopy) {
    prepare(400);
    mv4::SearchFiles files = openFiles(nullptr);
    expectFileNumbers(files.grid, kept.heads);
    expectFileNumbers(files.link, kept.links);

    const mv4::SearchMemory fromFiles = mv4::SearchMemory::load(files, 3, g);
    mv4::SearchFiles handed = openFiles(&kept);
    const mv4::SearchMemory fromMemory = mv4::SearchMemory::load(handed, 3, g);
    // Without this check the test would also pass if load ignored kept and read the files again.
    EXPECT_EQ(kept.heads.size(), 0u) << "the kept numbers were not taken over";
    ASSERT_TRUE(fromFiles.whole());
    expectSameCopies(fromFiles, fromMemory, g);

    // The reaches of the rows and columns, worked out from the points.
    for (int y = 1; y <= g.nDyPT; ++y) {
        // The start values are also the expected answers where no point qualifies: 1.0e300 for a
        // lowest latitude and -1.0e300 for a highest one.
        double north = 1.0e300, south = -1.0e300;
        for (int row = 1; row <= g.nDyPT; ++row)
            for (int x = 1; x <= g.nDxPT; ++x) {
                const long k = mv4::indexRecord(g, x, row);
                for (auto s = fromMemory.stepsBegin(k); s != fromMemory.stepsEnd(k); ++s) {
                    // latFromRow(y) is the lowest latitude in rows y and up, latToRow(y) the
                    // highest in rows up to y. With 44.6 and 44.7 in row 1, 44.8 and 44.9 in row 2
                    // and 45.0 in row 3, row 2 gives 44.8 and 44.9.
                    if (row >= y) north = std::min(north, static_cast<double>(s->lat));
                    if (row <= y) south = std::max(south, static_cast<double>(s->lat));
                }
            }
        EXPECT_EQ(fromMemory.latFromRow(y), north) << "row " << y;
        EXPECT_EQ(fromMemory.latToRow(y), south) << "row " << y;
    }
    for (int x = 1; x <= g.nDxPT; ++x) {
        double east = 1.0e300, west = -1.0e300;
        for (int col = 1; col <= g.nDxPT; ++col)
            for (int y = 1; y <= g.nDyPT; ++y) {
                const long k = mv4::indexRecord(g, col, y);
                for (auto s = fromMemory.stepsBegin(k); s != fromMemory.stepsEnd(k); ++s) {
                    if (col >= x) east = std::min(east, static_cast<double>(s->lon));
                    if (col <= x) west = std::max(west, static_cast<double>(s->lon));
                }
            }
        EXPECT_EQ(fromMemory.lonFromCol(x), east) << "column " << x;
        EXPECT_EQ(fromMemory.lonToCol(x), west) << "column " << x;
    }
}

TEST_F(WrittenIndex, AChainBrokenByAnUnreadableRecordIsTheSameFromMemory) {
    prepare(120);
    // A work data record whose value field the search cannot read.
    {
        mv4::RecordFile work =
            mv4::RecordFile::open(p, mv4::kWorkDataFile, mv4::kWorkDataLength, mv4::RecordFile::Mode::ReadWrite);
        std::string rec(work.read(77));
        // The new text is as long as the one it replaces, so the record keeps its length. Only the
        // work data changes; the index files still match kept, which is why load can take the
        // numbers over below.
        rec.replace(44, 6, "12#.45");
        work.write(77, rec);
        work.close();
    }
    mv4::SearchFiles files = openFiles(nullptr);
    const mv4::SearchMemory fromFiles = mv4::SearchMemory::load(files, 3, g);
    // Makes sure the damaged record is met in a chain. For copies that are not whole,
    // expectSameCopies stops after the cells and leaves out the row and column reaches.
    ASSERT_FALSE(fromFiles.whole());
    mv4::SearchFiles handed = openFiles(&kept);
    const mv4::SearchMemory fromMemory = mv4::SearchMemory::load(handed, 3, g);
    EXPECT_EQ(kept.links.size(), 0u) << "the kept numbers were not taken over";
    expectSameCopies(fromFiles, fromMemory, g);
}

TEST_F(WrittenIndex, FilesHoldingOtherRecordsAreReadInstead) {
    prepare(60);
    // A record more in the link file than the index wrote: the numbers kept
    // no longer stand for it.
    {
        mv4::RecordFile link =
            mv4::RecordFile::open(p, mv4::kIndexLinkFile, mv4::kIndexLength, mv4::RecordFile::Mode::ReadWrite);
        link.write(link.records() + 1, mv4::fmtI(5, mv4::kIndexLength));
        link.close();
    }
    // The size is noted before load, as a takeover would empty kept and leave nothing to compare
    // with.
    const std::size_t links = kept.links.size();
    mv4::SearchFiles handed = openFiles(&kept);
    const mv4::SearchMemory fromMemory = mv4::SearchMemory::load(handed, 3, g);
    EXPECT_EQ(kept.links.size(), links) << "numbers that are not the files' were taken over";
    mv4::SearchFiles files = openFiles(nullptr);
    expectSameCopies(mv4::SearchMemory::load(files, 3, g), fromMemory, g);
    // The added record must be counted, which shows that the link numbers came from the file.
    EXPECT_EQ(fromMemory.linkRecords(), static_cast<long>(links) + 1);
}

TEST_F(WrittenIndex, APlainPreparationKeepsNothing) {
    ::setenv("MV4_THREADS", "1", 1);
    // One worker replaces the three set by the fixture, and prepareDATA then leaves kept empty
    // although it is handed over.
    prepare(30);
    EXPECT_EQ(kept.heads.size(), 0u);
    EXPECT_EQ(kept.links.size(), 0u);
}

}  // namespace
