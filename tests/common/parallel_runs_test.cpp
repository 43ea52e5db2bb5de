// Runs of items over the threads of an arena: every item in exactly one run,
// in order; the earliest failure is the one thrown; no more threads at work
// than the arena was given.

#include "common/parallel_runs.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(ForEachRun, RunsCoverEveryItemOnceInOrder) {
    struct Case {
        long count;
        long runs;
        long expectedRuns;
    };
    for (const Case c : {Case{10, 3, 3}, Case{5, 8, 5}, Case{1, 1, 1}, Case{1000, 15, 15}, Case{7, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.count) + " items in " + std::to_string(c.runs) + " runs");
        std::mutex m;
        std::vector<std::pair<long, long>> seen;
        mv4::forEachRun(c.count, c.runs, [&](long from, long to) {
            const std::lock_guard<std::mutex> lock(m);
            seen.emplace_back(from, to);
        });
        std::sort(seen.begin(), seen.end());
        ASSERT_EQ(static_cast<long>(seen.size()), c.expectedRuns);
        long next = 1;
        for (const auto& [from, to] : seen) {
            EXPECT_EQ(from, next);
            EXPECT_GE(to, from);
            next = to + 1;
        }
        EXPECT_EQ(next, c.count + 1);
    }
}

TEST(ForEachRun, NoItemsGiveOneEmptyRun) {
    long calls = 0;
    mv4::forEachRun(0, 4, [&](long from, long to) {
        ++calls;
        EXPECT_GT(from, to);
    });
    EXPECT_EQ(calls, 1);
}

// The index keeps the records before the first one that failed: the failure
// thrown must be the one of the earliest run, whichever thread ends first,
// and every other run still ends.
TEST(ForEachRun, TheEarliestFailingRunIsThrownOnceAllHaveEnded) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<long> done{0};
        try {
            mv4::forEachRun(80, 8, [&](long from, long) {
                const long run = (from - 1) / 10;
                if (run == 6) throw std::runtime_error("run 6");
                if (run == 2) {
                    // The later failure is usually thrown first.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    throw std::runtime_error("run 2");
                }
                if (run == 4) throw std::runtime_error("run 4");
                ++done;
            });
            FAIL() << "no failure thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "run 2");
        }
        EXPECT_EQ(done.load(), 5);
    }
}

// MV4_THREADS bounds the threads at work: an arena of n threads never has
// more than n bodies running at once.
TEST(InArena, NoMoreThreadsAtWorkThanAsked) {
    for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        mv4::inArena(threads, [&] {
            tbb::parallel_for(0, 64, [&](int) {
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                --running;
            });
        });
        EXPECT_LE(most.load(), threads);
        EXPECT_GE(most.load(), 1);
    }
}

// A count beyond the CPUs (MV4_THREADS may ask for up to 1024) runs on the
// CPUs there are, and the library says nothing of it on standard error:
// that stream carries only the programs' own warnings.
TEST(InArena, MoreThreadsThanCpusRunQuietlyOnTheCpus) {
    const auto cpus = static_cast<int>(
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    ::testing::internal::CaptureStderr();
    mv4::inArena(1024, [&] {
        tbb::parallel_for(0, 4 * cpus, [&](int) {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
        });
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_LE(most.load(), cpus);
}

}  // namespace
