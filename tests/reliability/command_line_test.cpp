// The command lines of both programs: answers given as options stand for the
// typed answers, and the console text and every file come out the same;
// --drive wins over MV4_DRIVE_C; --console writes the console text to a
// file; a bad option or value ends with the usage and status 2.

#include "reliability/work_area.h"

namespace reliab {
namespace {

using mv4test::runProgramWithArgs;

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Every file of the working directory, clock lines and time taken masked.
std::map<std::string, std::string> workFiles(const DriveFolder& d) {
    std::map<std::string, std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(d.work("")))
        all[e.path().filename().string()] = mv4test::maskClock(mv4test::readFile(e.path().string()));
    return all;
}

TEST(CommandLine, InterpolatorOptionsGiveTheConsoleAndFilesOfTypedAnswers) {
    DriveFolder typed;
    writeWorkArea(typed);
    const RunResult t = run(typed);
    ASSERT_EQ(t.status, 0) << t.err;

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;  // what is still typed
    };
    const std::vector<Case> cases = {
        {"both answers", {"--project", "ADR", "--param", "12"}, ""},
        {"both answers, = form", {"--project=ADR", "--param=12"}, ""},
        {"parameter only, project typed", {"--param", "12"}, "ADR\n"},
        {"project only, parameter typed", {"--project", "ADR"}, "12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        writeWorkArea(d);
        const RunResult r = runProgramWithArgs(MV4_DEZU_PATH, d, c.args, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mv4test::maskClock(r.out), mv4test::maskClock(t.out));
        // Paths in the run summary name each run's own folder, and the
        // preparation's sidecar holds the time of each run's own point file.
        auto files = workFiles(d), expected = workFiles(typed);
        ASSERT_EQ(files.size(), expected.size());
        for (auto& [name, text] : expected)
            if (name != "_ADR_GVLs.json" && name != "_iXprep.tmp") {
                EXPECT_EQ(files[name], text) << name;
            }
    }
}

TEST(CommandLine, DriveWinsOverTheEnvironmentAndConsoleGoesToItsFile) {
    DriveFolder typed;
    writeWorkArea(typed);
    const RunResult t = run(typed);
    ASSERT_EQ(t.status, 0);

    DriveFolder elsewhere;  // what MV4_DRIVE_C names: empty
    DriveFolder d;
    writeWorkArea(d);
    const std::string consoleFile = elsewhere.root() + "/console.txt";
    const RunResult r = runProgramWithArgs(
        MV4_DEZU_PATH, elsewhere, {"--drive", d.root(), "--project", "ADR", "--param", "12", "--console", consoleFile},
        "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(mv4test::maskClock(mv4test::readFile(consoleFile)), mv4test::maskClock(t.out));
    EXPECT_EQ(readWork(d, "ADR_GVL_.asc"), readWork(typed, "ADR_GVL_.asc"));
    EXPECT_FALSE(elsewhere.exists(kWork + "_ADR_GVLa.txt"));
    // With --console the short summary goes to standard error.
    EXPECT_EQ(r.err.find("mv4_DEZu: ADR parameter 12 (Gravel), status 0, "), 0u) << r.err;
}

TEST(CommandLine, ConverterCodeOptionGivesTheConsoleAndTableOfTheTypedCode) {
    auto area = [](const DriveFolder& d) {
        d.write(kWork + "ADR_prx.asc",
                "ncols 4\r\nnrows 2\r\nxllcorner 10\r\nyllcorner 40\r\ncellsize 0.5\r\nNODATA_value -9999\r\n"
                "0.5 1.25 0 12.3456 \r\n0 0 0.25 3 \r\n");
    };
    DriveFolder typed;
    area(typed);
    const RunResult t = mv4test::runConverter(typed, "ADR\n\n");
    ASSERT_EQ(t.status, 0) << t.err;

    DriveFolder elsewhere;
    DriveFolder d;
    area(d);
    const RunResult r = runProgramWithArgs(PRX_PREP_PATH, elsewhere, {"--drive", d.root(), "--project", "ADR"}, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, t.out);
    EXPECT_EQ(readWork(d, "_ADR_prx.tmp"), readWork(typed, "_ADR_prx.tmp"));

    // Into a file, and with no Enter typed at "process...": the conversion goes on.
    const std::string consoleFile = elsewhere.root() + "/prx.txt";
    const RunResult f =
        runProgramWithArgs(PRX_PREP_PATH, elsewhere, {"--drive", d.root(), "--project=ADR", "--console", consoleFile}, "");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(mv4test::readFile(consoleFile), t.out);
}

TEST(CommandLine, BadOptionOrValueShowsTheUsageAndEndsWithStatus2) {
    DriveFolder d;
    writeWorkArea(d);
    struct Case {
        const char* exe;
        std::vector<std::string> args;
        std::string reason;  // the first line of standard error
    };
    const std::string m = "mv4_DEZu: ", x = "prx_prep: ";
    const std::vector<Case> cases = {
        {MV4_DEZU_PATH, {"--bogus"}, m + "unknown argument: --bogus"},
        {MV4_DEZU_PATH, {"--param"}, m + "missing value after --param"},
        {MV4_DEZU_PATH, {"--param", "11"}, m + "bad value for --param: \"11\" is not a parameter number from 12 to 30"},
        {MV4_DEZU_PATH, {"--param", "5"}, m + "bad value for --param: \"5\" is not a two-digit number"},
        {MV4_DEZU_PATH, {"--param", "xy"}, m + "bad value for --param: \"xy\" is not a two-digit number"},
        {MV4_DEZU_PATH, {"--project", "ADRX"}, m + "bad value for --project: \"ADRX\" is not one to three characters"},
        {MV4_DEZU_PATH, {"--project", "   "}, m + "bad value for --project: \"   \" is blank"},
        {MV4_DEZU_PATH, {"--project", "A/B"}, m + "bad value for --project: \"A/B\" holds a \"/\", \"\\\" or a control character"},
        {MV4_DEZU_PATH, {"--project", "ADR", "--project", "NYB"}, m + "--project given twice"},
        {MV4_DEZU_PATH, {"--drive", "/nonexistent/folder"}, m + "bad value for --drive: \"/nonexistent/folder\" is not a directory"},
        {MV4_DEZU_PATH, {"--console="}, m + "bad value for --console: \"\" is empty"},
        {PRX_PREP_PATH, {"--param", "12"}, x + "unknown argument: --param"},
        {PRX_PREP_PATH, {"--project", "AD"}, x + "bad value for --project: \"AD\" is not three characters"},
        {PRX_PREP_PATH, {"--project", "A,B"}, x + "bad value for --project: \"A,B\" starts or ends with a blank, or holds a comma or a double quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const RunResult r = runProgramWithArgs(c.exe, d, c.args, "ADR\n12\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(firstLine(r.err), c.reason);
        EXPECT_NE(r.err.find("\n\nUsage: "), std::string::npos) << r.err;
    }
    // Nothing was run: no audit report, no summary.
    EXPECT_FALSE(d.exists(kWork + "_ADR_GVLa.txt"));
    EXPECT_FALSE(d.exists(kWork + "_ADR_GVLs.json"));
}

}  // namespace
}  // namespace reliab
