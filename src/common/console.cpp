#include "common/console.h"

#include <cstring>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>

namespace mv4 {

std::string* memoryConsole(std::ostream& out) {
    std::streambuf* const buffer = out.rdbuf();
    if (buffer == nullptr || typeid(*buffer) != typeid(ConsoleText) || !out.good()) return nullptr;
    return static_cast<ConsoleText*>(buffer)->text;
}

std::streambuf::int_type ConsoleText::overflow(int_type c) {
    if (c != traits_type::eof()) text->push_back(static_cast<char>(c));
    return c;
}

std::streamsize ConsoleText::xsputn(const char* s, std::streamsize n) {
    text->append(s, static_cast<std::size_t>(n));
    return n;
}

ConsoleQueue::ConsoleQueue(std::ostream& out, bool ownThread) : out_(out) {
    if (ownThread) thread_ = std::thread([this] { writeAll(); });
}

ConsoleQueue::~ConsoleQueue() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;  // the thread writes what waits, then ends
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ConsoleQueue::hand(std::string& text) {
    if (text.empty()) return;
    if (!thread_.joinable()) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
        return;
    }
    std::string room;
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        // A text larger than the bound on its own still goes, once the
        // queue is empty.
        auto fits = [&] { return queued_ == 0 || queued_ + text.size() <= kMaxQueued; };
        if (!fits()) {
            roomWanted_ = true;
            changed_.notify_all();
            changed_.wait(lock, fits);
            roomWanted_ = false;
        }
        queued_ += text.size();
        wake = queued_ >= kWakeAt;
        queue_.push_back(std::move(text));
        if (!spare_.empty()) {
            room = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (wake) changed_.notify_all();
    text = std::move(room);
    text.clear();
}

void ConsoleQueue::drain() {
    std::unique_lock lock(mutex_);
    flush_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
    flush_ = false;
}

void ConsoleQueue::writeAll() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return done_ || (!queue_.empty() && (flush_ || roomWanted_ || queued_ >= kWakeAt)); });
        if (queue_.empty()) return;
        std::string text = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        lock.lock();
        writing_ = false;
        queued_ -= text.size();
        text.clear();
        spare_.push_back(std::move(text));
        changed_.notify_all();
    }
}

void sayRaw(Platform& p, std::string_view text) {
    if (std::string* memory = memoryConsole(p)) {
        memory->append(text);
        memory->push_back('\n');
        return;
    }
    char line[512];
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
