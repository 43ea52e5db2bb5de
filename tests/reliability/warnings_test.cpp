// Warnings on standard error where the system reads something other than
// what was meant: settings value fields, point file fields, lines not
// accepted, lines beyond the line limit, double quotes, a value too wide for
// its field, and the hints when no data could be prepared. The console and
// files stay as they are; the warnings are the same at every worker count.

#include "reliability/work_area.h"

namespace reliab {
namespace {

const std::string kW = "mv4_DEZu: warning: ";
const std::string kPoints = "point file c:\\Thalvora\\_mv4\\_Interp\\ADR_WWD.txt";
const std::string kSet = "settings file c:\\Thalvora\\_mv4\\_Interp\\_ADR_ZUV.SET";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> ls;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        ls.push_back(text.substr(at, lf - at));
        at = lf == std::string::npos ? text.size() : lf + 1;
    }
    return ls;
}

// The line number (from 1) of the settings line holding `key`.
long lineOfKey(const std::vector<std::string>& s, std::string_view key) {
    for (std::size_t k = 0; k < s.size(); ++k)
        if (s[k].find(key) != std::string::npos) return static_cast<long>(k + 1);
    return 0;
}

TEST(Warnings, SettingsValueFieldThatReadsAsAnotherNumber) {
    struct Case {
        std::string key, line;
        std::string field, readAs, advice;  // advice empty: the warning ends after the value read
    };
    // Values by the digit rule: a blank counts -16, "=" 13, a letter its code - 48.
    const std::vector<Case> cases = {
        {"=kmSRCHradMX", "50 =kmSRCHradMX", "50 ", "484", "; write it as 050=kmSRCHradMX"},
        {"=dgCELLsz", "0.05=dgCELLsz", "0.05=dgC", "0.068769", "; write it as 0.05    =dgCELLsz"},
        {"=nnSRCH", " 8=nnSRCH", " 8=", "-1507", "; write it as 008=nnSRCH"},
        {"=iPARAM", "xy=iPARAM", "xy", "793", ""},
        {"=nnSRCH", "1234=nnSRCH", "123", "123", "; 1234 does not fit the 3 characters of the field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DriveFolder d;
        writeWorkArea(d);
        const std::vector<std::string> s = withSetting(defaultSettings(), c.key, c.line);
        writeSettings(d, s);
        const RunResult r = run(d);
        const std::size_t width = c.field.size();
        EXPECT_EQ(linesOf(r.err).at(0), kW + kSet + ", line " + std::to_string(lineOfKey(s, c.key)) +
                                            ": the value of " + c.key + " is taken from the first " +
                                            std::to_string(width) + " characters of the line, \"" + c.field +
                                            "\", which read as " + c.readAs + c.advice);
    }
    // Fields that read as they look warn of nothing: trailing blanks in a
    // number field, a sign, a whole number filling its field.
    for (const auto& [key, line] : std::vector<std::pair<std::string, std::string>>{
             {"=dgCELLsz", "0.5     =dgCELLsz"}, {"=kmSRCHradMX", "+50=kmSRCHradMX"}, {"=latMN", "40.00     =latMN"}}) {
        SCOPED_TRACE(line);
        DriveFolder d;
        writeWorkArea(d);
        writeSettings(d, withSetting(defaultSettings(), key, line));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Warnings, PointFieldsThatAreNoNumbersBlankFieldsAndDoubleQuotes) {
    DriveFolder clean;
    writeWorkArea(clean);
    const RunResult c = run(clean);
    ASSERT_EQ(c.status, 0);

    std::vector<std::string> pts = defaultPoints();
    pts[0] = "40.30,10.20,1,0,5,,,,,,AB,n/a,40";
    pts[1] = "40.70,10.80,2,0,5,,,,,,AB,,41";
    pts[2] = "41.10,11.30,\"Smith, J\",1,6,,,,,,AB,31.25,42";
    DriveFolder d;
    writeWorkArea(d);
    writePoints(d, crlf({kPointHeader}) + crlf(pts));
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 0);
    // The quoted comma shifts the columns: column 4 then holds J" (the top
    // of the interval, 246, below the depth window) and column 12 "AB".
    const std::vector<std::string> expected = {
        kW + kPoints + ", line 2, column 12: \"n/a\" is not a number, read as 6239",
        kW + kPoints + ", line 3, column 12: blank field, read as 0",
        kW + kPoints + ", line 4 holds a double quote: a comma inside quotes still ends a column",
        kW + kPoints + ", line 4, column 3: \"\"Smith\" is not a number, read as -982564",
        kW + kPoints + ", line 4, column 4: \"J\"\" is not a number, read as 246",
        kW + kPoints + ", line 4, column 12: \"AB\" is not a number, read as 188",
        kW + kPoints + ": 1 of 8 data line(s) not accepted: 1 outside the depth window",
    };
    EXPECT_EQ(linesOf(r.err), expected);
    // The console keeps the system's text: only the counts differ from the clean run.
    EXPECT_EQ(linesOf(r.out).size(), linesOf(c.out).size());
}

TEST(Warnings, FiveOfAKindThenTheCountAndTheSameAtEveryWorkerCount) {
    // 3000 lines over several chunks of the parallel pass: a blank value on
    // every 300th line, no value on lines 3, 10, 17, ..., and one line in
    // thirteen outside the depth window.
    std::vector<std::string> pts;
    long blank = 0, none = 0, deep = 0;
    for (long i = 1; i <= 3000; ++i) {
        const std::string pos = "40." + std::to_string(10 + i % 80) + ",10." + std::to_string(10 + i % 85);
        const std::string depth = i % 13 == 0 ? ",200,300" : ",0,5";
        std::string value = std::to_string(i % 50);
        if (i % 300 == 0) {
            value = "";
            ++blank;
        } else if (i % 7 == 3) {
            value = "-";
            ++none;
        } else if (i % 13 == 0) {
            ++deep;
        }
        pts.push_back(pos + "," + std::to_string(i) + depth + ",,,,,,AB," + value + ",1");
    }
    ASSERT_EQ(blank, 10);  // none of them on a line outside the depth window
    std::vector<std::string> expected;
    for (long line : {301, 601, 901, 1201, 1501})
        expected.push_back(kW + kPoints + ", line " + std::to_string(line) + ", column 12: blank field, read as 0");
    expected.push_back(kW + kPoints + ": " + std::to_string(none + deep) + " of 3000 data line(s) not accepted: " +
                       std::to_string(deep) + " outside the depth window, " + std::to_string(none) +
                       " with no value for the parameter");
    expected.push_back(kW + "5 more of the kind: blank point file fields read as 0");

    std::string out1;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        DriveFolder d;
        writeWorkArea(d);
        writePoints(d, crlf({kPointHeader}) + crlf(pts));
        const RunResult r = mv4test::runInterpolator(d, kAnswers, {{"MV4_THREADS", threads}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(linesOf(r.err), expected);
        if (out1.empty()) out1 = mv4test::maskClock(r.out);
        EXPECT_EQ(mv4test::maskClock(r.out), out1);
    }
}

TEST(Warnings, LinesBeyondTheLineLimitAreCountedAndSaid) {
    // Ten million data lines are read: eight samples, then lines that stop
    // before the parameter's column, then three samples that are not read.
    std::string text = crlf({kPointHeader}) + crlf(defaultPoints());
    const long fillers = 10000000 - 8;
    text.reserve(text.size() + static_cast<std::size_t>(fillers) * 3 + 200);
    for (long k = 0; k < fillers; ++k) text += "x\r\n";
    text += crlf({"40.5,10.5,9,0,5,,,,,,AB,99,1", "40.6,10.6,10,0,5,,,,,,AB,99,1", "40.7,10.7,11,0,5,,,,,,AB,99,1"});
    DriveFolder d;
    writeWorkArea(d);
    writePoints(d, text);
    text.clear();
    text.shrink_to_fit();
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" Totals: iD,nPTS,nINbx,iCALIB= 10000001 8 8 0\n"), std::string::npos);
    const std::vector<std::string> expected = {
        kW + kPoints + ": 3 line(s) after data line 10000000 not read (the data pass reads at most 10000000 data lines)",
        kW + kPoints + ": 9999995 of 10000003 data line(s) not accepted: 9999992 with fewer columns than the "
                       "parameter's column, 3 beyond the line limit",
    };
    EXPECT_EQ(linesOf(r.err), expected);
    const std::string summary = readWork(d, "_ADR_GVLs.json");
    EXPECT_NE(summary.find("\"beyond the line limit\": 3\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"lines_read\": 10000000,"), std::string::npos) << summary;
}

