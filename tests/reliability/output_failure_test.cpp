// Files that cannot be written: a full disk (the file a symbolic link to
// /dev/full) and a working directory without write permission. The run ends
// with a record error naming the file and status 2, never as a success, and
// keeps every other file whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "reliability/work_area.h"

extern char** environ;

namespace reliab {
namespace {

namespace fs = std::filesystem;

TEST(OutputFailure, FullDiskIsARecordErrorNamingTheFile) {
    ASSERT_TRUE(fs::exists("/dev/full")) << "the test needs /dev/full";
    DriveFolder clean;
    writeWorkArea(clean);
    ASSERT_EQ(run(clean).status, 0);

    // Every file the run writes, the work files and the audit report included
    // (the saved data box is removed, not rewritten, when a preparation starts).
    const std::vector<std::string> names = {"ADR_GVL_.asc", "ADR_GVLu.asc", "ADR_ITPb.asc", "ADR_GVL_.txt",
                                            "_ADR_GVLa.txt", "ADR_GVLd.TXT", "ADR_GVLc.TXT", "_iXdata.tmp",
                                            "_datMTRX.tmp", "_iXgrid.tmp", "_iXlink.tmp"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        DriveFolder d;
        writeWorkArea(d);
        fs::create_symlink("/dev/full", d.work(name));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, 2);
        // The work files go by their fixed names, written with a capital drive letter.
        const std::string shown = name.front() == '_' && name.substr(name.size() - 4) == ".tmp"
                                      ? "C:\\Thalvora\\_mv4\\_Interp\\" + name
                                      : kWork + name;
        EXPECT_EQ(r.err, "cannot write file (No space left on device): " + shown + "\n");
    }
}

// A console on a full disk loses its text: the run ends with status 2 and
// says so, never as a success, and the files it wrote are whole.
TEST(OutputFailure, ConsoleOnAFullDiskIsAFailure) {
    ASSERT_TRUE(fs::exists("/dev/full")) << "the test needs /dev/full";
    DriveFolder clean;
    writeWorkArea(clean);
    ASSERT_EQ(run(clean).status, 0);
    DriveFolder d;
    writeWorkArea(d);
    const RunResult r = mv4test::runProgramWithArgs(MV4_DEZU_PATH, d, {"--console", "/dev/full"}, kAnswers);
    EXPECT_EQ(r.status, 2);
    // The short summary on standard error (given --console) comes after the message.
    EXPECT_EQ(r.err.rfind("cannot write the console text (it is lost): /dev/full\n", 0), 0u) << r.err;
    for (const std::string& name : kOutputs) EXPECT_EQ(readWork(d, name), readWork(clean, name)) << name;
    EXPECT_NE(readWork(d, "_ADR_GVLs.json").find("\"status\": 2,"), std::string::npos);

    d.write(kWork + "ADR_prx.asc", "ncols 2\nnrows 1\nxllcorner 10\nyllcorner 40\ncellsize 1\nNODATA_value -9\n1 2\n");
    const RunResult c = mv4test::runProgramWithArgs(PRX_PREP_PATH, d, {"--console", "/dev/full"}, "ADR\n\n");
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.err, "cannot write the console text (it is lost): /dev/full\n");
    EXPECT_EQ(readWork(d, "_ADR_prx.tmp"), " 1.000\r\n 2.000\r\n");
}

TEST(OutputFailure, FilesClosedAfterTheFailedOneKeepEveryRecord) {
    ASSERT_TRUE(fs::exists("/dev/full")) << "the test needs /dev/full";
    DriveFolder clean;
    writeWorkArea(clean);
    ASSERT_EQ(run(clean).status, 0);

    // The value grid is the first output the run end closes.
    DriveFolder d;
    writeWorkArea(d);
    fs::create_symlink("/dev/full", d.work("ADR_GVL_.asc"));
    ASSERT_EQ(run(d).status, 2);
    for (const char* name : {"ADR_GVLu.asc", "ADR_ITPb.asc", "ADR_GVL_.txt"})
        EXPECT_EQ(readWork(d, name), readWork(clean, name)) << name;
    EXPECT_EQ(mv4test::maskClock(readWork(d, "_ADR_GVLa.txt")), mv4test::maskClock(readWork(clean, "_ADR_GVLa.txt")));
}

// Runs the interpolator with the working directory made read-only; as root,
// whom permissions do not stop, the program runs as the user nobody.
RunResult runInReadOnlyFolder(const DriveFolder& d) {
    const bool root = ::geteuid() == 0;
    for (const auto& e : fs::recursive_directory_iterator(d.root()))
        fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(d.root(), fs::perms(0755));
    fs::permissions(d.work(""), fs::perms(0555));

    // A copy of the program the other user can surely reach, wherever the
    // build folder lies.
    const std::string exe = d.root() + "/mv4_DEZu";
    fs::copy_file(MV4_DEZU_PATH, exe);
    fs::permissions(exe, fs::perms(0755));

    const std::string out = d.root() + "/ro.out";
    const std::string err = d.root() + "/ro.err";
    const std::string in = d.root() + "/ro.in";
    mv4test::writeFile(in, kAnswers);
    std::vector<std::string> vars = {"MV4_DRIVE_C=" + d.root(), "MV4_PAUSE_SECONDS=0"};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("MV4_", 0) != 0) vars.push_back(*e);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) ::_exit(126);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    fs::permissions(d.work(""), fs::perms(0755));
    RunResult r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = mv4test::readFile(out);
    r.err = mv4test::readFile(err);
    return r;
}

TEST(OutputFailure, WorkingDirectoryWithoutWritePermissionIsARecordErrorNamingTheFile) {
    DriveFolder d;
    writeWorkArea(d);
    const RunResult r = runInReadOnlyFolder(d);
    ASSERT_NE(r.status, 125) << "cannot run as the user nobody";
    ASSERT_NE(r.status, 127) << "the program cannot be run as the user nobody";
    EXPECT_EQ(r.status, 2) << r.out;
    // The audit report is the first file a run writes.
    EXPECT_EQ(r.err, "cannot create file (Permission denied): " + kWork + "_ADR_GVLa.txt\n");
    EXPECT_FALSE(d.exists(kWork + "_ADR_GVLa.txt"));
}

}  // namespace
}  // namespace reliab
