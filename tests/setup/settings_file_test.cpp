// Settings lines: value first in a fixed number of leading characters, then
// "=key" anywhere on the line. Expected values are worked by hand from the
// key table and the number rules (rule R: the characters as a number; rule W:
// a point put after them, then cut to a whole number).

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "common/record_file.h"
#include "common/run_state.h"
#include "setup/settings_file.h"
#include "support/test_support.h"

namespace {

using Value = std::variant<std::string, int, float>;

// The setting a case looks at, by its name.
Value settingOf(const std::string& name, const mv4::RunState& rs, const mv4::RunSettings& set) {
    // The value comes back in the alternative that fits the member it is copied from, so callers
    // can check the type as well as the value. Some settings sit in rs, under rads, box or calib,
    // and the others in set, which is why both are passed. The names are those of the members, not
    // of the keys: what the key BOXwdMN sets is looked up as iBOXwdMN.
    if (name == "PREPAREdataS") return set.PREPAREdataS;
    if (name == "preRUNbathyS") return set.preRUNbathyS;
    if (name == "wghtngTYPs") return set.wghtngTYPs;
    if (name == "nnQUADs") return set.nnQUADs;
    if (name == "adjstSRCHrad") return rs.rads.adjstSRCHrad;
    if (name == "iBOXwdMX") return set.iBOXwdMX;
    if (name == "BOXbot") return rs.box.BOXbot;
    if (name == "calibrateS") return rs.calib.calibrateS;
    if (name == "interpTYPs") return set.interpTYPs;
    if (name == "nbrTYPs") return set.nbrTYPs;
    if (name == "typSRCHrad") return rs.rads.typSRCHrad;
    if (name == "idwPWR") return set.idwPWR;
    if (name == "iPARAM") return set.iPARAM;
    if (name == "nnSRCH") return set.nnSRCH;
    if (name == "nCOLS") return rs.box.nCOLS;
    if (name == "nROWS") return rs.box.nROWS;
    if (name == "iBOXwdMN") return set.iBOXwdMN;
    if (name == "kmSRCHradMX") return rs.rads.kmSRCHradMX;
    if (name == "dgCELLsz") return rs.rads.dgCELLsz;
    if (name == "latMN") return rs.box.latMN;
    if (name == "lonMN") return rs.box.lonMN;
    if (name == "BOXtop") return rs.box.BOXtop;
    // A misspelt name in a case must not pass quietly. ADD_FAILURE records the error and lets the
    // function go on, so the 0 after it is there only to return something.
    ADD_FAILURE() << "no such setting in the test: " << name;
    return 0;
}

struct Check {
    std::string setting;
    Value expected;
};

// The lines of a case all go into the same rs and set, in order, so a case can show how a later
// line acts on an earlier one. A text setting that no line should touch is expected to be empty.
struct LineCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Check> checks;
    std::string console;  // what the lines show on the console
};

// GoogleTest finds this overload through the namespace of LineCase and shows the case by its
// description; without it a failure would print the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class SettingsLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SettingsLines, SetWhatTheKeyTableSays) {
    const LineCase& c = GetParam();
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p(in, out, err, ".", 0);
    mv4::RunState rs;
    mv4::RunSettings set;
    // True is the answer to a line that ends the setup, so every line of the table has to give
    // false, also one whose key is not recognised.
    for (const std::string& line : c.lines) EXPECT_FALSE(mv4::applySettingsLine(p, rs, set, line));
    for (const Check& ch : c.checks) {
        SCOPED_TRACE(ch.setting);
        const Value got = settingOf(ch.setting, rs, set);
        // The alternative is checked first because std::get<float> below throws when got holds
        // another one. A mismatch leaves the test body at once, so the remaining checks and the
        // console comparison are skipped.
        ASSERT_EQ(got.index(), ch.expected.index());
        if (const float* f = std::get_if<float>(&ch.expected))
            EXPECT_FLOAT_EQ(std::get<float>(got), *f);
        else
            EXPECT_EQ(got, ch.expected);
    }
    EXPECT_EQ(out.str(), c.console);
}

// The length is 1 for the value, 1010 blanks and 13 for the key with its "=", together 1024. One
// blank more moves the last letter of the key out of the part that is searched. A different key
// here needs a different number of blanks.
const std::string kLong1024 = "y" + std::string(1010, ' ') + "=PREPAREdataS";  // key ends at 1024
const std::string kLong1025 = "y" + std::string(1011, ' ') + "=PREPAREdataS";  // key ends at 1025

