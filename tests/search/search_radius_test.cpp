#include "search/search_radius.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr const char* kTable = "c:\\Thalvora\\_mv4\\_Interp\\_TST_prx.tmp";

// A drive with a proximity table of 8-character records, and the run state
// of one cell.
struct RadiusBed {
    mv4test::DriveFolder drive;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    mv4::RunFixed rs;
    mv4::CellState cs;
    mv4::RecordFile table;

    explicit RadiusBed(const std::vector<std::string>& values = {" 0.000"}) {
        rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
        rs.box.nROWS = 1;
        rs.box.nCOLS = static_cast<int>(values.size());
        std::string body;
        for (const std::string& v : values) body += v + "\r\n";
        drive.write(kTable, body);
        table = mv4::RecordFile::open(p, kTable, 8, mv4::RecordFile::Mode::ReadOnly);
    }
};

struct RadiusCase {
    const char* what;
    const char* rule;
    float R;         // kmSRCHradMX
    float dgCELLsz;
    float cellLAT;
    float gdELN;
    float gdSDV;
    const char* prx;  // the cell's proximity record
    float expected;
};

// Expected values worked by hand from the radius rules: W = dgCELLsz x 109.92
// x cos(cellLAT / 57.2) (10.992 for 0.1 degrees, 1.0992 for 0.01 degrees at
// the equator), P = p x 109.92 at the equator (0.045 gives 4.9464).
TEST(Setsrch, RulesAndBounds) {
    const std::vector<RadiusCase> cases = {
        {"FXD gives R", "FXD", 50.0f, 0.1f, 0.0f, -100.0f, 5.0f, " 0.000", 50.0f},
        {"FIX gives R", "FIX", 50.0f, 0.1f, 0.0f, -100.0f, 5.0f, " 0.000", 50.0f},
        {"cell width wins over R", "FXD", 5.0f, 0.1f, 0.0f, -100.0f, 5.0f, " 0.000", 10.992f},
        // cos(60 / 57.2) x 109.92 = 54.793 (cos 60 degrees would give 54.96)
        {"width at the cell's own latitude", "FXD", 1.0f, 1.0f, 60.0f, -100.0f, 5.0f, " 0.000", 54.792995f},
        {"BCV spread equal to depth halves R", "BCV", 50.0f, 0.1f, 0.0f, -100.0f, 100.0f, " 0.000", 25.0f},
        {"BCV half of a small R is W", "BCV", 12.0f, 0.1f, 0.0f, -100.0f, 100.0f, " 0.000", 10.992f},
        {"BCV at sea level is W", "BCV", 50.0f, 0.1f, 0.0f, 0.0f, 100.0f, " 0.000", 10.992f},
        {"BCV at sea level without spread is W", "BCV", 50.0f, 0.1f, 0.0f, 0.0f, 0.0f, " 0.000", 10.992f},
        {"BTY at 10 m", "BTY", 50.0f, 0.1f, 0.0f, -10.0f, 0.0f, " 0.000", 25.0f},
        {"BTY at 35 m", "BTY", 50.0f, 0.1f, 0.0f, -35.0f, 0.0f, " 0.000", 50.0f},
        {"BTY at sea level", "BTY", 50.0f, 0.1f, 0.0f, 0.0f, 0.0f, " 0.000", 10.992f},
        {"BTY on land", "BTY", 50.0f, 0.1f, 0.0f, 12.0f, 0.0f, " 0.000", 10.992f},
        {"PRX near the coast", "PRX", 50.0f, 0.01f, 0.0f, -100.0f, 0.0f, " 0.045", 24.732f},
        {"PRX with R below 10", "PRX", 8.0f, 0.01f, 0.0f, -100.0f, 0.0f, " 0.045", 4.9464f},
        {"PRX with R below 10, then W", "PRX", 8.0f, 0.1f, 0.0f, -100.0f, 0.0f, " 0.045", 10.992f},
        {"PRX far from the coast", "PRX", 50.0f, 0.01f, 0.0f, -100.0f, 0.0f, " 0.100", 50.0f},
        // P at the cell's own latitude: 0.045 x 109.92 x cos(60 / 57.2) =
        // 0.045 x 109.92 x 0.4984807 = 2.4656849 km, r = 50 x P / 10; at 45 S
        // cos(45 / 57.2) = 0.7061762, P = 3.4930303, r = 17.465151.
        {"PRX at 60 N", "PRX", 50.0f, 0.01f, 60.0f, -100.0f, 0.0f, " 0.045", 12.328425f},
        {"PRX at 45 S", "PRX", 50.0f, 0.01f, -45.0f, -100.0f, 0.0f, " 0.045", 17.465151f},
        // R = 0 leaves R x P / f without a value; the radius is the cell width
        {"PRX with R of 0", "PRX", 0.0f, 0.01f, 0.0f, -100.0f, 0.0f, " 0.045", 1.0992f},
    };
    for (const RadiusCase& c : cases) {
        SCOPED_TRACE(c.what);
        RadiusBed bed({c.prx});
        bed.rs.rads.adjstSRCHrad = c.rule;
        bed.rs.rads.kmSRCHradMX = c.R;
        bed.rs.rads.dgCELLsz = c.dgCELLsz;
        bed.cs.cell.cellLAT = c.cellLAT;
        bed.cs.eln.gdELN = c.gdELN;
        bed.cs.eln.gdSDV = c.gdSDV;
        const float r = mv4::setsrch(bed.p, bed.rs, bed.cs, bed.table, 1, 1);
        EXPECT_TRUE(std::isfinite(r));
        EXPECT_FLOAT_EQ(r, c.expected);
        EXPECT_EQ(bed.out.str(), "");
    }
}

