#include "common/work_record.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/fixed_field.h"
#include "common/fortran_format.h"
#include "common/text_parse.h"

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

// The work data record of a prepared point from its 23rd character on, the
// positions and the blanks after them laid out at `start` already: column 3
// to the uncertainty are characters 23 to 57 of both records; the depth,
// spread and slope characters 59 to 81 of the prepared record and 63 to 85
// of the work record; the code follows each. Returns start + 98.
inline char* takeOverFrom(char* start, const char* prepared) {
    char* at = start + 22;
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

using u128 = unsigned __int128;

// The 16 characters that end with an empty field of d decimals: blanks,
// the point and d zeros, the first in the lowest byte.
constexpr u128 blankField(int d) {
    u128 f = 0;
    for (int i = 0; i < 16; ++i) f |= u128{static_cast<unsigned char>(i < 15 - d ? ' ' : i == 15 - d ? '.' : '0')} << (8 * i);
    return f;
}
constexpr u128 kFieldBlank[8] = {blankField(0), blankField(1), blankField(2), blankField(3),
                                 blankField(4), blankField(5), blankField(6), blankField(7)};

// Fw.d (d from 0 to 7) of the number str2num reads from a text (its
// trailing blanks dropped), given as its short text, laid out from the
// text's own digits in f; false, with f as it was, where that might not give
// the characters of laying out the number itself. It does for a text of a sign, up to eight digits and
// at most one point, with at most d decimals and no leading zero, whose
// field fits in w: str2num reads such a text D as the 4-byte real v nearest
// to it, and M, the text's digits with d decimals as a whole number, is
// below 8,000,000, so that |v * 10^d - M| <= M * 2^-24 < 1/2 and v * 10^d
// rounds to M, whose field the text shows.
[[gnu::always_inline]] inline bool fieldFromShort(const ShortText& s, int w, int d, fixed_field::Field16& f) {
    if (d < 0 || d > 7 || w < 4 || w > 16) return false;
    const std::size_t n = s.count;
    if (n == 0 || n > 8) return false;
    const bool negative = s.negative;
    const std::uint64_t word = s.word;
    const std::size_t whole = s.whole;  // digits before the point
    const std::size_t decimals = whole < n ? n - whole - 1 : 0;
    if (decimals > static_cast<std::size_t>(d) || (whole == 0 && decimals == 0)) return false;
    if (whole > 1 && (word & 0xFF) == '0') return false;
    const std::size_t shown = whole == 0 ? 1 : whole;
    if ((negative ? 1 : 0) + shown + 1 + static_cast<std::size_t>(d) > static_cast<std::size_t>(w)) return false;
    // M has shown + d digits, and its first is the text's first.
    if (shown + static_cast<std::size_t>(d) > 7 || (shown + static_cast<std::size_t>(d) == 7 && (word & 0xFF) >= '8'))
        return false;
    // The 16 characters that end with the field: blanks, the point and d
    // zeros, with the text laid over them whole, its point on the field's
    // (a digit's bits hold those of the blank and of the zero, so an OR
    // lays it, and the point's those of the point).
    const int P = 15 - d;  // the point
    u128 field = kFieldBlank[d] | u128{word} << (8 * (P - static_cast<int>(whole)));
    if (whole == 0) field |= u128{0x10} << (8 * (P - 1));  // the zero before the point
    if (negative) field |= u128{0x0D} << (8 * (P - 1 - static_cast<int>(shown)));  // a blank becomes the minus
    f.low = static_cast<std::uint64_t>(field);
    f.high = static_cast<std::uint64_t>(field >> 64);
    return true;
}

// The same field written in the w characters from `at`.
[[gnu::always_inline]] inline bool putFromShort(char* at, const ShortText& s, int w, int d) {
    fixed_field::Field16 f;
    if (!fieldFromShort(s, w, d, f)) return false;
    fixed_field::storeField(at, f, w);
    return true;
}

// Column 3 in F7.1, with fewer decimals where its number needs the room
// (FewerDecimals), laid out from its text where that is a whole number too
// long for a decimal: str2num reads a text of up to seven digits as that
// very number, which then has no decimal that the field drops, and one of
// eight or more digits as a number of as many digits or one more (a carry),
// which no F7.1 holds; then the character after it.
[[gnu::always_inline]] inline char* putColumn3ShortAfter(char* at, float v, const ShortText* s, char next) {
    constexpr int w = 7;
    if (!(s != nullptr && putFromShort(at, *s, w, 1))) {
        const bool whole = s != nullptr && s->count > 0 && s->whole == s->count && (s->word & 0xFF) != '0';
        const int room = whole ? w - (s->negative ? 1 : 0) - 1 - static_cast<int>(s->count) : 0;
        if (whole && room < 0) std::memset(at, '*', w);
        else if (!(whole && room == 0 && putFromShort(at, *s, w, 0))) return putColumn3After(at, v, next);
    }
    at[w] = next;
    return at + w + 1;
}

// A field of a number read from a text, given as its short text (null
// where it is none), then the character after it.
[[gnu::always_inline]] inline char* putShortAfter(char* at, float v, const ShortText* s, int w, int d, char next) {
    if (s != nullptr && putFromShort(at, *s, w, d)) {
        at[w] = next;
        return at + w + 1;
    }
    return putAfter(at, v, w, d, next);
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
    // The six fields read from the line, each from its short text where it
    // has one: the one the line's reading kept (read in place, field by
    // field, just as it was stored), or that of its text.
    const auto six = [&](const ShortText* const* p) {
        at = putShortAfter(at, r.lat, p[0], 10, 5, ',');
        at = putShortAfter(at, r.lon, p[1], 10, 5, ',');
        at = putColumn3ShortAfter(at, r.col3, p[2], ',');
        at = putShortAfter(at, r.top, p[3], 6, 2, ',');
        at = putShortAfter(at, r.bot, p[4], 6, 2, ',');
        at = putShortAfter(at, r.value, p[5], 6, 2, ',');
    };
    if (r.shortFields == 0x3Fu) [[likely]] {
        const ShortText* const kept = r.shortText;
        const ShortText* const p[6] = {kept, kept + 1, kept + 2, kept + 3, kept + 4, kept + 5};
        six(p);
    } else {
        ShortText local[6];
        const ShortText* p[6];
        for (int k = 0; k < 6; ++k) {
            if ((r.shortFields >> k) & 1u) p[k] = r.shortText + k;
            else p[k] = shortTextOf(r.text[static_cast<std::size_t>(k)], local[k]) ? local + k : nullptr;
        }
        six(p);
    }
    at = putUncertAfter(at, r.uncert, ',');
    at = putAfter(at, r.gdELN, 7, 0, ',');
    at = putAfter(at, r.gdSDV, 7, 2, ',');
    at = putAfter(at, r.gdSLP, 7, 2, ',');
    *at++ = r.metaDS;
    return at;
}

namespace {

using fixed_field::Field16;

// Column 3 as putColumn3ShortAfter lays it out from its short text, in f;
// false where that takes the layout of the number.
[[gnu::always_inline]] inline bool column3FromShort(const ShortText* s, Field16& f) {
    constexpr int w = 7;
    if (s == nullptr) return false;
    if (fieldFromShort(*s, w, 1, f)) return true;
    const bool whole = s->count > 0 && s->whole == s->count && (s->word & 0xFF) != '0';
    if (!whole) return false;
    const int room = w - (s->negative ? 1 : 0) - 1 - static_cast<int>(s->count);
    if (room < 0) {
        f.low = f.high = 0x2A2A2A2A2A2A2A2AULL;  // asterisks
        return true;
    }
    return room == 0 && fieldFromShort(*s, w, 0, f);
}

// The rounding of a position v to two decimals (decpt) as
// roundedPositionField tells it from v's F10.5 field, worked out from v:
// below 80 in size, where that field fits, it shows M = |v| * 10^5 rounded
// (half to even), with a minus where v has its sign bit, and its digits are
// M's. The rounded field in f and the hundredths, or false where the field
// does not tell them.
[[gnu::always_inline]] inline bool roundedPosition(float v, Field16& f, int& hundredths) {
#if defined(__x86_64__)
    std::uint32_t m = 0;
    if (!fixed_field::eightDigitWhole(v, 5, m) || m >= 8000000u) return false;
    const bool negative = std::signbit(v);
    const std::uint32_t rest = m % 1000;
    if (rest >= 499 && rest <= 501) return false;
    // A carry into a new digit (9.995.. to 10.00, and 0.995.. to 1.00)
    // takes the full rules. Whether the rounding goes up is a coin toss for
    // measured positions: it is added, not branched on.
    const std::uint32_t thousandths = m / 1000;
    if ((thousandths == 999 || thousandths == 99) && rest >= 502) return false;
    const std::uint32_t magnitude = thousandths + static_cast<std::uint32_t>(rest >= 502);
    if (negative && magnitude == 0) return false;
    // The field's characters 3 to 10: the whole part (a sign or blank for
    // the tens below 10), the point, the hundredths and three zeros.
    const std::uint32_t whole = magnitude / 100;
    std::uint64_t text = fixed_field::kDigitPairs[whole] | std::uint64_t{'.'} << 16 |
                         std::uint64_t{fixed_field::kDigitPairs[magnitude % 100]} << 24 | 0x303030ULL << 40;
    std::uint64_t second = ' ';  // character 2
    if (whole < 10) text = (text & ~std::uint64_t{0xFF}) | (negative ? '-' : ' ');
    else if (negative) second = '-';
    f.high = text;
    f.low = (second << 56) | (std::uint64_t{' '} << 48);
    hundredths = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
    return true;
#else
    (void)v, (void)f, (void)hundredths;
    return false;
#endif
}

// A field of w characters at `prepared` and at `work`, each followed by its
// record's separator: f where `laid`, else the number by the full rules
// into the prepared record and taken over from there.
template <int w, typename Slow>
[[gnu::always_inline]] inline void putBoth(char* prepared, char* work, bool laid, const Field16& f, Slow slow) {
    if (laid) [[likely]] {
        fixed_field::storeFieldThen(prepared, f, w, ',');
        fixed_field::storeFieldThen(work, f, w, ' ');
        return;
    }
    slow(prepared);
    prepared[w] = ',';
    std::memcpy(work, prepared, w);
    work[w] = ' ';
}

// The same for a number laid out from its value alone: depths (F7.0) and
// the spreads and slopes (F7.2) are mostly small and never negative.
template <int w, int d>
[[gnu::always_inline]] inline void putNumberBoth(char* prepared, char* work, float v) {
    Field16 f;
#if defined(__x86_64__)
    bool laid = false;
    if constexpr (w == 7 && d == 0) laid = fixed_field::smallF70Field(v, f);
    if constexpr (w == 7 && d == 2) laid = fixed_field::smallF72Field(v, f);
    laid = laid || fixed_field::registerField(v, w, d, f);
#else
    const bool laid = false;
#endif
    putBoth<w>(prepared, work, laid, f, [&](char* at) { fixed_field::put(at, v, w, d, Overflow::FewerDecimals); });
}

// putPreparedAndWorkRecords of a record whose fields are short where its
// bits say (its texts no longer looked at).
[[gnu::always_inline]] inline bool putAllBoth(char* prepared, char* work, const PreparedRecord& r, int& latK, int& lonK) {
    const auto shortOf = [&](int k) { return (r.shortFields >> k) & 1u ? r.shortText + k : nullptr; };
    const ShortText* const p[6] = {shortOf(0), shortOf(1), shortOf(2), shortOf(3), shortOf(4), shortOf(5)};
    Field16 f;
    // The positions as read in the prepared record; rounded to two decimals
    // in the work record where their fields tell that.
    const auto position = [&](char* at, float v, const ShortText* s) {
        if (s != nullptr && fieldFromShort(*s, 10, 5, f)) fixed_field::storeFieldThen(at, f, 10, ',');
        else putAfter(at, v, 10, 5, ',');
    };
    position(prepared, r.lat, p[0]);
    position(prepared + 11, r.lon, p[1]);
    Field16 lat2, lon2;
    const bool told = roundedPosition(r.lat, lat2, latK) && roundedPosition(r.lon, lon2, lonK);
    if (told) {
        fixed_field::storeFieldThen(work, lat2, 10, ' ');
        fixed_field::storeFieldThen(work + 11, lon2, 10, ' ');
    }
    putBoth<7>(prepared + 22, work + 22, column3FromShort(p[2], f), f,
               [&](char* at) { fixed_field::putOftenOneFewer(at, r.col3, 7, 1); });
    const auto shortBoth = [&](int at, float v, const ShortText* s) {
        const bool laid = s != nullptr && fieldFromShort(*s, 6, 2, f);
        putBoth<6>(prepared + at, work + at, laid, f,
                   [&](char* to) { fixed_field::put(to, v, 6, 2, Overflow::FewerDecimals); });
    };
    shortBoth(30, r.top, p[3]);
    shortBoth(37, r.bot, p[4]);
    shortBoth(44, r.value, p[5]);
    if (std::bit_cast<std::uint32_t>(r.uncert) == std::bit_cast<std::uint32_t>(-99.0f)) {
        std::memcpy(prepared + 51, "-99.00,", 7);
        std::memcpy(work + 51, "-99.00 -99 ", 11);
    } else {
        putNumberBoth<6, 2>(prepared + 51, work + 51, r.uncert);
        std::memcpy(work + 58, "-99 ", 4);
    }
    putNumberBoth<7, 0>(prepared + 58, work + 62, r.gdELN);
    putNumberBoth<7, 2>(prepared + 66, work + 70, r.gdSDV);
    putNumberBoth<7, 2>(prepared + 74, work + 78, r.gdSLP);
    prepared[82] = r.metaDS;
    // The code, the end of the fields and the blanks to the record's length.
    const std::uint64_t end = static_cast<unsigned char>(r.metaDS) | std::uint64_t{'|'} << 8 | 0x202020202020ULL << 16;
    std::memcpy(work + 86, &end, 8);
    std::memcpy(work + 90, "        ", 8);
    return told;
}

}  // namespace

bool putPreparedAndWorkRecords(char* prepared, char* work, const PreparedRecord& r, int& latK, int& lonK) {
    // The six fields read from the line, each from its short text where it
    // has one: the one the line's reading kept, or that of its text.
    if (r.shortFields != 0x3Fu) [[unlikely]] {
        std::array<ShortText, 6> local;
        PreparedRecord withShort = r;
        for (int k = 0; k < 6; ++k) {
            const auto i = static_cast<std::size_t>(k);
            if ((r.shortFields >> k) & 1u) local[i] = r.shortText[k];
            else if (shortTextOf(r.text[i], local[i])) withShort.shortFields |= 1u << k;
        }
        withShort.shortText = local.data();
        return putAllBoth(prepared, work, withShort, latK, lonK);
    }
    return putAllBoth(prepared, work, r, latK, lonK);
}

void putWorkPositions(char* at, float lat2, float lon2) {
    putAfter(putAfter(at, lat2, 10, 5, ' '), lon2, 10, 5, ' ');
}

char* putWorkRecordFrom(char* at, const char* prepared, float lat2, float lon2) {
    putAfter(putAfter(at, lat2, 10, 5, ' '), lon2, 10, 5, ' ');
    return takeOverFrom(at, prepared);
}

bool roundedPositionField(const char* field, char* out, int& hundredths) {
    // The prepared field of v shows M, |v| * 10^5 rounded, and |v| * 100,
    // rounded to a 4-byte real as decpt forms it, lies within 0.00074 of
    // M / 1000 below 80 in size (half of 1/1000, and half a unit of 2^-11
    // in the last place below 8192). So where the last three decimals r of
    // the field are at most 498, decpt rounds to the hundredths the field
    // shows, and from 502 to one more; a 4-byte real of hundredths over 100
    // then shows them in F10.5 as they are, with three zeros after.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (field[4] != '.' || !digit(field[3])) return false;
    for (int i = 5; i < 10; ++i)
        if (!digit(field[i])) return false;
    bool negative = false;
    int whole = field[3] - '0';
    if (digit(field[2])) {
        if (field[2] > '7' || (field[1] != ' ' && field[1] != '-')) return false;
        whole += 10 * (field[2] - '0');
        negative = field[1] == '-';
        if (field[0] != ' ') return false;
    } else {
        if (field[2] != ' ' && field[2] != '-') return false;
        negative = field[2] == '-';
        if (field[0] != ' ' || field[1] != ' ') return false;
    }
    const int rest = (field[7] - '0') * 100 + (field[8] - '0') * 10 + (field[9] - '0');
    if (rest >= 499 && rest <= 501) return false;
    // Whether the rounding goes up is a coin toss for measured positions:
    // it is added, not branched on.
    const int up = rest >= 502 ? 1 : 0;
    const int magnitude = whole * 100 + (field[5] - '0') * 10 + (field[6] - '0') + up;
    // A carry into a new digit (9.999.. to 10.00) takes the full rules.
    if (magnitude % 100 == 0 && up != 0 && (magnitude / 100 == 10 || magnitude / 100 == 1)) return false;
    if (negative && magnitude == 0) return false;  // decpt gives +0, whose field has no minus
    std::memcpy(out, field, 10);
    // The digits from the hundredths leftward, those of the field itself
    // where the rounding keeps its hundredths, one hundredth more where not.
    out[6] = static_cast<char>('0' + magnitude % 10);
    out[5] = static_cast<char>('0' + magnitude / 10 % 10);
    out[3] = static_cast<char>('0' + magnitude / 100 % 10);
    if (magnitude >= 1000) out[2] = static_cast<char>('0' + magnitude / 1000);
    out[7] = out[8] = out[9] = '0';
    hundredths = negative ? -magnitude : magnitude;
    return true;
}

char* putWorkRecordFromFields(char* at, const char* prepared, const char* latField, const char* lonField) {
    std::memcpy(at, latField, 10);
    std::memcpy(at + 11, lonField, 10);
    return putWorkRecordAroundFields(at, prepared);
}

char* putWorkRecordAroundFields(char* at, const char* prepared) {
    at[10] = ' ';
    at[21] = ' ';
    return takeOverFrom(at, prepared);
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
