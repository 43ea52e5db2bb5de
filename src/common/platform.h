#pragma once
// The platform layer: console, pauses, clock, the drive that stands for C:,
// and the two ways a run ends early.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/warnings.h"

namespace mv4 {

// Local date and time as the audit report shows it.
struct LocalTime {
    int year = 0;    // four digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
};

// A stop on a condition the program checks itself; main ends with status 1.
struct CheckedStop {};

// A run ended early by SIGINT or SIGTERM, or by a console that can no
// longer be written (SIGPIPE): main ends with status 128 + the signal's
// number, once every file the run had open is closed whole.
struct RunInterrupted {
    int signal = 0;
};

// A file or record failure; main prints what() on standard error and ends
// with status 2. `file` is the name as the system knows it (Windows style).
struct RecordError : std::runtime_error {
    RecordError(const std::string& problem, std::string fileName, long recordNo = 0);
    std::string file;
    long record = 0;  // 0 when the failure belongs to no record
};

// Maps a Windows-style absolute name ("c:\Thalvora\...") below `driveRoot`:
// the drive letter (either case) becomes the root, every backslash a "/".
std::string mapDrivePath(std::string_view windowsName, std::string_view driveRoot);

// The reading of the computer's local clock.
LocalTime localClock();

// MV4_THREADS as the run gives it, beside the CPUs the run may use.
struct ThreadSetting {
    int cpus = 1;          // CPUs the process may run on, one at least
    int asked = 0;         // the whole number given, 0 when the variable is unset or empty
    bool invalid = false;  // set, but no whole number from 1 to 1024
    const char* text = nullptr;  // the variable's text when set
};
ThreadSetting readThreadSetting();

// The run's signal handling: SIGINT, SIGTERM and SIGPIPE are noted (and a
// console write that meets a closed pipe fails instead of ending the
// process), so that the run stops at its next prompt, pause or progress mark
// and closes its files; a second SIGINT or SIGTERM ends it at once. SIGBUS
// raised by a guarded mapping whose file was cut short is turned into zero
// pages and noted on that mapping. Called once at the start of a run.
void installRunSignals();
// Throws RunInterrupted when a signal has been noted.
void checkInterrupted();
// The one-line message and the exit status of an interrupted run.
std::string interruptedMessage(int signal);
inline int interruptedStatus(int signal) { return 128 + signal; }

// A mapping of a file that another process may cut short while it is read:
// a read that reaches past the file's new end finds zero pages instead of
// ending the process, and cut() tells that it happened. At most 64 are
// guarded at once; beyond them a mapping is simply not guarded.
class MappingGuard {
public:
    MappingGuard() = default;
    MappingGuard(const void* begin, std::size_t length);
    MappingGuard(MappingGuard&& o) noexcept
        : slot_(std::exchange(o.slot_, -1)), cut_(std::exchange(o.cut_, nullptr)) {}
    MappingGuard& operator=(MappingGuard&& o) noexcept;
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;
    ~MappingGuard() { release(); }
    // The mapping moved or changed its length.
    void moved(const void* begin, std::size_t length);
    void release();
    // True once a read of the mapping met the end of a file cut short.
    bool cut() const { return cut_ != nullptr && cut_->load(std::memory_order_acquire); }

private:
    int slot_ = -1;
    const std::atomic<bool>* cut_ = nullptr;  // the slot's mark
};

// Console text written straight to the descriptor its stream writes to,
// several texts a call, up to kLargestWrite characters. A regular file not
// opened for appending has room reserved ahead of the writes in growing
// steps (its size and bytes stay as written), which release() gives back:
// what lies past the file's end is freed. Where the file system reserves nothing, or has little room left,
// the texts go out all the same, without.
class ConsoleFile {
public:
    ConsoleFile() = default;
    explicit ConsoleFile(int fd);
    ConsoleFile(const ConsoleFile&) = delete;
    ConsoleFile& operator=(const ConsoleFile&) = delete;
    ~ConsoleFile() { release(); }

    bool open() const { return fd_ >= 0; }
    // Writes the n texts whole and in order; after a failed write (a full
    // device, a closed pipe) nothing more is written and failed() is true.
    void write(const std::string* texts, std::size_t n);
    bool failed() const { return failed_; }
    // Frees the room reserved past the file's end.
    void release();

