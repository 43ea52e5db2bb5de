// The cell loop on several workers against the plain loop: a work area of
// thousands of points and cells run with MV4_THREADS 1, 2 and 8 gives the
// same console text, exit status and files byte for byte, for runs that end
// normally (on rows narrower and wider than the workers' share), that stop in
// the middle of the cell loop (a checked stop with and without its pause, a
// bad proximity record, a relief grid cut short under rows outside the data
// band, an output on a full device) and that reuse prepared files with
// damaged records; and that the console text is the same wherever it goes.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/relief_fixture.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;
using mv4test::RunResult;

const std::string kWork = "c:\\Thalvora\\_mv4\\_Interp\\";
const std::string kAnswers = "PAR\n13\n";

// The map: 50 rows and 70 columns of 0.02 degree from 40 N 10 E; the wide
// map has more columns than the workers take at a time, in rows whose grid
// records fill the files' write buffers several times over.
constexpr int kRows = 50;
constexpr int kCols = 70;
constexpr int kWideCols = 300;

struct Lcg {
    std::uint64_t s;
    explicit Lcg(std::uint64_t seed) : s(seed) {}
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

std::vector<std::string> settings(const std::map<std::string, std::string>& change) {
    std::vector<std::pair<std::string, std::string>> s = {
        {"=preRUNbathyS", "n"},         {"=calibrateS", "n"},          {"=PREPAREdataS", "y"},
        {"=interpTYPs", "IDW"},         {"=idwPWR", "002"},            {"=iPARAM", "13"},
        {"=wghtngTYPs", "DIS"},         {"=nbrTYPs", "DST"},           {"=nnQUADs", "QAD"},
        {"=nnSRCH", "032"},             {"=typSRCHrad", "CIR"},        {"=kmSRCHradMX", "010"},
        {"=adjstSRCHrad", "FXD"},       {"=dgCELLsz", "0.02    "},     {"=latMN", "40.0      "},
        {"=lonMN", "10.0      "},       {"=nCOLS", "70  "},            {"=nROWS", "50  "},
        {"=BOXtop", "0.0   "},          {"=BOXbot", "1.0   "},
    };
    std::vector<std::string> lines = {"' work area of the worker tests"};
    for (auto& [key, value] : s) {
        const auto it = change.find(key);
        lines.push_back((it == change.end() ? value : it->second) + key);
    }
    lines.push_back("=EndSetup");
    return lines;
}

// Points: one at the centre of every cell of the ten northern rows east of
// 10.2 E, so those cells hold data; below them 2000 scattered points (more on
// a wider map), some sharing a position, down to 40.4 N. Rows south of about
// 40.28 N lie outside the data band; the columns west of 10.2 E outside the
// data box.
std::string pointFile(int cols = kCols) {
    std::string t = "Lat,Lon,Stn,Top,Bot,c6,c7,c8,c9,c10,Codes,Gravel,Sand,Mud\r\n";
    char buf[160];
    int id = 0;
    Lcg g(7);
    for (int r = 0; r < 10; ++r)
        for (int c = 10; c < cols - 1; ++c) {
            std::snprintf(buf, sizeof buf, "%.2f,%.2f,%d,0,0.5,,,,,,M%cM,1,%.2f,2\r\n", 40.99 - 0.02 * r,
                          10.01 + 0.02 * c, ++id, g.next() < 0.2 ? 'C' : 'M', 100.0 * g.next());
            t += buf;
        }
    double lat = 40.5;
    double lon = 10.5;
    for (int i = 0; i < 2000 * cols / kCols; ++i) {
        if (g.next() > 0.05) {
            lat = 40.40 + 0.40 * g.next();
            lon = 10.20 + (0.02 * cols - 0.21) * g.next();
        }
        std::snprintf(buf, sizeof buf, "%.4f,%.4f,%d,0,0.5,,,,,,M%cM,1,%.2f,2\r\n", lat, lon, ++id,
                      g.next() < 0.2 ? 'C' : 'M', 100.0 * g.next());
        t += buf;
    }
    return t;
}

// One 8-character record per cell, northern row first; a block of land.
std::string proximityTable(long badRecord = 0, int cols = kCols) {
    std::string t;
    long k = 0;
    char buf[16];
    for (int row = kRows; row >= 1; --row)
        for (int col = 1; col <= cols; ++col) {
            ++k;
            const bool land = row >= 25 && row <= 30 && col >= 30 && col <= 40;
            std::snprintf(buf, sizeof buf, "%6.3f\r\n", land ? 0.0 : 0.05 + 0.004 * col);
            t += k == badRecord ? std::string("ab.cde\r\n") : std::string(buf);
        }
    return t;
}

// Seabed under the map: shallow in the west, deeper eastward, with a ridge.
void writeRelief(const DriveFolder& d, long records = mv4test::ReliefFixture::kRows) {
    mv4test::ReliefFixture f;
    f.block(1465, 1505, 5695, 5712, -12);
    f.block(1465, 1505, 5713, 5730, -35);
    f.block(1465, 1505, 5731, 5750, -400);
    f.block(1478, 1482, 5695, 5750, -60);
    if (records != mv4test::ReliefFixture::kRows) f.records(records);
    f.write(d);
}

void writeArea(const DriveFolder& d, const std::map<std::string, std::string>& change = {}, int cols = kCols) {
    std::map<std::string, std::string> all = change;
    if (cols != kCols) all["=nCOLS"] = std::to_string(cols) + std::string(4 - std::to_string(cols).size(), ' ');
    d.write(kWork + "_PAR_ZUV.SET", mv4test::lines(settings(all), "\r\n"));
    d.write(kWork + "PAR_WWD.txt", pointFile(cols));
    d.write(kWork + "_PAR_prx.tmp", proximityTable(0, cols));
    // The header of the grid the table was made from.
    d.write(kWork + "_PAR_prx.hdr", mv4test::lines({"ncols " + std::to_string(cols), "nrows 50", "xllcorner 10",
                                                    "yllcorner 40", "cellsize 0.02", "NODATA_value -9999"}, "\r\n"));
    writeRelief(d);
}

// Everything a run leaves: status, both console streams, every file of the
// working directory (start and end times masked).
std::map<std::string, std::string> outcome(const DriveFolder& d, const RunResult& r) {
    std::map<std::string, std::string> all;
    all["(status)"] = std::to_string(r.status);
    all["(stdout)"] = mv4test::maskClock(r.out);
    all["(stderr)"] = r.err;
    for (const auto& e : std::filesystem::directory_iterator(d.work(""))) {
        // A file linked to a device is not read back.
        if (e.is_symlink()) {
            all[e.path().filename().string()] = "(link)";
            continue;
        }
        all[e.path().filename().string()] = mv4test::maskClock(mv4test::readFile(e.path().string()));
    }
    return all;
}

std::map<std::string, std::string> runWith(const DriveFolder& d, int threads) {
    return outcome(d, mv4test::runInterpolator(d, kAnswers, {{"MV4_THREADS", std::to_string(threads)}}));
}

void expectSame(const std::map<std::string, std::string>& plain, const std::map<std::string, std::string>& other) {
    ASSERT_EQ(other.size(), plain.size());
    for (const auto& [name, text] : plain) {
        SCOPED_TRACE(name);
        const auto it = other.find(name);
        ASSERT_NE(it, other.end());
        // Compared whole; a difference is reported by its first line only.
        if (it->second != text) {
            std::size_t at = 0;
            while (at < text.size() && at < it->second.size() && text[at] == it->second[at]) ++at;
            const std::size_t from = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
            ADD_FAILURE() << "first difference at byte " << at << ", line starting "
                          << text.substr(from, 120) << " | " << it->second.substr(from, 120);
        }
    }
}

struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    int cols = kCols;
};

