// The proximity table against the grid it is read for: missing, shorter than
// the grid, made for another grid size, or holding a field that is no number.

#include "reliability/work_area.h"

namespace reliab {
namespace {

const std::string kTable = "c:\\Thalvora\\_mv4\\_Interp\\_ADR_prx.tmp";

TEST(ProximityTable, MissingIsARecordErrorAndIsNotCreated) {
    DriveFolder d;
    writeWorkArea(d);
    std::filesystem::remove(d.path(kTable));
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "file not found: " + kTable + "\n");
    EXPECT_FALSE(d.exists(kTable));
}

TEST(ProximityTable, TableForAnotherGridIsARecordErrorBeforeAnythingIsPrepared) {
    struct Case {
        const char* name;
        std::string table;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"shorter than the grid", proximityTable(10),
         "proximity table shorter than the grid (10 records for 16 cells): " + kTable + ", record 11\n"},
        {"made for a grid of 5 x 5", proximityTable(25),
         "proximity table made for another grid (25 records for 16 cells): " + kTable + ", record 17\n"},
        {"a part record after the last", proximityTable(16) + " 1.0",
         "proximity table made for another grid (16 records for 16 cells): " + kTable + ", record 17\n"},
        {"six-character records without line ends", std::string(16 * 6, ' ').replace(0, 6, " 1.000"),
         "proximity table shorter than the grid (12 records for 16 cells): " + kTable + ", record 13\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        writeWorkArea(d);
        d.write(kTable, c.table);
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        // Found before anything is prepared: no work file and no grid is written.
        EXPECT_FALSE(d.exists(kWork + "_iXdata.tmp"));
        EXPECT_FALSE(d.exists(kWork + "ADR_GVL_.asc"));
    }
}

TEST(ProximityTable, FieldThatIsNoNumberIsARecordErrorNamingTheRecord) {
    DriveFolder d;
    writeWorkArea(d);
    std::string table = proximityTable(16);
    table.replace(8 * 6, 6, "%1.234");
    d.write(kTable, table);
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "bad value in the F6.3 proximity field: " + kTable + ", record 7\n");
}

}  // namespace
}  // namespace reliab
