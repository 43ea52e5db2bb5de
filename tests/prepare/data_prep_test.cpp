/*
 * Runs prepareDATA on point files written into a DriveFolder and compares the console text, the
 * fixed-width record files and the saved data box with what is expected. PrepareBed supplies the
 * run state, the relief grid and the captured streams that the tests share. The Prepare tests
 * compare with results worked out by hand, once with MV4_THREADS at 1 and once at 4. The
 * PrepareWorkers tests generate long point files and take the run with one worker as the reference
 * for runs with more. Each test must write its points, and change any settings, before it calls
 * prepare() or run(), because the preparation reads both.
 */
#include "prepare/data_prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "common/platform.h"
#include "common/work_record.h"
#include "support/relief_fixture.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;
using mv4test::lines;

// ADR is the project and SND the suffix set in PrepareBed, so a change to either there must be
// repeated in these names. The point file name carries no suffix; the trailing d and c mark the
// holding file and the calibration hold-backs.
const char* const kPointFile = "c:\\Thalvora\\_mv4\\_Interp\\ADR_WWD.txt";
const char* const kHoldingFile = "c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDd.TXT";
const char* const kCalibFile = "c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDc.TXT";

// Records follow one another with no separator, so 1-based record n starts at byte (n - 1) x 6.
// The large-matrix test relies on this to pick out a single cell.
std::string i6Records(const std::vector<long>& counts) {
    std::string s;
    for (long v : counts) s += mv4::fmtI(v, 6);
    return s;
}

// The same layout as i6Records, but 9 characters wide, as both index files use.
std::string i9Records(const std::vector<long>& values) {
    std::string s;
    for (long v : values) s += mv4::fmtI(v, 9);
    return s;
}

// Work data records: the 88 characters of the fields, then 10 blanks.
std::string workRecords(const std::vector<std::string>& fields) {
    std::string s;
    for (const auto& f : fields) s += f + std::string(10, ' ');
    return s;
}

// Project ADR, parameter 13 (suffix SND), a map of 4 x 4 cells of 0.25
// degrees from 45N 12E, a search box half a degree wider on every side and
// a sample-depth window from 0 to 10.
class PrepareBed : public ::testing::Test {
protected:
    // The start values go in first, because the assignments after them override only what these
    // tests need. The relief file must be written before the grid is opened.
    PrepareBed() {
        mv4::setStartValues(rs);
        rs.proj.projectS = "ADR";
        rs.suffix.suffixS = "SND";
        rs.calib.calibrateS = "y";
        rs.box.latMN = 45.0f;
        rs.box.lonMN = 12.0f;
        rs.box.nROWS = 4;
        rs.box.nCOLS = 4;
        rs.box.BOXtop = 0.0f;
        rs.box.BOXbot = 10.0f;
        rs.rads.dgCELLsz = 0.25f;
        rs.srch.latSRCHmn = 44.5f;
        rs.srch.latSRCHmx = 46.5f;
        rs.srch.lonSRCHmn = 11.5f;
        rs.srch.lonSRCHmx = 13.5f;
        // Relief around the search box: -1000 m down to row 1346 (45.1333N),
        // -1200 m from row 1347 south.
        mv4test::ReliefFixture()
            .block(1300, 1346, 5740, 5810, -1000)
            .block(1347, 1370, 5740, 5810, -1200)
            .write(drive);
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed open
        // is recorded here and the test body still runs.
        EXPECT_TRUE(grid.open(p));
    }

    // The point file gets CR LF line ends, while the console text is compared with plain LF.
    void writePoints(const std::vector<std::string>& ls) { drive.write(kPointFile, lines(ls, "\r\n")); }
    void prepare(int iPARAM = 13) { mv4::prepareDATA(p, rs, grid, iPARAM); }

    // Members are built in the order they are declared: p takes references to the three streams
    // and the root of drive, so those four must stay above it.
    DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    mv4::RunState rs;
    mv4::ReliefGrid grid;
};