// The lines of a text, counted by their line feeds.
std::size_t lineCount(const std::string& t) { return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')); }

TEST(ParallelOrder, ThreadCountsGiveTheSameBytes) {
    const std::vector<Case> cases = {
        {"IDW, quadrants, distance, DST", {}},
        {"average, one list, depth and distance, NEA, depth rule",
         {{"=interpTYPs", "AVG"}, {"=nnQUADs", "NOQ"}, {"=wghtngTYPs", "XYZ"}, {"=nbrTYPs", "NEA"},
          {"=nnSRCH", "005"}, {"=adjstSRCHrad", "BTY"}}},
        {"median, relative depth, every cell, coast rule",
         {{"=interpTYPs", "MED"}, {"=wghtngTYPs", "BTR"}, {"=nbrTYPs", "ALL"}, {"=nnSRCH", "012"},
          {"=adjstSRCHrad", "PRX"}}},
        {"IDW, depth and distance, spread rule, hold-backs, wide search",
         {{"=wghtngTYPs", "XYZ"}, {"=adjstSRCHrad", "BCV"}, {"=calibrateS", "y"}, {"=kmSRCHradMX", "025"},
          {"=nnSRCH", "040"}}},
        // Rows of 300 cells: more than the workers take at a time, so a row
        // is searched in several pieces whose records must meet end to end,
        // and the grids fill their write buffers within a row, so records go
        // out as they come rather than a row at a time.
        {"wide rows, IDW, quadrants, distance, DST", {}, kWideCols},
        {"wide rows, median, one list, NEA, depth rule",
         {{"=interpTYPs", "MED"}, {"=nnQUADs", "NOQ"}, {"=nbrTYPs", "NEA"}, {"=nnSRCH", "005"},
          {"=adjstSRCHrad", "BTY"}},
         kWideCols},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        writeArea(d, c.change, c.cols);
        const auto plain = runWith(d, 1);
        ASSERT_EQ(plain.at("(status)"), "0") << plain.at("(stderr)");
        // The work area reaches both search modes and every outcome of a cell.
        const std::string& console = plain.at("(stdout)");
        ASSERT_NE(console.find("=>CELL"), std::string::npos);
        ASSERT_NE(console.find("=>SRCH"), std::string::npos);
        // Six header lines and one record per cell in each grid.
        for (const char* grid : {"PAR_SND_.asc", "PAR_SNDu.asc", "PAR_ITPb.asc"})
            ASSERT_EQ(lineCount(plain.at(grid)), 6u + static_cast<std::size_t>(kRows * c.cols)) << grid;
        if (c.cols == kWideCols) {
            ASSERT_GT(plain.at("PAR_SND_.asc").size(), 2 * (std::size_t{1} << 16));
        }
        for (int threads : {2, 8}) {
            SCOPED_TRACE("MV4_THREADS=" + std::to_string(threads));
            expectSame(plain, runWith(d, threads));
        }
    }
}

TEST(ParallelOrder, StopsInTheCellLoopLeaveTheSameText) {
    struct Stop {
        const char* name;
        std::map<std::string, std::string> change;
        long badProximity;
        long reliefRecords;
        const char* status;
        const char* line;  // a line the console ends with, or "" for a record error
    };
    const std::vector<Stop> stops = {
        {"unknown estimator at the first searched cell", {{"=interpTYPs", "XXX"}}, 0,
         mv4test::ReliefFixture::kRows, "1", " Warning: No assignment of weightYNS\n"},
        {"unknown radius rule, with its pause", {{"=adjstSRCHrad", "ABC"}}, 0, mv4test::ReliefFixture::kRows, "1",
         " No proper searchDIAM type specified |ABC|\n"},
        {"proximity record without a number", {}, 20 * kCols + 33, mv4test::ReliefFixture::kRows, "2", ""},
        // At sea among scattered points, where cells estimated by
        // inverse-distance weighting follow one another: in the first cell
        // searched ahead of the estimate of the one before it, and in the
        // second, whose stop comes once both cells before it are finished.
        {"proximity record without a number, searched ahead", {}, 15 * kCols + 12, mv4test::ReliefFixture::kRows,
         "2", ""},
        {"proximity record without a number, searched second ahead", {}, 15 * kCols + 13,
         mv4test::ReliefFixture::kRows, "2", ""},
        {"relief grid cut short under a row outside the band", {}, 0, 1495, "2", ""},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.name);
        DriveFolder d;
        writeArea(d, s.change);
        if (s.badProximity != 0) d.write(kWork + "_PAR_prx.tmp", proximityTable(s.badProximity));
        if (s.reliefRecords != mv4test::ReliefFixture::kRows) writeRelief(d, s.reliefRecords);
        const auto plain = runWith(d, 1);
        ASSERT_EQ(plain.at("(status)"), s.status) << plain.at("(stderr)");
        const std::string& console = plain.at("(stdout)");
        // The stop comes after cells that wrote their records.
        ASSERT_NE(console.find("Start interpolating"), std::string::npos);
        ASSERT_EQ(console.find("End of program"), std::string::npos);
        ASSERT_GT(plain.at("PAR_ITPb.asc").size(), 200u);
        if (*s.line != '\0') {
            ASSERT_EQ(console.substr(console.size() - std::string(s.line).size()), s.line);
        }
        expectSame(plain, runWith(d, 8));
    }
}

