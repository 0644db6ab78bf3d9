// WaitCommand, loaded in-process as the expert advisor loads it, against a
// local listener that plays the panel: it returns as soon as a frame
// arrives, the feed is closed from another thread or the panel goes, and by
// its bound otherwise; it waits without holding up the other feeds. The
// bounds asked for are long against what the tests wait for, so that only a
// wait that does not end when it should fails them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "bridge/quorbridge_api.h"
#include "tests/win32/support/harness.h"
#include "tests/win32/support/loaded_bridge.h"
#include "tests/win32/support/running_panel.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait the bridge allows in one call.
constexpr int kLongestWaitMs = 500;

class BridgeWait : public LoadedBridge {
protected:
    int OpenAccepted(Listener& listener, ScopedSocket& peer) {
        const int id = api_.OpenFeed(listener.Port());
        peer = listener.Accept();
        return id;
    }

    struct Waited {
        int result = 0;
        std::string text;
        Clock::duration took{};
    };

    // WaitCommand on another thread, started now.
    static std::future<Waited> WaitOnAnotherThread(int id, int milliseconds) {
        return std::async(std::launch::async, [id, milliseconds] {
            Waited waited;
            char text[64] = {};
            const auto start = Clock::now();
            waited.result = api_.WaitCommand(id, text, sizeof text, milliseconds);
            waited.took = Clock::now() - start;
            waited.text = text;
            return waited;
        });
    }

    Listener listener_;
};

// Each frame is sent a little after the wait for it began: every wait ends
// with its frame, long before its bound (ten bounds would take 5 s).
TEST_F(BridgeWait, ReturnsEachFrameAsSoonAsItArrives) {
    ScopedSocket peer;
    const int id = OpenAccepted(listener_, peer);
    constexpr int kFrames = 10;
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        const std::string command = "CLOSE_ALL:" + std::to_string(10 + i) + ".00$";
        std::thread sender([&] {
            Sleep(20);
            SendAll(peer.get(), Frame(command));
        });
        char text[64] = {};
        EXPECT_EQ(api_.WaitCommand(id, text, sizeof text, kLongestWaitMs), 1);
        EXPECT_EQ(std::string(text), command);
        sender.join();
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kFrames * kLongestWaitMs / 2));
    // A frame that was there before the call is read at once, as ReadCommand reads it.
    ASSERT_TRUE(SendAll(peer.get(), Frame("TYPE_NONE:0.0:1$")));
    char text[64] = {};
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    EXPECT_EQ(api_.WaitCommand(id, text, sizeof text, 0), 1);
    EXPECT_STREQ(text, "TYPE_NONE:0.0:1$");
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

TEST_F(BridgeWait, ReturnsNothingByItsBoundAndNeverWaitsLongerThanTheLongestWait) {
    ScopedSocket peer;
    const int id = OpenAccepted(listener_, peer);
    char text[64] = "unset";
    const auto start = Clock::now();
    EXPECT_EQ(api_.WaitCommand(id, text, sizeof text, 60), 0);
    const auto took = Clock::now() - start;
    EXPECT_STREQ(text, "");
    EXPECT_GE(took, 55ms);  // it did wait
    EXPECT_LT(took, 5s);

    // A bound beyond the longest wait is cut to it.
    auto waiting = WaitOnAnotherThread(id, 3600 * 1000);
    const bool ended = waiting.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ended);
    if (!ended) api_.CloseFeed(id);  // releases it, so the test ends
    const Waited waited = waiting.get();
    EXPECT_EQ(waited.result, ended ? 0 : -1);
    EXPECT_GE(waited.took, std::chrono::milliseconds(kLongestWaitMs - 5));

    EXPECT_FALSE(listener_.Accept(100ms).valid());  // the connection stayed as it was
    ASSERT_TRUE(SendAll(peer.get(), Frame("CLOSE_P:50.00$")));
    EXPECT_EQ(api_.WaitCommand(id, text, sizeof text, kLongestWaitMs), 1);
    EXPECT_STREQ(text, "CLOSE_P:50.00$");
    api_.CloseFeed(id);
    EXPECT_EQ(api_.WaitCommand(id, text, sizeof text, 60), -1);  // no such feed, at once
    EXPECT_EQ(api_.WaitCommand(12345, text, sizeof text, 60), -1);
}

