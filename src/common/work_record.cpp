#include "common/work_record.h"

#include "common/fortran_format.h"

namespace mv4 {

std::string formatWorkRecord(const WorkRecord& r) {
    constexpr Overflow fit = Overflow::FewerDecimals;
    std::string s;
    s.reserve(kWorkDataLength);
    appendF(s, r.lat, 10, 5, fit);
    appendX(s, 1);
    appendF(s, r.lon, 10, 5, fit);
    appendX(s, 1);
    appendF(s, r.col3, 7, 1, fit);
    appendX(s, 1);
    appendF(s, r.top, 6, 2, fit);
    appendX(s, 1);
    appendF(s, r.bot, 6, 2, fit);
    appendX(s, 1);
    appendF(s, r.value, 6, 2, fit);
    appendX(s, 1);
    appendF(s, r.uncert, 6, 2, fit);
    appendX(s, 1);
    appendI(s, r.whole, 3);
    appendX(s, 1);
    appendF(s, r.gdELN, 7, 0, fit);
    appendX(s, 1);
    appendF(s, r.gdSDV, 7, 2, fit);
    appendX(s, 1);
    appendF(s, r.gdSLP, 7, 2, fit);
    appendX(s, 1);
    s.push_back(r.metaDS);
    s.push_back('|');
    return s;
}

bool parseWorkRecord(std::string_view rec, WorkRecord& r) {
    struct FieldF {
        float* v;
        int col, w, d;
    };
    const FieldF fs[] = {{&r.lat, 1, 10, 5},   {&r.lon, 12, 10, 5},  {&r.col3, 23, 7, 1},
                         {&r.top, 31, 6, 2},   {&r.bot, 38, 6, 2},   {&r.value, 45, 6, 2},
                         {&r.uncert, 52, 6, 2}, {&r.gdELN, 63, 7, 0}, {&r.gdSDV, 71, 7, 2},
                         {&r.gdSLP, 79, 7, 2}};
    for (const FieldF& f : fs) {
        auto v = parseF(fieldAt(rec, f.col, f.w), f.d);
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
