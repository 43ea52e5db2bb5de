// Whole runs: prx_prep turns the proximity grid into the table, then
// mv4_DEZu prepares the point data (or reuses it), visits every cell and
// writes the grids, the point listing and the audit report.
//
// Every expected text is written by hand from the system's layouts: the
// dialogue, echo, map box, preparation, header and cell-loop lines, the
// trace and uncertainty report lines, and the record layouts of each file.
// The figures (centres, coast distances, weighting distances, weights,
// estimates and uncertainty terms) were worked out separately from the
// stated formulas: single-precision values with extended intermediates,
// 109.92 km per degree, 1.832 km per arc minute, the degree factor 1/57.2.
//
// The relief grid holds a uniform 3 x 3 block of relief cells under each map
// cell, so every cell's terrain depth is its block's value and each point's
// four samples lie in one block (depth spread and slope 0).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/relief_fixture.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;
using mv4test::lines;
using mv4test::maskClock;
using mv4test::RunResult;
using mv4test::Lines;

using mv4test::kWork;

using mv4test::operator+;

using mv4test::crlf;

// Every whole run goes once through the plain cell loop and the preparation
// on one worker (MV4_THREADS=1) and once with several workers.
class WholeRun : public ::testing::TestWithParam<const char*> {
protected:
    RunResult interpolate(const DriveFolder& d, std::vector<std::pair<std::string, std::string>> env = {}) {
        env.emplace_back("MV4_THREADS", GetParam());
        return mv4test::runInterpolator(d, "ADR\n13\n", env);
    }
};

// ------------------------------------------------------------------ inputs

// Relief depths under a map of latMN 40, lonMN 10 and cells of 0.1 degree:
// depths[i][j] is map row nRows - i (northern row first), column j + 1. The
// map row r spans relief rows 1501 - 3r to 1503 - 3r, the map column c relief
// columns 5698 + 3c to 5700 + 3c.
void writeRelief(const DriveFolder& d, const std::vector<std::vector<int>>& depths) {
    mv4test::ReliefFixture relief;
    const int nRows = static_cast<int>(depths.size());
    for (int i = 0; i < nRows; ++i) {
        const int r = nRows - i;
        for (std::size_t j = 0; j < depths[static_cast<std::size_t>(i)].size(); ++j) {
            const int c = static_cast<int>(j) + 1;
            relief.block(1501 - 3 * r, 1503 - 3 * r, 5698 + 3 * c, 5700 + 3 * c,
                         depths[static_cast<std::size_t>(i)][j]);
        }
    }
    relief.write(d);
}

// The settings of a run; the values stand in their fixed leading widths.
struct Settings {
    std::string prepare = "y";
    std::string interp = "IDW";
    std::string nbr = "NEA";
    std::string kmSRCHradMX = "020";
    std::string nROWS = "2   ";
    std::string iPARAM;  // empty: not set in the file
};

std::string settingsFile(const Settings& s) {
    Lines ls = {"' settings of the test work area", s.prepare + "=PREPAREdataS", "n=calibrateS",
                s.interp + "=interpTYPs", "002=idwPWR", "DIS=wghtngTYPs", s.nbr + "=nbrTYPs", "QAD=nnQUADs",
                "008=nnSRCH", "SQR=typSRCHrad", s.kmSRCHradMX + "=kmSRCHradMX", "FXD=adjstSRCHrad",
                "0.1     =dgCELLsz", "40.0      =latMN", "10.0      =lonMN", "3   =nCOLS", s.nROWS + "=nROWS",
                "0     =BOXtop", "1     =BOXbot"};
    if (!s.iPARAM.empty()) ls.push_back(s.iPARAM + "=iPARAM");
    ls.push_back("=EndSetup");
    return crlf(ls);
}

void writeProximityGrid(const DriveFolder& d, int nrows, const std::string& body) {
    d.write(kWork + "ADR_prx.asc", "ncols 3\r\nnrows " + std::to_string(nrows) +
                                       "\r\nxllcorner 10\r\nyllcorner 40\r\ncellsize 0.1\r\nNODATA_value -9999\r\n" +
                                       body);
}

