// Times the data preparation (filtering, relief lookups, the holding,
// hold-back and work files, the data matrix and the cell index) on point
// files of N generated lines.
//
// Usage: prep_bench [N ...]   (default: 100000 1000000)
// Everything is written below a fresh temporary folder that stands for C:,
// with a sparse relief grid file holding values around the box; the folder
// is removed afterwards.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bathymetry/relief_grid.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "prepare/data_prep.h"

namespace {

namespace fs = std::filesystem;

// The map: 40N..46N, 12E..20E in cells of 0.05 degree, searched half a
// degree wider on every side.
constexpr float kLatMN = 40.0f;
constexpr float kLonMN = 12.0f;
constexpr int kRows = 120;
constexpr int kCols = 160;
constexpr float kCell = 0.05f;
constexpr float kMargin = 0.5f;

struct Lcg {
    std::uint64_t s = 0x2545F4914F6CDD1DULL;
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

void writeRelief(const std::string& root) {
    const std::string path = mv4::mapDrivePath(mv4::kReliefFile, root);
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    if (ftruncate(fd, static_cast<off_t>(mv4::kReliefRows) * mv4::kReliefRecordLength) != 0)
        throw std::runtime_error("cannot size " + path);
    // Rows and columns a little beyond the search box get a sloping seabed.
    const int rowFrom = static_cast<int>((90.0 - (kLatMN + kRows * kCell + kMargin + 1.0)) * 30.0);
    const int rowTo = static_cast<int>((90.0 - (kLatMN - kMargin - 1.0)) * 30.0);
    std::vector<unsigned char> row(2 * mv4::kReliefCols);
    for (int r = rowFrom; r <= rowTo; ++r) {
        for (int c = 0; c < mv4::kReliefCols; ++c) {
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(-(r % 97) * 20 - (c % 53) * 7 - 50));
            row[2 * static_cast<std::size_t>(c)] = static_cast<unsigned char>(v & 0xFF);
            row[2 * static_cast<std::size_t>(c) + 1] = static_cast<unsigned char>(v >> 8);
        }
        const off_t at = static_cast<off_t>(r - 1) * mv4::kReliefRecordLength;
        if (pwrite(fd, row.data(), row.size(), at) != static_cast<ssize_t>(row.size()))
            throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
}

// N data lines of 30 columns: most inside the search box, a tenth outside
// it, a tenth without a value of the mapped parameter.
void writePoints(const std::string& path, long n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f << "Lat,Lon,Station,Top,Bot,c6,c7,c8,c9,c10,Codes";
    for (int k = 12; k <= 30; ++k) f << ",p" << k;
    f << "\r\n";
    Lcg g;
    char buf[128];
    std::string line;
    const double latSpan = kRows * kCell + 2 * kMargin;
    const double lonSpan = kCols * kCell + 2 * kMargin;
    for (long i = 1; i <= n; ++i) {
        const double u = g.next();
        double lat = kLatMN - kMargin + g.next() * latSpan;
        const double lon = kLonMN - kMargin + g.next() * lonSpan;
        if (u < 0.1) lat += latSpan;  // outside
        line.clear();
        std::snprintf(buf, sizeof buf, "%.4f,%.4f,%ld,%.1f,%.1f,,,,,,GGSSMMCCWWOOSSPPVVX", lat, lon, i,
                      g.next() * 0.1, 0.1 + g.next() * 0.5);
        line += buf;
        for (int k = 12; k <= 30; ++k) {
            if (k == 13 && u > 0.9) {
                line += ",-";
                continue;
            }
            std::snprintf(buf, sizeof buf, ",%.2f", g.next() * 100.0);
            line += buf;
        }
        line += "\r\n";
        f << line;
    }
}

void setUp(mv4::RunState& rs) {
    mv4::setStartValues(rs);
    rs.proj.projectS = "BEN";
    rs.suffix.suffixS = "SND";
    rs.calib.calibrateS = std::string(1, 'y');  // (a one-letter literal trips a false GCC 12 warning)
    rs.box.latMN = kLatMN;
    rs.box.lonMN = kLonMN;
    rs.box.nROWS = kRows;
    rs.box.nCOLS = kCols;
    rs.box.BOXtop = 0.0f;
    rs.box.BOXbot = 0.1f;
    rs.rads.dgCELLsz = kCell;
    rs.srch.latSRCHmn = kLatMN - kMargin;
    rs.srch.latSRCHmx = kLatMN + kRows * kCell + kMargin;
    rs.srch.lonSRCHmn = kLonMN - kMargin;
    rs.srch.lonSRCHmx = kLonMN + kCols * kCell + kMargin;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};

    std::string tmpl = (fs::temp_directory_path() / "mv4bench.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string root = tmpl;
    int status = 0;
    try {
        fs::create_directories(mv4::mapDrivePath(mv4::kWorkDir, root));
        writeRelief(root);
        for (long n : sizes) {
            writePoints(mv4::mapDrivePath(std::string(mv4::kWorkDir) + "BEN_WWD.txt", root), n);
            std::istringstream in;
            std::ostringstream out;
            std::ostringstream err;
            mv4::Platform p(in, out, err, root, 0);
            mv4::RunState rs;
            setUp(rs);
            mv4::ReliefGrid grid;
            if (!grid.open(p)) throw std::runtime_error("relief grid not opened");

            const auto t0 = std::chrono::steady_clock::now();
            mv4::prepareDATA(p, rs, grid, 13);
            const auto t1 = std::chrono::steady_clock::now();
            const double s = std::chrono::duration<double>(t1 - t0).count();

            // The totals line, as the preparation printed it.
            std::string totals;
            std::istringstream console(out.str());
            for (std::string l; std::getline(console, l);)
                if (l.rfind(" Totals", 0) == 0) totals = l;
            std::printf("%9ld lines: %7.3f s  (%.0f lines/s)  %s\n", n, s, static_cast<double>(n) / s,
                        totals.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "prep_bench: %s\n", e.what());
        status = 1;
    } catch (const mv4::CheckedStop&) {
        std::fprintf(stderr, "prep_bench: the preparation stopped\n");
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
