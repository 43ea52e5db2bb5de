// demo_synth: the synthetic relief and point samples of the ADR demo work
// area. Nothing here is measured: depths and sediments are made up, but they
// follow the real coastline of the committed 2-arc-minute land grid (shallow
// shelf along the shore, the shallow northern Adriatic, the Jabuka and South
// Adriatic pits, the deep Tyrrhenian and Ionian corners), and the sediments
// have smooth spatial structure. The output depends only on the land grid,
// the station count and the seed.
//
//   demo_synth --land ADR_land_2m.asc --relief ETOPO2.dab --samples ADR_WWD.txt
//              [--stations 3000] [--seed 20240917]

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "relief/relief_file_writer.h"

namespace {

// Builds a relief file and a point sample file from one land grid. The grid is read and checked,
// then each of its cells gets a signed distance to the coast. That distance and a position go
// through elevation(), which gives both the relief values and the water depth at each sample, so
// the two files describe the same sea floor. The distances must be filled in before either output
// is made. Failures are thrown as exceptions and end in main as a message and status 1.
constexpr double kKmPerDegree = 109.92;
constexpr double kPi = 3.14159265358979323846;

// The land grid: 1 land, 0 sea, on cells of the relief file's own layout.
struct LandGrid {
    // ncols and nrows start at 0 so that a header without them is refused later.
    int ncols = 0, nrows = 0;
    double xll = 0, yll = 0, cell = 0;
    int row0 = 0, col0 = 0;            // relief row and column of the north-west cell, less 1
    std::vector<unsigned char> land;   // row 0 is the northern row
    std::vector<float> signedKm;       // distance to the coast: + at sea, - on land