TEST(Warnings, ValueTooWideForItsFieldNamesThePointFileLineAndColumn) {
    struct Case {
        std::string value;
        int status;
    };
    // F6.2 keeps a number with fewer decimals down to none: 99999.4 is
    // "99999.", while 100000 and 99999.99 (rounding to 100000) need seven,
    // and so does 99999.5, whose half goes up; a minus sign takes one digit.
    for (const Case& c : {Case{"100000", 2}, Case{"99999.99", 2}, Case{"99999.4", 0}, Case{"99999.5", 2},
                          Case{"-9999.5", 2}, Case{"-9999.4", 0}}) {
        SCOPED_TRACE(c.value);
        std::string outPlain;
        for (const char* threads : {"1", "4"}) {
            std::vector<std::string> pts = defaultPoints();
            pts[2] = "41.10,11.30,3,1,6,,,,,,AB," + c.value + ",42";
            DriveFolder d;
            writeWorkArea(d);
            writePoints(d, crlf({kPointHeader}) + crlf(pts));
            const RunResult r = mv4test::runInterpolator(d, kAnswers, {{"MV4_THREADS", threads}});
            EXPECT_EQ(r.status, c.status) << threads;
            if (c.status == 2)
                EXPECT_EQ(r.err, "column 12 holds \"" + c.value + "\", read as " + c.value +
                                     ", which does not fit its field (F6.2) in the work data file: "
                                     "c:\\Thalvora\\_mv4\\_Interp\\ADR_WWD.txt, record 4\n");
            else
                EXPECT_EQ(r.err, "");
            if (outPlain.empty()) outPlain = r.out;
            EXPECT_EQ(r.out, outPlain) << threads;
        }
    }
    // A held-back line goes only to the hold-back file, which nothing reads back.
    std::vector<std::string> pts = defaultPoints();
    pts[0] = "40.30,10.20,1,0,5,,,,,,AB,100000,40";
    DriveFolder d;
    writeWorkArea(d);
    writeSettings(d, withSetting(defaultSettings(), "=calibrateS", "y=calibrateS"));
    writePoints(d, crlf({kPointHeader}) + crlf(pts));
    EXPECT_EQ(run(d).status, 0);
}

