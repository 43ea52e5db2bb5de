#include "common/record_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "common/platform.h"
#include "support/test_support.h"

namespace mv4 {
namespace {

struct Files : ::testing::Test {
    mv4test::DriveFolder drive;
    std::istringstream in;
    std::ostringstream out, err;
    Platform p{in, out, err, drive.root(), 0};
    const std::string dir = "c:\\Thalvora\\_mv4\\_Interp\\";
};

// Runs of records written one after the other, whose ends fall inside
// pages, mixed with single records, reads and a run elsewhere: the file holds
// every record where it was put and keeps what an earlier file left beyond.
TEST_F(Files, RunsOfRecordsEndingInsidePagesLandWhereTheyWereWritten) {
    constexpr int L = 98;
    const std::string earlier(300 * L + 17, 'o');  // the earlier file ends in a part record
    drive.write(dir + "w.tmp", earlier);
    std::string expected = earlier;
    auto records = [&](long first, long count, char c) {
        std::string laid;
        for (long k = 0; k < count; ++k) {
            std::string rec(L, c);
            const std::string no = std::to_string(first + k);
            rec.replace(0, no.size(), no);
            laid += rec;
        }
        const auto at = static_cast<std::size_t>(first - 1) * L;
        if (expected.size() < at + laid.size()) expected.resize(at + laid.size(), '\0');
        expected.replace(at, laid.size(), laid);
        return laid;
    };
    {
        RecordFile f = RecordFile::open(p, dir + "w.tmp", L, RecordFile::Mode::ReadWrite);
        long next = 1;
        for (const long count : {7L, 50L, 1L, 13L, 2L}) {
            f.writeRecords(next, records(next, count, 'a'));
            next += count;
        }
        // A record of the last run, still held, reads as written.
        EXPECT_EQ(f.read(next - 1), records(next - 1, 1, 'a'));
        f.write(3, "single");
        expected.replace(2 * L, L, "single" + std::string(L - 6, ' '));
        f.writeRecords(next, records(next, 40, 'b'));
        next += 40;
        f.writeRecords(200, records(200, 3, 'c'));  // elsewhere
        f.writeRecords(next, records(next, 5, 'd'));
        // A run beyond the end of the earlier file.
        f.writeRecords(290, records(290, 45, 'e'));
        f.close();
    }
    EXPECT_EQ(drive.read(dir + "w.tmp"), expected);
}

TEST(DriveMapping, BackslashesAndDriveLetter) {
    EXPECT_EQ(mapDrivePath("c:\\Thalvora\\_mv4\\_Interp\\_ADR_ZUV.SET", "/data/c"),
              "/data/c/Thalvora/_mv4/_Interp/_ADR_ZUV.SET");
    EXPECT_EQ(mapDrivePath("C:\\Thalvora\\_mv4\\_Bathy\\_Etopo2\\ETOPO2.dab", "/data/c/"),
              "/data/c/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab");
    EXPECT_EQ(mapDrivePath("c:\\x\\AB _GVLa.txt", "."), "./x/AB _GVLa.txt");
}

TEST_F(Files, SequentialWriteEndsRecordsWithCrLfAndRewrites) {
    {
        TextWriter w = TextWriter::create(p, dir + "t.txt");
        w.record("first line that is long");
        w.close();
    }
    {
        TextWriter w = TextWriter::create(p, dir + "t.txt");
        w.record(" a");
        w.record("");
    }  // the destructor flushes
    EXPECT_EQ(drive.read(dir + "t.txt"), " a\r\n\r\n");
}

// A large earlier file written over in place holds exactly the new records
// at the end, whether they are fewer or more than the earlier ones, laid out
// one at a time or in long runs, and whether the writer is closed or dropped.
TEST_F(Files, OverwritingAnEarlierLargeFileLeavesOnlyTheNewRecords) {
    struct Case {
        std::size_t earlier;  // characters of the earlier file
        long records;         // new records of 85 characters
        long perRun;          // records handed over at once (1: one at a time)
        bool close;
    };
    const Case cases[] = {{std::size_t{3} << 20, 1000, 1, true},   {std::size_t{3} << 20, 30000, 700, true},
                          {std::size_t{1} << 20, 30000, 1, false}, {std::size_t{5} << 20, 20001, 3000, false},
                          {100, 5000, 250, true}};
    for (const Case& c : cases) {
        drive.write(dir + "h.TXT", std::string(c.earlier, 'o'));
        std::string expected;
        {
            TextWriter w = TextWriter::overwriting(p, dir + "h.TXT");
            std::string run;
            for (long k = 0; k < c.records; ++k) {
                std::string rec = std::to_string(k);
                rec.resize(85, static_cast<char>('a' + k % 26));
                expected += rec + "\r\n";
                if (c.perRun == 1) {
                    w.record(rec);
                    continue;
                }
                run += rec + "\r\n";
                if ((k + 1) % c.perRun == 0 || k + 1 == c.records) {
                    w.appendRecords(run);
                    run.clear();
                }
            }
            if (c.close) w.close();
        }
        EXPECT_EQ(drive.read(dir + "h.TXT"), expected) << c.earlier << " " << c.records << " " << c.perRun;
    }
}

TEST_F(Files, SequentialReadTakesLfOrCrLfAndALastLineWithoutLf) {
    drive.write(dir + "r.txt", "one\r\ntwo\n\nlast");
    TextReader r = TextReader::open(p, dir + "r.txt");
    std::string line;
    std::vector<std::string> got;
    while (r.next(line)) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "", "last"}));
    EXPECT_EQ(r.recordsRead(), 4);
}

