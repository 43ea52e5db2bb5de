// relief_to_dab: builds the interpolator's 2-arc-minute relief file from any
// relief grid GDAL can read (ETOPO2 in netCDF or binary form, GEBCO, a
// regional GeoTIFF or ESRI ASCII grid), resampled at the centre of every
// cell of the file's layout. Cells the source does not cover, or marks as no
// data, take the fill value; rows without data stay holes when it is 0.

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bathymetry/relief_grid.h"
#include "common/platform.h"
#include "relief/relief_file_writer.h"

namespace {

using mv4tools::kCols;
using mv4tools::kRows;

// Cell size in degrees; the factor 30 in coverageOf and projectedCoverage is its inverse, so they
// must change together.
constexpr double kCell = 1.0 / 30.0;
// warpWindow compares with this exactly, which works because a float survives the trip through the
// double no-data settings unchanged.
constexpr float kUnset = -3.0e38f;  // what the warper leaves in cells it has nothing for
// Limits memory: a full chunk is 200 x 10800 floats, about 8.6 MB, in the accumulator and at most
// as much again in a pass's window.
constexpr int kChunkRows = 200;

const char* const kUsage =
    "usage: relief_to_dab [--fill M] [--resampling nearest|bilinear|cubic|average]\n"
    "                     [--band N] [--corner-nodes] SOURCE [OUTPUT]\n"
    "Writes the 2-arc-minute relief file (5400 records of 64800 bytes, rows of\n"
    "10800 little-endian 16-bit metres, north to south, from -180 east) from any\n"
    "relief grid GDAL reads. Cells without source data get M metres (default 0).\n"
    "The default OUTPUT is C:\\Thalvora\\_mv4\\_Bathy\\_Etopo2\\ETOPO2.dab under\n"
    "$MV4_DRIVE_C (or the current directory).\n"
    "  --resampling   how a cell takes its value; default: average when the source\n"
    "                 cells are finer than 3/4 of a 2' cell, else bilinear\n"
    "  --band N       the raster band holding the elevations (default 1)\n"
    "  --corner-nodes take each cell's value at its north-west corner instead of\n"
    "                 its centre (for grid-registered ETOPO2 nodes)\n"
    "  -h, --help     show this text and end\n";

struct Options {
    std::string source;
    std::string output;
    // Held as long, but parseArgs limits it to the 16-bit range, so the later cast to int16_t
    // loses nothing.
    long fill = 0;
    // Empty means that run chooses the method from the source's cell size.
    std::optional<GDALResampleAlg> resampling;
    int band = 1;
    bool cornerNodes = false;
};

// A separate type lets main answer command-line mistakes with the usage text and exit status 2,
// and other failures with status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// strtol reports overflow only through errno, which must therefore be cleared first. The test on
// end refuses trailing text such as "12m", and the empty text needs its own test because there end
// already points at the terminator.
long parseWhole(const std::string& text, const std::string& what, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw UsageError(what + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not \"" + text + "\"");
    return v;
}

Options parseArgs(int argc, char** argv) {
    Options o;
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Holds i by reference, so taking a value also moves the loop past it. That is why "--fill
        // -100" works: "-100" is never looked at as an option.
        auto value = [&](const std::string& name) {
            if (i + 1 >= argc) throw UsageError(name + " needs a value");
            return std::string(argv[++i]);
        };
        if (a == "--fill") {
            o.fill = parseWhole(value(a), "--fill", -32768, 32767);
        } else if (a == "--resampling") {
            std::string v = value(a);
            if (v == "nearest") o.resampling = GRA_NearestNeighbour;
            else if (v == "bilinear") o.resampling = GRA_Bilinear;
            else if (v == "cubic") o.resampling = GRA_Cubic;
            else if (v == "average") o.resampling = GRA_Average;
            else throw UsageError("--resampling must be nearest, bilinear, cubic or average, not \"" + v + "\"");
        } else if (a == "--band") {
            // The upper limit only keeps the cast to int in range; run checks the number against
            // the bands the source has.
            o.band = static_cast<int>(parseWhole(value(a), "--band", 1, 1000000));
        } else if (a == "--corner-nodes") {
            o.cornerNodes = true;
        } else if (a == "-h" || a == "--help") {
            // Ends before the check for a SOURCE, so --help works alone, but a mistake in an
            // earlier argument is still reported first.
            std::cout << kUsage;
            std::exit(0);
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            throw UsageError("unknown option " + a);
        } else {
            // A lone "-" also lands here, as a file name. Names and options may be mixed in any
            // order.
            plain.push_back(a);
        }
    }
    if (plain.empty() || plain.size() > 2) throw UsageError("give a SOURCE grid and at most one OUTPUT file");
    o.source = plain[0];
    if (plain.size() == 2) {
        o.output = plain[1];
    } else {
        const char* drive = std::getenv("MV4_DRIVE_C");
        // An empty MV4_DRIVE_C counts as unset.
        o.output = mv4::mapDrivePath(mv4::kReliefFile, drive && *drive ? drive : ".");
    }
    return o;
}