// An output that cannot be written (linked to a full device) fails when its
// buffer first goes to the file, in the middle of the cell loop: the run ends
// as a record error naming it, and the console shows the same text up to
// there with workers as without, every line of the cells before included.
TEST(ParallelOrder, AnOutputThatFailsMidLoopLeavesTheSameText) {
    ASSERT_TRUE(std::filesystem::exists("/dev/full")) << "the test needs /dev/full";
    for (const char* name : {"PAR_SND_.asc", "PAR_SNDu.asc", "PAR_ITPb.asc", "PAR_SND_.txt"}) {
        SCOPED_TRACE(name);
        DriveFolder d;
        writeArea(d, {}, kWideCols);
        std::filesystem::create_symlink("/dev/full", d.work(name));
        const auto plain = runWith(d, 1);
        ASSERT_EQ(plain.at("(status)"), "2");
        ASSERT_EQ(plain.at("(stderr)"), "cannot write file (No space left on device): " + kWork + name + "\n");
        const std::string& console = plain.at("(stdout)");
        ASSERT_NE(console.find("=>SRCH"), std::string::npos);
        ASSERT_EQ(console.find("End of program"), std::string::npos);
        for (int threads : {2, 8}) {
            SCOPED_TRACE("MV4_THREADS=" + std::to_string(threads));
            expectSame(plain, runWith(d, threads));
        }
    }
}

