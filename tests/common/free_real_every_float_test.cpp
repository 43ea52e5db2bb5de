// The free-form text of every one of the 2^32 float bit patterns against the
// reference layout, and nothing written beyond the room it may take. It takes
// minutes, so it is not part of the default run:
//   build/tests/common_tests --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'
// MV4_TEST_THREADS sets how many threads share the work (default 4).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/fortran_format.h"
#include "support/free_real_reference.h"

namespace mv4 {
namespace {

TEST(FreeRealEveryFloat, DISABLED_EveryBitPatternMatchesTheReference) {
    const char* env = std::getenv("MV4_TEST_THREADS");
    const int threads = std::max(1, env != nullptr ? std::atoi(env) : 4);
    constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
    constexpr std::uint64_t kChunk = std::uint64_t{1} << 22;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> failures{0};
    std::atomic<std::uint32_t> firstBad{0};
    auto work = [&] {
        std::string want;
        char got[kFreeRealRoom + 8];
        for (;;) {
            const std::uint64_t from = next.fetch_add(kChunk);
            if (from >= kAll) return;
            for (std::uint64_t b = from; b < from + kChunk; ++b) {
                const auto bits = static_cast<std::uint32_t>(b);
                const float v = std::bit_cast<float>(bits);
                want.clear();
                test::referenceFreeReal(want, v);
                // A guard byte where the room ends: nothing is written beyond it.
                got[kFreeRealRoom] = '#';
                const char* end = putFreeReal(got, v);
                const auto n = static_cast<std::size_t>(end - got);
                if (n != want.size() || std::memcmp(got, want.data(), n) != 0 || got[kFreeRealRoom] != '#') {
                    if (failures.fetch_add(1) == 0) firstBad = bits;
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    const float bad = std::bit_cast<float>(firstBad.load());
    std::string want;
    test::referenceFreeReal(want, bad);
    EXPECT_EQ(failures.load(), 0u) << "first: bits 0x" << std::hex << firstBad.load() << " gave '" << freeReal(bad)
                                   << "', want '" << want << "'";
}

}  // namespace
}  // namespace mv4
