#include "common/record_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include "common/line_ends.h"

namespace mv4 {

namespace {

constexpr std::size_t kWriteBuffer = TextWriter::kBufferSize;
constexpr std::size_t kReadBuffer = 1 << 16;

std::string why(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

void writeAll(int fd, const char* data, std::size_t n, const std::string& name) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw RecordError(why("cannot write file"), name);
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void pwriteAll(int fd, const char* data, std::size_t n, off_t at, const std::string& name) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, data, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw RecordError(why("cannot write file"), name);
        }
        data += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
}

// Writes the n bytes of `first` and then the m bytes of `second` from
// offset `at`, in one call where the system takes them all.
void pwrite2All(int fd, const char* first, std::size_t n, const char* second, std::size_t m, off_t at,
                const std::string& name) {
    while (n > 0) {
        iovec v[2] = {{const_cast<char*>(first), n}, {const_cast<char*>(second), m}};
        const ssize_t w = ::pwritev(fd, v, m > 0 ? 2 : 1, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw RecordError(why("cannot write file"), name);
        }
        at += w;
        const auto done = static_cast<std::size_t>(w);
        if (done >= n) {
            // The rest of the second part, if any, on its own.
            pwriteAll(fd, second + (done - n), m - (done - n), at, name);
            return;
        }
        first += done;
        n -= done;
    }
    pwriteAll(fd, second, m, at, name);
}

// An input is a regular file: a FIFO without a writer would wait for ever,
// and a device has no end. Opened without waiting, so that a FIFO is refused
// rather than waited for; a folder fails at its first read, as it always has.
int openForReading(const std::string& path, const std::string& name) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) throw RecordError("file not found", name);
        throw RecordError(why("cannot open file"), name);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        ::close(fd);
        throw RecordError("not a regular file", name);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}


// Truncating a file of many pages frees them one by one, which for a
// prepared file of a hundred megabytes takes tens of milliseconds. An earlier
// file of that size (a regular file, one name, that could be rewritten) is
// instead replaced by a new file of the same mode under its name, and its
// pages are freed by a task of its own while the run goes on. The new file's
// descriptor, or -1 when the file is to be truncated as usual.
int replaceLargeFile(const std::string& path) {
    constexpr off_t kLarge = off_t{1} << 20;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size < kLarge) return -1;
    // Held open, the old file's pages stay until this is closed.
    const int old = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0) return -1;
    struct stat held {};
    if (::fstat(old, &held) != 0 || held.st_ino != st.st_ino || held.st_dev != st.st_dev || ::unlink(path.c_str()) != 0) {
        ::close(old);
        return -1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (fd >= 0) ::fchmod(fd, st.st_mode & 07777);
    // On a thread of its own, so that a close never waits for the work of a
    // parallel pass, nor that work for a close; a run on one CPU has no
    // thread to spare and closes it here.
    if (tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) < 2) {
        ::close(old);
        return fd;
    }
    try {
        static tbb::task_arena closing(1, 0);
        closing.enqueue([old] { ::close(old); });
    } catch (...) {
        ::close(old);
    }
    return fd;
}

}  // namespace

// ---------------------------------------------------------------- TextWriter

TextWriter TextWriter::create(const Platform& p, std::string windowsName) {
    TextWriter t;
    std::string path = p.path(windowsName);
    t.name_ = std::move(windowsName);
    t.fd_ = replaceLargeFile(path);
    if (t.fd_ < 0) t.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t.fd_ < 0) throw RecordError(why("cannot create file"), t.name_);
    t.buf_.reserve(kWriteBuffer + 256);
    return t;
}

TextWriter TextWriter::overwriting(const Platform& p, std::string windowsName) {
    constexpr off_t kLarge = off_t{1} << 20;
    const std::string path = p.path(windowsName);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size < kLarge)
        return create(p, std::move(windowsName));
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held {};
    if (fd < 0 || ::fstat(fd, &held) != 0 || held.st_ino != st.st_ino || held.st_dev != st.st_dev ||
        !S_ISREG(held.st_mode)) {
        if (fd >= 0) ::close(fd);
        return create(p, std::move(windowsName));
    }
    TextWriter t;
    t.name_ = std::move(windowsName);
    t.fd_ = fd;
    t.inPlace_ = true;
    t.buf_.reserve(kWriteBuffer + 256);
    return t;
}

