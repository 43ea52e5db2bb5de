// export_grids: a run's value, uncertainty and terrain grids as
// Cloud-Optimized GeoTIFF and CF NetCDF, each in EPSG:4326 with its nodata
// value and the parameter's name and units as band metadata, and the point
// listing as a GeoPackage point layer. The run's own files are only read.

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "gis/tool_support.h"

namespace {

using mv4tools::UsageError;

const char* const kUsage =
    "usage: export_grids --work DIR --project CODE --param N --out DIR [--formats LIST]\n"
    "Writes the value, uncertainty and terrain grids of the run of work area CODE\n"
    "and parameter N found in DIR as Cloud-Optimized GeoTIFF (.tif) and CF-1.8\n"
    "NetCDF (.nc) in EPSG:4326, and its point listing as a GeoPackage (.gpkg).\n"
    "  --work DIR       the working folder holding the run's grids and listing\n"
    "  --project CODE   the work-area code (ADR)\n"
    "  --param N        the parameter number (12 to 32)\n"
    "  --out DIR        where the exports go (made when missing)\n"
    "  --formats LIST   a comma-separated choice of tif, nc, gpkg (default: all)\n"
    "  -h, --help       this text\n";

// A param of 0 stands for "not given", which works because parseArgs accepts only 12 to 32.
struct Options {
    std::string work, project, out;
    int param = 0;
    bool tif = true, nc = true, gpkg = true;
};

Options parseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the value, so the loop does not take it for an option. The next argument is
        // taken as it stands, even when it begins with "--".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--work") o.work = value();
        else if (a == "--project") o.project = value();
        else if (a == "--out") o.out = value();
        else if (a == "--param") {
            const std::string v = value();
            const auto n = mv4tools::parseNumber(v);
            if (!n || *n != static_cast<int>(*n) || *n < 12 || *n > 32)
                throw UsageError("--param must be a whole number from 12 to 32, not '" + v + "'");
            o.param = static_cast<int>(*n);
        } else if (a == "--formats") {
            // Naming formats starts from none, so only the listed ones are made, and a later
            // --formats replaces an earlier one.
            o.tif = o.nc = o.gpkg = false;
            const std::string v = value();
            std::size_t start = 0;
            // With "tif,nc" the first comma is at 3, so start becomes 4; the next end is the size,
            // 6, and start 7 ends the loop. The "<=" lets an empty list or a trailing comma yield
            // an empty name, which is refused.
            while (start <= v.size()) {
                const auto end = std::min(v.find(',', start), v.size());
                const std::string f = v.substr(start, end - start);
                if (f == "tif") o.tif = true;
                else if (f == "nc") o.nc = true;
                else if (f == "gpkg") o.gpkg = true;
                else throw UsageError("--formats takes tif, nc and gpkg, not '" + f + "'");
                start = end + 1;
            }
        } else throw UsageError("unknown argument " + a);
    }
    if (o.work.empty() || o.project.empty() || o.out.empty() || o.param == 0)
        throw UsageError("--work, --project, --param and --out are needed");
    // The code becomes part of file names for reading and writing, so a separator in it would
    // point into another directory.
    if (o.project.find_first_of("/\\") != std::string::npos) throw UsageError("--project must not hold '/' or '\\'");
    return o;
}

struct GridInfo {
    std::string file;       // the ESRI ASCII grid of the run
    std::string stem;       // name of the exports, without extension
    std::string name;       // long name of the quantity
    std::string units;
    double nodata = 0;
};

