#pragma once
// Validation of a run from the preparation's calibration hold-backs: each
// held-back sample compared with the cell of the value and uncertainty grids
// that holds its position, written as a table beside the grids, and the
// figures of the comparison.

#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/run_state.h"

namespace mv4 {

// One held-back sample that has a value for the parameter.
struct HeldBackSample {
    long line = 0;            // line of the point data file (header = 1); 0 when not found
    double lat = 0.0;         // as the hold-back file holds it, degrees
    double lon = 0.0;
    double observed = 0.0;    // the parameter value of the hold-back record
    bool covered = false;     // inside the grid, in a cell with an estimate
    double estimate = 0.0;    // the value grid's cell (covered samples only)
    double residual = 0.0;    // estimate - observed (covered samples only)
    double uncertainty = 0.0; // the uncertainty grid's cell (covered samples only)
};

// Figures over the covered samples; a figure without a value (no covered
// sample, or r2 of fewer than two covered samples or of observed values all
// alike) is empty.
struct Validation {
    long held_back = 0;  // samples compared: hold-back records with a value
    long covered = 0;
    std::optional<double> bias, mae, rmse, r2, within_1u, within_2u;
    std::vector<HeldBackSample> samples;  // in the hold-back file's order
};

// The Windows-style names of what one validation reads and writes.
struct ValidationFiles {
    std::string holdBack;   // the preparation's calibration hold-back file
    std::string pointData;  // the point data file the preparation read
    std::string valueGrid;
    std::string uncGrid;
    std::string table;      // _<code>_<SFX>v.csv
};

// The files of this run's validation: the hold-back file of the run's code
// and parameter, which a reusing run shares with the preparation it reuses.
ValidationFiles validationFiles(const RunFixed& rs);

// Compares the hold-backs with the grids and writes the table. Empty, and no
// table written, when the hold-back file is missing or holds no sample with
// a value. A record or grid that cannot be read throws RecordError.
std::optional<Validation> validate(const Platform& p, const ValidationFiles& f);

// The figures as a JSON object: {"held_back":..,"covered":..,"bias":..,
// "mae":..,"rmse":..,"r2":..,"within_1u":..,"within_2u":..}; numbers read
// back to the same double, a figure without a value is null.
std::string validationJson(const Validation& v);

// Removes the validation table of an earlier run, before the grids are
// written anew.
void removeValidationTable(const Platform& p, const RunFixed& rs);

// At the end of a run whose grids are closed: validates, and returns the
// JSON text of the figures (empty without hold-backs). A validation that
// cannot be made is a warning on standard error and leaves no table; the
// run's own files and status are not touched.
std::optional<std::string> validateAtRunEnd(Platform& p, const RunFixed& rs);

}  // namespace mv4
