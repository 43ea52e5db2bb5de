#include "setup/map_box.h"

#include <cmath>
#include <string>

#include "common/console.h"
#include "common/fortran_format.h"

namespace mv4 {

namespace {

// km per degree of latitude, as the single-precision constant 109.919998.
const long double kKmPerDegree = static_cast<long double>(109.92f);
// The square root of 2 in single precision, for the circular search.
const long double kSqrt2 = static_cast<long double>(1.41421354f);

std::string blanks(std::size_t n) { return std::string(n, ' '); }

void startTime(const Platform& p, TextWriter& audit) {
    const LocalTime t = p.now();
    const std::string stars(36, '*');
    audit.record(FreeLine().str());
    audit.record((FreeLine() << stars).str());
    // Day, month and year in that order, whatever the label says.
    audit.record((FreeLine() << "Start Time (HH MM) : Date(YY MM DD)=" << t.hour << t.minute << ":" << t.day
                             << t.month << t.year)
                     .str());
    audit.record((FreeLine() << stars).str());
    audit.record(FreeLine().str());
}

// Warns when the search cannot reach across a cell; any other shape code stops.
void searchSizeCheck(Platform& p, const RunState& rs, const MapValues& map) {
    const std::string& typ = rs.rads.typSRCHrad;
    const long double twoRadii = 2.0L * static_cast<long double>(rs.rads.kmSRCHradMX);
    const char* label = nullptr;
    bool tooSmall = false;
    if (typ == "SQR") {
        label = "Search SQUARE sizes<Cell sizes (";
        tooSmall = static_cast<long double>(map.kmCELLwd) > twoRadii;
    } else if (typ == "CIR") {
        label = "Search CIRCLE sizes<Cell sizes (";
        tooSmall = static_cast<long double>(map.kmCELLwd) * kSqrt2 > twoRadii;
    } else {
        stopRun(p, FreeLine() << "Bad option with typSRCHrad (check inputs)");
    }
    if (tooSmall) {
        say(p, FreeLine() << label << map.kmCELLwd << rs.rads.kmSRCHradMX << ")");
        say(p, FreeLine() << "... Proceed?");
        p.pause();
    }
}

}  // namespace

MapValues mapBoxChecks(Platform& p, RunState& rs, const RunSettings& set, TextWriter& audit) {
    startTime(p, audit);

    const Box& box = rs.box;
    const long double cell = rs.rads.dgCELLsz;
    MapValues map;
    map.latMX = static_cast<float>(static_cast<long double>(box.latMN) + box.nROWS * cell);
    map.lonMX = static_cast<float>(static_cast<long double>(box.lonMN) + box.nCOLS * cell);

    // North edge on top, west and east edges in the middle, south edge below.
    say(p, FreeLine() << "Map box:    " << map.latMX);
    say(p, FreeLine() << box.lonMN << blanks(8) << map.lonMX);
    say(p, FreeLine() << blanks(8) << box.latMN << blanks(9) << "BOX(sideX/Y)" << box.nCOLS << box.nROWS);
    say(p, FreeLine() << "");

    if (box.latMN >= map.latMX || box.lonMN >= map.lonMX)
        stopRun(p, FreeLine() << "Lat/lon box is confused (stop)");

    const long double dgRAD = rs.const_.dgRAD;
    const long double midLat = (static_cast<long double>(box.latMN) + map.latMX) / 2.0L;
    map.cosLAT = static_cast<float>(std::fabs(std::cos(midLat * dgRAD)));
    // One margin, the longitude margin, widens the box on all four sides.
    map.dgSRCHmrg = static_cast<float>(static_cast<long double>(rs.rads.kmSRCHradMX) /
                                       (static_cast<long double>(map.cosLAT) * kKmPerDegree));
    map.kmCELLwd = static_cast<float>(cell * map.cosLAT * kKmPerDegree);

    const long double mrg = map.dgSRCHmrg;
    rs.srch.latSRCHmn = static_cast<float>(box.latMN - mrg);
    rs.srch.latSRCHmx = static_cast<float>(map.latMX + mrg);
    rs.srch.lonSRCHmn = static_cast<float>(box.lonMN - mrg);
    rs.srch.lonSRCHmx = static_cast<float>(map.lonMX + mrg);

    say(p, FreeLine() << "Search Box:" << rs.srch.latSRCHmx);
    say(p, FreeLine() << rs.srch.lonSRCHmn << blanks(9) << rs.srch.lonSRCHmx);
    say(p, FreeLine() << blanks(8) << rs.srch.latSRCHmn);
    say(p, FreeLine() << "");

    searchSizeCheck(p, rs, map);

    // Settings that would otherwise reach the preparation and the search unchecked.
    if (set.iPARAM < 12 || set.iPARAM > 32) stopRun(p, FreeLine() << "Bad input at iPARAM (stop):" << set.iPARAM);
    if (set.nnSRCH < 1) stopRun(p, FreeLine() << "Bad input at nnSRCH (stop):" << set.nnSRCH);
    return map;
}

}  // namespace mv4
