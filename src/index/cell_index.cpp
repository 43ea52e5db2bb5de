#include "index/cell_index.h"


#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <new>
#include <exception>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/extended_math.h"
#include "common/fixed_field.h"
#include "common/fortran_format.h"
#include "common/large_buffer.h"
#include "common/parallel_runs.h"
#include "common/record_file.h"
#include "common/work_record.h"
#include "index/laid_records.h"

namespace mv4 {

namespace {

long readIndexNumber(const RecordFile& f, long n) {
    const auto v = parseI(f.read(n));
    if (!v) throw RecordError("bad value", f.name(), n);
    return *v;
}

float readPosition(const RecordFile& work, std::string_view rec, long n, int col) {
    const auto v = parseF(fieldAt(rec, col, 10), 5);
    if (!v) throw RecordError("bad value", work.name(), n);
    return *v;
}

}  // namespace

int preparationWorkers() {
    const ThreadSetting t = readThreadSetting();
    return t.asked > 0 ? t.asked : t.cpus;
}

namespace detail {

const bool kHasTruncatingStore = [] {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse3") != 0;
#else
    return false;
#endif
}();

}  // namespace detail

IndexGeometry indexGeometry(const Datmxmn& box, float dgCELLsz) {
    IndexGeometry g;
    g.nDyPT = cellsBetween(box.latDATmin, box.latDATmax, dgCELLsz) + 1;
    g.nDxPT = cellsBetween(box.lonDATmin, box.lonDATmax, dgCELLsz) + 1;
    g.nDxyPT = static_cast<long>(g.nDxPT) * g.nDyPT + 1;
    return g;
}

int indexRow(float lat, const Datmxmn& box, float dgCELLsz) {
    return cellsBetween(box.latDATmin, lat, dgCELLsz) + 1;
}

int indexCol(float lon, const Datmxmn& box, float dgCELLsz) {
    return cellsBetween(box.lonDATmin, lon, dgCELLsz) + 1;
}

float positionAsReadBack(float rounded) {
    // decpt(x, 2) gives the float nearest K / 100 for a whole K. Below 128
    // in size half a unit in its last place is under 0.000005, so the five
    // decimals of its field are those of K / 100, which read back as the
    // float nearest K / 100 again (never a tie: no float lies halfway there).
    // From 128 to 999 neighbouring floats are 0.000015 apart or more, and
    // the field lies within 0.000005 of the position, so no other float is
    // nearer to it. Wider positions take fewer decimals or no field at all.
    if (std::fabs(rounded) < 999.0f) return rounded;
    return std::numeric_limits<float>::quiet_NaN();
}

PositionBase positionBase(float latMin, float lonMin) {
    auto below = [](float v) {
        const double h = std::floor(static_cast<double>(v) * 100.0) - 1.0;
        return h >= -1.0e9 && h <= 1.0e9 ? static_cast<int>(h) : 0;
    };
    return PositionBase{below(latMin), below(lonMin)};
}

std::uint16_t packHundredths(float rounded, int base) {
    if (!(std::fabs(rounded) < 999.0f)) return kUnknownPosition;
    const long k = std::lround(static_cast<double>(rounded) * 100.0);
    // decpt gives the hundredths k as a 4-byte real over 100; anything else
    // is left to the record.
    if (static_cast<float>(k) / 100.0f != rounded) return kUnknownPosition;
    return packWholeHundredths(k, base);
}

namespace {

// The index cells of packed positions, by their packed latitude and
// longitude over a span of each: record (nDyPT - row) * nDxPT + column.
struct PackedCells {
    int latFrom = 0;
    int lonFrom = 0;
    std::vector<long> rowStart;  // (nDyPT - row) * nDxPT of packed latitude latFrom + k
    std::vector<long> column;    // the column of packed longitude lonFrom + k

