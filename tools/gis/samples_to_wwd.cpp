// samples_to_wwd: a work area's point data file from samples in any vector
// source OGR reads (CSV with any separator, GeoPackage, Shapefile, GeoJSON,
// spreadsheets). Source columns are mapped by name to the point file's
// fixed columns; every field is written so that the interpolator's text
// parsing reads back the value meant: a plain decimal number of at most 16
// characters (no exponent, no sign but a leading minus), "-" for a missing
// value, and nothing but text in the columns it does not read.

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/text_parse.h"
#include "gis/tool_support.h"

namespace {

using mv4tools::UsageError;

const char* const kUsage =
    "usage: samples_to_wwd INPUT OUTPUT [options]\n"
    "Writes the point data file OUTPUT (XYZ_WWD.txt) from the samples of INPUT,\n"
    "any vector source GDAL reads. Columns are found by name (case and\n"
    "underscores ignored); without latitude and longitude columns the points'\n"
    "geometry is the position.\n"
    "  --layer NAME        the layer to read (default: the first)\n"
    "  --oo NAME=VALUE     a GDAL open option, e.g. HEADERS=YES (again for more)\n"
    "  --decimal-comma     numbers in text columns have a decimal comma (3,25)\n"
    "  --lat COL           latitude, decimal degrees (default: Latitude, Lat)\n"
    "  --lon COL           longitude, decimal degrees (default: Longitude, Lon, Long)\n"
    "  --depth COL         column 3, carried through (default: WaterDepth, Depth)\n"
    "  --top COL           top of the sample interval (default: SmplTop, Top)\n"
    "  --bot COL           bottom of the sample interval (default: SmplBot, Bottom)\n"
    "  --code COL          the data-set codes, one character per parameter (default: DSCodes)\n"
    "  --text K=COL        column K (6 to 10), not read by the interpolator\n"
    "                      (default: Station, Survey, Year, Gear, Lab)\n"
    "  --param N=COL       the value of parameter N (12 to 32) from COL (again for\n"
    "                      more; default: the parameter names, Gravel, Sand, ...)\n"
    "  -h, --help          this text\n";

// The parsed command line. Each entry of columns is an explicit choice by the user, so a name
// there that the source lacks stops the run, while a default name that is not found just leaves
// its column unfilled.
struct Options {
    std::string input, output, layer;
    std::vector<std::string> openOptions;
    bool decimalComma = false;
    std::map<int, std::string> columns;  // point file column -> source column
};

// Point file columns: 1 lat, 2 lon, 3 carried number, 4 top, 5 bottom,
// 6 to 10 free text, 11 codes, 12 to 32 parameter values.
constexpr int kLat = 1, kLon = 2, kDepth = 3, kTop = 4, kBot = 5, kCode = 11, kFirstParam = 12, kLastParam = 32;

// The point file's own titles, which are also the names looked for.
const char* const kTitles[] = {"",     "Latitude",  "Longitude", "WaterDepth", "SmplTop",   "SmplBot",   "Station",
                               "Survey", "Year",    "Gear",      "Lab",        "DSCodes",   "Gravel",    "Sand",
                               "Mud",  "Clay",      "Grainsize", "Sorting",    "P18",       "ClsMshp",   "P20",
                               "RockMshp", "WeedMshp", "Carbonate", "P24",     "OrgCarbon", "LgShearStr", "Porosity",
                               "PWaveVel", "P29",   "LgCritShrStrs", "P31",    "P32"};

// Other names a column commonly has.
const std::multimap<int, std::string> kAliases = {
    {kLat, "lat"},      {kLat, "latdd"},     {kLat, "latdeg"},    {kLon, "lon"},        {kLon, "long"},
    {kLon, "lng"},      {kLon, "londd"},     {kLon, "londeg"},    {kDepth, "depth"},    {kDepth, "waterdepthm"},
    {kTop, "top"},      {kTop, "sampletop"}, {kTop, "depthtop"},  {kBot, "bot"},        {kBot, "bottom"},
    {kBot, "samplebottom"}, {kBot, "samplebot"}, {kBot, "depthbottom"}, {kCode, "codes"}, {kCode, "code"},
    {kCode, "datasetcodes"}};

// A name without case, blanks, underscores, hyphens and points.
std::string folded(std::string_view s) {
    // Only letters and digits survive, in lower case: "Water_Depth (m)" becomes "waterdepthm",
    // which is one of the aliases of column 3.
    std::string out;
    // The casts to unsigned char matter because isalnum and tolower are undefined for negative
    // values, which bytes above 127 have where char is signed.
    for (char ch : s)
        if (std::isalnum(static_cast<unsigned char>(ch))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Reads the number before the '=' of --text and --param. The comparison with its own truncation
// refuses fractions: 12.5 truncates to 12, differs from it, and ends in the UsageError, as does
// anything outside lo to hi.
int wholeIn(const std::string& text, int lo, int hi, const std::string& what) {
    const auto v = mv4tools::parseNumber(text);
    if (!v || *v != static_cast<int>(*v) || *v < lo || *v > hi)
        throw UsageError(what + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not '" + text + "'");
    return static_cast<int>(*v);
}

// Walks the arguments once. Both lambdas work on the current argument a and the loop index i;
// arguments that are no option collect in plain, and exactly two of them must remain. A repeated
// column option overwrites the earlier one, since columns holds one name per key.
Options parseArgs(int argc, char** argv) {
    Options o;
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and advances i, so the loop does not see that argument
        // again as an option or a file name. It is taken whatever it looks like, even with a
        // leading '-'.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + " needs a value");
            return argv[++i];
        };
        // Splits at the first '=', so a source column may have '=' in its own name: "12=a=b" maps
        // column 12 to "a=b". An empty column name is refused here, before any lookup.
        auto numbered = [&](int lo, int hi, const std::string& what) {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq + 1 == v.size()) throw UsageError(a + " takes " + what + "=COLUMN, not '" + v + "'");
            const int k = wholeIn(v.substr(0, eq), lo, hi, a + "'s " + what);
            o.columns[k] = v.substr(eq + 1);
        };
        // Help ends the program at once, so it works without INPUT and OUTPUT and before any file
        // is touched.
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--layer") o.layer = value();
        else if (a == "--oo") o.openOptions.push_back(value());
        else if (a == "--decimal-comma") o.decimalComma = true;
        else if (a == "--lat") o.columns[kLat] = value();
        else if (a == "--lon") o.columns[kLon] = value();
        else if (a == "--depth") o.columns[kDepth] = value();
        else if (a == "--top") o.columns[kTop] = value();
        else if (a == "--bot") o.columns[kBot] = value();
        else if (a == "--code") o.columns[kCode] = value();
        else if (a == "--text") numbered(6, 10, "K");
        else if (a == "--param") numbered(kFirstParam, kLastParam, "N");
        else if (!a.empty() && a[0] == '-' && a.size() > 1) throw UsageError("unknown option " + a);
        else plain.push_back(a);
    }
    // A lone "-" counts as a plain argument here, because the option test asks for more than one
    // character.
    if (plain.size() != 2) throw UsageError("INPUT and OUTPUT are needed");
    o.input = plain[0];
    o.output = plain[1];
    return o;
}

// The decimal text of n / 10^d with a minus in front when negative:
// 1234 and 7 give "0.0001234".
std::string decimalText(long long n, int d, bool negative) {
    // Works on the digits as text, so no binary rounding can creep in. For n = 1234 and d = 7 the
    // four digits are padded with four zeros to "00001234", and the point goes in seven places
    // from the end.
    std::string digits = std::to_string(n);
    if (d > 0) {
        // Padding to d + 1 digits guarantees one digit before the point: n = 5 with d = 2 gives
        // "0.05", not ".05".
        if (static_cast<int>(digits.size()) <= d) digits.insert(0, static_cast<std::size_t>(d + 1) - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(d), 1, '.');
    }
    // Zero never gets a minus, so a negative value rounded down to nothing is written without a
    // sign.
    if (negative && n != 0) digits.insert(0, 1, '-');
    return digits;
}

// The text of v that the interpolator's text parsing reads back as the
// single-precision value v, in at most 16 characters: the fewest decimals
// that do. The parsing rounds its running number to single precision after
// every digit, so a text of more than eight digits may read back a unit off;
// a neighbour in the last digit then often reads back exactly. When none
// does, the text read back nearest v, and `exact` is false. Empty when v
// needs more than 16 characters (or reads back further off than a
// millionth, or 1e-9 for tiny values).
std::string plainNumber(float v, bool& exact) {
    // Tries 0 decimals, then 1, and so on, and returns the first candidate that mv4::str2num reads
    // back as v. For 3.25 no candidate with 0 or 1 decimals matches; with 2 decimals the digits
    // are 325, and "3.25" is returned.
    exact = true;
    if (v == 0.0f) return "0";  // and no "-0"
    const bool negative = v < 0;
    std::string best;
    double bestErr = HUGE_VAL;
    // Going upwards is what makes the result the shortest in decimals. Beyond 12 decimals nothing
    // is tried, so 1e-14 has no exact text; the nearest candidate is "0", accepted under the 1e-9
    // bound with exact set to false.
    for (int d = 0; d <= 12; ++d) {
        std::string t = mv4::fmtF(std::fabs(v), 1, d, mv4::Overflow::Widen);
        // Keeping just the digits turns the formatted text into a whole number scaled by 10^d,
        // whose last place can then be stepped up and down exactly.
        std::string digits;
        for (char ch : t)
            if (ch >= '0' && ch <= '9') digits += ch;
        // Fifteen digits also keep stoll and the later additions well inside a long long. A value
        // of 1e16 already has 17 digits at d = 0, so the loop ends with no candidate and the
        // result is empty.
        if (digits.size() > 15) break;  // more decimals only make it longer
        const long long n = digits.empty() ? 0 : std::stoll(digits);
        // The rounded digits come first, then neighbours at growing distance. With the strict
        // comparison of errors below, a tie keeps the candidate tried earlier, which has fewer
        // decimals or lies closer to the rounded digits.
        for (int k : {0, -1, 1, -2, 2, -3, 3}) {
            // A step below zero would put a second minus into the text, as the sign is added
            // separately.
            if (n + k < 0) continue;
            std::string c = decimalText(n + k, d, negative);
            // The digit limit above does not count the point and the minus: 15 digits with both
            // make 17 characters, so a candidate's full length is tested here.
            if (c.size() > 16) continue;
            const float back = mv4::str2num(c);
            if (back == v) return c;
            const double err = std::fabs(static_cast<double>(back) - static_cast<double>(v));
            if (err < bestErr) {
                bestErr = err;
                best = c;
            }
        }
    }
    exact = false;
    // Rejection needs the error to exceed both bounds. For v near 3 the relative bound of about
    // 3e-6 decides; for v near 1e-5 it would be 1e-11, so the absolute 1e-9 takes over.
    if (best.empty() || (bestErr > 1e-6 * std::fabs(static_cast<double>(v)) && bestErr > 1e-9)) return "";
    return best;
}

// A text column's value with nothing in it that would split or end the line.
std::string plainText(std::string s, bool& changed) {
    // Replacement is one byte for one byte, so a code text keeps its positions. The flag changed
    // is set but never cleared here; the caller must start it at false.
    for (char& ch : s) {
        if (ch == ',') {
            ch = ';';
            changed = true;
        } else if (static_cast<unsigned char>(ch) < 32 || ch == 127) {
            ch = ' ';
            changed = true;
        }
    }
    // The cut is counted in bytes, not in characters, and keeps the start of the text.
    if (s.size() > 64) {
        s.resize(64);
        changed = true;
    }
    return s;
}

// Tallies for the closing report. A dropped row enters exactly one of the five fields summed by
// dropped(), because the first reason found ends the work on that row; the other fields count
// values or texts, not rows.
struct Counts {
    long written = 0;
    long noPosition = 0, positionNotNumber = 0, positionOutOfRange = 0, valueNotNumber = 0, valueTooWide = 0;
    long textsChanged = 0, codesChanged = 0, nullValues = 0;
    long nearest = 0;  // numbers the text parsing reads back a unit in the last place off
    long dropped() const { return noPosition + positionNotNumber + positionOutOfRange + valueNotNumber + valueTooWide; }
};

// One conversion from source to point file. run() opens the source, has mapColumns settle which
// field feeds which column, and then handles the features one at a time, so no more than one
// output row is held in memory.
class Converter {
public:
    explicit Converter(const Options& o) : o_(o) {}
    int run();

private:
    void mapColumns(OGRFeatureDefn* defn);
    void complain(long row, const std::string& column, const std::string& what);
    // The hint appears only when it could help: the text has a comma and the option is not already
    // on.
    std::string commaHint(const std::string& text) const {
        return !o_.decimalComma && text.find(',') != std::string::npos ? " (a decimal comma? --decimal-comma reads it)" : "";
    }
    // The field's value: empty optional for a missing value; throws the
    // reason for one that is not a number.
    std::optional<double> numberOf(OGRFeature& f, int field, bool& bad, std::string& text) const;

