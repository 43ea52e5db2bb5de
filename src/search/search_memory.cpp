#include "search/search_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include "common/fixed_field.h"
#include "common/fortran_format.h"
#include "common/parallel_runs.h"
#include "common/work_record.h"
#include "search/data_search.h"

namespace mv4 {

bool SearchMemory::point(long n, Point& pt) const {
    std::string_view rec;
    WorkRecord w;
    if (data_ == nullptr || n < 1 || !data_->tryRead(n, rec) || !parseWorkRecord(rec, w)) return false;
    pt = Point{w.lat, w.lon, w.value, w.gdELN, w.metaDS, true};
    return true;
}

SearchMemory SearchMemory::load(const SearchFiles& files, int threads, const IndexGeometry& index) {
    SearchMemory m;
    m.index_ = index;
    m.data_ = &files.data;
    m.dataName = files.data.name();
    m.gridName = files.grid.name();
    m.linkName = files.link.name();
    inArena(threads, [&] {
        m.readIndexes(files);
        m.layOutChains();
    });
    m.findReaches();
    return m;
}

// Every record of the index grid and link files as its number, or marked
// unreadable.
void SearchMemory::readIndexes(const SearchFiles& files) {
    grid_.resize(static_cast<std::size_t>(files.grid.records()));
    link_.resize(static_cast<std::size_t>(files.link.records()));
    linkRecords_ = files.link.records();
    auto readIndex = [](const RecordFile& f, std::vector<std::int32_t>& v) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, v.size()), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i < r.end(); ++i) {
                const std::optional<long> x = parseI(fieldAt(f.read(static_cast<long>(i + 1)), 1, 9));
                v[i] = x ? static_cast<std::int32_t>(*x) : kUnreadable;
            }
        });
    };
    readIndex(files.grid, grid_);
    readIndex(files.link, link_);
}

void SearchMemory::layOutChains() {
    const std::size_t nCells = grid_.size();
    word_.assign(nCells, 0);
    steps_ = std::make_unique<Step[]>(1);
    const auto cellWord = [](Cell c, std::uint64_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint32_t>(c) << 30 | static_cast<std::uint32_t>(at));
    };
    // A chain of more steps than there are link records repeats a record
    // and never ends; such a cell, like one whose steps would not fit the
    // layout, is walked record by record, which abandons it at that many.
    const auto longest = static_cast<std::uint64_t>(link_.size());

    // First the room of every chain: its links followed to their end, its
    // header and a step for each (a record that cannot be read may end the
    // chain sooner).
    std::vector<std::uint64_t> room(nCells, 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nCells), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            const std::int32_t head = grid_[i];
            if (head == kUnreadable) {
                word_[i] = cellWord(Cell::HeadUnreadable, 0);
                continue;
            }
            long iDin = head;
            std::uint64_t steps = 0;
            while (iDin != 0 && iDin != -1) {
                if (++steps > longest) break;
                long next = 0;
                if (!linkRecord(iDin, next)) break;
                iDin = next;
            }
            if (steps > longest) word_[i] = cellWord(Cell::RecordByRecord, 0);
            else if (steps > 0) room[i] = steps + 1;
        }
    });
    std::uint64_t total = 1;
    for (std::size_t i = 0; i < nCells; ++i) {
        const std::uint64_t r = room[i];
        room[i] = r == 0 ? 0 : total;
        total += r;
        if (total > kAt) break;
    }
    if (total > kAt) {
        // Too many steps for the layout: every cell record by record.
        for (std::size_t i = 0; i < nCells; ++i)
            if (cell(static_cast<long>(i + 1)) != Cell::HeadUnreadable) word_[i] = cellWord(Cell::RecordByRecord, 0);
        return;
    }
    // Room for every step, left unset: each cell's steps are first written
    // by the worker that lays them out.
    steps_ = std::make_unique_for_overwrite<Step[]>(static_cast<std::size_t>(total));
    steps_[0] = Step{0.0f, 0.0f, 0.0f, 0.0f, 0, ' ', Step::Placed, {}};

    tbb::combinable<float> largest([] { return 0.0f; });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nCells), [&](const tbb::blocked_range<std::size_t>& r) {
        float& top = largest.local();
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            if (room[i] == 0) continue;
            Step* const h = steps_.get() + room[i];
            Step* at = h + 1;
            Cell kind = Cell::Chained;
            Extent e{999.0f, -999.0f, 999.0f, -999.0f};
            long iDin = grid_[i];
            while (iDin != 0 && iDin != -1) {
                Point pt;
                if (!point(iDin, pt)) {
                    *at++ = Step{0.0f, 0.0f, 0.0f, 0.0f, static_cast<std::int32_t>(iDin), ' ', Step::PointUnreadable,
                                 {}};
                    kind = Cell::ChainedBroken;
                    break;
                }
                long next = 0;
                const bool linked = linkRecord(iDin, next);
                *at = Step{pt.lat, pt.lon, pt.value, pt.gdELN, static_cast<std::int32_t>(iDin), pt.metaDS,
                           linked ? Step::Placed : Step::LinkUnreadable, {}};
                char text[16];
                fixed_field::putF72(text, pt.value, Overflow::Stars);
                std::memcpy(at->valueText, text, sizeof at->valueText);
                ++at;
                if (!linked) {
                    kind = Cell::ChainedBroken;
                    break;
                }
                e.latMin = std::min(e.latMin, pt.lat);
                e.latMax = std::max(e.latMax, pt.lat);
                e.lonMin = std::min(e.lonMin, pt.lon);
                e.lonMax = std::max(e.lonMax, pt.lon);
                iDin = next;
            }
            *h = Step{e.latMin, e.latMax, e.lonMin, e.lonMax, static_cast<std::int32_t>(at - h - 1), ' ', Step::Placed,
                      {}};
            word_[i] = cellWord(kind, room[i]);
            if (kind == Cell::Chained) top = std::max({top, std::fabs(e.latMin), std::fabs(e.latMax)});
        }
    });
    largestLat_ = largest.combine([](float a, float b) { return std::max(a, b); });

    // Without a cell walked record by record the index records themselves
    // are no longer needed.
    for (std::size_t i = 0; i < nCells; ++i)
        if (cell(static_cast<long>(i + 1)) == Cell::RecordByRecord) return;
    std::vector<std::int32_t>().swap(link_);
    std::vector<std::int32_t>().swap(grid_);
}