void TextWriter::writeInPlace(std::string_view more, bool all) {
    constexpr std::size_t kPage = 4096;
    const std::size_t held = buf_.size();
    const std::size_t end = written_ + held + more.size();
    const std::size_t upTo = all ? end : end / kPage * kPage;
    if (upTo <= written_) {
        buf_.append(more);
        return;
    }
    const std::size_t now = upTo - written_;
    const std::size_t fromBuffer = std::min(now, held);
    pwrite2All(fd_, buf_.data(), fromBuffer, more.data(), now - fromBuffer, static_cast<off_t>(written_), name_);
    written_ = upTo;
    // What is left: the end of the buffer (only where `more` is empty) or of `more`.
    if (fromBuffer < held) {
        buf_.erase(0, fromBuffer);
        buf_.append(more);
    } else {
        buf_.assign(more.substr(now - held));
    }
}

TextWriter TextWriter::replacing(const Platform& p, std::string windowsName) {
    TextWriter t;
    t.finalPath_ = p.path(windowsName);
    t.name_ = std::move(windowsName);
    const std::size_t slash = t.finalPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : t.finalPath_.substr(0, slash);
    const std::string base = slash == std::string::npos ? t.finalPath_ : t.finalPath_.substr(slash + 1);
    std::string pattern = folder + "/." + base + ".new.XXXXXX";
    t.fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (t.fd_ < 0) throw RecordError(why("cannot create file"), t.name_);
    t.tempPath_ = pattern;
    // The new file takes the mode of the one it replaces.
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(t.finalPath_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    ::fchmod(t.fd_, mode);
    t.buf_.reserve(kWriteBuffer + 256);
    return t;
}

void TextWriter::commit() {
    if (tempPath_.empty()) {
        close();
        return;
    }
    flush();
    if (::fsync(fd_) != 0) throw RecordError(why("cannot write file"), name_);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) throw RecordError(why("cannot close file"), name_);
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) throw RecordError(why("cannot replace file"), name_);
    tempPath_.clear();
    // The new name made lasting too.
    const std::size_t slash = finalPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : finalPath_.substr(0, slash);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

TextWriter TextWriter::inMemory(std::string windowsName) {
    TextWriter t;
    t.name_ = std::move(windowsName);
    t.memory_ = true;
    return t;
}