// A console that cannot be written (a file on a full device) takes no
// record of the files with it: its text is lost from the first write on,
// and the run goes on to its end, with the same files and status whatever
// the number of workers.
TEST(ParallelOrder, AConsoleOnAFullDeviceLeavesTheSameFiles) {
    ASSERT_TRUE(std::filesystem::exists("/dev/full")) << "the test needs /dev/full";
    DriveFolder d;
    writeArea(d, {}, kWideCols);
    const char* const saved = std::getenv("MV4_THREADS");
    const std::string before = saved == nullptr ? "" : saved;
    auto runOn = [&](int threads) {
        ::setenv("MV4_THREADS", std::to_string(threads).c_str(), 1);
        auto all = outcome(d, mv4test::runProgramWithArgs(MV4_DEZU_PATH, d, {"--console", "/dev/full"}, kAnswers));
        // The summary line on standard error says how long the run took.
        all["(stderr)"] = std::regex_replace(all["(stderr)"], std::regex(", [0-9.]+ s;"), ", <elapsed>;");
        return all;
    };
    const auto plain = runOn(1);
    std::vector<std::map<std::string, std::string>> others;
    for (int threads : {2, 8}) others.push_back(runOn(threads));
    if (saved == nullptr)
        ::unsetenv("MV4_THREADS");
    else
        ::setenv("MV4_THREADS", before.c_str(), 1);

    ASSERT_EQ(plain.at("(status)"), "2") << plain.at("(stderr)");
    ASSERT_NE(plain.at("(stderr)").find("cannot write the console text (it is lost): /dev/full\n"), std::string::npos)
        << plain.at("(stderr)");
    // Every cell reached the grids.
    ASSERT_EQ(lineCount(plain.at("PAR_ITPb.asc")), 6u + static_cast<std::size_t>(kRows * kWideCols));
    for (std::size_t k = 0; k < others.size(); ++k) {
        SCOPED_TRACE(k == 0 ? "MV4_THREADS=2" : "MV4_THREADS=8");
        expectSame(plain, others[k]);
    }
}