// The hand-worked preparations, each with one worker and with several:
// MV4_THREADS holds for the whole test.
class Prepare : public PrepareBed, public ::testing::WithParamInterface<const char*> {
protected:
    // The variable belongs to the whole process, so TearDown removes it again and later tests do
    // not inherit this worker count.
    void SetUp() override { ::setenv("MV4_THREADS", GetParam(), 1); }
    void TearDown() override { ::unsetenv("MV4_THREADS"); }
};

TEST_P(Prepare, WritesEveryFileOfAPreparation) {
    writePoints({
        "Lat, Lon ,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand,Mud   ",
        "45.5,12.5,101,0,5,,,,,,ABC,10,20.5,30",    // 1: held back for calibration
        "45.1234,12.3,102,1,2,,,,,,XY,1,33.25,3",   // 2
        "45.6,12.6,103,0,5,,,,,,AB,1,-,3",          // 3: missing, counted nowhere
        "45.7,12.7,104,0,5,,,,,,AB,1,,3",           // 4: blank value reads 0
        "44.5,11.5,105,10,10,,,,,,AB,1,5,3",        // 5: south-west corner, top = BOXbot
        "46.5,13.5,106,-5,0,,,,,,AB,1,6,3",         // 6: north-east corner, bottom = BOXtop, north of the map
        "44.9,12.1,107,0,5,,,,,,AB,1,7,3",          // 7: less than a cell south of the map: row 1
        "45.3,12.2,108,11,20,,,,,,AB,1,8,3",        // 8: interval below the window
        "45.3,12.2,109,0,5,,,,,,AB,1,1234.5,3",     // 9: wider than F6.2
        "45.3,12.2,110,0,5",                        // 10: stops before column 13
        "47.0,12.5,111,0,5,,,,,,AB,1,11,3",         // 11: outside, so not held back
        "45.9,12.9,112,0,5,,,,,,AB,1,12,3",         // 12: not held back in place of 11
        "45.14,12.25,113,0,5,,,,,,AB,1,13,3",       // 13: between the two relief rows
        "45.5,12.5,114,0,5,,,,,,AB,1,-99,3",        // 14: -99 is missing
        "45.5,12.5,115,0,5,,,,,,AB,1,-,3",          // 15..20: missing
        "45.5,12.5,116,0,5,,,,,,AB,1,-,3",
        "45.5,12.5,117,0,5,,,,,,AB,1,-,3",
        "45.5,12.5,118,0,5,,,,,,AB,1,-,3",
        "45.5,12.5,119,0,5,,,,,,AB,1,-,3",
        "45.5,12.5,120,0,5,,,,,,AB,1,-,3",
        "45.5,12.5,121,0,5,,,,,,ABC,1,21,3",        // 21: held back
        "45.45,12.55,122,0,5,,,,,,A,1,22,3",        // 22: code text too short, blank code
    });

    prepare();

    EXPECT_EQ(out.str(), lines({
                             " >>prepareDATA: c:\\Thalvora\\_mv4\\_Mine\\ADR_WWD.txt",
                             " Data holding file: |c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDd.TXT|",
                             " File for calibration hold-backs (if any):",
                             " |c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDc.TXT|",
                             " ",
                             " Input Data Header=",
                             " Lat, Lon ,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand,Mud",
                             "",
                             " Output Data Headers (###d/###c)=",
                             "Lat,Lon,Station,Top,Bot,Sand,",
                             "\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"",
                             "",
                             " Now get the data (param= 13 )...",
                             "      ReadIn:    NonNul:      Accepted:      ForCalibrn:",
                             " Totals: iD,nPTS,nINbx,iCALIB= 23 13 9 2",
                             "  ",
                             " Data box: 46.5",
                             " 11.5          13.5",
                             "           44.5",
                             " ",
                             " >>gridINDX: 10 records",
                             " nDxyPT,nDyPT,nDxPT= 82 9 9",
                             " Initialized DirAcc file _iXlink.tmp:  10 records",
                             "",
                             " Now spatial-indexing the data (cellwise)",
                             " <<prepareDATA ( 13 points; 9 used)",
                             " ",
                         }));

    const std::string header = "Lat,Lon,Station,Top,Bot,Sand,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"";
    EXPECT_EQ(drive.read(kHoldingFile),
              lines({header,
                     "  45.12340,  12.30000,  102.0,  1.00,  2.00, 33.25,-99.00, -1200.,   0.00,   0.00,Y",
                     "  45.70000,  12.70000,  104.0,  0.00,  5.00,  0.00,-99.00, -1000.,   0.00,   0.00,B",
                     "  44.50000,  11.50000,  105.0, 10.00, 10.00,  5.00,-99.00, -1200.,   0.00,   0.00,B",
                     "  46.50000,  13.50000,  106.0, -5.00,  0.00,  6.00,-99.00, -1000.,   0.00,   0.00,B",
                     "  44.90000,  12.10000,  107.0,  0.00,  5.00,  7.00,-99.00, -1200.,   0.00,   0.00,B",
                     "  45.30000,  12.20000,  109.0,  0.00,  5.00,1234.5,-99.00, -1000.,   0.00,   0.00,B",
                     "  45.90000,  12.90000,  112.0,  0.00,  5.00, 12.00,-99.00, -1000.,   0.00,   0.00,B",
                     // Half of each relief row: depth -1100, spread sqrt(4 x 100^2),
                     // slope 200 m over 3724.0002 m.
                     "  45.14000,  12.25000,  113.0,  0.00,  5.00, 13.00,-99.00, -1100., 200.00,   0.05,B",
                     "  45.45000,  12.55000,  122.0,  0.00,  5.00, 22.00,-99.00, -1000.,   0.00,   0.00, "},
                    "\r\n"));
    EXPECT_EQ(drive.read(kCalibFile),
              lines({header,
                     "  45.50000,  12.50000,  101.0,  0.00,  5.00, 20.50,-99.00, -1000.,   0.00,   0.00,B",
                     "  45.50000,  12.50000,  121.0,  0.00,  5.00, 21.00,-99.00, -1000.,   0.00,   0.00,B"},
                    "\r\n"));
    // Positions rounded to 2 decimals in the work data file only.
    EXPECT_EQ(drive.read(mv4::kWorkDataFile),
              workRecords({
                  "  45.12000   12.30000   102.0   1.00   2.00  33.25 -99.00 -99  -1200.    0.00    0.00 Y|",
                  "  45.70000   12.70000   104.0   0.00   5.00   0.00 -99.00 -99  -1000.    0.00    0.00 B|",
                  "  44.50000   11.50000   105.0  10.00  10.00   5.00 -99.00 -99  -1200.    0.00    0.00 B|",
                  "  46.50000   13.50000   106.0  -5.00   0.00   6.00 -99.00 -99  -1000.    0.00    0.00 B|",
                  "  44.90000   12.10000   107.0   0.00   5.00   7.00 -99.00 -99  -1200.    0.00    0.00 B|",
                  "  45.30000   12.20000   109.0   0.00   5.00 1234.5 -99.00 -99  -1000.    0.00    0.00 B|",
                  "  45.90000   12.90000   112.0   0.00   5.00  12.00 -99.00 -99  -1000.    0.00    0.00 B|",
                  "  45.14000   12.25000   113.0   0.00   5.00  13.00 -99.00 -99  -1100.  200.00    0.05 B|",
                  "  45.45000   12.55000   122.0   0.00   5.00  22.00 -99.00 -99  -1000.    0.00    0.00  |",
              }));
    // Record (4 - r) x 4 + c of cell (c, r). Lines 2 and 13 share cell (2, 1);
    // 44.9N counts in row 1; 44.5N and 46.5N are off the map.
    EXPECT_EQ(drive.read(mv4::kDataMatrixFile), i6Records({0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 2, 0, 0}));

    EXPECT_EQ(rs.datmxmn.latDATmin, 44.5f);
    EXPECT_EQ(rs.datmxmn.lonDATmin, 11.5f);
    EXPECT_EQ(rs.datmxmn.latDATmax, 46.5f);
    EXPECT_EQ(rs.datmxmn.lonDATmax, 13.5f);
    // The order is south, west, north, east, and readSavedDataBox must read the four numbers back
    // in the same order.
    EXPECT_EQ(drive.read(mv4::kDataBoxFile), " 44.5 11.5 46.5 13.5\r\n");
    const auto saved = mv4::readSavedDataBox(p);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->latDATmin, 44.5f);
    EXPECT_EQ(saved->lonDATmax, 13.5f);

    // The index over the data box 44.5..46.5 x 11.5..13.5: 9 x 9 cells. Work
    // records 1 (45.12, 12.30) and 8 (45.14, 12.25) share row 3, column 4.
    EXPECT_EQ(drive.read(mv4::kIndexLinkFile), i9Records({-1, -1, -1, -1, -1, -1, -1, 1, -1, 0}));
    // Each head is the last work record filed in its cell, and the link file leads from there to
    // earlier ones, with -1 ending the chain. For cell (4, 3), head 8 links to 1, and record 1
    // holds -1. The 82nd head and the 10th link stay 0.
    std::vector<long> heads(82, 0);
    // The record number is (9 - row) x 9 + column, counted from 1, so row 3, column 4 gives 6 x 9
    // + 4 = 58. The rows count from the south edge of the data box, not of the map.
    heads[58 - 1] = 8;
    heads[41 - 1] = 2;
    heads[73 - 1] = 3;
    heads[9 - 1] = 4;
    heads[66 - 1] = 5;
    heads[48 - 1] = 6;
    heads[33 - 1] = 7;
    heads[50 - 1] = 9;
    EXPECT_EQ(drive.read(mv4::kIndexGridFile), i9Records(heads));
}

