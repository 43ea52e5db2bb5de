#pragma once
// A relief grid file for tests: "C:\Thalvora\_mv4\_Bathy\_Etopo2\ETOPO2.dab"
// written sparse into a DriveFolder, zero everywhere except the cells set.
// The whole file has 5400 records of 64800 bytes; a record holds its row of
// 10800 little-endian 16-bit elevations in its first 21600 bytes.

#include <cstdint>
#include <map>
#include <string>

#include "support/test_support.h"

namespace mv4test {

class ReliefFixture {
public:
    static constexpr int kRows = 5400;
    static constexpr int kCols = 10800;
    static constexpr long kRecordLength = 64800;
    static constexpr long kFullSize = kRows * kRecordLength;

    // One cell: row 1..5400 (north first), column 1..10800 (west first).
    ReliefFixture& set(int row, int col, int value);
    // Every cell of rows rowFrom..rowTo and columns colFrom..colTo.
    ReliefFixture& block(int rowFrom, int rowTo, int colFrom, int colTo, int value);
    // Every column of rows rowFrom..rowTo.
    ReliefFixture& rows(int rowFrom, int rowTo, int value) { return block(rowFrom, rowTo, 1, kCols, value); }

    // A short file of the first n whole records, and `extraBytes` of the
    // next one when it is cut inside a record.
    ReliefFixture& records(long n, long extraBytes = 0);
    // Writes the file into the folder (creating its directories); returns the
    // real path. Cells beyond the file's size are not written.
    std::string write(const DriveFolder& drive) const;

    // The value the file holds at (row, col) after write(), ignoring the size.
    int at(int row, int col) const;

private:
    std::map<int, std::map<int, std::int16_t>> cells_;  // row -> column -> value
    long size_ = kFullSize;                             // bytes
};

// The Windows-style name of the relief grid file.
inline constexpr const char* kReliefWindowsName = "C:\\Thalvora\\_mv4\\_Bathy\\_Etopo2\\ETOPO2.dab";

}  // namespace mv4test