    bool holds(PackedPosition k) const {
        return static_cast<std::size_t>(k.lat - latFrom) < rowStart.size() &&
               static_cast<std::size_t>(k.lon - lonFrom) < column.size();
    }
    long cell(PackedPosition k) const {
        return rowStart[static_cast<std::size_t>(k.lat - latFrom)] + column[static_cast<std::size_t>(k.lon - lonFrom)];
    }
};

// The packed values a coordinate from `min` to `max` rounded to hundredths
// can take above `base`, with two hundredths to spare on either side; values
// outside are still right, only not in the tables.
std::pair<int, int> packedSpan(float min, float max, int base) {
    const double lo = std::floor(static_cast<double>(min) * 100.0) - 2.0 - base;
    const double hi = std::ceil(static_cast<double>(max) * 100.0) + 2.0 - base;
    const double last = static_cast<double>(kUnknownPosition) - 1.0;
    if (!(lo <= hi) || hi < 0.0 || lo > last) return {0, -1};
    return {static_cast<int>(std::max(lo, 0.0)), static_cast<int>(std::min(hi, last))};
}

template <class RowOf, class ColOf>
PackedCells packedCells(const Datmxmn& box, PositionBase base, const IndexGeometry& g, RowOf rowOf, ColOf colOf) {
    PackedCells t;
    const auto [latFrom, latTo] = packedSpan(box.latDATmin, box.latDATmax, base.lat);
    const auto [lonFrom, lonTo] = packedSpan(box.lonDATmin, box.lonDATmax, base.lon);
    t.latFrom = latFrom;
    t.lonFrom = lonFrom;
    for (int v = latFrom; v <= latTo; ++v)
        t.rowStart.push_back(static_cast<long>(g.nDyPT - rowOf(unpackHundredths(static_cast<std::uint16_t>(v), base.lat))) * g.nDxPT);
    for (int v = lonFrom; v <= lonTo; ++v)
        t.column.push_back(colOf(unpackHundredths(static_cast<std::uint16_t>(v), base.lon)));
    return t;
}

// The index over records 1 to n - 1, with the positions `known` (as read
// back, NaN where unknown) or those of `memory`, which is taken over.
void buildIndex(Platform& p, const RunFixed& rs, long n, std::span<const WorkPosition> known, IndexMemory memory) {
    say(p, FreeLine() << ">>gridINDX:" << n << "records");

    const long points = std::max(n - 1, 0L);
    const int workers = preparationWorkers();
    const bool parallel = workers > 1 && points >= 2;
    auto isKnown = [](const WorkPosition& k) { return k.lat == k.lat && k.lon == k.lon; };
    auto isPacked = [](const PackedPosition& k) { return k.lat != kUnknownPosition && k.lon != kUnknownPosition; };
    if (known.size() != static_cast<std::size_t>(points)) known = {};
    const PackedPosition* const packed =
        memory.positions != nullptr && memory.positions->size() == static_cast<std::size_t>(points) && points > 0
            ? memory.positions->data()
            : nullptr;
    // The work data file is read only for positions not known already.
    const bool allKnown = parallel && ((!known.empty() && std::all_of(known.begin(), known.end(), isKnown)) ||
                                       (packed != nullptr && std::all_of(packed, packed + points, isPacked)));
    RecordFile work;
    if (!allKnown) work = RecordFile::open(p, kWorkDataFile, kWorkDataLength, RecordFile::Mode::ReadOnly);
    RecordFile grid = RecordFile::open(p, kIndexGridFile, kIndexLength, RecordFile::Mode::ReadWrite);

    const float dg = rs.rads.dgCELLsz;
    const IndexGeometry g = indexGeometry(rs.datmxmn, dg);
    say(p, FreeLine() << "nDxyPT,nDyPT,nDxPT=" << g.nDxyPT << g.nDyPT << g.nDxPT);

    // Both files are cleared in full before any point is indexed; records
    // beyond these counts keep what an earlier, larger index left. The
    // parallel index writes every one of those records whole instead.
    const std::string zero = fmtI(0, kIndexLength);
    if (!parallel) grid.fill(1, g.nDxyPT, zero);

    RecordFile link = RecordFile::open(p, kIndexLinkFile, kIndexLength, RecordFile::Mode::ReadWrite);
    if (!parallel) link.fill(1, n, zero);
    say(p, FreeLine() << "Initialized DirAcc file _iXlink.tmp: " << n << "records");

    say(p, FreeLine());
    say(p, FreeLine() << "Now spatial-indexing the data (cellwise)");

    // Each point goes in front of its cell's chain, so a chain runs from the
    // highest work record down to the first one indexed, which ends it with -1.
    // The work file holds positions rounded to 2 decimals, which can carry a
    // point just beyond the data box: such a point is kept in the edge cell.
    auto rowOf = [&](float lat) { return std::clamp(indexRow(lat, rs.datmxmn, dg), 1, std::max(g.nDyPT, 1)); };
    auto colOf = [&](float lon) { return std::clamp(indexCol(lon, rs.datmxmn, dg), 1, std::max(g.nDxPT, 1)); };
    auto cellAt = [&](float lat, float lon) { return indexRecord(g, colOf(lon), rowOf(lat)); };
    auto cellOfRecord = [&](long iD) {
        if (packed != nullptr) {
            const PackedPosition k = packed[iD - 1];
            if (isPacked(k)) return cellAt(unpackHundredths(k.lat, memory.base.lat), unpackHundredths(k.lon, memory.base.lon));
        }
        if (!known.empty()) {
            const WorkPosition& k = known[static_cast<std::size_t>(iD - 1)];
            if (isKnown(k)) return cellAt(k.lat, k.lon);
        }
        const std::string_view rec = work.read(iD);
        return cellAt(readPosition(work, rec, iD, 1), readPosition(work, rec, iD, 12));
    };
    if (!parallel) {
        std::string field;
        for (long iD = 1; iD <= points; ++iD) {
            const long xyREC = cellOfRecord(iD);

            const long head = readIndexNumber(grid, xyREC);
            field.clear();
            appendI(field, head != 0 ? head : -1, kIndexLength);
            link.write(iD, field);
            field.clear();
            appendI(field, iD, kIndexLength);
            grid.write(xyREC, field);
        }

    } else {
        // The index cell of every point is found by the workers, each over
        // a run of records; the chains are then linked in record order, and
        // each index cell's head written once, as the last point linked.
        // Cells and links are ints where every cell number fits one; they
        // then take the place of the packed positions handed over, which are
        // of the same size and are read just before: no new memory.
        const long runs = std::min<long>(workers, points);
        auto indexInto = [&](auto* const cellOf) {
        using Cell = std::remove_pointer_t<decltype(cellOf)>;
        // Records up to the first that cannot be read are indexed, as the
        // plain loop leaves them.
        std::mutex failing;
        long last = points;
        std::exception_ptr stop;
        // A packed position's index row depends on its latitude alone, and
        // its column on its longitude: both are looked up for the packed
        // values the data box spans, worked out once each, rather than for
        // every point. Values beyond them are worked out as they come.
        PackedCells tables;
        if (packed != nullptr) tables = packedCells(rs.datmxmn, memory.base, g, rowOf, colOf);
        forEachRun(points, runs, [&](long from, long to) {
            long iD = from;
            try {
                if (packed != nullptr) {
                    for (; iD <= to; ++iD) {
                        const PackedPosition k = packed[iD - 1];
                        const auto cell = static_cast<Cell>(isPacked(k) && tables.holds(k) ? tables.cell(k) : cellOfRecord(iD));
                        std::memcpy(&cellOf[iD - 1], &cell, sizeof cell);
                    }
                }
                for (; iD <= to; ++iD) {
                    const auto cell = static_cast<Cell>(cellOfRecord(iD));
                    std::memcpy(&cellOf[iD - 1], &cell, sizeof cell);
                }
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failing);
                if (iD - 1 < last) {
                    last = iD - 1;
                    stop = std::current_exception();
                }
            }
        });
        // Each point's link is the point before it in its cell, or -1 for
        // the first: the chains are linked in record order, each link taking
        // the place of its point's cell. (A record number fits an int: no
        // more than 10,000,000 lines are read.)
        // The heads start at 0: counts handed over are cleared where they
        // are already in memory, which costs far less than new pages.
        LargeArray<int> ownHead;
        LargeArray<int>& head = memory.counts != nullptr ? *memory.counts : ownHead;
        // Index cell k's head at k - 1.
        const std::size_t heads = static_cast<std::size_t>(g.nDxyPT);
        const std::size_t held = std::min(head.size(), heads);
        head.resize(heads);
        std::memset(static_cast<void*>(head.data()), 0, held * sizeof(int));
        Cell* const linkOf = cellOf;
        // The heads of a large index lie far apart in memory: each is asked
        // for some points ahead (whose slots still hold their cells), so that
        // the loop does not wait on them one at a time.
        constexpr long kAhead = 16;
        for (long iD = 1; iD <= last; ++iD) {
            if (iD + kAhead <= last)
                __builtin_prefetch(&head[static_cast<std::size_t>(linkOf[iD + kAhead - 1] - 1)], 1);
            Cell& slot = linkOf[iD - 1];
            int& h = head[static_cast<std::size_t>(slot - 1)];
            slot = h != 0 ? h : -1;
            h = static_cast<int>(iD);
        }
        
        // Records 1 to `count` laid out by the workers, each over its run,
        // a slice at a time; each field fills its record.
        auto writeAll = [&](RecordFile& f, long count, auto valueOf) {
            writeLaidRecords(f, count, kIndexLength, static_cast<int>(runs),
                             [&](long k, char* at) { putSmallWhole(at, valueOf(k), kIndexLength); });
        };
        // The links of the points indexed; the records after them, to the
        // n-th, cleared.
        writeAll(link, n, [&](long iD) { return iD <= last ? static_cast<long>(linkOf[iD - 1]) : 0L; });
        writeAll(grid, g.nDxyPT, [&](long k) { return static_cast<long>(head[static_cast<std::size_t>(k - 1)]); });
        if (stop) std::rethrow_exception(stop);
        if constexpr (std::is_same_v<Cell, int>) {
            // Both files as written stay in memory for the search: the heads
            // where they were laid out, the links in the memory of the
            // positions, the n-th record's 0 after them.
            if (memory.keep != nullptr && packed != nullptr && &head == memory.counts) {
                memory.positions->resize(static_cast<std::size_t>(n));
                memory.keep->links = std::move(*memory.positions).reinterpretedAs<std::int32_t>();
                memory.keep->links[static_cast<std::size_t>(n - 1)] = 0;
                memory.keep->heads = std::move(head).reinterpretedAs<std::int32_t>();
            }
        }
        };
        static_assert(sizeof(int) == sizeof(PackedPosition));
        if (g.nDxyPT > std::numeric_limits<int>::max()) {
            LargeArray<long> own(static_cast<std::size_t>(points));
            indexInto(own.data());
        } else if (packed != nullptr) {
            indexInto(std::launder(reinterpret_cast<int*>(memory.positions->data())));
        } else {
            LargeArray<int> own(static_cast<std::size_t>(points));
            indexInto(own.data());
        }
    }

    grid.close();
    link.close();
}

}  // namespace

void gridINDX(Platform& p, const RunFixed& rs, long n, std::span<const WorkPosition> known) {
    buildIndex(p, rs, n, known, IndexMemory());
}

void gridINDX(Platform& p, const RunFixed& rs, long n, IndexMemory memory) { buildIndex(p, rs, n, {}, memory); }

}  // namespace mv4