TEST(ParallelOrder, ReusedFilesWithDamagedRecordsReadAsTheFilesHoldThem) {
    DriveFolder d;
    writeArea(d);
    ASSERT_EQ(runWith(d, 1).at("(status)"), "0");

    // A reusing run over work files spoilt here and there: work data records
    // with a bad value, a link record without a number, an index cell whose
    // chain starts at no record, a chain that jumps into an earlier record's
    // chain. (Every index cell here holds some cell centre, whose own reading
    // of an unreadable index grid record would end the run at once.)
    auto spoil = [&](const char* name, int length, long record, std::string_view text) {
        std::string body = mv4test::readFile(d.path(name));
        body.replace(static_cast<std::size_t>((record - 1) * length), text.size(), text);
        mv4test::writeFile(d.path(name), body);
    };
    spoil("C:\\Thalvora\\_mv4\\_Interp\\_iXdata.tmp", 98, 900, "   4x.12000");
    spoil("C:\\Thalvora\\_mv4\\_Interp\\_iXdata.tmp", 98, 1500, "   40.5x000");
    spoil("C:\\Thalvora\\_mv4\\_Interp\\_iXlink.tmp", 9, 1200, "     ab  ");
    spoil("C:\\Thalvora\\_mv4\\_Interp\\_iXlink.tmp", 9, 2000, "       17");
    spoil("C:\\Thalvora\\_mv4\\_Interp\\_iXgrid.tmp", 9, 700, "       -5");
    d.write(kWork + "_PAR_ZUV.SET", mv4test::lines(settings({{"=PREPAREdataS", "n"}}), "\r\n"));

    const auto plain = runWith(d, 1);
    // The records passed over end the run as a record error.
    ASSERT_EQ(plain.at("(status)"), "2");
    const std::string& console = plain.at("(stdout)");
    ASSERT_NE(console.find("Problem reading #19"), std::string::npos);
    ASSERT_NE(console.find("Problem reading #15"), std::string::npos);
    for (int threads : {2, 8}) {
        SCOPED_TRACE("MV4_THREADS=" + std::to_string(threads));
        expectSame(plain, runWith(d, threads));
    }
}

TEST(ParallelOrder, AWorkerCountThatIsNoNumberIsSaidAndTheDefaultUsed) {
    DriveFolder d;
    writeArea(d);
    const auto plain = runWith(d, 1);
    for (const char* bad : {"abc", "0", "-3", "2x"}) {
        SCOPED_TRACE(bad);
        const RunResult r = mv4test::runInterpolator(d, kAnswers, {{"MV4_THREADS", bad}});
        auto got = outcome(d, r);
        const std::string said = "MV4_THREADS=" + std::string(bad) + " is not a whole number from 1 to 1024; the cell loop uses ";
        ASSERT_EQ(r.err.substr(0, said.size()), said);
        ASSERT_EQ(r.err.substr(r.err.size() - 9), " workers\n");
        got["(stderr)"] = plain.at("(stderr)");
        expectSame(plain, got);
    }
}

// A run allowed a single CPU, with no MV4_THREADS, searches through one
// worker (not the plain loop over the record files) and writes the same.
TEST(ParallelOrder, OneCpuByDefaultGivesTheSameBytes) {
    DriveFolder d;
    writeArea(d);
    const auto plain = runWith(d, 1);
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &saved)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const RunResult r = mv4test::runInterpolator(d, kAnswers);
    ::sched_setaffinity(0, sizeof saved, &saved);
    expectSame(plain, outcome(d, r));
}

