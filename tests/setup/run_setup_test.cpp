// The interpolator run from its start to the cell loop, through the built
// program. Expected console and audit texts are written by hand from the
// system's dialogue, echo and map box layouts; the search box and cell width
// figures were worked out separately from the stated formulas (single
// precision values, 109.92 km per degree, the degree factor 1/57.2).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/relief_fixture.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;
using mv4test::lines;
using mv4test::maskClock;
using mv4test::RunResult;
using mv4test::runInterpolator;
using mv4test::Lines;

using mv4test::kWork;

using mv4test::operator+;

const Lines kBanner = {
    " ",
    " ===============================================",
    "         BENTHOVA INTERPOLATOR",
    " ",
    "  Program mv4_DEZu to interpolate seabed properties",
    " ",
    " Thalvora seabed interpolator, Linux edition",
    " ===============================================",
    " ",
    " ",
};
const Lines kProjectPrompt = {" Which project (3-letter code; eg. ADR,NYB)..."};
const Lines kParameterPrompt = {
    " The parameters are:...",
    "    {12 Gravel; 13 Sand; 14 Mud; 15 Clay; 16 Grainsize; 17 Sorting;",
    "     19 ClsMshp; 21 RockMshp; 22 WeedMshp; 23 Carbonate; 25 OrgCarbon;",
    "     26 LgShearStr; 27 Porosity; 28 PWaveVel; 30 LgCritShrStrs }",
    " Of these, which parameter number ? (i2)...",
};
const Lines kAnswered = {" "};
const Lines kRetry = {" Some problem with that - please retry"};
const Lines kNoInput = {" No more console input (stop)"};

Lines setFileLines(const std::string& project, const std::string& iPARAM) {
    return {" Project SET file:  _" + project + "_ZUV.SET", "   and parameter to interpolate:   " + iPARAM};
}

// Console from the banner to the settings echo, for answers accepted at once.
Lines dialogue(const std::string& project = "ADR", const std::string& iPARAM = "12") {
    return kBanner + kProjectPrompt + kAnswered + kParameterPrompt + kAnswered +
           Lines{" nmSUFFXs:", " GVL.SND.MUD.CLY.GRZ.SRT.   .CLM.   .RCK.VEG.CRB.   .OCB.SHS.POR.PWV.   .CSS.", ""} +
           setFileLines(project, iPARAM) + Lines{" "};
}

// The seventeen echo lines; every value as the echo shows it. The defaults
// are those of a settings file that sets nothing.
struct Echo {
    std::string project = "ADR";
    std::string preRUN = " ";
    std::string prepare = " ";
    std::string calibrate = " ";
    std::string iPARAM = "12";
    std::string wghtng = "   ";
    std::string interp = "   ";
    std::string nbr = "   ";
    std::string quads = "   ";
    std::string nnSRCH = "0";
    std::string typ = "   ";
    std::string adjst = "   ";
    std::string km = "0.";
    std::string cell = "0.";
    std::string rowsCols = "0 0";
    std::string latLon = "0. 0.";
    std::string boxWd = "0 0";
    std::string topBot = "0. 0.";

    Lines lines() const {
        return {
            " workDIRS          { c:\\Thalvora\\_mv4\\_Interp\\ }",
            " projectS          { " + project + " }",
            " preRUNbathyS      { " + preRUN + " }",
            " PREPAREdataS / calibrateS { " + prepare + " / " + calibrate + " }",
            " iPARAM            {  " + iPARAM + "  }",
            " wghtngTYPs        { " + wghtng + " }",
            " interpTYPs        { " + interp + " }",
            " nbrTYPs / nnQUADs { " + nbr + ":" + quads + " }",
            " nnSRCH            {  " + nnSRCH + "  }",
            " typSRCHrad        { " + typ + " }",
            " adjstSRCHrad      { " + adjst + " }",
            " kmSRCHradMX       {  " + km + "  }",
            " dgCELLsz          {  " + cell + "  }",
            " nROWS,nCOLS       {  " + rowsCols + "  }",
            " latMN,lonMN       {  " + latLon + "  }",
            " iBOXwdMN,iBOXwdMX {  " + boxWd + "  }",
            " BOXtop,BOXbot     {  " + topBot + "  }",
        };
    }
    Lines console() const {
        return Lines{" ", " Echo the inputs to screen ======================"} + lines() +
               Lines{" ", " End of Setup Inputs", " "};
    }
    Lines audit() const {
        return Lines{"", " Echo the inputs ================================"} + lines() +
               Lines{" ---------------------------------------------", ""};
    }
};