TEST_P(Prepare, ProgressLinesShowTheCountsBeforeTheLineIsRead) {
    std::vector<std::string> ls{"Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand"};
    // Identical lines make the counts depend on the line number alone: every one has a value and
    // lies inside the box, so only the holding back of one line in ten separates them.
    for (int i = 1; i <= 2500; ++i) ls.push_back("45.5,12.5,1,0,5,,,,,,AB,1,7");
    writePoints(ls);

    prepare();

    // Lines 1, 11, ..., 991 (100 of 999) are held back before line 1000 is read.
    std::vector<std::string> counts;
    std::istringstream console(out.str());
    for (std::string l; std::getline(console, l);)
        if (l.rfind(" iD,", 0) == 0 || l.rfind(" Totals", 0) == 0) counts.push_back(l);
    // At 1000 the counts cover the 999 lines before it: 100 held back and 899 accepted. The totals
    // show 2501 for 2500 lines, as the first number runs one ahead of the lines counted.
    EXPECT_EQ(counts, (std::vector<std::string>{" iD,nPTS,nINbx,iCALIB 1000 999 899 100",
                                                " iD,nPTS,nINbx,iCALIB 2000 1999 1799 200",
                                                " Totals: iD,nPTS,nINbx,iCALIB= 2501 2500 2250 250"}));
}

