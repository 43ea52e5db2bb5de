// Many jobs at once: each job in its own drive folder gives the same grids
// as a run on its own, a failing job is reported and fails the whole, a bad
// job list runs nothing, and the GNU parallel example of the documentation
// works as written.

#include <gtest/gtest.h>

#include <filesystem>

#include "bathymetry/relief_grid.h"
#include "tools_helpers.h"

namespace {

namespace fs = std::filesystem;
using mv4test::DriveFolder;

// Runs the job script on lists of jobs and compares its results with the same job run directly.
// The suite setup makes one source folder, one relief file and, in a second drive folder, a
// reference run of ADR with parameter 13. The tests start the script through jobs() or runScript
// and compare with the reference through expectSameAsAlone(). Each test has its own list files and
// output folder inside the shared drive folder, so none depends on another having run.
const std::string kDemo = std::string(MV4_SOURCE_DIR) + "/demo/ADR/";

// A shared source of two work areas: ADR as in the demo, and BAD, the same
// but for a settings file that the interpolator refuses.
class RunJobs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        d_ = new DriveFolder;
        src_ = d_->root() + "/source";
        relief_ = d_->root() + "/ETOPO2.dab";
        // Makes the source folder as well as BAD inside it; the generator writes its samples there
        // next.
        fs::create_directories(src_ + "/BAD");
        // No seed is given, and none is needed for the comparison: both work areas and the
        // reference run take copies of this one sample file.
        auto r = mv4test::runProgramWithArgs(DEMO_SYNTH_PATH, *d_,
                                             {"--land", kDemo + "ADR_land_2m.asc", "--relief", relief_, "--samples",
                                              src_ + "/ADR_WWD.txt", "--stations", "800"},
                                             "");
        ASSERT_EQ(r.status, 0) << r.err;
        fs::copy_file(kDemo + "_ADR_ZUV.SET", src_ + "/_ADR_ZUV.SET");
        fs::copy_file(kDemo + "ADR_prx.asc", src_ + "/ADR_prx.asc");
        std::string set = mv4test::readFile(kDemo + "_ADR_ZUV.SET");
        // Turns the y before =PREPAREdataS into Y, the letter quoted in the error that the first
        // test expects. The demo's settings must hold this exact text, as its position is used as
        // the index.
        set[set.find("y=PREPAREdataS")] = 'Y';
        mv4test::writeFile(src_ + "/BAD/_BAD_ZUV.SET", set);
        fs::copy_file(src_ + "/ADR_WWD.txt", src_ + "/BAD/BAD_WWD.txt");
        fs::copy_file(kDemo + "ADR_prx.asc", src_ + "/BAD/BAD_prx.asc");

        // The same job run on its own, for comparison.
        ref_ = new DriveFolder;
        // Copied from the shared source, not from the demo, so that the reference run reads the
        // same bytes as the jobs.
        for (const char* f : {"_ADR_ZUV.SET", "ADR_WWD.txt", "ADR_prx.asc"}) fs::copy_file(src_ + "/" + f, ref_->work(f));
        // copy_file does not create missing folders, so the relief file's folder must be there
        // first.
        fs::create_directories(fs::path(ref_->path(mv4::kReliefFile)).parent_path());
        fs::copy_file(relief_, ref_->path(mv4::kReliefFile));
        // The converter goes first, as it makes the proximity table from ADR_prx.asc. The
        // interpolator is then given the area and parameter 13, whose outputs are the SND files.
        ASSERT_EQ(mv4test::runConverter(*ref_, "ADR\n\n").status, 0);
        ASSERT_EQ(mv4test::runInterpolator(*ref_, "ADR\n13\n").status, 0);
    }
    static void TearDownTestSuite() {
        // If an assertion ended the setup early, ref_ is still null, which delete accepts.
        delete ref_;
        delete d_;
    }
    static mv4test::RunResult jobs(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--source", src_, "--relief", relief_, "--bin", MV4_BUILD_DIR};
        // The extra arguments go last, so a job list named at their end is also the last argument
        // of the script.
        args.insert(args.end(), extra.begin(), extra.end());
        return toolstest::runScript(*d_, "scripts/run_jobs.sh", args);
    }
    // Covers parameter 13 only, the one the reference was run with; the job list of the caller
    // must therefore include ADR 13.
    static void expectSameAsAlone(const std::string& results) {
        for (const char* f : {"ADR_SND_.asc", "ADR_SNDu.asc", "ADR_ITPb.asc", "ADR_SND_.txt", "ADR_SNDd.TXT"}) {
            SCOPED_TRACE(f);
            ASSERT_TRUE(fs::exists(results + "/ADR/" + f));
            EXPECT_TRUE(mv4test::readFile(results + "/ADR/" + f) == mv4test::readFile(ref_->work(f)));
        }
        // This file holds clock times, which differ from run to run, so they are masked on both
        // sides; the files above must match byte for byte.
        EXPECT_EQ(mv4test::maskClock(mv4test::readFile(results + "/ADR/_ADR_SNDa.txt")),
                  mv4test::maskClock(mv4test::readFile(ref_->work("_ADR_SNDa.txt"))));
        EXPECT_TRUE(fs::exists(results + "/ADR/ADR_SND_.prj"));
    }
    static DriveFolder* d_;
    static DriveFolder* ref_;
    static std::string src_, relief_;
};
DriveFolder* RunJobs::d_ = nullptr;
DriveFolder* RunJobs::ref_ = nullptr;
std::string RunJobs::src_, RunJobs::relief_;