TEST_F(BridgeWait, EndsAtOnceWhenAnotherThreadClosesTheFeed) {
    ScopedSocket peer;
    const int id = OpenAccepted(listener_, peer);
    auto waiting = WaitOnAnotherThread(id, kLongestWaitMs);
    Sleep(50);  // well inside the wait
    const auto closed = Clock::now();
    EXPECT_EQ(api_.CloseFeed(id), 0);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const auto ended = Clock::now();
    EXPECT_EQ(waiting.get().result, -1);
    EXPECT_LT(ended - closed, std::chrono::milliseconds(kLongestWaitMs / 2));
    // The connection closed with the feed, once the wait let it go.
    EXPECT_EQ(ReceiveBytes(peer.get(), 1, 2s), "");
}

TEST_F(BridgeWait, EndsAtOnceWhenThePanelGoes) {
    std::optional<Listener> panel;
    panel.emplace();
    ScopedSocket peer;
    const int id = OpenAccepted(*panel, peer);
    auto waiting = WaitOnAnotherThread(id, kLongestWaitMs);
    Sleep(50);
    const auto gone = Clock::now();
    panel.reset();  // nothing listens there any more
    peer.reset();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const auto ended = Clock::now();
    EXPECT_EQ(waiting.get().result, -3);
    EXPECT_LT(ended - gone, std::chrono::milliseconds(kLongestWaitMs / 2));
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

// The wait holds no lock: another feed is opened, written and read, and the
// waited-on feed itself is written, while it waits.
TEST_F(BridgeWait, HoldsUpNoOtherExportWhileItWaits) {
    ScopedSocket peer;
    const int id = OpenAccepted(listener_, peer);
    auto waiting = WaitOnAnotherThread(id, kLongestWaitMs);
    Sleep(20);
    Listener other;
    ScopedSocket otherPeer;
    const int otherId = OpenAccepted(other, otherPeer);
    EXPECT_EQ(api_.SendData("P;1.1;1.2#", otherId), 0);
    EXPECT_EQ(api_.SendData("N;1#", id), 0);
    char text[64];
    EXPECT_EQ(api_.ReadCommand(otherId, text, sizeof text), 0);
    EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);  // all of it while the wait went on
    EXPECT_EQ(ReceiveBytes(peer.get(), 5, 2s), std::string("N;1#\0", 5));
    EXPECT_EQ(ReceiveBytes(otherPeer.get(), 11, 2s), std::string("P;1.1;1.2#\0", 11));
    EXPECT_EQ(waiting.get().result, 0);
    EXPECT_EQ(api_.CloseFeed(otherId), 0);
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

// A feed that WaitCommand waited on no longer blocks in send: records sent
// while the panel does not read, until the connection holds no more, still
// arrive whole and in order once it reads again, and each SendData succeeds.
TEST_F(BridgeWait, RecordsSentAfterAWaitArriveWholeWhileThePanelLagsBehind) {
    ScopedSocket peer;
    const int id = OpenAccepted(listener_, peer);
    char text[64];
    EXPECT_EQ(api_.WaitCommand(id, text, sizeof text, 1), 0);
    const std::string record = "X;" + std::string(500, 'r') + "#";
    constexpr int kRecords = 16000;  // 8 MB: more than the connection holds unread
    std::atomic<int> failed{0}, sent{0};
    std::thread sender([&] {
        for (int i = 0; i < kRecords; ++i, ++sent)
            if (api_.SendData(record.c_str(), id) != 0) ++failed;
    });
    // The panel reads only once the connection is full: the sends made no
    // progress for 50 ms, less than a send may wait for room.
    for (const auto until = Clock::now() + 30s; sent < kRecords && Clock::now() < until;) {
        const int before = sent;
        Sleep(50);
        if (sent == before) break;
    }
    const std::size_t expected = kRecords * (record.size() + 1);
    std::string received;
    const auto deadline = Clock::now() + 60s;
    char buffer[65536];
    while (received.size() < expected && Clock::now() < deadline) {
        const int n = recv(peer.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    sender.join();
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(received.size(), expected);
    std::string whole;
    for (int i = 0; i < kRecords; ++i) whole += record + '\0';
    EXPECT_TRUE(received == whole) << "a record was cut or lost";
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

}  // namespace
