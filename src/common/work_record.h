#pragma once
// The work files that preparation writes and the cell loop reads, and the
// 98-character work data record shared by the preparation, the cell index
// and the search.

#include <string>
#include <string_view>

namespace mv4 {

// Fixed full names of the work files, independent of workDIRS.
inline constexpr const char* kWorkDataFile = "C:\\Thalvora\\_mv4\\_Interp\\_iXdata.tmp";
inline constexpr const char* kDataMatrixFile = "C:\\Thalvora\\_mv4\\_Interp\\_datMTRX.tmp";
inline constexpr const char* kIndexGridFile = "C:\\Thalvora\\_mv4\\_Interp\\_iXgrid.tmp";
inline constexpr const char* kIndexLinkFile = "C:\\Thalvora\\_mv4\\_Interp\\_iXlink.tmp";
// The data box of the last preparation, for a run that reuses its files.
inline constexpr const char* kDataBoxFile = "C:\\Thalvora\\_mv4\\_Interp\\_iXbox.tmp";

inline constexpr int kWorkDataLength = 98;
inline constexpr int kDataMatrixLength = 6;
inline constexpr int kIndexLength = 9;

// One prepared point as the work data record holds it.
struct WorkRecord {
    float lat = 0.0f;     // F10.5, rounded to 2 decimals before writing
    float lon = 0.0f;     // F10.5, rounded to 2 decimals before writing
    float col3 = 0.0f;    // F7.1, column 3 carried through
    float top = 0.0f;     // F6.2, interval top
    float bot = 0.0f;     // F6.2, interval bottom
    float value = 0.0f;   // F6.2, parameter value
    float uncert = 0.0f;  // F6.2, always -99
    int whole = 0;        // I3, always -99
    float gdELN = 0.0f;   // F7.0
    float gdSDV = 0.0f;   // F7.2
    float gdSLP = 0.0f;   // F7.2
    char metaDS = ' ';    // A1
};

// The 88 characters of the fields (the record file pads to 98); numbers
// too wide for their field keep the layout with fewer decimals.
std::string formatWorkRecord(const WorkRecord& r);
// Reads a record back with the same layout; false on a bad value.
bool parseWorkRecord(std::string_view rec, WorkRecord& r);

}  // namespace mv4