TextWriter::TextWriter(TextWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      memory_(std::exchange(o.memory_, false)),
      inPlace_(std::exchange(o.inPlace_, false)),
      written_(std::exchange(o.written_, 0)),
      started_(std::exchange(o.started_, 0)),
      name_(std::move(o.name_)),
      buf_(std::move(o.buf_)),
      tempPath_(std::exchange(o.tempPath_, {})),
      finalPath_(std::move(o.finalPath_)) {}

TextWriter& TextWriter::operator=(TextWriter&& o) noexcept {
    if (this != &o) {
        try {
            close();
        } catch (...) {
        }
        fd_ = std::exchange(o.fd_, -1);
        memory_ = std::exchange(o.memory_, false);
        inPlace_ = std::exchange(o.inPlace_, false);
        written_ = std::exchange(o.written_, 0);
        started_ = std::exchange(o.started_, 0);
        name_ = std::move(o.name_);
        buf_ = std::move(o.buf_);
        tempPath_ = std::exchange(o.tempPath_, {});
        finalPath_ = std::move(o.finalPath_);
    }
    return *this;
}

TextWriter::~TextWriter() {
    try {
        close();
    } catch (...) {
        // A run that stops keeps what could be written.
    }
}

void TextWriter::throwClosed() const { throw RecordError("write to a closed file", name_); }

void TextWriter::record(std::string_view text) {
    if (fd_ < 0 && !memory_) throwClosed();
    buf_.append(text);
    buf_.append("\r\n");
    if (buf_.size() >= kWriteBuffer && !memory_) flush();
}

void TextWriter::appendRecords(std::string_view laidOut) {
    if (fd_ < 0 && !memory_) throw RecordError("write to a closed file", name_);
    if (inPlace_ && laidOut.size() >= kWriteBuffer / 4 && buf_.size() + laidOut.size() >= kWriteBuffer) {
        writeInPlace(laidOut, false);
        return;
    }
    if (!memory_ && laidOut.size() >= kWriteBuffer / 4 && buf_.size() + laidOut.size() >= kWriteBuffer) {
        // A long run goes to the file as it stands, behind what is buffered.
        flush();
        writeOut(laidOut.data(), laidOut.size());
        return;
    }
    buf_.append(laidOut);
    if (buf_.size() >= kWriteBuffer && !memory_) flush();
}

void TextWriter::flush() {
    if (fd_ < 0 || buf_.empty()) return;
    if (inPlace_) {
        writeInPlace({}, false);
        return;
    }
    std::string pending;
    pending.swap(buf_);
    writeOut(pending.data(), pending.size());
    pending.clear();
    buf_.swap(pending);
}

void TextWriter::writeOut(const char* data, std::size_t n) {
    writeAll(fd_, data, n, name_);
    if (tempPath_.empty()) return;
    written_ += n;
    constexpr std::size_t kStartEvery = std::size_t{1} << 20;
    if (written_ - started_ >= kStartEvery) {
        // Only a start: the pages are written while the run goes on, and a
        // failure shows at the sync of commit().
        ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                          SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
}

void TextWriter::close() {
    memory_ = false;
    if (!tempPath_.empty()) {
        // A new file never committed: the file it was to replace stays.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return;
    }
    if (fd_ < 0) return;
    int fd = fd_;
    try {
        if (inPlace_) {
            // Every record, then the end of the earlier file cut off.
            writeInPlace({}, true);
            inPlace_ = false;
            if (::ftruncate(fd, static_cast<off_t>(written_)) != 0) throw RecordError(why("cannot write file"), name_);
        }
        flush();
    } catch (...) {
        // What was written stands without the end of the earlier file.
        if (inPlace_) (void)::ftruncate(fd, static_cast<off_t>(written_));
        inPlace_ = false;
        ::close(fd);
        fd_ = -1;
        throw;
    }
    fd_ = -1;
    if (::close(fd) != 0) throw RecordError(why("cannot close file"), name_);
}

// ---------------------------------------------------------------- TextReader

TextReader TextReader::open(const Platform& p, std::string windowsName) {
    TextReader t;
    std::string path = p.path(windowsName);
    t.name_ = std::move(windowsName);
    t.fd_ = openForReading(path, t.name_);
    struct stat st {};
    if (::fstat(t.fd_, &st) == 0) t.size_ = static_cast<long>(st.st_size);
    t.buf_.resize(kReadBuffer);
    return t;
}

bool TextReader::exists(const Platform& p, std::string_view windowsName) {
    std::string path = p.path(windowsName);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

TextReader::TextReader(TextReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      name_(std::move(o.name_)),
      buf_(std::move(o.buf_)),
      pos_(o.pos_),
      end_(o.end_),
      eof_(o.eof_),
      count_(o.count_),
      taken_(o.taken_),
      size_(o.size_),
      keep_(o.keep_) {}

TextReader& TextReader::operator=(TextReader&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
        name_ = std::move(o.name_);
        buf_ = std::move(o.buf_);
        pos_ = o.pos_;
        end_ = o.end_;
        eof_ = o.eof_;
        count_ = o.count_;
        taken_ = o.taken_;
        size_ = o.size_;
        keep_ = o.keep_;
    }
    return *this;
}

TextReader::~TextReader() { close(); }

bool TextReader::fill() {
    if (eof_ || fd_ < 0) return false;
    for (;;) {
        ssize_t r = ::read(fd_, buf_.data(), buf_.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            throw RecordError(why("cannot read file"), name_, count_ + 1);
        }
        if (r == 0) {
            eof_ = true;
            return false;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(r);
        taken_ += end_;
        return true;
    }
}

bool TextReader::next(std::string& line) {
    line.clear();
    bool any = false;
    std::size_t total = 0;  // characters of the line, kept or not
    auto take = [&](const char* from, std::size_t n) {
        if (line.size() < keep_) line.append(from, std::min(n, keep_ - line.size()));
        total += n;
    };
    for (;;) {
        if (pos_ >= end_ && !fill()) break;
        any = true;
        const char* start = buf_.data() + pos_;
        const void* nl = std::memchr(start, '\n', end_ - pos_);
        if (nl != nullptr) {
            const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
            take(start, n);
            pos_ += n + 1;
            // A CR ends the line only where the whole line was kept.
            if (total <= keep_ && !line.empty() && line.back() == '\r') line.pop_back();
            ++count_;
            return true;
        }
        take(start, end_ - pos_);
        pos_ = end_;
    }
    // Nothing after the last line feed is the end of the file; a last line
    // without one is still a record.
    if (!any) return false;
    if (total <= keep_ && !line.empty() && line.back() == '\r') line.pop_back();
    ++count_;
    return true;
}

namespace {

// Characters read at least at a time into a block of lines, and the room
// after a block's characters, cleared, that the look for line ends may load.
constexpr std::size_t kLeastBlockRead = std::size_t{1} << 14;
constexpr std::size_t kBlockPadding = 64;

}  // namespace

std::size_t TextReader::readLines(LineBlock& block, std::size_t most, std::size_t bytes, char mark, bool* marked) {
    block.count_ = 0;
    if (marked != nullptr) *marked = false;
    if (fd_ < 0 || most == 0) return 0;
    // A line not yet ended keeps at most keep_ + 1 characters (the one more
    // tells that it is longer than those kept), which leaves room to read
    // the rest of it.
    const std::size_t target = std::max(bytes, keep_ + 1 + kLeastBlockRead);
    const std::size_t pending = end_ - pos_;
    const std::size_t room = std::max(pending, target) + kLeastBlockRead;
    if (block.room_ < room) {
        block.text_ = std::make_unique_for_overwrite<char[]>(room + kBlockPadding);
        block.room_ = room;
    }
    if (block.most_ < most) {
        block.lines_ = std::make_unique_for_overwrite<LineBlock::Line[]>(most);
        block.ends_ = std::make_unique_for_overwrite<std::uint32_t[]>(most);
        block.most_ = most;
    }
    char* const t = block.text_.get();
    LineBlock::Line* const lines = block.lines_.get();
    std::uint32_t* const ends = block.ends_.get();
    // What the reader holds already comes first.
    std::memcpy(t, buf_.data() + pos_, pending);
    pos_ = end_ = 0;
    std::size_t size = pending;
    std::memset(t + size, 0, kBlockPadding);

    // The line being read starts at `from`; it is kept from `to` (before
    // `from` once a line longer than those kept left its end behind, then
    // every line after it is moved down onto the one before). No line feed
    // stands between `from` and `scan`.
    std::size_t from = 0, to = 0, scan = 0, got = 0;
    const std::size_t keep = keep_;
    bool seen = false;
    // The line from `from` to its line feed (or the end of the file) at `end`.
    auto take = [&](std::size_t end) {
        std::size_t n = end - from;
        // A CR ends the line only where the whole line is kept.
        if (n > 0 && t[end - 1] == '\r') --n;
        n = std::min(n, keep);
        if (to != from) [[unlikely]] {
            std::memmove(t + to, t + from, n);
            lines[got] = LineBlock::Line{static_cast<std::uint32_t>(to), static_cast<std::uint32_t>(n)};
            to += n;
        } else {
            lines[got] = LineBlock::Line{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(n)};
            to = end + 1;
        }
        from = end + 1;
        ++got;
    };
    try {
        for (;;) {
            const std::size_t found = lineFeeds(t, scan, size, ends, most - got, mark, seen);
            for (std::size_t k = 0; k < found; ++k) take(ends[k]);
            if (got == most) break;
            scan = size;
            // The line from `from` runs on past what is read: only its first
            // keep + 1 characters are held, and it goes where it is kept.
            const std::size_t held = std::min(size - from, keep + 1);
            if (to != from) std::memmove(t + to, t + from, held);
            from = to;
            size = scan = from + held;
            if (eof_) {
                // A last line without a line feed is still a record.
                if (size > from) {
                    take(size);
                    from = size;
                }
                break;
            }
            if (got > 0 && size >= target) break;
            const std::size_t want = std::min(room - size, std::max(target > size ? target - size : 0, kLeastBlockRead));
            const ssize_t r = ::read(fd_, t + size, want);
            if (r < 0) {
                if (errno == EINTR) continue;
                throw RecordError(why("cannot read file"), name_, count_ + static_cast<long>(got) + 1);
            }
            if (r == 0) {
                eof_ = true;
                continue;
            }
            size += static_cast<std::size_t>(r);
            taken_ += static_cast<std::size_t>(r);
            std::memset(t + size, 0, kBlockPadding);
        }
    } catch (...) {
        block.count_ = got;
        count_ += static_cast<long>(got);
        if (marked != nullptr) *marked = true;
        throw;
    }
    block.count_ = got;
    count_ += static_cast<long>(got);
    // The start of a line not yet ended, and the lines after the last one
    // taken, wait for the next read.
    const std::size_t left = size - from;
    if (buf_.size() < left) buf_.resize(left);
    std::memcpy(buf_.data(), t + from, left);
    end_ = left;
    if (marked != nullptr) *marked = seen;
    return got;
}

void TextReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---------------------------------------------------------------- RecordFile

RecordFile RecordFile::open(const Platform& p, std::string windowsName, int recordLength, Mode mode, Pages pages) {
    RecordFile f;
    f.path_ = p.path(windowsName);
    f.name_ = std::move(windowsName);
    f.reclen_ = recordLength;
    f.mode_ = mode;
    if (mode == Mode::ReadOnly) {
        int fd = openForReading(f.path_, f.name_);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            throw RecordError(why("cannot open file"), f.name_);
        }
        f.mapSize_ = static_cast<std::size_t>(st.st_size);
        if (f.mapSize_ > 0) {
            // Mapped with all its pages at once, as a rule: the readers go
            // through the records in no order, often from several threads.
            const int populate = pages == Pages::AllAtOnce ? MAP_POPULATE : 0;
            void* m = ::mmap(nullptr, f.mapSize_, PROT_READ, MAP_PRIVATE | populate, fd, 0);
            if (m == MAP_FAILED) {
                ::close(fd);
                throw RecordError(why("cannot map file"), f.name_);
            }
            f.map_ = static_cast<const char*>(m);
            f.guard_ = MappingGuard(f.map_, f.mapSize_);
        }
        ::close(fd);
    } else {
        int fd = ::open(f.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw RecordError(why("cannot open file"), f.name_);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            throw RecordError(why("cannot open file"), f.name_);
        }
        if (S_ISREG(st.st_mode)) {
            const auto size = static_cast<std::size_t>(st.st_size);
            void* m = nullptr;
            if (size > 0) m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) {
                f.fd_ = fd;
                f.wmap_ = static_cast<char*>(m);
                f.mapCap_ = size;
                f.logical_ = size;
                f.guard_ = MappingGuard(f.wmap_, size);
                f.open_ = true;
                return f;
            }
        }
        f.mem_.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < f.mem_.size()) {
            ssize_t r = ::pread(fd, f.mem_.data() + got, f.mem_.size() - got, static_cast<off_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                ::close(fd);
                throw RecordError(why("cannot read file"), f.name_);
            }
            got += static_cast<std::size_t>(r);
        }
        ::close(fd);
    }
    f.open_ = true;
    return f;
}

RecordFile::RecordFile(RecordFile&& o) noexcept
    : name_(std::move(o.name_)),
      path_(std::move(o.path_)),
      reclen_(o.reclen_),
      mode_(o.mode_),
      open_(std::exchange(o.open_, false)),
      map_(std::exchange(o.map_, nullptr)),
      mapSize_(std::exchange(o.mapSize_, 0)),
      fd_(std::exchange(o.fd_, -1)),
      wmap_(std::exchange(o.wmap_, nullptr)),
      mapCap_(std::exchange(o.mapCap_, 0)),
      logical_(std::exchange(o.logical_, 0)),
      tail_(std::move(o.tail_)),
      tailAt_(o.tailAt_),
      mem_(std::move(o.mem_)),
      dirty_(std::exchange(o.dirty_, false)),
      guard_(std::move(o.guard_)) {}

RecordFile& RecordFile::operator=(RecordFile&& o) noexcept {
    if (this != &o) {
        try {
            close();
        } catch (...) {
        }
        name_ = std::move(o.name_);
        path_ = std::move(o.path_);
        reclen_ = o.reclen_;
        mode_ = o.mode_;
        open_ = std::exchange(o.open_, false);
        map_ = std::exchange(o.map_, nullptr);
        mapSize_ = std::exchange(o.mapSize_, 0);
        fd_ = std::exchange(o.fd_, -1);
        wmap_ = std::exchange(o.wmap_, nullptr);
        mapCap_ = std::exchange(o.mapCap_, 0);
        logical_ = std::exchange(o.logical_, 0);
        tail_ = std::move(o.tail_);
        o.tail_.clear();
        tailAt_ = o.tailAt_;
        mem_ = std::move(o.mem_);
        dirty_ = std::exchange(o.dirty_, false);
        guard_ = std::move(o.guard_);
    }
    return *this;
}

RecordFile::~RecordFile() {
    try {
        close();
    } catch (...) {
        // A run that stops keeps what could be written.
    }
}

const char* RecordFile::data() const {
    if (mode_ == Mode::ReadOnly) return map_;
    return fd_ >= 0 ? wmap_ : mem_.data();
}

std::size_t RecordFile::size() const {
    if (mode_ == Mode::ReadOnly) return mapSize_;
    return fd_ >= 0 ? logical_ : mem_.size();
}

void RecordFile::grow(std::size_t need) {
    constexpr std::size_t kStep = std::size_t{1} << 16;
    std::size_t cap = std::max({need, mapCap_ + mapCap_ / 2, std::size_t{1} << 20});
    cap = (cap + kStep - 1) / kStep * kStep;
    // The file is mapCap_ long; the blocks of the rest are reserved now.
    const int rc = ::posix_fallocate(fd_, static_cast<off_t>(mapCap_), static_cast<off_t>(cap - mapCap_));
    if (rc == ENOSPC || rc == EFBIG || rc == EIO || rc == EDQUOT) {
        errno = rc;
        throw RecordError(why("cannot write file"), name_);
    }
    if (rc != 0) {
        toMemory();
        return;
    }
    void* m = wmap_ == nullptr ? ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)
                               : ::mremap(wmap_, mapCap_, cap, MREMAP_MAYMOVE);
    if (m == MAP_FAILED) {
        toMemory();
        return;
    }
    wmap_ = static_cast<char*>(m);
    mapCap_ = cap;
    if (guard_.cut()) throwCut(0);
    guard_.release();
    guard_ = MappingGuard(wmap_, mapCap_);
}

