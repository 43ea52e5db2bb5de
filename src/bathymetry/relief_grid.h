#pragma once
// The global 2-arc-minute relief grid and the point lookup.

#include <cstdint>

#include "common/platform.h"
#include "common/record_file.h"

namespace mv4 {

inline constexpr const char* kReliefFile = "C:\\Thalvora\\_mv4\\_Bathy\\_Etopo2\\ETOPO2.dab";
inline constexpr long kReliefRecordLength = 64800;  // bytes; the first 21600 hold the row
inline constexpr int kReliefRows = 5400;            // north to south, 1/30 degree each
inline constexpr int kReliefCols = 10800;           // west to east from -180

// The relief grid file, read only, mapped whole. Thread-safe once open.
class ReliefGrid {
public:
    ReliefGrid() = default;
    ReliefGrid(ReliefGrid&& o) noexcept;
    ReliefGrid& operator=(ReliefGrid&& o) noexcept;
    ReliefGrid(const ReliefGrid&) = delete;
    ReliefGrid& operator=(const ReliefGrid&) = delete;

    // Opens the fixed file; false when it is missing, cannot be opened or
    // holds not even one whole row.
    bool open(const Platform& p);
    // Elevation (m, negative below sea level) of row r, column c. Rows beyond
    // 1..5400 take the nearest edge row; columns wrap around the globe. A row
    // whose record is short or missing throws RecordError naming the row.
    float value(int r, int c) const {
        // The grid covers the globe: rows stop at the poles, columns wrap.
        if (r < 1) r = 1;
        if (r > kReliefRows) r = kReliefRows;
        c = (c - 1) % kReliefCols;
        if (c < 0) c += kReliefCols;
        return static_cast<float>(sample(row(r), c + 1));
    }
    // The record of row r (1..5400); a row whose whole record is not in the
    // file throws RecordError naming the row.
    const unsigned char* row(int r) const {
        // A file cut short under the run reads as zeros past its new end;
        // the run stops at the next row asked for.
        file_.checkWhole();
        // Rows the file holds whole are found from the first one; any other
        // goes to the file, which throws.
        if (static_cast<unsigned>(r - 1) < wholeRows_) [[likely]]
            return firstRow_ + static_cast<long>(r - 1) * kReliefRecordLength;
        return file_.record(r);
    }
    // The record of row r and the next one when the file holds both whole;
    // null otherwise. Nothing is read.
    const unsigned char* rowIfWhole(int r) const {
        if (r >= 1 && static_cast<unsigned>(r) < wholeRows_) return firstRow_ + static_cast<long>(r - 1) * kReliefRecordLength;
        return nullptr;
    }
    // The elevation at column c (1..10800) of a row's record: a little-endian
    // 16-bit whole number.
    static int sample(const unsigned char* row, int c) {
        const unsigned char* b = row + 2L * (c - 1);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
    }
    // Throws RecordError once the file was cut short under the run.
    void checkWhole() const { file_.checkWhole(); }
    void close();
    bool isOpen() const { return file_.isOpen(); }

private:
    BinaryRecordFile file_;
    // Rows 1..wholeRows_ lie in the file whole, row r at firstRow_ plus
    // (r - 1) records.
    const unsigned char* firstRow_ = nullptr;
    unsigned wholeRows_ = 0;
};

// Row number from a row position (whole part taken unrounded), kept within
// 0..5401 so that it converts safely; value() takes such rows as edge rows.
int reliefRow(long double position);
// Column number from a column position (whole part taken unrounded), brought
// round the globe into 1..10800.
int reliefCol(long double position);

// What the point lookup gives a data point.
struct Hypo {
    float gdELN = 0.0f;  // weighted elevation, m
    float gdSDV = 0.0f;  // spread of the four samples about their mean, m
    float gdSLP = 0.0f;  // gradient, rise over run
};

// Depth, spread and slope at a position from its four nearest samples.
Hypo gethypo(const ReliefGrid& grid, float lat, float lon, float dgRAD);

// Asks for the samples of a position from memory ahead of its lookup, so
// that the lookup does not wait for them; reads nothing itself.
void prefetchHypo(const ReliefGrid& grid, float lat, float lon);

}  // namespace mv4
