#include "output/line_scan.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mv4 {

namespace {

// Reads up to n characters at `at`; fewer only at the end of the file or on
// a failed read, which sets `failed`.
std::size_t readFully(int fd, char* to, std::size_t n, long long at, bool& failed) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, n - got, static_cast<off_t>(at) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) failed = true;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// A read of at least this many characters is worth a thread of its own.
constexpr std::size_t kReadPiece = std::size_t{1} << 18;

}  // namespace

long long offsetAfterLines(int fd, long n) {
    if (n <= 0) return 0;
    char block[1 << 14];
    long long at = 0;
    long seen = 0;
    for (;;) {
        bool failed = false;
        const std::size_t got = readFully(fd, block, sizeof block, at, failed);
        if (got == 0) return -1;
        const char* p = block;
        const char* end = block + got;
        while (p < end) {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (lf == nullptr) break;
            p = static_cast<const char*>(lf) + 1;
            if (++seen == n) return at + (p - block);
        }
        at += static_cast<long long>(got);
    }
}

LineWindows::LineWindows(int fd, long long offset, std::size_t window, int threads)
    : LineWindows(fd, offset, window, threads, own_) {}

LineWindows::LineWindows(int fd, long long offset, std::size_t window, int threads, LargeBuffer& room,
                         Access access)
    : fd_(fd),
      pos_(offset),
      window_(std::max<std::size_t>(window, 1)),
      threads_(threads < 1 ? 1 : threads),
      buf_(room) {
    if (access != Access::mapOrRead || offset < 0) return;
    // Only a regular file has a size to map; the files read so are written
    // before and not changed while they are read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= offset) return;
    void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) return;  // read instead
    map_ = static_cast<char*>(m);
    mapSize_ = static_cast<std::size_t>(st.st_size);
    ::madvise(m, mapSize_, MADV_SEQUENTIAL);
}

LineWindows::~LineWindows() {
    if (map_ != nullptr) ::munmap(map_, mapSize_);
}

std::size_t LineWindows::readAt(char* to, std::size_t n) {
    const std::size_t pieces = std::clamp<std::size_t>(n / kReadPiece, 1, static_cast<std::size_t>(threads_));
    if (pieces == 1) return readFully(fd_, to, n, pos_, failed_);
    std::vector<std::size_t> got(pieces);
    std::vector<char> failed(pieces, 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pieces, 1),
                      [&](const tbb::blocked_range<std::size_t>& rr) {
                          for (std::size_t k = rr.begin(); k != rr.end(); ++k) {
                              const std::size_t a = n * k / pieces;
                              const std::size_t b = n * (k + 1) / pieces;
                              bool f = false;
                              got[k] = readFully(fd_, to + a, b - a, pos_ + static_cast<long long>(a), f);
                              failed[k] = f ? 1 : 0;
                          }
                      },
                      tbb::simple_partitioner());
    // What was read stops at the first piece that came back short.
    std::size_t total = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        total += got[k];
        if (failed[k]) failed_ = true;
        if (got[k] < n * (k + 1) / pieces - n * k / pieces) break;
    }
    return total;
}

bool LineWindows::next(const char*& begin, const char*& end) {
    // A mapped file is one window from the offset to its end.
    if (map_ != nullptr) {
        if (ended_) return false;
        ended_ = true;
        begin = map_ + pos_;
        end = map_ + mapSize_;
        pos_ = static_cast<long long>(mapSize_);
        return true;
    }
    // The unfinished line of the last window goes to the buffer's start.
    if (handed_ > 0) {
        std::memmove(buf_.data(), buf_.data() + handed_, carried_);
        handed_ = 0;
    }
    for (;;) {
        if (ended_) {
            if (carried_ == 0) return false;
            begin = buf_.data();
            end = begin + carried_;
            handed_ = carried_;
            carried_ = 0;
            return true;
        }
        // Left unset, the reads fill it; in huge pages, so that filling it
        // takes few page faults.
        if (buf_.size() < carried_ + window_) buf_.grow(carried_ + window_);
        const std::size_t got = readAt(buf_.data() + carried_, window_);
        pos_ += static_cast<long long>(got);
        if (got < window_) ended_ = true;
        const std::size_t have = carried_ + got;
        const char* data = buf_.data();
        // The window ends after its last line feed (or at the end of the
        // file); the rest is carried. What was carried holds no line feed.
        std::size_t cut = have;
        if (!ended_) {
            const void* lf = ::memrchr(data + carried_, '\n', got);
            if (lf == nullptr) {
                // No line ends in what was read: the line goes on into the next read.
                carried_ = have;
                continue;
            }
            cut = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
        } else if (have == 0) {
            return false;
        }
        begin = data;
        end = data + cut;
        handed_ = cut;
        carried_ = have - cut;
        return true;
    }
}

std::vector<const char*> lineRunStarts(const char* begin, const char* end, std::size_t pieces) {
    std::vector<const char*> starts{begin};
    const std::size_t size = static_cast<std::size_t>(end - begin);
    if (pieces < 1) pieces = 1;
    // Runs of fewer characters than these are not worth a task.
    constexpr std::size_t kLeast = std::size_t{1} << 16;
    pieces = std::min(pieces, std::max<std::size_t>(size / kLeast, 1));
    for (std::size_t k = 1; k < pieces; ++k) {
        const char* from = begin + size * k / pieces;
        if (from <= starts.back()) continue;
        // A run starts just after a line feed, at or after its share.
        const void* lf = std::memchr(from - 1, '\n', static_cast<std::size_t>(end - (from - 1)));
        if (lf == nullptr) break;
        const char* start = static_cast<const char*>(lf) + 1;
        if (start >= end) break;
        if (start > starts.back()) starts.push_back(start);
    }
    return starts;
}

}  // namespace mv4
