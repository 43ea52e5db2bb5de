/*
 * Handles the run's dealings with the operating system: stop signals, guarded file mappings,
 * prompts, pauses, progress and console output. A stop signal is only noted by its handler in
 * gSignal; prompts, pauses and progress marks call checkInterrupted, which turns the note into an
 * exception, so that files are closed by unwinding. Guards publish their address ranges in
 * gGuards, where the SIGBUS handler looks them up, so installRunSignals must have run before a
 * guard has any effect. ConsoleFile writes to the descriptor past the output stream, so that
 * stream has to be flushed first.
 */
#include "common/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <istream>
#include <ostream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

namespace mv4 {

namespace {

// Record numbers count from 1, so 0 leaves the record out; with 7 the text ends in ", record 7".
std::string withRecord(const std::string& problem, const std::string& file, long recordNo) {
    std::string s = problem + ": " + file;
    if (recordNo > 0) s += ", record " + std::to_string(recordNo);
    return s;
}

// ------------------------------------------------------------ signals

std::atomic<int> gSignal{0};

// The first signal is kept, because the exchange succeeds only while gSignal is 0. A repeated
// SIGPIPE is let pass: each further write to the closed pipe raises one, and ending there would
// leave files unclosed.
extern "C" void onStopSignal(int sig) {
    int none = 0;
    if (!gSignal.compare_exchange_strong(none, sig) && sig != SIGPIPE) {
        // Asked twice: the run ends at once.
        std::signal(sig, SIG_DFL);
        // The signal is blocked while its own handler runs, so this one is delivered on return and
        // meets the default action.
        std::raise(sig);
    }
}

// The guarded mappings: [begin, end) of each slot in use, and whether a read
// of it met a file cut short.
constexpr int kGuardSlots = 64;
// The handler reads these fields without a lock, hence the atomics. A slot is claimed by `used`,
// but the handler takes notice of it only once `begin` is not 0.
struct GuardSlot {
    std::atomic<bool> used{false};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
GuardSlot gGuards[kGuardSlots];
std::uintptr_t gPageSize = 4096;
struct sigaction gBusBefore {};

// Returning from here runs the faulting read again, so each path must first change what that read
// will meet: new pages, an earlier handler's work, or the default action.
extern "C" void onBusError(int sig, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardSlot& g : gGuards) {
        const std::uintptr_t b = g.begin.load(std::memory_order_acquire);
        const std::uintptr_t e = g.end.load(std::memory_order_acquire);
        if (b == 0 || at < b || at >= e) continue;
        // The pages from the one that faulted to the mapping's end read as
        // zeros from now on; the reader finds the mapping marked cut.
        const std::uintptr_t page = at & ~(gPageSize - 1);
        // Rounded up to a whole page. With 4096-byte pages, a mapping from 0x10000 to 0x12710 and
        // a fault at 0x11234, page is 0x11000 and last 0x13000: two pages are replaced.
        const std::uintptr_t last = (e + gPageSize - 1) & ~(gPageSize - 1);
        // MAP_FIXED puts the zero pages at the same addresses, so the reader's pointers stay
        // valid; being private and anonymous, they have no tie to the file.
        void* m = ::mmap(reinterpret_cast<void*>(page), last - page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (m != MAP_FAILED) {
            // Marked before the read is repeated, so a reader that asks cut() after using the
            // bytes learns that they may be zeros.
            g.cut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not a file cut short: the fault it always was.
    if (gBusBefore.sa_flags & SA_SIGINFO) {
        if (gBusBefore.sa_sigaction != nullptr) {
            gBusBefore.sa_sigaction(sig, info, context);
            return;
        }
    } else if (gBusBefore.sa_handler != SIG_DFL && gBusBefore.sa_handler != SIG_IGN &&
               gBusBefore.sa_handler != nullptr) {
        gBusBefore.sa_handler(sig);
        return;
    }
    // The read faults again after the return and now ends the process.
    std::signal(SIGBUS, SIG_DFL);
}

}  // namespace

// The flag does more than save work: a second pass would store onBusError itself in gBusBefore,
// and an unguarded fault would then be passed round in a circle.
void installRunSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = static_cast<std::uintptr_t>(page);

    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    // No restart: a prompt that waits for an answer sees the signal.
    stop.sa_flags = 0;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGPIPE, &stop, nullptr);

