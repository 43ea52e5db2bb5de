#include "cells/uncertainty.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "common/console.h"
#include "common/extended_math.h"
#include "common/fixed_field.h"
#include "common/fortran_format.h"

namespace mv4 {

namespace {

// The full value range of each parameter number; -99 where a number has none.
constexpr float kRange[32] = {
    -99.0f, -99.0f, -99.0f, -99.0f, -99.0f, -99.0f, -99.0f, -99.0f,  //  1..8
    -99.0f, -99.0f, -99.0f,                                          //  9..11
    100.0f, 100.0f, 100.0f, 100.0f,                                  // 12..15 gravel, sand, mud, clay
    20.0f,                                                           // 16 grain size
    6.0f,                                                            // 17 sorting
    -99.0f,                                                          // 18
    100.0f,                                                          // 19 clast presence
    -99.0f,                                                          // 20
    100.0f, 100.0f, 100.0f,                                          // 21..23 rock, weed, carbonate
    -99.0f,                                                          // 24
    10.0f,                                                           // 25 organic carbon
    4.0f,                                                            // 26 log shear strength
    100.0f,                                                          // 27 porosity
    3500.0f,                                                         // 28 P-wave velocity
    -99.0f,                                                          // 29
    4.0f,                                                            // 30 log critical shear stress
    -99.0f, -99.0f,                                                  // 31..32
};

constexpr float kMarker = -99.0f;

long double ld(float v) { return static_cast<long double>(v); }

// The weighted distance of the neighbours from the cell centre, degrees,
// with the longitude differences scaled by c; the sum is rounded at every
// step.
float spatialExtended(const CellState& cs, float c) {
    float spatDSTC = 0.0f;
    for (int i = 1; i <= cs.grd.nNBR; ++i) {
        const long double dy = ld(cs.pnt.pntLAT(i)) - ld(cs.cell.cellLAT);
        const long double dx = (ld(cs.pnt.pntLON(i)) - ld(cs.cell.cellLON)) * ld(c);
        spatDSTC = static_cast<float>(ld(spatDSTC) + ld(cs.pnt.pntW(i)) * std::sqrt(dy * dy + dx * dx));
    }
    return spatDSTC;
}

// The same in doubles, for weights of 0 or more, where every term and sum
// is 0 or more; false, leaving the result unusable, when a weight is
// negative or not a number, a rounded step cannot be told from its extended
// value or the sum is not a number.
bool spatialNear(const CellState& cs, float c, float& spatDSTC) {
    const int n = cs.grd.nNBR;
    double term[32];
    centreDistances(cs, c, term);
    bool usable = true;
    for (int i = 0; i < n; ++i) {
        const double w = cs.pnt.pntW.v[static_cast<std::size_t>(i)];
        usable &= w >= 0.0;
        term[i] *= w;
    }
    if (!usable) return false;
    bool alike = true;
    spatDSTC = nearRoundedSum(term, n, alike);
    return alike && spatDSTC == spatDSTC;
}

}  // namespace

// The loop goes several neighbours at a time in the widest vectors the
// processor has (chosen once, when the program starts): every operation is
// the correctly rounded one of doubles, as one at a time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("avx512f", "avx2", "default")]]
#endif
void centreDistances(const CellState& cs, float c, double* dist) {
    const int n = cs.grd.nNBR < 32 ? cs.grd.nNBR : 32;
    const float* const lat = cs.pnt.pntLAT.v.data();
    const float* const lon = cs.pnt.pntLON.v.data();
    const double clat = static_cast<double>(cs.cell.cellLAT);
    const double clon = static_cast<double>(cs.cell.cellLON);
    const double k = static_cast<double>(c);
    for (int i = 0; i < n; ++i) {
        const double dy = static_cast<double>(lat[i]) - clat;
        const double dx = (static_cast<double>(lon[i]) - clon) * k;
        dist[i] = std::sqrt(dy * dy + dx * dx);
    }
}

float spatialCosine(const RunFixed& rs, const CellState& cs) {
    return static_cast<float>(repeatedCosine(cs.cell.cellLAT, rs.const_.dgRAD));
}

float rngparam(int iPARAM) {
    if (iPARAM < 1 || iPARAM > 32) return kMarker;
    return kRange[iPARAM - 1];
}

namespace {

// rMAXMIN with its mode told once: the larger (max) or the smaller.
float maxMinIgnoringNull(Platform& p, bool max, float a, float b, float nul) {
    if (a == nul && b == nul) {
        say(p, FreeLine() << "warning rMAXMIN=rMXMNnul");
        return nul;
    }
    if (a == nul) return b;
    if (b == nul) return a;
    if (max) return a > b ? a : b;
    return a < b ? a : b;
}

}  // namespace

float rMAXMIN(Platform& p, std::string_view mode, float a, float b, float nul) {
    return maxMinIgnoringNull(p, mode == "max", a, b, nul);
}

namespace {

// The parts of the model that follow from the value range alone, worked out
// once for the parameter last asked for on this thread, as every cell of a
// run asks for the same one.
struct RangeTerms {
    int iPARAM = 0;
    bool valid = false;
    float measUNC = 0.0f;        // 2 % of the range
    float half10 = 0.0f;         // 5 % of the range
    long double spatial = 0.0L;  // R * 0.2 / 2, not rounded
    long double halfR = 0.0L;    // R / 2, not rounded
};

const RangeTerms& rangeTerms(int iPARAM) {
    thread_local RangeTerms last;
    if (!last.valid || last.iPARAM != iPARAM) [[unlikely]] {
        const float R = rngparam(iPARAM);
        last.measUNC = static_cast<float>(ld(R) * ld(0.04f) / ld(2.0f));
        last.half10 = static_cast<float>(ld(R) * ld(0.1f) / ld(2.0f));
        last.spatial = ld(R) * ld(0.2f) / ld(2.0f);
        last.halfR = ld(R) / ld(2.0f);
        last.iPARAM = iPARAM;
        last.valid = true;
    }
    return last;
}

}  // namespace

float cellUncertainty(Platform& p, const RunFixed& rs, const CellState& cs, int iPARAM, const float* spatDSTCahead) {
    const int nNBR = cs.grd.nNBR;
    const RangeTerms& range = rangeTerms(iPARAM);

    // Measurement: 2 % of the range, doubled for data sets coded "C".
    float measUNC = range.measUNC;
    const std::string& metaDS = cs.pnt.metaDS;
    if (metaDS.size() == 1 && metaDS[0] == 'C') measUNC = static_cast<float>(ld(measUNC) * ld(2.0f));
    say(p, FreeLine() << "Uncertainty: " << iPARAM << nNBR << FreeLine::Next{} << "   Measmt: " << measUNC << " "
                      << cs.pnt.metaDS);

    // Diversity: the estimator's own uncertainty, at least 5 % of the range.
    const float half10 = range.half10;
    const float loclUNC = maxMinIgnoringNull(p, true, half10, cs.out.cellUNC, kMarker);
    // This line and the spatial one go out in one write.
    FreeLine lines;
    lines << "   Divrsty: (cellUNC,loclUNC)" << cs.out.cellUNC << loclUNC;

    // Spatial: weighted mean distance of the neighbours, longitudes scaled
    // at the cell's own latitude; the sum is rounded at every step.
    float spatDSTC = 0.0f;
    if (spatDSTCahead != nullptr) {
        spatDSTC = *spatDSTCahead;
    } else {
        const float c = spatialCosine(rs, cs);
        if (!spatialNear(cs, c, spatDSTC)) spatDSTC = spatialExtended(cs, c);
    }

    // The reach grows from 0.05 degrees at 20 m depth to 0.25 at 40 m.
    const float gdELN = cs.eln.gdELN;
    float spatCAP = 0.0f;
    if (ld(gdELN) > -ld(20.0f)) {
        spatCAP = 0.05f;
    } else if (ld(gdELN) > -ld(40.0f)) {
        spatCAP = static_cast<float>((ld(gdELN) + ld(20.0f)) * ld(0.2f) / (-ld(20.0f)) + ld(0.05f));
    } else {
        spatCAP = 0.25f;
    }
    if (spatDSTC > spatCAP) spatDSTC = spatCAP;
    const float spatUNC = static_cast<float>(range.spatial * ld(spatDSTC) / ld(spatCAP));
    say(p, lines.next() << "   Spatial: (spatDSTC,spatUNC)" << spatDSTC << spatUNC << nNBR);

    float totlUNC = static_cast<float>(
        std::sqrt(ld(measUNC) * ld(measUNC) + ld(loclUNC) * ld(loclUNC) + ld(spatUNC) * ld(spatUNC)));
    if (ld(totlUNC) > range.halfR) totlUNC = static_cast<float>(range.halfR);

    // The 35-character label, then each term in F6.2 and a blank, laid out
    // in place.
    constexpr std::string_view kTotalLabel = "    TotalUNC: (meas/locl/spat/totl)";
    sayLaidOut(p, kTotalLabel.size() + 4 * 7, [&](char* at) {
        std::memcpy(at, kTotalLabel.data(), kTotalLabel.size());
        at += kTotalLabel.size();
        for (float v : {measUNC, loclUNC, spatUNC, totlUNC}) {
            at = fixed_field::put(at, v, 6, 2, Overflow::Stars);
            *at++ = ' ';
        }
    });
    return totlUNC;
}

}  // namespace mv4
