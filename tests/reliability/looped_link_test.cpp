// A damaged index link file whose chain runs back on itself (a record that
// names itself, or two that name each other): the search walks such a chain
// no further than the link file has records, passes over the rest as a link
// record it cannot read, finishes every cell, and the run ends as a record
// error naming the record, the same at one thread and several.

#include "reliability/work_area.h"

namespace reliab {
namespace {

const std::string kFixed = "C:\\Thalvora\\_mv4\\_Interp\\";

std::string linkField(long v) {
    std::string s = std::to_string(v);
    return std::string(9 - s.size(), ' ') + s;
}

long linkAt(const std::string& file, long k) {
    return std::stol(file.substr(static_cast<std::size_t>(k - 1) * 9, 9));
}

void setLink(std::string& file, long k, long v) {
    file.replace(static_cast<std::size_t>(k - 1) * 9, 9, linkField(v));
}

TEST(LoopedLink, ChainThatRunsBackOnItselfEndsAsARecordError) {
    DriveFolder probe;
    writeWorkArea(probe);
    ASSERT_EQ(run(probe).status, 0);
    const std::string sound = readWork(probe, "_iXlink.tmp");
    const long records = static_cast<long>(sound.size() / 9);
    ASSERT_EQ(records, 9);
    // The index records a link of 9 characters each, one per point and a
    // spare; every point of this work area ends its chain.
    for (long k = 1; k <= 8; ++k) ASSERT_EQ(linkAt(sound, k), -1) << k;

    // The count is that of the walks that met the loop, one for each cell
    // whose search reached it.
    struct Case {
        const char* name;
        std::vector<std::pair<long, long>> links;  // record, value
        std::string err;
    };
    const std::string passed = " unreadable record(s) passed over by the search, the first: " + kFixed + "_iXlink.tmp, record ";
    const std::vector<Case> cases = {
        {"a record that names itself", {{3, 3}}, "3" + passed + "3\n"},
        // Nine steps from record 1 end at record 1; the walk from record 2 is met first.
        {"two records that name each other", {{1, 2}, {2, 1}}, "4" + passed + "2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = sound;
        for (const auto& [k, v] : c.links) setLink(damaged, k, v);
        std::string console;
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string("MV4_THREADS=") + threads);
            DriveFolder d;
            writeWorkArea(d);
            ASSERT_EQ(run(d).status, 0);
            writeSettings(d, withSetting(defaultSettings(), "=PREPAREdataS", "n=PREPAREdataS"));
            d.write(kFixed + "_iXlink.tmp", damaged);
            const RunResult r = mv4test::runInterpolator(d, kAnswers, {{"MV4_THREADS", threads}});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, c.err);
            EXPECT_NE(r.out.find(" Problem reading #15\n"), std::string::npos);
            EXPECT_EQ(lastLine(r.out), " End of program");
            // Every cell of the 4 x 4 map is in the listing.
            const std::string listing = readWork(d, "ADR_GVL_.txt");
            EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 17) << listing;
            if (console.empty()) console = r.out;
            else EXPECT_EQ(r.out, console);
        }
    }
}

}  // namespace
}  // namespace reliab