// A held-back point does not count as accepted. One held back, one outside and one missing
// therefore leave nothing to index, and the run stops after its totals.
TEST_P(Prepare, NoAcceptedPointStopsTheRun) {
    writePoints({
        "Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand",
        "45.5,12.5,101,0,5,,,,,,AB,1,20",  // held back
        "47.5,12.5,102,0,5,,,,,,AB,1,21",  // outside
        "45.5,12.5,103,0,5,,,,,,AB,1,-",   // missing
    });

    EXPECT_THROW(prepare(), mv4::CheckedStop);

    // The data box still shows its starting limits, -999 for the maxima and 999 for the minima.
    // The held-back point at 45.5N 12.5E has not widened it.
    EXPECT_EQ(out.str(), lines({
                             " >>prepareDATA: c:\\Thalvora\\_mv4\\_Mine\\ADR_WWD.txt",
                             " Data holding file: |c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDd.TXT|",
                             " File for calibration hold-backs (if any):",
                             " |c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDc.TXT|",
                             " ",
                             " Input Data Header=",
                             " Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand",
                             "",
                             " Output Data Headers (###d/###c)=",
                             "Lat,Lon,Station,Top,Bot,Sand,",
                             "\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"",
                             "",
                             " Now get the data (param= 13 )...",
                             "      ReadIn:    NonNul:      Accepted:      ForCalibrn:",
                             " Totals: iD,nPTS,nINbx,iCALIB= 4 2 0 1",
                             "  ",
                             " Data box: -999.",
                             " 999.          -999.",
                             "           999.",
                             " ",
                             " No data could be prepared (will STOP)",
                         }));
    const std::string header = "Lat,Lon,Station,Top,Bot,Sand,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"";
    EXPECT_EQ(drive.read(kHoldingFile), header + "\r\n");
    EXPECT_EQ(drive.read(kCalibFile),
              lines({header, "  45.50000,  12.50000,  101.0,  0.00,  5.00, 20.00,-99.00, -1000.,   0.00,   0.00,B"},
                    "\r\n"));
    // The 4 x 4 matrix has been cleared by the time the run stops, so it exists with 16 zero
    // counts, whereas the data box and the index grid are not created.
    EXPECT_EQ(drive.read(mv4::kDataMatrixFile), i6Records(std::vector<long>(16, 0)));
    EXPECT_FALSE(drive.exists(mv4::kDataBoxFile));
    EXPECT_FALSE(drive.exists(mv4::kIndexGridFile));
}

