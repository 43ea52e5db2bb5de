// The relief grid file missing, shorter than its 5400 rows, or cut inside a
// row that a lookup needs.

#include "reliability/work_area.h"

namespace reliab {
namespace {

const std::string kRelief = "C:\\Thalvora\\_mv4\\_Bathy\\_Etopo2\\ETOPO2.dab";

TEST(Bathymetry, MissingFileStopsBeforeThePreparation) {
    DriveFolder d;
    writeWorkArea(d);
    std::filesystem::remove(d.path(kRelief));
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), " Input ETOPO2 DirAccess file not found or empty on OPEN");
    EXPECT_FALSE(d.exists(kRelief));
    EXPECT_FALSE(d.exists(kWork + "ADR_GVLd.TXT"));
}

TEST(Bathymetry, ShortOrCutFileIsARecordErrorAtTheFirstRowItLacks) {
    // The samples lie in rows 1447 to 1492 (41.8 N to 40.2 N). The first
    // lookup, of 40.30 N, needs rows 1492 and 1492.
    struct Case {
        const char* name;
        long records;
        long extra;
    };
    const std::vector<Case> cases = {
        {"1000 whole rows", 1000, 0},
        {"cut inside row 1492, after its values", 1491, 30000},
        {"cut inside row 1492, within its values", 1491, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        writeWorkArea(d);
        writeRelief(d, c.records, c.extra);
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "record beyond the end of the file: " + kRelief + ", record 1492\n");
    }
}

TEST(Bathymetry, FileWithoutAWholeRowCountsAsMissing) {
    DriveFolder d;
    writeWorkArea(d);
    writeRelief(d, 0, 64799);
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), " Input ETOPO2 DirAccess file not found or empty on OPEN");
}

}  // namespace
}  // namespace reliab