TEST_F(Files, ReadingNeverCreatesAFile) {
    EXPECT_FALSE(TextReader::exists(p, dir + "missing.txt"));
    try {
        TextReader::open(p, dir + "missing.txt");
        FAIL() << "no error";
    } catch (const RecordError& e) {
        EXPECT_EQ(std::string(e.what()), "file not found: c:\\Thalvora\\_mv4\\_Interp\\missing.txt");
    }
    EXPECT_THROW(RecordFile::open(p, dir + "missing.tmp", 9, RecordFile::Mode::ReadOnly), RecordError);
    EXPECT_FALSE(drive.exists(dir + "missing.txt"));
    EXPECT_FALSE(drive.exists(dir + "missing.tmp"));
}

TEST_F(Files, RecordAddressedTextFile) {
    {
        RecordFile f = RecordFile::open(p, dir + "r.tmp", 6, RecordFile::Mode::ReadWrite);
        f.write(1, "a");
        f.write(3, "cccccc");
        f.write(2, "bb");
        EXPECT_THROW(f.write(1, "toolong"), RecordError);
        f.close();
    }
    EXPECT_EQ(drive.read(dir + "r.tmp"), "a     bb    cccccc");
    {
        // Reopening keeps earlier records; a write extends the file.
        RecordFile f = RecordFile::open(p, dir + "r.tmp", 6, RecordFile::Mode::ReadWrite);
        f.write(2, "B");
        f.close();
    }
    RecordFile f = RecordFile::open(p, dir + "r.tmp", 6, RecordFile::Mode::ReadOnly);
    EXPECT_EQ(f.records(), 3);
    EXPECT_EQ(f.read(2), "B     ");
    try {
        f.read(4);
        FAIL() << "no error";
    } catch (const RecordError& e) {
        EXPECT_EQ(e.record, 4);
        EXPECT_EQ(std::string(e.what()),
                  "record beyond the end of the file: c:\\Thalvora\\_mv4\\_Interp\\r.tmp, record 4");
    }
    std::string_view rec;
    EXPECT_FALSE(f.tryRead(0, rec));
    EXPECT_TRUE(f.tryRead(3, rec));
    EXPECT_EQ(rec, "cccccc");

    // Mapped page by page as it is read, the file reads the same.
    RecordFile asRead = RecordFile::open(p, dir + "r.tmp", 6, RecordFile::Mode::ReadOnly, RecordFile::Pages::AsRead);
    EXPECT_EQ(asRead.records(), 3);
    for (long n = 1; n <= 3; ++n) EXPECT_EQ(asRead.read(n), f.read(n)) << n;
    EXPECT_FALSE(asRead.tryRead(4, rec));
}

