// The local depth server's book: changes in, the panel's messages out.
#include "bridge/depth_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The messages of one Take, without their zero bytes.
std::vector<std::string> TakeAll(DepthQueue& queue, std::size_t maxBytes = 1 << 20) {
    std::string bytes;
    queue.Take(bytes, maxBytes);
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        EXPECT_NE(end, std::string::npos) << "a message without its zero byte";
        if (end == std::string::npos) break;
        messages.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return messages;
}

using Messages = std::vector<std::string>;

TEST(DepthQueue, SendsEachChangeAsAMessageWithASequenceNumberInOrder) {
    DepthQueue queue;
    int changes = 0;
    ASSERT_EQ(queue.Apply("1;0;1.10000;5\n2;1;1.10020;3.5\n", &changes), DepthQueue::Result::kTaken);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(TakeAll(queue), (Messages{"1;1;0;1.10000;5", "2;2;1;1.10020;3.5"}));
    EXPECT_FALSE(queue.Pending());
    ASSERT_EQ(queue.Apply("2;1;1.10020;4"), DepthQueue::Result::kTaken);
    EXPECT_EQ(TakeAll(queue), (Messages{"3;2;1;1.10020;4"}));
}

TEST(DepthQueue, AReaderThatFallsBehindGetsTheNewestValueOfEachEntryOnce) {
    DepthQueue queue;
    ASSERT_EQ(queue.Apply("3;0;1.1;1\n1;1;1.2;1"), DepthQueue::Result::kTaken);
    for (int round = 2; round <= 1000; ++round)
        ASSERT_EQ(queue.Apply("1;1;1.2;" + std::to_string(round) + "\n3;0;1.1;" + std::to_string(round + 1)),
                  DepthQueue::Result::kTaken);
    // In the order the entries first changed; the same id on the other side is another entry.
    ASSERT_EQ(queue.Apply("3;1;1.3;7"), DepthQueue::Result::kTaken);
    EXPECT_EQ(TakeAll(queue), (Messages{"1;3;0;1.1;1001", "2;1;1;1.2;1000", "3;3;1;1.3;7"}));
}

TEST(DepthQueue, RemovalsReachOnlyASubscriberThatHadTheEntry) {
    DepthQueue queue;
    ASSERT_EQ(queue.Apply("1;0;1.1;5\n2;0;1.0;5"), DepthQueue::Result::kTaken);
    TakeAll(queue);
    // Removed by volume 0 and by price 0; entry 9 came and went unseen; entry 2 is back as it was sent.
    ASSERT_EQ(queue.Apply("1;0;1.1;0\n9;1;1.3;2\n9;1;1.3;0\n2;0;1.0;6\n2;0;1.0;5\n4;1;0;3"),
              DepthQueue::Result::kTaken);
    EXPECT_EQ(TakeAll(queue), (Messages{"3;1;0;0;0"}));
    EXPECT_EQ(queue.Entries(), 1u);
}

TEST(DepthQueue, ANewSubscriberGetsTheWholeBookAsItIsNow) {
    DepthQueue queue;
    ASSERT_EQ(queue.Apply("1;0;1.1;5\n2;1;1.2;6\n3;1;1.3;7"), DepthQueue::Result::kTaken);
    TakeAll(queue);
    ASSERT_EQ(queue.Apply("2;1;1.2;0\n1;0;1.1;8"), DepthQueue::Result::kTaken);
    queue.Resubscribe();  // it may be the first one again: entry 2 goes
    EXPECT_EQ(TakeAll(queue), (Messages{"4;1;0;1.1;8", "5;3;1;1.3;7", "6;2;1;0;0"}));
}

