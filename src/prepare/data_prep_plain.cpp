// The plain data pass: one data line at a time, each file written as the
// line is taken. The reference for the parallel pass.

#include <string>
#include <string_view>

#include "common/fortran_format.h"
#include "common/text_parse.h"
#include "common/work_record.h"
#include "prepare/data_prep_pass.h"

namespace mv4 {

// Hands back n with iD one past the last line read: reading 3 lines leaves 4, since the failed
// read breaks out before the increment, while running into the limit leaves kMaxDataLines + 1.
PassCounts plainDataPass(Platform& p, const PassInputs& in, PreparationFiles& f, LargeArray<int>& cellCount,
                         Datmxmn& box, LineNotes& notes) {
    PassCounts n;
    long nWork = 0;
    const long fileSize = f.points.fileSize();
    std::string line;
    std::string field;
    Sample pt;
    char record[kPreparedLength];
    char laid[kWorkDataLength];

    for (; n.iD <= kMaxDataLines; ++n.iD) {
        if (n.iD % 1000 == 0) {
            sayProgress(p, n.iD, n.nPTS, n.nINbx, n.iCALIB);
            p.progress(kDataStage, f.points.bytesRead(), fileSize);
        }
        if (!f.points.next(line)) break;

        const LineUse use = judgeLine(in, n.iD, line, pt, notes);
        if (use == LineUse::NoValue) continue;
        // Counts a line as soon as it has a value, so points outside the box and points held back
        // are in nPTS too.
        ++n.nPTS;
        if (use == LineUse::OutsideBox) continue;

        putPrepared(record, pt);
        const std::string_view prepared(record, kPreparedLength);
        if (use == LineUse::HeldBack) {
            f.holdBack.record(prepared);
            ++n.iCALIB;
            continue;
        }

        ++n.nINbx;
        // Matrix records are numbered from 1 and cellCount from 0, hence the minus one. A point
        // off the map gets 0 and skips the matrix, yet still goes to the files below.
        if (const long xyREC = matrixRecord(*in.rs, pt); xyREC != 0) {
            int& count = cellCount[static_cast<std::size_t>(xyREC - 1)];
            ++count;
            field.clear();
            appendI(field, count, kDataMatrixLength);
            f.matrix.write(xyREC, field);
        }

        f.holding.record(prepared);

        // The work data record rounds the position to two decimals.
        putWorkRecordFrom(laid, record, decpt(pt.lat, 2), decpt(pt.lon, 2));
        // Work records are numbered from 1 without gaps, in step with the lines of the holding
        // file.
        f.work.write(++nWork, std::string_view(laid, kWorkDataLength));

        // Uses the position before rounding, and of used points only.
        if (pt.lat < box.latDATmin) box.latDATmin = pt.lat;
        if (pt.lat > box.latDATmax) box.latDATmax = pt.lat;
        if (pt.lon < box.lonDATmin) box.lonDATmin = pt.lon;
        if (pt.lon > box.lonDATmax) box.lonDATmax = pt.lon;
    }
    return n;
}

}  // namespace mv4
