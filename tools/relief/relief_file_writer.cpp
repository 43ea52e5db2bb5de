/*
 * Creates the relief file at full size as one large hole, then fills in single rows at fixed
 * offsets, so rows may come in any order. The open descriptor is the shared state: the constructor
 * sets it, writeRow needs it, and close gives it up. Call close after the last row to learn of a
 * late error, since the destructor ignores one. The free functions convert between degrees and
 * 1-based cells.
 */
#include "relief/relief_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace mv4tools {

namespace {

// Reads errno when called, so nothing that may change errno can come between the failed call and
// this.
std::runtime_error failure(const std::string& what, const std::string& path) {
    return std::runtime_error(path + ": " + what + " (" + std::strerror(errno) + ")");
}

}  // namespace

ReliefFileWriter::ReliefFileWriter(const std::string& path) : path_(path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
    }
    // A fresh file, so that rows an earlier file held do not survive as data.
    ::unlink(path.c_str());
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw failure("cannot create the relief file", path);
    if (::ftruncate(fd_, static_cast<off_t>(kRows) * kRecordLength) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here,
        // with errno kept for the message.
        int e = errno;
        ::close(fd_);
        fd_ = -1;
        errno = e;
        throw failure("cannot size the relief file", path);
    }
}

ReliefFileWriter::~ReliefFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void ReliefFileWriter::writeRow(int r, const std::vector<int16_t>& values) {
    if (r < 1 || r > kRows) throw std::runtime_error(path_ + ": row " + std::to_string(r) + " outside 1..5400");
    if (values.size() != static_cast<std::size_t>(kCols))
        throw std::runtime_error(path_ + ": row " + std::to_string(r) + " does not hold 10800 values");
    bool allZero = true;
    for (int16_t v : values) {
        if (v != 0) {
            allZero = false;
            break;
        }
    }
    // Skipping relies on the row still being the hole that ftruncate left.
    if (allZero) return;
    unsigned char buf[kRowBytes];
    for (int c = 0; c < kCols; ++c) {
        auto u = static_cast<uint16_t>(values[static_cast<std::size_t>(c)]);
        // Low byte first whatever the machine's byte order: -300 is 0xFED4 and is stored as D4 FE.
        buf[2 * c] = static_cast<unsigned char>(u & 0xFFu);
        buf[2 * c + 1] = static_cast<unsigned char>(u >> 8);
    }
    off_t at = static_cast<off_t>(r - 1) * kRecordLength;
    long done = 0;
    while (done < kRowBytes) {
        ssize_t n = ::pwrite(fd_, buf + done, static_cast<std::size_t>(kRowBytes - done), at + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failure("cannot write row " + std::to_string(r), path_);
        }
        done += n;
    }
    ++rowsWritten_;
}

void ReliefFileWriter::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before closing, so the destructor cannot close the same descriptor again.
    fd_ = -1;
    if (::close(fd) != 0) throw failure("cannot close the relief file", path_);
}

// Latitude 59.99 gives floor(900.3) + 1 = row 901, whose centre is 59.9833. Results are not
// clamped: -90 gives 5401.
int reliefRowOf(double lat) { return static_cast<int>(std::floor((90.0 - lat) * 30.0)) + 1; }
int reliefColOf(double lon) { return static_cast<int>(std::floor((lon + 180.0) * 30.0)) + 1; }
double reliefRowCentre(int r) { return 90.0 - (r - 0.5) / 30.0; }
double reliefColCentre(int c) { return -180.0 + (c - 0.5) / 30.0; }

}  // namespace mv4tools
