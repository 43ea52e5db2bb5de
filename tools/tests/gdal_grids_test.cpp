// GDAL against the system's grids: the converter reads a grid GDAL wrote,
// and GDAL reads the three output grids of the demo run with their .prj.

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <filesystem>
#include <memory>

#include "tools_helpers.h"

namespace {

using mv4test::DriveFolder;

// Checks grids exchanged with GDAL in both directions: one written here through GDAL and read by
// the converter, and those of a demo run opened by GDAL. The demo runs once, in SetUpTestSuite,
// and the DemoGrids tests share its folder and its stored result. Each of them asserts the stored
// status before it opens a grid, then checks the files made, their georeferencing, or the
// agreement of values with the proximity grid.
struct GdalInit {
    GdalInit() { GDALAllRegister(); }
};
// Built before main starts the tests. GDAL finds no format driver by name, and opens no file,
// until the drivers are registered.
const GdalInit gdalInit;

TEST(GdalGrids, ConverterReadsAGridGdalWrote) {
    // 3 x 2 cells of 32-bit reals with a NODATA cell, through GDAL's ESRI
    // ASCII writer (gdal_translate -of AAIGrid): one table record per cell,
    // in the grid's order, NODATA as land.
    DriveFolder d;
    const std::string tif = d.root() + "/prx.tif";
    {
        GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
        // The pointer's scope ends with this block, which closes the dataset and completes the
        // file on disk before GDALOpen reads it below.
        std::unique_ptr<GDALDataset> ds(drv->Create(tif.c_str(), 3, 2, 1, GDT_Float32, nullptr));
        ASSERT_TRUE(ds);
        // West edge, cell width, 0, north edge, 0, negative cell height: rows run south from 40.1,
        // so two rows of 0.05 end at 40.0.
        double gt[6] = {12.0, 0.05, 0, 40.1, 0, -0.05};
        ds->SetGeoTransform(gt);
        ds->GetRasterBand(1)->SetNoDataValue(-9999);
        // Row by row from the north: the NODATA cell is the first of the second row, hence the
        // fourth record of the table.
        float v[6] = {0.0f, 0.125f, 1.5f, -9999.0f, 0.0625f, 12.3456f};
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 3, 2, v, 3, 2, GDT_Float32, 0, 0, nullptr), CE_None);
    }
    // The file name carries the area code TST, the same code that is given to the converter as its
    // input below.
    const std::string asc = d.work("TST_prx.asc");
    char* argv[] = {const_cast<char*>("-of"), const_cast<char*>("AAIGrid"), nullptr};
    GDALTranslateOptions* o = GDALTranslateOptionsNew(argv, nullptr);
    GDALDatasetH src = GDALOpen(tif.c_str(), GA_ReadOnly);
    GDALDatasetH dst = GDALTranslate(asc.c_str(), src, o, nullptr);
    ASSERT_NE(dst, nullptr);
    // Closing the output finishes the ASCII file, so it must come before the converter runs.
    GDALClose(dst);
    GDALClose(src);
    GDALTranslateOptionsFree(o);

    auto r = mv4test::runConverter(d, "TST\n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // 0.0625 is an exact half at the third decimal and goes away from zero;
    // 12.3456 as a 4-byte real is 12.34560013, so 12.346.
    EXPECT_EQ(d.read("c:\\Thalvora\\_mv4\\_Interp\\_TST_prx.tmp"),
              mv4test::lines({" 0.000", " 0.125", " 1.500", " 0.000", " 0.063", "12.346"}, "\r\n"));
    // The one replaced value is the NODATA cell, which became 0.000.
    EXPECT_NE(r.out.find("Values replaced to fit the table: 1 "), std::string::npos) << r.out;
}

// Runs the demo once for every test of this file.
class DemoGrids : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        drive_ = new DriveFolder;
        out_ = drive_->root() + "/demo";
        // No parameter is passed, so the script's own choice applies, and the tests below expect
        // the SND files. The status is only stored here.
        result_ = new mv4test::RunResult(
            toolstest::runScript(*drive_, "scripts/demo.sh", {"--build", MV4_BUILD_DIR, "--out", out_}));
    }
    static void TearDownTestSuite() {
        delete result_;
        delete drive_;
    }
    static std::string work(const std::string& name) { return out_ + "/drive/Thalvora/_mv4/_Interp/" + name; }
    static DriveFolder* drive_;
    static std::string out_;
    static mv4test::RunResult* result_;
};
DriveFolder* DemoGrids::drive_ = nullptr;
std::string DemoGrids::out_;
mv4test::RunResult* DemoGrids::result_ = nullptr;

