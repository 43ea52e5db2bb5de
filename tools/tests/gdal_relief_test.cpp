// The relief file builder on small grids of known values, in the formats
// users bring, and on the global 20-arc-minute relief grid.

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "bathymetry/relief_grid.h"
#include "common/platform.h"
#include "tools_helpers.h"

namespace {

using mv4test::DriveFolder;
using toolstest::RawRelief;

constexpr double kCell = 1.0 / 30.0;

struct GdalInit {
    GdalInit() { GDALAllRegister(); }
};
const GdalInit gdalInit;

// Writes a GeoTIFF of 16-bit values: origin (west, north), square cells of
// `cell` degrees, value(i, j) for row i from the north and column j; -32768
// is its no-data value. `srs` false leaves the coordinate system out.
void writeTiff(const std::string& path, int nx, int ny, double west, double north, double cell,
               const std::function<int(int, int)>& value, bool srs = true) {
    GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
    std::unique_ptr<GDALDataset> ds(drv->Create(path.c_str(), nx, ny, 1, GDT_Int16, nullptr));
    ASSERT_TRUE(ds);
    double gt[6] = {west, cell, 0, north, 0, -cell};
    ds->SetGeoTransform(gt);
    if (srs) {
        OGRSpatialReference s;
        s.importFromEPSG(4326);
        ds->SetSpatialRef(&s);
    }
    ds->GetRasterBand(1)->SetNoDataValue(-32768);
    std::vector<int16_t> buf(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) buf[static_cast<std::size_t>(i * nx + j)] = static_cast<int16_t>(value(i, j));
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, nx, ny, buf.data(), nx, ny, GDT_Int16, 0, 0, nullptr), CE_None);
}

// The same grid as ESRI ASCII, written by GDAL's own translation, without a .prj.
std::string toAsciiGrid(const std::string& tiff) {
    std::string out = tiff + ".asc";
    char* argv[] = {const_cast<char*>("-of"), const_cast<char*>("AAIGrid"), nullptr};
    GDALTranslateOptions* o = GDALTranslateOptionsNew(argv, nullptr);
    GDALDatasetH src = GDALOpen(tiff.c_str(), GA_ReadOnly);
    GDALDatasetH dst = GDALTranslate(out.c_str(), src, o, nullptr);
    GDALClose(dst);
    GDALClose(src);
    GDALTranslateOptionsFree(o);
    std::filesystem::remove(std::filesystem::path(out).replace_extension(".prj"));
    return out;
}

mv4test::RunResult relief(const DriveFolder& d, std::vector<std::string> args) {
    return mv4test::runProgramWithArgs(RELIEF_TO_DAB_PATH, d, args, "");
}

// A 6 x 4 grid on the file's own 2' cells, north-west corner at 10 E, 45 N;
// the cell in the second row, third column holds no data.
int knownValue(int i, int j) { return (i == 1 && j == 2) ? -32768 : -(100 * (i + 1) + j + 1) * (j % 2 ? 1 : -1); }
constexpr int kRow0 = 1351;  // row of 45 N - 1', the first source row
constexpr int kCol0 = 5701;  // column of 10 E + 1'

TEST(ReliefToDab, AlignedGridsGiveTheirCellsAndFillTheRest) {
    // The same values from a GeoTIFF with its coordinate system and from an
    // ESRI ASCII grid without one (taken as degrees), by the default
    // resampling and by nearest: on aligned cells both give the cells exactly.
    struct Case { const char* name; bool ascii; std::vector<std::string> opts; };
    const Case cases[] = {
        {"GeoTIFF, default resampling", false, {"--fill", "7"}},
        {"ESRI ASCII, nearest", true, {"--fill", "7", "--resampling", "nearest"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        DriveFolder d;
        std::string tif = d.root() + "/src.tif";
        writeTiff(tif, 6, 4, 10.0, 45.0, kCell, knownValue);
        std::string src = cs.ascii ? toAsciiGrid(tif) : tif;
        std::string out = d.root() + "/relief.dab";
        std::vector<std::string> args = cs.opts;
        args.push_back(src);
        args.push_back(out);
        auto r = relief(d, args);
        ASSERT_EQ(r.status, 0) << r.err;
        RawRelief f(out);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 6; ++j) {
                int expect = (i == 1 && j == 2) ? 7 : knownValue(i, j);
                EXPECT_EQ(f.at(kRow0 + i, kCol0 + j), expect) << "row " << i << " column " << j;
            }
        }
        // Cells around the source, and rows far from it, hold the fill value.
        for (auto [rr, cc] : {std::pair{kRow0 - 1, kCol0}, {kRow0 + 4, kCol0}, {kRow0, kCol0 - 1},
                              {kRow0, kCol0 + 6}, {1, 1}, {5400, 10800}, {2700, 1}}) {
            EXPECT_EQ(f.at(rr, cc), 7) << "row " << rr << " column " << cc;
        }
        auto sp = toolstest::spaceOf(out);
        EXPECT_EQ(sp.size, 5400LL * 64800);
        EXPECT_LT(sp.allocated, sp.size / 2) << "the tail of every record should stay a hole";
    }
}

