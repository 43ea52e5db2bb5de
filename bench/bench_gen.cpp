// Makes the inputs of one side-by-side benchmark case below a folder that
// stands for drive C: (work-area code BEN, parameter 13):
//   Thalvora/_mv4/_Interp/BEN_WWD.txt     N point data lines
//   Thalvora/_mv4/_Interp/_BEN_ZUV.SET    settings: IDW, QAD, DIS, FXD, 10 km, 32 neighbours
//   Thalvora/_mv4/_Interp/BEN_prx.asc     proximity grid without land, one value per map cell
//   Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab  sparse relief grid, seabed only around the box
//   peer_points.csv                       the same points as lon,lat,z for the other tools
// The map is the box 40N..47N, 12E..19E in cells x cells square cells.
//
// Usage: bench_gen ROOT POINTS CELLS [SEED]

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kLatMN = 40.0;
constexpr double kLonMN = 12.0;
constexpr double kSide = 7.0;  // degrees, both ways

struct Lcg {
    std::uint64_t s;
    explicit Lcg(std::uint64_t seed) : s(seed * 2862933555777941757ULL + 3037000493ULL) {}
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// A buffered file written with one system call per 1 MB.
class Out {
public:
    explicit Out(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
        if (f_ == nullptr) throw std::runtime_error("cannot create " + path);
        buf_.reserve(1 << 20);
    }
    ~Out() {
        flush();
        std::fclose(f_);
    }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    void add(const char* s, std::size_t n) {
        buf_.append(s, n);
        if (buf_.size() >= (1u << 20)) flush();
    }
    void add(const std::string& s) { add(s.data(), s.size()); }
    void add(const char* s) { add(s, std::char_traits<char>::length(s)); }

private:
    void flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
            throw std::runtime_error("cannot write");
        buf_.clear();
    }
    std::FILE* f_;
    std::string buf_;
};

// Seabed depth in metres at a position: a broad basin with ridges, shallow
// enough near its western edge for the depth-dependent reach to vary.
int seabed(double lat, double lon) {
    const double basin = -40.0 - 900.0 * (lon - kLonMN + 1.0) / (kSide + 2.0);
    const double ridges = 120.0 * std::sin(lat * 3.1) * std::cos(lon * 2.3);
    const double v = basin + ridges;
    return static_cast<int>(std::lround(v > -5.0 ? -5.0 : v));
}

// The relief grid file at full size, written only where the box and a
// degree around it need it; the rest stays a hole in the file.
void writeRelief(const std::string& root) {
    const std::string path = root + "/Thalvora/_mv4/_Bathy/_Etopo2/ETOPO2.dab";
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    constexpr long kRecord = 64800;
    if (::ftruncate(fd, 5400L * kRecord) != 0) throw std::runtime_error("cannot size " + path);
    const int rowFrom = static_cast<int>((90.0 - (kLatMN + kSide + 1.0)) * 30.0);
    const int rowTo = static_cast<int>((90.0 - (kLatMN - 1.0)) * 30.0) + 1;
    const int colFrom = static_cast<int>((kLonMN - 1.0 + 180.0) * 30.0);
    const int colTo = static_cast<int>((kLonMN + kSide + 1.0 + 180.0) * 30.0) + 1;
    std::vector<unsigned char> chunk(2 * static_cast<std::size_t>(colTo - colFrom + 1));
    for (int r = rowFrom; r <= rowTo; ++r) {
        const double lat = 90.0 - (r - 0.5) / 30.0;
        for (int c = colFrom; c <= colTo; ++c) {
            const double lon = -180.0 + (c - 0.5) / 30.0;
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(seabed(lat, lon)));
            const auto at = 2 * static_cast<std::size_t>(c - colFrom);
            chunk[at] = static_cast<unsigned char>(v & 0xFF);
            chunk[at + 1] = static_cast<unsigned char>(v >> 8);
        }
        const off_t at = static_cast<off_t>(r - 1) * kRecord + static_cast<off_t>(colFrom - 1) * 2;
        if (::pwrite(fd, chunk.data(), chunk.size(), at) != static_cast<ssize_t>(chunk.size()))
            throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
}

// Sand content (percent) that varies smoothly over the box, with noise.
double sand(double lat, double lon, double noise) {
    const double v = 50.0 + 30.0 * std::sin(lat * 1.7) * std::cos(lon * 1.3) + 10.0 * (noise - 0.5);
    return v < 0.0 ? 0.0 : (v > 100.0 ? 100.0 : v);
}

