#include "bathymetry/cell_terrain.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/relief_fixture.h"

namespace {

using mv4test::DriveFolder;
using mv4test::ReliefFixture;

// Writes the fixture, opens it and runs calc3x3 at each centre.
class Terrain {
public:
    explicit Terrain(const ReliefFixture& f) {
        f.write(drive_);
        if (!grid_.open(p_)) throw std::runtime_error("relief fixture did not open");
    }
    mv4::Eln at(float lat, float lon) const {
        mv4::Cell cell;
        cell.cellLAT = lat;
        cell.cellLON = lon;
        mv4::Eln eln;
        eln.gdELN = 9999.0f;
        eln.gdSDV = -99.0f;
        mv4::calc3x3(grid_, cell, eln);
        return eln;
    }

private:
    DriveFolder drive_;
    std::istringstream in_;
    std::ostringstream out_, err_;
    mv4::Platform p_{in_, out_, err_, drive_.root(), 0};
    mv4::ReliefGrid grid_;
};

// Fills the 3 x 3 block around (r0, c0), north to south and west to east,
// and puts a large value on the ring around it, so that a block in the wrong
// place shows in the spread.
void block(ReliefFixture& f, int r0, int c0, const int (&v)[9]) {
    f.block(r0 - 2, r0 + 2, c0 - 2, c0 + 2, 30000);
    for (int i = 0; i < 9; ++i) f.set(r0 - 1 + i / 3, c0 - 1 + i % 3, v[i]);
}

TEST(Calc3x3, CentreValueAndPopulationSpread) {
    ReliefFixture f;
    // 10.0 / 20.0 lies on the corner of row 2401 and column 6001 (the cell
    // south and east of the boundaries).
    block(f, 2401, 6001, {-250, -250, -250, -250, -250, -250, -250, -250, -250});
    // 30.5 / 40.5: row 1786, column 6616.
    block(f, 1786, 6616, {-200, -200, -200, -200, -100, -200, -200, -200, -200});
    // 45.0 / 0.0: row 1351 (its northern edge is 45), column 5401.
    block(f, 1351, 5401, {10, 20, 30, 40, -50, 60, 70, 80, 90});
    // -30.5 / -60.5: row 3616, column 3586; land and sea averaged alike.
    block(f, 3616, 3586, {1200, -300, 50, 800, 15, -2200, 0, 3, 900});
    Terrain t(f);
    struct Case { const char* name; float lat, lon, gdELN, gdSDV; };
    const Case cases[] = {
        {"nine equal values", 10.0f, 20.0f, -250.0f, 0.0f},
        // mean -188.89, spread sqrt(8888.89 / 9) = 31.43.
        {"-100 among -200s", 30.5f, 40.5f, -100.0f, 31.426970f},
        // mean 38.889; divided by 9, not 8 (by 8 it would be 43.14).
        {"centre on a row boundary", 45.0f, 0.0f, -50.0f, 40.673344f},
        // mean 52, squares summed to 7798398, divided by 9.
        {"land and sea", -30.5f, -60.5f, 15.0f, 930.85376f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const mv4::Eln e = t.at(k.lat, k.lon);
        EXPECT_EQ(k.gdELN, e.gdELN);
        EXPECT_FLOAT_EQ(k.gdSDV, e.gdSDV);
    }
}

// Neighbouring cells of a row often read the same nine elevations; one
// whose block differs only in a corner, or holds the same values in another
// order, still gets its own spread.
TEST(Calc3x3, CellsInTurnEachGetTheirOwnBlock) {
    ReliefFixture f;
    block(f, 1786, 6616, {-200, -200, -200, -200, -100, -200, -200, -200, -200});
    block(f, 1786, 6626, {-200, -200, -200, -200, -100, -200, -200, -200, -300});
    block(f, 1786, 6636, {-100, -200, -200, -200, -200, -200, -200, -200, -200});
    Terrain t(f);
    struct Case { const char* name; float lon, gdELN, gdSDV; };
    // The middles of columns 6626 and 6636 are 40.85 and 41.18333.
    const Case cases[] = {
        {"first", 40.5f, -100.0f, 31.426970f},
        {"same relief cell", 40.51f, -100.0f, 31.426970f},
        // mean -200, squares 10000 + 10000.
        {"one corner deeper", 40.85f, -100.0f, 47.140452f},
        {"the first again", 40.5f, -100.0f, 31.426970f},
        // the same nine values, the -100 in the corner: the centre differs.
        {"values in another order", 41.183333f, -200.0f, 31.426970f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const mv4::Eln e = t.at(30.5f, k.lon);
        EXPECT_EQ(k.gdELN, e.gdELN);
        EXPECT_FLOAT_EQ(k.gdSDV, e.gdSDV);
    }
}

// Blocks that reach past the grid take the edge row again and wrap columns
// round the globe.
TEST(Calc3x3, BlocksAtTheEdgesOfTheGrid) {
    ReliefFixture f;
    f.set(1, 10800, 100).set(1, 1, 200).set(1, 2, 300);
    f.set(2, 10800, 400).set(2, 1, 500).set(2, 2, 600);
    f.set(5399, 10799, -500).set(5399, 10800, -600).set(5399, 1, -400);
    f.set(5400, 10799, -700).set(5400, 10800, -800).set(5400, 1, -900);
    Terrain t(f);
    // Block rows 1, 1, 2 and columns 10800, 1, 2: mean 300.
    const mv4::Eln north = t.at(89.99f, -179.99f);
    EXPECT_EQ(200.0f, north.gdELN);
    EXPECT_FLOAT_EQ(163.29932f, north.gdSDV);
    // Block rows 5399, 5400, 5400 and columns 10799, 10800, 1: mean -700.
    const mv4::Eln south = t.at(-89.99f, 179.99f);
    EXPECT_EQ(-800.0f, south.gdELN);
    EXPECT_FLOAT_EQ(163.29932f, south.gdSDV);
}

TEST(Calc3x3, RowMissingFromACutFileIsARecordError) {
    ReliefFixture f;
    f.records(5399, 30000);
    Terrain t(f);
    EXPECT_EQ(0.0f, t.at(-89.9f, 0.0f).gdELN);  // rows 5397 to 5399
    try {
        t.at(-89.95f, 0.0f);  // rows 5398 to 5400
        ADD_FAILURE() << "no record error";
    } catch (const mv4::RecordError& e) {
        EXPECT_EQ(mv4::kReliefFile, e.file);
        EXPECT_EQ(5400, e.record);
    }
}

}  // namespace
