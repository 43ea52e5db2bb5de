// proximity_grid: a work area's coastal proximity grid in seconds. For every
// map cell the great-circle distance from its centre to the nearest
// shoreline, in degrees at 109.92 km per degree, and 0 on land and on every
// cell the shoreline crosses: the grid make_proximity_grid.sh makes with
// gmt grdmath LDISTG, on all cores.
//
// The shoreline (GSHHG through GMT, or the rings of any land polygons OGR
// reads) is cut into points no further apart than a small fraction of a
// cell; the points, as unit vectors, go into a k-d tree. Each sea cell asks
// the tree for the nearest point and then measures the exact distance to the
// two shoreline pieces beside it, so the distance is that to the line, not
// to the points. The GSHHG shoreline is taken from a box around the map
// that grows until every cell's nearest shoreline lies nearer than the box's
// edge, so a shoreline beyond the map is never missed.

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nanoflann.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "gis/tool_support.h"

namespace {

using mv4tools::parseNumber;
using mv4tools::UsageError;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kKmPerDegree = 109.92;   // the system's degree of latitude

const char* const kUsage =
    "usage: proximity_grid (--settings FILE | --lonmn X --latmn Y --cols N --rows M --cell D)\n"
    "                      --out FILE [--resolution f|h|i|l|c] [--keep-lakes] [--coast FILE]\n"
    "                      [--threads N]\n"
    "Writes the coastal proximity grid of a work area (ESRI ASCII, the map's\n"
    "cells): the distance from each cell centre to the nearest shoreline in\n"
    "degrees at 109.92 km per degree, 0 on land and on cells the shoreline\n"
    "crosses. Uses every core.\n"
    "  --settings FILE    the map box from the work area's settings file\n"
    "  --lonmn, --latmn   west and south edges of the map, degrees\n"
    "  --cols, --rows     columns and rows of the map\n"
    "  --cell             cell size, degrees\n"
    "  --out FILE         the proximity grid to write\n"
    "  --resolution       GSHHG resolution (default h)\n"
    "  --keep-lakes       GSHHG lakes count as water (default: land, 0)\n"
    "  --coast FILE       land polygons GDAL reads (shapefile, GeoPackage, ...)\n"
    "                     instead of GSHHG; land is what they cover\n"
    "  --threads N        use N threads (default: every core)\n"
    "  -h, --help         this text\n";

struct Options {
    std::string settings, out, coast;
    std::string lonmnText, latmnText, cellText, colsText, rowsText;
    char resolution = 'h';
    bool keepLakes = false;
    int threads = 0;
};

Options parseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--settings") o.settings = value();
        else if (a == "--lonmn") o.lonmnText = value();
        else if (a == "--latmn") o.latmnText = value();
        else if (a == "--cols") o.colsText = value();
        else if (a == "--rows") o.rowsText = value();
        else if (a == "--cell") o.cellText = value();
        else if (a == "--out") o.out = value();
        else if (a == "--coast") o.coast = value();
        else if (a == "--keep-lakes") o.keepLakes = true;
        else if (a == "--resolution") {
            const std::string r = value();
            if (r.size() != 1 || std::string("fhilc").find(r[0]) == std::string::npos)
                throw UsageError("--resolution must be one of f h i l c, not '" + r + "'");
            o.resolution = r[0];
        } else if (a == "--threads") {
            const auto n = parseNumber(value());
            if (!n || *n < 1 || *n > 1024 || *n != std::floor(*n)) throw UsageError("--threads must be a whole number from 1");
            o.threads = static_cast<int>(*n);
        } else throw UsageError("unknown argument " + a);
    }
    if (o.out.empty()) throw UsageError("--out is needed");
    return o;
}

// The map's cells; the header texts are written as they were given.
struct Grid {
    std::string lonmnText, latmnText, cellText;
    double lonmn = 0, latmn = 0, cell = 0;
    int cols = 0, rows = 0;
    double lonCentre(int c) const { return lonmn + (c + 0.5) * cell; }      // c from 0 at the west
    double latCentre(int r) const { return latmn + (rows - r - 0.5) * cell; }  // r from 0 at the north
};

