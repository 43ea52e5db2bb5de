// Reals whose text is kept in a numbered slot come out as the plain layout
// lays them out, whether the slot holds the same value, another value, a
// value of the same text but other bits, or nothing yet.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/fortran_format.h"

namespace mv4 {
namespace {

std::string keptText(KeptReals& kept, float v, std::size_t slot) {
    char buf[kFreeRealRoom];
    return std::string(buf, kept.put(buf, v, slot));
}

TEST(KeptReals, SameTextAsThePlainLayoutWhateverTheSlotHolds) {
    KeptReals kept;
    const float values[] = {46.996502f, 12.4095f, 0.0f,      -0.0f,   2.0f,    1e-7f,
                            1.5e20f,    -3.4e38f, 0.037930544f, 1e7f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), std::bit_cast<float>(0x7FC00001u)};
    // Each value into each of a few slots, twice, then every other value
    // into the same slots: a slot that holds another value lays out anew.
    for (const std::size_t slot : {std::size_t{0}, std::size_t{1}, std::size_t{999}, std::size_t{5}}) {
        for (const float v : values) {
            for (int twice = 0; twice < 2; ++twice)
                ASSERT_EQ(keptText(kept, v, slot), freeReal(v)) << v << " in slot " << slot;
            ASSERT_EQ(keptText(kept, -v, slot), freeReal(-v)) << -v << " in slot " << slot;
        }
    }
    // Rows and columns as the cell loop meets them: a latitude for a row,
    // then the longitude of each column, row after row.
    std::mt19937 g(5);
    std::uniform_real_distribution<float> lon(-180.0f, 180.0f);
    std::vector<float> lons;
    for (int c = 0; c < 300; ++c) lons.push_back(lon(g));
    for (int row = 0; row < 4; ++row) {
        const float lat = 40.0f + 0.007f * static_cast<float>(row);
        for (std::size_t c = 0; c < lons.size(); ++c) {
            ASSERT_EQ(keptText(kept, lat, 0), freeReal(lat));
            // A column now and then moves, as another map would.
            const float v = (row == 2 && c % 7 == 0) ? std::nextafter(lons[c], 0.0f) : lons[c];
            ASSERT_EQ(keptText(kept, v, 1 + c), freeReal(v)) << "column " << c << " row " << row;
        }
    }
}

TEST(KeptReals, AnItemOfALineAsAPlainReal) {
    KeptReals kept;
    for (const float v : {1.0f, 0.25f, -7.5e-9f, 1.0f}) {
        FreeLine plain;
        plain << "cellLAT/LON" << v << 3 << v << "x";
        FreeLine held;
        held << "cellLAT/LON" << FreeLine::Kept{kept, 0, v} << 3 << FreeLine::Kept{kept, 1, v} << "x";
        EXPECT_EQ(held.str(), plain.str());
    }
}

}  // namespace
}  // namespace mv4
