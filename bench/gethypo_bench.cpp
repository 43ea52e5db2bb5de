// The point lookup on its own: depth, spread and slope for a million
// positions over 40-47 N, 12-19 E, as the preparation asks for them, against
// the lookup as it stood before (four samples each through the file's
// record(), every sum in extended reals, the library's double cosine). The relief grid is written sparse into a temporary folder,
// random elevations in the rows the positions reach.
//
// Usage: gethypo_bench [ROUNDS]; GETHYPO_ONLY=new or former times only that one.
// Prints ns per call of each (the best of the rounds), and how many results
// differ in their bits.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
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
#include "common/extended_math.h"
#include "common/platform.h"
#include "common/record_file.h"

namespace {

using mv4::Hypo;
using mv4::ReliefGrid;

// The lookup as it stood before the row records were found once per lookup
// and the spread and the half differences were taken in whole numbers: the
// same whole parts, four samples each through the file's record(), and the
// library's double cosine.
const long double kRowLengthM = static_cast<long double>(1.0f / 30.0f) * 60.0L * 1862.0L;

float formerCosine(float a, float b) {
    constexpr double kMargin = 1.0e-12;
    const double x = static_cast<double>(a) * static_cast<double>(b);
    if (std::fabs(x) <= 8.0) [[likely]] {
        const double c = std::cos(x);
        const float below = static_cast<float>(c - kMargin);
        const float above = static_cast<float>(c + kMargin);
        if (std::bit_cast<std::uint32_t>(below) == std::bit_cast<std::uint32_t>(above)) return below;
    }
    return static_cast<float>(std::cos(static_cast<long double>(a) * static_cast<long double>(b)));
}

float formerValue(const mv4::BinaryRecordFile& file, int r, int c) {
    if (r < 1) r = 1;
    if (r > mv4::kReliefRows) r = mv4::kReliefRows;
    c = (c - 1) % mv4::kReliefCols;
    if (c < 0) c += mv4::kReliefCols;
    const unsigned char* b = file.record(r) + 2L * c;
    const auto raw = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return static_cast<float>(static_cast<std::int16_t>(raw));
}

[[gnu::noinline]] Hypo formerGethypo(const mv4::BinaryRecordFile& file, float lat, float lon, float dgRAD) {
    const long double la = lat;
    const long double lo = lon;
    const float k = formerCosine(lat, dgRAD);
    const long double y = la * 30.0L;
    const long double x = lo * 30.0L;
    const float fy = static_cast<float>(y - mv4::wholeFloor(y));
    const float fx = static_cast<float>(x - mv4::wholeFloor(x));
    const long double t = (90.0L - la) * 30.0L;
    const long double s = (lo + 180.0L) * 30.0L;
    const int r1 = mv4::reliefRow(t + 1.0L);
    const int r2 = mv4::reliefRow(t + 1.5L);
    const int c1 = mv4::reliefCol(s + 1.0L);
    const int c2 = mv4::reliefCol(s + 1.5L);
    const float z1 = formerValue(file, r1, c1);
    const float z2 = formerValue(file, r1, c2);
    const float z3 = formerValue(file, r2, c2);
    const float z4 = formerValue(file, r2, c1);
    const long double Z1 = z1, Z2 = z2, Z3 = z3, Z4 = z4;
    Hypo h;
    const float m = static_cast<float>((Z1 + Z2 + Z3 + Z4) / 4.0L);
    const long double M = m;
    h.gdSDV = static_cast<float>(
        std::sqrt((Z1 - M) * (Z1 - M) + (Z2 - M) * (Z2 - M) + (Z3 - M) * (Z3 - M) + (Z4 - M) * (Z4 - M)));
    const long double FY = fy, FX = fx;
    h.gdELN = static_cast<float>(Z1 * FY * FX + Z2 * (1.0L - FY) * FX + Z3 * FY * (1.0L - FX) +
                                 Z4 * (1.0L - FY) * (1.0L - FX));
    const float dNS = static_cast<float>(((Z1 + Z2) - (Z3 + Z4)) / 2.0L);
    const float dEW = static_cast<float>(((Z2 + Z3) - (Z1 + Z4)) / 2.0L);
    const long double NS = dNS;
    const long double EW = static_cast<long double>(dEW) / static_cast<long double>(k);
    h.gdSLP = static_cast<float>(std::sqrt(NS * NS + EW * EW) / kRowLengthM);
    return h;
}

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

using benchdata::writeGrid;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    char tmpl[] = "/tmp/gethypo_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const std::string root = tmpl;
    if (!writeGrid(root)) {
        std::fprintf(stderr, "gethypo_bench: cannot write the grid below %s\n", root.c_str());
        return 1;
    }
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, root, 0};
    ReliefGrid grid;
    mv4::BinaryRecordFile file;
    if (!grid.open(p) || !file.open(p, mv4::kReliefFile, mv4::kReliefRecordLength)) {
        std::fprintf(stderr, "gethypo_bench: cannot open the grid\n");
        return 1;
    }
    const float dgRAD = static_cast<float>(1.0L / 57.2L);
    constexpr int kN = 1'000'000;
    std::vector<float> lat(kN), lon(kN);
    std::mt19937 rng(4047);
    std::uniform_real_distribution<float> la(40.0f, 47.0f), lo(12.0f, 19.0f);
    for (int i = 0; i < kN; ++i) {
        lat[i] = la(rng);
        lon[i] = lo(rng);
    }

    long differ = 0;
    for (int i = 0; i < kN; ++i) {
        const Hypo a = mv4::gethypo(grid, lat[i], lon[i], dgRAD);
        const Hypo b = formerGethypo(file, lat[i], lon[i], dgRAD);
        if (bitsOf(a.gdELN) != bitsOf(b.gdELN) || bitsOf(a.gdSDV) != bitsOf(b.gdSDV) ||
            bitsOf(a.gdSLP) != bitsOf(b.gdSLP))
            ++differ;
    }

    auto timeOf = [&](auto&& lookup, const auto& source) {
        double best = 1e30;
        double sum = 0.0;
        for (int k = 0; k < rounds; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kN; ++i) {
                const Hypo h = lookup(source, lat[i], lon[i], dgRAD);
                sum += static_cast<double>(h.gdELN) + h.gdSDV + h.gdSLP;
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            best = std::min(best, s);
        }
        std::printf("  (checksum %.6g)\n", sum);
        return best * 1e9 / kN;
    };
    const char* only = std::getenv("GETHYPO_ONLY");
    double now = 0, former = 0;
    if (only == nullptr || std::strcmp(only, "new") == 0) now = timeOf(mv4::gethypo, grid);
    if (only == nullptr || std::strcmp(only, "former") == 0) former = timeOf(formerGethypo, file);
    std::printf("gethypo %.1f ns/call, as it stood before %.1f ns/call, %ld of %d results differ\n", now, former,
                differ, kN);
    grid.close();
    file.close();
    std::filesystem::remove_all(root);
    return differ == 0 ? 0 : 1;
}