    struct sigaction bus {};
    bus.sa_sigaction = onBusError;
    sigemptyset(&bus.sa_mask);
    // SA_SIGINFO brings the fault's address. SA_NODEFER leaves SIGBUS open inside the handler, so
    // a fault met by a chained handler is still delivered to a handler.
    bus.sa_flags = SA_SIGINFO | SA_NODEFER;
    ::sigaction(SIGBUS, &bus, &gBusBefore);
}

// The note is not cleared by the throw: each later prompt, pause or progress call throws again.
void checkInterrupted() {
    if (const int sig = gSignal.load(std::memory_order_relaxed); sig != 0) [[unlikely]]
        throw RunInterrupted{sig};
}

std::string interruptedMessage(int signal) {
    if (signal == SIGPIPE) return "console closed (broken pipe): the run ends, its files closed";
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
    return std::string("interrupted by ") + name + ": the run ends, its files closed";
}

// Takes the first idle slot. With a null address, no length or no idle slot, slot_ stays -1 and
// the other methods do nothing.
MappingGuard::MappingGuard(const void* begin, std::size_t length) {
    if (begin == nullptr || length == 0) return;
    for (int k = 0; k < kGuardSlots; ++k) {
        bool idle = false;
        if (!gGuards[k].used.compare_exchange_strong(idle, true)) continue;
        slot_ = k;
        cut_ = &gGuards[k].cut;
        // Cleared before moved() publishes the range; done afterwards, it could wipe out a cut
        // just noted for the new mapping.
        gGuards[k].cut.store(false);
        moved(begin, length);
        return;
    }
}

// The slot held so far is given back first, or it would stay taken for the rest of the run. The
// source is left with -1, so its destructor frees nothing.
MappingGuard& MappingGuard::operator=(MappingGuard&& o) noexcept {
    if (this != &o) {
        release();
        slot_ = std::exchange(o.slot_, -1);
        cut_ = std::exchange(o.cut_, nullptr);
    }
    return *this;
}

// Taking begin to 0 first hides the slot, and storing it last shows it again, so a fault between
// these steps doesn't match a half-changed range. The cut mark is kept, as it belongs to the same
// file.
void MappingGuard::moved(const void* begin, std::size_t length) {
    if (slot_ < 0) return;
    GuardSlot& g = gGuards[slot_];
    const auto b = reinterpret_cast<std::uintptr_t>(begin);
    g.begin.store(0, std::memory_order_release);
    g.end.store(b + length, std::memory_order_release);
    g.begin.store(b, std::memory_order_release);
}

void MappingGuard::release() {
    if (slot_ < 0) return;
    GuardSlot& g = gGuards[slot_];
    g.begin.store(0, std::memory_order_release);
    g.end.store(0, std::memory_order_release);
    g.cut.store(false);
    // Given up last: from here on another thread may claim the slot, and any later store would
    // damage its range.
    g.used.store(false, std::memory_order_release);
    slot_ = -1;
    cut_ = nullptr;
}

RecordError::RecordError(const std::string& problem, std::string fileName, long recordNo)
    : std::runtime_error(withRecord(problem, fileName, recordNo)),
      file(std::move(fileName)),
      record(recordNo) {}

// With the root "/srv/", "c:\Thalvora\a.dat" becomes "/srv/Thalvora/a.dat". Only the letter c is
// dropped; "d:\a.dat" becomes "/srv/d:/a.dat". An empty root means the current directory.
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
    // The C library counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
    return LocalTime{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min};
}

ThreadSetting readThreadSetting() {
    ThreadSetting t;
    cpu_set_t set;
    // The affinity mask is counted, not the machine's CPUs, so a run confined to four of them
    // reports 4.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) t.cpus = CPU_COUNT(&set);
    if (t.cpus < 1) t.cpus = 1;
    const char* v = std::getenv("MV4_THREADS");
    if (v == nullptr || *v == '\0') return t;
    t.text = v;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // "8" is taken; "8x", "0" and "2000" are invalid, and so is a number too long for a long,
    // which strtol returns as the type's limit. An invalid setting leaves asked at 0 and keeps the
    // text.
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
    // Copies of a Platform share notes_, so the error stream must outlive them all.
    notes_->warnings.setStream(&err_);
}

Platform Platform::fromEnvironment(std::istream& in, std::ostream& out, std::ostream& err) {
    std::string root = ".";
    if (const char* d = std::getenv("MV4_DRIVE_C"); d != nullptr && *d != '\0') root = d;
    int pause = 3;
    if (const char* p = std::getenv("MV4_PAUSE_SECONDS"); p != nullptr && *p != '\0') {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        // Anything without a leading number in range leaves the default: "abc" and "-1" both give
        // 3.
        if (end != p && v >= 0 && v < 100000) pause = static_cast<int>(v);
    }
    Platform p(in, out, err, root, pause);
    // The descriptors are used only for the process's own streams; any other stream is read and
    // written through the stream object.
    if (&in == &std::cin) p.readAnswersFrom(0);
    if (&out == &std::cout) p.setConsoleFd(STDOUT_FILENO);
    p.setProgress(::isatty(1) == 0 && ::isatty(2) != 0);
    return p;
}

// Answers come from the preset lines first, then from the descriptor when one is set, and
// otherwise from the input stream. The flush comes before the wait, so that the prompt is visible.
bool Platform::readLine(std::string& line) {
    out_.flush();
    checkInterrupted();
    if (!preset_.empty()) {
        line = std::move(preset_.front());
        preset_.pop_front();
        return true;
    }
    if (inFd_ >= 0) {
        for (;;) {
            // One read may bring several lines. They stay in inBuf_ and serve later calls, so
            // nothing else may read the same descriptor in between.
            const std::size_t lf = inBuf_.find('\n');
            if (lf != std::string::npos) {
                line.assign(inBuf_, 0, lf);
                inBuf_.erase(0, lf + 1);
                break;
            }
            // Waits for input with the stop signals let in only while it
            // waits, so that one arriving just before the wait still ends it.
            sigset_t stops, before;
            sigemptyset(&stops);
            for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&stops, sig);
            ::pthread_sigmask(SIG_BLOCK, &stops, &before);
            // Covers a signal that came before the block. The mask is put back before the throw,
            // or the stop signals would stay blocked.
            if (gSignal.load() != 0) {
                ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
                checkInterrupted();
            }
            pollfd waitFor{inFd_, POLLIN, 0};
            // Restoring the old mask and starting the wait are one step in ppoll, so a signal held
            // back since the check ends it with EINTR.
            const int ready = ::ppoll(&waitFor, 1, nullptr, &before);
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (ready < 0 && errno == EINTR) {
                checkInterrupted();
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::read(inFd_, chunk, sizeof chunk);
            if (n > 0) {
                inBuf_.append(chunk, static_cast<std::size_t>(n));
                // An answer line that never ends keeps only what an answer can use.
                if (inBuf_.size() > (std::size_t{1} << 16) && inBuf_.find('\n') == std::string::npos)
                    inBuf_.resize(std::size_t{1} << 15);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                checkInterrupted();
                continue;
            }
            // The end of the input; a last line without LF is still an answer.
            if (inBuf_.empty()) {
                line.clear();
                return false;
            }
            line.swap(inBuf_);
            inBuf_.clear();
            break;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    if (!std::getline(in_, line)) {
        line.clear();
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void Platform::pause() {
    out_.flush();
    checkInterrupted();
    if (pauseHook_) {
        pauseHook_();
        return;
    }
    // Waited in short steps, so that a signal ends the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(pauseSeconds_);
    while (pauseSeconds_ > 0 && std::chrono::steady_clock::now() < until) {
        // The last step is cut to the time left, so the pause doesn't overrun by up to 100 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), until - std::chrono::steady_clock::now()));
        checkInterrupted();
    }
}

namespace {

// A steady clock, unmoved by changes to the time of day; only differences of its readings mean
// anything.
long nowMs() {
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// 3725000 ms gives "1:02:05"; parts of a second are dropped.
std::string clockText(long ms) {
    long s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

}  // namespace

// The signal check comes before the display test, so long passes can be stopped with the display
// off too. Stages are told apart by pointer, not by text: equal names at different addresses start
// a new line.
void Platform::progress(const char* stage, long done, long total) {
    checkInterrupted();
    if (!progressOn_) return;
    long t = nowMs();
    if (progressStage_ != stage) {
        if (progressStage_ != nullptr) progressDone();
        progressStage_ = stage;
        progressStartMs_ = t;
        progressLastMs_ = 0;
    }
    // At most one drawing in 200 ms, but a finished count passes regardless, so the line ends on
    // its last figures.
    if (t - progressLastMs_ < 200 && done < total) return;
    progressLastMs_ = t;
    long elapsed = t - progressStartMs_;
    double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    char buf[160];
    // Assumes the pace so far holds: 30 of 120 after 10 s is a part of 0.25, leaving 10 * 0.75 /
    // 0.25 = 30 s. At part 0 the division is avoided and "?" shown.
    std::string remaining = part > 0.0 ? clockText(static_cast<long>(static_cast<double>(elapsed) * (1.0 - part) / part)) : "?";
    std::snprintf(buf, sizeof buf, "\r%s: %ld of %ld (%.1f%%), elapsed %s, remaining %s   ", stage, done, total,
                  100.0 * part, clockText(elapsed).c_str(), remaining.c_str());
    err_ << buf << std::flush;
}

int Platform::consoleChecked(int status) {
    out_.flush();
    // A status that already tells of a failure is passed on, not replaced by 2.
    if (out_ || status != 0) return status;
    err_ << "cannot write the console text (it is lost): " << notes().consoleName << '\n';
    err_.flush();
    return 2;
}

void Platform::progressDone() {
    if (!progressOn_ || progressStage_ == nullptr) return;
    err_ << '\n' << std::flush;
    progressStage_ = nullptr;
}

ConsoleFile::ConsoleFile(int fd) : fd_(fd) {
    if (fd < 0) return;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // A file opened for appending may take the writes of others as well:
    // nothing is reserved there, so that giving the room back can never
    // cut what another wrote.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || (flags & O_APPEND) != 0) return;
    // Output may start in the middle of a file, so offsets count from where the descriptor stands.
    // A pipe or terminal never gets here and is written without reservations.
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) return;
    at_ = static_cast<long>(here);
    reservedTo_ = at_;
    reserving_ = true;
}

// Usually returns at once, without a system call, while the write fits the room already held. A
// refusal switches reserving off for good.
void ConsoleFile::reserveFor(std::size_t n) {
    const long end = at_ + static_cast<long>(n);
    if (!reserving_ || end <= reservedTo_) return;
    // The offset as the descriptor holds it: another writer on the same
    // open file (standard error sent to it as well) moves it too.
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    if (here < 0) {
        reserving_ = false;
        return;
    }
    at_ = static_cast<long>(here);
    // Never more than a quarter of the room the file system has left, so
    // that the run's other files still find theirs on a nearly full disk.
    struct statfs room {};
    // A first write of 512 KiB with a step of 1 MiB asks for 1.5 MiB, so at least 6 MiB must be
    // free.
    if (::fstatfs(fd_, &room) != 0 ||
        static_cast<long>(n) + step_ > static_cast<long>(room.f_bavail) * static_cast<long>(room.f_bsize) / 4) {
        reserving_ = false;
        return;
    }
    // Only the part not yet reserved is asked for. After 1.5 MiB written and reserved, with the
    // step now 2 MiB, a 512 KiB write reserves from 1.5 to 4 MiB.
    const long from = std::max(at_, reservedTo_);
    const long to = at_ + static_cast<long>(n) + step_;
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
        // The file system reserves nothing (or has no room to spare): the
        // writes go on without.
        reserving_ = false;
        return;
    }
    reservedTo_ = to;
    step_ = std::min(step_ * 2, kLargestStep);
}

// Gathers the texts into batches of at most 64 pieces and kLargestWrite bytes. A text may be split
// between batches: one of 700 KiB goes as 512 and then 188, with `from` holding the place.
void ConsoleFile::write(const std::string* texts, std::size_t n) {
    constexpr std::size_t kMaxVectors = 64;
    iovec parts[kMaxVectors];
    std::size_t k = 0;     // the text that goes next
    std::size_t from = 0;  // and its first character that goes
    while (k < n && !failed_) {
        std::size_t count = 0;
        std::size_t bytes = 0;
        while (k < n && count < kMaxVectors && bytes < kLargestWrite) {
            const std::size_t take = std::min(texts[k].size() - from, kLargestWrite - bytes);
            // An empty text makes no piece, yet still moves k on below.
            if (take > 0) {
                parts[count].iov_base = const_cast<char*>(texts[k].data() + from);
                parts[count].iov_len = take;
                bytes += take;
                ++count;
            }
            from += take;
            if (from == texts[k].size()) {
                ++k;
                from = 0;
            }
        }
        reserveFor(bytes);
        iovec* left = parts;
        while (count > 0) {
            const ssize_t done = ::writev(fd_, left, static_cast<int>(count));
            if (done < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // A console that takes no more for now: wait until it does.
                    pollfd ready{fd_, POLLOUT, 0};
                    ::poll(&ready, 1, -1);
                    continue;
                }
                // Kept for the object's life, so later calls write nothing and the output has no
                // gap followed by more text.
                failed_ = true;
                return;
            }
            at_ += static_cast<long>(done);
            auto rest = static_cast<std::size_t>(done);
            // writev may take only part of a batch. With pieces of 100 and 50 bytes and 120 taken,
            // the first is dropped and the second goes on from byte 20 with 30 left.
            while (count > 0 && rest >= left->iov_len) {
                rest -= left->iov_len;
                ++left;
                --count;
            }
            if (count > 0) {
                left->iov_base = static_cast<char*>(left->iov_base) + rest;
                left->iov_len -= rest;
            }
        }
    }
}

void ConsoleFile::release() {
    if (fd_ < 0 || reservedTo_ <= at_) return;
    struct stat st {};
    // Cut to the size the file has: its bytes stay, the room past them goes.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < reservedTo_)
        (void)::ftruncate(fd_, st.st_size);
    // A second call, such as the destructor's, now finds nothing to free, while a later write may
    // reserve anew.
    reservedTo_ = at_;
}

std::string Platform::path(std::string_view windowsName) const {
    return mapDrivePath(windowsName, driveRoot_);
}

}  // namespace mv4
