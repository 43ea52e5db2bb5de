#include "output/output_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>

#include "common/fortran_format.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;
using mv4test::lines;

// The run state ascgridhdrs reads, for project ADR.
mv4::RunFixed runFixed(const std::string& suffix, int nCOLS, int nROWS, float lonMN, float latMN, float dgCELLsz) {
    mv4::RunFixed rs;
    rs.nul.nulVAL = -99.0f;
    rs.nul.nulELN = 9999.0f;
    rs.proj.projectS = "ADR";
    rs.proj.workDIRS = mv4::kWorkDir;
    rs.suffix.suffixS = suffix;
    rs.box.nCOLS = nCOLS;
    rs.box.nROWS = nROWS;
    rs.box.lonMN = lonMN;
    rs.box.latMN = latMN;
    rs.rads.dgCELLsz = dgCELLsz;
    return rs;
}

struct Drive {
    DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, drive.root(), 0};

    std::set<std::string> workFiles() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(drive.work(""))) names.insert(e.path().filename());
        return names;
    }
};

TEST(OutputFiles, HeadersAndBodiesOfAThreeByTwoGrid) {
    Drive run;
    const mv4::RunFixed rs = runFixed("SND", 3, 2, 12.0f, 40.0f, 0.25f);
    {
        mv4::OutputFiles f = mv4::ascgridhdrs(run.p, rs);
        // The northern row west to east, then the southern row; the first
        // northern cell lies outside the data band (no listing record).
        const float values[] = {-99.0f, 45.37f, 7.0f, -99.0f, 0.5f, 99.99f};
        const float unc[] = {-99.0f, 12.3f, 50.0f, -99.0f, 0.004f, 3.0f};
        const float depth[] = {-85.0f, -4500.4f, 12.0f, 9999.0f, -0.4f, -120.5f};
        for (int i = 0; i < 6; ++i) {
            mv4::writeGridValue(f.valueGrid, values[i]);
            mv4::writeGridValue(f.uncGrid, unc[i]);
            mv4::writeTerrainValue(f.terrainGrid, depth[i]);
        }
        mv4::writeListingRecord(f.listing, 40.375f, 12.375f, 45.37f, 12.5f);
        mv4::writeListingRecord(f.listing, 40.375f, 12.625f, -99.0f, 0.0f);
        mv4::writeListingRecord(f.listing, 40.125f, -73.875f, 0.5f, 3.456f);
        f.valueGrid.close();
        f.uncGrid.close();
        f.terrainGrid.close();
        f.listing.close();
    }
    EXPECT_EQ(lines({" ", " ==================================================",
                     " Grids output to: \\c:\\Thalvora\\_mv4\\_Interp\\ADR_$$$*.asc\\", " Output file headers OK",
                     " Grid is  3 2  in X/Y"}),
              run.out.str());
    EXPECT_EQ((std::set<std::string>{"ADR_SND_.asc", "ADR_SNDu.asc", "ADR_ITPb.asc", "ADR_SND_.txt"}),
              run.workFiles());

    const std::vector<std::string> header = {
        "ncols            3", "nrows            2", "xllcorner     12.000000",
        "yllcorner     40.000000", "cellsize       0.250000",
    };
    auto grid = [&](const std::string& nodata, const std::vector<std::string>& body) {
        std::vector<std::string> all = header;
        all.push_back(nodata);
        all.insert(all.end(), body.begin(), body.end());
        return lines(all, "\r\n");
    };
    EXPECT_EQ(grid("NODATA_value   -99.00", {"-99.00 ", " 45.37 ", "  7.00 ", "-99.00 ", "  0.50 ", " 99.99 "}),
              run.drive.read("c:\\Thalvora\\_mv4\\_Interp\\ADR_SND_.asc"));
    EXPECT_EQ(grid("NODATA_value   -99.00", {"-99.00 ", " 12.30 ", " 50.00 ", "-99.00 ", "  0.00 ", "  3.00 "}),
              run.drive.read("c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDu.asc"));
    EXPECT_EQ(grid("NODATA_value  9999.00", {"  -85. ", "-4500. ", "   12. ", " 9999. ", "   -0. ", " -120. "}),
              run.drive.read("c:\\Thalvora\\_mv4\\_Interp\\ADR_ITPb.asc"));
    EXPECT_EQ(lines({" cellLAT,cellLON,cellVAL,cellPRX", "  40.375,  12.375, 45.37, 12.50",
                     "  40.375,  12.625,-99.00,  0.00", "  40.125, -73.875,  0.50,  3.46"},
                    "\r\n"),
              run.drive.read("c:\\Thalvora\\_mv4\\_Interp\\ADR_SND_.txt"));
}