// ---------------------------------------------------------- expected console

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
    " Which project (3-letter code; eg. ADR,NYB)...",
    " ",
    " The parameters are:...",
    "    {12 Gravel; 13 Sand; 14 Mud; 15 Clay; 16 Grainsize; 17 Sorting;",
    "     19 ClsMshp; 21 RockMshp; 22 WeedMshp; 23 Carbonate; 25 OrgCarbon;",
    "     26 LgShearStr; 27 Porosity; 28 PWaveVel; 30 LgCritShrStrs }",
    " Of these, which parameter number ? (i2)...",
    " ",
    " nmSUFFXs:",
    " GVL.SND.MUD.CLY.GRZ.SRT.   .CLM.   .RCK.VEG.CRB.   .OCB.SHS.POR.PWV.   .CSS.",
    "",
};

Lines setFile(const std::string& iPARAM) {
    return {" Project SET file:  _ADR_ZUV.SET", "   and parameter to interpolate:   " + iPARAM};
}

// The seventeen echo lines of a run of these settings.
Lines echoLines(const std::string& prepare, const std::string& iPARAM, const std::string& interp,
                const std::string& nbr, const std::string& kmSRCHradMX, const std::string& nROWS) {
    return {
        " workDIRS          { c:\\Thalvora\\_mv4\\_Interp\\ }",
        " projectS          { ADR }",
        " preRUNbathyS      {   }",
        " PREPAREdataS / calibrateS { " + prepare + " / n }",
        " iPARAM            {  " + iPARAM + "  }",
        " wghtngTYPs        { DIS }",
        " interpTYPs        { " + interp + " }",
        " nbrTYPs / nnQUADs { " + nbr + ":QAD }",
        " nnSRCH            {  8  }",
        " typSRCHrad        { SQR }",
        " adjstSRCHrad      { FXD }",
        " kmSRCHradMX       {  " + kmSRCHradMX + "  }",
        " dgCELLsz          {  0.1  }",
        " nROWS,nCOLS       {  " + nROWS + " 3  }",
        " latMN,lonMN       {  40. 10.  }",
        " iBOXwdMN,iBOXwdMX {  0 0  }",
        " BOXtop,BOXbot     {  0. 1.  }",
    };
}

Lines consoleEcho(const Lines& echo, const std::string& nbr) {
    return Lines{" nbrTYPs=" + nbr, " ENDSETUP", " ", " Echo the inputs to screen ======================"} +
           echo + Lines{" ", " End of Setup Inputs", " "};
}

const Lines kUsingPrepared = {
    " Using pre-prepared input data: OK?",
    "      ***_###d.txt",
    "      ***_###c.txt",
    "      _DATMTRX.TMP",
    "      _iXlink.tmp",
    "      _iXdata.TMP",
    " ",
};

Lines gridHeaders(const std::string& nROWS) {
    return {" ",
            " ==================================================",
            " Grids output to: \\c:\\Thalvora\\_mv4\\_Interp\\ADR_$$$*.asc\\",
            " Output file headers OK",
            " Grid is  3 " + nROWS + "  in X/Y",
            " ",
            " Start interpolating ",
            " "};
}

const Lines kEndOfProgram = {" ", " ", " End of program"};

// ----------------------------------------------------- expected audit report

Lines auditStart(const Lines& echo, const std::string& iPARAM) {
    return Lines{" Audit Report for Interpolation of Thalvora data", " ***********************************************"} +
           setFile(iPARAM) + Lines{"", "", " Echo the inputs ================================"} + echo +
           Lines{" ---------------------------------------------", "", "", " ************************************",
                 " Start Time (HH MM) : Date(YY MM DD)= <clock>", " ************************************", ""};
}

const Lines kAuditEnd = {"", " ************************************", " End Time (HH MM) : Date(YY MM DD)= <clock>",
                         " ************************************", "", ""};

// ---------------------------------------------------------- expected grids

std::string gridHeader(int nrows, const char* nodata) {
    return crlf({"ncols            3", "nrows            " + std::to_string(nrows), "xllcorner     10.000000",
                 "yllcorner     40.000000", "cellsize       0.100000", std::string("NODATA_value ") + nodata});
}

std::string gridBody(const Lines& values) {
    Lines ls;
    for (const std::string& v : values) ls.push_back(v + " ");
    return crlf(ls);
}

const std::string kListingHeader = " cellLAT,cellLON,cellVAL,cellPRX\r\n";