Grid gridFrom(Options& o) {
    if (!o.settings.empty()) {
        auto need = [&](const char* key, int width) {
            auto v = mv4tools::settingValue(o.settings, key, width);
            if (!v) throw std::runtime_error(o.settings + ": no line sets " + key);
            return *v;
        };
        o.lonmnText = need("lonMN", 10);
        o.latmnText = need("latMN", 10);
        o.colsText = need("nCOLS", 4);
        o.rowsText = need("nROWS", 4);
        o.cellText = need("dgCELLsz", 8);
    }
    Grid g;
    auto real = [](const std::string& text, const char* what) {
        const auto v = parseNumber(text);
        if (!v) throw UsageError(std::string("--") + what + " must be a number, not '" + text + "'");
        return *v;
    };
    auto whole = [&](const std::string& text, const char* what) {
        const auto v = parseNumber(text);
        if (!v || *v != std::floor(*v) || *v < 1 || *v > 1e6)
            throw UsageError(std::string("--") + what + " must be a whole number from 1, not '" + text + "'");
        return static_cast<int>(*v);
    };
    g.lonmnText = o.lonmnText;
    g.latmnText = o.latmnText;
    g.cellText = o.cellText;
    g.lonmn = real(o.lonmnText, "lonmn");
    g.latmn = real(o.latmnText, "latmn");
    g.cell = real(o.cellText, "cell");
    g.cols = whole(o.colsText, "cols");
    g.rows = whole(o.rowsText, "rows");
    if (!(g.cell > 0)) throw UsageError("--cell must be above 0, not '" + o.cellText + "'");
    if (g.latmn < -90 || g.latmn + g.rows * g.cell > 90.0000001)
        throw UsageError("the map reaches beyond the poles");
    return g;
}

using Vec3 = std::array<double, 3>;

Vec3 unitVector(double lonDeg, double latDeg) {
    const double la = latDeg * kDeg, lo = lonDeg * kDeg;
    return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
// The angle between two unit vectors, accurate at small and large angles alike.
double angle(const Vec3& a, const Vec3& b) { return std::atan2(norm(cross(a, b)), dot(a, b)); }

// The nearest point of a shoreline piece to p and the angle to it.
struct Nearest {
    double angle = 10.0;  // radians; 10 is further than anything on the sphere
    Vec3 at{};
    void take(const Vec3& p, const Vec3& q) {
        const double x = ::angle(p, q);
        if (x < angle) {
            angle = x;
            at = q;
        }
    }
};

// Takes the nearest point of the great-circle arc from a to b into `best`.
void nearestOnArc(const Vec3& p, const Vec3& a, const Vec3& b, Nearest& best) {
    best.take(p, a);
    best.take(p, b);
    Vec3 n = cross(a, b);
    const double len = norm(n);
    if (len < 1e-15) return;
    for (double& x : n) x /= len;
    // p's foot on the great circle lies within the arc when it is on a's
    // far side seen from b and on b's far side seen from a.
    const double off = dot(p, n);
    Vec3 foot = {p[0] - off * n[0], p[1] - off * n[1], p[2] - off * n[2]};
    const double f = norm(foot);
    if (f < 1e-15) return;
    for (double& x : foot) x /= f;
    if (dot(cross(a, foot), n) >= 0 && dot(cross(foot, b), n) >= 0) best.take(p, foot);
}

// The distance in km along the WGS 84 ellipsoid over a short arc from p to
// q: the angle times the ellipsoid's radius of curvature in the arc's
// direction at its middle latitude. Shorelines a degree or two away are
// measured to a few metres so; a plain sphere is off by up to 0.3 per cent
// at mid latitudes, east-west longer than north-south.
double ellipsoidKm(const Vec3& p, const Vec3& q, double angleRad) {
    constexpr double a = 6378.137, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double latP = std::asin(std::clamp(p[2], -1.0, 1.0)), latQ = std::asin(std::clamp(q[2], -1.0, 1.0));
    const double mid = (latP + latQ) / 2;
    const double dlon = std::atan2(q[1], q[0]) - std::atan2(p[1], p[0]);
    const double y = std::sin(dlon) * std::cos(latQ);
    const double x = std::cos(latP) * std::sin(latQ) - std::sin(latP) * std::cos(latQ) * std::cos(dlon);
    const double az = std::atan2(y, x);
    const double w = 1 - e2 * std::sin(mid) * std::sin(mid);
    const double m = a * (1 - e2) / (w * std::sqrt(w)), n = a / std::sqrt(w);
    const double c = std::cos(az), s = std::sin(az);
    return angleRad / (c * c / m + s * s / n);
}

// Shoreline lines, lon/lat degrees, each a run of vertices.
using Line = std::vector<std::array<double, 2>>;

// The shoreline cut into points; each point remembers its neighbours on the
// same line, so the exact distance to the line can be measured around it.
struct Shore {
    std::vector<Vec3> pts;
    std::vector<int> prev, next;  // -1 at a line's ends
    std::size_t kdtree_get_point_count() const { return pts.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t d) const { return pts[i][d]; }
    template <class B>
    bool kdtree_get_bbox(B&) const { return false; }

    void add(const Line& line, double spacingDeg) {
        int last = -1;
        auto push = [&](const Vec3& v) {
            const int k = static_cast<int>(pts.size());
            pts.push_back(v);
            prev.push_back(last);
            next.push_back(-1);
            if (last >= 0) next[static_cast<std::size_t>(last)] = k;
            last = k;
        };
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Vec3 b = unitVector(line[i][0], line[i][1]);
            if (i > 0) {
                const Vec3 a = unitVector(line[i - 1][0], line[i - 1][1]);
                const double w = angle(a, b);
                const int pieces = static_cast<int>(std::ceil(w / (spacingDeg * kDeg)));
                // Points along the arc by spherical interpolation.
                for (int k = 1; k < pieces; ++k) {
                    const double t = static_cast<double>(k) / pieces;
                    const double s = std::sin(w);
                    const double fa = std::sin((1 - t) * w) / s, fb = std::sin(t * w) / s;
                    push({fa * a[0] + fb * b[0], fa * a[1] + fb * b[1], fa * a[2] + fb * b[2]});
                }
            }
            push(b);
        }
    }
};

