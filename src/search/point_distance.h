#pragma once
// The distance of a point from the cell centre: the longitude difference
// scaled by the cosine k of the mid-latitude, in degrees, then in km at
// 1.832 km an arc minute.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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
// (The 29 bits below a float's last place, less the half and plus 64, lie
// in 0..128 just when they lie within 64 of the half; wrapped around in
// those 29 bits, anything farther lies above 128.)
inline bool nearFloatHalfway(double v) {
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 28;
    constexpr std::uint64_t kLow = (std::uint64_t{1} << 29) - 1;
    return ((std::bit_cast<std::uint64_t>(v) - kHalf + 64) & kLow) <= 128;
}

// 60 x 1.832 km an arc minute: exact in a double (4 bits by 24), so that one
// product of a float's degrees by it is the exact product of the two steps.
inline constexpr double kKmPerDegree = 60.0 * static_cast<double>(1.832f);

// The same two floats as pointDistanceExtended. The root worked out in
// double precision lies within a few units of its last place of the
// extended one, so unless it lies near a point halfway between two floats
// it rounds to the same float; near one, the extended steps decide. The
// degrees times 60 times 1.832 are exact in a double (24 + 4 + 24 bits), as
// they are in extended precision, so the km round alike. Here from the sum
// ew * ew + ns * ns of the squares of the longitude and latitude differences,
// worked out in double precision as pointDistance works them out.
// True when the root of the sum decides the degrees as a float, as it does
// unless it lies near a point halfway between two floats, or far from the
// range of normal floats, or is 0 or not a number (a positive double lies in
// 1e-30..1e30 just when its bits do).
inline bool rootDecides(double root) {
    constexpr auto kLeast = std::bit_cast<std::uint64_t>(1.0e-30);
    constexpr auto kSpan = std::bit_cast<std::uint64_t>(1.0e30) - kLeast;
    return std::bit_cast<std::uint64_t>(root) - kLeast < kSpan && !nearFloatHalfway(root);
}

inline PointDistance pointDistanceOfSquare(double sum, float cellLAT, float cellLON, float lat, float lon,
                                           float k) {
    const double root = std::sqrt(sum);
    if (!rootDecides(root)) [[unlikely]]
        return pointDistanceExtended(cellLAT, cellLON, lat, lon, k);
    PointDistance d;
    d.dstcDG = static_cast<float>(root);
    d.dstcKM = static_cast<float>(static_cast<double>(d.dstcDG) * kKmPerDegree);
    return d;
}

inline PointDistance pointDistance(float cellLAT, float cellLON, float lat, float lon, float k) {
    const double ew = (static_cast<double>(cellLON) - lon) * k;
    const double ns = static_cast<double>(cellLAT) - lat;
    return pointDistanceOfSquare(ew * ew + ns * ns, cellLAT, cellLON, lat, lon, k);
}

// The weighting distances of rule "DIS" (the distance in km, at least 0.1)
// of points 0 to n - 1 from the sums of squares pointDistanceOfSquare takes,
// the same floats: two points at a time, the same steps in two lanes; where
// either root of a pair is one the double steps do not decide, each of the
// two the single way, extendedKm(k) giving the km of point k by the
// extended steps. sums[n] is written (one more slot than the points).
template <class ExtendedKm>
void weightsDISOfSquares(double* sums, int n, float* weights, ExtendedKm&& extendedKm) {
    auto single = [&](int k) {
        const double root = std::sqrt(sums[k]);
        const float km = rootDecides(root)
                             ? static_cast<float>(static_cast<double>(static_cast<float>(root)) * kKmPerDegree)
                             : extendedKm(k);
        return std::max(std::fabs(km), 0.1f);
    };
#if defined(__x86_64__)
    sums[n] = 1.0;
    const __m128d least = _mm_set1_pd(1.0e-30);
    const __m128d most = _mm_set1_pd(1.0e30);
    const __m128i lessHalf = _mm_set1_epi64x((std::int64_t{1} << 28) - 64);
    const __m128i low29 = _mm_set1_epi64x((std::int64_t{1} << 29) - 1);
    const __m128i near = _mm_set1_epi32(129);
    const __m128d perDegree = _mm_set1_pd(kKmPerDegree);
    const __m128 tenth = _mm_set1_ps(0.1f);
    for (int k = 0; k < n; k += 2) {
        const __m128d root = _mm_sqrt_pd(_mm_loadu_pd(sums + k));
        // rootDecides in both lanes: within 1e-30..1e30 (so neither 0 nor
        // NaN), and the low half of each lane, the bits below a float's last
        // place less the half plus 64, not below 129.
        const int inRange = _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(root, least), _mm_cmplt_pd(root, most)));
        const __m128i below = _mm_and_si128(_mm_sub_epi64(_mm_castpd_si128(root), lessHalf), low29);
        const int halfway = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(below, near))) & 5;
        if (inRange == 3 && halfway == 0) [[likely]] {
            const __m128 km = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(root)), perDegree));
            // (The km is never below 0, so the larger of it and 0.1 is max's.)
            _mm_storel_pi(reinterpret_cast<__m64*>(weights + k), _mm_max_ps(km, tenth));
        } else {
            weights[k] = single(k);
            if (k + 1 < n) weights[k + 1] = single(k + 1);
        }
    }
#else
    for (int k = 0; k < n; ++k) weights[k] = single(k);
#endif
}

// The cosine k of the mid-latitude of the cell centre and a point, in
// extended precision, rounded to a float.
inline float midLatCosineExtended(float cellLAT, float lat, float dgRAD) {
    return static_cast<float>(std::cos((static_cast<long double>(cellLAT) + static_cast<long double>(lat)) / 2 *
                                       static_cast<long double>(dgRAD)));
}

// The same float. The angle, worked out in extended precision and rounded to
// a double, and its cosine in double precision lie within a few units of the
// last place of the extended cosine while that is at least 1/8, so unless it
// lies near a point halfway between two floats it rounds to the same float;
// near one, or nearer the pole, the extended steps decide.
inline float midLatCosine(float cellLAT, float lat, float dgRAD) {
    const long double angle =
        (static_cast<long double>(cellLAT) + static_cast<long double>(lat)) / 2 * static_cast<long double>(dgRAD);
    const double c = std::cos(static_cast<double>(angle));
    if (c >= 0.125 && c <= 1.0 && !nearFloatHalfway(c)) return static_cast<float>(c);
    return static_cast<float>(std::cos(angle));
}

}  // namespace mv4