    // A reference, not a copy: the Options object must outlive the Converter.
    const Options& o_;
    // A column without an entry has no source. Look it up with find or count, since operator[]
    // would insert index 0 and silently map the column to the first field.
    std::map<int, int> field_;  // point file column -> field index of the source
    std::map<int, std::string> fieldName_;
    // True when neither latitude nor longitude has a column; positions then come from each
    // feature's geometry.
    bool geometry_ = false;
    // Stays null when the layer states no coordinate system or is already in EPSG:4326; the
    // coordinates are then used as they are.
    std::unique_ptr<OGRCoordinateTransformation> toWgs84_;
    Counts n_;
    long messages_ = 0;
};

// Prints the first 50 messages, one notice at the 51st, and nothing after that. The tallies in n_
// are kept by the callers, so silence here does not affect the report.
void Converter::complain(long row, const std::string& column, const std::string& what) {
    constexpr long kShown = 50;
    if (++messages_ <= kShown)
        std::cerr << "samples_to_wwd: " << o_.input << ": row " << row << (column.empty() ? "" : ", column " + column) << ": "
                  << what << "\n";
    else if (messages_ == kShown + 1)
        std::cerr << "samples_to_wwd: " << o_.input << ": further rows are only counted\n";
}

// Fills field_ in two passes, the user's choices first and then the defaults for columns still
// open, and then checks that a position and at least one parameter value can be had. It throws
// before any output file exists.
void Converter::mapColumns(OGRFeatureDefn* defn) {
    std::map<std::string, int> byName;
    std::string names;
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
        const std::string name = defn->GetFieldDefn(i)->GetNameRef();
        // emplace keeps the first entry, so of several names that fold alike the leftmost field
        // wins.
        byName.emplace(folded(name), i);
        names += (i ? ", " : "") + name;
    }
    // An exact spelling goes before a folded match, which lets the user pick between fields such
    // as "Lat" and "LAT". Returns -1 when neither matches.
    auto find = [&](const std::string& name) -> int {
        for (int i = 0; i < defn->GetFieldCount(); ++i)
            if (name == defn->GetFieldDefn(i)->GetNameRef()) return i;
        const auto it = byName.find(folded(name));
        return it == byName.end() ? -1 : it->second;
    };
    for (const auto& [col, name] : o_.columns) {
        const int i = find(name);
        if (i < 0) throw std::runtime_error(o_.input + ": no column named '" + name + "' (columns: " + names + ")");
        field_[col] = i;
    }
    // The point file's own title is tried before the aliases, and those in the order they are
    // listed, as a multimap keeps equal keys in insertion order. Nothing prevents one source field
    // from feeding two columns.
    for (int col = 1; col <= kLastParam; ++col) {
        if (field_.count(col)) continue;
        int i = find(kTitles[col]);
        for (auto [it, end] = kAliases.equal_range(col); i < 0 && it != end; ++it) i = find(it->second);
        if (i >= 0) field_[col] = i;
    }
    for (const auto& [col, i] : field_) fieldName_[col] = defn->GetFieldDefn(i)->GetNameRef();
    if (!field_.count(kLat) || !field_.count(kLon)) {
        // Half a position is an error, not a reason to fall back on the geometry: a single
        // recognised column more likely means that its partner has an unusual name.
        if (field_.count(kLat) != field_.count(kLon))
            throw std::runtime_error(o_.input + ": a latitude column without a longitude column, or the other way round (columns: " + names + ")");
        geometry_ = true;
    }
    bool anyParam = false;
    for (int col = kFirstParam; col <= kLastParam; ++col) anyParam = anyParam || field_.count(col);
    if (!anyParam)
        throw std::runtime_error(o_.input + ": no column holds a parameter value; name one with --param N=COLUMN (columns: " + names + ")");
}