using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Shore>, Shore, 3, unsigned>;

// The shortest radius of curvature of the ellipsoid at latitudes from
// `from` to `to` degrees: the meridian's, least nearest the equator.
double leastRadiusKm(double from, double to) {
    constexpr double a = 6378.137, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double lat = from <= 0 && to >= 0 ? 0.0 : std::min(std::fabs(from), std::fabs(to)) * kDeg;
    const double w = 1 - e2 * std::sin(lat) * std::sin(lat);
    return a * (1 - e2) / (w * std::sqrt(w));
}

// The distance in km along the ellipsoid from p (at latDeg) to the nearest
// shoreline, and the angle to the point nearest on the sphere. The
// nearest on the sphere need not be the nearest on the ellipsoid (a shore
// due north and one due east at almost the same angle), so every point
// that could be nearer on the ellipsoid is measured too.
struct ShoreDistance {
    double km = 0;
    double angle = 0;  // radians, on the sphere
};
ShoreDistance nearestShore(const KdTree& tree, const Shore& shore, const Vec3& p, double latDeg, double spacingRad,
                           std::vector<std::pair<unsigned, double>>& found) {
    unsigned idx = 0;
    double chordSquared = 0;  // squared chord to the nearest shore point
    nanoflann::KNNResultSet<double, unsigned> result(1);
    result.init(&idx, &chordSquared);
    tree.findNeighbors(result, p.data(), nanoflann::SearchParams(10));
    auto around = [&](unsigned i) {
        Nearest best;
        const Vec3& q = shore.pts[i];
        best.take(p, q);
        const int before = shore.prev[i], after = shore.next[i];
        if (before >= 0) nearestOnArc(p, shore.pts[static_cast<std::size_t>(before)], q, best);
        if (after >= 0) nearestOnArc(p, q, shore.pts[static_cast<std::size_t>(after)], best);
        return best;
    };
    const Nearest first = around(idx);
    ShoreDistance d{ellipsoidKm(p, first.at, first.angle), first.angle};
    if (first.angle == 0) return d;
    // A point nearer on the ellipsoid lies within this angle on the sphere,
    // and the nearest point of its line within half a spacing of a point.
    const double window = first.angle * 1.02 / kDeg;
    const double reach = d.km / leastRadiusKm(latDeg - window, latDeg + window) + spacingRad;
    const double chord = 2 * std::sin(std::min(reach, kPi) / 2);
    found.clear();
    tree.radiusSearch(p.data(), chord * chord, found, nanoflann::SearchParams(32, 0, false));
    for (const auto& [i, unused] : found) {
        const Nearest n = around(i);
        d.km = std::min(d.km, ellipsoidKm(p, n.at, n.angle));
    }
    return d;
}