// Parameters without a code have a suffix of three blanks, which the names keep.
TEST(OutputFiles, BlankSuffixGivesNamesWithThreeBlanks) {
    Drive run;
    mv4::ascgridhdrs(run.p, runFixed("   ", 1, 1, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ((std::set<std::string>{"ADR_   _.asc", "ADR_   u.asc", "ADR_ITPb.asc", "ADR_   _.txt"}), run.workFiles());
}

// Header numbers that do not fit widen their fields instead of showing asterisks.
TEST(OutputFiles, WideHeaderNumbersWidenTheirFields) {
    Drive run;
    mv4::ascgridhdrs(run.p, runFixed("GVL", 123456, 2, -100.5f, -45.125f, 0.05f)).valueGrid.close();
    EXPECT_EQ(lines({"ncols        123456", "nrows            2", "xllcorner    -100.500000",
                     "yllcorner    -45.125000", "cellsize       0.050000", "NODATA_value   -99.00"},
                    "\r\n"),
              run.drive.read("c:\\Thalvora\\_mv4\\_Interp\\ADR_GVL_.asc"));
    EXPECT_EQ(" Grid is  123456 2  in X/Y\n",
              run.out.str().substr(run.out.str().rfind(" Grid is")));
}

// Body numbers that do not fit widen too: the grid record stays the number
// followed by one blank, so each cell keeps its value.
TEST(OutputFiles, WideBodyNumbersWidenTheirFields) {
    DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    const char* name = "c:\\Thalvora\\_mv4\\_Interp\\wide.txt";
    {
        mv4::TextWriter f = mv4::TextWriter::create(p, name);
        mv4::writeGridValue(f, 1234.5f);       // P-wave velocity
        mv4::writeGridValue(f, 999.996f);      // rounds to 1000.00
        mv4::writeGridValue(f, -100.0f);
        mv4::writeGridValue(f, 1750.0f);       // half its range
        mv4::writeTerrainValue(f, -10500.0f);  // the deepest trenches
        mv4::writeTerrainValue(f, -9999.4f);   // still fits
        mv4::writeListingRecord(f, -10.125f, -123.456f, 1234.5f, 12345.6f);
        f.close();
    }
    EXPECT_EQ(lines({"1234.50 ", "1000.00 ", "-100.00 ", "1750.00 ", "-10500. ", "-9999. ",
                     " -10.125,-123.456,1234.50,12345.60"},
                    "\r\n"),
              drive.read(name));
}

// The body records laid out in place hold what the field rules give, for
// the values at the edges of a field: signed zeros, halves of the last
// decimal, numbers that just fit or just do not, and values that are not
// numbers.
TEST(OutputFiles, BodyRecordsLaidOutInPlaceFollowTheFieldRules) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,     -0.0f,   -0.004f,  0.005f,  0.015f,    -0.005f,   999.994f, 999.996f,
                            -99.994f, -99.996f, 9999.4f, 99999.6f, -9999.4f, -9999.6f, 1e-30f,   -1e-30f,
                            12345678.0f, std::nanf(""), inf, -inf};
    mv4::TextWriter f = mv4::TextWriter::inMemory("mem");
    std::string want;
    auto field = [](float v, int w, int d) {
        std::string t;
        mv4::appendF(t, v, w, d, mv4::Overflow::Widen);
        return t;
    };
    for (float v : values) {
        mv4::writeGridValue(f, v);
        want += field(v, 6, 2) + " \r\n";
        mv4::writeTerrainValue(f, v);
        want += field(v, 6, 0) + " \r\n";
        mv4::writeListingRecord(f, v, -v, v, 1.5f);
        want += field(v, 8, 3) + "," + field(-v, 8, 3) + "," + field(v, 6, 2) + "," + field(1.5f, 6, 2) + "\r\n";
    }
    EXPECT_EQ(want, f.held());
}

}  // namespace
