// Times the free-form text of reals (putFreeReal) in ns per real, over the
// reals of a file of console tokens (one a line, as the trace lines of a run
// show them: `grep` the free-form lines and split them) or, without a file,
// over values like those a cell's lines show. The values are taken in the
// order they come, so that repeats from cell to cell count as in a run.
//
// Usage: free_real_bench [tokens.txt] [rounds]   (default: made-up values, 20)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/fortran_format.h"

namespace {

std::vector<float> madeUp() {
    std::vector<float> v;
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    auto next = [&s] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>(static_cast<double>(s >> 11) / 9007199254740992.0);
    };
    for (int cell = 0; cell < 80000; ++cell) {
        const int row = cell / 1000;
        const int column = cell % 1000;
        v.push_back(46.9965f - 0.007f * static_cast<float>(row));
        v.push_back(12.0f + 0.007f * static_cast<float>(column));
        v.push_back(200.0f * next());
        v.push_back(2.0f);
        v.push_back(3.0f * next());
        v.push_back(5.0f);
        v.push_back(0.05f * next());
        v.push_back(2.0f * next());
        v.push_back(100.0f * next());
        v.push_back(10.0f * next());
        v.push_back(6.0f * next());
        v.push_back(static_cast<float>(10 + cell % 20));
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<float> reals;
    if (argc > 1) {
        std::ifstream in(argv[1]);
        std::string token;
        while (in >> token) reals.push_back(std::strtof(token.c_str(), nullptr));
    } else {
        reals = madeUp();
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (reals.empty()) {
        std::fprintf(stderr, "free_real_bench: no reals\n");
        return 1;
    }
    std::vector<char> out(reals.size() * 17 + mv4::kFreeRealRoom);
    double best = 1e300;
    std::size_t bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        char* at = out.data();
        for (const float v : reals) {
            at = mv4::putFreeReal(at, v);
            *at++ = ' ';
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
            static_cast<double>(reals.size());
        if (ns < best) best = ns;
        bytes = static_cast<std::size_t>(at - out.data());
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum = sum * 31 + static_cast<unsigned char>(out[i]);
    std::printf("%zu reals, %zu bytes: %.2f ns per real (checksum %016llx)\n", reals.size(), bytes, best,
                static_cast<unsigned long long>(sum));
    return 0;
}