std::string fmtRegion(double w, double e, double s, double n) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.10g/%.10g/%.10g/%.10g", w, e, s, n);
    return buf;
}

void runGmt(const std::vector<std::string>& args, const std::string& out, const std::string& tmp) {
    std::vector<std::string> argv = {"gmt"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string err = tmp + "/gmt.err";
    const int rc = mv4tools::runProgram(argv, out, err);
    if (rc != 0) {
        std::ifstream e(err);
        std::string first;
        std::getline(e, first);
        throw std::runtime_error("gmt " + args[0] + " failed" + (rc < 0 ? " to start (is GMT installed?)" : "") +
                                 (first.empty() ? "" : ": " + first));
    }
}

// GSHHG shorelines in a box, as GMT gives them: segments headed by ">".
std::vector<Line> gshhgLines(const std::string& region, char res, const std::string& tmp) {
    const std::string file = tmp + "/coast.txt";
    runGmt({"coast", "-R" + region, std::string("-D") + res, "-W", "-M"}, file, tmp);
    std::ifstream in(file);
    std::vector<Line> lines;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty()) continue;
        if (text[0] == '>') {
            lines.emplace_back();
            continue;
        }
        std::istringstream s(text);
        double lon, lat;
        if (!(s >> lon >> lat)) continue;
        if (lines.empty()) lines.emplace_back();
        lines.back().push_back({lon, lat});
    }
    return lines;
}

// Land cells (1) from GMT's land mask: sea 1, land 0 and cells crossed by
// the shoreline 0, as the script makes it.
std::vector<unsigned char> gshhgSea(const Grid& g, char res, bool keepLakes, const std::string& tmp) {
    const std::string region = fmtRegion(g.lonmn, g.lonmn + g.cols * g.cell, g.latmn, g.latmn + g.rows * g.cell);
    const std::string mask = tmp + "/mask.nc", values = tmp + "/mask.txt";
    runGmt({"grdlandmask", "-R" + region, "-I" + g.cellText, "-r", std::string("-D") + res,
            keepLakes ? "-N1/0/1/0/1" : "-N1/0/0/0/0", "-E0", "-G" + mask},
           "", tmp);
    runGmt({"grd2xyz", mask, "-ZTLa"}, values, tmp);
    std::ifstream in(values);
    std::vector<unsigned char> sea;
    sea.reserve(static_cast<std::size_t>(g.cols) * static_cast<std::size_t>(g.rows));
    std::string v;
    while (in >> v) sea.push_back(v == "1" || v == "1.0" ? 1 : 0);
    if (sea.size() != static_cast<std::size_t>(g.cols) * static_cast<std::size_t>(g.rows))
        throw std::runtime_error("GMT gave " + std::to_string(sea.size()) + " mask values for a grid of " +
                                 std::to_string(g.cols) + " x " + std::to_string(g.rows) + " cells");
    return sea;
}

