// The proximity converter: the "##.###" field, the numeric value of a grid
// token, and whole runs of the built prx_prep on small grids.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "proximity/converter.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;
using mv4test::lines;
using mv4test::runConverter;

const std::string kGridADR = "c:\\Thalvora\\_mv4\\_Interp\\ADR_prx.asc";
const std::string kTableADR = "c:\\Thalvora\\_mv4\\_Interp\\_ADR_prx.tmp";

// Banner, working directory and the code prompt, as the operator sees them.
const std::string kOpening =
    "Program to prepare the coastal proximity grid for mv4_ZUV*\n"
    "Thalvora seabed mapping: the coastal proximity converter\n"
    "\n"
    "Writes the proximity table that the interpolator reads cell by cell\n"
    "===========================================================\n"
    "\n"
    "The working directory is: |c:\\Thalvora\\_mv4\\_Interp\\|\n";
const std::string kPrompt = "Enter the workarea code (3letters):? ";
const std::string kSorry = "Sorry, not correct... please try again\n";

// A header as GIS tools write it, CR LF line ends, with one digit sizes.
std::string esriHeader(int cols, int rows) {
    return "ncols        " + std::to_string(cols) + "\r\nnrows        " + std::to_string(rows) +
           "\r\nxllcorner    10.0\r\nyllcorner    40.0\r\ncellsize     0.5\r\nNODATA_value -9999\r\n";
}

// What the console shows of that header: characters 6 to 23 of the size
// lines, then each line; then the size line, nrows in the print zone that
// starts at column 29.
std::string esriHeaderShown(int cols, int rows) {
    std::string c = std::to_string(cols), r = std::to_string(rows);
    return "        " + c + "\nncols        " + c + "\n        " + r + "\nnrows        " + r +
           "\nxllcorner    10.0\nyllcorner    40.0\ncellsize     0.5\nNODATA_value -9999\n" +
           "ncols,nrows= " + c + std::string(15, ' ') + r + " \n";
}

// ---------------------------------------------------------------- unit tables

TEST(FormatProximity, FieldsRoundingAndFit) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        bool fits;
        const char* six;
    };
    // Expected fields worked by hand from the exact binary value of each
    // double: 1.0005 is 1.000499999..., 0.0065 is 0.006499999..., 0.0025 is
    // 0.0025000000...05, 9.9995 and 99.9995 lie just below their halves;
    // 0.0625 and 2.0625 are exact halves and go away from zero.
    const std::vector<Case> cases = {
        {0.5, true, " 0.500"},      {3.14159, true, " 3.142"},  {12.3456, true, "12.346"},
        {0.0, true, " 0.000"},      {-0.0, true, " 0.000"},     {-0.5, true, "-0.500"},
        {0.0625, true, " 0.063"},   {-0.0625, true, "-0.063"},  {2.0625, true, " 2.063"},
        {1.0005, true, " 1.000"},   {0.0065, true, " 0.006"},   {0.0025, true, " 0.003"},
        {0.0005, true, " 0.001"},   {-0.0001, true, "-0.000"},  {9.9995, true, " 9.999"},
        {9.99951, true, "10.000"},  {99.9995, true, "99.999"},  {99.999, true, "99.999"},
        {-9.9995, true, "-9.999"},  {-9.999, true, "-9.999"},   {99.99951, false, ""},
        {-9.99951, false, ""},      {123.4567, false, ""},      {-15.0, false, ""},
        {-9999.0, false, ""},       {1e300, false, ""},         {inf, false, ""},
        {-inf, false, ""},          {std::nan(""), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        std::string six = "stale";
        EXPECT_EQ(prx::formatProximity(c.v, six), c.fits);
        if (c.fits) {
            EXPECT_EQ(six, c.six);
        }
    }
}