TEST_P(Prepare, MissingOrEmptyPointFileIsARecordErrorNamingIt) {
    // The missing case must come first, because the second pass creates the file and leaves it in
    // the same folder.
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "empty" : "missing");
        if (present) drive.write(kPointFile, "");
        try {
            prepare();
            ADD_FAILURE() << "no error";
        } catch (const mv4::RecordError& e) {
            EXPECT_EQ(e.file, kPointFile);
        }
        // The point data file is read, never created.
        EXPECT_EQ(drive.exists(kPointFile), present);
    }
}

TEST_P(Prepare, DataMatrixThatCannotBeOpenedStopsTheRun) {
    writePoints({"Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand", "45.6,12.6,1,0,5,,,,,,AB,1,5"});
    // A directory in the place of the file makes opening it fail, without relying on file
    // permissions.
    std::filesystem::create_directories(drive.path(mv4::kDataMatrixFile));

    EXPECT_THROW(prepare(), mv4::CheckedStop);

    // Dropping the final newline lets rfind reach the one before the last line. If there were
    // none, npos + 1 wraps to 0 and the whole text is taken.
    std::string last = out.str();
    last.pop_back();
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_EQ(last, " Error in Direct access file dataMTRX.tmp");
}

TEST_P(Prepare, ParameterWithoutAColumnStopsBeforeAnyFile) {
    writePoints({"Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand", "45.6,12.6,1,0,5,,,,,,AB,1,5"});
    // The parameter number is also the column number. In this header 5 is the bottom depth and 11
    // the code text, neither of them a value column.
    for (int iPARAM : {5, 11, 33}) {
        SCOPED_TRACE(iPARAM);
        // The stream is shared by all three passes and has to be emptied for the exact comparison
        // to hold.
        out.str("");
        EXPECT_THROW(prepare(iPARAM), mv4::CheckedStop);
        EXPECT_EQ(out.str(), " Bad input at iPARAM (stop): " + std::to_string(iPARAM) + "\n");
    }
    // The holding file is still absent after three stops, so the parameter is checked before any
    // output is opened.
    EXPECT_FALSE(drive.exists(kHoldingFile));
}