TEST_F(Files, BinaryRecordsAndShortRecords) {
    drive.write(dir + "b.dab", std::string("\x01\x02\x03\x04\x05", 5));
    BinaryRecordFile b;
    ASSERT_TRUE(b.open(p, dir + "b.dab", 2));
    EXPECT_EQ(b.records(), 2);
    EXPECT_EQ(b.record(2)[0], 3);
    EXPECT_THROW(b.record(3), RecordError);  // only one byte of record 3
    BinaryRecordFile missing;
    EXPECT_FALSE(missing.open(p, dir + "none.dab", 2));
}

TEST_F(Files, CreatingInAMissingFolderIsARecordError) {
    EXPECT_THROW(TextWriter::create(p, "c:\\no\\such\\folder\\x.txt"), RecordError);
}

TEST(PlatformConsole, ReadLineDropsCarriageReturnAndReportsTheEnd) {
    std::istringstream in("adr\r\n12");
    std::ostringstream out, err;
    Platform p(in, out, err, ".", 0);
    std::string line;
    EXPECT_TRUE(p.readLine(line));
    EXPECT_EQ(line, "adr");
    EXPECT_TRUE(p.readLine(line));
    EXPECT_EQ(line, "12");
    EXPECT_FALSE(p.readLine(line));
}

}  // namespace
}  // namespace mv4

namespace mv4 {
namespace {

TEST_F(Files, LongLinesKeepTheirFirstCharactersAndACrOnlyAtTheEnd) {
    const std::string keep(TextReader::kKeptChars, 'a');
    // Cut lines: the rest passed over, a CR beyond the kept part not taken
    // for the line end; a line of exactly the kept length with its CR LF.
    drive.write(dir + "long.txt", keep + "bbb\r\n" + std::string(TextReader::kKeptChars - 1, 'c') + "\r\r\n" + keep +
                                      "\r\n" + "x\r\n");
    TextReader r = TextReader::open(p, dir + "long.txt");
    std::string line;
    std::vector<std::string> got;
    while (r.next(line)) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{keep, std::string(TextReader::kKeptChars - 1, 'c') + "\r", keep, "x"}));
}

TEST_F(Files, MappedFileCutShortUnderTheReaderIsARecordError) {
    installRunSignals();
    drive.write(dir + "cut.tmp", std::string(3 * 8192, 'x'));
    RecordFile f = RecordFile::open(p, dir + "cut.tmp", 8, RecordFile::Mode::ReadOnly);
    EXPECT_EQ(f.read(3000), "xxxxxxxx");
    ASSERT_EQ(::truncate(drive.path(dir + "cut.tmp").c_str(), 100), 0);
    EXPECT_EQ(f.read(2), "xxxxxxxx");
    // The read that meets the cut finds zeros, which no record holds; the
    // next read throws.
    EXPECT_EQ(std::string(f.read(3000)), std::string(8, '\0'));
    try {
        f.read(2);
        FAIL() << "read a record of a file cut short";
    } catch (const RecordError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "file cut short by another program while the run read it: " + dir + "cut.tmp, record 2");
    }
    EXPECT_TRUE(f.cutShort());
}

TEST_F(Files, ReplacingWriterLeavesTheOldFileUntilItCommits) {
    drive.write(dir + "t.txt", "old\r\n");
    {
        TextWriter w = TextWriter::replacing(p, dir + "t.txt");
        w.record("new");
        w.flush();
        EXPECT_EQ(drive.read(dir + "t.txt"), "old\r\n");
    }  // never committed
    EXPECT_EQ(drive.read(dir + "t.txt"), "old\r\n");
    TextWriter w = TextWriter::replacing(p, dir + "t.txt");
    w.record("new");
    w.commit();
    EXPECT_EQ(drive.read(dir + "t.txt"), "new\r\n");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(drive.work(""))) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace mv4
