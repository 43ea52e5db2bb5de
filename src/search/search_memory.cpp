#include "search/search_memory.h"

#include <algorithm>
#include <atomic>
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

namespace {

constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f};

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A field of w characters laid out as the preparation lays out Fw.d (d > 0):
// blanks, an optional minus, the whole digits (perhaps none), the point in
// its column and d decimals. Its digits as a whole number in `digits`; false
// for any other field, which the full reader takes.
[[gnu::always_inline]] inline bool laidOutF(const char* p, int w, int d, std::uint32_t& digits, bool& negative) {
    const int point = w - d - 1;
    if (p[point] != '.') return false;
    std::uint32_t m = 0;
    int i = 0;
    while (i < point && p[i] == ' ') ++i;
    negative = i < point && p[i] == '-';
    if (negative) ++i;
    for (; i < point; ++i) {
        if (!isDigit(p[i])) return false;
        m = m * 10 + static_cast<std::uint32_t>(p[i] - '0');
    }
    for (i = point + 1; i < w; ++i) {
        if (!isDigit(p[i])) return false;
        m = m * 10 + static_cast<std::uint32_t>(p[i] - '0');
    }
    digits = m;
    return true;
}

// The value of such a field as the reader of F fields gives it: the digits
// over a power of ten that is a float itself, one correctly rounded
// division. False where the digits are too many for that.
[[gnu::always_inline]] inline bool fieldValue(std::uint32_t digits, int decimals, bool negative, float& v) {
    while (decimals > 0 && digits != 0 && digits % 10 == 0) {
        digits /= 10;
        --decimals;
    }
    if (digits > (std::uint32_t{1} << 24)) return false;
    const float x = digits == 0 ? 0.0f : static_cast<float>(digits) / kPow10f[decimals];
    v = negative ? -x : x;
    return true;
}

[[gnu::always_inline]] inline bool quickF(const char* p, int w, int d, float& v) {
    std::uint32_t digits = 0;
    bool negative = false;
    return laidOutF(p, w, d, digits, negative) && fieldValue(digits, d, negative, v);
}

// F7.0 as laid out: blanks, an optional minus, at least one digit, the point.
[[gnu::always_inline]] inline bool quickF70(const char* p, float& v) {
    if (p[6] != '.') return false;
    int i = 0;
    while (i < 6 && p[i] == ' ') ++i;
    const bool negative = i < 6 && p[i] == '-';
    if (negative) ++i;
    if (i == 6) return false;
    std::uint32_t m = 0;
    for (; i < 6; ++i) {
        if (!isDigit(p[i])) return false;
        m = m * 10 + static_cast<std::uint32_t>(p[i] - '0');
    }
    return fieldValue(m, 0, negative, v);
}

