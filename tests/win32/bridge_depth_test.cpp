// The bridge's local depth server, loaded in-process as the expert advisor
// loads it, with a socket of this test playing the panel's depth client.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "common/socket_wait.h"
#include "tests/win32/support/harness.h"
#include "tests/win32/support/loaded_bridge.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// The panel's end: connects, subscribes as the panel does (the symbol's
// first six characters and a zero byte, out of band) and reads messages.
class DepthSubscriber {
public:
    // `receiveBuffer` > 0: the socket's receive buffer, set before connecting.
    bool Connect(int port, bool subscribe = true, int receiveBuffer = 0) {
        socket_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (receiveBuffer > 0)
            setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                       sizeof receiveBuffer);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(port));
        if (connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
        if (!subscribe) return true;
        const std::string subscription = std::string("EURUSD") + '\0';
        return send(socket_.get(), subscription.data(), static_cast<int>(subscription.size()), MSG_OOB) ==
               static_cast<int>(subscription.size());
    }
    void Subscribe() {
        const std::string subscription = std::string("EURUSD") + '\0';
        send(socket_.get(), subscription.data(), static_cast<int>(subscription.size()), MSG_OOB);
    }

    // Messages (without their zero bytes) until `count` have come or `timeout` passed.
    std::vector<std::string> Read(std::size_t count, std::chrono::milliseconds timeout) {
        std::vector<std::string> messages;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (messages.size() < count) {
            if (!Fill(deadline)) break;
            TakeMessages(messages, count);
        }
        return messages;
    }
    // Messages until `done(messages)` holds or `timeout` passed.
    template <typename Done>
    std::vector<std::string> ReadUntil(Done done, std::chrono::milliseconds timeout) {
        std::vector<std::string> messages;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done(messages) && Fill(deadline)) TakeMessages(messages, SIZE_MAX);
        return messages;
    }
    // True when the server closed the connection within `timeout`.
    bool Ended(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Fill(deadline)) {
        }
        return ended_;
    }
    std::size_t BytesRead() const { return bytesRead_; }

private:
    // One receive; false at the deadline or at the end of the connection.
    bool Fill(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (ended_ || left.count() <= 0 || !WaitReadable(socket_.get(), left)) return false;
        char buffer[4096];
        const int n = recv(socket_.get(), buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        bytes_.append(buffer, static_cast<std::size_t>(n));
        bytesRead_ += static_cast<std::size_t>(n);
        return true;
    }
    void TakeMessages(std::vector<std::string>& messages, std::size_t count) {
        std::size_t end;
        while (messages.size() < count && (end = bytes_.find('\0')) != std::string::npos) {
            messages.push_back(bytes_.substr(0, end));
            bytes_.erase(0, end + 1);
        }
    }

    ScopedSocket socket_;
    std::string bytes_;
    std::size_t bytesRead_ = 0;
    bool ended_ = false;
};

// "seq;id;side;price;volume" cut into its five fields; empty when it has not five.
std::vector<std::string> Fields(const std::string& message) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = message.find(';', start);
        fields.push_back(message.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields.size() == 5 ? fields : std::vector<std::string>();
}

class BridgeDepth : public LoadedBridge {
protected:
    void TearDown() override { api_.CloseDepth(linkPort_); }

    // A link port of this test's own: the key of its depth server.
    const int linkPort_ = FreePort();
};

TEST_F(BridgeDepth, ASubscriberGetsTheWholeBookThenEachChangeWholeAndInOrder) {
    const int depthPort = api_.OpenDepth(linkPort_);
    ASSERT_GT(depthPort, 0);
    EXPECT_EQ(api_.OpenDepth(linkPort_), depthPort);  // one server per chart
    EXPECT_EQ(api_.OpenDepth(0), -1);
    EXPECT_EQ(api_.SendDepth(linkPort_, "1;0;1.10000;5\n2;1;1.10020;3\n1;0;1.10000;7"), 3);
    EXPECT_EQ(api_.SendDepth(linkPort_, "2;1;1.10020;x"), -2);  // refused whole
    EXPECT_EQ(api_.SendDepth(linkPort_ + 1, "1;0;1.1;1"), -1);  // no server there

    DepthSubscriber panel;
    ASSERT_TRUE(panel.Connect(depthPort, false));
    EXPECT_TRUE(panel.Read(1, 300ms).empty());  // nothing before the subscription
    panel.Subscribe();
    EXPECT_EQ(panel.Read(2, 5s), (std::vector<std::string>{"1;1;0;1.10000;7", "2;2;1;1.10020;3"}));

    std::string burst;
    for (int i = 1; i <= 200; ++i)
        burst += std::to_string(i) + ";" + std::to_string(i % 2) + ";1.2;" + std::to_string(i) + "\n";
    EXPECT_EQ(api_.SendDepth(linkPort_, burst.c_str()), 200);
    EXPECT_EQ(api_.SendDepth(linkPort_, "1;0;0;0"), 1);
    const std::vector<std::string> messages = panel.Read(201, 5s);
    ASSERT_EQ(messages.size(), 201u);
    for (int i = 1; i <= 200; ++i)
        EXPECT_EQ(messages[i - 1], std::to_string(i + 2) + ";" + std::to_string(i) + ";" + std::to_string(i % 2) +
                                       ";1.2;" + std::to_string(i));
    EXPECT_EQ(messages[200], "203;1;0;0;0");
}