// There are three outcomes. A value means a number; an empty result with bad false means missing,
// which may become "-"; an empty result with bad true means unreadable text, left in text for the
// message. The flag is reset on every call, so callers must look at it before the next one.
std::optional<double> Converter::numberOf(OGRFeature& f, int field, bool& bad, std::string& text) const {
    bad = false;
    if (!f.IsFieldSetAndNotNull(field)) return std::nullopt;
    const OGRFieldType type = f.GetFieldDefnRef(field)->GetType();
    // Fields typed as numbers skip the text parsing, so --decimal-comma has no effect on them.
    if (type == OFTReal || type == OFTInteger || type == OFTInteger64) return f.GetFieldAsDouble(field);
    text = f.GetFieldAsString(field);
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;  // an empty cell is missing, not 0
    const std::string t = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    if (t == "-") return std::nullopt;
    const auto v = mv4tools::parseNumber(t, o_.decimalComma);
    if (!v) bad = true;
    return v;
}

int Converter::run() {
    GDALAllRegister();
    // GDAL takes the options as an array of C strings ended by a null pointer. The pointers refer
    // to the strings in o_, which stay unchanged during the call.
    std::vector<const char*> oo;
    for (const auto& s : o_.openOptions) oo.push_back(s.c_str());
    oo.push_back(nullptr);
    // Clears earlier messages, so that the text fetched after a failed open belongs to this open.
    CPLErrorReset();
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(
        GDALOpenEx(o_.input.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, oo.data(), nullptr)));
    if (!ds) {
        std::error_code ec;
        // A name with ':' may be a prefix form such as CSV:file or a connection string, not a
        // path, so its absence from the file system proves nothing.
        if (o_.input.find(':') == std::string::npos && !std::filesystem::exists(o_.input, ec))
            throw std::runtime_error(o_.input + ": no such file");
        const std::string why = CPLGetLastErrorMsg();
        throw std::runtime_error(o_.input + ": GDAL cannot open it as a vector source" + (why.empty() ? "" : " (" + why + ")") +
                                 "; a CSV file named other than *.csv is given as CSV:" + o_.input);
    }
    // The layer belongs to ds and is valid only as long as ds lives.
    OGRLayer* layer = o_.layer.empty() ? ds->GetLayer(0) : ds->GetLayerByName(o_.layer.c_str());
    if (!layer) throw std::runtime_error(o_.input + (o_.layer.empty() ? ": holds no layer" : ": no layer named '" + o_.layer + "'"));
    // Must come before the geometry checks, because it decides geometry_.
    mapColumns(layer->GetLayerDefn());
    if (geometry_) {
        const OGRSpatialReference* srs = layer->GetSpatialRef();
        if (layer->GetGeomType() == wkbNone)
            throw std::runtime_error(o_.input + ": no latitude and longitude columns and no geometry; name them with --lat and --lon");
        if (srs) {
            OGRSpatialReference src(*srs), wgs84;
            wgs84.importFromEPSG(4326);
            // Fixes the order as x = longitude, y = latitude. By its own definition EPSG:4326 puts
            // latitude first, which would swap the two when p.getX() and p.getY() are read below.
            wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            src.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (!src.IsSame(&wgs84)) {
                toWgs84_.reset(OGRCreateCoordinateTransformation(&src, &wgs84));
                if (!toWgs84_) throw std::runtime_error(o_.input + ": no transformation of its coordinates to EPSG:4326");
            }
        }
    }
    // Columns up to 30 are always written; 31 and 32 only when mapped. With 32 alone mapped, 31 is
    // written too, as "-", to keep the positions.
    int lastCol = 30;
    for (const auto& [col, i] : field_) lastCol = std::max(lastCol, col);
    // Which source column went where, so that a column found by its name
    // is never taken unseen.
    std::string mapping = geometry_ ? "position <- the point geometry" : "";
    for (const auto& [col, name] : fieldName_) {
        if (!mapping.empty()) mapping += ", ";
        mapping += std::to_string(col) + " <- " + name;
    }
    std::cout << "samples_to_wwd: " << o_.input << ": columns " << mapping << "\n";

    // Rows go to a side file that takes the output's name only at the end, so an existing output
    // survives a run that fails midway or writes no row.
    const std::string part = o_.output + ".part";
    // Binary mode keeps the explicit "\r\n" as it is; text mode on Windows would turn it into
    // "\r\r\n".
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(part + ": cannot be written");
    // The header: the source's names where a column was taken from it.
    std::string line;
    for (int col = 1; col <= lastCol; ++col) {
        bool changed = false;
        const auto it = fieldName_.find(col);
        std::string title = plainText(it != fieldName_.end() ? it->second : kTitles[col], changed);
        // A source name of nothing but blanks falls back on the standard title.
        if (title.find_first_not_of(' ') == std::string::npos) title = kTitles[col];
        line += (col > 1 ? "," : "") + title;
    }
    out << line << "\r\n";

    long row = 0;
    layer->ResetReading();
    for (auto& feature : *layer) {
        // Counts features in reading order, dropped ones included. In a CSV with a header line,
        // row 1 is the first data row.
        ++row;
        std::array<std::string, kLastParam + 1> cell;
        // Position.
        double lat = 0, lon = 0;
        if (geometry_) {
            const OGRGeometry* g = feature->GetGeometryRef();
            // wkbFlatten removes the Z and M variants, so a point with a height is accepted, while
            // a multipoint is refused even if it holds a single point.
            if (!g || g->IsEmpty() || wkbFlatten(g->getGeometryType()) != wkbPoint) {
                ++n_.noPosition;
                complain(row, "", "no point geometry (row dropped)");
                continue;
            }
            // A copy, because transform changes the point in place and g still belongs to the
            // feature.
            OGRPoint p(*g->toPoint());
            if (toWgs84_ && p.transform(toWgs84_.get()) != OGRERR_NONE) {
                ++n_.noPosition;
                complain(row, "", "the point cannot be transformed to EPSG:4326 (row dropped)");
                continue;
            }
            lon = p.getX();
            lat = p.getY();
        } else {
            bool bad = false, missing = false;
            for (int col : {kLat, kLon}) {
                std::string text;
                // Both keys exist in this branch, as mapColumns would otherwise have set geometry_
                // or thrown.
                const auto v = numberOf(*feature, field_[col], bad, text);
                if (bad) {
                    ++n_.positionNotNumber;
                    complain(row, fieldName_[col], "position '" + text + "' is not a number" + commaHint(text) + " (row dropped)");
                    // Leaving the loop keeps bad as it is; reading the longitude next would reset
                    // it and the row would go on with latitude 0.
                    break;
                }
                if (!v) {
                    missing = true;
                    break;
                }
                (col == kLat ? lat : lon) = *v;
            }
            if (bad) continue;
            if (missing) {
                ++n_.noPosition;
                complain(row, "", "no position (row dropped)");
                continue;
            }
        }
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too. Longitudes may follow either habit, -180 to 180 or 0 to 360, and are passed on
        // without conversion.
        if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 360)) {
            ++n_.positionOutOfRange;
            complain(row, geometry_ ? "" : fieldName_[kLat], "position " + std::to_string(lat) + ", " + std::to_string(lon) +
                                                                    " is not a latitude and longitude (row dropped)");
            continue;
        }
        bool exact = true;
        cell[kLat] = plainNumber(static_cast<float>(lat), exact);
        n_.nearest += !exact;
        cell[kLon] = plainNumber(static_cast<float>(lon), exact);
        n_.nearest += !exact;
        // Numbers of columns 3 to 5 and 12 onwards.
        bool drop = false;
        for (int col = kDepth; col <= lastCol && !drop; ++col) {
            if (col >= 6 && col <= kCode) continue;
            // The default for a column without a source and for a missing value; only a readable
            // number replaces it.
            cell[col] = "-";
            const auto it = field_.find(col);
            if (it == field_.end()) continue;
            bool bad = false;
            std::string text;
            const auto v = numberOf(*feature, it->second, bad, text);
            if (bad) {
                ++n_.valueNotNumber;
                complain(row, fieldName_[col], "value '" + text + "' is not a number" + commaHint(text) + " (row dropped)");
                drop = true;
            } else if (v) {
                const float f = static_cast<float>(*v);
                // Compared in single precision, the form that would be written: -99.000001 rounds
                // to -99 and counts as the null value as well.
                if (f == -99.0f) {
                    ++n_.nullValues;  // the null value: missing as written
                    continue;
                }
                bool exact = true;
                cell[col] = plainNumber(f, exact);
                // An empty text is not a nearest value but one that does not fit, counted just
                // below.
                n_.nearest += !exact && !cell[col].empty();
                if (cell[col].empty()) {
                    ++n_.valueTooWide;
                    complain(row, fieldName_[col], "value " + std::to_string(*v) + " does not fit the 16 characters of a number (row dropped)");
                    drop = true;
                }
            }
        }
        if (drop) continue;
        // Text columns: not read, but a comma would shift every later column.
        for (int col = 6; col <= kCode; ++col) {
            const auto it = field_.find(col);
            if (it == field_.end() || !feature->IsFieldSetAndNotNull(it->second)) {
                // Missing codes give an empty field and not "-", since each character of this
                // column stands for a parameter.
                cell[col] = col == kCode ? "" : "-";
                continue;
            }
            bool changed = false;
            std::string s = plainText(feature->GetFieldAsString(it->second), changed);
            if (col == kCode) {
                // Leading blanks of a field are dropped on reading, which would
                // move every code to the parameter before it.
                for (char& ch : s) {
                    if (ch != ' ') break;
                    ch = '-';
                    changed = true;
                }
                n_.codesChanged += changed;
            } else {
                if (s.find_first_not_of(' ') == std::string::npos) s = "-";
                n_.textsChanged += changed;
            }
            cell[col] = s;
        }
        line.clear();
        for (int col = 1; col <= lastCol; ++col) line += (col > 1 ? "," : "") + cell[col];
        // Only the first 512 characters are split into columns: shorten the
        // unread text columns when a line would reach beyond them.
        for (int col = 10; line.size() > 512 && col >= 6; --col) {
            cell[col] = "-";
            line.clear();
            for (int k = 1; k <= lastCol; ++k) line += (k > 1 ? "," : "") + cell[k];
            ++n_.textsChanged;
        }
        out << line << "\r\n";
        ++n_.written;
    }
    // Closing flushes the buffer, so a full disk shows up in the test that follows and not after
    // the rename.
    out.close();
    if (!out) throw std::runtime_error(part + ": cannot be written");
    // With no row written the side file is removed and the exit status is 1. A single written row
    // is enough for status 0, however many were dropped.
    if (n_.written == 0) {
        std::filesystem::remove(part);
        std::cerr << "samples_to_wwd: " << o_.input << ": no row could be written (" << n_.dropped() << " dropped); "
                  << o_.output << " is left as it was\n";
        return 1;
    }
    std::filesystem::rename(part, o_.output);
    std::cout << "samples_to_wwd: " << o_.output << ": " << n_.written << " rows written, " << n_.dropped() << " dropped";
    if (n_.dropped()) {
        std::string why;
        // Adds a reason only when its count is not zero, so the brackets list just what occurred.
        auto add = [&](long k, const char* what) {
            if (k) why += (why.empty() ? "" : ", ") + std::to_string(k) + " " + what;
        };
        add(n_.noPosition, "no position");
        add(n_.positionNotNumber, "position not a number");
        add(n_.positionOutOfRange, "position out of range");
        add(n_.valueNotNumber, "value not a number");
        add(n_.valueTooWide, "value too wide");
        std::cout << " (" << why << ")";
    }
    std::cout << "\n";
    if (n_.nearest)
        std::cout << "samples_to_wwd: " << n_.nearest
                  << " numbers written as the nearest the interpolator reads back (a unit in the last place off)\n";
    if (n_.nullValues) std::cout << "samples_to_wwd: " << n_.nullValues << " values of -99 written as missing (-)\n";
    if (n_.textsChanged)
        std::cout << "samples_to_wwd: " << n_.textsChanged << " texts of columns 6 to 10 changed to fit (commas to ';', cut to 64 characters)\n";
    if (n_.codesChanged)
        std::cout << "samples_to_wwd: " << n_.codesChanged << " code texts changed to fit (commas to ';', leading blanks to '-')\n";
    return 0;
}

}  // namespace

// Exit status 2 with the usage text marks a wrong command line, and 1 any other failure. The
// object o lives through the whole of run(), as the Converter's reference to it requires.
int main(int argc, char** argv) {
    try {
        const Options o = parseArgs(argc, argv);
        return Converter(o).run();
    } catch (const UsageError& e) {
        std::cerr << "samples_to_wwd: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "samples_to_wwd: " << e.what() << "\n";
        return 1;
    }
}