// A field of w characters that reads without fault as any Fw.d: blanks, an
// optional minus, then digits with at most one point among them, at least
// one digit and nothing after them. (Laid out as Fw.d, or with fewer
// decimals where the number is too wide for them, as the preparation lays
// out a long sample number.)
[[gnu::always_inline]] inline bool readableF(const char* p, int w) {
    int i = 0;
    while (i < w && p[i] == ' ') ++i;
    if (i < w && p[i] == '-') ++i;
    bool digit = false;
    bool point = false;
    for (; i < w; ++i) {
        if (isDigit(p[i])) {
            digit = true;
        } else if (p[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// I3 as laid out: blanks, an optional minus, at least one digit.
[[gnu::always_inline]] inline bool readableI3(const char* p) {
    int i = 0;
    while (i < 3 && p[i] == ' ') ++i;
    if (i < 3 && p[i] == '-') ++i;
    if (i == 3) return false;
    for (; i < 3; ++i)
        if (!isDigit(p[i])) return false;
    return true;
}

// The work data record as the preparation lays it out, every field in its
// columns: what the search takes from it. False for anything else (a field
// out of that layout, too many digits), which parseWorkRecord then reads.
bool quickPoint(std::string_view rec, SearchMemory::Point& pt) {
    if (rec.size() < static_cast<std::size_t>(kWorkDataLength)) return false;
    const char* const r = rec.data();
    float lat = 0.0f, lon = 0.0f, value = 0.0f, gdELN = 0.0f;
    if (!quickF(r + 0, 10, 5, lat) || !quickF(r + 11, 10, 5, lon) || !quickF(r + 44, 6, 2, value) ||
        !quickF70(r + 62, gdELN))
        return false;
    // The fields carried through and the terrain's spread and slope are not
    // used by the search, but a record with any of them bad is unreadable.
    if (!readableF(r + 22, 7) || !readableF(r + 30, 6) || !readableF(r + 37, 6) || !readableF(r + 51, 6) ||
        !readableI3(r + 58) || !readableF(r + 70, 7) || !readableF(r + 78, 7))
        return false;
    pt = SearchMemory::Point{lat, lon, value, gdELN, r[86], true};
    return true;
}

}  // namespace

bool SearchMemory::parsePoint(std::string_view rec, Point& pt) {
    if (quickPoint(rec, pt)) return true;
    WorkRecord w;
    if (!parseWorkRecord(rec, w)) {
        pt = Point{};
        return false;
    }
    pt = Point{w.lat, w.lon, w.value, w.gdELN, w.metaDS, true};
    return true;
}

bool SearchMemory::point(long n, Point& pt) const {
    std::string_view rec;
    if (data_ == nullptr || n < 1 || !data_->tryRead(n, rec)) return false;
    return parsePoint(rec, pt);
}

SearchMemory SearchMemory::load(const SearchFiles& files, int threads, const IndexGeometry& index) {
    SearchMemory m;
    m.index_ = index;
    m.data_ = &files.data;
    m.dataName = files.data.name();
    m.gridName = files.grid.name();
    m.linkName = files.link.name();
    inArena(threads, [&] {
        if (!m.takeWritten(files)) m.readIndexes(files);
        m.layOutChains();
        m.findReaches();
    });
    return m;
}

// The numbers of the index files as the preparation wrote them, taken over
// where the files hold exactly those records: every one of them a number
// that its I9 field reads back as. False, with nothing taken, otherwise.
bool SearchMemory::takeWritten(const SearchFiles& files) {
    IndexInMemory* const w = files.written;
    if (w == nullptr || w->heads.size() == 0 || w->links.size() == 0 ||
        w->heads.size() != static_cast<std::size_t>(files.grid.records()) ||
        w->links.size() != static_cast<std::size_t>(files.link.records()))
        return false;
    grid_ = std::move(w->heads);
    link_ = std::move(w->links);
    linkRecords_ = files.link.records();
    return true;
}

// Every record of the index grid and link files as its number, or marked
// unreadable.
void SearchMemory::readIndexes(const SearchFiles& files) {
    grid_.resize(static_cast<std::size_t>(files.grid.records()));
    link_.resize(static_cast<std::size_t>(files.link.records()));
    linkRecords_ = files.link.records();
    auto readIndex = [](const RecordFile& f, LargeArray<std::int32_t>& v) {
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
    // Zeros at first, every word written by the workers below.
    word_ = LargeArray<std::uint32_t>(nCells, LargeBuffer::Pages::Usual);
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
    // chain sooner). Until the steps are laid out, the word of a cell whose
    // chain has room holds that room, then the place of its header, as a
    // chained cell's word (0 for none); the word of any other cell is final.
    // The cells go in blocks, each block's room summed on the way, so that
    // the places can be handed out block by block on the workers too.
    std::atomic<bool> tooMany{false};
    std::atomic<bool> byRecord{false};
    constexpr std::size_t kBlock = 16384;
    const std::size_t nBlocks = (nCells + kBlock - 1) / kBlock;
    std::vector<std::uint64_t> blockRoom(nBlocks, 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nBlocks), [&](const tbb::blocked_range<std::size_t>& blocks) {
        for (std::size_t b = blocks.begin(); b < blocks.end(); ++b) {
            std::uint64_t sum = 0;
            for (std::size_t i = b * kBlock, end = std::min(nCells, i + kBlock); i < end; ++i) {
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
                if (steps > longest) {
                    word_[i] = cellWord(Cell::RecordByRecord, 0);
                    byRecord.store(true, std::memory_order_relaxed);
                } else if (steps + 1 > kAt) {
                    tooMany.store(true, std::memory_order_relaxed);
                } else if (steps > 0) {
                    word_[i] = static_cast<std::uint32_t>(steps + 1);
                    sum += steps + 1;
                }
            }
            blockRoom[b] = sum;
        }
    });
    // The place of each block's first header, then of each header, in cell
    // order; place 0 is the header of every cell without steps.
    std::uint64_t total = tooMany.load() ? std::uint64_t{kAt} + 1 : 1;
    for (std::size_t b = 0; b < nBlocks && total <= kAt; ++b) {
        const std::uint64_t r = blockRoom[b];
        blockRoom[b] = total;
        total += r;
    }
    if (total <= kAt) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nBlocks), [&](const tbb::blocked_range<std::size_t>& bs) {
            for (std::size_t b = bs.begin(); b < bs.end(); ++b) {
                std::uint64_t at = blockRoom[b];
                for (std::size_t i = b * kBlock, end = std::min(nCells, i + kBlock); i < end; ++i) {
                    const std::uint32_t r = roomAt(i);
                    if (r == 0) continue;
                    word_[i] = static_cast<std::uint32_t>(at);
                    at += r;
                }
            }
        });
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

    if (layOutInFileOrder()) {
        if (!byRecord.load()) dropIndexes();
        return;
    }

    tbb::combinable<float> largest([] { return 0.0f; });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nCells), [&](const tbb::blocked_range<std::size_t>& r) {
        float& top = largest.local();
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            const std::uint32_t place = roomAt(i);
            if (place == 0) continue;
            Step* const h = steps_.get() + place;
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
            word_[i] = cellWord(kind, place);
            if (kind == Cell::Chained) top = std::max({top, std::fabs(e.latMin), std::fabs(e.latMax)});
        }
    });
    largestLat_ = largest.combine([](float a, float b) { return std::max(a, b); });

    if (!byRecord.load()) dropIndexes();
}

