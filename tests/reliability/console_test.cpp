// Console input of the converter that ends at each of its prompts (the
// interpolator's prompts are held in the run setup tests).

#include "reliability/work_area.h"

namespace reliab {
namespace {

TEST(ConsoleInput, ConverterEndingAtItsPrompts) {
    DriveFolder d;
    d.write(kWork + "ADR_prx.asc", "ncols 2\nnrows 1\nxllcorner 10\nyllcorner 40\ncellsize 0.5\nNODATA_value -9999\n0.5 1.25 \n");
    // At the code prompt the converter stops; at "process..." it goes on.
    RunResult r = mv4test::runConverter(d, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), "Enter the workarea code (3letters):? No more console input (stop)");
    EXPECT_FALSE(d.exists(kWork + "_ADR_prx.tmp"));
    r = mv4test::runConverter(d, "ADR\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readWork(d, "_ADR_prx.tmp"), " 0.500\r\n 1.250\r\n");
}

}  // namespace
}  // namespace reliab