INSTANTIATE_TEST_SUITE_P(
    KeyTable, SettingsLines,
    ::testing::Values(
        LineCase{"apostrophe comment", {"'y=PREPAREdataS"}, {{"PREPAREdataS", std::string()}}, ""},
        LineCase{"code-0 first character", {std::string("\0y=PREPAREdataS", 15)}, {{"PREPAREdataS", std::string()}}, ""},
        // "=calibrateS" is tested before "=PREPAREdataS".
        LineCase{"two keys", {"y=PREPAREdataS   =calibrateS"}, {{"calibrateS", std::string("y")}, {"PREPAREdataS", std::string()}}, ""},
        LineCase{"remark before the key", {"n  remark =PREPAREdataS"}, {{"PREPAREdataS", std::string("n")}}, ""},
        LineCase{"keys are case-sensitive", {"y=preparedatas"}, {{"PREPAREdataS", std::string()}}, ""},
        // "5=i." : 5, "=" as 13, "i" as 57 -> 5*100 + 13*10 + 57.
        LineCase{"short whole number", {"5=idwPWR"}, {{"idwPWR", 687}}, ""},
        LineCase{"filled whole number", {"005=idwPWR"}, {{"idwPWR", 5}}, ""},
        LineCase{"zero-led radius", {"050=kmSRCHradMX"}, {{"kmSRCHradMX", 50.0f}}, ""},
        // "50 ." : the blank counts as the digit -16, 500 - 16.
        LineCase{"blank inside a whole number", {"50 =kmSRCHradMX"}, {{"kmSRCHradMX", 484.0f}}, ""},
        // "0.05=dgC": digits 0 0 5 13 52 55 19 give 68769, six decimals.
        LineCase{"cell size not blank padded", {"0.05=dgCELLsz"}, {{"dgCELLsz", 0.068769f}}, ""},
        LineCase{"cell size blank padded", {"0.05    =dgCELLsz"}, {{"dgCELLsz", 0.05f}}, ""},
        LineCase{"columns round up", {"12.6=nCOLS"}, {{"nCOLS", 13}}, ""},
        LineCase{"columns round down", {"12.4=nCOLS"}, {{"nCOLS", 12}}, ""},
        LineCase{"only four characters count", {"149.6 =nCOLS"}, {{"nCOLS", 149}}, ""},
        LineCase{"a half rounds away from zero", {"-2.5=nROWS"}, {{"nROWS", -3}}, ""},
        LineCase{"parameter from the file", {"13=iPARAM"}, {{"iPARAM", 13}}, ""},
        LineCase{"box and depth window",
                 {"40.5      =latMN", "-10.25    =lonMN", "-1.5  =BOXtop", "00010=BOXwdMN"},
                 {{"latMN", 40.5f}, {"lonMN", -10.25f}, {"BOXtop", -1.5f}, {"iBOXwdMN", 10}},
                 ""},
        LineCase{"a later duplicate wins", {"IDW=interpTYPs", "MED=interpTYPs"}, {{"interpTYPs", std::string("MED")}}, ""},
        LineCase{"text cut to its width", {"CIRCLE=typSRCHrad"}, {{"typSRCHrad", std::string("CIR")}}, ""},
        LineCase{"neighbour type shown at once", {"NEA=nbrTYPs"}, {{"nbrTYPs", std::string("NEA")}}, " nbrTYPs=NEA\n"},
        LineCase{"key within 1024 characters", {kLong1024}, {{"PREPAREdataS", std::string("y")}}, ""},
        LineCase{"key beyond 1024 characters", {kLong1025}, {{"PREPAREdataS", std::string()}}, ""}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a test name, so "code-0 first
        // character" becomes code_0_first_character. Two descriptions that differ only in blanks
        // or punctuation would end up with the same name, which GoogleTest rejects. The cast to
        // unsigned char is needed because isalnum is undefined for negative values.
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Every key with a value that fills its field exactly and the key right
// behind it: a field read one character short loses the last digit or
// letter, one read a character long takes the "=" in (as 13 for numbers).
// The values are chosen so that the last character changes the value, and
// they are compared exactly.
TEST(SettingsLines, EveryValueFieldHasItsWidth) {
    struct Case {
        const char* line;
        const char* setting;
        Value expected;
    };
    // With 024=nnSRCH a field of two characters would give 2 and one of four 24*10 + 13 = 253;
    // only a width of three gives 24. A new row needs a last character that matters in the same
    // way.
    const std::vector<Case> cases = {
        {"n=preRUNbathyS", "preRUNbathyS", std::string("n")},
        {"y=calibrateS", "calibrateS", std::string("y")},
        {"y=PREPAREdataS", "PREPAREdataS", std::string("y")},
        {"AVG=interpTYPs", "interpTYPs", std::string("AVG")},
        {"012=idwPWR", "idwPWR", 12},
        {"13=iPARAM", "iPARAM", 13},
        {"XYZ=wghtngTYPs", "wghtngTYPs", std::string("XYZ")},
        {"DST=nbrTYPs", "nbrTYPs", std::string("DST")},
        {"QAD=nnQUADs", "nnQUADs", std::string("QAD")},
        {"024=nnSRCH", "nnSRCH", 24},
        {"CIR=typSRCHrad", "typSRCHrad", std::string("CIR")},
        {"075=kmSRCHradMX", "kmSRCHradMX", 75.0f},
        {"BTY=adjstSRCHrad", "adjstSRCHrad", std::string("BTY")},
        {"00000.25=dgCELLsz", "dgCELLsz", 0.25f},
        {"-0000012.5=latMN", "latMN", -12.5f},
        {"0000170.25=lonMN", "lonMN", 170.25f},
        {"0123=nCOLS", "nCOLS", 123},
        {"0045=nROWS", "nROWS", 45},
        {"00123=BOXwdMN", "iBOXwdMN", 123},
        {"00456=BOXwdMX", "iBOXwdMX", 456},
        {"-12.25=BOXtop", "BOXtop", -12.25f},
        {"0100.5=BOXbot", "BOXbot", 100.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::istringstream in;
        std::ostringstream out, err;
        mv4::Platform p(in, out, err, ".", 0);
        // Fresh objects for each row keep a value set by one line from hiding that another line
        // set nothing.
        mv4::RunState rs;
        mv4::RunSettings set;
        EXPECT_FALSE(mv4::applySettingsLine(p, rs, set, c.line));
        const Value got = settingOf(c.setting, rs, set);
        // Comparing the variants checks the alternative and the value together. Exact equality
        // suits these floats because fractions such as 0.25 and 0.5 have an exact binary form.
        EXPECT_EQ(got, c.expected);
    }
}

TEST(SettingsLines, EndSetupStopsAndIsShown) {
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p(in, out, err, ".", 0);
    mv4::RunState rs;
    mv4::RunSettings set;
    // Both calls write to the same console stream, so the comparison at the end also shows that
    // the second line printed nothing.
    EXPECT_TRUE(mv4::applySettingsLine(p, rs, set, "=EndSetup"));
    // A key earlier in the table wins over "=EndSetup" on the same line.
    EXPECT_FALSE(mv4::applySettingsLine(p, rs, set, "y=PREPAREdataS =EndSetup"));
    EXPECT_EQ(set.PREPAREdataS, "y");
    EXPECT_EQ(out.str(), " ENDSETUP\n");
}

// readSettings on a real file: the 100-line limit.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        mv4::setStartValues(rs);
        rs.proj.projectS = "ADR";
    }
    // Writes the lines as the settings file of project ADR, reads it with readSettings and returns
    // the console text. The settings themselves stay in the members rs and set, where the test
    // looks at them afterwards.
    std::string run(const std::vector<std::string>& fileLines) {
        drive.write("c:\\Thalvora\\_mv4\\_Interp\\_ADR_ZUV.SET", mv4test::lines(fileLines, "\r\n"));
        std::istringstream in;
        std::ostringstream out, err;
        // The platform gets the root of the same drive folder that the settings file was written
        // to, so the Windows path leads to that file.
        mv4::Platform p(in, out, err, drive.root(), 0);
        mv4::TextWriter audit = mv4::TextWriter::create(p, "c:\\Thalvora\\_mv4\\_Interp\\_ADR_GVLa.txt");
        mv4::readSettings(p, rs, set, audit);
        return out.str();
    }
    mv4test::DriveFolder drive;
    mv4::RunState rs;
    mv4::RunSettings set;
};

TEST_F(SettingsFile, Line101IsNeverRead) {
    std::vector<std::string> ls(99, "' a remark");
    ls.push_back("007=nnSRCH");  // line 100
    ls.push_back("=EndSetup");   // line 101
    ls.push_back("009=nnSRCH");
    const std::string out = run(ls);
    EXPECT_EQ(set.nnSRCH, 7);
    EXPECT_EQ(out.find("ENDSETUP"), std::string::npos) << out;
}

TEST_F(SettingsFile, EndSetupOnLine100EndsTheReading) {
    std::vector<std::string> ls(98, "");
    ls.push_back("007=nnSRCH");  // line 99
    ls.push_back("=EndSetup");   // line 100
    ls.push_back("009=nnSRCH");
    const std::string out = run(ls);
    EXPECT_EQ(set.nnSRCH, 7);
    // The expected text is 10 characters long with its blank and newline. Only the start is
    // compared, so whatever readSettings shows after it does not matter here.
    EXPECT_EQ(out.substr(0, 10), " ENDSETUP\n");
}

}  // namespace