    bool inside(int i, int j) const { return i >= 0 && i < nrows && j >= 0 && j < ncols; }
    std::size_t at(int i, int j) const { return static_cast<std::size_t>(i) * static_cast<std::size_t>(ncols) + static_cast<std::size_t>(j); }
    // Rows count from the north while yll is the southern edge, hence the subtraction; the half
    // cell leads to the cell centre. With yll 40, 180 rows and cells of 1/30 degree, row 0 lies at
    // 40 + 179.5/30 = 45.9833.
    double latOf(int i) const { return yll + (nrows - i - 0.5) * cell; }
    double lonOf(int j) const { return xll + (j + 0.5) * cell; }
    // Sets i and j even when it returns false, so test the result before using them as an index.
    // floor matters here: a position just north or west of the grid gives -1 and is refused, where
    // a plain cast would round it to 0 and take it as inside.
    bool cellOf(double lat, double lon, int& i, int& j) const {
        i = static_cast<int>(std::floor((yll + nrows * cell - lat) / cell));
        j = static_cast<int>(std::floor((lon - xll) / cell));
        return inside(i, j);
    }
};

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

// Reads exactly six header lines, in any order and with keys in any case, then the values row by
// row from the north-west cell. A file without the nodata line fails, because its first data row
// is then taken for a header line.
LandGrid readLand(const std::string& path) {
    std::ifstream f(path);
    if (!f) fail(path + ": cannot be read");
    LandGrid g;
    double nodata = -9999;
    std::string line;
    for (int k = 1; k <= 6; ++k) {
        if (!std::getline(f, line)) fail(path + ": line " + std::to_string(k) + ": header ends early");
        std::istringstream s(line);
        std::string key;
        double v;
        if (!(s >> key >> v)) fail(path + ": line " + std::to_string(k) + ": not a header line: " + line);
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (key == "ncols") g.ncols = static_cast<int>(v);
        else if (key == "nrows") g.nrows = static_cast<int>(v);
        else if (key == "xllcorner") g.xll = v;
        else if (key == "yllcorner") g.yll = v;
        else if (key == "cellsize") g.cell = v;
        else if (key == "nodata_value") nodata = v;
        else fail(path + ": line " + std::to_string(k) + ": unknown header field " + key);
    }
    if (g.ncols <= 0 || g.nrows <= 0) fail(path + ": ncols and nrows must be above 0");
    // Allows for the rounded decimals of the header: 0.0333333333 * 30 is off from 1 by 1e-9 and
    // passes, 0.0333 is off by 1e-3 and fails.
    if (std::fabs(g.cell * 30.0 - 1.0) > 1e-6) fail(path + ": cellsize must be 2 arc minutes (0.0333333333)");
    // Counts cells from 90 N down to the northern edge and from 180 W to the western edge. A
    // north-west corner at 46 N, 12 E gives (90 - 46) * 30 = 1320 and (12 + 180) * 30 = 5760.
    double r0 = (90.0 - (g.yll + g.nrows * g.cell)) * 30.0, c0 = (g.xll + 180.0) * 30.0;
    if (std::fabs(r0 - std::round(r0)) > 1e-4 || std::fabs(c0 - std::round(c0)) > 1e-4)
        fail(path + ": the corner must lie on the 2-arc-minute cell edges");
    // Rounded, not cut off: a value of 1319.9999 within the tolerance must become 1320, or the
    // grid would sit one row too far north.
    g.row0 = static_cast<int>(std::lround(r0));
    g.col0 = static_cast<int>(std::lround(c0));
    // writeRelief uses col0 + j as an index into a full relief row without a further check, so it
    // relies on this test.
    if (g.row0 < 0 || g.row0 + g.nrows > mv4tools::kRows || g.col0 < 0 || g.col0 + g.ncols > mv4tools::kCols)
        fail(path + ": the grid must lie inside -180..180 E, -90..90 N");
    // Once checked, the rounded header value gives way to the full-precision one, so that the
    // error does not add up over the rows and columns in latOf, lonOf and cellOf.
    g.cell = 1.0 / 30.0;
    g.land.resize(static_cast<std::size_t>(g.ncols) * static_cast<std::size_t>(g.nrows));
    for (std::size_t k = 0; k < g.land.size(); ++k) {
        double v;
        if (!(f >> v)) fail(path + ": value " + std::to_string(k + 1) + " of " + std::to_string(g.land.size()) + " is missing or not a number");
        // Nodata cells and values other than 0 count as land, so no station is placed on a cell of
        // unknown kind.
        g.land[k] = (v == nodata || v != 0.0) ? 1 : 0;
    }
    return g;
}

// Distance from every cell centre to the nearest cell centre across the
// coast, less half a cell, in km: so the coast lies halfway between them.
void signedDistances(LandGrid& g) {
    struct P { float lat, lon; };
    // Cells with a side neighbour of the other kind. The nearest cell across the coast is one of
    // these, since a step from it towards the searching cell would reach a nearer cell, which must
    // be of the searching cell's own kind. Searching the two lists therefore gives the same result
    // as searching the whole grid.
    std::vector<P> seaEdge, landEdge;
    for (int i = 0; i < g.nrows; ++i) {
        for (int j = 0; j < g.ncols; ++j) {
            bool l = g.land[g.at(i, j)] != 0, edge = false;
            const int di[4] = {-1, 1, 0, 0}, dj[4] = {0, 0, -1, 1};
            for (int k = 0; k < 4 && !edge; ++k) {
                int a = i + di[k], b = j + dj[k];
                // Neighbours beyond the grid are ignored, so the border of the grid does not count
                // as a coast.
                if (g.inside(a, b) && (g.land[g.at(a, b)] != 0) != l) edge = true;
            }
            if (edge) (l ? landEdge : seaEdge).push_back({static_cast<float>(g.latOf(i)), static_cast<float>(g.lonOf(j))});
        }
    }
    const double halfCellKm = g.cell * kKmPerDegree / 2.0;
    g.signedKm.assign(g.land.size(), 0.0f);
    for (int i = 0; i < g.nrows; ++i) {
        // k shrinks longitude differences to the length of latitude degrees at this row, so that
        // dx and dy can be combined; the distances compared are in degrees of latitude and become
        // km only at the end.
        double lat = g.latOf(i), k = std::cos(lat * kPi / 180.0);
        for (int j = 0; j < g.ncols; ++j) {
            bool l = g.land[g.at(i, j)] != 0;
            const std::vector<P>& other = l ? seaEdge : landEdge;
            double lon = g.lonOf(j), best = 1e30;
            for (const P& p : other) {
                double dy = p.lat - lat, dx = (p.lon - lon) * k;
                double d2 = dx * dx + dy * dy;
                if (d2 < best) best = d2;
            }
            // A cell is about 3.664 km high, so a sea cell just north or south of land gets 3.664
            // - 1.832 = 1.832 km. The lower limit of 0 is for high latitudes, where east-west
            // neighbours are closer than half a cell height. A grid that is all land or all sea
            // has no coast to search and takes 500 km.
            double km = other.empty() ? 500.0 : std::max(0.0, std::sqrt(best) * kKmPerDegree - halfCellKm);
            g.signedKm[g.at(i, j)] = static_cast<float>(l ? -km : km);
        }
    }
}

// Serves as a soft step between 0 and 1, with 0.5 at x = 0. In the form (limit - value) / width it
// fades from 1 below the limit to 0 above it.
double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }
// A bump that is 1 at its centre and falls to about 0.61 one sLat or sLon away, so the factor in
// front of a call is the height of the bump.
double gauss(double lat, double lon, double lat0, double lon0, double sLat, double sLon) {
    double a = (lat - lat0) / sLat, b = (lon - lon0) / sLon;
    return std::exp(-0.5 * (a * a + b * b));
}
// Distance in degrees from a position to the segment between two others.
double toSegment(double lat, double lon, double lat1, double lon1, double lat2, double lon2) {
    double vx = lon2 - lon1, vy = lat2 - lat1, wx = lon - lon1, wy = lat - lat1;
    // t is the place along the segment, 0 at the first end and 1 at the second; the clamp makes
    // positions beyond an end measure to that end. The two ends must differ, or this divides 0 by
    // 0.
    double t = std::clamp((vx * wx + vy * wy) / (vx * vx + vy * vy), 0.0, 1.0);
    double dx = wx - t * vx, dy = wy - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

// Elevation in metres (negative below sea level) from position and signed distance.
double elevation(double lat, double lon, double km) {
    // Varies the result by at most 6 % either way. It is a factor and not an added term, so it
    // cannot change the sign of an elevation.
    const double ripple = 1.0 + 0.06 * std::sin(lat * 23.1 + lon * 7.3) * std::cos(lon * 17.7 - lat * 5.1);
    if (km >= 0.0) {
        const double d = km;
        // The shelf deepens from 3 m at the coast towards 93 m, and the last factor makes it
        // shallower north of 44.1 N. At 45 N and 22 km offshore this is (3 + 90 * 0.632) * 0.4375,
        // about 26 m.
        double z = (3.0 + 90.0 * (1.0 - std::exp(-d / 22.0))) * std::clamp((45.7 - lat) / 1.6, 0.3, 1.0);
        // Both basins are multiplied by a term that is 0 at the shore, so they deepen open water
        // without making a cliff at the coast.
        z += 150.0 * gauss(lat, lon, 42.95, 15.1, 0.22, 0.35) * (1.0 - std::exp(-d / 15.0));
        z += 1100.0 * gauss(lat, lon, 41.75, 17.9, 0.45, 0.65) * (1.0 - std::exp(-d / 25.0));
        // Each product is near 1 only where both of its conditions hold: south of 41.2 N and west
        // of 15.2 E, or south of 40.4 N and east of 16.8 E. The sum is limited to 1 below, so an
        // overlap does not add up.
        double deep = logistic((41.2 - lat) / 0.3) * logistic((15.2 - lon) / 0.3) +
                      logistic((40.4 - lat) / 0.25) * logistic((lon - 16.8) / 0.3);
        // The deep part adds nothing within 10 km of the coast and reaches its full share at 70
        // km.
        z += 2500.0 * std::min(deep, 1.0) * std::clamp((d - 10.0) / 60.0, 0.0, 1.0);
        // The smallest depth, at the coast in the far north, is 3 * 0.3 * 0.94 = 0.85 m, so a sea
        // position still rounds to -1 m or lower in the relief file and does not turn into 0.
        return -std::min(z * ripple, 3600.0);
    }
    const double e = -km;
    // Rises from 15 m at the coast by 6 m per km and levels off at 350 m, about 56 km inland.
    double base = std::min(15.0 + 6.0 * e, 350.0);
    // High ground north of 46 N, two ridges that follow straight lines, and one isolated hill. The
    // ridges fall to about 37 % of their height at 0.45 and 0.35 degrees from their lines.
    double hills = 2200.0 * logistic((lat - 46.0) / 0.15) +
                   1400.0 * std::exp(-std::pow(toSegment(lat, lon, 45.6, 14.5, 42.0, 20.0) / 0.45, 2.0)) +
                   1200.0 * std::exp(-std::pow(toSegment(lat, lon, 44.2, 10.5, 40.0, 16.2) / 0.35, 2.0)) +
                   700.0 * gauss(lat, lon, 41.8, 15.95, 0.12, 0.18);
    // The hills fade in with distance from the shore, reaching 63 % at 12 km, so coastal cells
    // stay low even beside a ridge.
    return (base + hills * (1.0 - std::exp(-e / 12.0))) * ripple;
}

// A small deterministic random source (splitmix64), the same on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : s_(seed) {}
    // The state moves on by a fixed step and wraps at 64 bits; only the returned copy is
    // scrambled.
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2^53. The result
    // can be 0 but not 1, so casts such as int(6.0 * uniform()) stay within 0..5.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Box-Muller transform: two uniform draws give one normal value with mean 0 and deviation 1.
    // Since u stays below 1, 1 - u is above 0 and the logarithm is finite.
    double normal() {
        double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(1.0 - u)) * std::cos(2.0 * kPi * v);
    }
    // Uses up one draw whatever p is, even 0, so changing a probability alone does not shift the
    // draws at this call.
    bool chance(double p) { return uniform() < p; }

