// Times the console writer against the plain copy of the same bytes, each
// round into a new file (the one before removed first, as a run's console
// file is):
//   queue: `threads` threads lay out pieces of console text on memory of
//          their own (about a batch of cells each) and the pieces are
//          handed over in order to the console queue, its own thread
//          writing them to the file's descriptor, as the cell loop does
//          with many workers;
//   hot:   one 256 KiB buffer, hot in the cache, written again and again
//          (what dd writes from /dev/zero).
// The two go in turn, round after round; prints each round and the medians.
// The difference is the writer's reading of text laid out on other cores,
// less the room it reserves ahead (the plain copy pays for the file
// system's reservation of each new block instead).
//
// Usage: console_write_bench FILE [MiB] [threads] [rounds]   (default: 1010 8 5)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"

namespace {

constexpr std::size_t kPiece = 135000;

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

int newFile(const char* path) {
    ::unlink(path);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path);
        std::exit(2);
    }
    return fd;
}

// Lines of fields as the cell loop lays them out: the piece's characters
// are stored by the thread that lays it out.
void layOut(std::string& text, std::size_t k) {
    static const std::string lines = [] {
        std::string l;
        for (int i = 0; l.size() < 4096; ++i) l += "  " + std::to_string(1000000 + i * 7919) + "  12.345  67.890\n";
        return l;
    }();
    text.resize(kPiece);
    char* p = text.data();
    for (std::size_t at = 0, from = k % 64; at < kPiece; at += lines.size() - from, from = 0)
        std::copy_n(lines.data() + from, std::min(lines.size() - from, kPiece - at), p + at);
}

double throughQueue(const char* path, std::size_t bytes, int threads) {
    const std::size_t pieces = bytes / kPiece;
    const int fd = newFile(path);
    std::ostringstream unused;
    const auto start = std::chrono::steady_clock::now();
    {
        mv4::ConsoleQueue queue(unused, true, fd);
        std::mutex m;
        std::condition_variable ready, room;
        std::vector<std::string*> done(pieces, nullptr);
        std::deque<std::string*> spare;
        std::vector<std::string> ring(static_cast<std::size_t>(threads) * 4);
        for (std::string& s : ring) spare.push_back(&s);
        std::size_t next = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (;;) {
                    std::string* text = nullptr;
                    std::size_t k = 0;
                    {
                        std::unique_lock lock(m);
                        room.wait(lock, [&] { return !spare.empty(); });
                        k = next++;
                        if (k >= pieces) return;
                        text = spare.front();
                        spare.pop_front();
                    }
                    layOut(*text, k);
                    {
                        std::lock_guard lock(m);
                        done[k] = text;
                    }
                    ready.notify_one();
                }
            });
        }
        for (std::size_t k = 0; k < pieces; ++k) {
            std::string* text = nullptr;
            {
                std::unique_lock lock(m);
                ready.wait(lock, [&] { return done[k] != nullptr; });
                text = done[k];
            }
            queue.hand(*text);  // gives back the room of a text written
            {
                std::lock_guard lock(m);
                spare.push_back(text);
            }
            room.notify_one();
        }
        queue.drain();
        for (std::thread& w : workers) w.join();
    }
    const double s = seconds(start);
    ::close(fd);
    return s;
}

double hotCopy(const char* path, std::size_t bytes) {
    constexpr std::size_t kWrite = std::size_t{256} << 10;
    std::vector<char> buffer(kWrite, '0');
    const int fd = newFile(path);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < bytes;) {
        const ssize_t n = ::write(fd, buffer.data(), std::min(kWrite, bytes - at));
        if (n <= 0) {
            std::perror(path);
            std::exit(2);
        }
        at += static_cast<std::size_t>(n);
    }
    const double s = seconds(start);
    ::close(fd);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: console_write_bench FILE [MiB] [threads] [rounds]\n");
        return 2;
    }
    const char* path = argv[1];
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1010;
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 8;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const std::size_t bytes = mib << 20;
    std::vector<double> queued, hot;
    for (int r = 0; r < rounds; ++r) {
        queued.push_back(throughQueue(path, bytes, threads));
        hot.push_back(hotCopy(path, bytes));
        std::printf("round %d: queue %.3f s, hot %.3f s\n", r + 1, queued.back(), hot.back());
    }
    ::unlink(path);
    std::printf("median of %d: queue %.3f s, hot %.3f s, queue/hot %.2f\n", rounds, median(queued), median(hot),
                median(queued) / median(hot));
    return 0;
}
