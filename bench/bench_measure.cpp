// Runs one command and reports its wall time, CPU time (user + system) and
// peak memory: the largest resident set, and the largest anonymous resident
// memory (heap and stacks, without mapped files), sampled every 2 ms.
//
// Usage: bench_measure [--cpus LIST] [--limit S] [--stdin FILE] [--stdout FILE] [--stderr FILE] -- COMMAND ARGS...
//   LIST is a CPU list such as "0-14" or "0,1"; the command and every thread it
//   starts run on those CPUs only. A command still running after S seconds
//   is killed, and its exit status is given as 124.
// Prints one line: "wall_s cpu_s maxrss_kb peakanon_kb exit_status".

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool parseCpus(const std::string& list, cpu_set_t& set) {
    CPU_ZERO(&set);
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(at, end - at);
        const std::size_t dash = part.find('-');
        char* stop = nullptr;
        const long lo = std::strtol(part.c_str(), &stop, 10);
        long hi = lo;
        if (dash != std::string::npos) hi = std::strtol(part.c_str() + dash + 1, &stop, 10);
        if (lo < 0 || hi < lo || hi >= CPU_SETSIZE) return false;
        for (long c = lo; c <= hi; ++c) CPU_SET(static_cast<int>(c), &set);
        at = end + 1;
    }
    return CPU_COUNT(&set) > 0;
}

long anonKb(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "RssAnon:", 8) == 0) {
            kb = std::strtol(line + 8, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

void redirect(const char* file, int fd, int flags) {
    if (file == nullptr) return;
    const int f = ::open(file, flags, 0644);
    if (f < 0 || ::dup2(f, fd) < 0) {
        std::perror(file);
        std::_Exit(127);
    }
    ::close(f);
}

}  // namespace

int main(int argc, char** argv) {
    const char* cpus = nullptr;
    const char* in = nullptr;
    const char* out = nullptr;
    const char* err = nullptr;
    double limit = 0.0;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) break;
        if (a == "--cpus") cpus = argv[++i];
        else if (a == "--stdin") in = argv[++i];
        else if (a == "--stdout") out = argv[++i];
        else if (a == "--stderr") err = argv[++i];
        else if (a == "--limit") limit = std::strtod(argv[++i], nullptr);
        else break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: bench_measure [--cpus LIST] [--limit S] [--stdin F] [--stdout F] [--stderr F] -- CMD...\n");
        return 2;
    }
    cpu_set_t set;
    if (cpus != nullptr && !parseCpus(cpus, set)) {
        std::fprintf(stderr, "bench_measure: bad CPU list %s\n", cpus);
        return 2;
    }

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        if (cpus != nullptr && ::sched_setaffinity(0, sizeof set, &set) != 0) {
            std::perror("sched_setaffinity");
            std::_Exit(127);
        }
        redirect(in, 0, O_RDONLY);
        redirect(out, 1, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(err, 2, O_WRONLY | O_CREAT | O_TRUNC);
        ::execvp(argv[i], argv + i);
        std::perror(argv[i]);
        std::_Exit(127);
    }

    long peakAnon = 0;
    int status = 0;
    bool killed = false;
    struct rusage ru {};
    for (;;) {
        const pid_t r = ::wait4(pid, &status, WNOHANG, &ru);
        if (r == pid) break;
        if (r < 0) {
            std::perror("wait4");
            return 2;
        }
        const long kb = anonKb(pid);
        if (kb > peakAnon) peakAnon = kb;
        if (limit > 0.0 && !killed &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > limit) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    const int code = killed ? 124 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.3f %.3f %ld %ld %d\n", wall, cpu, static_cast<long>(ru.ru_maxrss), peakAnon, code);
    return 0;
}
