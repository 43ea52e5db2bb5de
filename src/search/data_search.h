#pragma once
// The neighbour search: a square spiral over the cell index, weighting
// distances, quadrant lists of eight, merged rank by rank.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"

namespace mv4 {

struct SearchFiles;

// The three files of the search read into memory once, for cell loops that
// search many cells at a time: every record holds what the search would take
// from it, or is marked unreadable (beyond the end of its file or holding a
// bad value), so that a walk meets the same points and the same failures.
class SearchMemory {
public:
    // One work data record as the search uses it.
    struct Point {
        float lat = 0.0f;
        float lon = 0.0f;
        float value = 0.0f;
        float gdELN = 0.0f;
        char metaDS = ' ';
        bool readable = false;
    };
    static constexpr std::int32_t kUnreadable = INT32_MIN;  // no I9 field reads so

    // Reads every record of the three open files, on `threads` threads.
    static SearchMemory load(const SearchFiles& files, int threads);

    // Work data record n; nullptr when it cannot be read.
    const Point* point(long n) const {
        if (n < 1 || n > static_cast<long>(points_.size())) return nullptr;
        const Point& pt = points_[static_cast<std::size_t>(n - 1)];
        return pt.readable ? &pt : nullptr;
    }
    // Index grid (grid) or index link (link) record n; false when unreadable.
    bool gridRecord(long n, long& value) const { return take(grid_, n, value); }
    bool linkRecord(long n, long& value) const { return take(link_, n, value); }

    // The names of the files, for the reports of records passed over.
    std::string dataName, gridName, linkName;

private:
    static bool take(const std::vector<std::int32_t>& v, long n, long& value) {
        if (n < 1 || n > static_cast<long>(v.size())) return false;
        const std::int32_t x = v[static_cast<std::size_t>(n - 1)];
        if (x == kUnreadable) return false;
        value = x;
        return true;
    }
    std::vector<Point> points_;
    std::vector<std::int32_t> grid_;
    std::vector<std::int32_t> link_;
};

// The three record files the search reads, opened by the cell loop.
struct SearchFiles {
    RecordFile data;  // work data file, records of 98
    RecordFile grid;  // index grid file, records of 9
    RecordFile link;  // index link file, records of 9
    // Records a walk could not read and passed over, for the run end to
    // report; the first of them by file and record number.
    mutable long passedOver = 0;
    mutable std::string firstPassedFile;
    mutable long firstPassedRecord = 0;
    // When set, records are taken from this copy of the three files, and the
    // files themselves need not be open.
    const SearchMemory* memory = nullptr;
};

// Fills cs.grd.nNBR, cs.pnt (and metaDS) for the current cell. Read failures
// are reported on the console and in the audit report and the walk goes on.
void srchdata(Platform& p, TextWriter& audit, const RunFixed& rs, CellState& cs,
              const SearchFiles& files, std::string_view mode, int nnSRCH,
              std::string_view nbrTYPs, std::string_view nnQUADs, std::string_view wghtngTYPs,
              std::string_view weightYNS, float radius);

}  // namespace mv4
