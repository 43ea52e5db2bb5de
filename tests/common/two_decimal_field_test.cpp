// The F7.2 field of the search's trace lines laid out from pairs of digits,
// against the general layout of a field, over every float where the two
// could part.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/fixed_field.h"
#include "common/fortran_format.h"

namespace mv4 {
namespace {

// Both layouts of v, with a guard byte after each field.
void expectSameField(float v, Overflow o) {
    char quick[8];
    char full[8];
    std::memset(quick, '#', sizeof quick);
    std::memset(full, '#', sizeof full);
    ASSERT_EQ(fixed_field::putF72(quick, v, o), quick + 7);
    ASSERT_EQ(fixed_field::put(full, v, 7, 2, o), full + 7);
    ASSERT_EQ(quick[7], '#') << "wrote past the field for " << v;
    ASSERT_EQ(std::string(quick, 7), std::string(full, 7))
        << "bits " << std::hex << std::bit_cast<std::uint32_t>(v) << " (" << v << ")";
    // The form that may write over the byte after the field: the same field.
    char over[9];
    std::memset(over, '#', sizeof over);
    ASSERT_EQ(fixed_field::putF72Over(over, v, o), over + 7);
    ASSERT_EQ(over[8], '#') << "wrote more than 8 bytes for " << v;
    ASSERT_EQ(std::string(over, 7), std::string(full, 7))
        << "bits " << std::hex << std::bit_cast<std::uint32_t>(v) << " (" << v << ")";
}

TEST(TwoDecimalField, EveryFloatFromAThousandthToBeyondTenThousand) {
    // Every float from 0.001 (where the first decimals start to round up
    // from "0.00") to well past 10000, where the field's layout hands over
    // to the general one: each rounding boundary, each new integer digit and
    // the last value that fits are all among them.
    const auto from = std::bit_cast<std::uint32_t>(0.001f);
    const auto to = std::bit_cast<std::uint32_t>(10001.0f);
    char quick[8];
    char over[8];
    char full[8];
    long differing = 0;
    std::uint32_t first = 0;
    for (std::uint32_t b = from; b <= to; ++b) {
        const float v = std::bit_cast<float>(b);
        fixed_field::putF72(quick, v, Overflow::Stars);
        fixed_field::putF72Over(over, v, Overflow::Stars);
        fixed_field::put(full, v, 7, 2, Overflow::Stars);
        if ((std::memcmp(quick, full, 7) != 0 || std::memcmp(over, full, 7) != 0) && differing++ == 0) first = b;
    }
    EXPECT_EQ(differing, 0) << "first at bits " << std::hex << first << " (" << std::bit_cast<float>(first)
                            << ")";
}

TEST(TwoDecimalField, TinyNegativeAndSpecialValues) {
    // Below a thousandth every 997th float and the first ones (zero and the
    // denormals); then values that must go the general way: the minus of
    // -0 and of negatives, the rounding to 10000.00, which no longer fits,
    // and beyond, infinities and NaN.
    for (std::uint32_t b = 0; b < std::bit_cast<std::uint32_t>(0.001f); b += 997)
        expectSameField(std::bit_cast<float>(b), Overflow::Stars);
    for (std::uint32_t b = 0; b < 4096; ++b) expectSameField(std::bit_cast<float>(b), Overflow::Stars);
    const float cases[] = {0.0f,     -0.0f,   0.005f,   0.015f,    0.125f,    -0.004f,  -0.005f,
                           -1.5f,    -99.0f,  -999.99f, -1000.0f,  9999.99f,  9999.994f, 9999.995f,
                           9999.996f, 10000.0f, 1.0e6f,  1.0e10f,   std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (const float v : cases) {
        expectSameField(v, Overflow::Stars);
        expectSameField(v, Overflow::FewerDecimals);
    }
    // Spot checks of the text itself.
    char f[7];
    fixed_field::putF72(f, 0.1f, Overflow::Stars);
    EXPECT_EQ(std::string(f, 7), "   0.10");
    fixed_field::putF72(f, 1234.5f, Overflow::Stars);
    EXPECT_EQ(std::string(f, 7), "1234.50");
    fixed_field::putF72(f, 10000.0f, Overflow::Stars);
    EXPECT_EQ(std::string(f, 7), "*******");
}

}  // namespace
}  // namespace mv4