// The panel keeps its books across reconnections: what went while it was
// away, or while its removal was on the way, must be removed again.
TEST(DepthQueue, AReconnectingPanelLosesTheLevelsThatWentMeanwhile) {
    DepthQueue queue;
    ASSERT_EQ(queue.Apply("1;0;1.1;5\n2;0;1.0;5\n3;1;1.2;5"), DepthQueue::Result::kTaken);
    TakeAll(queue);
    ASSERT_EQ(queue.Apply("2;0;1.0;0"), DepthQueue::Result::kTaken);  // not taken: the connection broke
    queue.Resubscribe();
    EXPECT_EQ(TakeAll(queue), (Messages{"4;1;0;1.1;5", "5;3;1;1.2;5", "6;2;0;0;0"}));

    ASSERT_EQ(queue.Apply("3;1;1.2;0"), DepthQueue::Result::kTaken);
    EXPECT_EQ(TakeAll(queue), (Messages{"7;3;1;0;0"}));  // sent, but it may never have arrived
    queue.Resubscribe();
    EXPECT_EQ(TakeAll(queue), (Messages{"8;1;0;1.1;5", "9;2;0;0;0", "10;3;1;0;0"}));

    // A level that came back is sent as it is, not removed; one that came and
    // went unseen by this subscriber is still removed for it.
    ASSERT_EQ(queue.Apply("2;0;1.05;1\n3;1;1.3;2\n3;1;1.3;0"), DepthQueue::Result::kTaken);
    queue.Resubscribe();
    EXPECT_EQ(TakeAll(queue), (Messages{"11;1;0;1.1;5", "12;2;0;1.05;1", "13;3;1;0;0"}));
}

TEST(DepthQueue, ATextWithOneBadLineChangesNothing) {
    const char* const bad[] = {
        "0;0;1.1;5",                                 // id 0
        "-1;0;1.1;5",                                // negative id
        "2147483648;0;1.1;5",                        // beyond 31 bits
        "1;2;1.1;5",                                 // side
        "1;0;1,1;5",                                 // decimal comma
        "1;0;1.1;5x",                                // trailing text
        "1;0;nan;5",                                 // not a finite number
        "1;0;1.1;inf",                               //
        "1;0;1e999;5",                               // out of range
        "1;0;1.1",                                   // a field missing
        "1;0;1.1;5;6",                               // one too many
        "1;0; 1.1;5",                                // white space
        "1;0;1.00000000000000000000000000000001;5",  // longer than a number text may be
    };
    for (const char* line : bad) {
        DepthQueue queue;
        int changes = -1;
        EXPECT_EQ(queue.Apply(std::string("7;0;1.0;1\n") + line, &changes), DepthQueue::Result::kMalformed) << line;
        EXPECT_EQ(changes, 0) << line;
        EXPECT_FALSE(queue.Pending()) << line;
    }
}

TEST(DepthQueue, TheBookHoldsAtMostItsBoundOfEntries) {
    DepthQueue queue;
    std::string full;
    for (std::size_t id = 1; id <= DepthQueue::kMaxEntries; ++id) full += std::to_string(id) + ";0;1.1;1\n";
    ASSERT_EQ(queue.Apply(full), DepthQueue::Result::kTaken);
    EXPECT_EQ(queue.Apply("5000;1;1.2;1"), DepthQueue::Result::kFull);
    EXPECT_EQ(queue.Entries(), DepthQueue::kMaxEntries);
    // A text that removes as many as it adds fits.
    EXPECT_EQ(queue.Apply("5000;1;1.2;1\n1;0;1.1;0"), DepthQueue::Result::kTaken);
    EXPECT_EQ(queue.Entries(), DepthQueue::kMaxEntries);
}

TEST(DepthQueue, EntriesThatComeAndGoUnseenLeaveNothingPending) {
    DepthQueue queue;
    for (int id = 1; id <= 20000; ++id)
        ASSERT_EQ(queue.Apply(std::to_string(id) + ";0;1.1;1\n" + std::to_string(id) + ";0;1.1;0"),
                  DepthQueue::Result::kTaken);
    EXPECT_FALSE(queue.Pending());
}

TEST(DepthQueue, ATakeStaysWithinItsBytesAndTheRestFollows) {
    DepthQueue queue;
    ASSERT_EQ(queue.Apply("1;0;1.1;5\n2;0;1.0;5\n3;0;0.9;5"), DepthQueue::Result::kTaken);
    EXPECT_EQ(TakeAll(queue, 30), (Messages{"1;1;0;1.1;5", "2;2;0;1.0;5"}));  // 12 bytes each
    EXPECT_EQ(TakeAll(queue, 1), (Messages{"3;3;0;0.9;5"}));                  // one at least
    EXPECT_FALSE(queue.Pending());
}

}  // namespace