private:
    uint64_t s_;
};

// A smooth random field of about -1..1 with wavelengths of 0.3 to 1.5 degrees.
class Field {
public:
    // Draws three numbers for each of six waves: length, direction and phase. Building a field
    // thus moves the shared source on by 18 draws, and a change here alters all that is drawn
    // after it.
    explicit Field(Random& rnd) {
        for (int k = 0; k < 6; ++k) {
            double wl = 0.3 + 1.2 * rnd.uniform(), dir = 2.0 * kPi * rnd.uniform();
            w_.push_back({2.0 * kPi / wl * std::cos(dir), 2.0 * kPi / wl * std::sin(dir), 2.0 * kPi * rnd.uniform()});
        }
    }
    double operator()(double lat, double lon) const {
        double s = 0;
        for (const Wave& w : w_) s += std::sin(w.fy * lat + w.fx * lon + w.ph);
        // A sum of n sines with random phases has a typical size of sqrt(n / 2), 1.73 for six; the
        // further 1.6 brings most values within -1..1. The limit is 6 / 1.73 / 1.6, about 2.2, so
        // callers clamp what they derive from it.
        return s / std::sqrt(static_cast<double>(w_.size()) * 0.5) / 1.6;
    }

private:
    // fy and fx are in radians per degree of latitude and longitude, ph in radians.
    struct Wave { double fy, fx, ph; };
    std::vector<Wave> w_;
};

