// Times the judging of data lines as the preparation's pass does it: the
// six numbers of a line, the box tests, the relief lookup and the data
// matrix record of each point used, in ns per line, on lines like those of
// the benchmark's point files (40-47 N, 12-19 E, four decimals) held in
// memory as a chunk just read is. The relief grid is written sparse into a
// temporary folder, random relief in the rows the positions reach.
//
// Usage: judge_bench [LINES] [ROUNDS]   (default: 20000 100)
// Prints the best round of each step, and a checksum of the results.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bathymetry/relief_grid.h"
#include "bench_data.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "prepare/data_prep_pass.h"
#include "prepare/line_notes.h"

namespace {

constexpr int kParam = 13;

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
    char tmpl[] = "/tmp/judge_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const std::string root = tmpl;
    if (!benchdata::writeGrid(root)) {
        std::fprintf(stderr, "judge_bench: cannot write the grid below %s\n", root.c_str());
        return 1;
    }
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, root, 0};
    mv4::ReliefGrid grid;
    if (!grid.open(p)) {
        std::fprintf(stderr, "judge_bench: cannot open the grid\n");
        return 1;
    }
    // The benchmark's map: 4000 x 4000 cells over 40-47 N, 12-19 E.
    mv4::RunState rs;
    rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
    rs.nul.nulVAL = -99.0f;
    rs.box.latMN = 40.0f;
    rs.box.lonMN = 12.0f;
    rs.box.nROWS = 4000;
    rs.box.nCOLS = 4000;
    rs.box.BOXtop = 0.0f;
    rs.box.BOXbot = 9999.0f;
    rs.rads.dgCELLsz = 0.00175f;
    rs.srch.latSRCHmn = 39.9f;
    rs.srch.latSRCHmx = 47.1f;
    rs.srch.lonSRCHmn = 11.9f;
    rs.srch.lonSRCHmx = 19.1f;
    const std::string pointFile = "BEN_WWD.txt";
    const mv4::PassInputs inputs{&rs, &grid, kParam, false, &pointFile, mv4::PositionBase{}};
    const std::vector<std::string> lines = benchdata::makeLines(n);

    using Clock = std::chrono::steady_clock;
    double sum = 0.0;
    long cells = 0;
    auto best = [&](auto&& f) {
        double b = 1e300;
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = Clock::now();
            f();
            b = std::min(b, std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(n));
        }
        return b;
    };
    mv4::Sample pt;
    mv4::LineNotes notes(kParam, pointFile);
    const double judge = best([&] {
        for (long i = 0; i < n; ++i) {
            if (mv4::judgeLine(inputs, i + 2, lines[static_cast<std::size_t>(i)], pt, notes, false) != mv4::LineUse::Used)
                continue;
            sum += static_cast<double>(pt.hypo.gdELN) + pt.hypo.gdSDV + pt.hypo.gdSLP + pt.value;
        }
    });
    const double judgeCell = best([&] {
        for (long i = 0; i < n; ++i) {
            if (mv4::judgeLine(inputs, i + 2, lines[static_cast<std::size_t>(i)], pt, notes, false) != mv4::LineUse::Used)
                continue;
            cells += mv4::matrixRecord(rs, pt);
        }
    });
    std::printf("judgeLine                 %7.2f ns/line\n", judge);
    std::printf("  and matrixRecord        %7.2f ns/line\n", judgeCell);
    std::printf("(checksum %.6g %ld)\n", sum, cells);
    grid.close();
    std::filesystem::remove_all(root);
    return 0;
}