TEST_F(DemoGrids, DemoEndsWithItsGridsListingReportAndMaps) {
    ASSERT_EQ(result_->status, 0) << result_->out << result_->err;
    for (const char* f : {"ADR_SND_.asc", "ADR_SNDu.asc", "ADR_ITPb.asc", "ADR_SND_.txt", "_ADR_SNDa.txt",
                          "ADR_SND_.prj", "ADR_SNDu.prj", "ADR_ITPb.prj"})
        EXPECT_TRUE(std::filesystem::exists(work(f))) << f;
    std::string listing = mv4test::readFile(work("ADR_SND_.txt"));
    // The + 1 keeps the line feed, so the CR LF ending is compared too. Without any line feed,
    // npos + 1 wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(listing.substr(0, listing.find('\n') + 1), " cellLAT,cellLON,cellVAL,cellPRX\r\n");
    // The shell returns 0 only if both programs are found. If either is absent the script must say
    // so, and the map checks are skipped.
    if (std::system("command -v gmt >/dev/null && command -v gs >/dev/null") != 0) {
        EXPECT_NE(result_->out.find("No maps: GMT (with Ghostscript) is not installed"), std::string::npos);
        return;
    }
    for (const char* png : {"ADR_SND_value.png", "ADR_SNDu_uncertainty.png", "ADR_ITPb_terrain.png"}) {
        SCOPED_TRACE(png);
        std::string p = out_ + "/maps/" + png;
        ASSERT_TRUE(std::filesystem::exists(p));
        // These eight bytes open every PNG file. With the size limit below they show that a
        // picture was written, without tying the test to its exact pixels.
        EXPECT_EQ(mv4test::readFile(p).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_GT(std::filesystem::file_size(p), 20000u);
    }
}

TEST_F(DemoGrids, GdalPlacesTheThreeGrids) {
    ASSERT_EQ(result_->status, 0) << result_->err;
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    struct Case { const char* grid; double nodata; };
    // The null value differs between the grids: -99 for value and uncertainty, 9999 for ITPb.
    for (const Case& c : {Case{"ADR_SND_.asc", -99.0}, Case{"ADR_SNDu.asc", -99.0}, Case{"ADR_ITPb.asc", 9999.0}}) {
        SCOPED_TRACE(c.grid);
        std::unique_ptr<GDALDataset> ds(GDALDataset::Open(work(c.grid).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        EXPECT_EQ(ds->GetRasterXSize(), 160);
        EXPECT_EQ(ds->GetRasterYSize(), 120);
        double gt[6];
        ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
        EXPECT_DOUBLE_EQ(gt[0], 12.0);
        // The ASCII header holds the south edge, so the north edge is computed, 40 + 120 x 0.05,
        // and may be off by rounding.
        EXPECT_NEAR(gt[3], 46.0, 1e-9);
        EXPECT_DOUBLE_EQ(gt[1], 0.05);
        EXPECT_DOUBLE_EQ(gt[5], -0.05);
        EXPECT_EQ(gt[2], 0.0);
        EXPECT_EQ(gt[4], 0.0);
        int has = 0;
        // GetNoDataValue returns a number even when the band has none set; only the flag tells the
        // two cases apart.
        EXPECT_EQ(ds->GetRasterBand(1)->GetNoDataValue(&has), c.nodata);
        EXPECT_TRUE(has);
        const OGRSpatialReference* srs = ds->GetSpatialRef();
        ASSERT_NE(srs, nullptr) << "no coordinate system: the .prj was not read";
        EXPECT_TRUE(srs->IsGeographic());
        EXPECT_TRUE(srs->IsSameGeogCS(&wgs84)) << srs->GetName();
    }
}

TEST_F(DemoGrids, LandAndCoastCellsAreNullAndSeaCellsMapped) {
    // The proximity grid and the value grid are laid on the same cells: no
    // cell that the proximity grid gives as land or coast holds a value, and
    // the sea holds sand fractions.
    ASSERT_EQ(result_->status, 0) << result_->err;
    auto prx = toolstest::readAsciiGrid(std::string(MV4_SOURCE_DIR) + "/demo/ADR/ADR_prx.asc");
    auto val = toolstest::readAsciiGrid(work("ADR_SND_.asc"));
    auto unc = toolstest::readAsciiGrid(work("ADR_SNDu.asc"));
    // Fatal checks, because the loop below uses one index for the cells of both grids.
    ASSERT_EQ(prx.v.size(), 19200u);
    ASSERT_EQ(val.v.size(), 19200u);
    EXPECT_EQ(prx.ncols, val.ncols);
    EXPECT_EQ(prx.nrows, val.nrows);
    EXPECT_DOUBLE_EQ(prx.xll, val.xll);
    EXPECT_DOUBLE_EQ(prx.yll, val.yll);
    EXPECT_DOUBLE_EQ(prx.cell, val.cell);
    int sea = 0, mapped = 0;
    for (std::size_t k = 0; k < val.v.size(); ++k) {
        if (prx.v[k] <= 0.0) {
            EXPECT_EQ(val.v[k], -99.0) << "cell " << k;
            EXPECT_EQ(unc.v[k], -99.0) << "cell " << k;
            continue;
        }
        ++sea;
        // A sea cell may stay null; it then counts as sea but not as mapped. A mapped one must
        // hold a percentage and an uncertainty above zero.
        if (val.v[k] != -99.0) {
            ++mapped;
            EXPECT_TRUE(val.v[k] >= 0.0 && val.v[k] <= 100.0) << "cell " << k << ": " << val.v[k];
            EXPECT_GT(unc.v[k], 0.0) << "cell " << k;
        }
    }
    // Whole-number arithmetic, multiplied before dividing: 10001 sea cells give 9000, so at least
    // 9001 must be mapped. With no sea cells at all, 0 > 0 fails.
    EXPECT_GT(mapped, sea * 9 / 10) << mapped << " of " << sea << " sea cells mapped";
}

}  // namespace