void RecordFile::flushTail() const {
    if (tail_.empty()) return;
    pwriteAll(fd_, tail_.data(), tail_.size(), static_cast<off_t>(tailAt_), name_);
    tail_.clear();
}

// Leaves the mapping for the contents in memory, written out at flush.
void RecordFile::toMemory() {
    flushTail();
    mem_.assign(wmap_, wmap_ + logical_);
    if (guard_.cut()) throwCut(0);
    guard_.release();
    if (wmap_ != nullptr) ::munmap(wmap_, mapCap_);
    wmap_ = nullptr;
    const int fd = std::exchange(fd_, -1);
    const bool cut = ::ftruncate(fd, static_cast<off_t>(logical_)) == 0;
    ::close(fd);
    if (!cut) throw RecordError(why("cannot write file"), name_);
    dirty_ = true;
}

bool RecordFile::tryRead(long n, std::string_view& rec) const {
    if (!open_ || n < 1 || reclen_ <= 0) return false;
    const auto L = static_cast<std::size_t>(reclen_);
    const auto at = static_cast<std::size_t>(n - 1) * L;
    if (at + L > size() || at / L != static_cast<std::size_t>(n - 1)) return false;
    // A file cut short under the run reads as zeros past its new end, which
    // no record holds; the read after the one that met the cut throws.
    if (guard_.cut()) [[unlikely]] throwCut(n);
    if (!tail_.empty()) [[unlikely]] flushTail();
    rec = std::string_view(data() + at, L);
    return true;
}

