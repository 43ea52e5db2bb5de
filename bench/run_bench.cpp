// Benchmark of a whole interpolator run (not a test): N points over a box of
// 5 x 5 degrees and a map of C x C cells, inverse-distance weighting with
// quadrants and plain distances. The console goes to a file. A preparing run
// is timed first, then a run that reuses the prepared files, so the second
// figure is the cell loop alone (with the output headers) and the difference
// the data preparation and the cell index.
//
//   run_bench [N [C [folder]]]     defaults: 1000000 points, 500 cells
//
// The folder (default: a fresh one under the temporary directory) stands for
// drive C: and is left in place for a look at the files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/platform.h"
#include "setup/main_sequence.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLatMN = 40.0;
constexpr double kLonMN = 10.0;
constexpr double kSide = 5.0;  // degrees

void writeText(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + p.string());
    f.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// The relief grid, sparse: only the rows under the box (and a margin) hold a
// varied sea floor of 20 to 220 m; everything else reads as 0.
void writeRelief(const fs::path& root) {
    const fs::path p = root / "Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab";
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p.string());
    const long recLen = 64800;
    if (::ftruncate(fd, static_cast<off_t>(5400 * recLen)) != 0) throw std::runtime_error("ftruncate failed");
    const int rowFrom = static_cast<int>((90.0 - (kLatMN + kSide + 1.0)) * 30.0);
    const int rowTo = static_cast<int>((90.0 - (kLatMN - 1.0)) * 30.0) + 2;
    std::vector<unsigned char> row(21600);
    for (int r = rowFrom; r <= rowTo; ++r) {
        for (int c = 1; c <= 10800; ++c) {
            const auto v = static_cast<std::int16_t>(-(20 + ((r * 7 + c * 13) % 200)));
            const auto u = static_cast<std::uint16_t>(v);
            row[static_cast<std::size_t>(2 * (c - 1))] = static_cast<unsigned char>(u & 0xff);
            row[static_cast<std::size_t>(2 * (c - 1) + 1)] = static_cast<unsigned char>(u >> 8);
        }
        const auto at = static_cast<off_t>((r - 1) * recLen);
        if (::pwrite(fd, row.data(), row.size(), at) != static_cast<ssize_t>(row.size()))
            throw std::runtime_error("cannot write the relief grid");
    }
    ::close(fd);
}

std::string settings(const std::string& prepare, int cells) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "%-8.6f", kSide / cells);
    char n[16];
    std::snprintf(n, sizeof n, "%-4d", cells);
    std::string s;
    for (const std::string& l :
         {prepare + "=PREPAREdataS", std::string("n=calibrateS"), std::string("IDW=interpTYPs"),
          std::string("002=idwPWR"), std::string("DIS=wghtngTYPs"), std::string("NEA=nbrTYPs"),
          std::string("QAD=nnQUADs"), std::string("008=nnSRCH"), std::string("SQR=typSRCHrad"),
          std::string("010=kmSRCHradMX"), std::string("FXD=adjstSRCHrad"), std::string(cell) + "=dgCELLsz",
          std::string("40.0      =latMN"), std::string("10.0      =lonMN"), std::string(n) + "=nCOLS",
          std::string(n) + "=nROWS", std::string("0     =BOXtop"), std::string("999   =BOXbot"),
          std::string("=EndSetup")})
        s += l + "\r\n";
    return s;
}

void writePoints(const fs::path& p, long nPoints) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string s = "lat,lon,id,top,bot,c6,c7,c8,c9,c10,codes,GVL,SND\r\n";
    s.reserve(static_cast<std::size_t>(nPoints) * 48 + 64);
    char line[128];
    for (long i = 1; i <= nPoints; ++i) {
        const double lat = kLatMN + kSide * u(rng);
        const double lon = kLonMN + kSide * u(rng);
        const double v = 100.0 * u(rng);
        std::snprintf(line, sizeof line, "%.4f,%.4f,%ld,0,0.1,-,-,-,-,-,A%c,5,%.2f\r\n", lat, lon, i,
                      i % 7 == 0 ? 'C' : 'A', v);
        s += line;
    }
    writeText(p, s);
}

// The proximity table: one 8-character record per cell, a few of them coast.
void writeProximity(const fs::path& p, int cells) {
    std::string s;
    s.reserve(static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells) * 8);
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c) s += (c == 0 && r % 10 == 0) ? " 0.000\r\n" : " 0.250\r\n";
    writeText(p, s);
}

double timedRun(const fs::path& root, const fs::path& console) {
    std::ofstream out(console, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    out.rdbuf()->pubsetbuf(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::istringstream in("ADR\n13\n");
    mv4::Platform p(in, out, std::cerr, root.string(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = mv4::run_interpolator(p);
    out.flush();
    const auto t1 = std::chrono::steady_clock::now();
    if (status != 0) throw std::runtime_error("run ended with status " + std::to_string(status));
    return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const long nPoints = argc > 1 ? std::atol(argv[1]) : 1000000;
        const int cells = argc > 2 ? std::atoi(argv[2]) : 500;
        fs::path root;
        if (argc > 3) {
            root = argv[3];
            fs::create_directories(root);
        } else {
            std::string tmpl = (fs::temp_directory_path() / "mv4bench.XXXXXX").string();
            if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
            root = tmpl;
        }
        const fs::path work = root / "Thalvora/_mv4/_Interp";
        fs::create_directories(work);

        writeRelief(root);
        writePoints(work / "ADR_WWD.txt", nPoints);
        writeProximity(work / "_ADR_prx.tmp", cells);

        writeText(work / "_ADR_ZUV.SET", settings("y", cells));
        const double prepared = timedRun(root, root / "console_prepare.txt");
        writeText(work / "_ADR_ZUV.SET", settings("n", cells));
        const double reused = timedRun(root, root / "console_reuse.txt");

        std::printf("points %ld, cells %d x %d (%ld)\n", nPoints, cells, cells,
                    static_cast<long>(cells) * cells);
        std::printf("preparing run      %8.2f s\n", prepared);
        std::printf("reusing run        %8.2f s  (cell loop, %.1f us per cell)\n", reused,
                    1e6 * reused / (static_cast<double>(cells) * cells));
        std::printf("difference         %8.2f s  (preparation and index, roughly)\n", prepared - reused);
        std::printf("files in           %s\n", root.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "run_bench: %s\n", e.what());
        return 2;
    }
}