// GDAL keeps only its latest message, so call this before another GDAL call can replace it.
std::string gdalMessage() {
    std::string m = CPLGetLastErrorMsg();
    return m.empty() ? std::string() : " (GDAL: " + m + ")";
}

// A window of the global layout to fill in one pass of the warper: columns
// cA..cB of the layout, whose longitudes are shifted by `shift` degrees so
// that they meet a source given in another longitude range (0..360, say).
struct Pass {
    // Both ends are 1-based and inclusive.
    int cA = 1, cB = kCols;
    double shift = 0.0;
};

struct Coverage {
    int rTop = 1, rBottom = kRows;  // rows that may hold source data
    std::vector<Pass> passes;
};

// Clamps while the value is still a long, before narrowing. An extent reaching 90.5 north gives
// row -14, which becomes 1.
int clampRow(long r) { return static_cast<int>(std::clamp(r, 1L, static_cast<long>(kRows))); }
int clampCol(long c) { return static_cast<int>(std::clamp(c, 1L, static_cast<long>(kCols))); }

// Turns an extent in degrees into rows and column passes. A source from 50 to 60 north gives rows
// 901 to 1200; run gives the rows outside that range the fill value.
Coverage coverageOf(double west, double east, double south, double north, bool wrapLongitudes) {
    Coverage cv;
    cv.rTop = clampRow(static_cast<long>(std::floor((90.0 - north) * 30.0)) + 1);
    cv.rBottom = clampRow(static_cast<long>(std::ceil((90.0 - south) * 30.0)));
    if (!wrapLongitudes) {
        // One pass over the full width without a shift; projectedCoverage may narrow it
        // afterwards.
        cv.passes.push_back(Pass{});
        return cv;
    }
    // Tries the layout moved one turn west, unmoved and one turn east, and keeps each position
    // that overlaps the source. A 0..360 source gives two passes: columns 5400..10800 with shift
    // 0, and columns 1..5401 with shift 360.
    for (int k = -1; k <= 1; ++k) {
        double lo = -180.0 + 360.0 * k, hi = 180.0 + 360.0 * k;
        double a = std::max(lo, west), b = std::min(hi, east);
        if (a >= b) continue;
        Pass p;
        p.shift = 360.0 * k;
        // Leaves out the usual + 1, and cB adds one, so the window has a spare column on each side
        // where the layout allows it. Passes may therefore overlap; warpWindow settles which value
        // stays.
        p.cA = clampCol(static_cast<long>(std::floor((a - lo) * 30.0)));
        p.cB = clampCol(static_cast<long>(std::ceil((b - lo) * 30.0)) + 1);
        cv.passes.push_back(p);
    }
    return cv;
}

// Does one conversion. run opens src_ and settles dstSrs_ before any warping, because warpWindow
// reads both. The counters are never reset, so each run needs a new object.
class Converter {
public:
    explicit Converter(const Options& o) : opt_(o) {}

