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
    // Opens the fixed file; false when it is missing, cannot be opened or
    // holds not even one whole row.
    bool open(const Platform& p);
    // Elevation (m, negative below sea level) of row r, column c. Rows beyond
    // 1..5400 take the nearest edge row; columns wrap around the globe. A row
    // whose record is short or missing throws RecordError naming the row.
    float value(int r, int c) const;
    void close() { file_.close(); }
    bool isOpen() const { return file_.isOpen(); }

private:
    BinaryRecordFile file_;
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

}  // namespace mv4
