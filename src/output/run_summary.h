#pragma once
// The run summary: a JSON file beside the audit report, _<code>_<sfx>s.json,
// written at every end of the interpolator once the audit report exists, and
// a few lines on standard error when asked. Its cell figures are counted from
// the grids and the point listing as the run wrote them.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/large_buffer.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "common/warnings.h"
#include "output/line_scan.h"

namespace mv4 {

// The cells of the written grids by outcome.
struct CellFigures {
    long total = 0;        // nROWS x nCOLS
    long estimated = 0;    // a value in the value grid
    long nullCells = 0;    // zero distance from the coast: -99 in both grids
    long noEstimate = 0;   // -99 in the value grid, half the range as uncertainty
    long outsideBand = 0;  // rows the loop passed over: no listing record
};

// Smallest, largest and mean over the estimated cells.
struct ValueFigures {
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
};

struct RunSummary {
    std::string program = "mv4_DEZu";
    std::string version;
    std::string project;
    int param = 0;
    std::optional<std::string> paramName;  // none for the numbers without a name
    int status = 0;
    double elapsedSeconds = 0.0;
    std::optional<PointTally> points;
    std::optional<CellFigures> cells;
    std::optional<ValueFigures> value;
    std::optional<ValueFigures> uncertainty;
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, std::string>> files;  // role, real path
    // Hold-back validation figures, written verbatim as the value of "validation".
    std::optional<std::string> validationJson;

    std::string json() const;
};

// The name in the parameter list of a parameter number ("Sand" for 13).
std::optional<std::string> parameterName(int iPARAM);

// Values filled by many threads at once, in memory of the usual small pages:
// each thread clears the pages it fills, side by side, where a huge page is
// cleared by one thread and may first wait for the kernel to gather one.
class GridValues {
public:
    // Room for n values, those held kept.
    void reserve(std::size_t n);
    // n values, those held kept; new ones are unset until written.
    void resize(std::size_t n) {
        reserve(n);
        size_ = n;
    }
    double* data() { return data_.get(); }
    const double* data() const { return data_.get(); }
    double operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<double[]> data_;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};

// The body values of a grid after its six header lines, as many records as
// hold one, on up to `threads` threads: through a mapping of the file, or
// read `window` characters at a time into `room`.
GridValues gridBody(const std::string& path, std::size_t window, int threads, LargeBuffer& room,
                    LineWindows::Access access = LineWindows::Access::mapOrRead);
std::vector<double> gridBodyValues(const std::string& path, std::size_t window, int threads,
                                   LineWindows::Access access = LineWindows::Access::mapOrRead);

// The records of the point listing after its header line (empty lines left
// out) and the latitude of the first one that gives one.
struct ListingFigures {
    long records = 0;
    std::optional<double> firstLat;
};
ListingFigures listingFigures(const std::string& path, std::size_t window, int threads, LargeBuffer& room,
                              LineWindows::Access access = LineWindows::Access::mapOrRead);

// Counts the cells of the value and uncertainty grids and the point listing
// (real paths). Records a stopped run did not write are not counted.
void countGridCells(const std::string& valueGrid, const std::string& uncGrid, const std::string& listing,
                    const RunFixed& rs, CellFigures& cells, std::optional<ValueFigures>& value,
                    std::optional<ValueFigures>& uncertainty);

// At the end of a run with `status`: shows the count of the warnings beyond
// the first five of each kind, writes the summary file once the project and
// suffix are known, and the short summary on standard error when asked.
// Returns the status the run ends with (2 when the summary cannot be written
// after a normal end).
int endRunSummary(Platform& p, const RunState& rs, const RunSettings& set, int status);

}  // namespace mv4
