#pragma once
// The header of the proximity grid that a proximity table was made from,
// kept beside the table ("_<code>_prx.hdr": the grid's six header lines as
// the converter read them, each ending in CR LF), and the interpolator's
// check that the table belongs to the map of its settings.

#include <string>
#include <string_view>

#include "common/platform.h"
#include "common/run_state.h"

namespace mv4 {

// workDIRS + "_" + code + "_prx.hdr".
std::string proximityHeaderName(std::string_view workDIRS, std::string_view code);

// Removes the header beside a table, when there is one.
void removeProximityHeader(const Platform& p, std::string_view workDIRS, std::string_view code);

// What the header lines say of the grid's place and size: ncols, nrows,
// xllcorner, yllcorner (or xllcenter, yllcenter less half a cell) and
// cellsize, each key in any case followed by its number.
struct GridPlacement {
    bool hasCols = false, hasRows = false, hasX = false, hasY = false, hasSize = false;
    double ncols = 0, nrows = 0, xll = 0, yll = 0, cellsize = 0;
    std::string xText, yText, colsText, rowsText, sizeText;  // the numbers as written
};
GridPlacement readGridPlacement(const std::string* lines, std::size_t count);

// Before the first cell: the header beside the table `tableName` must name
// nCOLS x nROWS cells of dgCELLsz from (lonMN, latMN), each corner and the
// far edges within a hundredth of a cell; a mismatch stops the run naming
// the table, the header's value and the setting. Without a header (a table
// of an older converter) the table is used unchecked, with a warning on
// standard error.
void checkProximityHeader(Platform& p, const RunState& rs, const std::string& tableName, bool warnMissing = true);

// The table holds one 8-character record per map cell: a table of `records`
// whole records (and no part record) for another number of cells throws
// RecordError naming it, since it would put every distance in the wrong cell.
void checkProximitySize(const Platform& p, const std::string& tableName, long records, const Box& box);

}  // namespace mv4