// The grid in memory with its coordinate system, nodata value and metadata.
std::unique_ptr<GDALDataset> prepared(const GridInfo& g, const Options& o) {
    // Without this option the driver chooses the band type from the text of the values, and a grid
    // written in whole numbers would become an integer band.
    const char* oo[] = {"DATATYPE=Float32", nullptr};
    std::unique_ptr<GDALDataset> src(static_cast<GDALDataset*>(
        GDALOpenEx(g.file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, oo, nullptr)));
    if (!src) {
        // The error_code form of exists does not throw, so a failed lookup cannot replace the
        // message being built here.
        std::error_code ec;
        throw std::runtime_error(g.file + (std::filesystem::exists(g.file, ec) ? ": GDAL cannot read it as an ESRI ASCII grid" : ": no such file"));
    }
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    // The copy holds the values itself, so src can close on return, and the labels set below go to
    // memory and not to the run's grid.
    std::unique_ptr<GDALDataset> ds(mem->CreateCopy("", src.get(), FALSE, nullptr, nullptr, nullptr));
    if (!ds) throw std::runtime_error(g.file + ": its values cannot be read");
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    ds->SetSpatialRef(&wgs84);
    GDALRasterBand* b = ds->GetRasterBand(1);
    // This only declares which value means "no data"; no cell is changed. The value in GridInfo
    // therefore has to be the one the run wrote: -99 for value and uncertainty, 9999 for terrain.
    b->SetNoDataValue(g.nodata);
    b->SetDescription(g.name.c_str());
    b->SetUnitType(g.units.c_str());
    b->SetMetadataItem("long_name", g.name.c_str());
    b->SetMetadataItem("units", g.units.c_str());
    b->SetMetadataItem("mv4_parameter", std::to_string(o.param).c_str());
    ds->SetMetadataItem("mv4_work_area", o.project.c_str());
    return ds;
}

void writeCopy(const char* driverName, GDALDataset* ds, const std::string& path, std::vector<std::string> opts) {
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!d) throw std::runtime_error(std::string("GDAL has no ") + driverName + " driver");
    // GDAL takes options as a null-ended array of char pointers. They point into opts, which is a
    // parameter by value and stays unchanged until CreateCopy returns.
    std::vector<char*> o;
    for (auto& s : opts) o.push_back(s.data());
    o.push_back(nullptr);
    // Clears an earlier export, so a failed copy does not leave the old file looking like a new
    // one. A missing file is no error here, but one that cannot be removed throws.
    std::filesystem::remove(path);
    std::unique_ptr<GDALDataset> out(d->CreateCopy(path.c_str(), ds, FALSE, o.data(), nullptr, nullptr));
    if (!out) throw std::runtime_error(path + ": cannot be written (" + CPLGetLastErrorMsg() + ")");
    // The NC_GLOBAL# prefix addresses an attribute of the whole netCDF file instead of one
    // variable, and it has to be set while the dataset is open.
    if (std::string(driverName) == "netCDF") out->SetMetadataItem("NC_GLOBAL#Conventions", "CF-1.8");
    // Closing the dataset completes the file, so run() prints the name only after this function
    // has returned.
    out.reset();
}

// The point listing: a title line, then latitude, longitude, value and
// coast distance (km) of every cell centre, comma-separated.
void writePoints(const std::string& listing, const std::string& path, const std::string& layerName) {
    std::ifstream in(listing, std::ios::binary);
    if (!in) throw std::runtime_error(listing + ": cannot be read");
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName("GPKG");
    if (!d) throw std::runtime_error("GDAL has no GPKG driver");
    std::filesystem::remove(path);
    // Zero size, zero bands and an unknown type ask GDAL for a dataset without raster, to hold
    // vector layers only.
    std::unique_ptr<GDALDataset> ds(d->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds) throw std::runtime_error(path + ": cannot be written");
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    OGRLayer* layer = ds->CreateLayer(layerName.c_str(), &wgs84, wkbPoint, nullptr);
    if (!layer) throw std::runtime_error(path + ": cannot make layer " + layerName);
    // The order here fixes the field indexes 0 to 3 used by SetField below, and has to agree with
    // the names in the error message.
    for (const char* name : {"cellLAT", "cellLON", "cellVAL", "cellPRXkm"}) {
        OGRFieldDefn f(name, OFTReal);
        layer->CreateField(&f);
    }
    std::string line;
    long n = 0, written = 0;
    // The title is required but its text is not checked. Counting it makes n the line number in
    // the file, as the error messages give it.
    if (!std::getline(in, line)) throw std::runtime_error(listing + ": empty, no title line");
    ++n;
    // One transaction spans all points; otherwise SQLite, which underlies a GeoPackage, would
    // commit every insert by itself, which is far slower.
    if (layer->StartTransaction() != OGRERR_NONE) throw std::runtime_error(path + ": cannot be written");
    while (std::getline(in, line)) {
        ++n;
        // The stream is binary, so a CR LF line still ends in CR here. Lines left empty or holding
        // only blanks are skipped but stay counted in n.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        double v[4];
        std::size_t start = 0;
        for (int k = 0; k < 4; ++k) {
            // For "40.5,1.25,7,3" the first end is 4 and start moves to 5; the fourth field runs
            // to the end of the line. A missing comma gives npos, which is refused before start is
            // computed from it.
            const auto end = k < 3 ? line.find(',', start) : line.size();
            static const char* const names[] = {"cellLAT", "cellLON", "cellVAL", "cellPRXkm"};
            const auto x = end == std::string::npos ? std::nullopt : mv4tools::parseNumber(line.substr(start, end - start));
            if (!x) throw std::runtime_error(listing + ": line " + std::to_string(n) + ", field " + names[k] + ": not a number");
            v[k] = *x;
            start = end + 1;
        }
        OGRFeature f(layer->GetLayerDefn());
        f.SetField(0, v[0]);
        f.SetField(1, v[1]);
        // A cell without estimate holds the null value -99: no value in a GIS.
        if (v[2] == -99.0) f.SetFieldNull(2);
        else f.SetField(2, v[2]);
        f.SetField(3, v[3]);
        // The listing has latitude first, but a point takes x and then y, so longitude v[1] comes
        // before latitude v[0].
        OGRPoint p(v[1], v[0]);
        f.SetGeometry(&p);
        if (layer->CreateFeature(&f) != OGRERR_NONE) throw std::runtime_error(path + ": cannot write point " + std::to_string(n - 1));
        ++written;
    }
    if (layer->CommitTransaction() != OGRERR_NONE) throw std::runtime_error(path + ": cannot be written");
    std::cout << "export_grids: " << path << ": " << written << " points\n";
}