Lines auditHead(const std::string& project = "ADR", const std::string& iPARAM = "12") {
    return Lines{" Audit Report for Interpolation of Thalvora data",
                 " ***********************************************"} +
           setFileLines(project, iPARAM) + Lines{""};
}

const Lines kAuditStartTime = {
    "",
    " ************************************",
    " Start Time (HH MM) : Date(YY MM DD)= <clock>",
    " ************************************",
    "",
};

// A settings file as an editor on the old system leaves it: CR LF lines.
void writeSettings(const DriveFolder& drive, const std::string& fileName, const Lines& ls) {
    drive.write(kWork + fileName, lines(ls, "\r\n"));
}

// The example map box: 40 N to 50 N, 10 W to 5 E in half-degree cells.
Lines exampleBox(const std::string& km = "050", const std::string& typ = "SQR") {
    return {
        "y=PREPAREdataS",
        "n=calibrateS",
        "MED=interpTYPs",
        "DIS=wghtngTYPs",
        "QAD=nnQUADs",
        "008=nnSRCH",
        typ + "=typSRCHrad",
        km + "=kmSRCHradMX",
        "FIX=adjstSRCHrad",
        "0.5     =dgCELLsz",
        "40        =latMN",
        "-10       =lonMN",
        "30  =nCOLS",
        "20  =nROWS",
    };
}

// Map box lines of the example box, and its search box for a 50 km radius.
const Lines kExampleMapBox = {
    " Map box:     50.",
    " -10.          5.",
    "          40.          BOX(sideX/Y) 30 20",
    " ",
};
const Lines kExampleSearchBox50 = {
    " Search Box: 50.64414",
    " -10.64414           5.64414",
    "          39.35586",
    " ",
};
// With a 10 km radius the margin is 0.12882797 degrees; the cell is 38.811443 km wide.
const Lines kExampleSearchBox10 = {
    " Search Box: 50.128826",
    " -10.128828           5.128828",
    "          39.871174",
    " ",
};

const std::string kEndOfSetup = " End of Setup Inputs\n \n";

// The console after the settings echo.
std::string afterSetup(const std::string& out) {
    const std::size_t at = out.find(kEndOfSetup);
    if (at == std::string::npos) return "<no end of setup in>\n" + out;
    return out.substr(at + kEndOfSetup.size());
}

const Lines kNoRelief = {" Input ETOPO2 DirAccess file not found or empty on OPEN"};
const Lines kReuseNotice = {
    " Using pre-prepared input data: OK?",
    "      ***_###d.txt",
    "      ***_###c.txt",
    "      _DATMTRX.TMP",
    "      _iXlink.tmp",
    "      _iXdata.TMP",
    " ",
};

void writeRelief(const DriveFolder& drive) { mv4test::ReliefFixture().write(drive); }

// The settings of the example in the settings description: a 100 x 150 grid
// of 0.05 degree cells from 40.5 N, 10.25 W, searched 50 km around.
const Lines kDescribedSettings = {
    "y=PREPAREdataS",   "n=calibrateS",       "y=preRUNbathyS",    "MED=interpTYPs",   "002=idwPWR",
    "DIS=wghtngTYPs",   "NEA=nbrTYPs",        "QAD=nnQUADs",       "008=nnSRCH",       "SQR=typSRCHrad",
    "050=kmSRCHradMX",  "FIX=adjstSRCHrad",   "0.05    =dgCELLsz", "40.5      =latMN", "-10.25    =lonMN",
    "150 =nCOLS",       "100 =nROWS",         "00002=BOXwdMN",     "00010=BOXwdMX",    "0.    =BOXtop",
    "-50.5 =BOXbot",    "=EndSetup",          "999=nnSRCH",
};

