// A large earlier file rewritten: its pages are freed by a task of its own
// when the run may use more than one CPU, and at once when it may use one;
// either way the new file holds only the new records, and standard error
// carries nothing the program did not say itself.

#include <sched.h>

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

const char* const kGrid = "c:\\Thalvora\\_mv4\\_Interp\\BIG_prx.asc";
const char* const kTable = "c:\\Thalvora\\_mv4\\_Interp\\_BIG_prx.tmp";

// A proximity grid of 400 x 400 cells: a table of 1.28 MB.
std::string grid() {
    std::string g = "ncols        400\r\nnrows        400\r\nxllcorner    10.0\r\nyllcorner    40.0\r\n"
                    "cellsize     0.01\r\nNODATA_value -9999\r\n";
    for (int row = 0; row < 400; ++row) {
        for (int col = 0; col < 400; ++col) g += col == 7 ? "0.25 " : "0.5 ";
        g += "\r\n";
    }
    return g;
}

TEST(LargeFileRewritten, HoldsOnlyTheNewRecordsOnOneCpuOrMany) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    std::string expected;
    for (int k = 0; k < 400 * 400; ++k) expected += k % 400 == 7 ? " 0.250\r\n" : " 0.500\r\n";
    for (const bool oneCpu : {false, true}) {
        SCOPED_TRACE(oneCpu ? "one CPU" : "every CPU");
        mv4test::DriveFolder d;
        d.write(kGrid, grid());
        d.write(kTable, std::string(3u << 20, 'x'));
        if (oneCpu) {
            ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        }
        const mv4test::RunResult r = mv4test::runConverter(d, "BIG\n\n");
        ::sched_setaffinity(0, sizeof all, &all);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(d.read(kTable) == expected);
    }
}

}  // namespace