// Without a cell walked record by record the index records themselves are
// no longer needed.
void SearchMemory::dropIndexes() {
    link_ = LargeArray<std::int32_t>();
    grid_ = LargeArray<std::int32_t>();
}

// The steps of every chain laid out with the work data records read in the
// order of the file rather than the order of the chains, whose records lie
// anywhere in it: first each record's place among the steps, from the
// chains' links; then every record that has a place, read once in file
// order and put there; then each cell's steps, now in a row, cut at the
// first record that cannot be read, and their extent. False, with nothing
// decided, where a record stands in more than one chain (the chains are
// then laid out one by one).
bool SearchMemory::layOutInFileOrder() {
    const std::size_t nCells = grid_.size();
    const long nData = data_ != nullptr ? data_->records() : 0;
    if (nData < 1) return false;
    // The step of each work data record, doubled, plus 1 where its link
    // record cannot be read; 0 for none. (Zeros at first, their pages
    // touched by the workers.)
    LargeArray<std::uint32_t> place(static_cast<std::size_t>(nData), LargeBuffer::Pages::Usual);
    std::atomic<bool> twice{false};
    constexpr Step kUnread{0.0f, 0.0f, 0.0f, 0.0f, 0, ' ', Step::PointUnreadable, {}};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nCells), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end() && !twice.load(std::memory_order_relaxed); ++i) {
            const std::uint32_t placed = roomAt(i);
            if (placed == 0) continue;
            long iDin = grid_[i];
            // The header holds the number of steps until their extent is known.
            Step& h = steps_[static_cast<std::size_t>(placed)];
            const std::uint64_t first = std::uint64_t{placed} + 1;
            std::uint64_t at = first;
            while (iDin != 0 && iDin != -1) {
                if (iDin < 1 || iDin > nData) {
                    // Beyond the file: the chain is abandoned here.
                    Step& st = steps_[static_cast<std::size_t>(at++)];
                    st = kUnread;
                    st.iDin = static_cast<std::int32_t>(iDin);
                    break;
                }
                long next = 0;
                const bool linked = linkRecord(iDin, next);
                std::atomic_ref<std::uint32_t> slot(place[static_cast<std::size_t>(iDin - 1)]);
                const auto mark = static_cast<std::uint32_t>(at << 1 | (linked ? 0u : 1u));
                if (slot.exchange(mark, std::memory_order_relaxed) != 0) {
                    twice.store(true, std::memory_order_relaxed);
                    break;
                }
                ++at;
                if (!linked) break;
                iDin = next;
            }
            h.iDin = static_cast<std::int32_t>(at - first);
        }
    });
    if (twice.load()) return false;

    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, place.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k < r.end(); ++k) {
            const std::uint32_t mark = place[k];
            if (mark == 0) continue;
            Step& st = steps_[mark >> 1];
            const auto n = static_cast<long>(k + 1);
            Point pt;
            if (!point(n, pt)) {
                st = kUnread;
                st.iDin = static_cast<std::int32_t>(n);
                continue;
            }
            const Step::Kind kind = (mark & 1) != 0 ? Step::LinkUnreadable : Step::Placed;
            st = Step{pt.lat, pt.lon, pt.value, pt.gdELN, static_cast<std::int32_t>(n), pt.metaDS, kind, {}};
            char text[16];
            fixed_field::putF72(text, pt.value, Overflow::Stars);
            std::memcpy(st.valueText, text, sizeof st.valueText);
        }
    });

    const auto cellWord = [](Cell c, std::uint64_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint32_t>(c) << 30 | static_cast<std::uint32_t>(at));
    };
    tbb::combinable<float> largest([] { return 0.0f; });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nCells), [&](const tbb::blocked_range<std::size_t>& r) {
        float& top = largest.local();
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            const std::uint32_t placed = roomAt(i);
            if (placed == 0) continue;
            Step* const h = steps_.get() + placed;
            Step* at = h + 1;
            Step* const end = at + h->iDin;
            Cell kind = Cell::Chained;
            Extent e{999.0f, -999.0f, 999.0f, -999.0f};
            while (at != end) {
                const Step& st = *at++;
                if (st.kind != Step::Placed) {
                    kind = Cell::ChainedBroken;
                    break;
                }
                e.latMin = std::min(e.latMin, st.lat);
                e.latMax = std::max(e.latMax, st.lat);
                e.lonMin = std::min(e.lonMin, st.lon);
                e.lonMax = std::max(e.lonMax, st.lon);
            }
            *h = Step{e.latMin, e.latMax, e.lonMin, e.lonMax, static_cast<std::int32_t>(at - h - 1), ' ', Step::Placed,
                      {}};
            word_[i] = cellWord(kind, placed);
            if (kind == Cell::Chained) top = std::max({top, std::fabs(e.latMin), std::fabs(e.latMax)});
        }
    });
    largestLat_ = largest.combine([](float a, float b) { return std::max(a, b); });
    return true;
}

