#include "cells/estimators.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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

// One cell's neighbours and what the doubles' way makes of them.
struct NearCell {
    const float* dist = nullptr;    // weighting distances, n of them
    const float* val = nullptr;     // values
    int n = 0;
    const double* centre = nullptr;  // distances from the cell centre, or none
    float weight[32];  // the first n set by the sums
    float E = 0.0f;
    float cellVAR = 0.0f;
    float spatDSTC = 0.0f;
    bool ok = false;            // E, cellVAR and the weights are the plain rules' values
    bool spatialAlike = false;  // and so is spatDSTC
};

// The running sums of the term lists term[0..K-1] (n[k] terms each), side
// by side, each rounded to a 4-byte real at every step: the sums of several
// lists wait on each other no more than one list's steps do. step[k][i] is
// the double step i of list k stands for, which allRoundAlike checks.
template <int K>
[[gnu::always_inline]] inline void roundedSums(const double (&term)[K][32], const int (&n)[K], double (&step)[K][32], float (&sum)[K]) {
    int common = n[0];
    for (int k = 1; k < K; ++k) common = std::min(common, n[k]);
    float s[K];
    for (int k = 0; k < K; ++k) s[k] = 0.0f;
    for (int i = 0; i < common; ++i)
        for (int k = 0; k < K; ++k) {
            step[k][i] = static_cast<double>(s[k]) + term[k][i];
            s[k] = static_cast<float>(step[k][i]);
        }
    for (int k = 0; k < K; ++k)
        for (int i = common; i < n[k]; ++i) {
            step[k][i] = static_cast<double>(s[k]) + term[k][i];
            s[k] = static_cast<float>(step[k][i]);
        }
    for (int k = 0; k < K; ++k) sum[k] = s[k];
}

// The raw weights w^-p of one cell in doubles; false when the set is not
// the usual one (a distance of 0 or less or beyond 2^100, a power beyond 32
// either way, a raw weight outside 2^-900 to 2^900).
[[gnu::always_inline]] inline bool nearRawWeights(const NearCell& c, int idwPWR, double (&raw)[32]) {
    if (idwPWR < -32 || idwPWR > 32) return false;
    const int m = idwPWR < 0 ? -idwPWR : idwPWR;
    // The checks without a branch for each neighbour, so that they go
    // several neighbours at a time. A distance above 0 and below 2^100 is
    // one whose bits, less 1, are below those of 2^100 less 1 (a negative
    // one has its sign bit set, a zero or a NaN falls outside); the raw
    // weights are numbers, so their least and largest tell their range.
    constexpr std::uint32_t kBeyond = 0x717FFFFFu;  // the bits of 2^100, less 1
    std::uint32_t worst = 0;
    for (int i = 0; i < c.n; ++i) worst = std::max(worst, std::bit_cast<std::uint32_t>(c.dist[i]) - 1u);
    if (worst >= kBeyond) return false;
    // The slots beyond the neighbours hold 1, which is in range.
    for (int i = 0; i < 32; ++i) raw[i] = 1.0;
    for (int k = 0; k < m; ++k)
        for (int i = 0; i < c.n; ++i) raw[i] *= static_cast<double>(c.dist[i]);
    if (idwPWR > 0)
        for (int i = 0; i < c.n; ++i) raw[i] = 1.0 / raw[i];
    // Eight least and largest side by side, so that they go eight at a time.
    double least[8], largest[8];
    for (int j = 0; j < 8; ++j) {
        least[j] = raw[j];
        largest[j] = raw[j];
    }
    for (int i = 8; i < 32; i += 8)
        for (int j = 0; j < 8; ++j) {
            least[j] = std::min(least[j], raw[i + j]);
            largest[j] = std::max(largest[j], raw[i + j]);
        }
    bool inRange = true;
    for (int j = 0; j < 8; ++j) inRange &= (least[j] > 0x1p-900) & (largest[j] < 0x1p900);
    return inRange;
}

