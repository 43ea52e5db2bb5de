#include "search/search_radius.h"

#include <cmath>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/extended_math.h"
#include "common/fortran_format.h"

namespace mv4 {

namespace {

// A three-character text setting as the settings hold it: cut to three,
// blank padded on the right.
std::string text3(std::string_view s) {
    std::string t(s.substr(0, 3));
    t.resize(3, ' ');
    return t;
}

// The rule that sets a cell's search radius, told from its three-character
// setting without building the text for every cell.
enum class RadiusRule { fixed, spread, depth, proximity, unknown };

RadiusRule radiusRule(std::string_view s) {
    char t[3] = {' ', ' ', ' '};
    for (std::size_t i = 0; i < 3 && i < s.size(); ++i) t[i] = s[i];
    const auto is = [&](const char* name) { return t[0] == name[0] && t[1] == name[1] && t[2] == name[2]; };
    if (is("FXD") || is("FIX")) return RadiusRule::fixed;
    if (is("BCV")) return RadiusRule::spread;
    if (is("BTY")) return RadiusRule::depth;
    if (is("PRX")) return RadiusRule::proximity;
    return RadiusRule::unknown;
}

// The smaller of two radii; a is the largest radius R.
long double smaller(long double a, long double b) { return b < a ? b : a; }

}  // namespace

float readProximity(const RecordFile& proximity, long record) {
    std::string_view rec;
    if (record < 1 || !proximity.tryRead(record, rec))
        throw RecordError("proximity record beyond the end of the table", proximity.name(), record);
    // One "##.###" field, then the record's CR LF.
    const std::optional<float> v = parseF(fieldAt(rec, 1, 6), 3);
    if (!v) throw RecordError("bad value in the F6.3 proximity field", proximity.name(), record);
    return *v;
}

float setsrch(Platform& p, const RunFixed& rs, const CellState& cs, const RecordFile& proximity,
              int column, int row) {
    const long double km1dg = static_cast<long double>(109.92f);
    const long double cosCell = repeatedCosine(cs.cell.cellLAT, rs.const_.dgRAD);
    const float R = rs.rads.kmSRCHradMX;
    const long double Rx = static_cast<long double>(R);

    // Cell width at the cell's own latitude, km.
    const float W = static_cast<float>(static_cast<long double>(rs.rads.dgCELLsz) * km1dg * cosCell);

    const RadiusRule rule = radiusRule(rs.rads.adjstSRCHrad);
    float r = 0.0f;
    if (rule == RadiusRule::fixed) {
        r = R;
    } else if (rule == RadiusRule::spread) {
        // Spread against depth; on a cell at sea level the ratio has no finite
        // value and the radius falls to the cell width.
        const long double eln = static_cast<long double>(cs.eln.gdELN);
        if (eln != 0.0L) {
            const long double ratio = static_cast<long double>(cs.eln.gdSDV) / std::fabs(eln);
            r = static_cast<float>(smaller(Rx, Rx / (1.0L + ratio)));
        }
    } else if (rule == RadiusRule::depth) {
        // Full radius from 20 m depth down, shrinking in shallower water.
        if (cs.eln.gdELN < 0.0f)
            r = static_cast<float>(
                smaller(Rx, Rx * std::fabs(static_cast<long double>(cs.eln.gdELN)) / 20.0L));
        else
            r = W;
    } else if (rule == RadiusRule::proximity) {
        const long rec = static_cast<long>(rs.box.nROWS - row) * rs.box.nCOLS + column;
        const float prx = readProximity(proximity, rec);
        const float P = static_cast<float>(static_cast<long double>(prx) * km1dg * cosCell);
        const float f = static_cast<float>(smaller(10.0L, Rx));
        // A largest radius of 0 leaves R * P / f without a value: start from 0.
        if (f != 0.0f) r = static_cast<float>(smaller(Rx, Rx * static_cast<long double>(P) / f));
    } else {
        stopRun(p, FreeLine() << "No proper searchDIAM type specified |" << text3(rs.rads.adjstSRCHrad) << "|");
    }

    if (!std::isfinite(r)) r = 0.0f;
    if (r > R) r = R;
    if (r < W) r = W;
    return r;
}

}  // namespace mv4