void RecordFile::throwCut(long n) const {
    throw RecordError("file cut short by another program while the run read it", name_, n);
}

std::string_view RecordFile::read(long n) const {
    std::string_view rec;
    if (!tryRead(n, rec)) {
        if (!open_) throw RecordError("read from a closed file", name_, n);
        throw RecordError("record beyond the end of the file", name_, n);
    }
    return rec;
}

void RecordFile::write(long n, std::string_view fields) {
    if (!open_) throw RecordError("write to a closed file", name_, n);
    if (mode_ == Mode::ReadOnly) throw RecordError("write to a file opened for reading", name_, n);
    if (n < 1) throw RecordError("record number out of range", name_, n);
    const auto L = static_cast<std::size_t>(reclen_);
    if (fields.size() > L) throw RecordError("record longer than its record length", name_, n);
    const auto at = static_cast<std::size_t>(n - 1) * L;
    // Records never written read as what the file system leaves there: zeros.
    if (fd_ >= 0 && at + L > mapCap_) grow(at + L);
    if (!tail_.empty()) [[unlikely]] flushTail();
    char* dst = nullptr;
    if (fd_ >= 0) {
        logical_ = std::max(logical_, at + L);
        dst = wmap_ + at;
    } else {
        if (at + L > mem_.size()) mem_.resize(at + L, '\0');
        dst = mem_.data() + at;
    }
    std::memcpy(dst, fields.data(), fields.size());
    std::memset(dst + fields.size(), ' ', L - fields.size());
    dirty_ = true;
}

