#pragma once
// The search's copy of its three files in memory: every index cell's chain
// laid out as the points a walk would meet, for cell loops that search many
// cells at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/large_buffer.h"
#include "common/record_file.h"
#include "index/cell_index.h"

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
    // One step of an index cell's chain, in chain order: a point, a point
    // whose link record cannot be read (the chain is abandoned after it), or
    // a work data record that cannot be read (the chain is abandoned there).
    // (Plain, so that room for many can be had without clearing it.)
    struct Step {
        enum Kind : unsigned char { Placed, LinkUnreadable, PointUnreadable };
        float lat;
        float lon;
        float value;
        float gdELN;
        std::int32_t iDin;  // the work data record
        char metaDS;
        Kind kind;
        // The value as the search's trace line of values lays it out (F7.2),
        // once for every search that hands the point on.
        char valueText[7];
    };
    // How an index cell is laid out.
    enum class Cell : unsigned char {
        Chained,         // its chain as steps, every one a point placed
        ChainedBroken,   // its chain as steps, ending in a record that cannot be read
        HeadUnreadable,  // its index grid record cannot be read
        RecordByRecord,  // a chain that runs on for ever or too long: walked record by record
    };
    // The extremes of the positions of a cell's points.
    struct Extent {
        float latMin = 0.0f;
        float latMax = 0.0f;
        float lonMin = 0.0f;
        float lonMax = 0.0f;
    };

    // Reads the three open files, on `threads` threads, and lays out every
    // index cell's chain; `index` is the geometry of the cell index over the
    // data box. The files must stay open while the copy is used.
    static SearchMemory load(const SearchFiles& files, int threads, const IndexGeometry& index);

    // True when every cell of the index is Chained; then the positions of
    // the points of whole rows and columns of index cells are known too, and
    // which cells hold anything at all.
    bool whole() const { return whole_; }
    const IndexGeometry& index() const { return index_; }
    // The smallest latitude of the points in index rows y and north of it,
    // the largest in rows y and south of it (y = 1 the southernmost); the
    // same for the longitudes of columns x and east, x and west. Rows and
    // columns beyond the index hold no points (+inf and -inf).
    double latFromRow(int y) const { return pick(northLat_, y, kNone); }
    double latToRow(int y) const { return pick(southLat_, y, -kNone); }
    double lonFromCol(int x) const { return pick(eastLon_, x, kNone); }
    double lonToCol(int x) const { return pick(westLon_, x, -kNone); }
    // Of a whole copy: the index cells that hold steps, bit xyREC - 1 of the
    // row-major bits, bit (x - 1) * nDyPT + (y - 1) of the column-major ones.
    const std::vector<std::uint64_t>& rowBits() const { return rowBits_; }
    const std::vector<std::uint64_t>& colBits() const { return colBits_; }

    // Index cell xyREC: how it is laid out, and its steps when chained.
    Cell cell(long xyREC) const {
        if (xyREC < 1 || xyREC > static_cast<long>(word_.size())) return Cell::HeadUnreadable;
        return static_cast<Cell>(word_[static_cast<std::size_t>(xyREC - 1)] >> 30);
    }
    const Step* stepsBegin(long xyREC) const { return header(xyREC) + 1; }
    const Step* stepsEnd(long xyREC) const {
        const Step* h = header(xyREC);
        return h + 1 + (h == steps_.get() ? 0 : h->iDin);
    }
    Extent extent(long xyREC) const {
        const Step* h = header(xyREC);
        return Extent{h->lat, h->lon, h->value, h->gdELN};
    }
    // The largest absolute latitude of any point of a Chained cell.
    float largestLatitude() const { return largestLat_; }

    // Work data record n, read from the file; false when it cannot be read.
    bool point(long n, Point& pt) const;
    // What the search takes from a work data record (the 98 characters of
    // one), the same as parseWorkRecord reads; false, with `pt` unreadable,
    // where it holds a bad value.
    static bool parsePoint(std::string_view rec, Point& pt);
    // Index grid (grid) or index link (link) record n; false when unreadable.
    // Kept only when some cell is walked record by record.
    bool gridRecord(long n, long& value) const { return take(grid_, n, value); }
    bool linkRecord(long n, long& value) const { return take(link_, n, value); }
    // The number of records of the index link file.
    long linkRecords() const { return linkRecords_; }

    // The names of the files, for the reports of records passed over.
    std::string dataName, gridName, linkName;

private:
    static constexpr std::int32_t kUnreadable = INT32_MIN;  // no I9 field reads so
    static constexpr std::uint32_t kAt = (1u << 30) - 1;    // the header's place in a word
    static bool take(const LargeArray<std::int32_t>& v, long n, long& value) {
        if (n < 1 || n > static_cast<long>(v.size())) return false;
        const std::int32_t x = v[static_cast<std::size_t>(n - 1)];
        if (x == kUnreadable) return false;
        value = x;
        return true;
    }
    // A cell's steps follow its header, whose four reals are the extent of
    // its points and whose record number is their count; steps_[0] is the
    // header of every cell without steps.
    const Step* header(long xyREC) const { return steps_.get() + (word_[static_cast<std::size_t>(xyREC - 1)] & kAt); }
    void readIndexes(const SearchFiles& files);
    bool takeWritten(const SearchFiles& files);
    void layOutChains();
    bool layOutInFileOrder();
    // While the steps are laid out: the room, then the place, of cell i's
    // chain (see layOutChains); 0 for a cell without steps or of another kind.
    std::uint32_t roomAt(std::size_t i) const {
        const std::uint32_t w = word_[i];
        return w >> 30 == 0 ? w : 0;
    }
    void dropIndexes();
    void findReaches();
    static constexpr double kNone = 1.0e300;
    static double pick(const std::vector<double>& v, int i, double none) {
        return i >= 1 && i <= static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i - 1)] : none;
    }

    const RecordFile* data_ = nullptr;
    LargeArray<std::int32_t> grid_;
    LargeArray<std::int32_t> link_;
    long linkRecords_ = 0;
    LargeArray<std::uint32_t> word_;  // per index grid record: Cell << 30 | header place
    std::unique_ptr<Step[]> steps_;
    float largestLat_ = 0.0f;
    IndexGeometry index_;
    bool whole_ = false;
    std::vector<double> northLat_, southLat_, eastLon_, westLon_;
    std::vector<std::uint64_t> rowBits_, colBits_;
};

}  // namespace mv4
