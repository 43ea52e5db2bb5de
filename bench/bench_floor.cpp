// The floor of the data preparation: the least a program must do with the
// point data file, namely read it line by line and turn the first two fields
// of every data line (latitude and longitude) into numbers.
//
// Usage: bench_floor POINT_FILE
// Prints the lines read, the seconds taken and a checksum of the numbers.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_floor POINT_FILE\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    std::string line;
    std::getline(in, line);  // the column titles
    long lines = 0;
    double sum = 0.0;
    while (std::getline(in, line)) {
        const char* at = line.data();
        const char* end = at + line.size();
        float lat = 0.0f;
        float lon = 0.0f;
        auto r = std::from_chars(at, end, lat);
        if (r.ptr < end && *r.ptr == ',') std::from_chars(r.ptr + 1, end, lon);
        sum += static_cast<double>(lat) + static_cast<double>(lon);
        ++lines;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%ld lines %.4f s checksum %.6g\n", lines, s, sum);
    return 0;
}