TEST(Warnings, HintsWhenNoDataCouldBePrepared) {
    const std::string fewer =
        "the point file wants latitude in column 1, longitude in 2, a number in 3, the top and bottom of the "
        "sample's depth interval in 4 and 5, the data-set codes in 11 and parameter k in column k (12 to 30)";
    const std::string noData = kW + kPoints + ": no data prepared: ";
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // header first
        std::vector<std::string> err;
    };
    const std::vector<Case> cases = {
        {"lon,lat,depth,sand",
         {"lon,lat,depth,sand", "10.20,40.30,5,40", "10.80,40.70,5,41", "11.30,41.10,6,42"},
         {kW + kPoints + ": 3 of 3 data line(s) not accepted: 3 with fewer columns than the parameter's column",
          noData + "the lines have 4 column(s), but parameter 12 is read from column 12 (line 2: \"10.20,40.30,5,40\"); " + fewer,
          noData + "3 of the first 3 data line(s) would lie inside the search box with latitude and longitude swapped; "
                   "column 1 is latitude and column 2 longitude"}},
        {"semicolons and decimal commas",
         {"lat;lon;id;top;bot;c6;c7;c8;c9;c10;codes;gravel", "40,30;10,20;1;0;5;;;;;;AB;12,5", "40,70;10,80;2;0;5;;;;;;AB;20"},
         {kW + kPoints + ": 2 of 2 data line(s) not accepted: 2 with fewer columns than the parameter's column",
          noData + "the lines are separated by semicolons where the point file wants commas, and numbers hold decimal "
                   "commas where it wants points (line 2: \"40,30;10,20;1;0;5;;;;;;AB;12,5\"); save the file as "
                   "comma-separated text with points in numbers"}},
        {"tabs",
         {"lat\tlon\tid", "40.30\t10.20\t1\t0\t5\t\t\t\t\t\tAB\t12.5"},
         {kW + kPoints + ": 1 of 1 data line(s) not accepted: 1 with fewer columns than the parameter's column",
          noData + "the lines are separated by tabs where the point file wants commas (line 2: "
                   "\"40.30\\x0910.20\\x091\\x090\\x095\\x09\\x09\\x09\\x09\\x09\\x09AB\\x0912.5\"); save the file as "
                   "comma-separated text with points in numbers"}},
        {"latitude and longitude swapped",
         {kPointHeader, "10.20,40.30,1,0,5,,,,,,AB,12.5", "10.80,40.70,2,0,5,,,,,,AB,20"},
         {kW + kPoints + ": 2 of 2 data line(s) not accepted: 2 outside the search box",
          noData + "2 of the first 2 data line(s) would lie inside the search box with latitude and longitude swapped; "
                   "column 1 is latitude and column 2 longitude"}},
        {"depth window",
         {kPointHeader, "40.30,10.20,1,200,300,,,,,,AB,12.5", "40.70,10.80,2,150,160,,,,,,AB,20"},
         {kW + kPoints + ": 2 of 2 data line(s) not accepted: 2 outside the depth window",
          noData + "2 line(s) inside the search box have depth intervals (columns 4 and 5) outside the window from "
                   "BOXtop to BOXbot"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        writeWorkArea(d);
        writePoints(d, crlf(c.lines));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lastLine(r.out), " No data could be prepared (will STOP)");
        EXPECT_EQ(linesOf(r.err), c.err);
    }
}

}  // namespace
}  // namespace reliab
