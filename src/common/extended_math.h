#pragma once
// Extended-precision results without the costly x87 paths: whole parts of
// long double values, and the cosine of a product of two 4-byte reals rounded
// to a 4-byte real. Each gives exactly what the plain library call gives.
//
// std::floor, std::trunc and a cast of a long double to int each load a new
// x87 control word (round down or toward zero) and load the old one back,
// which holds up every later x87 instruction. The whole parts here come from
// additions in the rounding mode the program always runs in, round to
// nearest: a real of magnitude below 2^62 plus 3 * 2^62 lies between 2^63 and
// 2^64, where the 64-bit significand has no room for a fraction, so the sum is
// the real rounded to the nearest whole number, and taking 3 * 2^62 away again
// is exact. A real of 2^62 or more is whole or next to whole, and NaN and the
// infinities have no whole part: these go to the library.

#include <bit>
#include <cmath>
#include <cstdint>

namespace mv4 {

// std::floor(x), the sign of a zero and the payload of a NaN included.
inline long double wholeFloor(long double x) {
    constexpr long double kShift = 3.0L * 0x1p62L;
    // Taken by index, not by a branch: whether x was rounded up is a toss-up
    // for scattered positions.
    static constexpr float kStepDown[2] = {0.0f, 1.0f};
    if (!(std::fabs(x) < 0x1p62L)) [[unlikely]]
        return std::floor(x);
    long double r = (x + kShift) - kShift;  // x to the nearest whole number
    r -= kStepDown[r > x];
    // r is x itself when x is whole; x keeps the sign of a zero.
    return r == x ? x : r;
}

// std::trunc(x): the fraction dropped toward zero, the sign of x kept (so
// -0.5 gives -0).
inline long double wholeTrunc(long double x) {
    return x < 0.0L ? -wholeFloor(-x) : wholeFloor(x);
}

// A whole number within the range of int, as that int. The conversion goes
// through double, which holds every such number exactly, and truncates with
// an SSE instruction instead of an x87 store under a changed control word.
inline int wholeToInt(long double w) {
    return static_cast<int>(static_cast<double>(w));
}

// cos(x) for |x| <= 1.6, within 1e-14 of the true cosine: the Taylor series
// up to x^18, whose first term left out is below 5e-15 there, summed in
// doubles (a few units in the last place of terms that add up to less than
// cosh 1.6 = 2.6). The powers of x^2 are taken pairwise, so that the sum
// waits on four products in a row instead of nine.
inline double shortCosine(double x) {
    constexpr double c1 = -1.0 / 2.0, c2 = 1.0 / 24.0, c3 = -1.0 / 720.0, c4 = 1.0 / 40320.0,
                     c5 = -1.0 / 3628800.0, c6 = 1.0 / 479001600.0, c7 = -1.0 / 87178291200.0,
                     c8 = 1.0 / 20922789888000.0, c9 = -1.0 / 6402373705728000.0;
    const double z = x * x;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    const double low = (1.0 + c1 * z) + (c2 + c3 * z) * z2;
    const double high = (c4 + c5 * z) + (c6 + c7 * z) * z2;
    return (low + high * z4) + (c8 + c9 * z) * z8;
}

// cos(a * b) worked out in extended precision and rounded to a 4-byte real.
//
// Both factors are 4-byte reals, so their product has at most 48 significant
// bits and lies well inside the exponent range of a double: the double product
// is the very argument of the extended one. Up to 1.6 rad (a latitude of 91.5
// degrees times the degree factor) shortCosine gives the cosine within 1e-14,
// up to 8 rad the library's double cosine within a few units in its last
// place; the library's extended cosine lies within a few units in its own, so
// the extended cosine lies within 1e-12 of the double one with a wide margin.
// Rounding never goes down as its argument goes up; so when the double cosine
// less 1e-12 and the double cosine plus 1e-12 round to the same 4-byte real,
// the extended cosine, which lies between them, rounds to it too. Only near a
// rounding boundary (about one argument in 30000 for a cosine above 0.5), for
// an argument beyond 8 rad, and for one that is not a number, is the extended
// cosine worked out.
inline float floatCosine(float a, float b) {
    constexpr double kMargin = 1.0e-12;
    const double x = static_cast<double>(a) * static_cast<double>(b);
    const double ax = std::fabs(x);
    if (ax <= 8.0) [[likely]] {
        const double c = ax <= 1.6 ? shortCosine(x) : std::cos(x);
        const float below = static_cast<float>(c - kMargin);
        const float above = static_cast<float>(c + kMargin);
        if (std::bit_cast<std::uint32_t>(below) == std::bit_cast<std::uint32_t>(above)) return below;
    }
    return static_cast<float>(std::cos(static_cast<long double>(a) * static_cast<long double>(b)));
}

// cos(a * b) worked out in extended precision, for a product that repeats
// from one call to the next, such as a cell's latitude along its row: the
// last argument and its cosine are kept for each thread.
inline long double repeatedCosine(float a, float b) {
    struct Last {
        std::uint32_t a = 0, b = 0;
        long double cosine = 0.0L;
        bool valid = false;
    };
    thread_local Last last;
    const auto ka = std::bit_cast<std::uint32_t>(a);
    const auto kb = std::bit_cast<std::uint32_t>(b);
    if (!last.valid || last.a != ka || last.b != kb) [[unlikely]] {
        last.cosine = std::cos(static_cast<long double>(a) * static_cast<long double>(b));
        last.a = ka;
        last.b = kb;
        last.valid = true;
    }
    return last.cosine;
}

// Sums that round to a 4-byte real at every step, worked out in doubles.
//
// A running sum of the cell's rules is formed in extended precision and
// rounded to a 4-byte real at each step; the x87 unit can only do that
// rounding through memory, which holds up every step. The same steps in
// doubles give a value `near` within a small relative error of the extended
// one: about 2^-48 at most for the sums, weights and distances of the
// estimators and the uncertainty (a few dozen roundings of 2^-53 each at
// most, against the extended result's own of 2^-64). Rounding never goes down as its argument
// goes up, so when near less and near plus kNearMargin of itself round to the
// same 4-byte real, the extended value, which lies between them, rounds to
// it too, and so does near itself. Otherwise (about one step in a million,
// and for a value that is not a finite number) the caller works the result
// out in extended precision.
inline constexpr double kNearMargin = 0x1p-45;

// True when, for each of near[0..n-1], every value within kNearMargin of it
// rounds to the same 4-byte real (the sign of a zero included), which is
// then float(near[i]); without a branch a value. A value that is not a
// number may pass here: the caller checks its results for one.
inline bool allRoundAlike(const double* near, int n) {
    std::uint32_t differ = 0;
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(near[i]) * kNearMargin;
        differ |= std::bit_cast<std::uint32_t>(static_cast<float>(near[i] - d)) ^
                  std::bit_cast<std::uint32_t>(static_cast<float>(near[i] + d));
    }
    return differ == 0;
}

// The sum of term[0..n-1] (n at most 32), rounded to a 4-byte real at every
// step, each step worked in doubles; `alike` tells whether every step could
// be told from the extended one it stands for (allRoundAlike). The sum waits
// only on its own last step; the checks come after it.
inline float nearRoundedSum(const double* term, int n, bool& alike) {
    double step[32];
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        step[i] = static_cast<double>(sum) + term[i];
        sum = static_cast<float>(step[i]);
    }
    alike = allRoundAlike(step, n);
    return sum;
}

}  // namespace mv4