// The weights, estimate and weighted variance of inverse-distance weighting
// of K cells in doubles, for the usual neighbour set: every distance
// positive and a power of at most 32 either way, raw weights well inside the
// range of a double and a sum S that is a normal 4-byte real. A cell's `ok`
// is false when its set is not such a set, when one of its rounded steps
// cannot be told from its extended value or when a result is not a number;
// its results are then not to be used. The running sums of the K cells go
// side by side.
//
// With `centre` (each neighbour's distance from the cell centre, as the
// uncertainty model takes it), the weighted sum of those distances is
// formed beside the estimate, its sum rounded at every step as well:
// `spatDSTC` then holds it, and `spatialAlike` tells whether each of its
// steps could be told from the extended one and it is a number.
template <int K, bool withCentre>
[[gnu::noinline, MV4_WIDEST_VECTORS]] void idwNear(NearCell* cells, int idwPWR) {
    double raw[K][32];
    int n[K];
    bool ok[K];
    for (int k = 0; k < K; ++k) {
        n[k] = cells[k].n;
        ok[k] = nearRawWeights(cells[k], idwPWR, raw[k]);
        // A set the doubles cannot take still runs through the sums below,
        // on terms of 1, beside the others; its results are not used.
        if (!ok[k])
            for (int i = 0; i < n[k]; ++i) raw[k][i] = 1.0;
    }

    double step[K][32];
    float S[K];
    roundedSums<K>(raw, n, step, S);
    for (int k = 0; k < K; ++k)
        ok[k] &= allRoundAlike(step[k], n[k]) &&
                 (S[k] >= std::numeric_limits<float>::min() && S[k] <= std::numeric_limits<float>::max());

    // A product of two 4-byte reals is exact in a double. The terms of the
    // estimates come first, then those of the weighted distances.
    constexpr int L = withCentre ? 2 * K : K;
    double term[L][32];
    int nTerm[L];
    for (int k = 0; k < K; ++k) {
        NearCell& c = cells[k];
        const double divisor = ok[k] ? static_cast<double>(S[k]) : 1.0;
        double q[32];
        for (int i = 0; i < n[k]; ++i) {
            q[i] = raw[k][i] / divisor;
            c.weight[i] = static_cast<float>(q[i]);
        }
        ok[k] &= allRoundAlike(q, n[k]);
        for (int i = 0; i < n[k]; ++i) term[k][i] = static_cast<double>(c.weight[i]) * c.val[i];
        nTerm[k] = n[k];
        if constexpr (withCentre) {
            for (int i = 0; i < n[k]; ++i) term[K + k][i] = static_cast<double>(c.weight[i]) * c.centre[i];
            nTerm[K + k] = n[k];
        }
    }
    float sums[L];
    double termStep[L][32];
    roundedSums<L>(term, nTerm, termStep, sums);
    for (int k = 0; k < K; ++k) {
        ok[k] &= allRoundAlike(termStep[k], n[k]);
        if constexpr (withCentre) {
            cells[k].spatDSTC = sums[K + k];
            cells[k].spatialAlike = allRoundAlike(termStep[K + k], n[k]) && sums[K + k] == sums[K + k];
        }
    }

    double spread[K][32];
    for (int k = 0; k < K; ++k) {
        const NearCell& c = cells[k];
        for (int i = 0; i < n[k]; ++i) {
            const double d = static_cast<double>(c.val[i]) - sums[k];
            spread[k][i] = static_cast<double>(c.weight[i]) * (d * d);
        }
    }
    float sumVAR[K];
    roundedSums<K>(spread, n, step, sumVAR);
    for (int k = 0; k < K; ++k) {
        NearCell& c = cells[k];
        // A value that is not a number spreads to every later sum.
        c.ok = ok[k] && allRoundAlike(step[k], n[k]) && sums[k] == sums[k] && sumVAR[k] == sumVAR[k];
        c.E = sums[k];
        c.cellVAR = sumVAR[k];
        if (!c.ok) c.spatialAlike = false;
    }
}

}  // namespace

// A neighbour without a usable distance is reported once for each such
// neighbour, in slot order; nothing else is printed, so the lines can go out
// before the sums.
void sayMissingDistances(Platform& p, const CellState& cs) {
    for (int i = 1; i <= cs.grd.nNBR; ++i)
        if (cs.pnt.pntW(i) == kNul) say(p, FreeLine() << "pntW=-99 <E>");
}

namespace {

void setNearCell(NearCell& c, const CellState& cs, const double* centre) {
    c.dist = cs.pnt.pntW.v.data();
    c.val = cs.pnt.pntV.v.data();
    c.n = cs.grd.nNBR;
    c.centre = centre;
}

// The results of one cell into its state, from the doubles' way where it
// could form them and the extended rules otherwise; true when spatDSTC
// holds the weighted distance from the cell centre.
bool storeIdw(CellState& cs, NearCell& c, int idwPWR, float& spatDSTC) {
    const int n = cs.grd.nNBR;
    if (!c.ok) {
        idwExtended(c.dist, c.val, n, idwPWR, c.weight, c.E, c.cellVAR);
        c.spatialAlike = false;
    }
    for (int i = 0; i < n; ++i) cs.pnt.pntW.v[static_cast<std::size_t>(i)] = c.weight[i];
    cs.out.cellVAR = c.cellVAR;
    cs.out.cellVAL = c.E;
    // The square root of a 4-byte real, correctly rounded to a 4-byte real,
    // is the extended square root rounded to one: the extended result has
    // more than twice the bits, so that rounding it again cannot move it.
    cs.out.cellUNC = std::sqrt(c.cellVAR);
    cs.out.cellNPT = static_cast<float>(n);
    if (c.centre == nullptr) return false;
    spatDSTC = c.spatDSTC;
    return c.spatialAlike;
}

}  // namespace

void grididw(Platform& p, CellState& cs, int idwPWR) {
    sayMissingDistances(p, cs);
    NearCell c;
    setNearCell(c, cs, nullptr);
    idwNear<1, false>(&c, idwPWR);
    float unused = 0.0f;
    storeIdw(cs, c, idwPWR, unused);
}

bool grididwWithDistance(Platform& p, CellState& cs, int idwPWR, float c, float& spatDSTC) {
    sayMissingDistances(p, cs);
    double centre[32];
    centreDistances(cs, c, centre);
    NearCell cell;
    setNearCell(cell, cs, centre);
    idwNear<1, true>(&cell, idwPWR);
    return storeIdw(cs, cell, idwPWR, spatDSTC);
}

void grididwSeveralWithDistance(CellState* const* cells, int count, int idwPWR, const float* c, IdwDistance* out) {
    double centre[kMostTogether][32];
    NearCell near[kMostTogether];
    for (int k = 0; k < count; ++k) {
        centreDistances(*cells[k], c[k], centre[k]);
        setNearCell(near[k], *cells[k], centre[k]);
    }
    switch (count) {
        case 1: idwNear<1, true>(near, idwPWR); break;
        case 2: idwNear<2, true>(near, idwPWR); break;
        case 3: idwNear<3, true>(near, idwPWR); break;
        default: idwNear<4, true>(near, idwPWR); break;
    }
    for (int k = 0; k < count; ++k) out[k].known = storeIdw(*cells[k], near[k], idwPWR, out[k].spatDSTC);
}

}  // namespace mv4
