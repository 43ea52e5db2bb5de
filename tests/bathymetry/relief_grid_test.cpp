#include "bathymetry/relief_grid.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/relief_fixture.h"

namespace {

using mv4::gethypo;
using mv4::ReliefGrid;
using mv4test::DriveFolder;
using mv4test::ReliefFixture;

// The degree factor as the run state holds it: the 4-byte real nearest 1/57.2.
const float kDgRAD = 1.0f / 57.2f;

struct Opened {
    DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    ReliefGrid grid;

    explicit Opened(const ReliefFixture& f) {
        f.write(drive);
        if (!grid.open(p)) throw std::runtime_error("relief fixture did not open");
    }
};

TEST(ReliefGrid, ReadsSignedLittleEndianValuesOfTheRightRowAndColumn) {
    ReliefFixture f;
    f.set(1, 1, 8848).set(1, 10800, -1).set(2, 1, -10500).set(2700, 5400, 32767).set(5400, 10800, -32768);
    f.set(2700, 5401, 258);  // 0x0102: the low byte comes first
    Opened o(f);
    struct Case { int r, c; float want; };
    const Case cases[] = {
        {1, 1, 8848.0f}, {1, 10800, -1.0f}, {2, 1, -10500.0f}, {2700, 5400, 32767.0f},
        {5400, 10800, -32768.0f}, {2700, 5401, 258.0f}, {2, 2, 0.0f},
        // Rows beyond the grid take the edge row; columns wrap round the globe.
        {0, 1, 8848.0f}, {-7, 10800, -1.0f}, {5401, 10800, -32768.0f}, {9999, 0, -32768.0f},
        {1, 0, -1.0f}, {1, 10801, 8848.0f}, {2, 10801, -10500.0f}, {1, 21600, -1.0f}, {1, -10800, -1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "row " << k.r << " column " << k.c);
        EXPECT_EQ(k.want, o.grid.value(k.r, k.c));
    }
}

TEST(ReliefGrid, OpenFailsOnlyWhenTheFileIsMissingOrHoldsNoWholeRow) {
    DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    ReliefGrid grid;
    EXPECT_FALSE(grid.open(p));
    ReliefFixture().records(0).write(drive);
    EXPECT_FALSE(grid.open(p));
    ReliefFixture().records(0, 21600).write(drive);
    EXPECT_FALSE(grid.open(p));
    ReliefFixture().records(1).set(1, 1, -5).write(drive);
    ASSERT_TRUE(grid.open(p));
    EXPECT_EQ(-5.0f, grid.value(1, 1));
}

// A row whose whole record is not in the file is a record error naming the
// file and the row; a row that is in the file still reads.
TEST(ReliefGrid, ShortOrCutFileGivesRecordErrorForTheMissingRow) {
    struct Case { long records, extra; };
    for (Case k : {Case{5399, 0}, Case{5399, 21600}, Case{5399, 64799}}) {
        SCOPED_TRACE(testing::Message() << k.records << " records and " << k.extra << " bytes");
        ReliefFixture f;
        f.set(5399, 3, -4000).set(5400, 3, -4100).records(k.records, k.extra);
        Opened o(f);
        EXPECT_EQ(-4000.0f, o.grid.value(5399, 3));
        try {
            o.grid.value(5400, 3);
            ADD_FAILURE() << "no record error";
        } catch (const mv4::RecordError& e) {
            EXPECT_EQ(mv4::kReliefFile, e.file);
            EXPECT_EQ(5400, e.record);
        }
        // The lookup near the south pole needs that row too.
        EXPECT_THROW(gethypo(o.grid, -89.99f, 0.0f, kDgRAD), mv4::RecordError);
    }
}

// Worked examples of the point lookup. The four samples are z1 = (r1, c1),
// z2 = (r1, c2), z3 = (r2, c2), z4 = (r2, c1); the neighbouring cells hold
// other values, so that a wrong row or column shows.
struct HypoCase {
    const char* name;
    float lat, lon;
    float gdELN, gdSDV, gdSLP;
};

class GethypoExamples : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ReliefFixture f;
        // Latitude 10.25, longitude 20.5: rows 2393 and 2394, column 6016.
        f.block(2392, 2395, 6015, 6017, 9000);
        f.set(2393, 6016, 500).set(2394, 6016, -3224);
        // Latitude -10.125, longitude -20.125: rows 3004 and 3005, column 4797.
        f.block(3003, 3006, 4796, 4798, 9000);
        f.set(3004, 4797, -400).set(3005, 4797, -800);
        // Latitude 44.99, longitude 0.001: northern and western half of
        // row 1351, column 5401, so all four samples are that cell.
        f.block(1350, 1352, 5400, 5402, 9000);
        f.set(1351, 5401, -1234);
        // Latitude 60.125, longitude 0.0625: northern half of row 897, eastern
        // half of column 5402 (fy = 0.75, fx = 0.875).
        f.block(896, 898, 5401, 5404, 9000);
        f.set(897, 5402, 100).set(897, 5403, 200);
        // Latitude 90, longitude -180: row 1, column 1.
        f.set(1, 1, 321).set(1, 2, 9000).set(2, 1, 9000).set(2, 2, 9000).set(1, 10800, 9000);
        // Latitude and longitude -89.984375 / 179.984375: rows 5400 and beyond
        // (the edge row again), columns 10800 and beyond (column 1).
        f.set(5400, 10800, -100).set(5400, 1, -300).set(5399, 10800, 9000).set(5399, 1, 9000);
        f.set(5400, 10799, 9000).set(5400, 2, 9000);
        drive_ = new DriveFolder;
        f.write(*drive_);
        std::istringstream in;
        std::ostringstream out, err;
        mv4::Platform p{in, out, err, drive_->root(), 0};
        grid_ = new ReliefGrid;
        ASSERT_TRUE(grid_->open(p));
    }
    static void TearDownTestSuite() {
        delete grid_;
        delete drive_;
    }
    static DriveFolder* drive_;
    static ReliefGrid* grid_;
};
DriveFolder* GethypoExamples::drive_ = nullptr;
ReliefGrid* GethypoExamples::grid_ = nullptr;