TEST(TokenValue, LeadingDecimalNumber) {
    struct Case {
        const char* token;
        double v;
    };
    const std::vector<Case> cases = {
        {"0.5", 0.5},         {"12.3456", 12.3456}, {"1.2345.678", 1.2345}, {"12abc", 12.0},
        {"abc", 0.0},         {"", 0.0},            {"-", 0.0},             {".", 0.0},
        {"--1", 0.0},         {"+2.5", 2.5},        {"-.5", -0.5},          {"5.", 5.0},
        {"1e-05", 1e-05},     {"2.5E3", 2500.0},    {"1e", 1.0},            {"1e+", 1.0},
        {"-9999", -9999.0},   {"0.0065", 0.0065},   {"7e-400", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(prx::tokenValue(c.token), c.v);
    }
    EXPECT_EQ(prx::tokenValue("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(prx::tokenValue("-1e999"), -std::numeric_limits<double>::infinity());
}

// Plain tokens of up to fifteen digits (and longer ones, read the general
// way) give the double strtod reads, the sign of a negative zero included.
TEST(TokenValue, PlainTokensReadAsStrtodReadsThem) {
    std::vector<std::string> tokens = {"-0", "-0.000", "+0.5", "0.1234567890123", "123456789012345",
                                       "1234567890123456", "0.12345678901234567", "99.9995", "9.9995"};
    for (int k = 0; k < 20000; ++k) {
        char t[40];
        std::snprintf(t, sizeof t, "%.*f", k % 8, (k * 7919 % 100003) / (1 + k % 997 * 1.0) - 40.0);
        tokens.push_back(t);
    }
    for (const std::string& t : tokens) {
        SCOPED_TRACE(t);
        const double want = std::strtod(t.c_str(), nullptr);
        const double got = prx::tokenValue(t);
        EXPECT_EQ(got, want);
        EXPECT_EQ(std::signbit(got), std::signbit(want));
    }
}

// ---------------------------------------------------------------- whole runs

TEST(Converter, ValuesEndedByBlanksAndLineEnds) {
    DriveFolder d;
    d.write(kGridADR, esriHeader(2, 2) + "0.5 1.25 \n0 12.3456 ");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.read(kTableADR), lines({" 0.500", " 1.250", " 0.000", "12.346"}, "\r\n"));
    // 20 data characters: the counter ends at 21.
    EXPECT_EQ(r.out, kOpening + kPrompt + esriHeaderShown(2, 2) + "process..." +
                         " 0.500 1.250 0.00012.346\n" + "End of preparation ( 4 / 4   21 )\n");
}

TEST(Converter, SameBytesUnderACommaDecimalLocale) {
    const std::string german = mv4test::germanLocale();
    ASSERT_NE(german, "") << "the German locale de_DE.UTF-8 is not installed";
    const std::string grid = esriHeader(2, 1) + "0.5 12.3456\n";
    DriveFolder d, dc;
    d.write(kGridADR, grid);
    dc.write(kGridADR, grid);
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    mv4test::RunResult rc = runConverter(dc, "ADR\n\n", {{"LC_ALL", german}});
    EXPECT_EQ(rc.status, 0);
    EXPECT_EQ(rc.out, r.out);
    EXPECT_EQ(dc.read(kTableADR), lines({" 0.500", "12.346"}, "\r\n"));
}

TEST(Converter, GisLayoutAndSingleBlankLayoutGiveTheSameTable) {
    const std::string table = lines({" 0.100", " 0.250", " 3.000", " 4.500", " 0.000", " 6.000"}, "\r\n");
    struct Case {
        const char* name;
        std::string data;
        const char* closing;
    };
    const std::vector<Case> cases = {
        // Each value after a blank, CR LF after each row: 23 characters.
        {"gis", " 0.1 0.25 3\r\n 4.5 0 6\r\n", "End of preparation ( 6 / 6   24 )\n"},
        // Single blanks, none before a line end, no line end at the end: 18.
        {"single blanks", "0.1 0.25 3\n4.5 0 6", "End of preparation ( 6 / 6   19 )\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        d.write(kGridADR, esriHeader(3, 2) + c.data);
        mv4test::RunResult r = runConverter(d, "ADR\n\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(d.read(kTableADR), table);
        EXPECT_EQ(r.out, kOpening + kPrompt + esriHeaderShown(3, 2) + "process..." +
                             " 0.100 0.250 3.000 4.500 0.000 6.000\n" + c.closing);
    }
}

TEST(Converter, TabsCarriageReturnsAndControlCharacters) {
    // A tab and a lone CR end values, a form feed is skipped inside a value,
    // and a character 26 ends the file: 9 characters before it.
    DriveFolder d;
    d.write(kGridADR, esriHeader(2, 2) + "1\t2\r3\f4\n5\x1a" "6 7\n");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read(kTableADR), lines({" 1.000", " 2.000", "34.000", " 5.000"}, "\r\n"));
    EXPECT_EQ(r.out, kOpening + kPrompt + esriHeaderShown(2, 2) + "process..." +
                         " 1.000 2.00034.000 5.000\n" + "End of preparation ( 4 / 4   10 )\n");
}

TEST(Converter, NodataAndValuesTooWideAreReplacedAndCounted) {
    // NODATA cells become coast or land; the others are clamped to the
    // nearest end of the field. Halves: 0.0625 goes up, 1.0005 and 0.0065 lie
    // below theirs as doubles.
    DriveFolder d;
    d.write(kGridADR, esriHeader(4, 2) + " -9999 123.4567 -15 0.0625\r\n 1.0005 -0.5 0.0065 -9999.0\r\n");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read(kTableADR), lines({" 0.000", "99.999", "-9.999", " 0.063", " 1.000", "-0.500",
                                        " 0.006", " 0.000"},
                                       "\r\n"));
    // 57 data characters.
    EXPECT_EQ(r.out, kOpening + kPrompt + esriHeaderShown(4, 2) + "process..." +
                         " 0.00099.999-9.999 0.063 1.000-0.500 0.006 0.000\n" +
                         "End of preparation ( 8 / 8   58 )\n" + "Values replaced to fit the table: 4 \n");
}

// A NODATA value of 0 marks the coast and land cells that hold 0 anyway:
// those are written as they are and not counted as replaced; only the value
// clamped to fit counts, whatever the NODATA value.
TEST(Converter, NodataOfZeroReplacesNothing) {
    for (const char* nodata : {"0", "0.0", "-9999"}) {
        SCOPED_TRACE(nodata);
        DriveFolder d;
        d.write(kGridADR, std::string("ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value ") +
                              nodata + "\n0 0.5 0.000 150 0 \n");
        mv4test::RunResult r = runConverter(d, "ADR\n\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(d.read(kTableADR), lines({" 0.000", " 0.500", " 0.000", "99.999", " 0.000"}, "\r\n"));
        const std::size_t at = r.out.find("process...");
        ASSERT_NE(at, std::string::npos) << r.out;
        // 19 data characters: the counter ends at 20.
        EXPECT_EQ(r.out.substr(at), "process... 0.000 0.500 0.00099.999 0.000\n"
                                    "End of preparation ( 5 / 5   20 )\n"
                                    "Values replaced to fit the table: 1 \n");
    }
}

TEST(Converter, CodeAnswers) {
    // Two and four characters, a slash, then a padded code: its case stays.
    DriveFolder d;
    d.write("c:\\Thalvora\\_mv4\\_Interp\\adr_prx.asc", esriHeader(1, 1) + "0.5\n");
    mv4test::RunResult r = runConverter(d, "AD\nADRS\na/b\n  adr  \n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read("c:\\Thalvora\\_mv4\\_Interp\\_adr_prx.tmp"), " 0.500\r\n");
    EXPECT_FALSE(d.exists(kTableADR));
    EXPECT_EQ(r.out, kOpening + kPrompt + kSorry + kPrompt + kSorry + kPrompt + kSorry + kPrompt +
                         esriHeaderShown(1, 1) + "process..." + " 0.500\n" +
                         "End of preparation ( 1 / 1   5 )\n");
}

TEST(Converter, QuotedAndCommaEndedAnswers) {
    struct Case {
        const char* answer;
        const char* table;
    };
    const std::vector<Case> cases = {
        {"\"a b\"\n", "c:\\Thalvora\\_mv4\\_Interp\\_a b_prx.tmp"},
        {"\t NYB,rest\n", "c:\\Thalvora\\_mv4\\_Interp\\_NYB_prx.tmp"},
        {"NYB\r\n", "c:\\Thalvora\\_mv4\\_Interp\\_NYB_prx.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        DriveFolder d;
        d.write("c:\\Thalvora\\_mv4\\_Interp\\a b_prx.asc", esriHeader(1, 1) + "1\n");
        d.write("c:\\Thalvora\\_mv4\\_Interp\\NYB_prx.asc", esriHeader(1, 1) + "1\n");
        mv4test::RunResult r = runConverter(d, std::string(c.answer) + "\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(d.read(c.table), " 1.000\r\n");
    }
}

TEST(Converter, EndedInputAtTheCodePromptStops) {
    DriveFolder d;
    d.write(kGridADR, esriHeader(1, 1) + "0.5\n");
    mv4test::RunResult r = runConverter(d, "AD\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kOpening + kPrompt + kSorry + kPrompt + "No more console input (stop)\n");
    EXPECT_FALSE(d.exists(kTableADR));
}

TEST(Converter, EndedInputAtProcessGoesOn) {
    DriveFolder d;
    d.write(kGridADR, esriHeader(2, 1) + "0.5 7\n");
    mv4test::RunResult r = runConverter(d, "ADR");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read(kTableADR), lines({" 0.500", " 7.000"}, "\r\n"));
    EXPECT_EQ(r.out, kOpening + kPrompt + esriHeaderShown(2, 1) + "process..." + " 0.500 7.000\n" +
                         "End of preparation ( 2 / 2   7 )\n");
}

TEST(Converter, UpperCaseHeaderLeavesTheSizesAtZero) {
    // The sizes are looked for in lower case only; NODATA in any case.
    DriveFolder d;
    d.write(kGridADR, "NCOLS 3\nNROWS 1\nXLLCORNER 0\nYLLCORNER 0\nCELLSIZE 1\nNODATA_VALUE -9999\n1 -9999 2\n");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read(kTableADR), lines({" 1.000", " 0.000", " 2.000"}, "\r\n"));
    EXPECT_EQ(r.out, kOpening + kPrompt +
                         "NCOLS 3\nNROWS 1\nXLLCORNER 0\nYLLCORNER 0\nCELLSIZE 1\nNODATA_VALUE -9999\n" +
                         "ncols,nrows= 0" + std::string(15, ' ') + "0 \n" + "process..." +
                         " 1.000 0.000 2.000\n" + "End of preparation ( 3 / 0   11 )\n" +
                         "Values replaced to fit the table: 1 \n");
}

TEST(Converter, FiveLineHeaderTakesTheFirstRow) {
    // No NODATA line: the first row is the sixth header line.
    DriveFolder d;
    d.write(kGridADR, "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 -9999\n");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    // Two values for four cells: the table would put distances in the
    // wrong cells, so none is made.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "grid holds 2 values for 4 cells (ncols x nrows); the earlier table is kept: " +
                         std::string("c:\\Thalvora\\_mv4\\_Interp\\ADR_prx.asc\n"));
    EXPECT_FALSE(d.exists(kTableADR));
    EXPECT_EQ(r.out, kOpening + kPrompt + " 2\nncols 2\n 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n" +
                         "ncols,nrows= 2" + std::string(15, ' ') + "2 \n" + "process..." + " 3.000-9.999\n" +
                         "End of preparation ( 2 / 4   9 )\n" + "Values replaced to fit the table: 1 \n");
}

TEST(Converter, SizesWiderThanAZoneAndNotWhole) {
    // "ncols,nrows= 123456789012 " is 26 characters: nrows starts at 29.
    // Characters 6 to 23 of the ncols line hold its first 18 characters.
    DriveFolder d;
    d.write(kGridADR,
            "ncols 123456789012 and more text\nnrows 2.5\nx\ny\nc\nnodata_value\n1\n");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    // One value for all those cells: no table.
    EXPECT_EQ(r.status, 2);
    // 123456789012 as a single-precision value is 123456790528.
    EXPECT_EQ(r.out, kOpening + kPrompt + " 123456789012 and \nncols 123456789012 and more text\n" +
                         " 2.5\nnrows 2.5\nx\ny\nc\nnodata_value\n" + "ncols,nrows= 123456790528    2.5 \n" +
                         "process..." + " 1.000\n" +
                         "End of preparation ( 1 / 308641976320      3 )\n");

    // "End of preparation ( 1 / 12 " ends on the zone boundary at 28: the
    // counter goes to the next zone, 14 blanks on.
    DriveFolder other;
    other.write(kGridADR, "ncols 4\nnrows 3\nx\ny\nc\nn\n1\n");
    mv4test::RunResult r2 = runConverter(other, "ADR\n\n");
    EXPECT_EQ(r2.status, 2);
    EXPECT_EQ(r2.out, kOpening + kPrompt + " 4\nncols 4\n 3\nnrows 3\nx\ny\nc\nn\n" + "ncols,nrows= 4" +
                          std::string(15, ' ') + "3 \n" + "process..." + " 1.000\n" +
                          "End of preparation ( 1 / 12 " + std::string(14, ' ') + " 3 )\n");
}

TEST(Converter, MissingGridIsARecordErrorAndCreatesNothing) {
    DriveFolder d;
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kOpening + kPrompt);
    EXPECT_EQ(r.err, "file not found: c:\\Thalvora\\_mv4\\_Interp\\ADR_prx.asc\n");
    EXPECT_FALSE(d.exists(kGridADR));
    EXPECT_FALSE(d.exists(kTableADR));
}

TEST(Converter, ShortGridKeepsAnEarlierTable) {
    DriveFolder d;
    d.write(kGridADR, "ncols 2\nnrows 2\nxllcorner 0");
    d.write(kTableADR, " 1.000\r\n");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kOpening + kPrompt + " 2\nncols 2\n 2\nnrows 2\nxllcorner 0\n");
    EXPECT_EQ(r.err,
              "end of file within the six header lines: c:\\Thalvora\\_mv4\\_Interp\\ADR_prx.asc, record 4\n");
    EXPECT_EQ(d.read(kTableADR), " 1.000\r\n");
}

TEST(Converter, GridOfMoreThanAMillionCharactersConvertedWhole) {
    // 500 x 500 values of the form d.dd, 5 characters each with its blank
    // or line end.
    const int n = 500;
    std::string grid = "ncols 500\nnrows 500\nxllcorner 0\nyllcorner 0\ncellsize 0.01\nNODATA_value -9999\n";
    std::string data, table, shown;
    for (int k = 0; k < n * n; ++k) {
        int m = k % 1000;
        std::string text = std::to_string(m / 100) + "." + std::to_string(m % 100 / 10) + std::to_string(m % 10);
        data += text;
        data += (k % n == n - 1) ? "\n" : " ";
        table += " " + text + "0\r\n";
        shown += " " + text + "0";
    }
    ASSERT_GT(data.size(), 1000000u);
    DriveFolder d;
    d.write(kGridADR, grid + data);
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read(kTableADR), table);
    EXPECT_EQ(r.out, kOpening + kPrompt + " 500\nncols 500\n 500\nnrows 500\n" +
                         "xllcorner 0\nyllcorner 0\ncellsize 0.01\nNODATA_value -9999\n" +
                         "ncols,nrows= 500" + std::string(13, ' ') + "500 \n" + "process..." + shown + "\n" +
                         "End of preparation ( 250000 / 250000 " + std::string(5, ' ') + " 1250001 )\n");
}

TEST(Converter, LargeGridSameTableAtEveryThreadCount) {
    // 1200 x 1200 values of the form d.ddd, read in more than one go: the
    // value cut by the first read holds a control character on both sides
    // of the cut; a character 26 ends the data, and what follows is not read.
    const int n = 1200;
    std::string grid = "ncols 1200\nnrows 1200\nxllcorner 0\nyllcorner 0\ncellsize 0.01\nNODATA_value -9999\n";
    std::string data, table;
    for (int k = 0; k < n * n; ++k) {
        const int m = k * 7 % 10000;
        char text[8];
        std::snprintf(text, sizeof text, "%d.%03d", m / 1000, m % 1000);
        data += text;
        data += (k % n == n - 1) ? "\n" : " ";
        table += std::string(" ") + text + "\r\n";
    }
    const std::size_t cut = std::size_t{1} << 23;
    ASSERT_NE(data[cut - 1], ' ');
    ASSERT_NE(data[cut], ' ');
    data.insert(cut - 1, "\x01");
    data.insert(cut + 1, "\x02");
    const std::string counter = std::to_string(data.size() + 1);
    DriveFolder d;
    d.write(kGridADR, grid + data + "\x1a" + "7 8 9 ");
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        mv4test::RunResult r = runConverter(d, "ADR\n\n", {{"MV4_THREADS", threads}});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(d.read(kTableADR) == table);
        const std::string end = "End of preparation ( 1440000 / 1440000 " + std::string(4, ' ') + counter + " )\n";
        EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
        EXPECT_EQ(r.err, "");
    }
    // A setting that is no whole number is said on standard error, and the
    // table is the same.
    mv4test::RunResult r = runConverter(d, "ADR\n\n", {{"MV4_THREADS", "many"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(d.read(kTableADR) == table);
    EXPECT_EQ(r.err.rfind("MV4_THREADS=many is not a whole number from 1 to 1024; the conversion uses ", 0), 0u) << r.err;
}

TEST(Converter, ValueLongerThanAReadKeepsItsFirstCharacters) {
    // A value of 600000 characters, a control character among them: its
    // first 1024 characters kept give its number.
    DriveFolder d;
    std::string value = "1.5" + std::string(300000, '7') + "\x01" + std::string(300000, '7');
    d.write(kGridADR, esriHeader(3, 1) + "0.25 " + value + " 2\n");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read(kTableADR), " 0.250\r\n 1.578\r\n 2.000\r\n");
}

TEST(Converter, TableFieldsAreThoseOfTheTokensNumbers) {
    // Every field is the "##.###" of the token's number, or the nearest
    // value that fits: plain tokens of up to three decimals, signs, zeros
    // and the edges of the field among them.
    std::vector<std::string> tokens = {"-0",    "-0.000", "+5",     "007.5",  "99.999", "100",   "99.9994",
                                       "-9.999", "-10",   "-9.9994", "10.",   ".5",     "-.25",  "0.0005",
                                       "12.3456", "-0.0004", "5e-1",  "99999.999", "123456789012345",
                                       // Near the usual "d.ddd" and "dd.ddd": other widths, signs and zeros.
                                       "-0.000", "+0.000", "-00.000", "00.000", "05.123", "-05.123", "+05.123",
                                       "-12.345", "-10.000", "+12.345", "1.2345", "12.34", "123.456", "1.23",
                                       "-.123", "1.2e1", "1.234.", "1..234", "--1.234", "+-1.234", "0.000-",
                                       "012.345", "99.999", "09.999", "-09.999", "-9.999", "9.999"};
    for (int k = 0; k < 3000; ++k) {
        char t[32];
        std::snprintf(t, sizeof t, "%.*f", k % 4, (k * 7919 % 240000 - 120000) / 1000.0);
        tokens.push_back(t);
    }
    std::string data, table;
    for (const std::string& t : tokens) {
        data += t + " ";
        std::string six;
        const double v = prx::tokenValue(t);
        if (!prx::formatProximity(v, six)) six = v > 0 ? "99.999" : "-9.999";
        table += six + "\r\n";
    }
    DriveFolder d;
    d.write(kGridADR, esriHeader(static_cast<int>(tokens.size()), 1) + data + "\n");
    mv4test::RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read(kTableADR), table);
}

// Every value of the field written in each of the usual ways ("d.ddd",
// "dd.ddd", a "0" or a "+" before it), on rows ended by LF or CR LF: its
// record is the field of the token's number, as the general reading gives
// it, at one thread and at several (the pieces cut between other values).
// A NODATA value within the field replaces the values equal to it.
TEST(Converter, EveryValueOfTheFieldInTheUsualLayouts) {
    std::vector<std::string> tokens;
    for (int m = -9999; m <= 99999; ++m) {
        const unsigned a = static_cast<unsigned>(m < 0 ? -m : m);
        char t[16];
        std::snprintf(t, sizeof t, "%s%u.%03u", m < 0 ? "-" : "", a / 1000, a % 1000);
        tokens.push_back(t);
        if (a < 10000 && m % 7 == 0) {
            std::snprintf(t, sizeof t, "%s0%u.%03u", m < 0 ? "-" : (m % 2 != 0 ? "+" : ""), a / 1000, a % 1000);
            tokens.push_back(t);
        }
    }
    tokens.push_back("-0.000");
    for (const char* nodata : {"-9999", "5.5", "-0.25"}) {
        SCOPED_TRACE(nodata);
        const double nd = std::strtod(nodata, nullptr);
        std::string data, table;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            data += tokens[k];
            data += k % 1000 == 999 ? (k % 2000 == 1999 ? "\r\n" : "\n") : " ";
            std::string six;
            const double v = prx::tokenValue(tokens[k]);
            if (v == nd) six = " 0.000";
            else if (!prx::formatProximity(v, six)) six = v > 0 ? "99.999" : "-9.999";
            table += six + "\r\n";
        }
        const std::string grid = "ncols " + std::to_string(tokens.size()) +
                                 "\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value " + nodata + "\n";
        DriveFolder d;
        d.write(kGridADR, grid + data);
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(threads);
            mv4test::RunResult r = runConverter(d, "ADR\n\n", {{"MV4_THREADS", threads}});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(d.read(kTableADR) == table);
        }
    }
}

TEST(Converter, ColoursWhenAsked) {
    // Light red for the refusal, yellow for the closing message, each
    // followed by the console's normal colour.
    DriveFolder d;
    d.write(kGridADR, esriHeader(1, 1) + "0.5\n");
    for (bool colours : {true, false}) {
        SCOPED_TRACE(colours);
        std::istringstream in("AD\nADR\n\n");
        std::ostringstream out, err;
        mv4::Platform p(in, out, err, d.root(), 0);
        EXPECT_EQ(prx::run_converter(p, colours), 0);
        const std::string red = colours ? "\x1b[91m" : "", yel = colours ? "\x1b[93m" : "",
                          grey = colours ? "\x1b[0m" : "";
        EXPECT_EQ(out.str(), kOpening + kPrompt + red + kSorry + grey + kPrompt + esriHeaderShown(1, 1) +
                                 "process..." + " 0.500\n" + yel + "End of preparation ( 1 / 1   5 )\n" + grey);
    }
    // A console that is not the program's standard output has no colours.
    std::istringstream in("ADR\n\n");
    std::ostringstream out, err;
    mv4::Platform p(in, out, err, d.root(), 0);
    EXPECT_EQ(prx::run_converter(p), 0);
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

}  // namespace