struct Options {
    std::string land, relief, samples;
    // The defaults for stations and seed are also written out in kUsage; change them together.
    long stations = 3000;
    uint64_t seed = 20240917;
};

void writeRelief(const LandGrid& g, const std::string& path) {
    mv4tools::ReliefFileWriter out(path);
    // One buffer serves all rows. Each pass overwrites the same span of columns, so those outside
    // the land grid keep their 0.
    std::vector<int16_t> row(static_cast<std::size_t>(mv4tools::kCols), 0);
    for (int i = 0; i < g.nrows; ++i) {
        for (int j = 0; j < g.ncols; ++j) {
            double z = elevation(g.latOf(i), g.lonOf(j), g.signedKm[g.at(i, j)]);
            row[static_cast<std::size_t>(g.col0 + j)] = static_cast<int16_t>(std::lround(std::clamp(z, -32768.0, 32767.0)));
        }
        // The writer is given row numbers that start at 1, while row0 and i start at 0: a grid
        // with its northern edge at 46 N begins at row 1321.
        out.writeRow(g.row0 + i + 1, row);
    }
    out.close();
}

std::string num(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    std::string s = b;
    if (s.rfind("-0.", 0) == 0 && std::strtod(s.c_str(), nullptr) == 0.0) s.erase(0, 1);
    return s;
}