// ====================================================== the main work area
//
// A 3 x 2 map (latMN 40, lonMN 10, cells of 0.1 degree) with four points:
//   record 1  40.02 10.03  value 10  code C   map cell (1,1), index cell (1,1)
//   record 2  40.08 10.02  value 20  code A   map cell (1,1), index cell (1,1)
//   record 3  40.18 10.06  value 40  code A   map cell (1,2), index cell (1,2)
//   record 4  40.09 10.18  value 60  code A   map cell (2,1), index cell (2,1)
// The data box 40.02..40.18 by 10.02..10.18 gives an index of 2 x 2 cells
// anchored at its south-west corner; the records run from the north: (1,2)
// is record 1, (2,2) record 2, (1,1) record 3, (2,1) record 4.
//
// Cells, northern row first:
//   (1,2) index record 1 holds point 3: "CELL", the median although the
//         estimator is "IDW";
//   (2,2) index record 2 is empty: "SRCH" with radius 20 km (1.8195051
//         index cells), which walks to every point: IDW of power 2;
//   (3,2) east of the data box: no estimate, half the range;
//   (1,1) index record 3 holds points 2 and 1: the median of two is the first
//         of the merged order (quadrant 3 before quadrant 4);
//   (2,1) proximity NODATA, written as 0: a null cell inside the data box;
//   (3,1) east of the data box.

const std::vector<std::vector<int>> kMainDepths = {{-30, -60, -12}, {-15, -25, 5}};

std::string mainPoints() {
    return crlf({"lat,lon,id,top,bot,c6,c7,c8,c9,c10,codes,GVL,SND", "40.02,10.03,1,0,0.1,-,-,-,-,-,aC,5,10",
                 "40.08,10.02,2,0,0.1,-,-,-,-,-,aA,5,20", "40.18,10.06,3,0,0.1,-,-,-,-,-,aA,5,40",
                 "40.09,10.18,4,0,0.1,-,-,-,-,-,aA,5,60"});
}

// Writes the inputs of the main work area; with `table` the converter runs.
void mainArea(const DriveFolder& d, const Settings& s, bool table = true) {
    writeRelief(d, kMainDepths);
    d.write(kWork + "_ADR_ZUV.SET", settingsFile(s));
    d.write(kWork + "ADR_WWD.txt", mainPoints());
    writeProximityGrid(d, 2, "0.1 0.2 0.3\r\n0.4 -9999 0.6\r\n");
    if (table) {
        const RunResult c = mv4test::runConverter(d, "ADR\n\n");
        ASSERT_EQ(c.status, 0) << c.out << c.err;
    }
}

const Lines kMainEcho = echoLines("y", "13", "IDW", "NEA", "20.", "2");

const Lines kMainSetup = kBanner + setFile("13") + Lines{" "} + consoleEcho(kMainEcho, "NEA") +
                         Lines{
                             " Map box:     40.2",
                             " 10.          10.3",
                             "          40.          BOX(sideX/Y) 3 2",
                             " ",
                             " Search Box: 40.438103",
                             " 9.761896           10.538103",
                             "          39.761898",
                             " ",
                         };

const Lines kMainPreparation = {
    " ",
    " >>prepareDATA: c:\\Thalvora\\_mv4\\_Mine\\ADR_WWD.txt",
    " Data holding file: |c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDd.TXT|",
    " File for calibration hold-backs (if any):",
    " |c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDc.TXT|",
    " ",
    " Input Data Header=",
    " lat,lon,id,top,bot,c6,c7,c8,c9,c10,codes,GVL,SND",
    "",
    " Output Data Headers (###d/###c)=",
    "lat,lon,id,top,bot,SND,",
    "\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"",
    "",
    " Now get the data (param= 13 )...",
    "      ReadIn:    NonNul:      Accepted:      ForCalibrn:",
    " Totals: iD,nPTS,nINbx,iCALIB= 5 4 4 0",
    "  ",
    " Data box: 40.18",
    " 10.02          10.18",
    "           40.02",
    " ",
    " >>gridINDX: 5 records",
    " nDxyPT,nDyPT,nDxPT= 5 2 2",
    " Initialized DirAcc file _iXlink.tmp:  5 records",
    "",
    " Now spatial-indexing the data (cellwise)",
    " <<prepareDATA ( 4 points; 4 used)",
    " ",
};

