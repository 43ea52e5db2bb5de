// The distance of a point from the cell centre worked out in double
// precision, with the extended steps near a float's halfway point, against
// the extended steps throughout.

#include "search/point_distance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>
#include <algorithm>

namespace {

void expectSame(float cLat, float cLon, float lat, float lon, float k) {
    const mv4::PointDistance fast = mv4::pointDistance(cLat, cLon, lat, lon, k);
    const mv4::PointDistance ext = mv4::pointDistanceExtended(cLat, cLon, lat, lon, k);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(fast.dstcDG), std::bit_cast<std::uint32_t>(ext.dstcDG))
        << cLat << " " << cLon << " " << lat << " " << lon << " " << k;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(fast.dstcKM), std::bit_cast<std::uint32_t>(ext.dstcKM))
        << cLat << " " << cLon << " " << lat << " " << lon << " " << k;
}

TEST(PointDistance, SameFloatsAsTheExtendedSteps) {
    // Positions as prepared records hold them (two decimals) and as cell
    // centres fall, near and far, with the cosines of their mid-latitudes.
    std::mt19937_64 rng(20);
    std::uniform_real_distribution<float> lat(-80.0f, 80.0f);
    std::uniform_real_distribution<float> near(-0.5f, 0.5f);
    std::uniform_int_distribution<int> far(0, 9);
    for (int i = 0; i < 2000000; ++i) {
        const float cLat = lat(rng);
        const float cLon = lat(rng) * 2.0f;
        const float spread = far(rng) == 0 ? 60.0f : 1.0f;
        float pLat = cLat + near(rng) * spread;
        float pLon = cLon + near(rng) * spread;
        if (i % 2 == 0) {
            pLat = std::round(pLat * 100.0f) / 100.0f;
            pLon = std::round(pLon * 100.0f) / 100.0f;
        }
        const auto k = static_cast<float>(std::cos((static_cast<long double>(cLat) + pLat) / 2 * 0.0174825173L));
        expectSame(cLat, cLon, pLat, pLon, k);
    }
}

TEST(PointDistance, EdgeCases) {
    // The centre itself, one float apart, whole degrees (roots of sums of
    // squares that may be exact), a cosine of 0, and very far.
    expectSame(45.0f, 13.0f, 45.0f, 13.0f, 0.7f);
    expectSame(45.0f, 13.0f, std::nextafter(45.0f, 46.0f), 13.0f, 0.7f);
    expectSame(45.0f, 13.0f, 45.0f, std::nextafter(13.0f, 14.0f), 1.0f);
    expectSame(3.0f, 4.0f, 0.0f, 0.0f, 1.0f);
    expectSame(40.0f, 12.0f, 43.0f, 16.0f, 1.0f);
    expectSame(40.0f, 12.0f, 40.0f, 16.0f, 0.0f);
    expectSame(-89.0f, -179.0f, 89.0f, 179.0f, 1.0f);
    expectSame(1e-30f, 0.0f, 0.0f, 0.0f, 1.0f);
    // A root just above the point halfway between 1 and the next float: a
    // part of the sum that a double drops and the extended steps keep
    // decides how it rounds.
    expectSame(2.0f, std::ldexp(1.0f, -30), std::nextafter(1.0f, 0.0f), 0.0f, 1.0f);
    expectSame(2.0f, std::ldexp(1.0f, -31), std::nextafter(1.0f, 0.0f), 0.0f, 1.0f);
}

