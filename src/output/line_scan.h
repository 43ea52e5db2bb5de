#pragma once
// A text file read once from an offset to its end, a window of whole lines at
// a time: a regular file is seen through a read-only mapping, the page
// cache's own pages, in one window of all its lines; any other file, or one
// that cannot be mapped, is read in windows, each in parallel pieces. The
// windows are cut at line ends into pieces that are parsed in parallel,
// their results taken in file order.

#include <cstddef>
#include <vector>

#include "common/large_buffer.h"
#include "common/parallel_runs.h"

namespace mv4 {

// The offset just after the n-th line feed of an open file; -1 when the file
// holds fewer line feeds. A read that fails counts as the end of the file.
long long offsetAfterLines(int fd, long n);

class LineWindows {
public:
    // How the lines are got: through a mapping where the file allows one,
    // else read; or read in any case. A mapping is asked for only for the
    // run's own files, written before and not changed while they are read:
    // a mapped file cut short under the reader would stop the program.
    enum class Access { mapOrRead, read };

    // Windows of about `window` characters (a line longer than that widens
    // its window), read with up to `threads` reads at once in the arena
    // next() is called in.
    LineWindows(int fd, long long offset, std::size_t window, int threads);
    // The same, reading into `room`, which the caller keeps for the next file.
    LineWindows(int fd, long long offset, std::size_t window, int threads, LargeBuffer& room,
                Access access = Access::read);
    ~LineWindows();
    LineWindows(const LineWindows&) = delete;
    LineWindows& operator=(const LineWindows&) = delete;

    // The next window [begin, end): whole lines, the last of them without
    // its line feed only at the end of the file. False once the file is
    // read; a read that fails ends the file there.
    bool next(const char*& begin, const char*& end);
    // True once a read failed (rather than met the end of the file).
    bool failed() const { return failed_; }
    // True when the lines are seen through a mapping of the file.
    bool mapped() const { return map_ != nullptr; }

private:
    // Reads up to n characters at the file position into `to`; the number read.
    std::size_t readAt(char* to, std::size_t n);

    int fd_;
    long long pos_;
    std::size_t window_;
    int threads_;
    LargeBuffer own_;
    LargeBuffer& buf_;
    std::size_t carried_ = 0;  // characters of an unfinished line, at the buffer's start
    std::size_t handed_ = 0;   // characters of the buffer handed out by next()
    bool ended_ = false;
    bool failed_ = false;
    // The mapping of the whole file, when there is one, and its size.
    char* map_ = nullptr;
    std::size_t mapSize_ = 0;
};

// Cuts [begin, end) into about `pieces` runs of whole lines; the starts of
// the runs (the first is begin), their ends being the next start or end.
std::vector<const char*> lineRunStarts(const char* begin, const char* end, std::size_t pieces);

// Reads the file (one of the run's own) from `offset` to its end, as `access` asks: through a
// mapping or into `room`, and calls parse(begin, end, out)
// on runs of whole lines, on up to `threads` threads, each filling a Result
// that it finds as the last window's run left it (kept, so that its room
// is used again), and take(result) on this thread for each run's result in
// file order.
template <class Result, class Parse, class Take>
void scanLines(int fd, long long offset, std::size_t window, int threads, LargeBuffer& room,
               LineWindows::Access access, Parse&& parse, Take&& take) {
    LineWindows windows(fd, offset, window, threads, room, access);
    const std::size_t pieces = static_cast<std::size_t>(threads < 1 ? 1 : threads) * 4;
    std::vector<Result> results;
    // One arena for the whole file: its threads stay with it from window to window.
    inArena(threads, [&] {
        const char* b = nullptr;
        const char* e = nullptr;
        while (windows.next(b, e)) {
            const std::vector<const char*> starts = lineRunStarts(b, e, pieces);
            if (results.size() < starts.size()) results.resize(starts.size());
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, starts.size(), 1),
                              [&](const tbb::blocked_range<std::size_t>& rr) {
                                  for (std::size_t k = rr.begin(); k != rr.end(); ++k)
                                      parse(starts[k], k + 1 < starts.size() ? starts[k + 1] : e, results[k]);
                              },
                              tbb::simple_partitioner());
            for (std::size_t k = 0; k < starts.size(); ++k) take(static_cast<const Result&>(results[k]));
        }
    });
}

}  // namespace mv4
