#include "index/cell_index.h"

#include <string>

#include "common/console.h"
#include "common/fortran_format.h"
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
    return static_cast<int>(q);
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
    for (long k = 1; k <= g.nDxyPT; ++k) grid.write(k, zero);

    RecordFile link = RecordFile::open(p, kIndexLinkFile, kIndexLength, RecordFile::Mode::ReadWrite);
    for (long k = 1; k <= n; ++k) link.write(k, zero);
    say(p, FreeLine() << "Initialized DirAcc file _iXlink.tmp: " << n << "records");

    say(p, FreeLine());
    say(p, FreeLine() << "Now spatial-indexing the data (cellwise)");

    // Each point goes in front of its cell's chain, so a chain runs from the
    // highest work record down to the first one indexed, which ends it with -1.
    // The work file holds positions rounded to 2 decimals, which can carry a
    // point just beyond the data box: such a point is kept in the edge cell.
    std::string field;
    for (long iD = 1; iD <= n - 1; ++iD) {
        const std::string_view rec = work.read(iD);
        const float lat = readPosition(work, rec, iD, 1);
        const float lon = readPosition(work, rec, iD, 12);
        int iDyPT = indexRow(lat, rs.datmxmn, dg);
        int iDxPT = indexCol(lon, rs.datmxmn, dg);
        if (iDyPT > g.nDyPT) iDyPT = g.nDyPT;
        if (iDyPT < 1) iDyPT = 1;
        if (iDxPT > g.nDxPT) iDxPT = g.nDxPT;
        if (iDxPT < 1) iDxPT = 1;
        const long xyREC = indexRecord(g, iDxPT, iDyPT);

        const long head = readIndexNumber(grid, xyREC);
        field.clear();
        appendI(field, head != 0 ? head : -1, kIndexLength);
        link.write(iD, field);
        field.clear();
        appendI(field, iD, kIndexLength);
        grid.write(xyREC, field);
    }

    grid.close();
    link.close();
}

}  // namespace mv4