// Cell (1,2): point 3 lies 3.4025743 km away in quadrant 1; the median of
// one is 40 with no spread. Uncertainty: 2, 5, spatDSTC 0.030955423 below the
// reach 0.15 of 30 m, spatUNC 2.0636947, total 5.7670474.
const Lines kMainCell12 = {
    " ",
    " Cell(x/y/el/px)====================           1 2",
    " cellLAT/LON,gdELN,cellPRXkm 40.15 10.05 -30 8.399713",
    " DATinCELL:xyREC= 1  =>CELL",
    " stopSPIRALs=y (data in cell)",
    "    pntV:  40.00",
    "    pntW:   3.40",
    "    pntQ:      1",
    " Uncertainty:  13 1",
    "    Measmt:  2.  A",
    "    Divrsty: (cellUNC,loclUNC) 0. 5.",
    "    Spatial: (spatDSTC,spatUNC) 0.030955423 2.0636947 1",
    "    TotalUNC: (meas/locl/spat/totl)  2.00   5.00   2.06   5.77 ",
    " Output: 40. 0. 5.7670474 1.",
};

// Cell (2,2) up to its search: the spiral reads point 3 (index cell (1,2)),
// points 2 and 1 (index cell (1,1), the chain from the highest record) and
// point 4 (index cell (2,1)).
const Lines kMainCell22Head = {
    " ",
    " Cell(x/y/el/px)====================           2 2",
    " cellLAT/LON,gdELN,cellPRXkm 40.15 10.15 -60 16.799425",
    " DATinCELL:xyREC= 2  =>SRCH",
};

// Distances 7.0601106 (point 4, quadrant 2), 13.356167 (point 2, q3),
// 8.240892 (point 3, q4), 17.488289 (point 1, q3), merged rank by rank.
// Inverse squares give the weights 0.45948228, 0.12838909, 0.33724326 and
// 0.0748854: estimate 44.375305, weighted variance 283.40216, its root
// 16.834553. Uncertainty: 2, 16.834553, spatDSTC 0.08230449 below the reach
// 0.25 of 60 m, spatUNC 3.2921798, total 17.269644.
const Lines kMainCell22Rest = {
    " Search:  20. km  1.8195051 cells",
    "    pntV:  60.00  20.00  40.00  10.00",
    "    pntW:   7.06  13.36   8.24  17.49",
    "    pntQ:      2      3      4      3",
    " Uncertainty:  13 4",
    "    Measmt:  2.  A",
    "    Divrsty: (cellUNC,loclUNC) 16.834553 16.834553",
    "    Spatial: (spatDSTC,spatUNC) 0.08230449 3.2921798 4",
    "    TotalUNC: (meas/locl/spat/totl)  2.00  16.83   3.29  17.27 ",
    " Output: 44.375305 283.40216 17.269644 4.",
};

// Cell (1,1): points 2 and 1, read in that order (point 1, code "C", last),
// at 4.15 km (q4) and 3.70 km (q3): the median is point 1's 10, spread
// ((20 - 10) / 3)^2, 0.6265 of it over 2. Uncertainty: 4 (doubled for "C"),
// 5, spatDSTC 0.035720795 below the reach 0.05 of shallow water (15 m),
// spatUNC 7.1441593, total 9.593697.
const Lines kMainCell11 = {
    " ",
    " Cell(x/y/el/px)====================           1 1",
    " cellLAT/LON,gdELN,cellPRXkm 40.05 10.05 -15 33.59885",
    " DATinCELL:xyREC= 3  =>CELL",
    " stopSPIRALs=y (data in cell)",
    " stopSPIRALs=y (data in cell)",
    "    pntV:  10.00  20.00",
    "    pntW:   3.70   4.15",
    "    pntQ:      3      4",
    " Uncertainty:  13 2",
    "    Measmt:  4.  C",
    "    Divrsty: (cellUNC,loclUNC) 3.4805555 5.",
    "    Spatial: (spatDSTC,spatUNC) 0.035720795 7.1441593 2",
    "    TotalUNC: (meas/locl/spat/totl)  4.00   5.00   7.14   9.59 ",
    " Output: 10. 11.111111 9.593697 2.",
};

const Lines kMainCells = kMainCell12 + kMainCell22Head + kMainCell22Rest + kMainCell11;

const std::string kMainValues = gridHeader(2, "  -99.00") + gridBody({" 40.00", " 44.38", "-99.00", " 10.00", "-99.00", "-99.00"});
const std::string kMainUncertainties =
    gridHeader(2, "  -99.00") + gridBody({"  5.77", " 17.27", " 50.00", "  9.59", "-99.00", " 50.00"});
