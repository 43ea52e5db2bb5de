// A free-form real laid out again, as the lines of neighbouring cells lay
// out the same values, comes out as it did the first time, whatever other
// values came between.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/fortran_format.h"

namespace {

TEST(FreeRealRepeat, SameTextEveryTime) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f);
    std::vector<float> values;
    for (int i = 0; i < 20000; ++i) values.push_back(wide(rng));
    // Values of every length of text, among them ones that need an exponent.
    for (const float v : {1e-7f, 1.2345678e-7f, 9999999.5f, 1e7f, 1.5e20f, -3.4028235e38f, 0.1f, 0.25f, -0.001f})
        values.push_back(v);
    std::vector<std::string> first;
    for (const float v : values) first.push_back(mv4::freeReal(v));
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(mv4::freeReal(values[i]), first[i]) << values[i];
            // And once more straight after, when it is surely still held.
            ASSERT_EQ(mv4::freeReal(values[i]), first[i]) << values[i];
        }
    }
    EXPECT_EQ(mv4::freeReal(0.25f), "0.25");
    EXPECT_EQ(mv4::freeReal(-0.001f), "-0.001");
}

}  // namespace