std::size_t RecordFile::writeAt(long n, std::size_t bytes) {
    if (!open_) throw RecordError("write to a closed file", name_, n);
    if (mode_ == Mode::ReadOnly) throw RecordError("write to a file opened for reading", name_, n);
    if (n < 1) throw RecordError("record number out of range", name_, n);
    const auto at = static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(reclen_);
    if (fd_ >= 0 && at + bytes > mapCap_) grow(at + bytes);
    return at;
}

void RecordFile::put(std::size_t at, const char* bytes, std::size_t n) {
    if (fd_ >= 0) {
        // Written through the file, whose pages the mapping shares; this
        // spares a page fault for every page of a long run. What ends inside
        // a page waits for the run that goes on from it, so that the system
        // finds the page whole and need not read it first.
        constexpr std::size_t kPage = 4096;
        if (!tail_.empty() && at != tailAt_ + tail_.size()) flushTail();
        const std::size_t from = tail_.empty() ? at : tailAt_;
        const std::size_t end = at + n;
        const std::size_t whole = end / kPage * kPage;  // the file takes what lies before this now
        if (whole <= from) {
            if (tail_.empty()) tailAt_ = at;
            tail_.insert(tail_.end(), bytes, bytes + n);
        } else {
            // The held bytes reach `at`, and `whole` lies at or after it.
            const std::size_t now = whole - at;
            pwrite2All(fd_, tail_.data(), tail_.size(), bytes, now, static_cast<off_t>(from), name_);
            tail_.assign(bytes + now, bytes + n);
            tailAt_ = whole;
        }
        logical_ = std::max(logical_, end);
    } else {
        if (at + n > mem_.size()) mem_.resize(at + n, '\0');
        std::memcpy(mem_.data() + at, bytes, n);
    }
    dirty_ = true;
}

