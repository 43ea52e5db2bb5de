#include "common/platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <istream>
#include <ostream>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace mv4 {

namespace {

std::string withRecord(const std::string& problem, const std::string& file, long recordNo) {
    std::string s = problem + ": " + file;
    if (recordNo > 0) s += ", record " + std::to_string(recordNo);
    return s;
}

}  // namespace

RecordError::RecordError(const std::string& problem, std::string fileName, long recordNo)
    : std::runtime_error(withRecord(problem, fileName, recordNo)),
      file(std::move(fileName)),
      record(recordNo) {}

std::string mapDrivePath(std::string_view windowsName, std::string_view driveRoot) {
    std::string_view rest = windowsName;
    if (rest.size() >= 2 && rest[1] == ':' && (rest[0] == 'c' || rest[0] == 'C')) rest.remove_prefix(2);
    std::string root(driveRoot.empty() ? std::string_view(".") : driveRoot);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string tail(rest);
    for (char& ch : tail)
        if (ch == '\\') ch = '/';
    if (!tail.empty() && tail.front() != '/') tail.insert(tail.begin(), '/');
    return root + tail;
}

LocalTime localClock() {
    std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    return LocalTime{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min};
}

ThreadSetting readThreadSetting() {
    ThreadSetting t;
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) t.cpus = CPU_COUNT(&set);
    if (t.cpus < 1) t.cpus = 1;
    const char* v = std::getenv("MV4_THREADS");
    if (v == nullptr || *v == '\0') return t;
    t.text = v;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end == v || *end != '\0' || n < 1 || n > 1024) t.invalid = true;
    else t.asked = static_cast<int>(n);
    return t;
}

Platform::Platform(std::istream& in, std::ostream& out, std::ostream& err, std::string driveRoot,
                   int pauseSeconds, std::function<LocalTime()> clock)
    : in_(in),
      out_(out),
      err_(err),
      driveRoot_(std::move(driveRoot)),
      pauseSeconds_(pauseSeconds),
      clock_(std::move(clock)) {
    notes_->warnings.setStream(&err_);
}

Platform Platform::fromEnvironment(std::istream& in, std::ostream& out, std::ostream& err) {
    std::string root = ".";
    if (const char* d = std::getenv("MV4_DRIVE_C"); d != nullptr && *d != '\0') root = d;
    int pause = 3;
    if (const char* p = std::getenv("MV4_PAUSE_SECONDS"); p != nullptr && *p != '\0') {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end != p && v >= 0 && v < 100000) pause = static_cast<int>(v);
    }
    Platform p(in, out, err, root, pause);
    p.setProgress(::isatty(1) == 0 && ::isatty(2) != 0);
    return p;
}

bool Platform::readLine(std::string& line) {
    out_.flush();
    if (!std::getline(in_, line)) {
        line.clear();
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void Platform::pause() {
    out_.flush();
    if (pauseHook_) {
        pauseHook_();
        return;
    }
    if (pauseSeconds_ > 0) std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds_));
}

namespace {

long nowMs() {
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string clockText(long ms) {
    long s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

}  // namespace

void Platform::progress(const char* stage, long done, long total) {
    if (!progressOn_) return;
    long t = nowMs();
    if (progressStage_ != stage) {
        if (progressStage_ != nullptr) progressDone();
        progressStage_ = stage;
        progressStartMs_ = t;
        progressLastMs_ = 0;
    }
    if (t - progressLastMs_ < 200 && done < total) return;
    progressLastMs_ = t;
    long elapsed = t - progressStartMs_;
    double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    char buf[160];
    std::string remaining = part > 0.0 ? clockText(static_cast<long>(static_cast<double>(elapsed) * (1.0 - part) / part)) : "?";
    std::snprintf(buf, sizeof buf, "\r%s: %ld of %ld (%.1f%%), elapsed %s, remaining %s   ", stage, done, total,
                  100.0 * part, clockText(elapsed).c_str(), remaining.c_str());
    err_ << buf << std::flush;
}

void Platform::progressDone() {
    if (!progressOn_ || progressStage_ == nullptr) return;
    err_ << '\n' << std::flush;
    progressStage_ = nullptr;
}

std::string Platform::path(std::string_view windowsName) const {
    return mapDrivePath(windowsName, driveRoot_);
}

}  // namespace mv4
