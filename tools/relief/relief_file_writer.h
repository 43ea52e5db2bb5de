#pragma once
// Writes the global 2-arc-minute relief file: 5400 records of 64800 bytes,
// north to south, each holding 10800 little-endian 16-bit elevations from
// -180 east in its first 21600 bytes. Only what holds data is written: the
// tail of every record and every row of zeros stay holes, so the file is
// sparse and reads back as zeros there.

#include <cstdint>
#include <string>
#include <vector>

namespace mv4tools {

inline constexpr int kRows = 5400;
inline constexpr int kCols = 10800;
inline constexpr long kRecordLength = 64800;
inline constexpr long kRowBytes = 2L * kCols;

class ReliefFileWriter {
public:
    // Creates (or replaces) the file at its full size, all holes. Throws
    // std::runtime_error naming the path when it cannot.
    explicit ReliefFileWriter(const std::string& path);
    ~ReliefFileWriter();
    ReliefFileWriter(const ReliefFileWriter&) = delete;
    ReliefFileWriter& operator=(const ReliefFileWriter&) = delete;

    // Writes row r (1 = northernmost) from 10800 values, column 1 at -180.
    // A row of zeros is left as a hole.
    void writeRow(int r, const std::vector<int16_t>& values);
    // Flushes to disk and closes; throws on a failed write.
    void close();
    // Rows that went to the disk (not holes).
    int rowsWritten() const { return rowsWritten_; }

private:
    std::string path_;
    int fd_ = -1;
    int rowsWritten_ = 0;
};

// Row and column of the 2-arc-minute cell that holds a position.
int reliefRowOf(double lat);
int reliefColOf(double lon);
// Centre of row r / column c.
double reliefRowCentre(int r);
double reliefColCentre(int c);

}  // namespace mv4tools
