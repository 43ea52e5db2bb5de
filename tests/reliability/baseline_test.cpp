// The sound work area that the failure tests spoil: it runs to its end.

#include "reliability/work_area.h"

namespace reliab {
namespace {

TEST(SoundWorkArea, RunsToItsEnd) {
    DriveFolder d;
    writeWorkArea(d);
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lastLine(r.out), " End of program");
    // Six header records and one body record per cell in each grid.
    for (const char* grid : {"ADR_GVL_.asc", "ADR_GVLu.asc", "ADR_ITPb.asc"}) {
        const std::string g = readWork(d, grid);
        EXPECT_EQ(std::count(g.begin(), g.end(), '\n'), 6 + 16) << grid;
    }
}

}  // namespace
}  // namespace reliab