void writePoints(const std::string& interp, const std::string& root, long n, std::uint64_t seed) {
    Out data(interp + "/BEN_WWD.txt");
    Out peers(root + "/peer_points.csv");
    data.add("Lat,Lon,Station,Top,Bot,Core,Gear,Cruise,Year,Source,Codes");
    for (int k = 12; k <= 30; ++k) data.add(",P" + std::to_string(k));
    data.add("\r\n");
    peers.add("lon,lat,z\n");
    Lcg g(seed);
    char buf[256];
    for (long i = 1; i <= n; ++i) {
        const double lat = kLatMN + g.next() * kSide;
        const double lon = kLonMN + g.next() * kSide;
        const double v = sand(lat, lon, g.next());
        const double gravel = 100.0 * g.next() * 0.2;
        const double mud = 100.0 - v - gravel < 0.0 ? 0.0 : 100.0 - v - gravel;
        const char code = g.next() < 0.1 ? 'C' : 'M';
        // Columns 12 to 30: gravel, sand, mud and grain size carry values,
        // the rest are missing.
        int len = std::snprintf(buf, sizeof buf,
                                "%.4f,%.4f,%ld,0.0,%.2f,G%ld,BOX,BN%ld,2019,SYN,M%cMM,%.2f,%.2f,%.2f,%.2f,"
                                "-,-,-,-,-,-,-,-,-,-,-,-,-,-,-\r\n",
                                lat, lon, i, 0.05 + 0.3 * g.next(), i % 97, i % 13, code, gravel, v, mud,
                                1.0 + 3.0 * g.next());
        data.add(buf, static_cast<std::size_t>(len));
        len = std::snprintf(buf, sizeof buf, "%.4f,%.4f,%.2f\n", lon, lat, v);
        peers.add(buf, static_cast<std::size_t>(len));
    }
}

// Distances to the coast in degrees, all above zero: the box is open sea.
void writeProximity(const std::string& interp, int cells) {
    Out f(interp + "/BEN_prx.asc");
    const double cell = kSide / cells;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "ncols         %d\nnrows         %d\nxllcorner     %.6f\nyllcorner     %.6f\n"
                  "cellsize      %.6f\nNODATA_value  -9999\n",
                  cells, cells, kLonMN, kLatMN, cell);
    f.add(buf);
    std::string line;
    for (int r = 0; r < cells; ++r) {
        line.clear();
        const double lat = kLatMN + kSide - (r + 0.5) * cell;
        for (int c = 0; c < cells; ++c) {
            const double lon = kLonMN + (c + 0.5) * cell;
            const double d = 0.2 + 0.9 * (lon - kLonMN) / kSide + 0.1 * std::sin(lat * 5.0);
            const int len = std::snprintf(buf, sizeof buf, "%.3f ", d < 0.05 ? 0.05 : d);
            line.append(buf, static_cast<std::size_t>(len));
        }
        line.push_back('\n');
        f.add(line);
    }
}

void writeSettings(const std::string& interp, int cells) {
    char cellsz[16];
    std::snprintf(cellsz, sizeof cellsz, "%.6f", kSide / cells);
    char count[16];
    std::snprintf(count, sizeof count, "%-4d", cells);
    const std::string text = std::string("' side-by-side benchmark\r\n") +
                             "n=preRUNbathyS\r\n"
                             "n=calibrateS\r\n"
                             "y=PREPAREdataS\r\n"
                             "IDW=interpTYPs\r\n"
                             "002=idwPWR\r\n"
                             "13=iPARAM\r\n"
                             "DIS=wghtngTYPs\r\n"
                             "DST=nbrTYPs\r\n"
                             "QAD=nnQUADs\r\n"
                             "032=nnSRCH\r\n"
                             "CIR=typSRCHrad\r\n"
                             "010=kmSRCHradMX\r\n"
                             "FXD=adjstSRCHrad\r\n" +
                             std::string(cellsz).substr(0, 8) + "=dgCELLsz\r\n" +
                             "40.0      =latMN\r\n"
                             "12.0      =lonMN\r\n" +
                             count + "=nCOLS\r\n" + count + "=nROWS\r\n" +
                             "00001=BOXwdMN\r\n"
                             "00010=BOXwdMX\r\n"
                             "0.0   =BOXtop\r\n"
                             "1.0   =BOXbot\r\n"
                             "=EndSetup\r\n";
    Out f(interp + "/_BEN_ZUV.SET");
    f.add(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_gen ROOT POINTS CELLS [SEED]\n");
        return 2;
    }
    try {
        const std::string root = argv[1];
        const long n = std::atol(argv[2]);
        const int cells = std::atoi(argv[3]);
        const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
        if (n < 1 || cells < 1 || cells > 9999) throw std::runtime_error("bad point or cell count");
        const std::string interp = root + "/Thalvora/_mv4/_Interp";
        fs::create_directories(interp);
        writeRelief(root);
        writePoints(interp, root, n, seed);
        writeProximity(interp, cells);
        writeSettings(interp, cells);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
