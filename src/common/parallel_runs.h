#pragma once
// The parallel passes run on oneTBB, in a task arena of as many threads as
// MV4_THREADS asks for (the calling thread one of them).

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

namespace mv4 {

// Runs job() on this thread in a task arena of `threads` threads (one at
// least, and no more than the library will run at once, which is one per
// CPU the run may use): the parallel work the job starts uses no more than
// these.
template <class Job>
decltype(auto) inArena(int threads, Job&& job) {
    const auto most = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    tbb::task_arena arena(static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(threads < 1 ? 1 : threads), 1, most)));
    return arena.execute(std::forward<Job>(job));
}

// Calls work(from, to) for each of `runs` runs that together cover 1..count
// in order (run r from 1 + count * r / runs to count * (r + 1) / runs), in
// an arena of `runs` threads, and returns when all have ended. The failure
// of the earliest run that failed is then thrown.
template <class Work>
void forEachRun(long count, long runs, Work&& work) {
    if (runs < 1) runs = 1;
    if (runs > count) runs = count < 1 ? 1 : count;
    std::vector<std::exception_ptr> failure(static_cast<std::size_t>(runs));
    auto run = [&](long r) {
        try {
            work(1 + count * r / runs, count * (r + 1) / runs);
        } catch (...) {
            failure[static_cast<std::size_t>(r)] = std::current_exception();
        }
    };
    if (runs == 1) {
        run(0);
    } else {
        inArena(static_cast<int>(runs), [&] {
            tbb::parallel_for(tbb::blocked_range<long>(0, runs, 1),
                              [&](const tbb::blocked_range<long>& rr) {
                                  for (long r = rr.begin(); r != rr.end(); ++r) run(r);
                              },
                              tbb::simple_partitioner());
        });
    }
    for (const std::exception_ptr& f : failure)
        if (f) std::rethrow_exception(f);
}

}  // namespace mv4
