#include "common/extended_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mv4::floatCosine;
using mv4::wholeFloor;
using mv4::wholeToInt;
using mv4::wholeTrunc;

// The ten bytes of an x87 extended real (the rest of its 16 is padding).
std::string bitsOf(long double v) {
    unsigned char b[10];
    std::memcpy(b, &v, sizeof b);
    std::ostringstream s;
    s << std::hex;
    for (int i = 9; i >= 0; --i) s << static_cast<int>(b[i] >> 4) << static_cast<int>(b[i] & 15);
    return s.str();
}

long double fromBits(std::uint64_t significand, std::uint16_t signAndExponent) {
    unsigned char b[sizeof(long double)] = {};
    std::memcpy(b, &significand, 8);
    std::memcpy(b + 8, &signAndExponent, 2);
    long double v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

bool sameBits(long double a, long double b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// Compares both helpers with the library on one value; false (and a
// failure naming the value) on the first difference.
bool sameAsLibrary(long double x) {
    if (sameBits(wholeFloor(x), std::floor(x)) && sameBits(wholeTrunc(x), std::trunc(x))) return true;
    ADD_FAILURE() << "x = " << bitsOf(x) << " (" << static_cast<double>(x) << "): floor "
                  << bitsOf(wholeFloor(x)) << ", library " << bitsOf(std::floor(x)) << "; trunc "
                  << bitsOf(wholeTrunc(x)) << ", library " << bitsOf(std::trunc(x));
    return false;
}

// Values next to the edges of the helpers' cases: zeros of both signs,
// halves (which round to even), whole numbers and one step either side, the
// limit 2^62 where the library takes over, and what has no whole part.
std::vector<long double> edgeValues() {
    const long double inf = std::numeric_limits<long double>::infinity();
    std::vector<long double> base = {
        0.0L, LDBL_TRUE_MIN, LDBL_MIN, 1e-4000L, 0.25L, 0.5L, 0.75L, 1.0L, 1.5L, 2.0L, 2.5L, 3.5L, 9.99999985L,
        30.0L, 5400.0L, 5401.0L, 5402.0L, 10800.0L, 10801.0L, 1.0e9L, 2147483647.0L, 2147483648.0L,
        0x1p52L, 0x1p53L, 0x1p53L + 1.0L, 0x1p61L + 0.5L, 0x1p62L - 0.25L, 0x1p62L - 0.5L, 0x1p62L,
        0x1p62L + 0.5L, 0x1p62L + 1.0L, 0x1p63L - 1.0L, 0x1p63L, 0x1p63L + 2.0L, 0x1p64L, 0x1.8p63L,
        0x1.8p63L - 0.5L, 1e300L, LDBL_MAX, inf,
    };
    std::vector<long double> out;
    for (long double b : base) {
        for (long double v : {b, std::nextafter(b, 0.0L), std::nextafter(b, inf),
                              std::nextafter(std::nextafter(b, 0.0L), 0.0L)}) {
            out.push_back(v);
            out.push_back(-v);
        }
    }
    out.push_back(std::numeric_limits<long double>::quiet_NaN());
    out.push_back(-std::numeric_limits<long double>::quiet_NaN());
    out.push_back(std::numeric_limits<long double>::signaling_NaN());
    // Encodings no arithmetic makes: a pseudo-denormal (exponent 0 with the
    // integer bit set), an unnormal (integer bit clear), a pseudo-infinity.
    out.push_back(fromBits(0x8000000000000001ull, 0x0000));
    out.push_back(fromBits(0x4000000000000000ull, 0x3fff));
    out.push_back(fromBits(0x0000000000000000ull, 0x7fff));
    return out;
}

TEST(ExtendedMath, WholeFloorAndTruncGiveTheLibraryBitsAtTheEdges) {
    for (long double x : edgeValues()) sameAsLibrary(x);
}

// Millions of values: random encodings of every kind, values of every size
// from 2^-70 to 2^70, and whole numbers up to 2^45 and a few steps either side.
TEST(ExtendedMath, WholeFloorAndTruncGiveTheLibraryBitsOnRandomValues) {
    std::mt19937_64 rng(20261223);
    std::uniform_int_distribution<int> scale(-70, 70);
    std::uniform_int_distribution<int> steps(-3, 3);
    const long double inf = std::numeric_limits<long double>::infinity();
    for (int i = 0; i < 1'000'000; ++i) {
        const std::uint64_t s = rng();
        const auto e = static_cast<std::uint16_t>(rng());
        if (!sameAsLibrary(fromBits(s, e))) return;

        // A 64-bit significand with its integer bit, scaled, with a random sign.
        const long double m = fromBits(s | 0x8000000000000000ull, 0x3fff);  // 1 <= m < 2
        const long double v = std::ldexp(m, scale(rng));
        if (!sameAsLibrary((e & 1) != 0 ? -v : v)) return;

        auto w = static_cast<long double>(static_cast<std::int64_t>(rng() >> 19) - (std::int64_t{1} << 44));
        if (i % 4 == 0) w = static_cast<long double>(static_cast<int>(rng() % 64) - 32);
        for (int k = steps(rng); k < 0; ++k) w = std::nextafter(w, -inf);
        for (int k = steps(rng); k > 0; --k) w = std::nextafter(w, inf);
        if (!sameAsLibrary(w)) return;
    }
}

TEST(ExtendedMath, WholeToIntGivesTheCastOfAWholeNumber) {
    std::vector<long double> whole = {0.0L, -0.0L, 1.0L, -1.0L, 5401.0L, 10800.0L, 1.0e9L, -1.0e9L,
                                      static_cast<long double>(INT_MAX), static_cast<long double>(INT_MIN),
                                      static_cast<long double>(INT_MAX - 1), static_cast<long double>(INT_MIN + 1)};
    std::mt19937 rng(7);
    for (int i = 0; i < 1'000'000; ++i) whole.push_back(static_cast<long double>(static_cast<std::int32_t>(rng())));
    for (long double w : whole) {
        if (wholeToInt(w) != static_cast<int>(w)) {
            ADD_FAILURE() << "w = " << static_cast<double>(w) << ": " << wholeToInt(w) << " for "
                          << static_cast<int>(w);
            return;
        }
    }
}

float extendedCosine(float a, float b) {
    return static_cast<float>(std::cos(static_cast<long double>(a) * static_cast<long double>(b)));
}

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Whether the extended cosine lies within 1e-12 of the midpoint between two
// 4-byte reals, where a double cosine alone cannot say which way it rounds.
bool nearRoundingBoundary(float a, float b) {
    const long double v = std::cos(static_cast<long double>(a) * static_cast<long double>(b));
    const float f = static_cast<float>(v);
    const float next = std::nextafter(f, v > f ? 2.0f : -2.0f);
    const long double mid = (static_cast<long double>(f) + static_cast<long double>(next)) / 2.0L;
    return std::fabs(v - mid) < 1e-12L;
}

// The cosine of a latitude times the degree factor, bit for bit: runs of
// consecutive latitudes around 0 (cosines next to 1), 60 degrees, 89.85
// (cosines next to 0, where 4-byte reals lie closest) and 91.5 (where the
// series gives way to the library's cosine), random latitudes in
// and beyond +-90, random encodings (NaN, infinities, the huge and the tiny)
// and other factors. Some of these lie next to a rounding boundary, so the
// extended cosine is needed there.
TEST(ExtendedMath, FloatCosineGivesTheRoundedExtendedCosine) {
    const float dgRAD = static_cast<float>(1.0L / 57.2L);
    const float piOver180 = static_cast<float>(3.14159265358979323846L / 180.0L);
    std::vector<std::pair<float, float>> cases;
    for (float start : {0.0f, -0.0f, 59.9f, -59.9f, 89.8f, 89.849f, 91.5f, -91.5f}) {
        float a = start;
        for (int i = 0; i < 100'000; ++i, a = std::nextafter(a, start < 0 ? -100.0f : 100.0f))
            cases.emplace_back(a, dgRAD);
    }
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> lat(-90.0f, 90.0f), wide(-400.0f, 400.0f), factor(0.0f, 1.0f);
    for (int i = 0; i < 1'500'000; ++i) {
        cases.emplace_back(lat(rng), dgRAD);
        cases.emplace_back(lat(rng), piOver180);
        float any;
        const auto u = static_cast<std::uint32_t>(rng());
        std::memcpy(&any, &u, sizeof any);
        cases.emplace_back(any, dgRAD);
        cases.emplace_back(wide(rng), factor(rng));
    }
    for (float special : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, 90.0f,
                          -90.0f, 8.0f * 57.2f, std::nextafter(8.0f * 57.2f, 1000.0f)}) {
        cases.emplace_back(special, dgRAD);
        cases.emplace_back(dgRAD, special);
    }
    long nearBoundary = 0;
    for (const auto& [a, b] : cases) {
        const float want = extendedCosine(a, b);
        if (bitsOf(floatCosine(a, b)) != bitsOf(want)) {
            ADD_FAILURE() << "cos(" << a << " * " << b << "): " << floatCosine(a, b) << " for " << want;
            return;
        }
        if (std::isfinite(want) && nearRoundingBoundary(a, b)) ++nearBoundary;
    }
    EXPECT_GT(nearBoundary, 20) << "too few cosines next to a rounding boundary to exercise that case";
}

// The series cosine within 1e-14 of the extended cosine over all of its
// range, 1e-12 being the margin floatCosine allows: random arguments, runs of
// consecutive doubles at both ends and at 0, and the arguments of every
// latitude from -91.5 to 91.5 degrees in steps of 0.0001 times the degree
// factor.
TEST(ExtendedMath, ShortCosineLiesWithin1e14OfTheExtendedCosine) {
    std::vector<double> args;
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> any(-1.6, 1.6);
    for (int i = 0; i < 1'000'000; ++i) args.push_back(any(rng));
    for (double start : {1.6, -1.6, 0.0}) {
        double x = start;
        for (int i = 0; i < 10'000; ++i, x = std::nextafter(x, start > 0.0 ? 0.0 : 2.0)) args.push_back(x);
    }
    const float dgRAD = static_cast<float>(1.0L / 57.2L);
    for (int k = -915'000; k <= 915'000; k += 1)
        args.push_back(static_cast<double>(static_cast<float>(k / 10000.0L)) * static_cast<double>(dgRAD));
    long double worst = 0.0L;
    double worstAt = 0.0;
    for (double x : args) {
        const long double d = std::fabs(static_cast<long double>(mv4::shortCosine(x)) - std::cos(static_cast<long double>(x)));
        if (d > worst) {
            worst = d;
            worstAt = x;
        }
    }
    EXPECT_LT(worst, 1e-14L) << "at " << worstAt;
}

}  // namespace
