#include "cells/estimators.h"

#include <cmath>
#include <limits>

#include "cells/uncertainty.h"
#include "common/console.h"
#include "common/extended_math.h"
#include "common/fortran_format.h"

namespace mv4 {

namespace {

// The null value of a neighbour slot.
constexpr float kNul = -99.0f;

// w^e by repeated multiplication in extended precision; a negative e gives
// the reciprocal of w^|e|. Not rounded to single precision before use.
long double intPower(float w, int e) {
    long double prod = 1.0L;
    const int m = e < 0 ? -e : e;
    for (int k = 0; k < m; ++k) prod *= static_cast<long double>(w);
    return e < 0 ? 1.0L / prod : prod;
}

// Moves a(root) down the heap a(1..last) until both children are smaller.
void siftDown(Slots32<float>& a, int root, int last) {
    while (2 * root <= last) {
        int child = 2 * root;
        if (child < last && a(child + 1) > a(child)) ++child;
        if (!(a(child) > a(root))) return;
        const float t = a(root);
        a(root) = a(child);
        a(child) = t;
        root = child;
    }
}

}  // namespace

void sortn(int n, Slots32<float>& a) {
    if (n < 2) return;
    for (int i = n / 2; i >= 1; --i) siftDown(a, i, n);
    for (int last = n; last > 1; --last) {
        const float t = a(1);
        a(1) = a(last);
        a(last) = t;
        siftDown(a, 1, last - 1);
    }
}

void gridAVG(Platform& p, CellState& cs) {
    const int n = cs.grd.nNBR;
    const long double ln = static_cast<long double>(n);
    float sum = 0.0f;  // rounded at every step
    for (int i = 1; i <= n; ++i) {
        if (cs.pnt.pntV(i) != kNul) sum = static_cast<float>(static_cast<long double>(sum) + cs.pnt.pntV(i));
    }
    const float mean = static_cast<float>(static_cast<long double>(sum) / ln);
    const float each = static_cast<float>(1.0L / ln);
    float ssq = 0.0f;
    for (int i = 1; i <= n; ++i) {
        if (cs.pnt.pntV(i) != kNul) {
            const long double d = static_cast<long double>(cs.pnt.pntV(i)) - mean;
            ssq = static_cast<float>(static_cast<long double>(ssq) + d * d);
        }
        cs.pnt.pntW(i) = each;
    }
    // Population variance: divided by n, not n - 1.
    const float variance = static_cast<float>(static_cast<long double>(ssq) / ln);
    cs.out.cellVAL = mean;
    cs.out.cellVAR = variance;
    cs.out.cellUNC = static_cast<float>(std::sqrt(static_cast<long double>(variance) / ln));
    cs.out.cellNPT = static_cast<float>(n);
    say(p, FreeLine() << "<<gridAVG (iPn)" << n);
    say(p, FreeLine() << "cellVAL/VAR/UNC:" << cs.out.cellVAL << cs.out.cellVAR << cs.out.cellUNC);
}

void gridmed(CellState& cs) {
    const int n = cs.grd.nNBR;
    const long double ln = static_cast<long double>(n);
    float median = 0.0f;
    if (n <= 2) {
        // The first neighbour of the merged order, not the mean of two.
        median = cs.pnt.pntV(1);
    } else {
        sortn(n, cs.pnt.pntV);
        const int h = n / 2;
        if (2 * h == n) {
            median = static_cast<float>(
                (static_cast<long double>(cs.pnt.pntV(h)) + cs.pnt.pntV(h + 1)) * static_cast<long double>(0.5f));
        } else {
            median = cs.pnt.pntV(h + 1);
        }
    }
    const float each = static_cast<float>(1.0L / ln);
    for (int i = 1; i <= n; ++i) cs.pnt.pntW(i) = each;
    // Fixed starting extremes: values all above 999 leave the minimum at 999.
    float vmax = -999.0f;
    float vmin = 999.0f;
    for (int i = 1; i <= n; ++i) {
        const float v = cs.pnt.pntV(i);
        if (v == kNul) continue;
        if (v > vmax) vmax = v;
        if (v < vmin) vmin = v;
    }
    const long double third = (static_cast<long double>(vmax) - vmin) / 3.0L;
    cs.out.cellVAL = median;
    cs.out.cellVAR = static_cast<float>(third * third);
    // A multiple of the variance itself, no square root.
    cs.out.cellUNC = static_cast<float>(static_cast<long double>(cs.out.cellVAR) / ln *
                                        static_cast<long double>(1.253f) * static_cast<long double>(0.5f));
    cs.out.cellNPT = static_cast<float>(n);
}

namespace {

// The weights, estimate and weighted variance of inverse-distance
// weighting, in extended precision with every sum rounded at each step.
// A distance of nulVAL gets weight 0 and adds nothing to S.
void idwExtended(const float* dist, const float* val, int n, int idwPWR, float* weight, float& E,
                 float& cellVAR) {
    // Each raw weight is worked out once and kept in extended precision, as
    // both passes use it.
    long double raw[32];
    float S = 0.0f;            // the sum of the raw weights, rounded at every step
    long double wideS = 0.0L;  // the same sum unrounded
    for (int i = 0; i < n; ++i) {
        if (dist[i] == kNul) continue;
        raw[i] = intPower(dist[i], -idwPWR);
        S = static_cast<float>(static_cast<long double>(S) + raw[i]);
        wideS += raw[i];
    }
    // A large power can take the sum below or above the range of a 4-byte
    // real (power 30 at 50 km, or -20 at 100 km); the weights are then
    // formed from the unrounded sum, so that they still sum to 1 instead of
    // turning infinite or all 0.
    const long double divisor = (S > 0.0f && std::isfinite(S)) ? static_cast<long double>(S) : wideS;

    E = 0.0f;
    for (int i = 0; i < n; ++i) {
        weight[i] = dist[i] == kNul ? 0.0f : static_cast<float>(raw[i] / divisor);
        E = static_cast<float>(static_cast<long double>(E) + static_cast<long double>(weight[i]) * val[i]);
    }
    cellVAR = 0.0f;
    for (int i = 0; i < n; ++i) {
        const long double d = static_cast<long double>(val[i]) - E;
        cellVAR = static_cast<float>(static_cast<long double>(cellVAR) + static_cast<long double>(weight[i]) * (d * d));
    }
}

// The loops over the neighbours go several at a time in the widest vectors
// the processor has (chosen once, when the program starts); every operation
// in them is the same correctly rounded one whatever the width.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MV4_WIDEST_VECTORS gnu::target_clones("avx512f", "avx2", "default")
#else
#define MV4_WIDEST_VECTORS
#endif

// The same in doubles, for the usual neighbour set: every distance positive
// and a power of at most 32 either way, raw weights well inside the range of
// a double and a sum S that is a normal 4-byte real. False when the set is
// not such a set, when a rounded step cannot be told from its extended value
// or when a result is not a number; the results are then not to be used.
//
// With `centre` (each neighbour's distance from the cell centre, as the
// uncertainty model takes it), the weighted sum of those distances is
// formed beside the estimate, its sum rounded at every step as well:
// `spatDSTC` then holds it, and `spatialAlike` tells whether each of its
// steps could be told from the extended one and it is a number.
[[gnu::noinline, MV4_WIDEST_VECTORS]] bool idwNear(const float* dist, const float* val, int n, int idwPWR, float* weight, float& E,
                               float& cellVAR, const double* centre = nullptr, float* spatDSTC = nullptr,
                               bool* spatialAlike = nullptr) {
    if (idwPWR < -32 || idwPWR > 32) return false;
    const int m = idwPWR < 0 ? -idwPWR : idwPWR;
    // The checks without a branch for each neighbour, so that they go
    // several neighbours at a time.
    double raw[32];
    bool usable = true;
    for (int i = 0; i < n; ++i) {
        usable &= (dist[i] > 0.0f) & (dist[i] < 0x1p100f);
        raw[i] = 1.0;
    }
    if (!usable) return false;
    for (int k = 0; k < m; ++k)
        for (int i = 0; i < n; ++i) raw[i] *= static_cast<double>(dist[i]);
    if (idwPWR > 0)
        for (int i = 0; i < n; ++i) raw[i] = 1.0 / raw[i];
    bool inRange = true;
    for (int i = 0; i < n; ++i) inRange &= (raw[i] > 0x1p-900) & (raw[i] < 0x1p900);
    if (!inRange) return false;

    bool alike = true;
    const float S = nearRoundedSum(raw, n, alike);
    if (!alike || !(S >= std::numeric_limits<float>::min() && S <= std::numeric_limits<float>::max()))
        return false;

    double q[32];
    for (int i = 0; i < n; ++i) {
        q[i] = raw[i] / static_cast<double>(S);
        weight[i] = static_cast<float>(q[i]);
    }
    if (!allRoundAlike(q, n)) return false;

    // A product of two 4-byte reals is exact in a double.
    double term[32];
    for (int i = 0; i < n; ++i) term[i] = static_cast<double>(weight[i]) * val[i];
    float sumE = 0.0f;
    if (centre != nullptr) {
        // The two sums side by side: each waits only on its own last step.
        double spatial[32];
        for (int i = 0; i < n; ++i) spatial[i] = static_cast<double>(weight[i]) * centre[i];
        double stepE[32];
        double stepD[32];
        float sumD = 0.0f;
        for (int i = 0; i < n; ++i) {
            stepE[i] = static_cast<double>(sumE) + term[i];
            stepD[i] = static_cast<double>(sumD) + spatial[i];
            sumE = static_cast<float>(stepE[i]);
            sumD = static_cast<float>(stepD[i]);
        }
        alike = allRoundAlike(stepE, n);
        *spatDSTC = sumD;
        *spatialAlike = allRoundAlike(stepD, n) && sumD == sumD;
    } else {
        sumE = nearRoundedSum(term, n, alike);
    }
    if (!alike) return false;
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(val[i]) - sumE;
        term[i] = static_cast<double>(weight[i]) * (d * d);
    }
    const float sumVAR = nearRoundedSum(term, n, alike);
    // A value that is not a number spreads to every later sum.
    if (!alike || sumE != sumE || sumVAR != sumVAR) return false;
    E = sumE;
    cellVAR = sumVAR;
    return true;
}

}  // namespace