void SearchMemory::findReaches() {
    const long nX = index_.nDxPT;
    const long nY = index_.nDyPT;
    if (nX < 1 || nY < 1 || nX * nY > static_cast<long>(word_.size())) return;
    const auto cells = static_cast<std::size_t>(nX * nY);
    northLat_.assign(static_cast<std::size_t>(nY), kNone);
    southLat_.assign(static_cast<std::size_t>(nY), -kNone);
    eastLon_.assign(static_cast<std::size_t>(nX), kNone);
    westLon_.assign(static_cast<std::size_t>(nX), -kNone);
    const auto words = (cells + 63) / 64;
    rowBits_.assign(words, 0);
    colBits_.assign(words, 0);
    // Each row west to east, the rows on the workers (neighbouring rows and
    // columns share words of bits); all of it is let go again when any cell
    // is not chained. A chained cell holds steps where it has a place.
    std::atomic<bool> other{false};
    tbb::parallel_for(tbb::blocked_range<long>(1, nY + 1), [&](const tbb::blocked_range<long>& r) {
        for (long y = r.begin(); y < r.end(); ++y) {
            double n = kNone;
            double s = -kNone;
            for (long x = 1; x <= nX; ++x) {
                const long k = indexRecord(index_, static_cast<int>(x), static_cast<int>(y));
                const std::uint32_t w = word_[static_cast<std::size_t>(k - 1)];
                if (static_cast<Cell>(w >> 30) != Cell::Chained) {
                    other.store(true, std::memory_order_relaxed);
                    return;
                }
                if ((w & kAt) == 0 || stepsBegin(k) == stepsEnd(k)) continue;
                const auto row = static_cast<std::size_t>(k - 1);
                const auto col = static_cast<std::size_t>((x - 1) * nY + (y - 1));
                std::atomic_ref<std::uint64_t>(rowBits_[row / 64])
                    .fetch_or(std::uint64_t{1} << (row % 64), std::memory_order_relaxed);
                std::atomic_ref<std::uint64_t>(colBits_[col / 64])
                    .fetch_or(std::uint64_t{1} << (col % 64), std::memory_order_relaxed);
                const Extent e = extent(k);
                n = std::min(n, static_cast<double>(e.latMin));
                s = std::max(s, static_cast<double>(e.latMax));
            }
            northLat_[static_cast<std::size_t>(y - 1)] = n;
            southLat_[static_cast<std::size_t>(y - 1)] = s;
        }
    });
    if (other.load()) {
        for (auto* v : {&northLat_, &southLat_, &eastLon_, &westLon_}) std::vector<double>().swap(*v);
        std::vector<std::uint64_t>().swap(rowBits_);
        std::vector<std::uint64_t>().swap(colBits_);
        return;
    }
    // Each column south to north, over the cells its bits say hold steps,
    // the columns on the workers.
    tbb::parallel_for(tbb::blocked_range<long>(1, nX + 1), [&](const tbb::blocked_range<long>& r) {
        for (long x = r.begin(); x < r.end(); ++x) {
            double east = kNone;
            double west = -kNone;
            const auto from = static_cast<std::size_t>((x - 1) * nY);
            const auto to = from + static_cast<std::size_t>(nY);
            for (std::size_t bit = from; bit < to;) {
                const std::uint64_t word = colBits_[bit / 64] >> (bit % 64);
                if (word == 0) {
                    bit += 64 - bit % 64;
                    continue;
                }
                bit += static_cast<std::size_t>(__builtin_ctzll(word));
                if (bit >= to) break;
                const auto y = static_cast<int>(bit - from) + 1;
                const Extent e = extent(indexRecord(index_, static_cast<int>(x), y));
                east = std::min(east, static_cast<double>(e.lonMin));
                west = std::max(west, static_cast<double>(e.lonMax));
                ++bit;
            }
            eastLon_[static_cast<std::size_t>(x - 1)] = east;
            westLon_[static_cast<std::size_t>(x - 1)] = west;
        }
    });
    // Row y and all north of it; row y and all south of it; likewise columns.
    auto at = [](std::vector<double>& v, long i) -> double& { return v[static_cast<std::size_t>(i)]; };
    for (long i = nY - 2; i >= 0; --i) at(northLat_, i) = std::min(at(northLat_, i), at(northLat_, i + 1));
    for (long i = 1; i < nY; ++i) at(southLat_, i) = std::max(at(southLat_, i), at(southLat_, i - 1));
    for (long i = nX - 2; i >= 0; --i) at(eastLon_, i) = std::min(at(eastLon_, i), at(eastLon_, i + 1));
    for (long i = 1; i < nX; ++i) at(westLon_, i) = std::max(at(westLon_, i), at(westLon_, i - 1));
    whole_ = true;
}

}  // namespace mv4