TEST_P(Prepare, LargeMatrixIsAnnouncedOnce) {
    // 1001 x 1000 cells: clearing starts with the northern row, records
    // 1000001 to 1001000, all above 999999.
    rs.box.nROWS = 1001;
    rs.box.nCOLS = 1000;
    rs.calib.calibrateS = "n";
    writePoints({"Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand", "45.6,12.6,1,0,5,,,,,,AB,1,5"});

    prepare();

    int notices = 0;
    std::istringstream console(out.str());
    for (std::string l; std::getline(console, l);)
        if (l.find("xyREC") != std::string::npos) {
            ++notices;
            // Record 1000001 is the first of map row 1, (1001 - 1) x 1000 + 1. Its number in the
            // notice shows that clearing begins with that row.
            EXPECT_EQ(l, " xyREC>999999 1000001");
        }
    EXPECT_EQ(notices, 1);
    // Cell (3, 3) of 1001 rows: record (1001 - 3) x 1000 + 3; every other is 0.
    const std::string matrix = drive.read(mv4::kDataMatrixFile);
    // A size mismatch ends the test here, before substr is asked for a position that a short file
    // does not have.
    ASSERT_EQ(matrix.size(), 1001000u * 6u);
    EXPECT_EQ(matrix.substr((998003 - 1) * 6, 6), "     1");
    // The first character that is neither blank nor 0 must be the last digit of that record, 5
    // characters past its start, so every record before it is a zero count.
    EXPECT_EQ(matrix.find_first_not_of(" 0"), (998003 - 1) * 6 + 5);
}

// The generator turns each worker count into a readable test name. GoogleTest accepts only
// letters, digits and underscores there, so a new value must keep to them.
INSTANTIATE_TEST_SUITE_P(Workers, Prepare, ::testing::Values("1", "4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("MV4_THREADS_") + info.param;
                         });

TEST(SavedDataBox, MissingOrDamagedGivesNothing) {
    DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, drive.root(), 0};
    // Nothing has been written to the folder yet, so this is the missing file.
    EXPECT_FALSE(mv4::readSavedDataBox(p).has_value());

    // A good line holds exactly four numbers. Forms such as -0. and 1.E+7 are read as numbers,
    // while three or five numbers, a word or a decimal comma make the whole box unusable, not just
    // one limit.
    struct Case {
        const char* text;
        bool good;
    } cases[] = {
        {" 40.1 12.05 45.9 19.95\r\n", true},
        {" -0. 50. 1.E+7 0.017482517\r\n", true},
        {" 40.1 12.05 45.9\r\n", false},
        {" 40.1 12.05 45.9 19.95 3.\r\n", false},
        {" 40.1 12.05 45.9 north\r\n", false},
        {" 40.1 12,05 45.9 19.95\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        drive.write(mv4::kDataBoxFile, c.text);
        const auto box = mv4::readSavedDataBox(p);
        EXPECT_EQ(box.has_value(), c.good);
    }
    // The last case above leaves an empty file, so a good line is written again before the values
    // are compared.
    drive.write(mv4::kDataBoxFile, " 40.1 12.05 45.9 19.95\r\n");
    const auto box = mv4::readSavedDataBox(p);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->latDATmin, 40.1f);
    EXPECT_EQ(box->lonDATmin, 12.05f);
    EXPECT_EQ(box->latDATmax, 45.9f);
    EXPECT_EQ(box->lonDATmax, 19.95f);
}


// The data pass laid out by several workers: every console line and every
// file the same as with one, on some thousands of lines of every kind.
class PrepareWorkers : public PrepareBed {
protected:
    // What one run leaves behind: its console text, the failure text (empty on success) and the
    // contents of the output files in the order run() lists them.
    struct Result {
        std::string console;
        std::string failure;
        std::vector<std::string> files;
    };

    // Builds a header and n data lines from remainders of the line number, so every call with the
    // same arguments gives the same text. Line badLine is put at 44.0N; lines count from 1, so 0
    // means none.
    static std::vector<std::string> manyPoints(long n, long badLine) {
        std::vector<std::string> ls{"Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand,Mud"};
        for (long i = 1; i <= n; ++i) {
            // The data box comes from lines far down the file.
            double lat = i == badLine ? 44.0 : 44.6 + static_cast<double>(i * 37 % 200) / 100.0;
            // Latitudes run from 44.60 to 46.59 and longitudes from 11.40 to 13.54, so some lines
            // fall just outside the search box of 44.5 to 46.5 by 11.5 to 13.5.
            double lon = 11.4 + static_cast<double>(i * 53 % 215) / 100.0;
            // These two lines sit on the north-east and south-west corners and alone set the full
            // data box. Neither is a missing value, a depth beyond the window or a candidate for
            // holding back, so both are accepted.
            if (i == 5555 || i == 6002) lat = i == 5555 ? 46.5 : 44.5;
            if (i == 5555 || i == 6002) lon = i == 5555 ? 13.5 : 11.5;
            std::ostringstream s;
            s << lat << ',' << lon << ',' << i << ',' << (i % 17 == 0 ? 11 : 0) << ",5";
            if (i % 97 == 0) {  // stops before the value column: missing
                ls.push_back(s.str());
                continue;
            }
            s << ",,,,,,ABCD" << i % 10 << ",1,";
            if (i % 7 == 0)
                s << '-';
            else if (i % 13 == 0)
                s << "-99";
            else
                s << static_cast<double>(i % 500) / 4.0;
            s << ",3";
            ls.push_back(s.str());
        }
        return ls;
    }

