#include "common/platform.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <istream>
#include <ostream>
#include <thread>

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

Platform::Platform(std::istream& in, std::ostream& out, std::ostream& err, std::string driveRoot,
                   int pauseSeconds, std::function<LocalTime()> clock)
    : in_(in),
      out_(out),
      err_(err),
      driveRoot_(std::move(driveRoot)),
      pauseSeconds_(pauseSeconds),
      clock_(std::move(clock)) {}

Platform Platform::fromEnvironment(std::istream& in, std::ostream& out, std::ostream& err) {
    std::string root = ".";
    if (const char* d = std::getenv("MV4_DRIVE_C"); d != nullptr && *d != '\0') root = d;
    int pause = 3;
    if (const char* p = std::getenv("MV4_PAUSE_SECONDS"); p != nullptr && *p != '\0') {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end != p && v >= 0 && v < 100000) pause = static_cast<int>(v);
    }
    return Platform(in, out, err, root, pause);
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
    if (pauseSeconds_ > 0) std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds_));
}

std::string Platform::path(std::string_view windowsName) const {
    return mapDrivePath(windowsName, driveRoot_);
}

}  // namespace mv4
