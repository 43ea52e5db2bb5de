#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/console.h"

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

}  // namespace
}  // namespace mv4
