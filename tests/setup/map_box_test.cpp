// Derived map values and the search-size check. Figures were worked out
// separately from the stated formulas in single precision: 109.92 km per
// degree, the degree factor 1/57.2, cosLAT of the middle latitude.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/record_file.h"
#include "common/run_state.h"
#include "setup/map_box.h"
#include "support/test_support.h"

namespace {

class MapBox : public ::testing::Test {
protected:
    void SetUp() override {
        mv4::setStartValues(rs);
        rs.proj.projectS = "ADR";
        set.iPARAM = 12;
        set.nnSRCH = 8;
        rs.rads.typSRCHrad = "SQR";
    }
    // The console lines after the map box and search box.
    std::string check(mv4::MapValues& map) {
        std::istringstream in;
        std::ostringstream out, err;
        mv4::Platform p(in, out, err, drive.root(), 0);
        mv4::TextWriter audit = mv4::TextWriter::create(p, "c:\\Thalvora\\_mv4\\_Interp\\_ADR_GVLa.txt");
        map = mv4::mapBoxChecks(p, rs, set, audit);
        const std::string s = out.str();
        std::size_t at = 0;
        for (int i = 0; i < 8 && at != std::string::npos; ++i) at = s.find('\n', at) + 1;
        return s.substr(at);
    }
    mv4test::DriveFolder drive;
    mv4::RunState rs;
    mv4::RunSettings set;
};

// 40 N to 50 N: the middle latitude is 45 and its cosine is taken with the
// factor 1/57.2, 0.7061762 rather than cos 45 degrees, 0.7071068.
TEST_F(MapBox, DerivedValuesOfTheExampleBox) {
    rs.box.latMN = 40.0f;
    rs.box.lonMN = -10.0f;
    rs.box.nROWS = 20;
    rs.box.nCOLS = 30;
    rs.rads.dgCELLsz = 0.5f;
    rs.rads.kmSRCHradMX = 50.0f;
    mv4::MapValues map;
    EXPECT_EQ(check(map), "");
    EXPECT_EQ(map.latMX, 50.0f);
    EXPECT_EQ(map.lonMX, 5.0f);
    EXPECT_EQ(map.cosLAT, 0.7061762f);
    EXPECT_EQ(map.dgSRCHmrg, 0.6441399f);
    EXPECT_EQ(map.kmCELLwd, 38.811443f);
    EXPECT_EQ(rs.srch.latSRCHmn, 39.35586f);
    EXPECT_EQ(rs.srch.latSRCHmx, 50.64414f);
    EXPECT_EQ(rs.srch.lonSRCHmn, -10.64414f);
    EXPECT_EQ(rs.srch.lonSRCHmx, 5.64414f);
}

// One cell of 0.621002 degrees at 40 N is exactly 52 km wide (cosLAT
// 0.76178712); one of 0.621003 degrees is 52.00008 km wide.
// A circle warns when the cell's diagonal, 1.41421354 times its width, is
// wider than two radii: for the 52 km cell 73.539104 km, so radii of 26 and
// 36 km warn and 37 km does not, where a square warns at 26 km only by a
// hair of width.
TEST_F(MapBox, SearchSizeWarnsWhenTheCellOutgrowsTwoRadii) {
    struct Case {
        const char* type;
        float cell;
        float radius;
        std::string tail;
    };
    const Case cases[] = {
        {"SQR", 0.621002f, 26.0f, ""},
        {"SQR", 0.621003f, 26.0f, " Search SQUARE sizes<Cell sizes ( 52.00008 26. )\n ... Proceed?\n"},
        {"SQR", 0.621002f, 25.0f, " Search SQUARE sizes<Cell sizes ( 52. 25. )\n ... Proceed?\n"},
        {"CIR", 0.621002f, 26.0f, " Search CIRCLE sizes<Cell sizes ( 52. 26. )\n ... Proceed?\n"},
        {"CIR", 0.621002f, 36.0f, " Search CIRCLE sizes<Cell sizes ( 52. 36. )\n ... Proceed?\n"},
        {"CIR", 0.621002f, 37.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.cell << " " << c.radius);
        rs.box.latMN = 40.0f;
        rs.box.lonMN = 0.0f;
        rs.box.nROWS = 1;
        rs.box.nCOLS = 1;
        rs.rads.dgCELLsz = c.cell;
        rs.rads.kmSRCHradMX = c.radius;
        rs.rads.typSRCHrad = c.type;
        mv4::MapValues map;
        EXPECT_EQ(check(map), c.tail);
    }
}

}  // namespace