// Land polygons of an OGR source: their rings are the shoreline, land is
// what they cover (cell centre inside) and every cell a ring touches.
void ogrCoast(const std::string& file, const Grid& g, std::vector<Line>& lines, std::vector<unsigned char>& sea) {
    GDALAllRegister();
    std::unique_ptr<GDALDataset> ds(
        static_cast<GDALDataset*>(GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!ds) {
        std::error_code ec;
        throw std::runtime_error(file + (std::filesystem::exists(file, ec) ? ": GDAL cannot open it as a vector source" : ": no such file"));
    }
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::vector<std::unique_ptr<OGRGeometry>> areas, rings;
    auto addLine = [&](const OGRLineString* ls) {
        Line line;
        for (int i = 0; i < ls->getNumPoints(); ++i) line.push_back({ls->getX(i), ls->getY(i)});
        if (line.size() >= 2) lines.push_back(std::move(line));
        rings.emplace_back(ls->clone());
    };
    for (auto* layer : ds->GetLayers()) {
        std::unique_ptr<OGRCoordinateTransformation> ct;
        if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
            OGRSpatialReference src(*srs);
            src.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (!src.IsSame(&wgs84)) {
                ct.reset(OGRCreateCoordinateTransformation(&src, &wgs84));
                if (!ct) throw std::runtime_error(file + ": layer " + layer->GetName() + ": no transformation to EPSG:4326");
            }
        }
        layer->ResetReading();
        for (auto& feature : *layer) {
            const OGRGeometry* geom = feature->GetGeometryRef();
            if (!geom) continue;
            std::unique_ptr<OGRGeometry> gg(geom->clone());
            if (ct && gg->transform(ct.get()) != OGRERR_NONE)
                throw std::runtime_error(file + ": feature " + std::to_string(feature->GetFID()) + ": cannot be transformed to EPSG:4326");
            const auto flat = wkbFlatten(gg->getGeometryType());
            std::vector<const OGRPolygon*> polys;
            if (flat == wkbPolygon) polys.push_back(gg->toPolygon());
            else if (flat == wkbMultiPolygon)
                for (const auto* p : *gg->toMultiPolygon()) polys.push_back(p);
            else if (flat == wkbLineString) addLine(gg->toLineString());
            else if (flat == wkbMultiLineString)
                for (const auto* l : *gg->toMultiLineString()) addLine(l);
            for (const auto* p : polys)
                for (const auto* ring : *p) addLine(ring);
            if (!polys.empty()) areas.push_back(std::move(gg));
        }
    }
    if (lines.empty()) throw std::runtime_error(file + ": holds no polygon or line to take as shoreline");
    // Land and shoreline burnt into a raster of the map's cells.
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    std::unique_ptr<GDALDataset> r(mem->Create("", g.cols, g.rows, 1, GDT_Byte, nullptr));
    double gt[6] = {g.lonmn, g.cell, 0, g.latmn + g.rows * g.cell, 0, -g.cell};
    r->SetGeoTransform(gt);
    r->GetRasterBand(1)->Fill(1);
    int band = 1;
    double zero = 0;
    auto burn = [&](std::vector<std::unique_ptr<OGRGeometry>>& geoms, bool touched) {
        if (geoms.empty()) return;
        std::vector<OGRGeometryH> handles;
        std::vector<double> values(geoms.size(), zero);
        for (auto& x : geoms) handles.push_back(OGRGeometry::ToHandle(x.get()));
        char** opts = touched ? CSLSetNameValue(nullptr, "ALL_TOUCHED", "TRUE") : nullptr;
        const CPLErr e = GDALRasterizeGeometries(GDALDataset::ToHandle(r.get()), 1, &band, static_cast<int>(handles.size()),
                                                 handles.data(), nullptr, nullptr, values.data(), opts, nullptr, nullptr);
        CSLDestroy(opts);
        if (e != CE_None) throw std::runtime_error(file + ": rasterizing the land failed");
    };
    burn(areas, false);
    burn(rings, true);
    sea.assign(static_cast<std::size_t>(g.cols) * static_cast<std::size_t>(g.rows), 0);
    if (r->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, g.cols, g.rows, sea.data(), g.cols, g.rows, GDT_Byte, 0, 0) != CE_None)
        throw std::runtime_error("reading the land raster back failed");
}

// The angle from a cell centre to the nearest edge of a lon/lat box around it.
double angleToBoxEdge(double lon, double lat, double w, double e, double s, double n, bool global) {
    if (global) return 10.0;  // no edge: more than any distance on the sphere
    double best = std::min(lat - s, n - lat) * kDeg;
    for (double dlon : {lon - w, e - lon}) {
        const double d = std::min(dlon * kDeg, kPi / 2);
        best = std::min(best, std::asin(std::sin(d) * std::cos(lat * kDeg)));
    }
    return best;
}