// Draws random positions and keeps those that suit, then makes up the sediment and sampling of
// each. All draws come from one source in a fixed order, so adding, removing or moving a single
// draw changes the stations that follow.
long writeSamples(const LandGrid& g, const Options& o) {
    std::ofstream f(o.samples, std::ios::binary | std::ios::trunc);
    if (!f) fail(o.samples + ": cannot be written");
    Random rnd(o.seed);
    Field n1(rnd), n2(rnd), n3(rnd);
    const char* surveys[] = {"SYN-NAD71", "SYN-CAD84", "SYN-SAD92", "SYN-CRO88", "SYN-ITA79", "SYN-ION03"};
    f << "Latitude,Longitude,WaterDepth,SmplTop,SmplBot,Station,Survey,Year,Gear,Lab,DSCodes,"
         "Gravel,Sand,Mud,Clay,Grainsize,Sorting,P18,ClsMshp,P20,RockMshp,WeedMshp,Carbonate,P24,"
         "OrgCarbon,LgShearStr,Porosity,PWaveVel,P29,LgCritShrStrs\r\n";
    long made = 0, tries = 0;
    const double latMN = 40.0, lonMN = 12.0, latMX = 46.0, lonMX = 20.0;
    while (made < o.stations) {
        // Ends the search when the land grid has little or no sea inside the box, which would
        // otherwise loop without end. The default 3000 stations allow 3 million tries.
        if (++tries > o.stations * 1000) fail(o.land + ": too little sea to place the stations");
        double lat = latMN + (latMX - latMN) * rnd.uniform();
        double lon = lonMN + (lonMX - lonMN) * rnd.uniform();
        int i, j;
        if (!g.cellOf(lat, lon, i, j) || g.land[g.at(i, j)] != 0) continue;
        double d = g.signedKm[g.at(i, j)];
        // Uses the exact position but the distance of its cell, so the depth is close to the
        // relief value of that cell without being equal to it.
        double depth = -elevation(lat, lon, d);
        // Leaves out the water's edge. With land directly east or west, a cell near 45 N is 0.76
        // km from the coast and is refused, one near 43 N is 0.85 km away and can pass.
        if (d < 0.8 || depth < 2.0) continue;
        // Thins out deep water: the chance to keep a position is close to 1 in the shallows, about
        // 0.53 at 250 m, and tends to 0.25 far below.
        if (!rnd.chance(0.25 + 0.75 * std::exp(-depth / 250.0))) continue;
        // Counted only after all refusals, so station numbers run without gaps.
        ++made;

        // Sediment by setting: energy on the shallow shelf, relict sands of
        // the northern and central shelf, the mud belt off the Italian
        // coast, gravel along the eastern rocky coast, mud in the pits.
        double side = 13.0 + (45.3 - lat) * (6.0 / 4.8) - lon;  // > 0 on the Italian side
        double energy = std::exp(-depth / 35.0);
        double relict = gauss(lat, lon, 44.7, 13.4, 0.45, 0.7) + 0.6 * gauss(lat, lon, 42.2, 16.8, 0.3, 0.5);
        double mudBelt = std::exp(-d / 20.0) * logistic(side / 0.5) * (0.5 + 0.5 * logistic((lat - 41.5) / 0.5));
        // The sand share of what gravel leaves, between 0 and 1: wave energy and relict sands
        // raise it, the mud belt and depth lower it, and n1 adds patches.
        double sandy = logistic(2.2 * energy + 2.5 * relict - 2.0 * mudBelt - 0.003 * depth + n1(lat, lon) - 0.6);
        if (depth > 150.0) sandy *= std::exp(-(depth - 150.0) / 150.0);
        double gravelRaw = 40.0 * std::exp(-d / 4.0) * logistic(-side / 0.4) + 15.0 * std::exp(-d / 1.5) +
                           8.0 * std::max(0.0, n2(lat, lon));
        double G = std::clamp(gravelRaw * (0.7 + 0.6 * rnd.uniform()), 0.0, 85.0);
        double S = std::clamp((100.0 - G) * sandy + 3.0 * rnd.normal(), 0.0, 100.0);
        double M = std::clamp(100.0 - G - S + 3.0 * rnd.normal(), 0.0, 100.0);
        // The clamps and the noise can move the sum off 100, so the fractions are scaled back. G
        // 20, S 50 and M 34 add up to 104 and become 19.2, 48.1 and 32.7; M is taken as the
        // remainder.
        double sum = G + S + M;
        G = G * 100.0 / sum;
        S = S * 100.0 / sum;
        M = 100.0 - G - S;
        double clay = std::clamp(M * (0.35 + 0.2 * logistic((depth - 100.0) / 80.0)) + 2.0 * rnd.normal(), 0.0, M);
        // A mean weighted by fraction, with -1.5 for gravel, 2 for sand, 6 for mud without its
        // clay and 9 for clay. G 10, S 50, M 40 with clay 20 gives 3.85 before the noise.
        double phi = std::clamp((G * -1.5 + S * 2.0 + (M - clay) * 6.0 + clay * 9.0) / 100.0 + 0.3 * rnd.normal(), -1.5, 9.5);
        // 0 for a pure sediment and 2/3 for three equal parts, so mixed samples come out less well
        // sorted, with a larger number.
        double mix = 1.0 - (G * G + S * S + M * M) / 10000.0;
        double sorting = std::clamp(0.5 + 3.0 * mix + 0.2 * rnd.normal(), 0.3, 4.5);
        double carbonate = std::clamp(10.0 + 40.0 * logistic(-side / 0.6) * (1.0 - std::exp(-d / 15.0)) +
                                          8.0 * n3(lat, lon) + 4.0 * rnd.normal(), 0.0, 95.0);
        double orgCarbon = std::max(0.05, 0.2 + 1.3 * M / 100.0 + 0.15 * rnd.normal());
        double porosity = std::clamp(35.0 + 40.0 * M / 100.0 + 3.0 * rnd.normal(), 20.0, 90.0);

        // Sampling: grabs, core tops and deeper core sections (only those
        // reaching into the top 0.30 m fall in the demo's depth window).
        double top = 0.0, bottom = 0.05;
        const char* gear = "grab";
        double g1 = rnd.uniform();
        if (g1 < 0.75) {
            bottom = 0.05 * (1 + static_cast<int>(3.0 * rnd.uniform()));
        } else if (g1 < 0.90) {
            bottom = 0.02;
            gear = "boxcore";
        } else {
            // Sections 0.1 m long whose tops lie between 0.2 and 1.5 m.
            top = 0.1 * (2 + static_cast<int>(14.0 * rnd.uniform()));
            bottom = top + 0.1;
            gear = "gravitycore";
            // Deeper sections are muddier. Sand gives way and gravel stays, so the sum remains
            // 100: G 5, S 30, M 65 becomes G 5, S 20, M 75.
            M = std::min(100.0 - G, M + 10.0);
            S = 100.0 - G - M;
        }
        // Stations described by eye: fractions converted from the
        // description, to the nearest 5 %, coded "C"; the rest analysed.
        bool described = rnd.chance(0.12);
        // Such a station still gets its line and its number, but all its parameters and codes stay
        // at "-".
        bool empty = rnd.chance(0.02);
        std::vector<std::string> v(31, std::string(1, '-'));  // v[k]: the text of parameter column k
        std::string codes(19, '-');
        // Writes a value and its code together, so a column has both or neither. Parameter columns
        // start at 12, so column 12 has code position 0 and column 30 position 18, which is why
        // codes holds 19 characters.
        auto put = [&](int k, double value, int decimals, double missing, char code) {
            if (empty || rnd.chance(missing)) return;
            v[static_cast<std::size_t>(k)] = num(value, decimals);
            codes[static_cast<std::size_t>(k - 12)] = code;
        };
        if (described) {
            double g5 = 5.0 * std::round(G / 5.0), s5 = 5.0 * std::round(S / 5.0);
            // Both can round up: G 47.5 and S 52.5 give 50 and 55. Limiting sand to 50 keeps the
            // mud from going below 0.
            s5 = std::min(s5, 100.0 - g5);
            put(12, g5, 0, 0.0, 'C');
            put(13, s5, 0, 0.0, 'C');
            put(14, 100.0 - g5 - s5, 0, 0.0, 'C');
            gear = "description";
        } else {
            put(12, G, 1, 0.08, 'L');
            put(13, S, 1, 0.02, 'L');
            put(14, M, 1, 0.02, 'L');
            put(15, clay, 1, 0.35, 'L');
            put(16, phi, 2, 0.20, 'L');
            put(17, sorting, 2, 0.30, 'L');
            put(23, carbonate, 1, 0.55, 'L');
            put(25, orgCarbon, 2, 0.50, 'L');
            put(27, porosity, 1, 0.75, 'L');
        }
        // The factor 6 must match the number of entries in surveys. Survey and year (1968 to 2019)
        // are drawn regardless of position.
        int survey = static_cast<int>(6.0 * rnd.uniform());
        int year = 1968 + static_cast<int>(52.0 * rnd.uniform());
        double waterDepth = -depth * (1.0 + 0.02 * rnd.normal());
        char station[32];
        std::snprintf(station, sizeof station, "ADR%05ld", made);
        f << num(lat, 5) << ',' << num(lon, 5) << ',' << num(waterDepth, 1) << ',' << num(top, 2) << ','
          << num(bottom, 2) << ',' << station << ',' << surveys[survey] << ',' << year << ',' << gear << ','
          << (described ? "visual" : "lab") << ',' << codes;
        for (std::size_t k = 12; k <= 30; ++k) f << ',' << v[k];
        f << "\r\n";
    }
    // Closing writes out what is still buffered, so the test has to come after it to catch a disk
    // that fills up at the end.
    f.close();
    if (!f) fail(o.samples + ": writing failed");
    return made;
}

