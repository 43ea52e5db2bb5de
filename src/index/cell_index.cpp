#include "index/cell_index.h"


#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/extended_math.h"
#include "common/fortran_format.h"
#include "common/parallel_runs.h"
#include "common/record_file.h"
#include "common/work_record.h"

namespace mv4 {

namespace {

// Whole part of a quotient, the fraction dropped toward zero. The quotient
// stays in extended precision: 0.5 over a cell of 0.05f is 9.99999985...,
// whose whole part is 9. A quotient beyond any grid (a cell size of 0, a
// position far off the box) is held at +-1e9 instead of overflowing.
int wholePart(long double q) {
    constexpr long double kLimit = 1.0e9L;
    if (!(q == q)) return 0;
    if (q >= kLimit) return static_cast<int>(kLimit);
    if (q <= -kLimit) return -static_cast<int>(kLimit);
    return wholeToInt(wholeTrunc(q));
}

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

int cellsBetween(float from, float to, float dgCELLsz) {
    return wholePart((static_cast<long double>(to) - static_cast<long double>(from)) /
                     static_cast<long double>(dgCELLsz));
}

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

void gridINDX(Platform& p, const RunFixed& rs, long n) {
    say(p, FreeLine() << ">>gridINDX:" << n << "records");

    const RecordFile work = RecordFile::open(p, kWorkDataFile, kWorkDataLength, RecordFile::Mode::ReadOnly);
    RecordFile grid = RecordFile::open(p, kIndexGridFile, kIndexLength, RecordFile::Mode::ReadWrite);

    const float dg = rs.rads.dgCELLsz;
    const IndexGeometry g = indexGeometry(rs.datmxmn, dg);
    say(p, FreeLine() << "nDxyPT,nDyPT,nDxPT=" << g.nDxyPT << g.nDyPT << g.nDxPT);

    // Both files are cleared in full before any point is indexed; records
    // beyond these counts keep what an earlier, larger index left.
    const std::string zero = fmtI(0, kIndexLength);
    grid.fill(1, g.nDxyPT, zero);

    RecordFile link = RecordFile::open(p, kIndexLinkFile, kIndexLength, RecordFile::Mode::ReadWrite);
    link.fill(1, n, zero);
    say(p, FreeLine() << "Initialized DirAcc file _iXlink.tmp: " << n << "records");

    say(p, FreeLine());
    say(p, FreeLine() << "Now spatial-indexing the data (cellwise)");

    // Each point goes in front of its cell's chain, so a chain runs from the
    // highest work record down to the first one indexed, which ends it with -1.
    // The work file holds positions rounded to 2 decimals, which can carry a
    // point just beyond the data box: such a point is kept in the edge cell.
    auto cellOfRecord = [&](long iD) {
        const std::string_view rec = work.read(iD);
        const float lat = readPosition(work, rec, iD, 1);
        const float lon = readPosition(work, rec, iD, 12);
        const int iDyPT = std::clamp(indexRow(lat, rs.datmxmn, dg), 1, std::max(g.nDyPT, 1));
        const int iDxPT = std::clamp(indexCol(lon, rs.datmxmn, dg), 1, std::max(g.nDxPT, 1));
        return indexRecord(g, iDxPT, iDyPT);
    };
    const int workers = preparationWorkers();
    if (workers <= 1 || n - 1 < 2) {
        std::string field;
        for (long iD = 1; iD <= n - 1; ++iD) {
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
        const long points = n - 1;
        std::vector<long> cellOf(static_cast<std::size_t>(points));
        const long runs = std::min<long>(workers, points);
        std::vector<std::exception_ptr> failure(static_cast<std::size_t>(runs));
        std::vector<long> failedAt(static_cast<std::size_t>(runs), n);
        auto locate = [&](long run) {
            const long from = 1 + points * run / runs;
            const long to = points * (run + 1) / runs;
            long iD = from;
            try {
                for (; iD <= to; ++iD) {
                    cellOf[static_cast<std::size_t>(iD - 1)] = cellOfRecord(iD);
                }
            } catch (...) {
                failure[static_cast<std::size_t>(run)] = std::current_exception();
                failedAt[static_cast<std::size_t>(run)] = iD;
            }
        };
        {
            std::vector<std::thread> threads;
            long started = 1;
            for (; started < runs; ++started) {
                try {
                    threads.emplace_back(locate, started);
                } catch (const std::system_error&) {
                    break;
                }
            }
            locate(0);
            for (long run = started; run < runs; ++run) locate(run);
            for (std::thread& t : threads) t.join();
        }
        // Records up to the first that cannot be read are indexed, as the
        // plain loop leaves them.
        long last = points;
        std::exception_ptr stop;
        for (std::size_t run = 0; run < failure.size(); ++run) {
            if (failure[run]) {
                last = failedAt[run] - 1;
                stop = failure[run];
                break;
            }
        }
        // Each point's link is the point before it in its cell, or -1 for
        // the first. The cells are shared out among the workers, each one
        // linking the chains of its own cells in record order.
        std::vector<long> head(static_cast<std::size_t>(g.nDxyPT) + 1, 0);
        // (A record number fits an int: no more than 10,000,000 lines are read.)
        std::vector<int> linkOf(static_cast<std::size_t>(last));
        forEachRun(g.nDxyPT, runs, [&](long fromCell, long toCell) {
            for (long iD = 1; iD <= last; ++iD) {
                const long cell = cellOf[static_cast<std::size_t>(iD - 1)];
                if (cell < fromCell || cell > toCell) continue;
                long& h = head[static_cast<std::size_t>(cell)];
                linkOf[static_cast<std::size_t>(iD - 1)] = h != 0 ? static_cast<int>(h) : -1;
                h = iD;
            }
        });
        std::vector<long>().swap(cellOf);
        // The link records, then every index grid record, laid out by the
        // workers, each over its run. A field shorter than its record is
        // padded with blanks, as the record file pads it.
        constexpr auto L = static_cast<std::size_t>(kIndexLength);
        auto layOut = [](std::string& laid, long k, long v) {
            putI(laid.data() + static_cast<std::size_t>(k - 1) * kIndexLength, v, kIndexLength);
        };
        std::string laid(static_cast<std::size_t>(last) * L, ' ');
        forEachRun(last, runs, [&](long from, long to) {
            for (long iD = from; iD <= to; ++iD) layOut(laid, iD, linkOf[static_cast<std::size_t>(iD - 1)]);
        });
        link.writeRecords(1, laid);
        std::vector<int>().swap(linkOf);
        laid.assign(static_cast<std::size_t>(g.nDxyPT) * L, ' ');
        forEachRun(g.nDxyPT, runs, [&](long from, long to) {
            for (long k = from; k <= to; ++k) layOut(laid, k, head[static_cast<std::size_t>(k)]);
        });
        grid.writeRecords(1, laid);
        if (stop) std::rethrow_exception(stop);
    }

    grid.close();
    link.close();
}

}  // namespace mv4
