#pragma once
// The work files that preparation writes and the cell loop reads, and the
// 98-character work data record shared by the preparation, the cell index
// and the search.

#include <array>
#include <string>
#include <string_view>

#include "common/text_parse.h"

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
// The whole record from `at`: the 88 characters of formatWorkRecord, then
// blanks up to 98, as the record file holds it; returns at + 98.
char* putWorkRecord(char* at, const WorkRecord& r);

// One point of the data holding and hold-back files.
struct PreparedRecord {
    float lat = 0.0f;     // F10.5, as read
    float lon = 0.0f;     // F10.5, as read
    float col3 = 0.0f;    // F7.1, column 3 carried through
    float top = 0.0f;     // F6.2, interval top
    float bot = 0.0f;     // F6.2, interval bottom
    float value = 0.0f;   // F6.2, parameter value
    float uncert = 0.0f;  // F6.2
    float gdELN = 0.0f;   // F7.0
    float gdSDV = 0.0f;   // F7.2
    float gdSLP = 0.0f;   // F7.2
    char metaDS = ' ';    // A1
    // The texts that str2num read lat, lon, col3, top, bot and value from,
    // without trailing blanks, where they are at hand (else empty): a field
    // is then laid out from its text's digits wherever that gives the very
    // characters of laying out its number.
    std::array<std::string_view, 6> text{};
    // The same six fields as the line's reading classified them (six short
    // texts), for those whose bit (1 << k) is set here; their texts above
    // are then not looked at.
    const ShortText* shortText = nullptr;
    unsigned shortFields = 0;
};

inline constexpr int kPreparedLength = 83;

// The 83 characters of a prepared point from `at`: the fixed fields each
// followed by a comma, then the code; numbers too wide for their field keep
// the layout with fewer decimals. Returns at + 83.
char* putPreparedRecord(char* at, const PreparedRecord& r);

// The whole work data record of a prepared point from its prepared record
// (laid out by putPreparedRecord with an uncertainty of -99): the positions
// rounded to two decimals (lat2, lon2) are laid out anew, and every other
// number is the prepared record's in the same field, taken over with blanks
// for its commas. The same 98 characters as putWorkRecord; returns at + 98.
char* putWorkRecordFrom(char* at, const char* prepared, float lat2, float lon2);

// The F10.5 field of a position rounded to two decimals by decpt, from the
// position's own F10.5 field as the prepared record lays it out (`field`,
// 10 characters), and the rounded position in hundredths (the rounded
// position is that whole number as a 4-byte real over 100). False, with
// nothing written, where the field does not tell them for certain: a
// position of 80 or more in size, one whose third to fifth decimals lie
// next to a half hundredth, one that rounds to zero from below, or one whose
// rounding up carries into a new digit.
bool roundedPositionField(const char* field, char* out, int& hundredths);

// putWorkRecordFrom with the fields of the rounded positions laid out
// already (10 characters each).
char* putWorkRecordFromFields(char* at, const char* prepared, const char* latField, const char* lonField);
// The same with those fields laid out in place already, as characters 1 to
// 10 and 12 to 21 of the record (roundedPositionField can write them there).
char* putWorkRecordAroundFields(char* at, const char* prepared);

// The prepared record of a used point at `prepared` (the 83 characters of
// putPreparedRecord) and its whole work data record at `work`, each field
// laid out once and stored in both, so that neither record is read back.
// The work record's positions are those rounded to two decimals: true, with
// them in hundredths in latK and lonK, where the prepared fields tell them
// for certain (roundedPositionField); false where not, with characters 1 to
// 22 of the work record left for putWorkPositions.
bool putPreparedAndWorkRecords(char* prepared, char* work, const PreparedRecord& r, int& latK, int& lonK);
// Characters 1 to 22 of a work data record: the positions rounded to two
// decimals (lat2, lon2), each followed by a blank.
void putWorkPositions(char* at, float lat2, float lon2);

// Reads a record back with the same layout; false on a bad value.
bool parseWorkRecord(std::string_view rec, WorkRecord& r);

}  // namespace mv4