TEST(PointDistance, MidLatitudeCosineIsTheFloatOfTheExtendedSteps) {
    // Centres and points of every latitude, near one another and far apart,
    // up to the poles (where the extended steps decide), with the system's
    // degree factor and another.
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<float> lat(-90.0f, 90.0f);
    std::uniform_real_distribution<float> near(-0.2f, 0.2f);
    for (const float dgRAD : {static_cast<float>(1.0L / 57.2L), 0.0174532924f}) {
        for (int i = 0; i < 1000000; ++i) {
            const float c = lat(rng);
            float p = i % 3 == 0 ? lat(rng) : c + near(rng);
            if (i % 2 == 0) p = std::round(p * 100.0f) / 100.0f;
            const float fast = mv4::midLatCosine(c, p, dgRAD);
            const float ext = mv4::midLatCosineExtended(c, p, dgRAD);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(ext))
                << c << " " << p << " " << dgRAD;
        }
    }
    for (const float c : {0.0f, 45.0f, -45.0f, 82.5f, 89.99f, 90.0f, -90.0f})
        EXPECT_EQ(std::bit_cast<std::uint32_t>(mv4::midLatCosine(c, c, 0.0174825173f)),
                  std::bit_cast<std::uint32_t>(mv4::midLatCosineExtended(c, c, 0.0174825173f)));
}

}  // namespace

TEST(PointDistance, WeightsOfDISTwoAtATimeAreThoseOfOneAtATime) {
    // Batches of points as a search takes them, near and far, with roots
    // near a float's halfway point and at the centre itself at every place
    // of a pair (first, second, and the odd last one), against the distance
    // of each point alone, in km and at least 0.1.
    std::mt19937_64 rng(22);
    std::uniform_real_distribution<float> lat(-70.0f, 70.0f);
    std::uniform_real_distribution<float> near(-0.1f, 0.1f);
    struct P {
        float cLat, cLon, lat, lon, k;
    };
    const P special[] = {{2.0f, std::ldexp(1.0f, -30), std::nextafter(1.0f, 0.0f), 0.0f, 1.0f},
                         {2.0f, std::ldexp(1.0f, -31), std::nextafter(1.0f, 0.0f), 0.0f, 1.0f},
                         {45.0f, 13.0f, 45.0f, 13.0f, 0.7f},
                         {45.0f, 13.0f, 45.0f, 13.0005f, 0.7f}};
    long pairsAside = 0;
    for (int batch = 0; batch < 20000; ++batch) {
        const int n = 1 + batch % 40;
        const float cLat = lat(rng);
        const float cLon = lat(rng);
        std::vector<P> pts;
        for (int i = 0; i < n; ++i) {
            if (batch % 7 == 0 && i == batch % n) {
                pts.push_back(special[static_cast<std::size_t>(batch / 7 % 4)]);
                continue;
            }
            const float pLat = std::round((cLat + near(rng)) * 100.0f) / 100.0f;
            const float pLon = cLon + near(rng);
            pts.push_back({cLat, cLon, pLat, pLon, mv4::midLatCosineExtended(cLat, pLat, 0.0174825173f)});
        }
        std::vector<double> sums(static_cast<std::size_t>(n) + 1);
        for (int i = 0; i < n; ++i) {
            const P& p = pts[static_cast<std::size_t>(i)];
            const double ew = (static_cast<double>(p.cLon) - p.lon) * p.k;
            const double ns = static_cast<double>(p.cLat) - p.lat;
            sums[static_cast<std::size_t>(i)] = ew * ew + ns * ns;
        }
        std::vector<float> weights(static_cast<std::size_t>(n) + 1, -1.0f);
        mv4::weightsDISOfSquares(sums.data(), n, weights.data(), [&](int k) {
            ++pairsAside;
            const P& p = pts[static_cast<std::size_t>(k)];
            return mv4::pointDistanceExtended(p.cLat, p.cLon, p.lat, p.lon, p.k).dstcKM;
        });
        for (int i = 0; i < n; ++i) {
            const P& p = pts[static_cast<std::size_t>(i)];
            const float alone = std::max(std::fabs(mv4::pointDistance(p.cLat, p.cLon, p.lat, p.lon, p.k).dstcKM), 0.1f);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(weights[static_cast<std::size_t>(i)]), std::bit_cast<std::uint32_t>(alone))
                << "batch " << batch << " point " << i << " of " << n;
        }
    }
    // The special roots went the extended way.
    EXPECT_GT(pairsAside, 1000);
}
