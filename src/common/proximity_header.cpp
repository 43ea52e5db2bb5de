/*
 * Ties a proximity table to the map it was made for through a small text header named from the
 * working folder and project code. One path builds that name and deletes the file. The other reads
 * up to six lines, turns each into a key and a number, gathers them into a GridPlacement and
 * compares it with the run's box and cell size, stopping at a mismatch. A separate check needs no
 * header: it compares the table's record count and byte size with the map's cell count.
 */
#include "common/proximity_header.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <ostream>
#include <vector>

#include "common/console.h"
#include "common/record_file.h"

namespace mv4 {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative char values.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The key and the number after it on a header line; false when the line
// holds no number after its first word.
bool keyAndNumber(std::string_view line, std::string& key, double& v, std::string& text) {
    // The indexes i, k and e step over blanks and words in turn, so "  NCOLS  +120 x" gives the
    // key "ncols" and the text "+120"; what follows the second word is ignored.
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t k = i;
    while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    key = lower(line.substr(i, k - i));
    while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    std::size_t e = k;
    while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
    text = std::string(line.substr(k, e - k));
    const char* from = text.data();
    // std::from_chars accepts a minus sign but no plus, so a leading plus is stepped over here and
    // stays in text for messages.
    if (!text.empty() && text.front() == '+') ++from;
    const auto r = std::from_chars(from, text.data() + text.size(), v);
    // The whole word must be used up, so "12abc" is refused; isfinite is needed because from_chars
    // also reads "inf" and "nan".
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v);
}

std::string shortest(float v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string proximityHeaderName(std::string_view workDIRS, std::string_view code) {
    return std::string(workDIRS) + "_" + std::string(code) + "_prx.hdr";
}

void removeProximityHeader(const Platform& p, std::string_view workDIRS, std::string_view code) {
    const std::string name = proximityHeaderName(workDIRS, code);
    // A file that is already absent counts as removed; other failures throw.
    if (::unlink(p.path(name).c_str()) != 0 && errno != ENOENT)
        throw RecordError(std::string("cannot remove file (") + std::strerror(errno) + ")", name);
}

// Lines may come in any order, unknown keys are passed over, and the last of a repeated key wins.
GridPlacement readGridPlacement(const std::string* lines, std::size_t count) {
    GridPlacement g;
    bool xCenter = false, yCenter = false;
    for (std::size_t n = 0; n < count; ++n) {
        std::string key, text;
        double v = 0;
        if (!keyAndNumber(lines[n], key, v, text)) continue;
        if (key == "ncols") g.hasCols = true, g.ncols = v, g.colsText = text;
        else if (key == "nrows") g.hasRows = true, g.nrows = v, g.rowsText = text;
        else if (key == "xllcorner" || key == "xllcenter") g.hasX = true, g.xll = v, g.xText = text, xCenter = key == "xllcenter";
        else if (key == "yllcorner" || key == "yllcenter") g.hasY = true, g.yll = v, g.yText = text, yCenter = key == "yllcenter";
        else if (key == "cellsize") g.hasSize = true, g.cellsize = v, g.sizeText = text;
    }
    // A centre of the corner cell lies half a cell inside the corner.
    if (g.hasSize && xCenter) g.xll -= g.cellsize / 2;
    // The shift waits until all lines are read because cellsize may follow the origin: yllcenter
    // 40.5 with cellsize 1 gives 40.
    if (g.hasSize && yCenter) g.yll -= g.cellsize / 2;
    return g;
}

void checkProximitySize(const Platform& p, const std::string& tableName, long records, const Box& box) {
    // Widened before the multiplication, so that the product is not computed in int.
    const long cells = static_cast<long>(box.nROWS) * box.nCOLS;
    if (records < cells)
        throw RecordError("proximity table shorter than the grid (" + std::to_string(records) + " records for " +
                              std::to_string(cells) + " cells)",
                          tableName, records + 1);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(p.path(tableName), ec);
    // The byte size catches a part record that the count leaves out: for 10 cells, 83 bytes hold
    // 10 whole records but are not 80. If the size cannot be read, the count alone decides.
    if (records > cells || (!ec && bytes != static_cast<std::uintmax_t>(records) * 8U))
        throw RecordError("proximity table made for another grid (" + std::to_string(records) + " records for " +
                              std::to_string(cells) + " cells)",
                          tableName, cells + 1);
}

void checkProximityHeader(Platform& p, const RunState& rs, const std::string& tableName, bool warnMissing) {
    const std::string name = proximityHeaderName(rs.proj.workDIRS, rs.proj.projectS);
    // A header that is unreadable or not a regular file is treated like a missing one.
    if (!TextReader::exists(p, name)) {
        if (!warnMissing) return;
        p.err() << "warning: no header beside the proximity table " << tableName << " (" << name
                << "): the map it was made for is not checked; run prx_prep again to make one\n";
        return;
    }
    std::vector<std::string> lines;
    {
        TextReader in = TextReader::open(p, name);
        // The count is tested before next(), so a seventh line is never taken.
        for (std::string line; lines.size() < 6 && in.next(line);) lines.push_back(line);
    }
    const GridPlacement g = readGridPlacement(lines.data(), lines.size());

    const Box& box = rs.box;
    const long double cell = rs.rads.dgCELLsz;
    const long double tolerance = std::fabs(cell) / 100.0L;
    auto stop = [&](const char* what, const std::string& value, const char* setting, const std::string& set) {
        stopRun(p, FreeLine() << "Proximity table made for another map: " << tableName << " has " << what << " "
                              << value << " where " << setting << " is " << set << " (" << name
                              << "); run prx_prep on the grid of this map (stop)");
    };
    // A key absent from the header is not checked. Counts must match exactly: 120.0 equals 120,
    // while 120.5 matches no setting.
    if (g.hasCols && g.ncols != box.nCOLS) stop("ncols", g.colsText, "nCOLS", std::to_string(box.nCOLS));
    if (g.hasRows && g.nrows != box.nROWS) stop("nrows", g.rowsText, "nROWS", std::to_string(box.nROWS));
    // Written as a negated <= so that a NaN, which fails every comparison, stops the run too.
    if (g.hasX && !(std::fabs(g.xll - static_cast<long double>(box.lonMN)) <= tolerance))
        stop("xllcorner", g.xText, "lonMN", shortest(box.lonMN));
    if (g.hasY && !(std::fabs(g.yll - static_cast<long double>(box.latMN)) <= tolerance))
        stop("yllcorner", g.yText, "latMN", shortest(box.latMN));
    // The cell size is held to the far edge of the map: there, too, the
    // table's cells lie within a hundredth of a cell of the map's.
    const long double span = std::max(std::max(box.nCOLS, box.nROWS), 1);
    // A cell size error adds up across the map: with 1000 columns, no more rows and a cell of 0.5,
    // the tolerance is 0.005, so the sizes may differ by 0.000005 at most.
    if (g.hasSize && !(std::fabs(g.cellsize - cell) * span <= tolerance))
        stop("cellsize", g.sizeText, "dgCELLsz", shortest(rs.rads.dgCELLsz));
}

}  // namespace mv4