    // Performs one preparation with the given worker count and collects the results. A RecordError
    // gives its message and a CheckedStop the word stop; any other exception passes through and
    // fails the test. All runs of a test share one drive folder, so each starts over the files of
    // the run before.
    Result run(const char* threads) {
        if (before) before();
        ::setenv("MV4_THREADS", threads, 1);
        out.str("");
        Result r;
        try {
            prepare();
        } catch (const mv4::RecordError& e) {
            r.failure = e.what();
        } catch (const mv4::CheckedStop&) {
            r.failure = "stop";
        }
        ::unsetenv("MV4_THREADS");
        r.console = out.str();
        // Tests pick files by position: 0 holding, 1 calibration, 2 work data, 3 data matrix, 4
        // index grid, 5 index links, 6 data box. A new name belongs at the end.
        for (const char* f : {kHoldingFile, kCalibFile, mv4::kWorkDataFile, mv4::kDataMatrixFile,
                              mv4::kIndexGridFile, mv4::kIndexLinkFile, mv4::kDataBoxFile})
            r.files.push_back(drive.exists(f) ? drive.read(f) : std::string("(none)"));
        return r;
    }

    std::function<void()> before;  // done before each run

    // Takes a fresh run with one worker as the reference and compares runs with 2 and 8 workers
    // with it, in failure text, console and files. Callers pass an empty text when the preparation
    // should succeed.
    void expectSameForEveryWorkerCount(const std::string& expectedFailure) {
        const Result one = run("1");
        EXPECT_EQ(one.failure, expectedFailure);
        for (const char* threads : {"2", "8"}) {
            const Result many = run(threads);
            EXPECT_EQ(many.failure, one.failure) << threads;
            EXPECT_EQ(many.console, one.console) << threads;
            for (std::size_t k = 0; k < one.files.size(); ++k) EXPECT_EQ(many.files[k], one.files[k]) << threads << " file " << k;
        }
    }
};

TEST_F(PrepareWorkers, SameTextAndFilesWhateverTheWorkerCount) {
    writePoints(manyPoints(6500, 0));
    rs.box.nROWS = 6;
    rs.box.nCOLS = 6;
    const Result one = run("1");
    // The fixture holds every kind of line.
    EXPECT_NE(one.console.find("iD,nPTS,nINbx,iCALIB 6000 "), std::string::npos) << one.console;
    // The sizes show that many points were both held back and accepted; otherwise the comparison
    // could pass on nearly empty files.
    EXPECT_GT(one.files[1].size(), 10000u);
    EXPECT_GT(one.files[0].size(), 100000u);
    expectSameForEveryWorkerCount("");
}