TEST_F(RunJobs, JobsSideBySideGiveWhatEachGivesAloneAndAFailureFailsTheWhole) {
    const std::string out = d_->root() + "/out-list";
    // Six lines but four jobs: the comment, here with a CR LF ending, and the blank line do not
    // count.
    mv4test::writeFile(d_->root() + "/jobs.txt", "# area parameter\r\nADR 12\nADR 13\n\nADR 14\nBAD 13\n");
    auto r = jobs({"--out", out, "--jobs", "4", d_->root() + "/jobs.txt"});
    // One failed job makes the status 1, though the other three ended normally and their results
    // are kept.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("BAD 13 failed "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mv4_DEZu status 1: Bad input at PREPAREdataS (stop):Y"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run_jobs: 4 jobs, 3 ended normally, 1 failed; results in " + out + "/results\n"),
              std::string::npos) << r.out;
    expectSameAsAlone(out + "/results");
    // Files of parameters 12 and 14, gathered in the same results folder as those of 13.
    for (const char* f : {"ADR_GVL_.asc", "ADR_MUD_.asc", "ADR_MUDu.prj"}) EXPECT_TRUE(fs::exists(out + "/results/ADR/" + f)) << f;
    // Each job had its own drive folder, the relief file linked.
    EXPECT_TRUE(fs::is_symlink(out + "/runs/ADR_13/drive/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab"));
    // The name of this working file holds neither area nor parameter, so jobs sharing one drive
    // would all use the same path.
    EXPECT_TRUE(fs::exists(out + "/runs/ADR_12/drive/Thalvora/_mv4/_Interp/_iXdata.tmp"));
}

TEST_F(RunJobs, BadJobListRunsNothing) {
    const std::string out = d_->root() + "/out-bad";
    mv4test::writeFile(d_->root() + "/bad.txt", "ADR 13\nADR 99\nAD 13\nXYZ 13\nADR 13\nADR\n");
    auto r = jobs({"--out", out, d_->root() + "/bad.txt"});
    // Status 2 means that the list was refused, as against 1 for jobs that ran and failed.
    EXPECT_EQ(r.status, 2);
    const std::string list = d_->root() + "/bad.txt";
    // The whole error text is compared, so every bad line must be reported, in list order, and
    // nothing else.
    EXPECT_EQ(r.err, "run_jobs: " + list + ": line 2: parameter '99' of ADR is not one of 12-17, 19, 21-23, 25-28, 30\n"
                     "run_jobs: " + list + ": line 3: work area 'AD' is not a three-letter code\n"
                     "run_jobs: " + list + ": line 4: " + src_ + "/_XYZ_ZUV.SET: missing input of work area XYZ\n"
                     "run_jobs: " + list + ": line 5: ADR 13 is already on line 1\n"
                     "run_jobs: " + list + ": line 6: expected 'AREA PARAM', found 'ADR'\n"
                     "run_jobs: 5 bad lines in " + list + "; nothing was run\n");
    EXPECT_FALSE(fs::exists(out + "/results/ADR"));
}

TEST_F(RunJobs, GnuParallelExampleOfTheDocumentation) {
    if (std::system("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is not installed";
    const std::string out = d_->root() + "/out-parallel";
    mv4test::writeFile(d_->root() + "/jobs-parallel.txt", "ADR 13\nADR 14\n");
    // As in docs/many-runs.md, with this test's folders.
    const std::string cmd = "parallel --will-cite --colsep ' ' -j 4 bash " + std::string(MV4_SOURCE_DIR) +
                            "/scripts/run_jobs.sh --source " + src_ + " --relief " + relief_ + " --out " + out +
                            " --bin " + MV4_BUILD_DIR + " --one {1} {2} :::: " + d_->root() + "/jobs-parallel.txt";
    // A shell is needed to read the quotes in the command. The paths in it are not quoted, so the
    // test's folders must have no spaces in their names.
    auto r = mv4test::runProgramWithArgs("/bin/bash", *d_, {"-c", cmd}, "");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Each --one call handled a single job, so the totals come from this separate call, which must
    // be given the same output folder.
    auto s = toolstest::runScript(*d_, "scripts/run_jobs.sh",
                                  {"--out", out, "--summary", d_->root() + "/jobs-parallel.txt"});
    EXPECT_EQ(s.status, 0) << s.out << s.err;
    EXPECT_NE(s.out.find("run_jobs: 2 jobs, 2 ended normally, 0 failed"), std::string::npos) << s.out;
    expectSameAsAlone(out + "/results");

    // A job of the list that left no status line (killed, or never started) fails the summary.
    mv4test::writeFile(d_->root() + "/jobs-more.txt", "ADR 13\nADR 14\nADR 16\n");
    // 16 is a valid parameter that was not run into this output folder, so the list is accepted
    // and the job counts as failed: status 1, not 2.
    auto m = toolstest::runScript(*d_, "scripts/run_jobs.sh", {"--out", out, "--summary", d_->root() + "/jobs-more.txt"});
    EXPECT_EQ(m.status, 1);
    EXPECT_NE(m.out.find("ADR 16 missing: the job left no status line (it did not finish)\n"
                         "run_jobs: 3 jobs, 2 ended normally, 1 failed"), std::string::npos) << m.out;
}

}  // namespace