Echo describedEcho() {
    return Echo{.preRUN = "y", .prepare = "y", .calibrate = "n", .wghtng = "DIS", .interp = "MED",
                .nbr = "NEA", .quads = "QAD", .nnSRCH = "8", .typ = "SQR", .adjst = "FIX", .km = "50.",
                .cell = "0.05", .rowsCols = "100 150", .latLon = "40.5 -10.25", .boxWd = "2 10",
                .topBot = "0. -50.5"};
}

// 45.5 N and 2.75 W are the north and east edges; the margin is 0.622695 degrees.
const Lines kDescribedMapAndSearch = {
    " Map box:     45.5",
    " -10.25          -2.75",
    "          40.5          BOX(sideX/Y) 150 100",
    " ",
    " Search Box: 46.122696",
    " -10.872695           -2.127305",
    "          39.877304",
    " ",
};

TEST(RunSetup, NormalStartEchoesTheSettingsAndStopsWithoutTheReliefGrid) {
    DriveFolder drive;
    writeSettings(drive, "_ADR_ZUV.SET", kDescribedSettings);
    const RunResult r = runInterpolator(drive, "ADR\n12\n");
    EXPECT_EQ(r.out, lines(dialogue() + Lines{" nbrTYPs=NEA", " ENDSETUP"} + describedEcho().console() +
                           kDescribedMapAndSearch + kNoRelief));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(maskClock(drive.read(kWork + "_ADR_GVLa.txt")),
              lines(auditHead() + describedEcho().audit() + kAuditStartTime, "\r\n"));
}

TEST(RunSetup, SameBytesInACommaDecimalLocale) {
    const std::string de = mv4test::germanLocale();
    ASSERT_NE(de, "") << "the German locale de_DE.UTF-8 is not installed";
    DriveFolder plain, german;
    writeSettings(plain, "_ADR_ZUV.SET", kDescribedSettings);
    writeSettings(german, "_ADR_ZUV.SET", kDescribedSettings);
    const RunResult a = runInterpolator(plain, "ADR\n12\n", {{"LC_ALL", "C"}});
    const RunResult b = runInterpolator(german, "ADR\n12\n", {{"LC_ALL", de}});
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(maskClock(german.read(kWork + "_ADR_GVLa.txt")), maskClock(plain.read(kWork + "_ADR_GVLa.txt")));
}

// Refused answers are asked again; a missing settings file reads as empty and
// the box without size stops the run.
TEST(RunSetup, RetriesThenAMissingSettingsFileLeavesAConfusedBox) {
    DriveFolder drive;
    const RunResult r = runInterpolator(drive, "\nA/B\na\\b\nA\tB\nADR\n5\n 5\n11\n31\n123\n");
    const Lines refusedProject = kProjectPrompt + kAnswered + kRetry + Lines{" "};
    const Lines refusedParameter = kParameterPrompt + kAnswered + kRetry;
    const Lines expected = kBanner + refusedProject + refusedProject + refusedProject + refusedProject +
                           kProjectPrompt + kAnswered + refusedParameter + refusedParameter + refusedParameter +
                           refusedParameter + kParameterPrompt + kAnswered +
                           Lines{" nmSUFFXs:",
                                 " GVL.SND.MUD.CLY.GRZ.SRT.   .CLM.   .RCK.VEG.CRB.   .OCB.SHS.POR.PWV.   .CSS.", ""} +
                           setFileLines("ADR", "12") + Lines{" "} + Echo().console() +
                           Lines{" Map box:     0.", " 0.          0.", "          0.          BOX(sideX/Y) 0 0", " ",
                                 " Lat/lon box is confused (stop)"};
    EXPECT_EQ(r.out, lines(expected));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(maskClock(drive.read(kWork + "_ADR_GVLa.txt")),
              lines(auditHead() + Echo().audit() + kAuditStartTime, "\r\n"));
    EXPECT_FALSE(drive.exists(kWork + "_ADR_ZUV.SET"));  // only read, never created
}

