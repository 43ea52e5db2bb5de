// Settings files edited by hand: missing, binary garbage, letters in a value
// field, and each key whose absence a later check catches.

#include "reliability/work_area.h"

namespace reliab {
namespace {

const std::string kSettingsFile = "c:\\Thalvora\\_mv4\\_Interp\\_ADR_ZUV.SET";

TEST(Settings, MissingFileReadsAsEmptyAndStopsAtTheMapBox) {
    DriveFolder d;
    writeWorkArea(d);
    std::filesystem::remove(d.path(kSettingsFile));
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), " Lat/lon box is confused (stop)");
    EXPECT_NE(r.out.find(" nROWS,nCOLS       {  0 0  }\n"), std::string::npos);
    EXPECT_FALSE(d.exists(kSettingsFile));
}

TEST(Settings, BinaryGarbageSetsNothing) {
    DriveFolder d;
    writeWorkArea(d);
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) % 256));
    d.write(kSettingsFile, garbage);
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), " Lat/lon box is confused (stop)");
    EXPECT_EQ(r.err, "");
}

// Letters in a number field are read by their digit values, as the text
// parsing does; where the result is out of bounds, the check of that setting
// stops the run with the value it read.
TEST(Settings, LettersInAValueFieldReachTheCheckOfThatSetting) {
    struct Case {
        std::string line;
        std::string last;
    };
    const std::vector<Case> cases = {
        // "xy." : 'x' is 72, 'y' 73: 72 * 10 + 73.
        {"xy=iPARAM", " Bad input at iPARAM (stop): 793"},
        // "-x " : the minus is skipped, 'x' is 72, the blank -16; negated.
        {"-x =nnSRCH", " Bad input at nnSRCH (stop): -704"},
        {"Yes=PREPAREdataS", " Bad input at PREPAREdataS (stop):Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DriveFolder d;
        writeWorkArea(d);
        const std::string key = c.line.substr(c.line.find('='));
        writeSettings(d, withSetting(defaultSettings(), key, c.line));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lastLine(r.out), c.last);
    }
}

TEST(Settings, EachKeyThatALaterCheckNeedsStopsTheRunWhenMissing) {
    struct Case {
        std::string key;
        std::string last;
    };
    const std::vector<Case> cases = {
        {"=nROWS", " Lat/lon box is confused (stop)"},
        {"=nCOLS", " Lat/lon box is confused (stop)"},
        {"=dgCELLsz", " Lat/lon box is confused (stop)"},
        {"=typSRCHrad", " Bad option with typSRCHrad (check inputs)"},
        {"=nnSRCH", " Bad input at nnSRCH (stop): 0"},
        {"=PREPAREdataS", " Bad input at PREPAREdataS (stop): "},
        {"=adjstSRCHrad", " No proper searchDIAM type specified |   |"},
        {"=wghtngTYPs", " Bad weighting method (   )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DriveFolder d;
        writeWorkArea(d);
        writeSettings(d, withSetting(defaultSettings(), c.key, ""));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lastLine(r.out), c.last);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Settings, MissingEstimatorTypeStopsAtTheFirstSearchedCell) {
    // With the estimator type unset, a cell whose index cell holds no point
    // cannot be weighted; the first such cell stops the run.
    DriveFolder d;
    writeWorkArea(d);
    writeSettings(d, withSetting(defaultSettings(), "=interpTYPs", ""));
    writePoints(d, crlf({kPointHeader, "40.30,10.20,1,0,5,,,,,,AB,12.5,40", "41.80,11.70,5,2,9,,,,,,AB,45.5,44"}));
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), " Warning: No assignment of weightYNS");
}

}  // namespace
}  // namespace reliab
