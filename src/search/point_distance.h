#pragma once
// The distance of a point from the cell centre: the longitude difference
// scaled by the cosine k of the mid-latitude, in degrees, then in km at
// 1.832 km an arc minute.

#include <bit>
#include <cmath>
#include <cstdint>

namespace mv4 {

struct PointDistance {
    float dstcDG = 0.0f;
    float dstcKM = 0.0f;
};

// Worked out in extended precision throughout, each result rounded to a
// float as it is stored.
inline PointDistance pointDistanceExtended(float cellLAT, float cellLON, float lat, float lon, float k) {
    const long double dEW = (static_cast<long double>(cellLON) - lon) * k;
    const long double dNS = static_cast<long double>(cellLAT) - lat;
    PointDistance d;
    d.dstcDG = static_cast<float>(std::sqrt(dEW * dEW + dNS * dNS));
    d.dstcKM = static_cast<float>(static_cast<long double>(d.dstcDG) * 60 * static_cast<long double>(1.832f));
    return d;
}

// True when a positive double lies within 64 units of its last place of a
// point halfway between two floats.
inline bool nearFloatHalfway(double v) {
    const std::uint64_t low = std::bit_cast<std::uint64_t>(v) & ((std::uint64_t{1} << 29) - 1);
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 28;
    return (low > kHalf ? low - kHalf : kHalf - low) <= 64;
}

// The same two floats as pointDistanceExtended. The root worked out in
// double precision lies within a few units of its last place of the
// extended one, so unless it lies near a point halfway between two floats
// it rounds to the same float; near one, the extended steps decide. The
// degrees times 60 times 1.832 are exact in a double (24 + 4 + 24 bits), as
// they are in extended precision, so the km round alike.
inline PointDistance pointDistance(float cellLAT, float cellLON, float lat, float lon, float k) {
    const double ew = (static_cast<double>(cellLON) - lon) * k;
    const double ns = static_cast<double>(cellLAT) - lat;
    const double root = std::sqrt(ew * ew + ns * ns);
    // (Far from the range of normal floats, or not a number: the extended steps.)
    const bool normal = root == 0.0 || (root > 1.0e-30 && root < 1.0e30);
    if (!normal || nearFloatHalfway(root)) return pointDistanceExtended(cellLAT, cellLON, lat, lon, k);
    PointDistance d;
    d.dstcDG = static_cast<float>(root);
    d.dstcKM = static_cast<float>(static_cast<double>(d.dstcDG) * 60.0 * static_cast<double>(1.832f));
    return d;
}

}  // namespace mv4