void SearchMemory::findReaches() {
    const long nX = index_.nDxPT;
    const long nY = index_.nDyPT;
    if (nX < 1 || nY < 1 || nX * nY > static_cast<long>(word_.size())) return;
    for (long k = 1; k <= nX * nY; ++k)
        if (cell(k) != Cell::Chained) return;
    northLat_.assign(static_cast<std::size_t>(nY), kNone);
    southLat_.assign(static_cast<std::size_t>(nY), -kNone);
    eastLon_.assign(static_cast<std::size_t>(nX), kNone);
    westLon_.assign(static_cast<std::size_t>(nX), -kNone);
    const auto words = static_cast<std::size_t>((nX * nY + 63) / 64);
    rowBits_.assign(words, 0);
    colBits_.assign(words, 0);
    for (long y = 1; y <= nY; ++y) {
        for (long x = 1; x <= nX; ++x) {
            const long k = indexRecord(index_, static_cast<int>(x), static_cast<int>(y));
            if (stepsBegin(k) == stepsEnd(k)) continue;
            const auto row = static_cast<std::size_t>(k - 1);
            const auto col = static_cast<std::size_t>((x - 1) * nY + (y - 1));
            rowBits_[row / 64] |= std::uint64_t{1} << (row % 64);
            colBits_[col / 64] |= std::uint64_t{1} << (col % 64);
            const Extent e = extent(k);
            double& n = northLat_[static_cast<std::size_t>(y - 1)];
            double& s = southLat_[static_cast<std::size_t>(y - 1)];
            double& east = eastLon_[static_cast<std::size_t>(x - 1)];
            double& west = westLon_[static_cast<std::size_t>(x - 1)];
            n = std::min(n, static_cast<double>(e.latMin));
            s = std::max(s, static_cast<double>(e.latMax));
            east = std::min(east, static_cast<double>(e.lonMin));
            west = std::max(west, static_cast<double>(e.lonMax));
        }
    }
    // Row y and all north of it; row y and all south of it; likewise columns.
    auto at = [](std::vector<double>& v, long i) -> double& { return v[static_cast<std::size_t>(i)]; };
    for (long i = nY - 2; i >= 0; --i) at(northLat_, i) = std::min(at(northLat_, i), at(northLat_, i + 1));
    for (long i = 1; i < nY; ++i) at(southLat_, i) = std::max(at(southLat_, i), at(southLat_, i - 1));
    for (long i = nX - 2; i >= 0; --i) at(eastLon_, i) = std::min(at(eastLon_, i), at(eastLon_, i + 1));
    for (long i = 1; i < nX; ++i) at(westLon_, i) = std::max(at(westLon_, i), at(westLon_, i - 1));
    whole_ = true;
}

}  // namespace mv4
