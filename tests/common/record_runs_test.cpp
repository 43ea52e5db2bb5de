// Reading many lines at once, writing runs of records, and rewriting a large
// earlier file: each must leave exactly what the record-by-record forms leave.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/line_ends.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "support/test_support.h"

namespace mv4 {
namespace {

struct Runs : ::testing::Test {
    mv4test::DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    Platform p{in, out, err, drive.root(), 0};
    const std::string dir = "c:\\Thalvora\\_mv4\\_Interp\\";
};

std::vector<std::string> oneByOne(const Platform& p, const std::string& name) {
    TextReader r = TextReader::open(p, name);
    std::vector<std::string> got;
    for (std::string line; r.next(line);) got.push_back(line);
    return got;
}

TEST(LineFeeds, BothFormsFindEveryLineFeedInOrderUpToTheMostAsked) {
    // Runs of text about the 64-character groups, line feeds dense and
    // sparse, the mark near the ends of the run and just outside them.
    std::mt19937 rng(11);
    std::vector<char> text(4096 + 64);
    std::vector<std::uint32_t> narrow(4096), wide(4096);
    for (int round = 0; round < 20000; ++round) {
        const auto dense = 1 + rng() % 40;
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = rng() % dense == 0 ? '\n' : "ab\r\"9"[rng() % 5];
        const std::size_t from = rng() % 300;
        const std::size_t to = from + rng() % 400;
        const std::size_t most = rng() % 4 == 0 ? 1 + rng() % 5 : 4096;
        const char mark = rng() % 2 ? '"' : 'q';
        std::vector<std::uint32_t> expected;
        bool markBefore = false;
        for (std::size_t i = from; i < to && expected.size() < most; ++i) {
            markBefore = markBefore || text[i] == mark;
            if (text[i] == '\n') expected.push_back(static_cast<std::uint32_t>(i));
        }
        bool markAnywhere = false;
        for (std::size_t i = from; i < to; ++i) markAnywhere = markAnywhere || text[i] == mark;
        for (const bool useWide : {false, true}) {
            if (useWide && !detail::wideLineFeedsHere()) continue;
            SCOPED_TRACE(useWide ? "wide" : "narrow");
            std::vector<std::uint32_t>& at = useWide ? wide : narrow;
            bool marked = false;
            const std::size_t n = (useWide ? detail::lineFeedsWide : detail::lineFeedsNarrow)(
                text.data(), from, to, at.data(), most, mark, marked);
            ASSERT_EQ(std::vector<std::uint32_t>(at.begin(), at.begin() + static_cast<long>(n)), expected)
                << "round " << round;
            // Marked where a mark stands before the last line feed put; never
            // for one outside the run.
            if (markBefore) {
                EXPECT_TRUE(marked) << "round " << round;
            }
            if (!markAnywhere) {
                EXPECT_FALSE(marked) << "round " << round;
            }
        }
    }
}

TEST_F(Runs, BlocksOfLinesAreTheLinesReadOneByOne) {
    // Lines that cross the ends of blocks, lines far longer than a block,
    // CR before LF or alone, empty lines, a last line with and without LF,
    // and lines a character either side of the kept length whose CR stands
    // just before or after its end. The header is read by itself first and
    // the lines after a run of blocks one by one again.
    const std::size_t kept = TextReader::kKeptChars;
    std::mt19937 rng(7);
    for (int round = 0; round < 16; ++round) {
        std::string text;
        const int lines = 50 + static_cast<int>(rng() % 5000);
        for (int k = 0; k < lines; ++k) {
            const int kind = static_cast<int>(rng() % 60);
            if (kind < 3) {
                text += std::string(kept - 1 + static_cast<std::size_t>(kind), 'k') + "\r" +
                        std::string(rng() % 3, 'z') + "\r\n";
                continue;
            }
            const std::size_t len = kind == 3 ? rng() % 400000 : rng() % 120;
            for (std::size_t i = 0; i < len; ++i) text.push_back("ab,\r 9-\""[rng() % 8]);
            text += rng() % 2 ? "\r\n" : "\n";
        }
        if (round % 2) text += "last\r";
        const std::string name = dir + "lines" + std::to_string(round) + ".txt";
        drive.write(name, text);
        const std::vector<std::string> expected = oneByOne(p, name);
        SCOPED_TRACE("round " + std::to_string(round));

        TextReader r = TextReader::open(p, name);
        std::vector<std::string> got;
        std::string line;
        ASSERT_TRUE(r.next(line));
        got.push_back(line);
        LineBlock block;
        const std::size_t most = 1 + rng() % 3000;
        const std::size_t bytes = round < 4 ? 1 : 1 + rng() % 300000;
        // A mark the lines hold now and then, or one they never hold.
        const char mark = round % 2 ? '9' : 'q';
        const std::size_t blocks = round % 3 == 0 ? 5 : ~std::size_t{0};
        for (std::size_t b = 0; b < blocks; ++b) {
            bool marked = true;
            const std::size_t n = r.readLines(block, most, bytes, mark, &marked);
            ASSERT_EQ(n, block.count());
            EXPECT_LE(n, most);
            if (n == 0) {
                EXPECT_TRUE(r.atEnd());
                break;
            }
            for (std::size_t k = 0; k < n; ++k) {
                got.emplace_back(block.line(k));
                // Told unmarked, no line of the block holds the mark.
                if (!marked) {
                    EXPECT_EQ(got.back().find(mark), std::string::npos) << "line " << got.size();
                }
            }
            if (mark == 'q') {
                EXPECT_FALSE(marked);
            }
            EXPECT_EQ(r.recordsRead(), static_cast<long>(got.size()));
        }
        while (r.next(line)) got.push_back(line);
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(r.bytesRead(), static_cast<long>(text.size()));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(got[k], expected[k]) << "line " << k;
    }
}

TEST_F(Runs, LinesCutByTheEndOfAReadAreTheLinesReadOneByOne) {
    // A block's first read takes the characters asked for; each file puts
    // the end of that read in a line just before its line end: a long line
    // with a CR as its last kept character, a long line with a CR just
    // after its end, a short line whose CR is the last character read.
    const std::size_t kept = TextReader::kKeptChars;
    const std::size_t bytes = std::size_t{1} << 17;
    std::string shortLines;
    while (shortLines.size() < bytes - 4) shortLines += "x\n";
    shortLines.resize(bytes - 4);
    const std::string files[] = {
        std::string(kept - 1, 'a') + "\r" + std::string(bytes - kept, 'b') + "\nnext\n",
        std::string(bytes - 1, 'c') + "\r\nnext",
        shortLines + "ab\r\r\nnext\r\n",
    };
    for (std::size_t f = 0; f < std::size(files); ++f) {
        SCOPED_TRACE("file " + std::to_string(f));
        const std::string name = dir + "cut" + std::to_string(f) + ".txt";
        drive.write(name, files[f]);
        TextReader r = TextReader::open(p, name);
        LineBlock block;
        std::vector<std::string> got;
        for (std::size_t n; (n = r.readLines(block, 1 << 20, bytes)) > 0;)
            for (std::size_t k = 0; k < n; ++k) got.emplace_back(block.line(k));
        EXPECT_EQ(got, oneByOne(p, name));
    }
}

TEST_F(Runs, BlocksOfLinesFromAFileThatGrowsOrIsCutShortWhileItIsRead) {
    // Lines written after the reading began are read; lines cut off before
    // the reader reached them are not, and the line the cut ends in is the
    // last line.
    std::string text;
    for (int k = 0; k < 40000; ++k) text += std::to_string(k) + ",4" + std::string(k % 50, '5') + "\r\n";
    const std::string more = "40000,4\r\nlast,4";
    const std::size_t cut = text.size() / 2 + 3;
    for (const bool grows : {true, false}) {
        SCOPED_TRACE(grows ? "grows" : "cut short");
        const std::string name = dir + "moving.txt";
        drive.write(name, text);
        TextReader r = TextReader::open(p, name);
        LineBlock block;
        std::vector<std::string> got;
        std::size_t n = r.readLines(block, 100, 1);
        for (std::size_t k = 0; k < n; ++k) got.emplace_back(block.line(k));
        ASSERT_LT(r.bytesRead(), static_cast<long>(cut) - (1L << 16));
        if (grows) {
            std::ofstream(p.path(name), std::ios::binary | std::ios::app) << more;
        } else {
            ASSERT_EQ(::truncate(p.path(name).c_str(), static_cast<off_t>(cut)), 0);
        }
        while ((n = r.readLines(block, 1000, 1 << 16)) > 0)
            for (std::size_t k = 0; k < n; ++k) got.emplace_back(block.line(k));
        drive.write(dir + "expected.txt", grows ? text + more : text.substr(0, cut));
        EXPECT_EQ(got, oneByOne(p, dir + "expected.txt"));
    }
}

TEST_F(Runs, RunsAndFillsOfRecordsAreTheRecordsWrittenOneByOne) {
    // A file left by an earlier, longer run keeps its records beyond the new ones.
    const std::string old(40 * 9, 'x');
    for (const char* f : {"one.tmp", "runs.tmp"}) drive.write(dir + f, old);
    {
        RecordFile one = RecordFile::open(p, dir + "one.tmp", 9, RecordFile::Mode::ReadWrite);
        RecordFile runs = RecordFile::open(p, dir + "runs.tmp", 9, RecordFile::Mode::ReadWrite);
        for (long k = 3; k <= 20000; ++k) one.write(k, "        0");
        runs.fill(3, 20000, "        0");
        std::string laid;
        for (long k = 5; k <= 12; ++k) {
            one.write(k, std::to_string(k));
            laid += std::to_string(k) + std::string(9 - std::to_string(k).size(), ' ');
        }
        runs.writeRecords(5, laid);
        one.write(30000, "-1");
        runs.fill(30000, 30000, "-1");
        runs.fill(7, 6, "none");  // an empty range writes nothing
        EXPECT_EQ(runs.read(12), one.read(12));
        EXPECT_EQ(runs.records(), 30000);
        EXPECT_THROW(runs.writeRecords(0, std::string(9, ' ')), RecordError);
        EXPECT_THROW(runs.writeRecords(1, std::string(10, ' ')), RecordError);
        EXPECT_THROW(runs.fill(1, 2, "ten digits"), RecordError);
    }
    EXPECT_EQ(drive.read(dir + "runs.tmp"), drive.read(dir + "one.tmp"));
}

TEST_F(Runs, RewritingALargeFileLeavesOnlyTheNewRecordsUnderTheSameMode) {
    const std::string name = dir + "big.TXT";
    const std::string path = p.path(name);
    drive.write(name, std::string(3u << 20, 'o'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A reader that has the earlier file open keeps reading it whole.
    const int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    {
        TextWriter w = TextWriter::create(p, name);
        w.record("new");
        w.close();
    }
    EXPECT_EQ(drive.read(name), "new\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    char c = 0;
    EXPECT_EQ(::pread(reader, &c, 1, (3 << 20) - 1), 1);
    EXPECT_EQ(c, 'o');
    ::close(reader);
}

TEST_F(Runs, ALargeFileWithASecondNameOrBehindALinkIsRewrittenInPlace) {
    const std::string name = dir + "big.TXT";
    const std::string path = p.path(name);
    drive.write(name, std::string(3u << 20, 'o'));
    const std::string other = path + ".other";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    {
        TextWriter w = TextWriter::create(p, name);
        w.record("both names");
    }
    EXPECT_EQ(drive.read(name), "both names\r\n");
    EXPECT_EQ(drive.read(dir + "big.TXT.other"), "both names\r\n");

    const std::string target = p.path(dir + "target.TXT");
    drive.write(dir + "target.TXT", std::string(3u << 20, 'o'));
    const std::string linked = p.path(dir + "linked.TXT");
    ASSERT_EQ(::symlink(target.c_str(), linked.c_str()), 0);
    {
        TextWriter w = TextWriter::create(p, dir + "linked.TXT");
        w.record("through the link");
    }
    EXPECT_EQ(drive.read(dir + "target.TXT"), "through the link\r\n");
}

// Sets or clears the immutable flag of a file; false where the file system
// or the user may not.
bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST_F(Runs, ALargeFileThatCannotBeWrittenStaysAsItWas) {
    const std::string name = dir + "kept.TXT";
    const std::string path = p.path(name);
    drive.write(name, std::string(3u << 20, 'o'));
    // A file without write permission stops anyone but the superuser; an
    // immutable one stops the superuser too.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const bool immutable = ::geteuid() == 0 && setImmutable(path, true);
    if (::geteuid() != 0 || immutable) {
        EXPECT_THROW(TextWriter::create(p, name), RecordError);
        if (immutable) setImmutable(path, false);
    } else {
        // A superuser who may not set the flag (as in a container) makes
        // the attempt as an ordinary user, in a child process; the folders
        // on the way are opened to it, the file and its folder stay closed.
        ASSERT_EQ(::chmod(drive.root().c_str(), 0755), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            try {
                TextWriter::create(p, name);
            } catch (const RecordError&) {
                ::_exit(0);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file was opened for writing; 2: another failure; 3: no user change";
    }
    EXPECT_EQ(drive.read(name).size(), 3u << 20);
}

}  // namespace
}  // namespace mv4
