/*
 * Carries console text either straight into an in-memory string or out through a stream or
 * descriptor, optionally on a writer thread. The handing thread and the writer share the queue and
 * its flags under one mutex and signal each other with two condition variables. Text buffers
 * circulate from the caller through the queue to the spares and back, so their room is reused. The
 * stop helpers print a line and then throw CheckedStop.
 */
#include "common/console.h"

#include <cstring>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>

namespace mv4 {

std::string* memoryConsole(std::ostream& out) {
    std::streambuf* const buffer = out.rdbuf();
    // The exact type check makes the cast valid; a stream that is not good is refused, so its text
    // meets the stream's own error handling instead of being appended.
    if (buffer == nullptr || typeid(*buffer) != typeid(ConsoleText) || !out.good()) return nullptr;
    return static_cast<ConsoleText*>(buffer)->text;
}

// No put area is ever set, so single characters arrive here one by one, while runs go through
// xsputn.
std::streambuf::int_type ConsoleText::overflow(int_type c) {
    if (c != traits_type::eof()) text->push_back(static_cast<char>(c));
    return c;
}

std::streamsize ConsoleText::xsputn(const char* s, std::streamsize n) {
    text->append(s, static_cast<std::size_t>(n));
    return n;
}

// The stream's own buffer goes out before anything of the queue; a stream
// that is already bad keeps failing on its own.
ConsoleQueue::ConsoleQueue(std::ostream& out, bool ownThread, int fd)
    : out_(out), file_(fd >= 0 && out.flush() ? fd : -1) {
    if (ownThread) thread_ = std::thread([this] { writeAll(); });
}

ConsoleQueue::~ConsoleQueue() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;  // the thread writes what waits, then ends
    }
    work_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    } else {
        writeWaiting();
    }
    file_.release();
    noteFailure();
}

void ConsoleQueue::noteFailure() {
    if (file_.failed()) out_.setstate(std::ios::badbit);
}

void ConsoleQueue::writeOut(std::string* texts, std::size_t n) {
    if (file_.open()) {
        file_.write(texts, n);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) out_.write(texts[k].data(), static_cast<std::streamsize>(texts[k].size()));
}

void ConsoleQueue::writeWaiting() {
    writeOut(queue_.data(), queue_.size());
    for (std::string& t : queue_) {
        t.clear();
        spare_.push_back(std::move(t));
    }
    queue_.clear();
    queued_ = 0;
}

void ConsoleQueue::hand(std::string& text) {
    if (text.empty()) return;
    // Without a thread nothing here needs the mutex, as only the caller touches the queue.
    if (!thread_.joinable()) {
        if (!file_.open()) {
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
            return;
        }
        // Gathered into writes of kWakeAt characters or more.
        queued_ += text.size();
        queue_.push_back(std::move(text));
        text.clear();
        if (queued_ >= kWakeAt) writeWaiting();
        if (!spare_.empty()) {
            text = std::move(spare_.back());
            spare_.pop_back();
            text.clear();
        }
        return;
    }
    std::string room;
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        // A text larger than the bound on its own still goes, once the
        // queue is empty.
        auto fits = [&] { return queued_ == 0 || queued_ + text.size() <= kMaxQueued; };
        // With 8000000 characters queued, a text of 500000 passes the bound of 8388608 and waits
        // until the writer takes the queue, which sets queued_ to 0.
        if (!fits()) {
            roomWanted_ = true;
            // A busy writer needs no signal: it tests its condition, roomWanted_ included, before
            // it sleeps again.
            if (idle_) work_.notify_one();
            room_.wait(lock, fits);
            roomWanted_ = false;
        }
        queued_ += text.size();
        wake = idle_ && queued_ >= kWakeAt;
        queue_.push_back(std::move(text));
        if (!spare_.empty()) {
            room = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Signalled after the lock is released, so the woken writer need not block on the mutex.
    if (wake) work_.notify_one();
    text = std::move(room);
    text.clear();
}

void ConsoleQueue::drain() {
    if (!thread_.joinable()) {
        writeWaiting();
        noteFailure();
        return;
    }
    std::unique_lock lock(mutex_);
    flush_ = true;
    if (idle_) work_.notify_one();
    // An empty queue is not enough, since the writer may still be writing the texts it took.
    room_.wait(lock, [this] { return queue_.empty() && !writing_; });
    flush_ = false;
    noteFailure();
}

void ConsoleQueue::writeAll() {
    std::unique_lock lock(mutex_);
    for (;;) {
        idle_ = true;
        work_.wait(lock, [this] { return done_ || (!queue_.empty() && (flush_ || roomWanted_ || queued_ >= kWakeAt)); });
        idle_ = false;
        // Empty here only when done_ ended the wait; texts still queued at the end are written
        // first, and the next round returns.
        if (queue_.empty()) return;
        // Everything that waits goes out in as few writes as it takes.
        // The queue is free for more as soon as its texts are taken.
        taken_.swap(queue_);
        queued_ = 0;
        writing_ = true;
        // Room exists from the swap on, so hand() can continue while the write runs unlocked.
        if (roomWanted_) room_.notify_all();
        lock.unlock();
        writeOut(taken_.data(), taken_.size());
        lock.lock();
        writing_ = false;
        for (std::string& t : taken_) {
            t.clear();
            spare_.push_back(std::move(t));
        }
        taken_.clear();
        if (flush_) room_.notify_all();
    }
}

void sayRaw(Platform& p, std::string_view text) {
    if (std::string* memory = memoryConsole(p)) {
        memory->append(text);
        memory->push_back('\n');
        return;
    }
    char line[512];
    // Up to 511 characters leave a byte for the line end, so text and line end go out in one
    // write.
    if (text.size() < sizeof line) {
        if (!text.empty()) std::memcpy(line, text.data(), text.size());
        line[text.size()] = '\n';
        p.out().write(line, static_cast<std::streamsize>(text.size() + 1));
        return;
    }
    p.out().write(text.data(), static_cast<std::streamsize>(text.size()));
    p.out().put('\n');
}

void stopRun(Platform& p, const FreeLine& line) {
    say(p, line);
    p.pause();
    throw CheckedStop{};
}

void stopNow(Platform& p, const FreeLine& line) {
    say(p, line);
    p.out().flush();
    throw CheckedStop{};
}

std::string askLine(Platform& p) {
    std::string line;
    if (!p.readLine(line)) stopNow(p, FreeLine() << "No more console input (stop)");
    return line;
}

}  // namespace mv4
