// The demo generator and the demo command. The same inputs give the same
// files, every station lies at sea on the committed land grid, the sample
// file has the columns the data preparation reads, and the demo without GMT
// still ends with its grids.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "tools_helpers.h"

namespace {

using mv4test::DriveFolder;

// Runs the demo generator and the demo script as separate programs and judges them by exit status,
// console text and the files they leave in a drive folder. The generator tests go through synth(),
// then compare whole files or look up every station of the sample file in the land grid and in the
// relief written by the same run. The last test runs the script with a GMT command that cannot be
// found and checks what is still made.
const std::string kLand = std::string(MV4_SOURCE_DIR) + "/demo/ADR/ADR_land_2m.asc";

// The tag names both output files, so runs with different tags lie side by side in one folder. The
// status is not checked here: the caller must do so before it reads the files.
mv4test::RunResult synth(const DriveFolder& d, const std::string& tag, const std::string& seed, const char* stations = "400") {
    return mv4test::runProgramWithArgs(DEMO_SYNTH_PATH, d,
                                       {"--land", kLand, "--relief", d.root() + "/" + tag + ".dab", "--samples",
                                        d.root() + "/" + tag + ".txt", "--stations", stations, "--seed", seed},
                                       "");
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(s);
    while (std::getline(in, f, sep)) out.push_back(f);
    // getline gives no field after a final separator: "a,b," would yield two fields, and this adds
    // the empty third. An empty string yields no field at all.
    if (!s.empty() && s.back() == sep) out.push_back("");
    return out;
}

TEST(DemoSynth, SameSeedSameFilesAndOtherSeedOtherSamples) {
    DriveFolder d;
    ASSERT_EQ(synth(d, "a", "7").status, 0);
    ASSERT_EQ(synth(d, "b", "7").status, 0);
    ASSERT_EQ(synth(d, "c", "8").status, 0);
    EXPECT_TRUE(mv4test::readFile(d.root() + "/a.txt") == mv4test::readFile(d.root() + "/b.txt"));
    EXPECT_TRUE(mv4test::readFile(d.root() + "/a.dab") == mv4test::readFile(d.root() + "/b.dab"));
    EXPECT_FALSE(mv4test::readFile(d.root() + "/a.txt") == mv4test::readFile(d.root() + "/c.txt"));
}

TEST(DemoSynth, StationsLieAtSeaOverTheRelief) {
    DriveFolder d;
    auto r = synth(d, "s", "20240917", "1500");
    ASSERT_EQ(r.status, 0) << r.err;
    auto land = toolstest::readAsciiGrid(kLand);
    toolstest::RawRelief relief(d.root() + "/s.dab");
    std::istringstream in(mv4test::readFile(d.root() + "/s.txt"));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(split(line, ',').size(), 30u) << line;
    int n = 0, codedC = 0, missingSand = 0, outsideWindow = 0;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        // Lines end in CR LF and getline takes off only the LF; a CR left in place would stick to
        // the last field.
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        auto f = split(line, ',');
        ASSERT_EQ(f.size(), 30u);
        double lat = std::stod(f[0]), lon = std::stod(f[1]);
        ASSERT_TRUE(lat >= 40.0 && lat < 46.0 && lon >= 12.0 && lon < 20.0);
        // Rows count from 0 at the north edge, while the grid's header gives the south edge. With
        // a north edge of 46 and cells of 1/30 degree, latitude 45.95 gives floor(1.5), row 1.
        int i = static_cast<int>(std::floor((land.yll + land.nrows * land.cell - lat) / land.cell));
        int j = static_cast<int>(std::floor((lon - land.xll) / land.cell));
        EXPECT_EQ(land.at(i, j), 0.0) << "station on land";
        // The relief counts from 1, with 30 cells to a degree, from 90 N and 180 W: 45.5 N, 12.5 E
        // is row 1336, column 5776.
        int z = relief.at(static_cast<int>((90.0 - lat) * 30.0) + 1, static_cast<int>((lon + 180.0) * 30.0) + 1);
        EXPECT_LT(z, 0) << "station above sea level in the relief";
        if (std::stod(f[3]) > 0.30) ++outsideWindow;
        if (f[12] == "-") ++missingSand;
        if (f[10][1] == 'C') ++codedC;
        ++n;
    }
    EXPECT_EQ(n, 1500);
    // Some of each kind the preparation must handle, in plausible shares.
    EXPECT_GT(codedC, 100);
    EXPECT_GT(missingSand, 10);
    EXPECT_GT(outsideWindow, 30);
}

}  // namespace

namespace {

TEST(Demo, WithoutGmtStillMakesTheGridsAndSaysHowToGetMaps) {
    DriveFolder d;
    const std::string out = d.root() + "/demo";
    // env sets the variable for this run alone, so the test takes the same path on a machine that
    // has GMT.
    auto r = mv4test::runProgramWithArgs(
        "/usr/bin/env", d,
        {"MV4_GMT=gmt-not-installed", "bash", std::string(MV4_SOURCE_DIR) + "/scripts/demo.sh", "--build",
         MV4_BUILD_DIR, "--out", out, "--param", "14"},
        "");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string work = out + "/drive/Thalvora/_mv4/_Interp/";
    for (const char* f : {"ADR_MUD_.asc", "ADR_MUDu.asc", "ADR_ITPb.asc", "ADR_MUD_.txt", "_ADR_MUDa.txt", "ADR_ITPb.prj"})
        EXPECT_TRUE(std::filesystem::exists(work + f)) << f;
    EXPECT_FALSE(std::filesystem::exists(out + "/maps"));
    EXPECT_NE(r.out.find("\n  sudo apt-get install gmt gmt-gshhg ghostscript\n"), std::string::npos) << r.out;
    // The transcripts of both programs are kept.
    EXPECT_NE(mv4test::readFile(out + "/logs/mv4_DEZu_ADR_MUD.log").find(" End of program\n"), std::string::npos);
    // 19200 is 160 columns by 120 rows, so the preparation reached the last cell of the demo grid.
    EXPECT_NE(mv4test::readFile(out + "/logs/prx_prep_ADR.log").find("End of preparation ( 19200 / 19200"),
              std::string::npos);
}

}  // namespace
