// Console input that ends at each prompt, and answers that are no number.

#include "reliability/work_area.h"

namespace reliab {
namespace {

TEST(ConsoleInput, EndingAtAnyPromptStopsWithItsMessage) {
    const std::vector<std::string> inputs = {
        "",          // at the project prompt
        "\n",        // after an empty project code was refused
        "ADR\n",     // at the parameter prompt
        "ADR\n5\n",  // after a parameter out of range was refused
        "ADR",       // a last answer without a line end is still an answer
    };
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in);
        DriveFolder d;
        writeWorkArea(d);
        const RunResult r = run(d, in);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lastLine(r.out), " No more console input (stop)");
        EXPECT_EQ(r.err, "");
        // Nothing is written before both answers are in.
        EXPECT_FALSE(d.exists(kWork + "_ADR_GVLa.txt"));
    }
}

TEST(ConsoleInput, ParameterAnswerThatIsNoNumberIsARecordError) {
    DriveFolder d;
    writeWorkArea(d);
    const RunResult r = run(d, "ADR\nxy\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "bad value \"xy\" in the parameter number field (I2): console input, record 2\n");
}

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
