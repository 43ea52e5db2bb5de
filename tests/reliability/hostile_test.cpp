// Hostile inputs and inputs that do not belong together: prepared files
// reused for other settings, a proximity table of another map, files cut or
// rewritten under a run, signals and a closed console, lines without an end,
// inputs that are not regular files, sizes no disk can take, and proximity
// grids whose values do not match their header.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "reliability/work_area.h"

namespace reliab {
namespace {

const std::string kTable = kWork + "_ADR_prx.tmp";
const std::string kHeader = kWork + "_ADR_prx.hdr";
const std::string kGrid = kWork + "ADR_prx.asc";
const std::string kReliefName = "C:\\Thalvora\\_mv4\\_Bathy\\_Etopo2\\ETOPO2.dab";

// A work area prepared by one run, with its settings switched to reuse.
void prepared(const DriveFolder& d) {
    writeWorkArea(d);
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    writeSettings(d, withSetting(defaultSettings(), "=PREPAREdataS", "n=PREPAREdataS"));
}

// A program started in the drive folder with its standard input a pipe held
// open here, so that it waits at its prompts, and its output in files.
class Started {
public:
    // The console: a file, a pipe closed at once, or a pipe whose first
    // line is read before it is closed (as by "| head -1").
    enum class Console { File, Closed, HeadOne };
    Started(const std::string& exe, const DriveFolder& d, std::vector<std::string> env = {},
            Console console = Console::File)
        : d_(d) {
        const bool closedOut = console != Console::File;
        int in[2], out[2] = {-1, -1};
        if (::pipe(in) != 0) throw std::runtime_error("pipe");
        if (closedOut && ::pipe(out) != 0) throw std::runtime_error("pipe");
        const std::string outPath = d.root() + "/.started.out", errPath = d.root() + "/.started.err";
        env.push_back("MV4_DRIVE_C=" + d.root());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            const int o = closedOut ? out[1] : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::close(in[1]);
            if (closedOut) ::close(out[0]);
            for (const std::string& v : env) ::putenv(const_cast<char*>(v.c_str()));
            if (::chdir(d.root().c_str()) != 0) ::_exit(126);
            ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        in_ = in[1];
        if (closedOut) ::close(out[1]);
        // The console's reader is gone before the program writes a line.
        if (console == Console::Closed) ::close(out[0]);
        if (console == Console::HeadOne) head_ = out[0];
    }
    // Reads the console up to the end of its first line, or further until
    // it holds `until`, then closes it; returns the first line.
    std::string headOne(std::string_view until = {}) {
        std::string text;
        auto done = [&] {
            return text.find('\n') != std::string::npos && (until.empty() || text.find(until) != std::string::npos);
        };
        for (char ch; !done() && ::read(head_, &ch, 1) == 1;) text += ch;
        ::close(std::exchange(head_, -1));
        return text.substr(0, text.find('\n') + 1);
    }
    ~Started() {
        if (in_ >= 0) ::close(in_);
        if (head_ >= 0) ::close(head_);
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void type(std::string_view text) { ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    // Waits (at most 20 s) until standard output holds `text`.
    bool shows(std::string_view text) {
        for (int k = 0; k < 2000; ++k) {
            if (out().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // The exit status, or -1 when a signal ended the program.
    int wait() {
        int st = 0;
        ::waitpid(pid_, &st, 0);
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }
    std::string out() const { return readAll(d_.root() + "/.started.out"); }
    std::string err() const { return readAll(d_.root() + "/.started.err"); }

private:
    static std::string readAll(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    const DriveFolder& d_;
    pid_t pid_ = -1;
    int in_ = -1;
    int head_ = -1;
    int status_ = -1;
};

// ------------------------------------------------ prepared for other settings

TEST(Hostile, ReusingFilesPreparedForOtherSettingsStopsNamingTheSetting) {
    struct Case {
        std::string key, line;  // the setting changed after the preparation
        std::string said;       // what the stop names
    };
    const std::vector<Case> cases = {
        {"=dgCELLsz", "0.25    =dgCELLsz", "dgCELLsz was 0.5, is now 0.25"},
        {"=iPARAM", "13=iPARAM", "iPARAM was 12, is now 13"},
        {"=lonMN", "10.5      =lonMN", "lonMN was 10, is now 10.5"},
        {"=kmSRCHradMX", "040=kmSRCHradMX", "kmSRCHradMX was 50, is now 40"},
        {"=BOXbot", "50    =BOXbot", "BOXbot was 100, is now 50"},
        {"=calibrateS", "y=calibrateS", "calibrateS was n, is now y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DriveFolder d;
        prepared(d);
        writeSettings(d, withSetting(withSetting(defaultSettings(), "=PREPAREdataS", "n=PREPAREdataS"), c.key, c.line));
        // The proximity table made again for the map of the new settings.
        std::filesystem::remove(d.path(kHeader));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lastLine(r.out), " Prepared data made for other settings: " + c.said +
                                       "; prepare it again with y=PREPAREdataS (stop)");
        // Stopped before the cell loop: no cell is in the grids.
        EXPECT_EQ(r.out.find("Start interpolating"), std::string::npos);
    }
}

TEST(Hostile, ReusingFilesOfAChangedPointFileOrWithoutARecordWarnsAndRuns) {
    DriveFolder d;
    prepared(d);
    const RunResult same = run(d);
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err, "");

    // The point file changed since: a warning, the prepared data as they are.
    writePoints(d, crlf({kPointHeader}) + crlf(defaultPoints()) + crlf({"41.0,11.0,9,0,1,,,,,,AB,99.0,1"}));
    const RunResult changed = run(d);
    EXPECT_EQ(changed.status, 0);
    EXPECT_EQ(changed.err, "warning: the point data file " + kWork +
                               "ADR_WWD.txt has changed since the data were prepared; the prepared data do not "
                               "show it until they are prepared again with y=PREPAREdataS\n");
    EXPECT_EQ(changed.out, same.out);

    // Files prepared by an older build: as before, with a warning.
    std::filesystem::remove(d.work("_iXprep.tmp"));
    const RunResult older = run(d);
    EXPECT_EQ(older.status, 0);
    EXPECT_EQ(older.err.rfind("warning: the prepared files carry no record of the settings they were made for (C:\\"
                              "Thalvora\\_mv4\\_Interp\\_iXprep.tmp)",
                              0),
              0u);
    EXPECT_EQ(older.out, same.out);
}

// ------------------------------------------------ a table for another map

TEST(Hostile, ProximityTableOfAnotherMapStops) {
    struct Case {
        std::string line;  // the header line of the grid the table was made from
        std::string said;
    };
    const std::vector<Case> cases = {
        {"xllcorner     11.0", "xllcorner 11.0 where lonMN is 10"},
        {"yllcorner     39.99", "yllcorner 39.99 where latMN is 40"},
        {"cellsize      0.4", "cellsize 0.4 where dgCELLsz is 0.5"},
        {"cellsize      0.502", "cellsize 0.502 where dgCELLsz is 0.5"},
        {"ncols         5", "ncols 5 where nCOLS is 4"},
    };
    for (const char* prepare : {"y", "n"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(prepare) + c.line);
            DriveFolder d;
            if (std::string(prepare) == "n") prepared(d);
            else writeWorkArea(d);
            std::vector<std::string> h = kProximityHeader;
            for (std::string& l : h)
                if (l.substr(0, 5) == c.line.substr(0, 5)) l = c.line;
            d.write(kHeader, crlf(h));
            const RunResult r = run(d);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(lastLine(r.out), " Proximity table made for another map: " + kTable + " has " + c.said + " (" +
                                           kHeader + "); run prx_prep on the grid of this map (stop)");
            if (std::string(prepare) == "y") {
                EXPECT_FALSE(d.exists(kWork + "_iXdata.tmp")) << "prepared all the same";
            }
        }
    }
    // Within a hundredth of a cell, and a centre given for the corner: the same map.
    DriveFolder same;
    writeWorkArea(same);
    const RunResult plain = run(same);
    same.write(kHeader, crlf({"NCOLS 4", "NROWS 4", "XLLCENTER 10.25", "YLLCORNER 40.004", "CELLSIZE 0.5",
                              "NODATA_VALUE -9999"}));
    const RunResult close = run(same);
    EXPECT_EQ(close.status, 0);
    EXPECT_EQ(close.out, plain.out);
    // Without the header (a table of an older converter): as before, with a warning.
    DriveFolder d;
    writeWorkArea(d);
    std::filesystem::remove(d.path(kHeader));
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "warning: no header beside the proximity table " + kTable + " (" + kHeader +
                         "): the map it was made for is not checked; run prx_prep again to make one\n");
}

// ------------------------------------------------ the converter's table

const std::string kFourCells = "ncols 2\nnrows 2\nxllcorner 10\nyllcorner 40\ncellsize 0.5\nNODATA_value -9999\n";

TEST(Hostile, ConverterReplacesTheTableOnlyWhenTheNewOneIsWhole) {
    DriveFolder d;
    d.write(kGrid, kFourCells + "0.5 1 \n2 3 \n");
    ASSERT_EQ(runConverter(d, "ADR\n\n").status, 0);
    const std::string earlier = d.read(kTable);
    EXPECT_EQ(d.read(kHeader), "ncols 2\r\nnrows 2\r\nxllcorner 10\r\nyllcorner 40\r\ncellsize 0.5\r\n"
                               "NODATA_value -9999\r\n");

    // A reader that holds the earlier table open keeps reading it whole.
    const int held = ::open(d.path(kTable).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    d.write(kGrid, kFourCells + "4 5 6 7\n");
    ASSERT_EQ(runConverter(d, "ADR\n\n").status, 0);
    char buf[64] = {};
    EXPECT_EQ(::pread(held, buf, sizeof buf, 0), 32);
    EXPECT_EQ(std::string(buf, 32), earlier);
    ::close(held);
    EXPECT_EQ(d.read(kTable), crlf({" 4.000", " 5.000", " 6.000", " 7.000"}));
    const std::string replaced = d.read(kTable);

    // Fewer or more values than ncols x nrows: a record error, the earlier
    // table and header kept.
    for (const char* body : {"1 2 3\n", "1 2 3 4 5\n"}) {
        SCOPED_TRACE(body);
        d.write(kGrid, kFourCells + body);
        const RunResult r = runConverter(d, "ADR\n\n");
        EXPECT_EQ(r.status, 2);
        const std::string n = std::string(body) == "1 2 3\n" ? "3" : "5";
        EXPECT_EQ(r.err, "grid holds " + n + " values for 4 cells (ncols x nrows); the earlier table is kept: " + kGrid + "\n");
        EXPECT_EQ(d.read(kTable), replaced);
        EXPECT_TRUE(d.exists(kHeader));
    }
    // Nothing is left beside the table.
    for (const auto& e : std::filesystem::directory_iterator(d.work("")))
        EXPECT_EQ(e.path().filename().string().find(".new."), std::string::npos) << e.path();
}

TEST(Hostile, ConverterCountsNotANumberAndInfinityAmongTheValuesReplaced) {
    DriveFolder d;
    d.write(kGrid, "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                   "1 nan -inf INF NaN\n");
    const RunResult r = runConverter(d, "ADR\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read(kTable), crlf({" 1.000", " 0.000", "-9.999", "99.999", " 0.000"}));
    EXPECT_EQ(lastLine(r.out), "Values replaced to fit the table: 4 ");
}

// ------------------------------------------------ signals and a closed console

TEST(Hostile, SignalAtTheConverterPromptKeepsTheEarlierTable) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        DriveFolder d;
        d.write(kTable, "earlier table\r\n");
        d.write(kGrid, kFourCells + "1 2 3 4\n");
        Started c(PRX_PREP_PATH, d, {"MV4_PAUSE_SECONDS=0"});
        c.type("ADR\n");
        ASSERT_TRUE(c.shows("process..."));
        c.signal(sig);
        EXPECT_EQ(c.wait(), 128 + sig);
        EXPECT_EQ(d.read(kTable), "earlier table\r\n");
        EXPECT_NE(c.err().find("the earlier table is kept"), std::string::npos) << c.err();
    }
}

TEST(Hostile, ClosedConsoleEndsEitherProgramCleanly) {
    DriveFolder d;
    writeWorkArea(d);
    d.write(kGrid, kFourCells + "1 2 3 4\n");
    {
        Started c(PRX_PREP_PATH, d, {"MV4_PAUSE_SECONDS=0"}, Started::Console::Closed);
        c.type("ADR\n\n");
        EXPECT_EQ(c.wait(), 128 + SIGPIPE);
        EXPECT_EQ(d.read(kTable), proximityTable(16));
        EXPECT_EQ(c.err(), "console closed (broken pipe): the run ends, its files closed; the earlier table is kept\n");
    }
    {
        Started c(MV4_DEZU_PATH, d, {"MV4_PAUSE_SECONDS=0"}, Started::Console::Closed);
        c.type(kAnswers);
        EXPECT_EQ(c.wait(), 128 + SIGPIPE);
        EXPECT_EQ(c.err(), "console closed (broken pipe): the run ends, its files closed\n");
    }
    {
        // "mv4_DEZu | head -1": the console goes while the run pauses after
        // its settings (read that far, so that the audit report is there
        // whatever the machine's speed); the audit report is closed whole.
        Started c(MV4_DEZU_PATH, d, {"MV4_PAUSE_SECONDS=1"}, Started::Console::HeadOne);
        c.type(kAnswers);
        EXPECT_EQ(c.headOne("End of Setup Inputs"), " \n");
        EXPECT_EQ(c.wait(), 128 + SIGPIPE);
        const std::string audit = readWork(d, "_ADR_GVLa.txt");
        EXPECT_NE(audit.find(" Echo the inputs ===="), std::string::npos) << audit;
        EXPECT_EQ(audit.substr(audit.size() - 2), "\r\n");
    }
}

TEST(Hostile, SignalDuringAPauseClosesTheAuditReportWhole) {
    DriveFolder d;
    prepared(d);
    // The run pauses after its settings echo, which the audit report holds
    // by then.
    Started c(MV4_DEZU_PATH, d, {"MV4_PAUSE_SECONDS=30"});
    c.type(kAnswers);
    ASSERT_TRUE(c.shows("End of Setup Inputs"));
    const auto from = std::chrono::steady_clock::now();
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(), 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(5));
    EXPECT_EQ(c.err(), "interrupted by SIGTERM: the run ends, its files closed\n");
    const std::string audit = readWork(d, "_ADR_GVLa.txt");
    EXPECT_EQ(audit.rfind(" Audit Report for Interpolation of Thalvora data\r\n", 0), 0u);
    EXPECT_NE(audit.find(" Echo the inputs ===="), std::string::npos) << audit;
    EXPECT_EQ(audit.substr(audit.size() - 2), "\r\n");
}

// ------------------------------------------------ inputs cut under a run

TEST(Hostile, ReliefFileCutDuringARunIsARecordErrorNotASignal) {
    DriveFolder d;
    prepared(d);
    Started c(MV4_DEZU_PATH, d, {"MV4_PAUSE_SECONDS=2"});
    c.type(kAnswers);
    ASSERT_TRUE(c.shows("Using pre-prepared input data: OK?"));
    // Cut to its first 1000 rows while the run waits: the map lies further south.
    ASSERT_EQ(::truncate(d.path(kReliefName).c_str(), 1000L * mv4test::ReliefFixture::kRecordLength), 0);
    EXPECT_EQ(c.wait(), 2);
    EXPECT_EQ(c.err(), "file cut short by another program while the run read it: " + kReliefName + "\n");
    // Every output keeps its header records.
    for (const std::string& f : kOutputs) EXPECT_FALSE(readWork(d, f).empty()) << f;
}

// ------------------------------------------------ not regular files, endless lines

TEST(Hostile, InputsThatAreNotRegularFilesAreRefused) {
    struct Case {
        std::string file;  // made a FIFO without a writer
        bool converter;
    };
    const std::vector<Case> cases = {
        {"ADR_WWD.txt", false}, {"_ADR_ZUV.SET", false}, {"_ADR_prx.tmp", false}, {"ADR_prx.asc", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DriveFolder d;
        writeWorkArea(d);
        std::filesystem::remove(d.work(c.file));
        ASSERT_EQ(::mkfifo(d.work(c.file).c_str(), 0644), 0);
        const RunResult r = c.converter ? mv4test::runConverter(d, "ADR\n\n") : run(d);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(r.err.find("not a regular file")), "not a regular file: " + kWork + c.file + "\n");
    }
    // The relief grid is refused as a grid it cannot open.
    DriveFolder d;
    writeWorkArea(d);
    std::filesystem::remove(d.path(kReliefName));
    ASSERT_EQ(::mkfifo(d.path(kReliefName).c_str(), 0644), 0);
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), " Input ETOPO2 DirAccess file not found or empty on OPEN");
}

TEST(Hostile, LinesWithoutAnEndKeepOnlyWhatCounts) {
    // A line of 64 MB in each reader of lines, under a cap of 150 MB of data
    // that a reader keeping the whole line (and growing it) does not fit in.
    // The address sanitizer's shadow memory does not fit under such a cap:
    // there the cases run without it, for their statuses alone.
#if defined(__SANITIZE_ADDRESS__)
    const std::string cap;
#else
    const std::string cap = "ulimit -d 150000; ";
#endif
    const std::string endless(64L << 20, '7');
    struct Case {
        const char* what;
        bool converter;
        int status;
    };
    for (const Case& c : {Case{"point file", false, 0}, Case{"settings file", false, 0}, Case{"grid header", true, 0}}) {
        SCOPED_TRACE(c.what);
        DriveFolder d;
        writeWorkArea(d);
        if (std::string(c.what) == "point file")
            writePoints(d, crlf({kPointHeader}) + crlf(defaultPoints()) + "40.5,10.5," + endless + "\r\n");
        if (std::string(c.what) == "settings file") {
            std::vector<std::string> s = defaultSettings();
            s.insert(s.begin() + 1, endless);
            writeSettings(d, s);
        }
        if (std::string(c.what) == "grid header")
            d.write(kGrid, "ncols 2 " + endless + "\nnrows 2\nxllcorner 10\nyllcorner 40\ncellsize 0.5\n"
                           "NODATA_value -9999\n1 2 3 4\n");
        const std::string exe = c.converter ? PRX_PREP_PATH : MV4_DEZU_PATH;
        const RunResult r = mv4test::runProgramWithArgs(
            "/bin/sh", d, {"-c", cap + "MV4_THREADS=2 exec " + exe}, c.converter ? "ADR\n\n" : kAnswers);
        EXPECT_EQ(r.status, c.status) << r.err;
    }
}

// ------------------------------------------------ sizes no machine can meet

TEST(Hostile, SizesBeyondTheTableOrTheDiskAreRefusedBeforeAnythingIsPrepared) {
    {
        // 9999 x 9999 cells with the table of 16.
        DriveFolder d;
        writeWorkArea(d);
        std::filesystem::remove(d.path(kHeader));
        writeSettings(d, withSetting(withSetting(withSetting(defaultSettings(), "=nCOLS", "9999=nCOLS"), "=nROWS",
                                                 "9999=nROWS"),
                                     "=dgCELLsz", "0.0001  =dgCELLsz"));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "proximity table shorter than the grid (16 records for 99980001 cells): " + kTable +
                             ", record 17\n");
        EXPECT_FALSE(d.exists(kWork + "_datMTRX.tmp"));
    }
    {
        // A 4 x 4 map of 0.00001-degree cells with a 999 km radius: the
        // index over its search box would take terabytes.
        DriveFolder d;
        writeWorkArea(d);
        std::filesystem::remove(d.path(kHeader));
        writeSettings(d, withSetting(withSetting(defaultSettings(), "=dgCELLsz", "0.00001 =dgCELLsz"),
                                     "=kmSRCHradMX", "999=kmSRCHradMX"));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 1);
        const std::string said = " Not enough free space in " + kWork + " for the cell index of dgCELLsz 1e-05 over "
                                 "the search box of kmSRCHradMX 999 (up to ";
        EXPECT_EQ(lastLine(r.out).substr(0, said.size()), said);
        EXPECT_EQ(lastLine(r.out).substr(lastLine(r.out).size() - 7), " (stop)");
        EXPECT_FALSE(d.exists(kWork + "_datMTRX.tmp"));
    }
}

}  // namespace
}  // namespace reliab
