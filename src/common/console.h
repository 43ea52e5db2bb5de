#pragma once
// Console lines and checked stops of the interpolator.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/fortran_format.h"
#include "common/platform.h"

namespace mv4 {

// A console kept in memory, as a worker of the cell loop keeps the text of
// its cells until the writer emits it: what is written goes to the end of
// `text`. say and sayRaw append to it directly, without the stream.
class ConsoleText final : public std::streambuf {
public:
    std::string* text = nullptr;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
};

// The in-memory console a stream writes to, when that is what it writes to
// and the stream is in order; nullptr for any other console.
std::string* memoryConsole(std::ostream& out);

// The in-memory console of p: the one it keeps its text in, or the one its
// stream writes to.
inline std::string* memoryConsole(Platform& p) {
    if (std::string* text = p.memoryText()) [[likely]]
        return text;
    return memoryConsole(p.out());
}

// Console text written on a thread of its own, in the order it is handed
// over, so that the kernel's copy of a large text overlaps the work of the
// thread that hands it over. Between the first hand-over and drain() only
// that thread writes to the stream; drain() before anything else writes to
// it, pauses or reads its state. The thread starts writing once kWakeAt
// characters wait (or drain() asks), so that it is woken once for many
// texts, and then writes all that waits; at most kMaxQueued characters wait
// besides those being written, and the one that hands over is woken only
// when it waits for room.
// Given the descriptor the stream writes to, the queue flushes the stream
// and then writes its texts to the descriptor directly, many a call (see
// ConsoleFile); a failed write leaves the stream bad at the next drain().
class ConsoleQueue {
public:
    // Without a thread of its own, each text is written when it is handed
    // over, or, with a descriptor, once kWakeAt characters wait.
    ConsoleQueue(std::ostream& out, bool ownThread, int fd = -1);
    ConsoleQueue(const ConsoleQueue&) = delete;
    ConsoleQueue& operator=(const ConsoleQueue&) = delete;
    ~ConsoleQueue();  // drains, ends the thread and gives back the room reserved

    // Takes the characters of `text` (none copied) and leaves it empty,
    // holding the room of a text already written where there is one.
    void hand(std::string& text);
    // Returns once every text handed over is written.
    void drain();

    static constexpr std::size_t kWakeAt = std::size_t{1} << 20;
    static constexpr std::size_t kMaxQueued = std::size_t{8} << 20;

private:
    void writeAll();
    // Writes the texts in order, to the descriptor or the stream.
    void writeOut(std::string* texts, std::size_t n);
    // Without a thread: writes what waits and keeps the room of its texts.
    void writeWaiting();
    void noteFailure();

    std::ostream& out_;
    ConsoleFile file_;
    std::mutex mutex_;
    std::condition_variable work_;     // the thread: texts wait, or the end
    std::condition_variable room_;     // hand() and drain(): texts were written
    std::vector<std::string> queue_;   // texts not yet written, oldest first
    std::vector<std::string> taken_;   // texts being written
    std::vector<std::string> spare_;   // texts written, kept for their room
    std::size_t queued_ = 0;           // characters in queue_
    bool writing_ = false;             // the thread writes what it took
    bool idle_ = false;                // the thread waits for work
    bool flush_ = false;               // drain() waits for every text
    bool roomWanted_ = false;          // hand() waits for room
    bool done_ = false;
    std::thread thread_;
};

// Writes one console line of exactly n characters and its line end; the
// caller lays the characters out in place with layout(at), straight into an
// in-memory console.
template <class Layout>
void sayLaidOut(Platform& p, std::size_t n, Layout&& layout) {
    if (std::string* memory = memoryConsole(p)) {
        const std::size_t from = memory->size();
        memory->resize(from + n + 1);
        char* const line = memory->data() + from;
        layout(line);
        line[n] = '\n';
        return;
    }
    std::string line(n + 1, '\n');
    layout(line.data());
    p.out().write(line.data(), static_cast<std::streamsize>(n + 1));
}

// Writes one console line and its line end, in one write.
inline void say(Platform& p, const FreeLine& line) {
    const std::string_view text = line.withLineEnd();
    if (std::string* memory = memoryConsole(p)) {
        memory->append(text);
        return;
    }
    p.out().write(text.data(), static_cast<std::streamsize>(text.size()));
}
// Writes a line laid out by the caller (fixed fields) and its line end.
void sayRaw(Platform& p, std::string_view text);

// Prints the line, pauses and ends the run with CheckedStop.
[[noreturn]] void stopRun(Platform& p, const FreeLine& line);
// Prints the line and ends the run at once, without a pause.
[[noreturn]] void stopNow(Platform& p, const FreeLine& line);

// Reads a console answer; when the input has ended, prints
// "No more console input (stop)" and ends the run.
std::string askLine(Platform& p);

}  // namespace mv4