int run(int argc, char** argv) {
    const auto t0 = std::chrono::steady_clock::now();
    Options o = parseArgs(argc, argv);
    const Grid g = gridFrom(o);
    const std::size_t nCells = static_cast<std::size_t>(g.cols) * static_cast<std::size_t>(g.rows);
    mv4tools::TempFolder tmp("proximity_grid.");
    setenv("GMT_TMPDIR", tmp.path().c_str(), 1);
    setenv("GMT_SESSION_NAME", ("prx" + std::to_string(getpid())).c_str(), 1);

    // Points along the shoreline no further apart than a fortieth of a cell
    // (and 0.005 degrees): the exact measure beside the nearest one does the rest.
    const double spacing = std::min(0.005, g.cell / 40);
    std::vector<unsigned char> sea;
    std::vector<double> km(nCells, 0.0);
    tbb::task_arena arena(o.threads > 0 ? o.threads : tbb::task_arena::automatic);

    auto measure = [&](const Shore& shore, double w, double e, double s, double n, bool global) {
        KdTree tree(3, shore, nanoflann::KDTreeSingleIndexAdaptorParams(16));
        std::atomic<bool> beyond{false};
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, g.rows), [&](const tbb::blocked_range<int>& rr) {
                std::vector<std::pair<unsigned, double>> found;
                for (int r = rr.begin(); r != rr.end(); ++r) {
                    const double lat = g.latCentre(r);
                    for (int c = 0; c < g.cols; ++c) {
                        const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(g.cols) + static_cast<std::size_t>(c);
                        if (!sea[k]) continue;
                        const double lon = g.lonCentre(c);
                        const ShoreDistance d = nearestShore(tree, shore, unitVector(lon, lat), lat, spacing * kDeg, found);
                        km[k] = d.km;
                        // A shoreline beyond the box could be nearer still.
                        if (d.angle * 1.02 >= angleToBoxEdge(lon, lat, w, e, s, n, global)) beyond = true;
                    }
                }
            });
        });
        return !beyond;
    };

    if (!o.coast.empty()) {
        std::vector<Line> lines;
        ogrCoast(o.coast, g, lines, sea);
        Shore shore;
        for (const auto& l : lines) shore.add(l, spacing);
        measure(shore, 0, 0, 0, 0, true);
    } else {
        sea = gshhgSea(g, o.resolution, o.keepLakes, tmp.path());
        const double e = g.lonmn + g.cols * g.cell, n = g.latmn + g.rows * g.cell;
        bool anySea = std::find(sea.begin(), sea.end(), 1) != sea.end();
        for (double margin = std::max(1.0, 4 * g.cell); anySea; margin *= 3) {
            const double bs = std::max(-90.0, g.latmn - margin), bn = std::min(90.0, n + margin);
            const bool global = (e - g.lonmn) + 2 * margin >= 360 || (bs <= -90 && bn >= 90);
            const double bw = global ? -180 : g.lonmn - margin, be = global ? 180 : e + margin;
            const auto lines = gshhgLines(fmtRegion(bw, be, global ? -90 : bs, global ? 90 : bn), o.resolution, tmp.path());
            Shore shore;
            for (const auto& l : lines) shore.add(l, spacing);
            if (shore.pts.empty()) {
                if (global) throw std::runtime_error("GMT gave no shoreline at all");
                continue;
            }
            if (measure(shore, bw, be, bs, bn, global) || global) break;
        }
    }

    // Values north to south, west to east, four decimals and a blank after
    // every value, as the GMT script writes them.
    std::filesystem::path out(o.out);
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
    const std::string part = o.out + ".part";
    {
        std::ofstream f(part, std::ios::binary);
        if (!f) throw std::runtime_error(part + ": cannot be written");
        f << "ncols         " << g.cols << "\r\n"
          << "nrows         " << g.rows << "\r\n"
          << "xllcorner     " << g.lonmnText << "\r\n"
          << "yllcorner     " << g.latmnText << "\r\n"
          << "cellsize      " << g.cellText << "\r\n"
          << "NODATA_value  -9999\r\n";
        std::string row;
        char buf[64];
        for (int r = 0; r < g.rows; ++r) {
            row.clear();
            for (int c = 0; c < g.cols; ++c) {
                const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(g.cols) + static_cast<std::size_t>(c);
                const double deg = sea[k] ? km[k] / kKmPerDegree : 0.0;
                std::snprintf(buf, sizeof buf, "%.4f ", deg);
                row += buf;
            }
            row += "\r\n";
            f << row;
        }
        f.close();
        if (!f) throw std::runtime_error(part + ": cannot be written");
    }
    std::filesystem::rename(part, o.out);
    const auto atSea = static_cast<std::size_t>(std::count(sea.begin(), sea.end(), 1));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("proximity_grid: %s: %zu cells, %zu at sea, %zu land or coast (%.1f s)\n", o.out.c_str(), nCells, atSea,
                nCells - atSea, secs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "proximity_grid: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "proximity_grid: " << e.what() << "\n";
        return 1;
    }
}