const std::string kMainTerrain = gridHeader(2, " 9999.00") + gridBody({"  -30.", "  -60.", "  -12.", "  -15.", "  -25.", "    5."});
// Coast distances cosLAT * 109.92 * p with cosLAT 0.764166 of the middle
// latitude 40.1: proximity records 1, 2, 3 for the northern row, 4, 5, 6 for
// the southern one.
const std::string kMainListing = kListingHeader + crlf({
                                                      "  40.150,  10.050, 40.00,  8.40",
                                                      "  40.150,  10.150, 44.38, 16.80",
                                                      "  40.150,  10.250,-99.00, 25.20",
                                                      "  40.050,  10.050, 10.00, 33.60",
                                                      "  40.050,  10.150,-99.00,  0.00",
                                                      "  40.050,  10.250,-99.00, 50.40",
                                                  });

void expectMainGrids(const DriveFolder& d) {
    EXPECT_EQ(d.read(kWork + "ADR_SND_.asc"), kMainValues);
    EXPECT_EQ(d.read(kWork + "ADR_SNDu.asc"), kMainUncertainties);
    EXPECT_EQ(d.read(kWork + "ADR_ITPb.asc"), kMainTerrain);
    EXPECT_EQ(d.read(kWork + "ADR_SND_.txt"), kMainListing);
}

TEST_P(WholeRun, MainAreaPreparedAndInterpolated) {
    DriveFolder d;
    mainArea(d, Settings{});
    const RunResult r = interpolate(d);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lines(kMainSetup + kMainPreparation + gridHeaders("2") + kMainCells + kEndOfProgram));
    EXPECT_EQ(maskClock(d.read(kWork + "_ADR_SNDa.txt")), crlf(auditStart(kMainEcho, "13") + kAuditEnd));
    expectMainGrids(d);

    // The converter's table: one "##.###" and CR LF per cell, NODATA as 0.
    EXPECT_EQ(d.read(kWork + "_ADR_prx.tmp"), crlf({" 0.100", " 0.200", " 0.300", " 0.400", " 0.000", " 0.600"}));
    // The prepared points and the work files.
    const std::string header = "lat,lon,id,top,bot,SND,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"";
    EXPECT_EQ(d.read(kWork + "ADR_SNDd.TXT"),
              crlf({header, "  40.02000,  10.03000,    1.0,  0.00,  0.10, 10.00,-99.00,   -15.,   0.00,   0.00,C",
                    "  40.08000,  10.02000,    2.0,  0.00,  0.10, 20.00,-99.00,   -15.,   0.00,   0.00,A",
                    "  40.18000,  10.06000,    3.0,  0.00,  0.10, 40.00,-99.00,   -30.,   0.00,   0.00,A",
                    "  40.09000,  10.18000,    4.0,  0.00,  0.10, 60.00,-99.00,   -25.,   0.00,   0.00,A"}));
    EXPECT_EQ(d.read(kWork + "ADR_SNDc.TXT"), crlf({header}));
    const std::string pad(10, ' ');
    EXPECT_EQ(d.read(kWork + "_iXdata.tmp"),
              "  40.02000   10.03000     1.0   0.00   0.10  10.00 -99.00 -99    -15.    0.00    0.00 C|" + pad +
                  "  40.08000   10.02000     2.0   0.00   0.10  20.00 -99.00 -99    -15.    0.00    0.00 A|" + pad +
                  "  40.18000   10.06000     3.0   0.00   0.10  40.00 -99.00 -99    -30.    0.00    0.00 A|" + pad +
                  "  40.09000   10.18000     4.0   0.00   0.10  60.00 -99.00 -99    -25.    0.00    0.00 A|" + pad);
    EXPECT_EQ(d.read(kWork + "_datMTRX.tmp"), "     1     0     0     2     1     0");
    EXPECT_EQ(d.read(kWork + "_iXgrid.tmp"), "        3        0        2        4        0");
    EXPECT_EQ(d.read(kWork + "_iXlink.tmp"), "       -1        1       -1       -1        0");
    EXPECT_EQ(d.read(kWork + "_iXbox.tmp"), " 40.02 10.02 40.18 10.18\r\n");
}