const char* const kUsage =
    "usage: demo_synth --land GRID.asc [--relief FILE.dab] [--samples FILE.txt]\n"
    "                  [--stations N] [--seed S]\n"
    "Makes the synthetic relief file and point data file of the ADR demo work area\n"
    "from its 2-arc-minute land grid (1 land, 0 sea). The same land grid, station\n"
    "count and seed give the same files on every machine.\n"
    "  --land GRID.asc    the land grid (ESRI ASCII), needed\n"
    "  --relief FILE.dab  where the relief file goes (5400 records of 64800 bytes)\n"
    "  --samples FILE.txt where the point data file goes\n"
    "  --stations N       sampling stations to make (default 3000)\n"
    "  --seed S           seed of the made-up samples (default 20240917)\n"
    "  -h, --help         show this text and end\n"
    "At least one of --relief and --samples is needed.\n";

Options parseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        }
        // Apart from help, each option takes the next argument as its value, whatever that looks
        // like.
        if (i + 1 >= argc) fail("option " + a + " needs a value");
        std::string v = argv[++i];
        char* end = nullptr;
        if (a == "--land") o.land = v;
        else if (a == "--relief") o.relief = v;
        else if (a == "--samples") o.samples = v;
        else if (a == "--stations") {
            o.stations = std::strtol(v.c_str(), &end, 10);
            // An empty value reads as 0 and too large a number as the greatest long, so the range
            // test refuses both.
            if (*end != '\0' || o.stations < 1 || o.stations > 10000000) fail("--stations must be 1 to 10000000, not " + v);
        } else if (a == "--seed") {
            o.seed = std::strtoull(v.c_str(), &end, 10);
            // Empty text would pass the end-of-text test and read as seed 0, so it is refused
            // separately.
            if (v.empty() || *end != '\0') fail("--seed must be a whole number, not " + v);
        } else fail("unknown option " + a);
    }
    if (o.land.empty() || (o.relief.empty() && o.samples.empty()))
        fail("usage: demo_synth --land GRID.asc [--relief FILE.dab] [--samples FILE.txt] [--stations N] [--seed S]");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options o = parseArgs(argc, argv);
        LandGrid g = readLand(o.land);
        // Must come before both writers, which index signedKm by cell; it is empty until this
        // call.
        signedDistances(g);
        if (!o.relief.empty()) {
            writeRelief(g, o.relief);
            std::cout << "demo_synth: synthetic relief of " << g.nrows << " x " << g.ncols << " cells in " << o.relief << "\n";
        }
        // Does not depend on the relief having been written: the relief uses no random draws, so
        // the samples are the same with or without it.
        if (!o.samples.empty()) {
            long n = writeSamples(g, o);
            std::cout << "demo_synth: " << n << " synthetic stations in " << o.samples << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "demo_synth: " << e.what() << "\n";
        return 1;
    }
}