TEST(ReliefToDab, FillZeroLeavesRowsWithoutDataAsHoles) {
    DriveFolder d;
    std::string tif = d.root() + "/src.tif";
    writeTiff(tif, 6, 4, 10.0, 45.0, kCell, knownValue);
    std::string out = d.root() + "/relief.dab";
    auto r = relief(d, {tif, out});
    ASSERT_EQ(r.status, 0) << r.err;
    RawRelief f(out);
    EXPECT_EQ(f.at(kRow0, kCol0), knownValue(0, 0));
    EXPECT_EQ(f.at(kRow0 + 1, kCol0 + 2), 0);
    EXPECT_EQ(f.at(1, 1), 0);
    auto sp = toolstest::spaceOf(out);
    EXPECT_EQ(sp.size, 5400LL * 64800);
    // Four rows of 21600 bytes, and whatever block rounding the disk adds.
    EXPECT_LT(sp.allocated, 4LL * 21600 + 64 * 1024);
}

TEST(ReliefToDab, LongitudesGivenFrom0To360WrapToTheWest) {
    // A grid from 350 E (10 W) to 351 E lands in the columns from -10.
    DriveFolder d;
    std::string tif = d.root() + "/src.tif";
    writeTiff(tif, 30, 2, 350.0, 0.0, kCell, [](int i, int j) { return 1000 + 10 * i + j; });
    std::string out = d.root() + "/relief.dab";
    auto r = relief(d, {"--resampling", "nearest", tif, out});
    ASSERT_EQ(r.status, 0) << r.err;
    RawRelief f(out);
    EXPECT_EQ(f.at(2701, 5101), 1000);   // 0 N - 1', 10 W + 1'
    EXPECT_EQ(f.at(2702, 5130), 1039);
    EXPECT_EQ(f.at(2701, 5100), 0);
    EXPECT_EQ(f.at(2701, 5131), 0);
}

TEST(ReliefToDab, FinerSourceIsAveragedOverEachCell) {
    // 1' cells: each 2' cell covers a block of 2 x 2, whose mean it takes.
    DriveFolder d;
    std::string tif = d.root() + "/src.tif";
    auto v = [](int i, int j) { return -400 + 40 * i + 4 * j; };
    writeTiff(tif, 4, 4, 10.0, 45.0, kCell / 2, v);
    std::string out = d.root() + "/relief.dab";
    auto r = relief(d, {tif, out});
    ASSERT_EQ(r.status, 0) << r.err;
    RawRelief f(out);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double mean = (v(2 * i, 2 * j) + v(2 * i + 1, 2 * j) + v(2 * i, 2 * j + 1) + v(2 * i + 1, 2 * j + 1)) / 4.0;
            EXPECT_EQ(f.at(kRow0 + i, kCol0 + j), std::lround(mean)) << i << "," << j;
        }
}

TEST(ReliefToDab, CornerNodesTakeTheNodeAtEachNorthWestCorner) {
    // Grid-registered nodes every 2', the first at 10 E, 45 N: with
    // --corner-nodes each cell takes the node at its north-west corner; at
    // the centre (the default) it takes the mean of its four corner nodes.
    DriveFolder d;
    std::string tif = d.root() + "/nodes.tif";
    auto v = [](int i, int j) { return 500 - 40 * i - 8 * j; };
    writeTiff(tif, 5, 5, 10.0 - kCell / 2, 45.0 + kCell / 2, kCell, v);
    std::string corner = d.root() + "/corner.dab", centre = d.root() + "/centre.dab";
    ASSERT_EQ(relief(d, {"--corner-nodes", "--resampling", "nearest", tif, corner}).status, 0);
    ASSERT_EQ(relief(d, {"--resampling", "bilinear", tif, centre}).status, 0);
    RawRelief fc(corner), fm(centre);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(fc.at(kRow0 + i, kCol0 + j), v(i, j)) << i << "," << j;
            EXPECT_EQ(fm.at(kRow0 + i, kCol0 + j), (v(i, j) + v(i + 1, j) + v(i, j + 1) + v(i + 1, j + 1)) / 4) << i << "," << j;
        }
}

