#pragma once
// A text file read once from an offset to its end, a window of whole lines at
// a time: each window is read in parallel pieces, then cut at line ends into
// pieces that are parsed in parallel, their results taken in file order.

#include <cstddef>
#include <memory>
#include <vector>

#include "common/parallel_runs.h"

namespace mv4 {

// The offset just after the n-th line feed of an open file; -1 when the file
// holds fewer line feeds. A read that fails counts as the end of the file.
long long offsetAfterLines(int fd, long n);

class LineWindows {
public:
    // Windows of about `window` characters (a line longer than that widens
    // its window), read with up to `threads` reads at once.
    LineWindows(int fd, long long offset, std::size_t window, int threads);

    // The next window [begin, end): whole lines, the last of them without
    // its line feed only at the end of the file. False once the file is
    // read; a read that fails ends the file there.
    bool next(const char*& begin, const char*& end);

private:
    // Reads up to n characters at the file position into `to`; the number read.
    std::size_t readAt(char* to, std::size_t n);

    int fd_;
    long long pos_;
    std::size_t window_;
    int threads_;
    std::unique_ptr<char[]> buf_;
    std::size_t size_ = 0;
    std::size_t carried_ = 0;  // characters of an unfinished line, at the buffer's start
    std::size_t handed_ = 0;   // characters of the buffer handed out by next()
    bool ended_ = false;
};

// Cuts [begin, end) into about `pieces` runs of whole lines; the starts of
// the runs (the first is begin), their ends being the next start or end.
std::vector<const char*> lineRunStarts(const char* begin, const char* end, std::size_t pieces);

// Reads the file from `offset` to its end and calls parse(begin, end) on
// runs of whole lines, on up to `threads` threads, and take(result) on this
// thread for each run's result in file order.
template <class Parse, class Take>
void scanLines(int fd, long long offset, std::size_t window, int threads, Parse&& parse, Take&& take) {
    LineWindows windows(fd, offset, window, threads);
    const char* b = nullptr;
    const char* e = nullptr;
    const std::size_t pieces = static_cast<std::size_t>(threads < 1 ? 1 : threads) * 4;
    while (windows.next(b, e)) {
        const std::vector<const char*> starts = lineRunStarts(b, e, pieces);
        using Result = decltype(parse(b, e));
        std::vector<Result> results(starts.size());
        const long runs = static_cast<long>(starts.size());
        forEachRun(runs, threads, [&](long from, long to) {
            for (long r = from; r <= to; ++r) {
                const auto k = static_cast<std::size_t>(r - 1);
                results[k] = parse(starts[k], k + 1 < starts.size() ? starts[k + 1] : e);
            }
        });
        for (Result& r : results) take(std::move(r));
    }
}

}  // namespace mv4