void RecordFile::writeRecords(long n, std::string_view laidOut) {
    const auto L = static_cast<std::size_t>(reclen_);
    if (laidOut.empty()) return;
    if (L == 0 || laidOut.size() % L != 0) throw RecordError("record longer than its record length", name_, n);
    const std::size_t at = writeAt(n, laidOut.size());
    put(at, laidOut.data(), laidOut.size());
}

void RecordFile::fill(long first, long last, std::string_view fields) {
    if (last < first) return;
    const auto L = static_cast<std::size_t>(reclen_);
    if (fields.size() > L) throw RecordError("record longer than its record length", name_, first);
    const auto count = static_cast<std::size_t>(last - first + 1);
    std::size_t at = writeAt(first, count * L);
    // The records are laid out once, a block of them at a time.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    const std::size_t perBlock = std::max<std::size_t>(1, kBlock / L);
    std::string block;
    block.reserve(std::min(count, perBlock) * L);
    for (std::size_t k = 0; k < std::min(count, perBlock); ++k) {
        block.append(fields);
        block.append(L - fields.size(), ' ');
    }
    for (std::size_t left = count; left > 0;) {
        const std::size_t n = std::min(left, perBlock);
        put(at, block.data(), n * L);
        at += n * L;
        left -= n;
    }
}

long RecordFile::records() const {
    return reclen_ > 0 ? static_cast<long>(size() / static_cast<std::size_t>(reclen_)) : 0;
}