// Rule "PRX" reads the record of (column, row) counted row by row from the
// north: on a 3 x 2 grid, column 2 of row 1 is record 5.
TEST(Setsrch, ProximityRecordOfTheCell) {
    RadiusBed bed({" 9.000", " 9.000", " 9.000", " 9.000", " 0.045", " 9.000"});
    bed.rs.box.nROWS = 2;
    bed.rs.box.nCOLS = 3;
    bed.rs.rads.adjstSRCHrad = "PRX";
    bed.rs.rads.kmSRCHradMX = 50.0f;
    bed.rs.rads.dgCELLsz = 0.01f;
    EXPECT_FLOAT_EQ(mv4::setsrch(bed.p, bed.rs, bed.cs, bed.table, 2, 1), 24.732f);
}

TEST(Setsrch, UnknownRuleStops) {
    for (const char* rule : {"fxd", "XXX", "   "}) {
        SCOPED_TRACE(rule);
        RadiusBed bed;
        bed.rs.rads.adjstSRCHrad = rule;
        bed.rs.rads.kmSRCHradMX = 50.0f;
        bed.rs.rads.dgCELLsz = 0.1f;
        EXPECT_THROW(mv4::setsrch(bed.p, bed.rs, bed.cs, bed.table, 1, 1), mv4::CheckedStop);
        EXPECT_EQ(bed.out.str(), std::string(" No proper searchDIAM type specified |") + rule + "|\n");
    }
}

TEST(ReadProximity, FirstSixCharactersOfTheRecord) {
    RadiusBed bed({" 0.500", "12.346", "-0.500", "      "});
    EXPECT_FLOAT_EQ(mv4::readProximity(bed.table, 1), 0.5f);
    EXPECT_FLOAT_EQ(mv4::readProximity(bed.table, 2), 12.346f);
    EXPECT_FLOAT_EQ(mv4::readProximity(bed.table, 3), -0.5f);
    EXPECT_FLOAT_EQ(mv4::readProximity(bed.table, 4), 0.0f);
}

TEST(ReadProximity, BadRecordNamesTableAndRecord) {
    RadiusBed bed({" 0.500", " 0.x00"});
    for (long rec : {2L, 3L}) {
        SCOPED_TRACE(rec);
        try {
            mv4::readProximity(bed.table, rec);
            ADD_FAILURE() << "no RecordError";
        } catch (const mv4::RecordError& e) {
            EXPECT_EQ(e.file, kTable);
            EXPECT_EQ(e.record, rec);
        }
    }
    // Rule "PRX" stops the same way.
    bed.rs.box.nCOLS = 2;
    bed.rs.rads.adjstSRCHrad = "PRX";
    bed.rs.rads.kmSRCHradMX = 50.0f;
    bed.rs.rads.dgCELLsz = 0.1f;
    EXPECT_THROW(mv4::setsrch(bed.p, bed.rs, bed.cs, bed.table, 2, 1), mv4::RecordError);
}

}  // namespace
