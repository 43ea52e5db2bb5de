#pragma once
// A plain decimal number, as the grids and tables are written: a sign, at
// most fifteen digits and a point, nothing else. Read as its digits and the
// count of its decimals, its value is one correctly rounded division of two
// exact doubles: the same double a full decimal reader (from_chars) gives.

#include <string_view>

namespace mv4 {

struct PlainDecimal {
    bool negative = false;
    unsigned long long digits = 0;  // all its digits as one whole number
    int decimals = 0;               // digits after the point
};

// Powers of ten held exactly in a double.
inline constexpr double kExactTens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// False when the text is anything else; a leading "+" is taken only when
// `plus` allows it.
inline bool readPlainDecimal(std::string_view text, bool plus, PlainDecimal& d) {
    d = PlainDecimal();
    std::size_t k = 0;
    if (!text.empty() && (text[0] == '-' || (plus && text[0] == '+'))) d.negative = text[k++] == '-';
    int count = 0;
    bool point = false;
    for (; k < text.size(); ++k) {
        const char ch = text[k];
        if (ch >= '0' && ch <= '9') {
            d.digits = d.digits * 10 + static_cast<unsigned long long>(ch - '0');
            ++count;
            if (point) ++d.decimals;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return count > 0 && count <= 15;
}

inline double plainDecimalValue(const PlainDecimal& d) {
    const double x = static_cast<double>(d.digits) / kExactTens[d.decimals];
    return d.negative ? -x : x;
}

}  // namespace mv4
