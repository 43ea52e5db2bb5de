// Point data files as operators have them: missing, empty, a header alone,
// very long lines, a byte-order mark, mixed line ends, no final line end and
// fields that are not numbers. Where the file still holds the same samples,
// the run must prepare and map exactly what the clean file gives.

#include "reliability/work_area.h"

namespace reliab {
namespace {

const std::string kPointFile = "c:\\Thalvora\\_mv4\\_Interp\\ADR_WWD.txt";
const std::vector<std::string> kPrepared = {"ADR_GVLd.TXT", "ADR_GVLc.TXT", "_iXdata.tmp", "_iXgrid.tmp",
                                            "_iXlink.tmp", "_datMTRX.tmp", "_iXbox.tmp"};

// Every file a run writes, read back after it.
std::vector<std::string> filesOf(const DriveFolder& d) {
    std::vector<std::string> all;
    for (const auto& n : kPrepared) all.push_back(readWork(d, n));
    for (const auto& n : kOutputs) all.push_back(readWork(d, n));
    return all;
}

// The files of a run on the clean point file.
std::vector<std::string> cleanRunFiles() {
    DriveFolder d;
    writeWorkArea(d);
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 0) << r.err;
    return filesOf(d);
}

TEST(PointData, MissingFileIsARecordErrorAndIsNotCreated) {
    DriveFolder d;
    writeWorkArea(d);
    std::filesystem::remove(d.path(kPointFile));
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "file not found: c:\\Thalvora\\_mv4\\_Interp\\ADR_WWD.txt\n");
    EXPECT_EQ(lastLine(r.out), " >>prepareDATA: c:\\Thalvora\\_mv4\\_Mine\\ADR_WWD.txt");
    EXPECT_FALSE(d.exists(kPointFile));
}

TEST(PointData, EmptyFileEndsAtItsFirstRecord) {
    DriveFolder d;
    writeWorkArea(d);
    writePoints(d, "");
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "end of file: c:\\Thalvora\\_mv4\\_Interp\\ADR_WWD.txt, record 1\n");
}

TEST(PointData, HeaderAloneStopsWithNoDataAndLeavesNoDataBox) {
    DriveFolder d;
    writeWorkArea(d);
    writePoints(d, kPointHeader + "\r\n");
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), " No data could be prepared (will STOP)");
    EXPECT_EQ(r.err, "");
    // The data holding file keeps its header line.
    EXPECT_EQ(readWork(d, "ADR_GVLd.TXT"), "lat,lon,id,top,bot,gravel,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"\r\n");
    EXPECT_FALSE(d.exists(kWork + "_iXbox.tmp"));
}

TEST(PointData, SameSamplesWhateverTheLineEndsOrMark) {
    const std::vector<std::string> clean = cleanRunFiles();
    const std::vector<std::string> pts = defaultPoints();

    struct Case {
        const char* name;
        std::string file;
        bool bom;
    };
    std::string mixed = kPointHeader + "\n";
    for (std::size_t i = 0; i < pts.size(); ++i) mixed += pts[i] + (i % 2 == 0 ? "\r\n" : "\n");
    std::string noFinalEnd = crlf({kPointHeader}) + crlf(pts);
    noFinalEnd.resize(noFinalEnd.size() - 2);
    const std::string bom = "\xEF\xBB\xBF" + crlf({kPointHeader}) + crlf(pts);
    const std::vector<Case> cases = {
        {"LF and CR LF mixed", mixed, false},
        {"no line end after the last sample", noFinalEnd, false},
        {"UTF-8 byte-order mark before the header", bom, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        writeWorkArea(d);
        writePoints(d, c.file);
        const RunResult r = run(d);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> got = filesOf(d);
        if (c.bom) {
            // The mark belongs to the first title, and so it heads both
            // prepared files as it headed the point file; nothing else moves.
            for (int k : {0, 1}) {
                ASSERT_EQ(got[static_cast<std::size_t>(k)].substr(0, 3), "\xEF\xBB\xBF");
                got[static_cast<std::size_t>(k)].erase(0, 3);
            }
        }
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], clean[k]) << "file " << k;
    }
}

TEST(PointData, OnlyTheFirst1024CharactersOfALineAreReadAndTheNextLineStaysWhole) {
    const std::vector<std::string> clean = cleanRunFiles();
    std::vector<std::string> pts = defaultPoints();
    // Sample 3 carries a long remark after its last column; sample 5 a remark
    // of 3000 characters, so that the line end lies far beyond the 1024.
    pts[2] += "," + std::string(1500, 'r');
    pts[4] += "," + std::string(3000, 'q') + ",7,8,9";
    DriveFolder d;
    writeWorkArea(d);
    writePoints(d, crlf({kPointHeader}) + crlf(pts));
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> got = filesOf(d);
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], clean[k]) << "file " << k;
    EXPECT_NE(r.out.find(" Totals: iD,nPTS,nINbx,iCALIB= 9 8 8 0\n"), std::string::npos);
}

TEST(PointData, ValueBeyondThe512thCharacterReadsAsMissing) {
    std::vector<std::string> pts = defaultPoints();
    // Column 6 of the first sample is 600 blanks wide: its gravel value then
    // stands beyond the part of the line that is split.
    pts[0] = "40.30,10.20,1,0,5," + std::string(600, ' ') + ",,,,,AB,12.5,40";
    DriveFolder d;
    writeWorkArea(d);
    writePoints(d, crlf({kPointHeader}) + crlf(pts));
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" Totals: iD,nPTS,nINbx,iCALIB= 9 7 7 0\n"), std::string::npos) << r.out;
}

TEST(PointData, FieldsThatAreNotNumbersReadAsTheirDigitValues) {
    // "n/a" reads as the digits 62, -1 and 49: 62 * 100 - 10 + 49 = 6239, a
    // longitude outside the search box; "x" as a gravel value reads 72. Both
    // lines are counted as carrying a value; only the second is inside.
    std::vector<std::string> pts = {"40.30,n/a,1,0,5,,,,,,AB,12.5,40", "40.70,10.80,2,0,5,,,,,,AB,x,41"};
    DriveFolder d;
    writeWorkArea(d);
    writePoints(d, crlf({kPointHeader}) + crlf(pts));
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" Totals: iD,nPTS,nINbx,iCALIB= 3 2 1 0\n"), std::string::npos) << r.out;
    // Hand-laid record: F10.5, F10.5, F7.1, F6.2 x 4, F7.0, F7.2 x 2, A1.
    EXPECT_EQ(readWork(d, "ADR_GVLd.TXT"),
              "lat,lon,id,top,bot,gravel,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"\r\n"
              "  40.70000,  10.80000,    2.0,  0.00,  5.00, 72.00,-99.00,   -50.,   0.00,   0.00,A\r\n");
}

}  // namespace
}  // namespace reliab