TEST_F(GethypoExamples, DepthSpreadAndSlope) {
    // Slopes: the rise over the row length of (1/30 as a 4-byte real) x 60 x
    // 1862 m = 3724.000194 m; 3724 m of rise gives 0.99999994 (1 less one
    // step), which a divisor of exactly 3724 would make 1. The 60.125 slope
    // is 100 / cos(60.125 / 57.2) / 3724.000194 = 0.054075018 (pi/180 would
    // give 0.0539095).
    const HypoCase cases[] = {
        // fy = 0.5, fx = 0: the value of the second row; the spread is the
        // difference of the two rows, not divided by four.
        {"10.25/20.5", 10.25f, 20.5f, -3224.0f, 3724.0f, 0.99999994f},
        // fy = fx = 0.25: 0.25 of the first row and 0.75 of the second.
        {"-10.125/-20.125", -10.125f, -20.125f, -700.0f, 400.0f, 0.10741138f},
        {"own cell", 44.99f, 0.001f, -1234.0f, 0.0f, 0.0f},
        // Weights 0.6875 for (897, 5402) and 0.3125 for (897, 5403).
        {"60.125/0.0625", 60.125f, 0.0625f, 131.25f, 100.0f, 0.054075018f},
        {"north-west corner", 90.0f, -180.0f, 321.0f, 0.0f, 0.0f},
        // fy = 0.46875, fx = 0.53125: -100 x 0.498046875 + -300 x 0.501953125.
        {"south-east corner", -89.984375f, 179.984375f, -200.390625f, 200.0f, -1.0f},
    };
    for (const HypoCase& k : cases) {
        SCOPED_TRACE(k.name);
        const mv4::Hypo h = gethypo(*grid_, k.lat, k.lon, kDgRAD);
        EXPECT_FLOAT_EQ(k.gdELN, h.gdELN);
        EXPECT_FLOAT_EQ(k.gdSDV, h.gdSDV);
        if (k.gdSLP >= 0.0f) {
            EXPECT_FLOAT_EQ(k.gdSLP, h.gdSLP);
        }
    }
}

TEST_F(GethypoExamples, SlopeIsExactToTheLastBit) {
    EXPECT_EQ(0.99999994f, gethypo(*grid_, 10.25f, 20.5f, kDgRAD).gdSLP);
    EXPECT_EQ(0.10741138f, gethypo(*grid_, -10.125f, -20.125f, kDgRAD).gdSLP);
}

}  // namespace
