#pragma once
// Work over the items 1..count cut into runs of neighbouring items, one
// thread for each run.

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mv4 {

// Calls work(from, to) for each of `runs` runs that together cover 1..count
// in order (run r from 1 + count * r / runs to count * (r + 1) / runs), the
// first on this thread, and returns when all have ended. A run whose thread
// cannot be started is done on this thread. The failure of the earliest run
// that failed is then thrown.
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
    std::vector<std::thread> threads;
    long started = 1;
    for (; started < runs; ++started) {
        try {
            threads.emplace_back(run, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    run(0);
    for (long r = started; r < runs; ++r) run(r);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failure)
        if (f) std::rethrow_exception(f);
}

}  // namespace mv4
