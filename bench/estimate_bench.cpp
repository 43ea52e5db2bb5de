// Times a cell's estimate alone: inverse-distance weighting with the
// neighbours' weighted distance beside it, then the uncertainty model with
// its report lines, into an in-memory console, over neighbour sets like those
// of a fixed radius of 10 km on a survey of scattered points (32 neighbours
// in most cells, a few with fewer). Prints ns per cell, the best of the
// rounds, and a check sum of the results so that no step can be left out.
//
// Usage: estimate_bench [cells] [rounds] [power] [idw|pair|idw-pair]
//   idw: the inverse-distance weighting alone, without the uncertainty model;
//   pair: the cells two at a time, their sums side by side.

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cells/estimators.h"
#include "cells/uncertainty.h"
#include "common/console.h"
#include "common/platform.h"
#include "common/run_state.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Set {
    int n = 0;
    float lat[32], lon[32], dist[32], val[32];
};

}  // namespace

int main(int argc, char** argv) {
    const int cells = (argc > 1 ? std::atoi(argv[1]) : 20000) / 2 * 2;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int power = argc > 3 ? std::atoi(argv[3]) : 2;
    const bool idwOnly = argc > 4 && std::string(argv[4]).find("idw") != std::string::npos;
    const bool pairs = argc > 4 && std::string(argv[4]).find("pair") != std::string::npos;

    std::mt19937 gen(7);
    std::uniform_real_distribution<float> off(-0.09f, 0.09f), value(70.0f, 85.0f), depth(-60.0f, 60.0f);
    std::vector<Set> sets(static_cast<std::size_t>(cells));
    for (int k = 0; k < cells; ++k) {
        Set& s = sets[static_cast<std::size_t>(k)];
        s.n = k % 10 == 0 ? 14 + k % 18 : 32;
        for (int i = 0; i < s.n; ++i) {
            s.lat[i] = 45.0f + off(gen);
            s.lon[i] = 14.0f + off(gen);
            const float dy = (s.lat[i] - 45.0f) * 109.92f, dx = (s.lon[i] - 14.0f) * 109.92f * 0.7f;
            s.dist[i] = std::max(0.01f, std::sqrt(dx * dx + dy * dy + 0.0f * depth(gen)));
            s.val[i] = std::round(value(gen) * 100.0f) / 100.0f;
        }
    }

    mv4::RunFixed rs;
    rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, ".", 0};
    std::string text;
    p.keepConsoleIn(&text);
    mv4::CellState cs;
    cs.cell.cellLAT = 45.0f;
    cs.cell.cellLON = 14.0f;
    cs.eln.gdELN = -229.0f;
    cs.pnt.metaDS = "M";

    // The neighbours of a set into a cell state; each cell waits on the one
    // before, as a cell of the loop waits on its search: no two cells' sums
    // overlap unless they are worked out together.
    auto load = [&](mv4::CellState& c, const Set& s, float after) {
        c.grd.nNBR = s.n;
        for (int i = 0; i < s.n; ++i) {
            c.pnt.pntLAT.v[static_cast<std::size_t>(i)] = s.lat[i];
            c.pnt.pntLON.v[static_cast<std::size_t>(i)] = s.lon[i];
            c.pnt.pntW.v[static_cast<std::size_t>(i)] = s.dist[i] + after;
            c.pnt.pntV.v[static_cast<std::size_t>(i)] = s.val[i];
        }
    };
    std::uint32_t check = 0;
    auto finish = [&](mv4::CellState& c, bool ahead, float spatDSTC) {
        const float totl = idwOnly ? (ahead ? spatDSTC : -1.0f)
                                   : mv4::cellUncertainty(p, rs, c, 13, ahead ? &spatDSTC : nullptr);
        check = check * 31u + std::bit_cast<std::uint32_t>(c.out.cellVAL) +
                std::bit_cast<std::uint32_t>(c.out.cellVAR) + std::bit_cast<std::uint32_t>(totl) +
                static_cast<std::uint32_t>(text.size());
        text.clear();
    };
    mv4::CellState other = cs;

    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        check = 0;
        const auto t0 = Clock::now();
        if (pairs) {
            for (std::size_t k = 0; k + 1 < sets.size(); k += 2) {
                const float after = cs.out.cellVAL - cs.out.cellVAL;
                load(cs, sets[k], after);
                load(other, sets[k + 1], after);
                const float c = mv4::spatialCosine(rs, cs);
                mv4::CellState* const two[2] = {&cs, &other};
                const float cosines[2] = {c, c};
                mv4::IdwDistance d[2];
                mv4::grididwSeveralWithDistance(two, 2, power, cosines, d);
                finish(cs, d[0].known, d[0].spatDSTC);
                finish(other, d[1].known, d[1].spatDSTC);
            }
        } else {
            for (const Set& s : sets) {
                load(cs, s, cs.out.cellVAL - cs.out.cellVAL);
                float spatDSTC = 0.0f;
                const bool ahead = mv4::grididwWithDistance(p, cs, power, mv4::spatialCosine(rs, cs), spatDSTC);
                finish(cs, ahead, spatDSTC);
            }
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / cells;
        if (ns < best) best = ns;
    }
    std::printf("%.1f ns per cell (best of %d rounds of %d cells), check %08x\n", best, rounds, cells, check);
    return 0;
}