    static constexpr long kFirstStep = long{1} << 20;
    static constexpr long kLargestStep = long{64} << 20;
    // Larger writes have the kernel take larger runs of free memory for the
    // file's pages, which stalled some runs on a busy machine (4 MiB writes
    // did; 2 MiB ones still took about half as long again); smaller ones cost
    // more calls and pages (256 KiB ones about a tenth more). One thread
    // writes: the file system locks the file for each write and the threads
    // waiting for it spin, so writes from several threads at once cost the
    // workers more than they save the writer.
    static constexpr std::size_t kLargestWrite = std::size_t{512} << 10;

private:
    void reserveFor(std::size_t n);

    int fd_ = -1;
    bool reserving_ = false;  // a regular file that takes reservations
    bool failed_ = false;
    long at_ = 0;             // the file offset the writes have reached
    long reservedTo_ = 0;     // room is reserved up to this offset
    long step_ = kFirstStep;  // reserved beyond the next write
};

class Platform {
public:
    Platform(std::istream& in, std::ostream& out, std::ostream& err, std::string driveRoot,
             int pauseSeconds, std::function<LocalTime()> clock = localClock);

    // Reads MV4_DRIVE_C (default: the current directory) and
    // MV4_PAUSE_SECONDS (default 3).
    static Platform fromEnvironment(std::istream& in, std::ostream& out, std::ostream& err);

    // The console for the system's own text.
    std::ostream& out() { return out_; }
    // The text that out() writes to when it is kept in memory (a worker of
    // the cell loop), so that lines are laid out straight into it; nullptr
    // for a console that is written out.
    std::string* memoryText() const { return memoryText_; }
    void keepConsoleIn(std::string* text) { memoryText_ = text; }
    // The descriptor out() writes to when it is known (standard output),
    // -1 otherwise: a long console text may go to it directly, once out()
    // is flushed.
    int consoleFd() const { return consoleFd_; }
    void setConsoleFd(int fd) { consoleFd_ = fd; }
    // Standard error, for the one-line record error messages.
    std::ostream& err() { return err_; }

    // Flushes the console, then reads one answer line without its line end
    // (a CR before the LF is dropped). False when the input has ended.
    bool readLine(std::string& line);

    // Flushes the console and waits the configured whole seconds; with a
    // pause hook set, flushes and calls the hook instead of waiting.
    void pause();
    // For a worker that lays out console text ahead of the console: its
    // pauses are noted by the hook, so that the console pauses at the same
    // place of the text. An empty hook restores the wait.
    void setPauseHook(std::function<void()> hook) { pauseHook_ = std::move(hook); }

    // The real path of a Windows-style name.
    std::string path(std::string_view windowsName) const;

    LocalTime now() const { return clock_(); }

    // Shows a one-line progress display on standard error (done, total,
    // percent, elapsed, remaining) when it is switched on; cheap to call often.
    void progress(const char* stage, long done, long total);
    // Ends the progress line of the current stage.
    void progressDone();
    // The status of a run once its console text is flushed: a console that
    // could not take its text (a full disk) makes a normal end a failure,
    // status 2, with a message naming notes().consoleName.
    int consoleChecked(int status);
    // Switches the display on or off; fromEnvironment switches it on when
    // standard output is not a terminal and standard error is one.
    void setProgress(bool on) { progressOn_ = on; }
    // Answers are read from this descriptor directly, so that a signal at a
    // prompt ends the wait; -1 reads them from the input stream.
    void readAnswersFrom(int fd) { inFd_ = fd; }
    // An answer given on the command line: the next prompt reads it as if
    // it had been typed, before anything of the input.
    void answerFirst(std::string line) { preset_.push_back(std::move(line)); }
    const std::string& driveRoot() const { return driveRoot_; }
    // The run's warnings (shown on standard error) and the figures of its summary.
    RunNotes& notes() const { return *notes_; }
    int pauseSeconds() const { return pauseSeconds_; }

private:
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    std::string driveRoot_;
    int pauseSeconds_;
    std::function<LocalTime()> clock_;
    std::function<void()> pauseHook_;
    std::string* memoryText_ = nullptr;
    int consoleFd_ = -1;
    bool progressOn_ = false;
    int inFd_ = -1;
    std::string inBuf_;
    std::deque<std::string> preset_;
    std::shared_ptr<RunNotes> notes_ = std::make_shared<RunNotes>();
    const char* progressStage_ = nullptr;
    long progressStartMs_ = 0;
    long progressLastMs_ = 0;
};

}  // namespace mv4