namespace {

// grididw; with `centre`, also the weighted distance from the cell centre
// where idwNear could form it (true, spatDSTC set).
bool idwCell(Platform& p, CellState& cs, int idwPWR, const double* centre, float& spatDSTC) {
    const int n = cs.grd.nNBR;
    const float* const dist = cs.pnt.pntW.v.data();
    const float* const val = cs.pnt.pntV.v.data();

    // A neighbour without a usable distance is reported once for each such
    // neighbour, in slot order; nothing else is printed, so the lines can go
    // out before the sums.
    for (int i = 0; i < n; ++i)
        if (dist[i] == kNul) say(p, FreeLine() << "pntW=-99 <E>");

    float weight[32];
    float E = 0.0f;
    float cellVAR = 0.0f;
    bool spatialAlike = false;
    if (!idwNear(dist, val, n, idwPWR, weight, E, cellVAR, centre, &spatDSTC, &spatialAlike)) {
        idwExtended(dist, val, n, idwPWR, weight, E, cellVAR);
        spatialAlike = false;
    }
    for (int i = 0; i < n; ++i) cs.pnt.pntW.v[static_cast<std::size_t>(i)] = weight[i];
    cs.out.cellVAR = cellVAR;
    cs.out.cellVAL = E;
    // The square root of a 4-byte real, correctly rounded to a 4-byte real,
    // is the extended square root rounded to one: the extended result has
    // more than twice the bits, so that rounding it again cannot move it.
    cs.out.cellUNC = std::sqrt(cellVAR);
    cs.out.cellNPT = static_cast<float>(n);
    return centre != nullptr && spatialAlike;
}

}  // namespace

void grididw(Platform& p, CellState& cs, int idwPWR) {
    float unused = 0.0f;
    idwCell(p, cs, idwPWR, nullptr, unused);
}

bool grididwWithDistance(Platform& p, CellState& cs, int idwPWR, float c, float& spatDSTC) {
    double centre[32];
    centreDistances(cs, c, centre);
    return idwCell(p, cs, idwPWR, centre, spatDSTC);
}

}  // namespace mv4