TEST_F(PrepareWorkers, OverTheFilesOfALargerPreparationGiveTheSameFiles) {
    // Records beyond the new counts keep what the earlier preparation left;
    // every record within them is written anew, stale counts and heads too.
    writePoints(manyPoints(6500, 0));
    rs.box.nROWS = 6;
    rs.box.nCOLS = 6;
    // Runs before every preparation, so each worker count meets the same old contents. The sevens
    // read as numbers, so a record that was not rewritten would show up as a wrong count or link.
    before = [&] {
        drive.write(mv4::kDataMatrixFile, std::string(50 * 6, '7'));
        drive.write(mv4::kIndexGridFile, std::string(20000 * 9, '7'));
        drive.write(mv4::kIndexLinkFile, std::string(9000 * 9, '7'));
    };
    const Result one = run("1");
    // The 6 x 6 map uses the first 36 of the 50 old records, and the remaining 14 keep their
    // sevens.
    EXPECT_EQ(one.files[3].substr(36 * 6), std::string(14 * 6, '7'));
    // The new links need fewer than 9000 records, so an unchanged size shows that the file is not
    // cut down when it is opened again.
    EXPECT_EQ(one.files[5].size(), 9000u * 9u);
    expectSameForEveryWorkerCount("");
}

TEST_F(PrepareWorkers, ProgressOnStandardErrorLeavesTheConsoleAndFilesAsTheyAre) {
    // Many chunks of lines; the display counts the bytes of the point file.
    writePoints(manyPoints(40000, 0));
    rs.box.nROWS = 6;
    rs.box.nCOLS = 6;
    // The reference is taken before progress is switched on; the setting then stays on in p for
    // all the runs that follow.
    const Result quiet = run("1");
    const std::string size = std::to_string(drive.read(kPointFile).size());
    p.setProgress(true);
    for (const char* threads : {"1", "2", "8"}) {
        SCOPED_TRACE(threads);
        // run() empties only the console stream, so the error stream must be emptied here for the
        // checks on its start and its newline count.
        err.str("");
        const Result shown = run(threads);
        EXPECT_EQ(shown.console, quiet.console);
        EXPECT_EQ(shown.files, quiet.files);
        // The progress display, without the warnings that follow it.
        std::string e = err.str();
        // Without a warning, find returns npos and substr keeps the whole text.
        e = e.substr(0, e.find("mv4_DEZu: warning: "));
        EXPECT_EQ(e.rfind("\rPreparing data (bytes of the point file): ", 0), 0u) << e;
        EXPECT_NE(e.find(": " + size + " of " + size + " (100.0%)"), std::string::npos) << e;
        EXPECT_EQ(e.back(), '\n');
        // The display redraws itself on one line with carriage returns, so its only newline is the
        // one that ends it.
        EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1);
    }
}

TEST_F(PrepareWorkers, LinesBeyondOneReadingWindowGiveTheSameTextAndFiles) {
    // Lines are read and laid out a chunk at a time: 140,000 lines cross many chunk ends.
    writePoints(manyPoints(140000, 0));
    rs.box.nROWS = 6;
    rs.box.nCOLS = 6;
    const Result one = run("1");
    // The count is a multiple of 1000, so the last data line itself gives a progress line, which
    // shows that the pass got to the end of the file.
    EXPECT_NE(one.console.find("iD,nPTS,nINbx,iCALIB 140000 "), std::string::npos);
    expectSameForEveryWorkerCount("");
}

TEST_F(PrepareWorkers, FailedReliefLookupMidFileLeavesTheSameTextAndFiles) {
    // Line 4321 lies south of every relief row in a file cut short.
    mv4test::ReliefFixture()
        .block(1300, 1346, 5740, 5810, -1000)
        .block(1347, 1370, 5740, 5810, -1200)
        .records(1375)
        .write(drive);
    // The grid was opened on the full relief in the constructor and has to be opened again to use
    // the shortened one.
    ASSERT_TRUE(grid.open(p));
    rs.srch.latSRCHmn = 43.0f;
    writePoints(manyPoints(6500, 4321));
    // The failure text is not spelled out: a run with one worker supplies it, and the next check
    // makes sure it is not empty.
    expectSameForEveryWorkerCount(run("1").failure);
    EXPECT_NE(run("1").failure, "");
    // The console must stop where reading line by line would, after the notice for 4000 and before
    // the one for 5000, even when other workers have already laid out later lines.
    EXPECT_NE(run("8").console.find("iD,nPTS,nINbx,iCALIB 4000 "), std::string::npos);
    EXPECT_EQ(run("8").console.find("iD,nPTS,nINbx,iCALIB 5000 "), std::string::npos);
}

}  // namespace