    int run() {
        src_.reset(GDALDataset::Open(opt_.source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!src_) throw std::runtime_error(opt_.source + ": cannot be opened as a relief grid" + gdalMessage());
        if (opt_.band > src_->GetRasterCount())
            throw std::runtime_error(opt_.source + ": has no band " + std::to_string(opt_.band) + " (it has " +
                                     std::to_string(src_->GetRasterCount()) + ")");
        double gt[6];
        if (src_->GetGeoTransform(gt) != CE_None)
            throw std::runtime_error(opt_.source + ": holds no georeferencing (no cell size or origin)");
        const int nx = src_->GetRasterXSize(), ny = src_->GetRasterYSize();
        // Takes the extent from the four corners, so rotated grids and grids stored south to north
        // also give the right minimum and maximum.
        double xs[4] = {gt[0], gt[0] + gt[1] * nx, gt[0] + gt[2] * ny, gt[0] + gt[1] * nx + gt[2] * ny};
        double ys[4] = {gt[3], gt[3] + gt[4] * nx, gt[3] + gt[5] * ny, gt[3] + gt[4] * nx + gt[5] * ny};
        double west = *std::min_element(xs, xs + 4), east = *std::max_element(xs, xs + 4);
        double south = *std::min_element(ys, ys + 4), north = *std::max_element(ys, ys + 4);

        const OGRSpatialReference* srs = src_->GetSpatialRef();
        Coverage cv;
        double srcCellDeg = 0.0;
        if (srs == nullptr) {
            // Without a coordinate system, only an extent that can be degrees is accepted. The
            // half degree of slack admits grids whose nodes lie on the limits: 1-degree nodes at
            // the poles have cell edges at 90.5.
            if (west < -360.5 || east > 720.5 || south < -90.5 || north > 90.5)
                throw std::runtime_error(opt_.source +
                                         ": holds no coordinate system and its extent is not in degrees");
            std::cerr << "relief_to_dab: " << opt_.source
                      << ": no coordinate system given; taken as longitude/latitude degrees (WGS 84)\n";
            dstSrs_.SetWellKnownGeogCS("WGS84");
            // The dataset itself still has no coordinate system, so warpWindow must pass this one
            // to the transformer.
            assumedSrs_ = true;
            cv = coverageOf(west, east, south, north, true);
            srcCellDeg = std::min(std::fabs(gt[1]), std::fabs(gt[5]));
        } else if (srs->IsGeographic()) {
            // The cells are laid out on the source's own datum, so no datum shift is applied.
            dstSrs_ = *srs;
            cv = coverageOf(west, east, south, north, true);
            srcCellDeg = std::min(std::fabs(gt[1]), std::fabs(gt[5]));
        } else {
            if (dstSrs_.CopyGeogCSFrom(srs) != OGRERR_NONE)
                throw std::runtime_error(opt_.source + ": its coordinate system has no geographic base");
            cv = projectedCoverage(srcCellDeg);
        }
        // Longitude must come first, as in the geotransform warpWindow builds; otherwise GDAL may
        // follow an authority's latitude-first order. It follows the branches because each of them
        // sets dstSrs_ anew.
        dstSrs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        // The limit is 0.75 / 30 = 0.025 degrees: a 1-minute source (0.0167) is averaged, a
        // 2-minute source (0.0333) is interpolated. Bilinear sampling of much finer cells would
        // use only a few of those inside each output cell. A size of 0 also selects bilinear.
        GDALResampleAlg alg = opt_.resampling.value_or(srcCellDeg > 0.0 && srcCellDeg < 0.75 * kCell
                                                            ? GRA_Average
                                                            : GRA_Bilinear);

        GDALRasterBand* band = src_->GetRasterBand(opt_.band);
        int hasNoData = 0;
        double noData = band->GetNoDataValue(&hasNoData);

        // Creating the writer replaces an existing output, so it waits until the source has been
        // opened and its extent found.
        mv4tools::ReliefFileWriter out(opt_.output);
        std::vector<int16_t> fillRow(static_cast<std::size_t>(kCols), static_cast<int16_t>(opt_.fill));
        for (int r = 1; r < cv.rTop; ++r) writeFillRow(out, r, fillRow);
        std::vector<float> acc;
        for (int rA = cv.rTop; rA <= cv.rBottom; rA += kChunkRows) {
            // The last chunk may be shorter: rows 901 to 1200 are done as 901..1100 and
            // 1101..1200.
            int rB = std::min(cv.rBottom, rA + kChunkRows - 1);
            int h = rB - rA + 1;
            // NaN marks a cell no pass has filled yet. The buffer spans the full width even when
            // the passes are narrower, so untouched columns end up with the fill value.
            acc.assign(static_cast<std::size_t>(h) * kCols, std::numeric_limits<float>::quiet_NaN());
            for (const Pass& p : cv.passes) warpWindow(p, rA, h, alg, hasNoData != 0, noData, acc);
            std::vector<int16_t> row(static_cast<std::size_t>(kCols));
            for (int i = 0; i < h; ++i) {
                for (int c = 0; c < kCols; ++c) {
                    float v = acc[static_cast<std::size_t>(i) * kCols + static_cast<std::size_t>(c)];
                    long z;
                    if (std::isnan(v)) {
                        z = opt_.fill;
                        ++filled_;
                    } else {
                        // Rounds halves away from zero, so -2.5 becomes -3.
                        z = std::lround(static_cast<double>(v));
                        ++fromSource_;
                        if (z < -32768 || z > 32767) {
                            // Must come before the cast to int16_t, which would turn 40000 into
                            // -25536. A clamped cell still counts as coming from the source.
                            z = std::clamp(z, -32768L, 32767L);
                            ++clamped_;
                        }
                    }
                    row[static_cast<std::size_t>(c)] = static_cast<int16_t>(z);
                }
                out.writeRow(rA + i, row);
            }
        }
        for (int r = cv.rBottom + 1; r <= kRows; ++r) writeFillRow(out, r, fillRow);
        // Closed before the summary, so a failed close is reported instead of success.
        out.close();
        // filled_ counts only cells inside the covered rows, so the rows outside are added here:
        // coverage of rows 901 to 1200 adds 5100 x 10800 cells.
        std::cout << "relief_to_dab: " << opt_.output << ": " << out.rowsWritten() << " of " << kRows
                  << " rows written from " << opt_.source << "; " << fromSource_ << " cells from the source, "
                  << filled_ + static_cast<long long>(kCols) * (kRows - (cv.rBottom - cv.rTop + 1))
                  << " cells filled with " << opt_.fill << ", " << clamped_ << " values clamped to 16 bits\n";
        return 0;
    }

private:
    void writeFillRow(mv4tools::ReliefFileWriter& out, int r, const std::vector<int16_t>& fillRow) {
        // With a fill of 0 the row simply stays a hole.
        if (opt_.fill != 0) out.writeRow(r, fillRow);
    }

    // The rows and longitudes a projected source covers, from GDAL's
    // suggestion for its output in the geographic base system.
    Coverage projectedCoverage(double& srcCellDeg) {
        char* wkt = nullptr;
        dstSrs_.exportToWkt(&wkt);
        char** topts = CSLSetNameValue(nullptr, "DST_SRS", wkt);
        // CSLSetNameValue has copied the text, so it can be released already.
        CPLFree(wkt);
        // With no destination dataset, the transformer leads from source pixels to degrees in
        // DST_SRS, which is what the extent suggestion needs.
        void* tr = GDALCreateGenImgProjTransformer2(src_.get(), nullptr, topts);
        CSLDestroy(topts);
        if (tr == nullptr)
            throw std::runtime_error(opt_.source + ": its coordinates cannot be turned into longitude and latitude" +
                                     gdalMessage());
        double ogt[6];
        int px = 0, py = 0;
        double ext[4];
        CPLErr e = GDALSuggestedWarpOutput2(src_.get(), GDALGenImgProjTransform, tr, ogt, &px, &py, ext, 0);
        GDALDestroyGenImgProjTransformer(tr);
        if (e != CE_None) throw std::runtime_error(opt_.source + ": its extent cannot be found in degrees" + gdalMessage());
        // Handed back through the reference so that run can choose the default resampling for a
        // projected source too.
        srcCellDeg = std::fabs(ogt[1]);
        // ext: minx, miny, maxx, maxy
        Coverage cv = coverageOf(ext[0], ext[2], ext[1], ext[3], false);
        // An extent of 5 to 10 east narrows the pass to columns 5550..5701. One that leaves
        // -180..180 keeps the full width.
        if (ext[0] >= -180.0 && ext[2] <= 180.0) {
            cv.passes[0].cA = clampCol(static_cast<long>(std::floor((ext[0] + 180.0) * 30.0)));
            cv.passes[0].cB = clampCol(static_cast<long>(std::ceil((ext[2] + 180.0) * 30.0)) + 1);
        }
        return cv;
    }

    // Warps the source into an in-memory window of the pass's columns and h rows from rA, then
    // copies the cells that received a value into acc. Source and window share the transformer,
    // which must outlive the warp.
    void warpWindow(const Pass& p, int rA, int h, GDALResampleAlg alg, bool hasNoData, double noData,
                    std::vector<float>& acc) {
        const int w = p.cB - p.cA + 1;
        GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
        if (mem == nullptr) throw std::runtime_error("GDAL has no in-memory driver");
        std::unique_ptr<GDALDataset> dst(mem->Create("", w, h, 1, GDT_Float32, nullptr));
        if (!dst) throw std::runtime_error("cannot make a window of " + std::to_string(w) + " x " + std::to_string(h));
        const double half = opt_.cornerNodes ? kCell / 2.0 : 0.0;
        // Top-left corner of the window. The shift moves it into the source's longitudes: column 1
        // with shift 360 starts at 180. For corner nodes, moving it half a cell north and west
        // puts each pixel centre on the cell's north-west corner.
        double gt[6] = {-180.0 + p.shift + (p.cA - 1) * kCell - half, kCell, 0.0,
                        90.0 - (rA - 1) * kCell + half, 0.0, -kCell};
        dst->SetGeoTransform(gt);
        dst->SetSpatialRef(&dstSrs_);
        GDALRasterBand* db = dst->GetRasterBand(1);
        db->SetNoDataValue(kUnset);
        db->Fill(kUnset);

        char* wkt = nullptr;
        dstSrs_.exportToWkt(&wkt);
        char** topts = nullptr;
        if (assumedSrs_) topts = CSLSetNameValue(topts, "SRC_SRS", wkt);
        CPLFree(wkt);
        void* tr = GDALCreateGenImgProjTransformer2(src_.get(), dst.get(), topts);
        CSLDestroy(topts);
        if (tr == nullptr)
            throw std::runtime_error(opt_.source + ": cannot be laid onto the 2-arc-minute cells" + gdalMessage());

        GDALWarpOptions* wo = GDALCreateWarpOptions();
        wo->hSrcDS = src_.get();
        wo->hDstDS = dst.get();
        wo->nBandCount = 1;
        // These arrays must come from CPLMalloc, because GDALDestroyWarpOptions frees them.
        wo->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int)));
        wo->panSrcBands[0] = opt_.band;
        wo->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int)));
        wo->panDstBands[0] = 1;
        wo->eResampleAlg = alg;
        wo->eWorkingDataType = GDT_Float32;
        wo->dfWarpMemoryLimit = 256.0 * 1024 * 1024;
        // Without this, the source's no-data number would be blended into neighbouring cells as an
        // elevation.
        if (hasNoData) {
            wo->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double)));
            wo->padfSrcNoDataReal[0] = noData;
        }
        wo->padfDstNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double)));
        wo->padfDstNoDataReal[0] = static_cast<double>(kUnset);
        wo->papszWarpOptions = CSLSetNameValue(wo->papszWarpOptions, "INIT_DEST", "NO_DATA");
        wo->pfnTransformer = GDALGenImgProjTransform;
        wo->pTransformerArg = tr;

        GDALWarpOperation op;
        // Initialize clones the options but not the transformer, so tr is destroyed only after the
        // warp has ended.
        CPLErr e = op.Initialize(wo);
        if (e == CE_None) e = op.ChunkAndWarpImage(0, 0, w, h);
        GDALDestroyGenImgProjTransformer(tr);
        wo->pTransformerArg = nullptr;
        GDALDestroyWarpOptions(wo);
        // Thrown only after the transformer and the options are released, so a failed warp does
        // not leak them.
        if (e != CE_None) throw std::runtime_error(opt_.source + ": reading the grid failed" + gdalMessage());

        std::vector<float> buf(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        if (db->RasterIO(GF_Read, 0, 0, w, h, buf.data(), w, h, GDT_Float32, 0, 0, nullptr) != CE_None)
            throw std::runtime_error("cannot read back a window" + gdalMessage());
        for (int i = 0; i < h; ++i) {
            for (int j = 0; j < w; ++j) {
                float v = buf[static_cast<std::size_t>(i) * static_cast<std::size_t>(w) + static_cast<std::size_t>(j)];
                if (v == kUnset || std::isnan(v)) continue;
                float& a = acc[static_cast<std::size_t>(i) * kCols + static_cast<std::size_t>(p.cA - 1 + j)];
                // The first pass to supply a value wins where passes overlap, such as columns 5400
                // and 5401 of a 0..360 source.
                if (std::isnan(a)) a = v;
            }
        }
    }

    Options opt_;
    std::unique_ptr<GDALDataset> src_;
    // Geographic system of the output cells, used for each warp window.
    OGRSpatialReference dstSrs_;
    bool assumedSrs_ = false;
    long long fromSource_ = 0;
    long long filled_ = 0;
    long long clamped_ = 0;
};

}  // namespace

// Arguments are parsed before GDAL starts, so help and usage mistakes need no drivers. UsageError
// must be caught first because it is also a std::exception.
int main(int argc, char** argv) {
    try {
        Options o = parseArgs(argc, argv);
        GDALAllRegister();
        // Stops GDAL from printing its own errors; the last one stays stored for gdalMessage to
        // add to the exception text.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        return Converter(o).run();
    } catch (const UsageError& e) {
        std::cerr << "relief_to_dab: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "relief_to_dab: " << e.what() << "\n";
        return 1;
    }
}