// Runs the interpolator on `threads` workers with its standard output on
// the descriptor `out` and its standard error on `err`; returns its status.
int runOnto(const DriveFolder& d, int threads, int out, int err) {
    const std::string answers = d.root() + "/answers.txt";
    mv4test::writeFile(answers, kAnswers);
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("MV4_", 0) != 0) vars.push_back(v);
    }
    vars.push_back("MV4_DRIVE_C=" + d.root());
    vars.push_back("MV4_PAUSE_SECONDS=0");
    vars.push_back("MV4_THREADS=" + std::to_string(threads));
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string exe = MV4_DEZU_PATH;
    char* const argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(answers.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(d.root().c_str()) != 0)
            ::_exit(126);
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file's room on the disk is no more than its blocks (and a little for
// the file system's own records): nothing reserved is left past its end.
void expectNoRoomPastTheEnd(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_LE(static_cast<long long>(st.st_blocks) * 512, (st.st_size + 4095) / 4096 * 4096 + (64 << 10));
}

// The console text is the same byte for byte with workers as without,
// wherever it goes: a new file, a file opened for appending, a file written
// over in place, a pipe, one file with standard error (whose lines keep
// their place); room reserved ahead of the text is given back at a normal
// end, a checked stop and a record error alike.
TEST(ParallelOrder, TheConsoleTextIsTheSameWhereverItGoes) {
    struct End {
        const char* name;
        std::map<std::string, std::string> change;
        long badProximity;
        int status;
    };
    const std::vector<End> ends = {
        {"normal end", {}, 0, 0},
        {"checked stop", {{"=interpTYPs", "XXX"}}, 0, 1},
        {"record error", {}, 20 * kWideCols + 33, 2},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.name);
        DriveFolder d;
        writeArea(d, e.change, kWideCols);
        if (e.badProximity != 0) d.write(kWork + "_PAR_prx.tmp", proximityTable(e.badProximity, kWideCols));
        const std::string file = d.root() + "/console.txt";
        auto openFile = [&](int flags) { return ::open(file.c_str(), O_WRONLY | O_CREAT | flags, 0644); };
        const int errFile = ::open((d.root() + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(errFile, 0);
        auto runInto = [&](int threads, int flags, bool withErr) {
            const int fd = openFile(flags);
            EXPECT_GE(fd, 0);
            const int status = runOnto(d, threads, fd, withErr ? fd : errFile);
            ::close(fd);
            EXPECT_EQ(status, e.status);
            return mv4test::readFile(file);
        };
        const std::string plain = runInto(1, O_TRUNC, false);
        const std::string plainWithErr = runInto(1, O_TRUNC, true);
        ASSERT_NE(plain.find("=>SRCH"), std::string::npos);
        if (e.status == 2) {
            ASSERT_GT(plainWithErr.size(), plain.size());
        }
        for (int threads : {2, 8}) {
            SCOPED_TRACE("MV4_THREADS=" + std::to_string(threads));
            EXPECT_TRUE(runInto(threads, O_TRUNC, false) == plain);
            expectNoRoomPastTheEnd(file);
            EXPECT_TRUE(runInto(threads, O_TRUNC, true) == plainWithErr);
            expectNoRoomPastTheEnd(file);
            if (e.status != 0) continue;

            mv4test::writeFile(file, "an earlier run\n");
            EXPECT_TRUE(runInto(threads, O_APPEND, false) == "an earlier run\n" + plain);
            const std::string longer(plain.size() + 100000, 'x');
            mv4test::writeFile(file, longer);
            EXPECT_TRUE(runInto(threads, 0, false) == plain + longer.substr(plain.size()));
            expectNoRoomPastTheEnd(file);

            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            std::string piped;
            std::thread reader([&] {
                char chunk[1 << 16];
                ssize_t n = 0;
                while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0) piped.append(chunk, static_cast<std::size_t>(n));
            });
            EXPECT_EQ(runOnto(d, threads, ends[1], errFile), 0);
            ::close(ends[1]);
            reader.join();
            ::close(ends[0]);
            EXPECT_TRUE(piped == plain);
        }
        ::close(errFile);
    }
}

}  // namespace