int run(int argc, char** argv) {
    // Arguments are checked before the GDAL drivers are loaded and before any directory is made,
    // so a usage mistake leaves nothing behind.
    const Options o = parseArgs(argc, argv);
    GDALAllRegister();
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");  // nothing is written beside the run's files
    auto info = mv4tools::paramInfo(o.param);
    const std::string suffix = info ? info->suffix : "   ";
    std::string pname = "P";  // a parameter without a suffix has no name either
    if (info) pname = info->name;
    else pname += std::to_string(o.param);
    const std::string units = info ? info->unit : "";
    const std::string dir = o.work + "/";
    // For project ADR without a table entry the suffix is three blanks, so the files read are
    // "ADR_   _.asc", "ADR_   u.asc" and "ADR_   _.txt". The terrain grid carries no suffix and is
    // ADR_ITPb.asc for every parameter.
    const std::string tag = o.project + "_" + suffix;
    std::vector<GridInfo> grids = {
        {dir + tag + "_.asc", tag + "_value", pname, units, -99.0},
        {dir + tag + "u.asc", tag + "u_uncertainty", pname + " total uncertainty", units, -99.0},
        {dir + o.project + "_ITPb.asc", o.project + "_ITPb_terrain", "Terrain depth", "m", 9999.0},
    };
    std::filesystem::create_directories(o.out);
    for (const auto& g : grids) {
        // Each grid is read once and serves both raster formats. This happens whatever formats are
        // chosen, so an unreadable grid ends the run even with --formats gpkg; exports finished
        // before that stay in place.
        auto ds = prepared(g, o);
        const std::string base = o.out + "/" + g.stem;
        if (o.tif) {
            // The COG driver can only copy a finished dataset, not be filled band by band, which
            // the labelled copy in memory suits.
            writeCopy("COG", ds.get(), base + ".tif", {"COMPRESS=DEFLATE"});
            std::cout << "export_grids: " << base << ".tif\n";
        }
        if (o.nc) {
            writeCopy("netCDF", ds.get(), base + ".nc", {"FORMAT=NC4", "COMPRESS=DEFLATE"});
            std::cout << "export_grids: " << base << ".nc\n";
        }
    }
    if (o.gpkg) writePoints(dir + tag + "_.txt", o.out + "/" + tag + "_points.gpkg", tag + "_points");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Usage mistakes end with status 2 and the usage text, other failures with status 1 and
        // the message alone, so a calling script can tell them apart.
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "export_grids: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "export_grids: " << e.what() << "\n";
        return 1;
    }
}
