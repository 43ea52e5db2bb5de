/*
 * Runs two programs with a single argument at a time and checks exit status and output: help and
 * version end with 0, an unknown argument with 2 and a message on standard error alone.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;
using mv4test::runProgramWithArgs;

// Without a newline, find gives npos and substr returns the whole text, so empty output stays
// empty.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(ProgramArguments, HelpVersionAndRefusal) {
    DriveFolder drive;
    struct Case {
        std::string exe, name, usage;
    };
    for (const Case& c : {Case{MV4_DEZU_PATH, "mv4_DEZu", "[--drive DIR] [--project CODE] [--param N] [--console FILE]"},
                          Case{PRX_PREP_PATH, "prx_prep", "[--drive DIR] [--project CODE] [--console FILE]"}}) {
        SCOPED_TRACE(c.name);
        auto help = runProgramWithArgs(c.exe, drive, {"--help"}, "");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(firstLine(help.out), "Usage: " + c.name + " " + c.usage);
        EXPECT_NE(help.out.find("MV4_DRIVE_C"), std::string::npos);
        EXPECT_NE(help.out.find("MV4_PAUSE_SECONDS"), std::string::npos);

        auto version = runProgramWithArgs(c.exe, drive, {"--version"}, "");
        EXPECT_EQ(version.status, 0);
        // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
        // rest open.
        EXPECT_EQ(version.out.rfind(c.name + " (Thalvora", 0), 0u) << version.out;

        auto bad = runProgramWithArgs(c.exe, drive, {"-x"}, "");
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(firstLine(bad.err), c.name + ": unknown argument: -x");
    }
}

}  // namespace
