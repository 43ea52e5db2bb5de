#pragma once
// What the benchmarks of the preparation's steps work on: point lines like
// those of a sediment file, and a sparse relief grid file.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bathymetry/relief_grid.h"
#include "common/platform.h"

namespace benchdata {

struct Lcg {
    std::uint64_t s = 0x2545F4914F6CDD1DULL;
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// Lines over 40-47 N, 12-19 E; column 3 holds the line number from 100000.
inline std::vector<std::string> makeLines(long n) {
    Lcg g;
    std::vector<std::string> lines;
    char buf[256];
    for (long i = 0; i < n; ++i) {
        const double lat = 40.0 + 7.0 * g.next();
        const double lon = 12.0 + 7.0 * g.next();
        const double sand = 100.0 * g.next();
        const double gravel = 20.0 * g.next();
        const double mud = std::max(0.0, 100.0 - sand - gravel);
        const int len = std::snprintf(buf, sizeof buf,
                                      "%.4f,%.4f,%ld,0.0,%.2f,G%ld,BOX,BN%ld,2019,SYN,M%cMM,%.2f,%.2f,%.2f,%.2f,"
                                      "-,-,-,-,-,-,-,-,-,-,-,-,-,-,-",
                                      lat, lon, 100000 + i, 0.05 + 0.3 * g.next(), i % 97, i % 13,
                                      g.next() < 0.1 ? 'C' : 'M', gravel, sand, mud, 1.0 + 3.0 * g.next());
        lines.emplace_back(buf, static_cast<std::size_t>(len));
    }
    return lines;
}

// Writes the grid file below `root`, sparse: zero everywhere, smooth random
// relief (a walk along each row) in rows 1200..1600.
inline bool writeGrid(const std::string& root) {
    const std::string path = mv4::mapDrivePath(mv4::kReliefFile, root);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(mv4::kReliefRows) * mv4::kReliefRecordLength) != 0) return false;
    std::vector<unsigned char> row(2 * mv4::kReliefCols);
    std::mt19937 rng(1862);
    std::uniform_int_distribution<int> step(-40, 40);
    bool ok = true;
    for (int r = 1200; r <= 1600 && ok; ++r) {
        int z = -1200;
        for (int c = 0; c < mv4::kReliefCols; ++c) {
            z = std::max(-9000, std::min(3000, z + step(rng)));
            row[2 * c] = static_cast<unsigned char>(z & 0xff);
            row[2 * c + 1] = static_cast<unsigned char>((z >> 8) & 0xff);
        }
        const auto at = static_cast<off_t>(r - 1) * mv4::kReliefRecordLength;
        ok = ::pwrite(fd, row.data(), row.size(), at) == static_cast<ssize_t>(row.size());
    }
    return ::close(fd) == 0 && ok;
}

}  // namespace benchdata