TEST_P(WholeRun, CommaDecimalLocaleChangesNoByte) {
    const std::string de = mv4test::germanLocale();
    ASSERT_NE(de, "") << "the German locale de_DE.UTF-8 is not installed";
    DriveFolder d;
    mainArea(d, Settings{});
    const RunResult r = interpolate(d, {{"LC_ALL", de}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lines(kMainSetup + kMainPreparation + gridHeaders("2") + kMainCells + kEndOfProgram));
    expectMainGrids(d);
}

TEST_P(WholeRun, ReusingRunGivesTheSameGrids) {
    DriveFolder d;
    mainArea(d, Settings{});
    ASSERT_EQ(interpolate(d).status, 0);
    const std::string firstValues = d.read(kWork + "ADR_SND_.asc");

    Settings reuse;
    reuse.prepare = "n";
    d.write(kWork + "_ADR_ZUV.SET", settingsFile(reuse));
    const RunResult r = interpolate(d);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const Lines echo = echoLines("n", "13", "IDW", "NEA", "20.", "2");
    const Lines setup = kBanner + setFile("13") + Lines{" "} + consoleEcho(echo, "NEA") +
                        Lines(kMainSetup.end() - 8, kMainSetup.end());
    EXPECT_EQ(r.out, lines(setup + kUsingPrepared + gridHeaders("2") + kMainCells + kEndOfProgram));
    EXPECT_EQ(maskClock(d.read(kWork + "_ADR_SNDa.txt")), crlf(auditStart(echo, "13") + kAuditEnd));
    EXPECT_EQ(d.read(kWork + "ADR_SND_.asc"), firstValues);
    expectMainGrids(d);
}

TEST_P(WholeRun, UnknownEstimatorStopsAtTheFirstSearchedCellNotBefore) {
    DriveFolder d;
    Settings s;
    s.interp = "idw";  // the comparison is exact: lower case is no type
    mainArea(d, s);
    const RunResult r = interpolate(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const Lines echo = echoLines("y", "13", "idw", "NEA", "20.", "2");
    const Lines setup = kBanner + setFile("13") + Lines{" "} + consoleEcho(echo, "NEA") +
                        Lines(kMainSetup.end() - 8, kMainSetup.end());
    // Cell (1,2) is in "CELL" mode and never checks the type.
    EXPECT_EQ(r.out, lines(setup + kMainPreparation + gridHeaders("2") + kMainCell12 + kMainCell22Head +
                           Lines{" Warning: No assignment of weightYNS"}));
    // Every file keeps its header and the records of cell (1,2).
    EXPECT_EQ(maskClock(d.read(kWork + "_ADR_SNDa.txt")), crlf(auditStart(echo, "13")));
    EXPECT_EQ(d.read(kWork + "ADR_SND_.asc"), gridHeader(2, "  -99.00") + gridBody({" 40.00"}));
    EXPECT_EQ(d.read(kWork + "ADR_SNDu.asc"), gridHeader(2, "  -99.00") + gridBody({"  5.77"}));
    EXPECT_EQ(d.read(kWork + "ADR_ITPb.asc"), gridHeader(2, " 9999.00") + gridBody({"  -30."}));
    EXPECT_EQ(d.read(kWork + "ADR_SND_.txt"), kListingHeader + crlf({"  40.150,  10.050, 40.00,  8.40"}));
}

TEST_P(WholeRun, MissingProximityTableIsARecordError) {
    DriveFolder d;
    mainArea(d, Settings{}, /*table=*/false);
    const RunResult r = interpolate(d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "file not found: c:\\Thalvora\\_mv4\\_Interp\\_ADR_prx.tmp\n");
    EXPECT_EQ(r.out, lines(kMainSetup + kMainPreparation + gridHeaders("2")));
    EXPECT_FALSE(d.exists(kWork + "_ADR_prx.tmp"));
    EXPECT_EQ(d.read(kWork + "ADR_SND_.asc"), gridHeader(2, "  -99.00"));
    EXPECT_EQ(d.read(kWork + "ADR_SND_.txt"), kListingHeader);
}

TEST_P(WholeRun, MissingDataMatrixStopsTheReusingRun) {
    DriveFolder d;
    mainArea(d, Settings{});
    ASSERT_EQ(interpolate(d).status, 0);
    std::remove(d.path("C:\\Thalvora\\_mv4\\_Interp\\_datMTRX.tmp").c_str());

    Settings reuse;
    reuse.prepare = "n";
    d.write(kWork + "_ADR_ZUV.SET", settingsFile(reuse));
    const RunResult r = interpolate(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const Lines echo = echoLines("n", "13", "IDW", "NEA", "20.", "2");
    const Lines setup = kBanner + setFile("13") + Lines{" "} + consoleEcho(echo, "NEA") +
                        Lines(kMainSetup.end() - 8, kMainSetup.end());
    EXPECT_EQ(r.out, lines(setup + kUsingPrepared + gridHeaders("2") +
                           Lines{" Error in direct access data counting: (stop)"}));
    EXPECT_FALSE(d.exists("C:\\Thalvora\\_mv4\\_Interp\\_datMTRX.tmp"));
    EXPECT_EQ(d.read(kWork + "ADR_SND_.asc"), gridHeader(2, "  -99.00"));
}

// ====================================================== the band work area
//
// A 3 x 3 map of grain size (range 20) with two points:
//   record 1  40.02 10.01  value 2.5  map cell (1,1), index cell (1,1)
//   record 2  40.10 10.27  value 4.0  map cell (3,1), index cell (3,1)
// The data box 40.02..40.10 by 10.01..10.27 gives an index of one row of
// three cells. The search margin of 5 km is 0.05956982 degrees, so the band
// of rows reaches to 40.15956982:
//   row 3 (40.25) lies north of it: nulls and terrain only, no listing;
//   row 2 (40.15) lies in it but north of the data box: no estimate, half
//         the range (10), no search;
//   row 1: (1,1) and (3,1) hold a point each ("CELL", the median); (2,1)
//         has an empty index cell and searches with "DST": the radius is the
//         cell width 8.405908 km, 0.7647296 index cells, and every index
//         cell the spiral reaches lies 1 or more away: nothing is found.

TEST_P(WholeRun, RowsOutsideTheBandAndAnEmptySearch) {
    DriveFolder d;
    writeRelief(d, {{-100, -110, -120}, {-35, -36, -37}, {-20, -45, -40}});
    Settings s;
    s.interp = "MED";
    s.nbr = "DST";
    s.kmSRCHradMX = "005";
    s.nROWS = "3   ";
    s.iPARAM = "16";
    d.write(kWork + "_ADR_ZUV.SET", settingsFile(s));
    d.write(kWork + "ADR_WWD.txt",
            crlf({"lat,lon,id,top,bot,c6,c7,c8,c9,c10,codes,GVL,SND,MUD,CLY,GRZ",
                  "40.02,10.01,1,0,0.1,-,-,-,-,-,abcdA,1,2,3,4,2.5", "40.10,10.27,2,0,0.1,-,-,-,-,-,abcdA,1,2,3,4,4.0"}));
    writeProximityGrid(d, 3, "0.15 0.25 0.35\r\n0.45 0.55 0.65\r\n0.75 0.85 0.95\r\n");
    ASSERT_EQ(mv4test::runConverter(d, "ADR\n\n").status, 0);

    // Parameter 13 at the prompt; the settings map column 16 with the
    // suffix and file names of 13.
    const RunResult r = interpolate(d);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const Lines echo = echoLines("y", "16", "MED", "DST", "5.", "3");
    const Lines expected =
        kBanner + setFile("13") + Lines{" "} + consoleEcho(echo, "DST") +
        Lines{
            " Map box:     40.3",
            " 10.          10.3",
            "          40.          BOX(sideX/Y) 3 3",
            " ",
            " Search Box: 40.35957",
            " 9.940431           10.35957",
            "          39.94043",
            " ",
            " ",
            " >>prepareDATA: c:\\Thalvora\\_mv4\\_Mine\\ADR_WWD.txt",
            " Data holding file: |c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDd.TXT|",
            " File for calibration hold-backs (if any):",
            " |c:\\Thalvora\\_mv4\\_Interp\\ADR_SNDc.TXT|",
            " ",
            " Input Data Header=",
            " lat,lon,id,top,bot,c6,c7,c8,c9,c10,codes,GVL,SND,MUD,CLY,GRZ",
            "",
            " Output Data Headers (###d/###c)=",
            "lat,lon,id,top,bot,GRZ,",
            "\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"",
            "",
            " Now get the data (param= 16 )...",
            "      ReadIn:    NonNul:      Accepted:      ForCalibrn:",
            " Totals: iD,nPTS,nINbx,iCALIB= 3 2 2 0",
            "  ",
            " Data box: 40.1",
            " 10.01          10.27",
            "           40.02",
            " ",
            " >>gridINDX: 3 records",
            " nDxyPT,nDyPT,nDxPT= 4 1 3",
            " Initialized DirAcc file _iXlink.tmp:  3 records",
            "",
            " Now spatial-indexing the data (cellwise)",
            " <<prepareDATA ( 2 points; 2 used)",
            " ",
        } +
        gridHeaders("3") +
        Lines{
            // Point 1 at 4.709962 km in quadrant 3; reach 0.05 at exactly
            // 20 m: spatDSTC 0.042844173, spatUNC 1.7137669.
            " ",
            " Cell(x/y/el/px)====================           1 1",
            " cellLAT/LON,gdELN,cellPRXkm 40.05 10.05 -20 62.95134",
            " DATinCELL:xyREC= 1  =>CELL",
            " stopSPIRALs=y (data in cell)",
            "    pntV:   2.50",
            "    pntW:   4.71",
            "    pntQ:      3",
            " Uncertainty:  16 1",
            "    Measmt:  0.39999998  A",
            "    Divrsty: (cellUNC,loclUNC) 0. 1.",
            "    Spatial: (spatDSTC,spatUNC) 0.042844173 1.7137669 1",
            "    TotalUNC: (meas/locl/spat/totl)  0.40   1.00   1.71   2.02 ",
            " Output: 2.5 0. 2.024104 1.",
            " ",
            " Cell(x/y/el/px)====================           2 1",
            " cellLAT/LON,gdELN,cellPRXkm 40.05 10.15 -45 71.34486",
            " DATinCELL:xyREC= 2  =>SRCH",
            " Search:  8.405908 km  0.7647296 cells",
            // Point 2 at 5.747131 km in quadrant 1; reach 0.25 at 40 m.
            " ",
            " Cell(x/y/el/px)====================           3 1",
            " cellLAT/LON,gdELN,cellPRXkm 40.05 10.25 -40 79.738365",
            " DATinCELL:xyREC= 3  =>CELL",
            " stopSPIRALs=y (data in cell)",
            "    pntV:   4.00",
            "    pntW:   5.75",
            "    pntQ:      1",
            " Uncertainty:  16 1",
            "    Measmt:  0.39999998  A",
            "    Divrsty: (cellUNC,loclUNC) 0. 1.",
            "    Spatial: (spatDSTC,spatUNC) 0.052286316 0.41829053 1",
            "    TotalUNC: (meas/locl/spat/totl)  0.40   1.00   0.42   1.16 ",
            " Output: 4. 0. 1.1554077 1.",
        } +
        kEndOfProgram;
    EXPECT_EQ(r.out, lines(expected));
    EXPECT_EQ(maskClock(d.read(kWork + "_ADR_SNDa.txt")), crlf(auditStart(echo, "13") + kAuditEnd));
    EXPECT_EQ(d.read(kWork + "ADR_SND_.asc"),
              gridHeader(3, "  -99.00") +
                  gridBody({"-99.00", "-99.00", "-99.00", "-99.00", "-99.00", "-99.00", "  2.50", "-99.00", "  4.00"}));
    EXPECT_EQ(d.read(kWork + "ADR_SNDu.asc"),
              gridHeader(3, "  -99.00") +
                  gridBody({"-99.00", "-99.00", "-99.00", " 10.00", " 10.00", " 10.00", "  2.02", " 10.00", "  1.16"}));
    EXPECT_EQ(d.read(kWork + "ADR_ITPb.asc"),
              gridHeader(3, " 9999.00") +
                  gridBody({" -100.", " -110.", " -120.", "  -35.", "  -36.", "  -37.", "  -20.", "  -45.", "  -40."}));
    EXPECT_EQ(d.read(kWork + "ADR_SND_.txt"), kListingHeader + crlf({
                                                                   "  40.150,  10.050,-99.00, 37.77",
                                                                   "  40.150,  10.150,-99.00, 46.16",
                                                                   "  40.150,  10.250,-99.00, 54.56",
                                                                   "  40.050,  10.050,  2.50, 62.95",
                                                                   "  40.050,  10.150,-99.00, 71.34",
                                                                   "  40.050,  10.250,  4.00, 79.74",
                                                               }));
}

INSTANTIATE_TEST_SUITE_P(Workers, WholeRun, ::testing::Values("1", "4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("MV4_THREADS_") + info.param;
                         });

}  // namespace
