// Cases the fuzz targets found, kept as ordinary tests.

#include "reliability/work_area.h"

namespace reliab {
namespace {

// A carried-through number too wide for its work data field (an eight-digit
// sample number in column 3, a depth of 1234567 m) is written as asterisks;
// the point must still take part in the search, so the grids are those of
// the same samples with short numbers.
TEST(Regression, PointWithAnOverwideCarriedNumberStillMapped) {
    DriveFolder plain;
    writeWorkArea(plain);
    ASSERT_EQ(run(plain).status, 0);

    std::vector<std::string> pts = defaultPoints();
    pts[2] = "41.10,11.30,20150123,1,6,,,,,,AB,31.25,42";
    pts[4] = "41.80,11.70,5,2,1234567,,,,,,AB,45.5,44";
    DriveFolder wide;
    writeWorkArea(wide);
    writePoints(wide, crlf({kPointHeader}) + crlf(pts));
    const RunResult r = run(wide);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readWork(wide, "_iXdata.tmp").substr(2 * 98 + 22, 7), "*******");
    EXPECT_EQ(r.out.find("Problem reading"), std::string::npos);
    for (const auto& name : kOutputs) EXPECT_EQ(readWork(wide, name), readWork(plain, name)) << name;
}

}  // namespace
}  // namespace reliab
