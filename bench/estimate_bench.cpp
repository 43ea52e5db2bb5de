// Times a cell's estimate alone: inverse-distance weighting with the
// neighbours' weighted distance beside it, then the uncertainty model with
// its report lines, into an in-memory console, over neighbour sets like those
// of a fixed radius of 10 km on a survey of scattered points (32 neighbours
// in most cells, a few with fewer). Prints ns per cell, the best of the
// rounds, and a check sum of the results so that no step can be left out.
//
// Usage: estimate_bench [cells] [rounds] [power] [idw]
//   idw: the inverse-distance weighting alone, without the uncertainty model.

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
    const int cells = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int power = argc > 3 ? std::atoi(argv[3]) : 2;
    const bool idwOnly = argc > 4 && std::string(argv[4]) == "idw";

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

    double best = 1e30;
    std::uint32_t check = 0;
    for (int r = 0; r < rounds; ++r) {
        check = 0;
        const auto t0 = Clock::now();
        for (const Set& s : sets) {
            text.clear();
            cs.grd.nNBR = s.n;
            // Each cell waits on the one before, as a cell of the loop waits
            // on its search: no two cells' sums overlap.
            const float after = cs.out.cellVAL - cs.out.cellVAL;
            for (int i = 0; i < s.n; ++i) {
                cs.pnt.pntLAT.v[static_cast<std::size_t>(i)] = s.lat[i];
                cs.pnt.pntLON.v[static_cast<std::size_t>(i)] = s.lon[i];
                cs.pnt.pntW.v[static_cast<std::size_t>(i)] = s.dist[i] + after;
                cs.pnt.pntV.v[static_cast<std::size_t>(i)] = s.val[i];
            }
            float spatDSTC = 0.0f;
            const bool ahead =
                mv4::grididwWithDistance(p, cs, power, mv4::spatialCosine(rs, cs), spatDSTC);
            const float totl = idwOnly ? spatDSTC + static_cast<float>(ahead)
                                       : mv4::cellUncertainty(p, rs, cs, 13, ahead ? &spatDSTC : nullptr);
            check = check * 31u + std::bit_cast<std::uint32_t>(cs.out.cellVAL) +
                    std::bit_cast<std::uint32_t>(cs.out.cellVAR) + std::bit_cast<std::uint32_t>(totl) +
                    static_cast<std::uint32_t>(text.size());
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / cells;
        if (ns < best) best = ns;
    }
    std::printf("%.1f ns per cell (best of %d rounds of %d cells), check %08x\n", best, rounds, cells, check);
    return 0;
}
