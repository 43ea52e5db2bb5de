#pragma once
// What the tool tests share: running a script or tool, reading the relief
// file by row and column, reading an ESRI ASCII grid.

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace toolstest {

// Runs bash on a script of the source tree with its arguments, in the drive folder.
inline mv4test::RunResult runScript(const mv4test::DriveFolder& drive, const std::string& script,
                                    std::vector<std::string> args) {
    args.insert(args.begin(), std::string(MV4_SOURCE_DIR) + "/" + script);
    return mv4test::runProgramWithArgs("/bin/bash", drive, args, "");
}

// The 16-bit elevation of row r, column c of a relief file, straight from its bytes.
class RawRelief {
public:
    explicit RawRelief(const std::string& path) : f_(path, std::ios::binary) {
        if (!f_) throw std::runtime_error("cannot read " + path);
    }
    int at(int r, int c) {
        f_.seekg(static_cast<std::streamoff>(r - 1) * 64800 + 2 * static_cast<std::streamoff>(c - 1));
        unsigned char b[2];
        f_.read(reinterpret_cast<char*>(b), 2);
        if (!f_) throw std::runtime_error("short relief file");
        return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    }

private:
    std::ifstream f_;
};

struct FileSpace {
    long long size = 0;       // apparent size, bytes
    long long allocated = 0;  // bytes the disk holds for it
};
inline FileSpace spaceOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    return {static_cast<long long>(st.st_size), static_cast<long long>(st.st_blocks) * 512};
}

// An ESRI ASCII grid: its six header values by lower-case name, then the cells.
struct AsciiGrid {
    int ncols = 0, nrows = 0;
    double xll = 0, yll = 0, cell = 0, nodata = 0;
    std::vector<double> v;  // northern row first
    double at(int row, int col) const { return v.at(static_cast<std::size_t>(row) * static_cast<std::size_t>(ncols) + static_cast<std::size_t>(col)); }
};
inline AsciiGrid readAsciiGrid(const std::string& path) {
    std::istringstream in(mv4test::readFile(path));
    AsciiGrid g;
    for (int k = 0; k < 6; ++k) {
        std::string key;
        double x;
        in >> key >> x;
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (key == "ncols") g.ncols = static_cast<int>(x);
        else if (key == "nrows") g.nrows = static_cast<int>(x);
        else if (key == "xllcorner") g.xll = x;
        else if (key == "yllcorner") g.yll = x;
        else if (key == "cellsize") g.cell = x;
        else if (key == "nodata_value") g.nodata = x;
        else throw std::runtime_error(path + ": unexpected header " + key);
    }
    double x;
    while (in >> x) g.v.push_back(x);
    return g;
}

}  // namespace toolstest
