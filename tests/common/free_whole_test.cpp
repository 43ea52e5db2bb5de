// Whole numbers of the free-form lines: the short ones laid out from pairs
// of digits, the rest as the standard library writes them, each against
// the standard library's text.

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <string>

#include "common/fortran_format.h"

namespace mv4 {
namespace {

std::string wholeText(long v) {
    char buf[32];
    return std::string(buf, putFreeWhole(buf, v));
}

std::string expected(long v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

TEST(FreeWhole, EveryShortNumberAndTheEdgesBeyond) {
    // Every number of up to five digits, both signs: each length, each
    // carry into a new digit and the hand-over to the long layout.
    for (long v = -100000; v <= 100000; ++v) ASSERT_EQ(wholeText(v), expected(v)) << v;
    for (const long v : {LONG_MIN, LONG_MIN + 1, LONG_MAX, 999999999L, 1000000000L, -1000000000L})
        EXPECT_EQ(wholeText(v), expected(v)) << v;
    FreeLine line;
    line << "Cell" << 59 << 1000 << -286L << 0;
    EXPECT_EQ(line.str(), " Cell 59 1000 -286 0");
}

}  // namespace
}  // namespace mv4
