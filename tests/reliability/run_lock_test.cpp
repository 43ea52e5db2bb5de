// Two interpolator runs on one working directory: the work files have fixed
// names, so the second is refused at once while the first holds the lock,
// and the first goes on undisturbed.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "reliability/work_area.h"

extern char** environ;

namespace reliab {
namespace {

const std::string kLock = "c:\\Thalvora\\_mv4\\_Interp\\_mv4_DEZu.lck";

// The interpolator started with its standard input on a pipe that the test
// writes the answers into later; its output goes to files in the drive folder.
class PendingRun {
public:
    explicit PendingRun(const DriveFolder& d) : out_(d.root() + "/first.out"), err_(d.root() + "/first.err") {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> vars = {"MV4_DRIVE_C=" + d.root(), "MV4_PAUSE_SECONDS=0"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string v = *e;
            if (v.rfind("MV4_", 0) != 0) vars.push_back(v);
        }
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fds[0], 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::close(fds[1]);
            char* argv[] = {const_cast<char*>(MV4_DEZU_PATH), nullptr};
            ::execve(MV4_DEZU_PATH, argv, envp.data());
            ::_exit(127);
        }
        ::close(fds[0]);
        in_ = fds[1];
    }
    ~PendingRun() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

    // Answers the prompts, ends the input and waits for the exit status.
    int finish(std::string_view answers) {
        if (::write(in_, answers.data(), answers.size()) != static_cast<ssize_t>(answers.size()))
            throw std::runtime_error("write");
        ::close(in_);
        in_ = -1;
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string out() const { return std::filesystem::exists(out_) ? mv4test::readFile(out_) : std::string(); }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::string out_, err_;
};

// True once some process holds the lock of the working directory.
bool lockHeld(const DriveFolder& d) {
    const int fd = ::open(d.path(kLock).c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

std::vector<std::string> listing(const DriveFolder& d) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d.work(""))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RunLock, SecondRunOnTheSameWorkingDirectoryIsRefusedAtOnce) {
    DriveFolder d;
    writeWorkArea(d);
    // A lock file left by an earlier run holds nothing by itself.
    d.write(kLock, "");

    PendingRun first(d);
    // The lock is taken before the banner: once the first prompt shows, it is held.
    for (int i = 0; i < 1000 && first.out().find("Which project") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(lockHeld(d)) << "the first run does not hold the lock";

    const std::vector<std::string> before = listing(d);
    const RunResult second = run(d);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, " Working directory in use by another run: " + kLock + " (stop)\n");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(listing(d), before);

    // The first run, waiting at its first prompt all along, goes on to its end.
    EXPECT_EQ(first.finish(kAnswers), 0);
    EXPECT_EQ(lastLine(first.out()), " End of program");
    EXPECT_FALSE(lockHeld(d));

    // And with the first run gone, the next one runs.
    const RunResult third = run(d);
    EXPECT_EQ(third.status, 0) << third.err;
}

}  // namespace
}  // namespace reliab
