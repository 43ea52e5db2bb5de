#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "common/console.h"
#include "support/test_support.h"

namespace mv4 {
namespace {

// Texts of many sizes, from a few characters to more than the queue holds.
std::string textOf(int k) {
    const std::size_t size = k % 50 == 49 ? ConsoleQueue::kMaxQueued + 3 : 1 + static_cast<std::size_t>(k * 7919 % 40000);
    return std::string(size, static_cast<char>('a' + k % 26));
}

// Hands the texts over and checks what the stream holds: at a drain, at the
// end of the queue without one, and, without a thread, at every hand-over.
void checkOrder(bool ownThread) {
    std::ostringstream out;
    std::string want;
    {
        ConsoleQueue queue(out, ownThread);
        for (int k = 0; k < 120; ++k) {
            std::string text = textOf(k);
            want += text;
            queue.hand(text);
            EXPECT_TRUE(text.empty());
            if (!ownThread) {
                EXPECT_EQ(out.view().size(), want.size());
            }
            // The room handed back is reused for the next text.
            text = "not handed";
            if (k == 60) {
                queue.drain();
                EXPECT_EQ(out.view(), want);
            }
        }
        queue.drain();
        EXPECT_EQ(out.view(), want);
        std::string last = "end";
        want += last;
        queue.hand(last);
        // Not drained: the end of the queue writes what waits.
    }
    EXPECT_EQ(out.view(), want);
}

TEST(ConsoleQueue, WritesEveryTextWholeAndInOrder) {
    {
        SCOPED_TRACE("on a thread of its own");
        checkOrder(true);
    }
    {
        SCOPED_TRACE("when handed over");
        checkOrder(false);
    }
}

TEST(ConsoleQueue, AnEmptyTextAndAFailingStreamEndTheQueueAllTheSame) {
    for (bool ownThread : {true, false}) {
        std::ostream broken(nullptr);  // every write fails
        {
            ConsoleQueue queue(broken, ownThread);
            std::string none;
            queue.hand(none);
            for (int k = 0; k < 60; ++k) {
                std::string text = textOf(k);
                queue.hand(text);
            }
            queue.drain();
        }
        EXPECT_TRUE(broken.bad());
    }
}

// A file in a folder of its own, removed with it.
struct TempFile {
    TempFile() {
        char pattern[] = "/tmp/mv4_console_XXXXXX";
        dir = ::mkdtemp(pattern);
        path = dir + "/console.txt";
    }
    ~TempFile() { std::filesystem::remove_all(dir); }
    std::string dir;
    std::string path;
};

// The bytes the file holds on the disk, in whole blocks of 512.
long long allocated(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_blocks) * 512;
}

// Whether the folder's file system reserves room past a file's end.
bool reservesRoom(const std::string& dir) {
    const std::string probe = dir + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
    if (fd >= 0) ::close(fd);
    std::filesystem::remove(probe);
    return ok;
}

// Hands `count` texts (one in 50 over the bound of the queue) to a queue
// writing to fd, draining it after the first and the 81st, and returns what
// they make. With the file's path, checks at each drain that the file holds
// what was handed over after its first `ahead` characters and no more, and notes the room it takes on the disk
// after the first text.
std::string handMany(std::ostream& out, bool ownThread, int fd, int count, const std::string& path = "",
                     std::size_t ahead = 0, long long* allocatedAtFirst = nullptr) {
    std::string want;
    ConsoleQueue queue(out, ownThread, fd);
    for (int k = 0; k < count; ++k) {
        std::string text = textOf(k);
        want += text;
        queue.hand(text);
        EXPECT_TRUE(text.empty());
        if (k == 0 || k == 80) {
            queue.drain();
            if (!path.empty()) {
                EXPECT_EQ(std::filesystem::file_size(path), ahead + want.size());
            }
            if (k == 0 && allocatedAtFirst != nullptr) *allocatedAtFirst = allocated(path);
        }
    }
    return want;
}

// The console's descriptor: the stream's buffer goes out first, then every
// text in order, whole; room reserved ahead in a regular file never shows in
// its size and is given back at the end of the queue.
TEST(ConsoleQueue, WritesStraightToARegularFileAndGivesBackTheRoomReserved) {
    for (bool ownThread : {true, false}) {
        SCOPED_TRACE(ownThread ? "on a thread of its own" : "when handed over");
        TempFile f;
        const int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string want;
        long long atFirst = 0;
        {
            __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::out, 1 << 16);
            std::ostream out(&buffer);
            const std::string held = "held in the stream's buffer\n";
            out << held;
            want = held + handMany(out, ownThread, fd, 200, f.path, held.size(), &atFirst);
            EXPECT_TRUE(out.good());
            // The stream comes after the queue once more.
            out << "after";
            want += "after";
        }  // closes fd
        EXPECT_EQ(mv4test::readFile(f.path), want);
        // Room was reserved ahead of the writes where the file system can.
        if (reservesRoom(f.dir)) {
            EXPECT_GE(atFirst, ConsoleFile::kFirstStep);
        }
        const auto size = static_cast<long long>(want.size());
        EXPECT_LE(allocated(f.path), (size + 4095) / 4096 * 4096 + (64 << 10));
    }
}