TEST(ReliefToDab, BadInputGivesOneLineNamingIt) {
    DriveFolder d;
    std::string out = d.root() + "/relief.dab";
    auto missing = relief(d, {d.root() + "/none.tif", out});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("relief_to_dab: " + d.root() + "/none.tif: cannot be opened as a relief grid", 0), 0u)
        << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);

    // An image without georeferencing.
    std::string plain = d.root() + "/plain.tif";
    {
        GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
        std::unique_ptr<GDALDataset> ds(drv->Create(plain.c_str(), 3, 3, 1, GDT_Int16, nullptr));
    }
    auto noGeo = relief(d, {plain, out});
    EXPECT_EQ(noGeo.status, 1);
    EXPECT_EQ(noGeo.err, "relief_to_dab: " + plain + ": holds no georeferencing (no cell size or origin)\n");

    auto badFill = relief(d, {"--fill", "40000", plain, out});
    EXPECT_EQ(badFill.status, 2);
    EXPECT_EQ(badFill.err.substr(0, badFill.err.find('\n')),
              "relief_to_dab: --fill must be a whole number from -32768 to 32767, not \"40000\"");
}

// The global 20' relief grid (netCDF, longitudes 20..380 E, no coordinate
// system) read back through the interpolator's own relief reader.
TEST(ReliefToDab, GlobalRelief20MinutesReadsBackThroughTheReliefReader) {
    const std::string etopo = std::string(MV4_SHARED_DATA_DIR) + "/bathy/etopo20.cdf";
    if (!std::filesystem::exists(etopo)) GTEST_SKIP() << etopo << " is not there";
    DriveFolder d;
    const std::string out = d.path(mv4::kReliefFile);
    auto r = relief(d, {"--resampling", "nearest", etopo});  // default output: the drive's relief file
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(out));

    std::istringstream in;
    std::ostringstream con, err;
    mv4::Platform p(in, con, err, d.root(), 0);
    mv4::ReliefGrid grid;
    ASSERT_TRUE(grid.open(p));
    auto at = [&](double lat, double lon) {
        return grid.value(static_cast<int>((90.0 - lat) * 30.0) + 1, static_cast<int>((lon + 180.0) * 30.0) + 1);
    };
    // Sign and order of magnitude at known places.
    float adriatic = at(42.5, 16.0), alps = at(46.5, 10.0), atlantic = at(30.0, -40.0);
    EXPECT_TRUE(adriatic < -50 && adriatic > -1500) << adriatic;
    EXPECT_TRUE(alps > 1000 && alps < 4800) << alps;
    EXPECT_TRUE(atlantic < -2000 && atlantic > -7000) << atlantic;

    // Rows from pole to pole match GDAL's values at the cell centres.
    std::unique_ptr<GDALDataset> src(GDALDataset::Open(etopo.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(src);
    double gt[6];
    ASSERT_EQ(src->GetGeoTransform(gt), CE_None);
    const int nx = src->GetRasterXSize(), ny = src->GetRasterYSize();
    std::vector<float> z(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    ASSERT_EQ(src->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, nx, ny, z.data(), nx, ny, GDT_Float32, 0, 0, nullptr), CE_None);
    int compared = 0;
    for (int row : {1, 77, 1351, 1400, 2700, 2701, 4000, 5399, 5400}) {
        double lat = 90.0 - (row - 0.5) / 30.0;
        int y = static_cast<int>(std::floor((lat - gt[3]) / gt[5]));
        for (int col = 1; col <= 10800; col += 13) {
            double lon = -180.0 + (col - 0.5) / 30.0;
            while (lon < gt[0]) lon += 360.0;
            int x = static_cast<int>(std::floor((lon - gt[0]) / gt[1]));
            ASSERT_TRUE(x >= 0 && x < nx && y >= 0 && y < ny);
            float expect = static_cast<float>(std::lround(z[static_cast<std::size_t>(y) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(x)]));
            ASSERT_EQ(grid.value(row, col), expect) << "row " << row << " column " << col;
            ++compared;
        }
    }
    EXPECT_GT(compared, 7000);
}

}  // namespace