TEST_F(BridgeDepth, APanelThatStopsReadingNeverHoldsTheExpertAdvisorAndThenGetsTheNewestBook) {
    const int depthPort = api_.OpenDepth(linkPort_);
    ASSERT_GT(depthPort, 0);
    DepthSubscriber panel;
    ASSERT_TRUE(panel.Connect(depthPort, true, 1024));  // reads nothing until the expert advisor is done
    constexpr int kEntries = 100, kRounds = 4000;
    std::atomic<int> rounds{0};
    std::thread expertAdvisor([&] {
        for (int round = 1; round <= kRounds; ++round) {
            std::string changes;
            for (int id = 1; id <= kEntries; ++id)
                changes += std::to_string(id) + ";0;1." + std::to_string(id) + ";" + std::to_string(round) + "\n";
            if (api_.SendDepth(linkPort_, changes.c_str()) != kEntries) return;
            rounds = round;
        }
    });
    // A send that waited for the panel would stop the rounds once the socket is full.
    const bool done = WaitUntil([&] { return rounds == kRounds; }, 60s);
    if (!done) panel = DepthSubscriber();  // closing the panel's end lets a waiting send fail
    expertAdvisor.join();
    ASSERT_TRUE(done) << "rounds " << rounds;

    std::map<std::string, std::string> volumes;  // entry id to its last volume
    int lastSeq = 0;
    bool wholeAndInOrder = true;
    std::size_t looked = 0;
    const auto reachedTheEnd = [&](const std::vector<std::string>& messages) {
        for (; looked < messages.size(); ++looked) {
            const std::vector<std::string> fields = Fields(messages[looked]);
            if (fields.empty() || std::stoi(fields[0]) != lastSeq % 1000000 + 1) wholeAndInOrder = false;
            if (fields.empty()) continue;
            lastSeq = std::stoi(fields[0]);
            volumes[fields[1]] = fields[4];
        }
        if (volumes.size() != kEntries) return false;
        for (const auto& entry : volumes)
            if (entry.second != std::to_string(kRounds)) return false;
        return true;
    };
    panel.ReadUntil(reachedTheEnd, 30s);
    EXPECT_TRUE(wholeAndInOrder);
    EXPECT_EQ(volumes.size(), static_cast<std::size_t>(kEntries));
    for (const auto& entry : volumes) EXPECT_EQ(entry.second, std::to_string(kRounds)) << "entry " << entry.first;
    // Far less than every change (about 20 bytes each): beyond what the
    // sockets held, what it missed went as the newest values only.
    EXPECT_LT(panel.BytesRead(), static_cast<std::size_t>(kEntries) * kRounds * 10);
}

TEST_F(BridgeDepth, TheServerClosesWithTheFeedOrByItself) {
    for (const bool byFeed : {true, false}) {
        SCOPED_TRACE(byFeed ? "CloseFeed" : "CloseDepth");
        Listener link;  // the panel's link
        const int feed = api_.OpenFeed(link.Port());
        ASSERT_NE(feed, 0);
        const ScopedSocket linkPeer = link.Accept();
        const int depthPort = api_.OpenDepth(link.Port());
        ASSERT_GT(depthPort, 0);
        DepthSubscriber panel;
        ASSERT_TRUE(panel.Connect(depthPort));
        ASSERT_EQ(api_.SendDepth(link.Port(), "1;0;1.1;5"), 1);
        ASSERT_EQ(panel.Read(1, 5s).size(), 1u);

        if (byFeed) {
            EXPECT_EQ(api_.CloseFeed(feed), 0);
        } else {
            EXPECT_EQ(api_.CloseDepth(link.Port()), 0);
            EXPECT_EQ(api_.CloseDepth(link.Port()), -1);
            EXPECT_EQ(api_.CloseFeed(feed), 0);
        }
        EXPECT_TRUE(panel.Ended(5s));
        EXPECT_EQ(api_.SendDepth(link.Port(), "1;0;1.1;6"), -1);
        DepthSubscriber late;
        EXPECT_FALSE(late.Connect(depthPort, false));  // nothing listens any more
    }
}

TEST_F(BridgeDepth, ASecondSubscriberReplacesTheFirstAndGetsTheWholeBook) {
    const int depthPort = api_.OpenDepth(linkPort_);
    ASSERT_GT(depthPort, 0);
    DepthSubscriber first;
    ASSERT_TRUE(first.Connect(depthPort));
    ASSERT_EQ(api_.SendDepth(linkPort_, "1;0;1.1;5\n2;1;1.2;6"), 2);
    ASSERT_EQ(first.Read(2, 5s).size(), 2u);

    DepthSubscriber second;
    ASSERT_TRUE(second.Connect(depthPort));
    EXPECT_EQ(second.Read(2, 5s), (std::vector<std::string>{"3;1;0;1.1;5", "4;2;1;1.2;6"}));
    EXPECT_TRUE(first.Ended(5s));
    ASSERT_EQ(api_.SendDepth(linkPort_, "2;1;1.2;0"), 1);
    EXPECT_EQ(second.Read(1, 5s), (std::vector<std::string>{"5;2;1;0;0"}));
}

}  // namespace
