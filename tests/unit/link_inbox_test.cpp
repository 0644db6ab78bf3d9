#include "panel/app/link_inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

using Records = std::vector<std::string>;
using namespace std::chrono_literals;

LinkChunk Bytes(std::uint64_t connection, const std::string& bytes) {
    return LinkChunk{connection, bytes, false};
}
LinkChunk End(std::uint64_t connection) {
    return LinkChunk{connection, std::string(), true};
}

}  // namespace

TEST(LinkRecords, KeepsEachConnectionApartAndDropsTheRecordItsEndCuts) {
    const std::string atTheBound(RecordAssembler::kMaxPendingRecord, 'y');
    const std::string zero(1, '\0');
    const struct {
        const char* name;
        std::vector<LinkChunk> chunks;
        Records records;
    } cases[] = {
        // The bridge ends each message with a zero byte: without it the
        // record was cut, here in the middle of the ask of "P;1.10030;1.10050".
        {"a record the end cuts is dropped", {Bytes(1, "N;1#P;1.10030;1.1"), End(1)}, {"N;1"}},
        {"a record cut by a receive and then by the end", {Bytes(1, "P;1.1"), Bytes(1, ";1.2"), End(1)}, {}},
        {"nothing open: the end adds nothing", {Bytes(1, "N;1#"), End(1)}, {"N;1"}},
        {"a zero byte ends the last record of its message", {Bytes(1, "V;2" + zero), End(1)}, {"V;2"}},
        {"an end without bytes", {End(7)}, {}},
        // The bridge closes its feed and opens the next: the old connection's
        // end is queued after the new connection's first bytes.
        {"the old end neither takes nor spoils the new connection's half record",
         {Bytes(1, "V;2"), Bytes(2, "N;"), End(1), Bytes(2, "5" + zero), End(2)},
         {"N;5"}},
        {"two live connections interleaved",
         {Bytes(1, "P;1."), Bytes(2, "P;2."), Bytes(1, "1;1.2#"), Bytes(2, "1;2.2#"), End(2), End(1)},
         {"P;1.1;1.2", "P;2.1;2.2"}},
        {"a record at the bound still counts", {Bytes(3, atTheBound + zero), End(3)}, {atTheBound}},
        {"a record over the bound was dropped",
         {Bytes(3, atTheBound + "z" + zero), End(3), Bytes(4, "N;1" + zero), End(4)},
         {"N;1"}},
    };
    for (const auto& c : cases) {
        LinkRecords link;
        Records records;
        for (const LinkChunk& chunk : c.chunks) {
            const Records more = link.Handle(chunk);
            records.insert(records.end(), more.begin(), more.end());
        }
        EXPECT_EQ(records, c.records) << c.name;
        EXPECT_EQ(link.LiveConnections(), 0u) << c.name;
    }
}

TEST(LinkInbox, WakesTheTakerOnceUntilItTakesAndKeepsTheOrder) {
    LinkInbox inbox;
    int wakes = 0;
    inbox.Open([&] { ++wakes; });
    inbox.Push(Bytes(1, "a"));
    inbox.Push(Bytes(2, "b"));
    inbox.Push(End(1));
    EXPECT_EQ(wakes, 1);
    const std::deque<LinkChunk> taken = inbox.Take();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].bytes, "a");
    EXPECT_EQ(taken[1].connection, 2u);
    EXPECT_TRUE(taken[2].ended);
    inbox.Push(Bytes(2, "c"));  // after a take: wake again
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(inbox.Take().size(), 1u);

    inbox.Close();
    inbox.Push(Bytes(2, "late"));
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(inbox.Take().empty());
}

// The wake-up posts to the panel window, which the window thread destroys:
// once Close has returned, no connection thread may still be using it.
TEST(LinkInbox, CloseWaitsForAWakeUpThatIsRunning) {
    LinkInbox inbox;
    std::mutex lock;
    std::condition_variable changed;
    bool waking = false, release = false;
    std::atomic<bool> closed{false};
    bool closedWhileWaking = false;
    inbox.Open([&] {
        std::unique_lock<std::mutex> guard(lock);
        waking = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        closedWhileWaking = closed;
    });
    std::thread pusher([&] { inbox.Push(Bytes(1, "a")); });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return waking; });
    }
    std::thread closer([&] {
        inbox.Close();
        closed = true;
    });
    // Give a Close that does not wait the chance to return.
    const auto deadline = std::chrono::steady_clock::now() + 500ms;
    while (!closed && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    pusher.join();
    closer.join();
    EXPECT_FALSE(closedWhileWaking);
}