// Only a settings file that is not there reads as empty.
TEST(RunSetup, SettingsNameThatCannotBeReadIsARecordError) {
    DriveFolder drive;
    std::filesystem::create_directory(drive.work("_ADR_ZUV.SET"));
    const RunResult r = runInterpolator(drive, "ADR\n12\n");
    EXPECT_EQ(r.out, lines(dialogue()));
    EXPECT_EQ(r.err, "cannot read file (Is a directory): c:\\Thalvora\\_mv4\\_Interp\\_ADR_ZUV.SET, record 1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(drive.read(kWork + "_ADR_GVLa.txt"), lines(auditHead(), "\r\n"));
}

struct EndedInput {
    const char* what;
    std::string input;
    Lines expected;
};

TEST(RunSetup, EndedConsoleInputStopsAtEachPrompt) {
    const std::vector<EndedInput> cases = {
        {"project prompt", "", kBanner + kProjectPrompt + kNoInput},
        {"project prompt after a retry", "\n", kBanner + kProjectPrompt + kAnswered + kRetry + Lines{" "} + kProjectPrompt + kNoInput},
        {"parameter prompt", "ADR\n", kBanner + kProjectPrompt + kAnswered + kParameterPrompt + kNoInput},
        {"parameter prompt after a retry", "ADR\n40\n",
         kBanner + kProjectPrompt + kAnswered + kParameterPrompt + kAnswered + kRetry + kParameterPrompt + kNoInput},
        // A last answer without a line end is still an answer.
        {"parameter prompt after an unended answer", "ADR",
         kBanner + kProjectPrompt + kAnswered + kParameterPrompt + kNoInput},
    };
    for (const EndedInput& c : cases) {
        SCOPED_TRACE(c.what);
        DriveFolder drive;
        const RunResult r = runInterpolator(drive, c.input);
        EXPECT_EQ(r.out, lines(c.expected));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        // Nothing is written before both answers are in.
        EXPECT_FALSE(drive.exists(kWork + "_ADR_GVLa.txt"));
    }
}

TEST(RunSetup, ParameterAnswerThatIsNoNumberIsARecordError) {
    DriveFolder drive;
    const RunResult r = runInterpolator(drive, "ADR\nab\n");
    EXPECT_EQ(r.out, lines(kBanner + kProjectPrompt + kAnswered + kParameterPrompt));
    EXPECT_EQ(r.err, "bad value \"ab\" in the parameter number field (I2): console input, record 2\n");
    EXPECT_EQ(r.status, 2);
}

TEST(RunSetup, AuditReportThatCannotBeCreatedIsARecordError) {
    DriveFolder drive;
    std::filesystem::remove_all(drive.work(""));
    const RunResult r = runInterpolator(drive, "ADR\n12\n");
    EXPECT_EQ(r.out, lines(dialogue()));
    EXPECT_EQ(r.err, "cannot create file (No such file or directory): c:\\Thalvora\\_mv4\\_Interp\\_ADR_GVLa.txt\n");
    EXPECT_EQ(r.status, 2);
}

struct Naming {
    const char* what;
    std::string input;
    std::string project;  // as the run holds it
    std::string iPARAM;
    std::string settingsFile;
    std::string auditFile;
};

// The code is taken as typed, case and blanks kept, in every file name.
TEST(RunSetup, ProjectCodeAndSuffixNameTheFiles) {
    const std::vector<Naming> cases = {
        {"lower case kept", "adr\n12\n", "adr", "12", "_adr_ZUV.SET", "_adr_GVLa.txt"},
        {"short code padded", "AB\n12\n", "AB ", "12", "_AB _ZUV.SET", "_AB _GVLa.txt"},
        {"long code cut", "ADRX\n13\n", "ADR", "13", "_ADR_ZUV.SET", "_ADR_SNDa.txt"},
        {"parameter without a suffix", "ADR\n18\n", "ADR", "18", "_ADR_ZUV.SET", "_ADR_   a.txt"},
    };
    for (const Naming& c : cases) {
        SCOPED_TRACE(c.what);
        DriveFolder drive;
        writeSettings(drive, c.settingsFile, {"007=nnSRCH"});
        const RunResult r = runInterpolator(drive, c.input);
        EXPECT_EQ(r.status, 1);  // the box has no size
        const Echo e{.project = c.project, .iPARAM = c.iPARAM, .nnSRCH = "7"};
        ASSERT_TRUE(drive.exists(kWork + c.auditFile));
        EXPECT_EQ(maskClock(drive.read(kWork + c.auditFile)),
                  lines(auditHead(c.project, c.iPARAM) + e.audit() + kAuditStartTime, "\r\n"));
    }
}

// A parameter number from the settings replaces the answer, but the suffix
// and the report keep the answer's.
TEST(RunSetup, ParameterFromTheSettingsKeepsTheSuffix) {
    DriveFolder drive;
    writeSettings(drive, "_ADR_ZUV.SET", {"13=iPARAM"});
    const RunResult r = runInterpolator(drive, "ADR\n12\n");
    EXPECT_EQ(r.status, 1);
    const Echo e{.iPARAM = "13"};
    EXPECT_EQ(maskClock(drive.read(kWork + "_ADR_GVLa.txt")),
              lines(auditHead("ADR", "12") + e.audit() + kAuditStartTime, "\r\n"));
}

struct Stop {
    const char* what;
    Lines settings;
    bool relief;
    Lines expected;  // console after the settings echo
};

TEST(RunSetup, MapBoxAndInputChecksStopTheRun) {
    const Lines exampleY = exampleBox();
    const std::vector<Stop> cases = {
        {"negative cell size",
         {"-0.5    =dgCELLsz", "40        =latMN", "-10       =lonMN", "30  =nCOLS", "20  =nROWS"},
         false,
         {" Map box:     30.", " -10.          -25.", "          40.          BOX(sideX/Y) 30 20", " ",
          " Lat/lon box is confused (stop)"}},
        {"lower-case search shape", exampleBox("050", "sqr"), false,
         kExampleMapBox + kExampleSearchBox50 + Lines{" Bad option with typSRCHrad (check inputs)"}},
        {"parameter below the range after the size notice", exampleBox("010") + Lines{"05=iPARAM"}, false,
         kExampleMapBox + kExampleSearchBox10 +
             Lines{" Search SQUARE sizes<Cell sizes ( 38.811443 10. )", " ... Proceed?", " Bad input at iPARAM (stop): 5"}},
        {"parameter above the range", exampleBox("010", "CIR") + Lines{"33=iPARAM"}, false,
         kExampleMapBox + kExampleSearchBox10 +
             Lines{" Search CIRCLE sizes<Cell sizes ( 38.811443 10. )", " ... Proceed?", " Bad input at iPARAM (stop): 33"}},
        {"no neighbours", exampleBox() + Lines{"000=nnSRCH"}, false,
         kExampleMapBox + kExampleSearchBox50 + Lines{" Bad input at nnSRCH (stop): 0"}},
        // A zero radius leaves the search box on the map box and is smaller than any cell.
        {"zero radius, then no relief grid", exampleBox("000"), false,
         kExampleMapBox + Lines{" Search Box: 50.", " -10.           5.", "          40.", " ",
                                " Search SQUARE sizes<Cell sizes ( 38.811443 0. )", " ... Proceed?"} +
             kNoRelief},
        // Parameter 32 passes; the relief grid is looked for before the preparation switch.
        {"relief grid checked before the switch", exampleBox() + Lines{"32=iPARAM", "Y=PREPAREdataS"}, false,
         kExampleMapBox + kExampleSearchBox50 + kNoRelief},
        {"upper-case switch", exampleBox() + Lines{"Y=PREPAREdataS"}, true,
         kExampleMapBox + kExampleSearchBox50 + Lines{" Bad input at PREPAREdataS (stop):Y"}},
        {"no switch at all", {"MED=interpTYPs", "008=nnSRCH", "SQR=typSRCHrad", "050=kmSRCHradMX",
                              "0.5     =dgCELLsz", "40        =latMN", "-10       =lonMN", "30  =nCOLS", "20  =nROWS"},
         true, kExampleMapBox + kExampleSearchBox50 + Lines{" Bad input at PREPAREdataS (stop): "}},
        {"reuse without a saved data box", exampleBox() + Lines{"n=PREPAREdataS"}, true,
         kExampleMapBox + kExampleSearchBox50 + kReuseNotice +
             Lines{" Prepared data box not found: C:\\Thalvora\\_mv4\\_Interp\\_iXbox.tmp (stop)"}},
    };
    for (const Stop& c : cases) {
        SCOPED_TRACE(c.what);
        DriveFolder drive;
        writeSettings(drive, "_ADR_ZUV.SET", c.settings);
        if (c.relief) writeRelief(drive);
        const RunResult r = runInterpolator(drive, "ADR\n12\n");
        EXPECT_EQ(afterSetup(r.out), lines(c.expected));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        // The report keeps everything written before the stop.
        const std::string audit = maskClock(drive.read(kWork + "_ADR_GVLa.txt"));
        EXPECT_EQ(audit.substr(audit.size() - lines(kAuditStartTime, "\r\n").size()), lines(kAuditStartTime, "\r\n"));
    }
}

// The grids and the listing are named from the project; "$$$" stands for the suffix.
const Lines kOutputHeaders = {
    " ",
    " ==================================================",
    " Grids output to: \\c:\\Thalvora\\_mv4\\_Interp\\ADR_$$$*.asc\\",
    " Output file headers OK",
    " Grid is  30 20  in X/Y",
};
const Lines kLoopStart = {" ", " Start interpolating ", " "};

TEST(RunSetup, ReusingRunReadsTheSavedDataBoxAndOpensTheOutputs) {
    DriveFolder drive;
    writeSettings(drive, "_ADR_ZUV.SET", exampleBox() + Lines{"n=PREPAREdataS"});
    writeRelief(drive);
    drive.write(kWork + "_iXbox.tmp", " 40.1 -9.5 45.9 4.25\r\n");
    const RunResult r = runInterpolator(drive, "ADR\n12\n");
    // No data matrix was left by an earlier run.
    EXPECT_EQ(afterSetup(r.out), lines(kExampleMapBox + kExampleSearchBox50 + kReuseNotice + kOutputHeaders +
                                       kLoopStart + Lines{" Error in direct access data counting: (stop)"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(drive.exists(kWork + "ADR_GVL_.asc"));
}

// A record error after the outputs are open: every file keeps what was written.
TEST(RunSetup, RecordErrorInTheLoopKeepsTheWrittenRecords) {
    DriveFolder drive;
    writeSettings(drive, "_ADR_ZUV.SET", exampleBox() + Lines{"n=PREPAREdataS"});
    writeRelief(drive);
    drive.write(kWork + "_iXbox.tmp", " 40.1 -9.5 45.9 4.25\r\n");
    drive.write(kWork + "_datMTRX.tmp", "");
    const RunResult r = runInterpolator(drive, "ADR\n12\n");
    EXPECT_EQ(afterSetup(r.out), lines(kExampleMapBox + kExampleSearchBox50 + kReuseNotice + kOutputHeaders + kLoopStart));
    // Files prepared without a record of their settings are used with a warning.
    const std::string unrecorded = "warning: the prepared files carry no record of the settings they were made for";
    EXPECT_EQ(r.err.substr(0, unrecorded.size()), unrecorded);
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "file not found: C:\\Thalvora\\_mv4\\_Interp\\_iXdata.tmp\n");
    EXPECT_EQ(r.status, 2);
    const Echo e{.prepare = "n", .calibrate = "n", .wghtng = "DIS", .interp = "MED", .quads = "QAD",
                 .nnSRCH = "8", .typ = "SQR", .adjst = "FIX", .km = "50.", .cell = "0.5",
                 .rowsCols = "20 30", .latLon = "40. -10."};
    EXPECT_EQ(maskClock(drive.read(kWork + "_ADR_GVLa.txt")),
              lines(auditHead() + e.audit() + kAuditStartTime, "\r\n"));
    // The six header records of the value grid.
    const std::string grid = drive.read(kWork + "ADR_GVL_.asc");
    EXPECT_EQ(std::count(grid.begin(), grid.end(), '\n'), 6) << grid;
}

}  // namespace
