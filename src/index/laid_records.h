#pragma once
// Many records of one length written from the first on, laid out by the
// workers a slice at a time in one reused buffer and written a slice at a
// time: the memory stays that of one slice however many records there are,
// and the slice's pages are touched once, not those of the whole file (nor
// those of each file anew).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/fixed_field.h"
#include "common/large_buffer.h"
#include "common/parallel_runs.h"
#include "common/record_file.h"

namespace mv4 {

// Bytes of a slice: records laid out at once before they are written; one
// huge page.
inline constexpr std::size_t kLaidSliceBytes = std::size_t{2} << 20;

// The buffer of the slices, kept from one file to the next on the thread
// that writes them: new memory is cleared page by page by the system, which
// for the files of a large map cost more than laying them out. Its pages are
// the usual ones: the workers touch a new slice first, each its own pages.
inline LargeBuffer& laidSlice(std::size_t bytes) {
    thread_local LargeBuffer slice;
    slice.usePages(LargeBuffer::Pages::Usual);
    slice.grow(bytes);
    return slice;
}

// Iw (w from 4 to 16) of a whole number v in the w characters from `at`, as
// putI lays it out; a single digit, which most counts and many heads of an
// index are, without working out its digits.
[[gnu::always_inline]] inline void putSmallWhole(char* at, long v, int w) {
    if (v >= 0 && v <= 9) {
        std::memset(at, ' ', static_cast<std::size_t>(w - 1));
        at[w - 1] = static_cast<char>('0' + v);
        return;
    }
    fixed_field::putI(at, v, w);
}

// Writes records 1 to count of f, each of `length` characters, record k
// laid out at `at` by put(k, at); the records of a slice are shared among
// `workers` threads, each over a run of them.
template <class Put>
void writeLaidRecords(RecordFile& f, long count, int length, int workers, Put&& put) {
    if (count < 1) return;
    const auto L = static_cast<std::size_t>(length);
    const long perSlice = static_cast<long>(std::max<std::size_t>(kLaidSliceBytes / L, 1));
    LargeBuffer& laid = laidSlice(static_cast<std::size_t>(std::min(count, perSlice)) * L);
    for (long first = 1; first <= count; first += perSlice) {
        const long n = std::min(perSlice, count - first + 1);
        forEachRun(n, std::min<long>(workers, n), [&](long from, long to) {
            for (long k = from; k <= to; ++k) put(first + k - 1, laid.data() + static_cast<std::size_t>(k - 1) * L);
        });
        f.writeRecords(first, std::string_view(laid.data(), static_cast<std::size_t>(n) * L));
    }
}

}  // namespace mv4
