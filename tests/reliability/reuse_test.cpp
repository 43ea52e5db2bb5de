// A run that reuses the prepared files of an earlier one (n=PREPAREdataS)
// when those files are missing, cut short, left by a larger preparation, or
// when the saved data box is missing or damaged.

#include "reliability/work_area.h"

namespace reliab {
namespace {

const std::string kFixed = "C:\\Thalvora\\_mv4\\_Interp\\";

// A work area prepared by one run, with its settings switched to reuse.
void prepared(const DriveFolder& d) {
    writeWorkArea(d);
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    writeSettings(d, withSetting(defaultSettings(), "=PREPAREdataS", "n=PREPAREdataS"));
}

TEST(Reuse, MissingWorkFile) {
    struct Case {
        std::string file;
        int status;
        std::string last;  // console, for a checked stop
        std::string err;   // standard error, for a record error
    };
    const std::vector<Case> cases = {
        {"_datMTRX.tmp", 1, " Error in direct access data counting: (stop)", ""},
        {"_iXdata.tmp", 2, "", "file not found: " + kFixed + "_iXdata.tmp\n"},
        {"_iXgrid.tmp", 2, "", "file not found: " + kFixed + "_iXgrid.tmp\n"},
        {"_iXlink.tmp", 2, "", "file not found: " + kFixed + "_iXlink.tmp\n"},
        {"_iXbox.tmp", 1, " Prepared data box not found: " + kFixed + "_iXbox.tmp (stop)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DriveFolder d;
        prepared(d);
        std::filesystem::remove(d.work(c.file));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (!c.last.empty()) {
            EXPECT_EQ(lastLine(r.out), c.last);
        }
        EXPECT_FALSE(d.exists(kFixed + c.file)) << "an input file was created";
    }
}

TEST(Reuse, TruncatedWorkFileIsARecordErrorNotASuccess) {
    // Three records are left of each file. The index grid file is read by
    // the cell loop itself; records of the work data and link files that the
    // search cannot read are passed over as the search does, and the run
    // then ends with a record error naming the first of them.
    // The record named is the first beyond the cut that the cells reach.
    struct Case {
        std::string file;
        long bytes;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"_iXgrid.tmp", 27, "record beyond the end of the file: " + kFixed + "_iXgrid.tmp, record 4\n"},
        {"_iXdata.tmp", 3 * 98,
         "12 unreadable record(s) passed over by the search, the first: " + kFixed + "_iXdata.tmp, record 5\n"},
        {"_iXlink.tmp", 27,
         "12 unreadable record(s) passed over by the search, the first: " + kFixed + "_iXlink.tmp, record 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DriveFolder d;
        prepared(d);
        std::filesystem::resize_file(d.work(c.file), static_cast<std::uintmax_t>(c.bytes));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Reuse, FilesLeftByALargerPreparationGiveTheMapOfTheLastOne) {
    // A first preparation of eight samples, a second of three, then a run
    // that reuses the files: the records the larger preparation left beyond
    // the second one's are never reached.
    DriveFolder d;
    writeWorkArea(d);
    ASSERT_EQ(run(d).status, 0);
    const std::vector<std::string> pts = defaultPoints();
    writePoints(d, crlf({kPointHeader, pts[0], pts[3], pts[6]}));
    ASSERT_EQ(run(d).status, 0);
    std::vector<std::string> second;
    for (const auto& n : kOutputs) second.push_back(readWork(d, n));

    writeSettings(d, withSetting(defaultSettings(), "=PREPAREdataS", "n=PREPAREdataS"));
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t k = 0; k < kOutputs.size(); ++k) EXPECT_EQ(readWork(d, kOutputs[k]), second[k]) << kOutputs[k];
}

TEST(Reuse, PreparationThatDoesNotFinishLeavesNoDataBoxToReuse) {
    // After a sound preparation, a second one fails: with no sample, or
    // with its index link file on a full disk. The data box of the first no
    // longer belongs to the files, so the reusing run that follows stops.
    struct Case {
        const char* name;
        int status;
    };
    for (const Case& c : {Case{"no sample", 1}, Case{"index not written", 2}}) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        writeWorkArea(d);
        ASSERT_EQ(run(d).status, 0);
        ASSERT_TRUE(d.exists(kFixed + "_iXbox.tmp"));
        if (c.status == 1) {
            writePoints(d, crlf({kPointHeader}));
        } else {
            std::filesystem::remove(d.work("_iXlink.tmp"));
            std::filesystem::create_symlink("/dev/full", d.work("_iXlink.tmp"));
        }
        ASSERT_EQ(run(d).status, c.status);
        EXPECT_FALSE(d.exists(kFixed + "_iXbox.tmp"));

        writeSettings(d, withSetting(defaultSettings(), "=PREPAREdataS", "n=PREPAREdataS"));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lastLine(r.out), " Prepared data box not found: " + kFixed + "_iXbox.tmp (stop)");
    }
}

TEST(Reuse, DataBoxFileThatDoesNotHoldFourNumbersStops) {
    const std::vector<std::string> boxes = {"", " 40.2 10.2 41.8\r\n", " 40.2 10.2 41.8 11.9 12.\r\n",
                                            " 40.2 ten 41.8 11.9\r\n", std::string("\x00\x01\x02\xff", 4)};
    for (const std::string& box : boxes) {
        SCOPED_TRACE(box);
        DriveFolder d;
        prepared(d);
        d.write(kFixed + "_iXbox.tmp", box);
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lastLine(r.out), " Prepared data box not found: " + kFixed + "_iXbox.tmp (stop)");
    }
}

TEST(Reuse, DataBoxLargerThanTheIndexIsARecordError) {
    // A box that needs more index records than the index grid file holds.
    DriveFolder d;
    prepared(d);
    d.write(kFixed + "_iXbox.tmp", " 38.2 8.2 41.8 11.9\r\n");
    const RunResult r = run(d);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("record beyond the end of the file: " + kFixed + "_iXgrid.tmp, record ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace reliab
