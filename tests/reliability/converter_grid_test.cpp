// The converter's proximity grid: missing, or without its six header lines.

#include "reliability/work_area.h"

namespace reliab {
namespace {

// Both tests match this spelling, lower-case drive letter included, against the converter's error
// text.
const std::string kGrid = "c:\\Thalvora\\_mv4\\_Interp\\ADR_prx.asc";
const std::string kTable = "c:\\Thalvora\\_mv4\\_Interp\\_ADR_prx.tmp";

TEST(ConverterGrid, MissingGridIsARecordErrorAndTheTableIsKept) {
    DriveFolder d;
    // Planted before the run, so that the comparison at the end can show a failed conversion left
    // it unchanged.
    d.write(kTable, proximityTable(4));
    const RunResult r = mv4test::runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "file not found: " + kGrid + "\n");
    // The failed open must not leave an empty grid behind.
    EXPECT_FALSE(d.exists(kGrid));
    EXPECT_EQ(d.read(kTable), proximityTable(4));
}

TEST(ConverterGrid, GridWithoutSixHeaderLinesIsARecordErrorAndTheTableIsKept) {
    DriveFolder d;
    d.write(kTable, proximityTable(4));
    // Five lines, without NODATA_value: the sixth read meets the end of the file, hence record 6
    // in the message.
    d.write(kGrid, "ncols 2\nnrows 1\nxllcorner 10\nyllcorner 40\ncellsize 0.5\n");
    const RunResult r = mv4test::runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "end of file within the six header lines: " + kGrid + ", record 6\n");
    EXPECT_EQ(d.read(kTable), proximityTable(4));
}

}  // namespace
}  // namespace reliab
