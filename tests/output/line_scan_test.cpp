// Windows of whole lines from an offset to the end of a file: the same
// characters through a mapping as read in windows, and files that cannot
// be mapped read instead.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "output/line_scan.h"
#include "support/test_support.h"

namespace {

using mv4::LineWindows;
using mv4test::DriveFolder;

struct Windows {
    std::string text;            // every window, one after another
    bool wholeLines = true;      // each window but the file's last ends in a line feed
    bool mapped = false;
    bool failed = false;
    int count = 0;
};

Windows readWindows(int fd, long long offset, std::size_t window, LineWindows::Access access) {
    Windows w;
    mv4::LargeBuffer room;
    LineWindows windows(fd, offset, window, 2, room, access);
    const char* b = nullptr;
    const char* e = nullptr;
    std::string last;
    while (windows.next(b, e)) {
        if (!last.empty() && last.back() != '\n') w.wholeLines = false;
        last.assign(b, e);
        w.text += last;
        ++w.count;
    }
    w.mapped = windows.mapped();
    w.failed = windows.failed();
    return w;
}

TEST(LineWindows, MappedAndReadGiveTheSameLines) {
    struct Case {
        const char* name;
        std::string text;
        long long offset;
    };
    const Case cases[] = {
        {"empty file", "", 0},
        {"no final line end", "ab\ncd\nlast", 0},
        {"final line end", "ab\ncd\n", 0},
        {"one long line", std::string(5000, 'x'), 0},
        {"from an offset", "head\nab\ncd", 5},
        {"offset at the end", "head\n", 5},
        {"offset beyond the end", "head\n", 50},
        {"lone line feeds", "\n\n\n", 1},
    };
    DriveFolder d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.write("c:\\f.txt", c.text);
        const int fd = ::open(d.path("c:\\f.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string want = c.offset < static_cast<long long>(c.text.size()) ? c.text.substr(c.offset) : "";
        const Windows mapped = readWindows(fd, c.offset, 3, LineWindows::Access::mapOrRead);
        const Windows read = readWindows(fd, c.offset, 3, LineWindows::Access::read);
        ::close(fd);
        EXPECT_EQ(mapped.text, want);
        EXPECT_EQ(read.text, want);
        // Something to map: one window of all of it; nothing: no window.
        EXPECT_EQ(mapped.mapped, !want.empty());
        EXPECT_EQ(mapped.count, want.empty() ? 0 : 1);
        EXPECT_FALSE(read.mapped);
        EXPECT_TRUE(read.wholeLines);
        EXPECT_FALSE(mapped.failed || read.failed);
    }
}

TEST(LineWindows, FileThatCannotBeMappedIsRead) {
    // A kernel file shows no size and is not mapped; its lines are read.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const Windows w = readWindows(fd, 0, 16, LineWindows::Access::mapOrRead);
    ::close(fd);
    EXPECT_FALSE(w.mapped);
    EXPECT_FALSE(w.failed);
    EXPECT_TRUE(w.wholeLines);
    EXPECT_NE(w.text.find("Name:"), std::string::npos);

    // A pipe is no file to map, and a read of it fails.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "a\nb\n", 4), 4);
    const Windows p = readWindows(ends[0], 0, 16, LineWindows::Access::mapOrRead);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(p.mapped);
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(p.text, "");
}

}  // namespace
