#include "common/work_record.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/fixed_field.h"
#include "common/fortran_format.h"

namespace mv4 {

namespace {

constexpr int kWorkFields = 88;  // characters of the work data record before its padding

// A field, then the character that follows it; inline, so that each field
// of the records below is laid out with its width and decimals as constants.
[[gnu::always_inline]] inline char* putAfter(char* at, float v, int w, int d, char next) {
    at = fixed_field::put(at, v, w, d, Overflow::FewerDecimals);
    *at = next;
    return at + 1;
}

// The same for column 3, which often holds line numbers that from 100000 up
// keep no decimal in F7.1.
[[gnu::always_inline]] inline char* putColumn3After(char* at, float v, char next) {
    at = fixed_field::putOftenOneFewer(at, v, 7, 1);
    *at = next;
    return at + 1;
}

// The uncertainty of a prepared point, always the missing value, whose
// field is laid out once: " -99.00" in F6.2, then the character after it.
[[gnu::always_inline]] inline char* putUncertAfter(char* at, float v, char next) {
    if (std::bit_cast<std::uint32_t>(v) == std::bit_cast<std::uint32_t>(-99.0f)) {
        std::memcpy(at, "-99.00", 6);
        at[6] = next;
        return at + 7;
    }
    return putAfter(at, v, 6, 2, next);
}

}  // namespace

char* putWorkRecord(char* at, const WorkRecord& r) {
    at = putAfter(at, r.lat, 10, 5, ' ');
    at = putAfter(at, r.lon, 10, 5, ' ');
    at = putColumn3After(at, r.col3, ' ');
    at = putAfter(at, r.top, 6, 2, ' ');
    at = putAfter(at, r.bot, 6, 2, ' ');
    at = putAfter(at, r.value, 6, 2, ' ');
    at = putAfter(at, r.uncert, 6, 2, ' ');
    at = putI(at, r.whole, 3);
    *at++ = ' ';
    at = putAfter(at, r.gdELN, 7, 0, ' ');
    at = putAfter(at, r.gdSDV, 7, 2, ' ');
    at = putAfter(at, r.gdSLP, 7, 2, ' ');
    *at++ = r.metaDS;
    *at++ = '|';
    std::memset(at, ' ', kWorkDataLength - kWorkFields);
    return at + (kWorkDataLength - kWorkFields);
}

std::string formatWorkRecord(const WorkRecord& r) {
    char rec[kWorkDataLength];
    putWorkRecord(rec, r);
    return std::string(rec, kWorkFields);
}

char* putPreparedRecord(char* at, const PreparedRecord& r) {
    at = putAfter(at, r.lat, 10, 5, ',');
    at = putAfter(at, r.lon, 10, 5, ',');
    at = putColumn3After(at, r.col3, ',');
    at = putAfter(at, r.top, 6, 2, ',');
    at = putAfter(at, r.bot, 6, 2, ',');
    at = putAfter(at, r.value, 6, 2, ',');
    at = putUncertAfter(at, r.uncert, ',');
    at = putAfter(at, r.gdELN, 7, 0, ',');
    at = putAfter(at, r.gdSDV, 7, 2, ',');
    at = putAfter(at, r.gdSLP, 7, 2, ',');
    *at++ = r.metaDS;
    return at;
}

char* putWorkRecordFrom(char* at, const char* prepared, float lat2, float lon2) {
    // Column 3 to the uncertainty are characters 23 to 57 of both records;
    // the depth, spread and slope characters 59 to 81 of the prepared
    // record and 63 to 85 of the work record; the code follows each.
    char* const start = at;
    at = putAfter(at, lat2, 10, 5, ' ');
    at = putAfter(at, lon2, 10, 5, ' ');
    std::memcpy(at, prepared + 22, 35);
    at += 35;
    *at++ = ' ';
    // The whole number of a prepared point, I3.
    std::memcpy(at, "-99 ", 4);
    at += 4;
    std::memcpy(at, prepared + 58, 23);
    at += 23;
    *at++ = ' ';
    *at++ = prepared[82];
    *at++ = '|';
    // The commas after the fields taken over, each where its field ends.
    for (const int comma : {29, 36, 43, 50, 69, 77}) start[comma] = ' ';
    std::memset(at, ' ', kWorkDataLength - kWorkFields);
    return at + (kWorkDataLength - kWorkFields);
}

namespace {

// A field of asterisks: a number too wide for its field even without decimals.
bool allStars(std::string_view field) {
    return !field.empty() && field.find_first_not_of('*') == std::string_view::npos;
}

}  // namespace

bool parseWorkRecord(std::string_view rec, WorkRecord& r) {
    struct FieldF {
        float* v;
        int col, w, d;
        bool carried;  // carried through for the record's owner; no reader computes with it
    };
    const FieldF fs[] = {{&r.lat, 1, 10, 5, false},   {&r.lon, 12, 10, 5, false}, {&r.col3, 23, 7, 1, true},
                         {&r.top, 31, 6, 2, true},    {&r.bot, 38, 6, 2, true},   {&r.value, 45, 6, 2, false},
                         {&r.uncert, 52, 6, 2, true}, {&r.gdELN, 63, 7, 0, false}, {&r.gdSDV, 71, 7, 2, false},
                         {&r.gdSLP, 79, 7, 2, false}};
    for (const FieldF& f : fs) {
        const std::string_view field = fieldAt(rec, f.col, f.w);
        // A carried-through number too wide for its field (a long sample
        // number in column 3, say) reads as missing, so that the point it
        // belongs to still takes part in the search.
        if (f.carried && allStars(field)) {
            *f.v = -99.0f;
            continue;
        }
        auto v = parseF(field, f.d);
        if (!v) return false;
        *f.v = *v;
    }
    auto whole = parseI(fieldAt(rec, 59, 3));
    if (!whole) return false;
    r.whole = static_cast<int>(*whole);
    std::string_view code = fieldAt(rec, 87, 1);
    r.metaDS = code.empty() ? ' ' : code[0];
    return true;
}

}  // namespace mv4