// A file opened for appending gets the texts after what it held, and a file
// written over in place keeps what lies beyond them; neither grows past them.
TEST(ConsoleQueue, AppendsAndWritesOverInPlace) {
    const std::string before(3 * ConsoleQueue::kMaxQueued, 'x');
    for (bool append : {true, false}) {
        for (bool ownThread : {true, false}) {
            SCOPED_TRACE(std::string(append ? "appended" : "written over") +
                         (ownThread ? ", on a thread of its own" : ", when handed over"));
            TempFile f;
            mv4test::writeFile(f.path, before);
            const int fd = ::open(f.path.c_str(), append ? O_WRONLY | O_APPEND : O_WRONLY);
            ASSERT_GE(fd, 0);
            std::ostringstream unused;
            long long atFirst = 0;
            const std::string texts =
                append ? handMany(unused, ownThread, fd, 100, f.path, before.size(), &atFirst)
                       : handMany(unused, ownThread, fd, 100);
            ::close(fd);
            // Nothing is reserved where others may append as well.
            if (append) {
                EXPECT_LE(atFirst, static_cast<long long>(before.size() + 1 + 4095) / 4096 * 4096 + (64 << 10));
            }
            const std::string got = mv4test::readFile(f.path);
            if (append) {
                EXPECT_EQ(got, before + texts);
            } else {
                ASSERT_GT(before.size(), texts.size());
                EXPECT_EQ(got, texts + before.substr(texts.size()));
            }
            EXPECT_LE(allocated(f.path), static_cast<long long>(got.size() + 4095) / 4096 * 4096 + (64 << 10));
        }
    }
}

// A pipe takes the texts in order however slowly it is read; a full device
// leaves the stream bad once drained, and nothing else goes wrong.
TEST(ConsoleQueue, WritesToAPipeAndNotesAFullDevice) {
    for (bool ownThread : {true, false}) {
        SCOPED_TRACE(ownThread ? "on a thread of its own" : "when handed over");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::string got;
        std::thread reader([&] {
            char chunk[4096];
            ssize_t n = 0;
            while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(n));
        });
        std::ostringstream unused;
        const std::string want = handMany(unused, ownThread, ends[1], 100);
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(unused.good());

        ASSERT_TRUE(std::filesystem::exists("/dev/full")) << "the test needs /dev/full";
        const int full = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        std::ostringstream console;
        {
            ConsoleQueue queue(console, ownThread, full);
            for (int k = 0; k < 60; ++k) {
                std::string text = textOf(k);
                queue.hand(text);
            }
            queue.drain();
            EXPECT_TRUE(console.bad());
        }
        ::close(full);
    }
}

}  // namespace
}  // namespace mv4