void RecordFile::flush() {
    // A mapped file's records are in its pages already, but for those held.
    if (open_ && fd_ >= 0) flushTail();
    if (!open_ || mode_ != Mode::ReadWrite || !dirty_ || fd_ >= 0) return;
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw RecordError(why("cannot open file"), name_);
    try {
        pwriteAll(fd, mem_.data(), mem_.size(), 0, name_);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw RecordError(why("cannot close file"), name_);
    dirty_ = false;
}

void RecordFile::close() {
    if (!open_) return;
    if (fd_ >= 0) {
        // The records are in the file's pages, once the held ones are
        // written; the reserve beyond them goes.
        std::exception_ptr held;
        try {
            flushTail();
        } catch (...) {
            held = std::current_exception();
            tail_.clear();
        }
        const bool wasCut = guard_.cut();
        guard_.release();
        if (wmap_ != nullptr) ::munmap(wmap_, mapCap_);
        if (wasCut) {
            ::close(std::exchange(fd_, -1));
            wmap_ = nullptr;
            open_ = false;
            throwCut(0);
        }
        wmap_ = nullptr;
        const int fd = std::exchange(fd_, -1);
        const bool cut = ::ftruncate(fd, static_cast<off_t>(logical_)) == 0;
        const bool closed = ::close(fd) == 0;
        open_ = false;
        if (held) std::rethrow_exception(held);
        if (!cut) throw RecordError(why("cannot write file"), name_);
        if (!closed) throw RecordError(why("cannot close file"), name_);
        return;
    }
    try {
        flush();
    } catch (...) {
        open_ = false;
        mem_.clear();
        throw;
    }
    guard_.release();
    if (map_ != nullptr) ::munmap(const_cast<char*>(map_), mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    mem_.clear();
    mem_.shrink_to_fit();
    open_ = false;
}

// ---------------------------------------------------------- BinaryRecordFile

bool BinaryRecordFile::open(const Platform& p, std::string windowsName, long recordLength) {
    close();
    std::string path = p.path(windowsName);
    name_ = std::move(windowsName);
    reclen_ = recordLength;
    // Without waiting: a FIFO is not the grid, and is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) {
        void* m = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) {
            ::close(fd);
            size_ = 0;
            return false;
        }
        map_ = static_cast<const unsigned char*>(m);
        guard_ = MappingGuard(map_, size_);
    }
    ::close(fd);
    open_ = true;
    return true;
}

void BinaryRecordFile::throwCut() const {
    throw RecordError("file cut short by another program while the run read it", name_);
}

BinaryRecordFile::BinaryRecordFile(BinaryRecordFile&& o) noexcept
    : name_(std::move(o.name_)),
      reclen_(o.reclen_),
      map_(std::exchange(o.map_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      open_(std::exchange(o.open_, false)),
      guard_(std::move(o.guard_)) {}

BinaryRecordFile& BinaryRecordFile::operator=(BinaryRecordFile&& o) noexcept {
    if (this != &o) {
        close();
        name_ = std::move(o.name_);
        reclen_ = o.reclen_;
        map_ = std::exchange(o.map_, nullptr);
        size_ = std::exchange(o.size_, 0);
        open_ = std::exchange(o.open_, false);
        guard_ = std::move(o.guard_);
    }
    return *this;
}

BinaryRecordFile::~BinaryRecordFile() { close(); }

const unsigned char* BinaryRecordFile::record(long n) const {
    if (!open_) throw RecordError("read from a closed file", name_, n);
    const auto L = static_cast<std::size_t>(reclen_);
    if (n < 1) throw RecordError("record number out of range", name_, n);
    const auto at = static_cast<std::size_t>(n - 1) * L;
    if (at + L > size_) throw RecordError("record beyond the end of the file", name_, n);
    return map_ + at;
}

long BinaryRecordFile::records() const {
    return reclen_ > 0 ? static_cast<long>(size_ / static_cast<std::size_t>(reclen_)) : 0;
}

void BinaryRecordFile::close() {
    guard_.release();
    if (map_ != nullptr) ::munmap(const_cast<unsigned char*>(map_), size_);
    map_ = nullptr;
    size_ = 0;
    open_ = false;
}

}  // namespace mv4
