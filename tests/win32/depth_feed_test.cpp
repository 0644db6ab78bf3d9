// The depth feed client against a local listener that plays the depth
// server, and against the depth simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <string>

#include "panel/dom/depth_feed.h"
#include "tests/win32/support/harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

using Flat = std::map<int32_t, std::pair<double, double>>;  // id -> price, volume

std::string Messages(const std::string& texts) {  // "a|b" -> "a\0b\0"
    std::string bytes;
    for (char c : texts) bytes += c == '|' ? '\0' : c;
    return bytes + std::string(1, '\0');
}

class DepthFeed : public ::testing::Test {
protected:
    DepthFeed() : client_([this] { ++changes_; }) { client_.SetSymbol("EURUSDm"); }

    void Enable() {
        client_.SetEndpoint("127.0.0.1", listener_.Port());
        client_.SetEnabled(true);
    }

    // The next connection, with its subscription read: the symbol in the
    // stream and the zero byte as the one urgent byte.
    ScopedSocket AcceptSubscribed() {
        ScopedSocket peer = listener_.Accept();
        EXPECT_TRUE(peer.valid());
        if (!peer) return peer;
        EXPECT_EQ(ReceiveBytes(peer.get(), 6, 5s), "EURUSD");
        EXPECT_EQ(ReceiveUrgent(peer.get()), std::string(1, '\0'));
        EXPECT_TRUE(WaitUntil([&] { return client_.Connected(); }, 5s));
        return peer;
    }

    static std::string ReceiveUrgent(SOCKET socket) {
        fd_set urgent;
        FD_ZERO(&urgent);
        FD_SET(socket, &urgent);
        timeval wait = {5, 0};
        if (select(0, nullptr, nullptr, &urgent, &wait) != 1) return std::string();
        char c;
        return recv(socket, &c, 1, MSG_OOB) == 1 ? std::string(1, c) : std::string();
    }

    Flat Bids() const { return Flatten(&DepthBooks::bids); }
    Flat Asks() const { return Flatten(&DepthBooks::asks); }
    Flat Flatten(DepthBook DepthBooks::*side) const {
        return client_.ReadBooks([side](const DepthBooks& books) {
            Flat flat;
            for (const auto& item : books.*side) flat[item.first] = {item.second.price, item.second.volume};
            return flat;
        });
    }

    Listener listener_;
    std::atomic<int> changes_{0};
    DepthFeedClient client_;
};

TEST_F(DepthFeed, SubscribesWithSixCharactersAndAnUrgentZeroByte) {
    Enable();
    ScopedSocket peer = AcceptSubscribed();
    EXPECT_EQ(ReceiveBytes(peer.get(), 1, 300ms), "");  // nothing else is ever sent
    EXPECT_EQ(client_.ConnectionAttempts(), 1u);
}

TEST_F(DepthFeed, AppliesEveryMessageOfAReceiveAndJoinsCutOnes) {
    Enable();
    ScopedSocket peer = AcceptSubscribed();
    ASSERT_TRUE(SendAll(peer.get(), Messages("D;17;0;1.2345;2.5|D;18;1;1.2350;0.5|D;17;1;1.2351;1") + "D;19;0;1.2"));
    EXPECT_TRUE(WaitUntil([&] { return Asks().size() == 2; }, 5s));
    EXPECT_EQ(Bids(), (Flat{{17, {1.2345, 2.5}}}));
    EXPECT_EQ(Asks(), (Flat{{17, {1.2351, 1}}, {18, {1.235, 0.5}}}));
    EXPECT_GE(changes_, 1);

    ASSERT_TRUE(SendAll(peer.get(), Messages("340;3|D;17;0;0;1")));  // ends 19, removes bid 17
    EXPECT_TRUE(WaitUntil([&] { return Bids() == Flat{{19, {1.234, 3}}}; }, 5s));
}

TEST_F(DepthFeed, ReconnectsAfterTheServerClosesAndKeepsTheBooks) {
    Enable();
    {
        ScopedSocket peer = AcceptSubscribed();
        ASSERT_TRUE(SendAll(peer.get(), Messages("D;1;0;1.1;1|D;2;1;1.2;2")));
        ASSERT_TRUE(WaitUntil([&] { return Asks().size() == 1 && Bids().size() == 1; }, 5s));
        // The server closes the connection here.
    }
    ScopedSocket again = AcceptSubscribed();  // subscribed again
    EXPECT_EQ(Bids(), (Flat{{1, {1.1, 1}}}));
    EXPECT_EQ(Asks(), (Flat{{2, {1.2, 2}}}));
    ASSERT_TRUE(SendAll(again.get(), Messages("D;3;0;1.05;4")));
    EXPECT_TRUE(WaitUntil([&] { return Bids() == Flat{{1, {1.1, 1}}, {3, {1.05, 4}}}; }, 5s));
    EXPECT_EQ(client_.ConnectionAttempts(), 2u);
}

TEST_F(DepthFeed, ReadsNothingWhileDisabledAndKeepsTheConnection) {
    Enable();
    ScopedSocket peer = AcceptSubscribed();
    client_.SetEnabled(false);
    ASSERT_TRUE(SendAll(peer.get(), Messages("D;5;0;1.1;1")));
    EXPECT_FALSE(WaitUntil([&] { return !Bids().empty(); }, 500ms));
    EXPECT_EQ(changes_, 0);

    client_.SetEnabled(true);  // what waited in the connection is read now
    EXPECT_TRUE(WaitUntil([&] { return Bids() == Flat{{5, {1.1, 1}}}; }, 5s));
    EXPECT_FALSE(listener_.Accept(200ms).valid());  // the same connection all along
    EXPECT_EQ(client_.ConnectionAttempts(), 1u);
}

TEST_F(DepthFeed, ConnectsOnlyWhileEnabledWithAnEndpoint) {
    const int port = listener_.Port();
    client_.SetEndpoint("127.0.0.1", port);  // not enabled yet
    EXPECT_FALSE(listener_.Accept(300ms).valid());

    const struct {
        std::string host;
        int32_t port;
    } none[] = {{"", port}, {"127.0.0.1", 0}, {"127.0.0.1", 65536}, {std::string(32, '1'), port}};
    client_.SetEndpoint(none[0].host, none[0].port);  // before it is enabled
    client_.SetEnabled(true);
    for (const auto& endpoint : none) {
        client_.SetEndpoint(endpoint.host, endpoint.port);
        EXPECT_FALSE(listener_.Accept(300ms).valid()) << endpoint.host << ":" << endpoint.port;
    }
    EXPECT_EQ(client_.ConnectionAttempts(), 0u);

    client_.SetEndpoint("127.0.0.1", port + 65536);  // the low 16 bits name the listener
    EXPECT_TRUE(listener_.Accept().valid());
}

TEST_F(DepthFeed, WaitsAboutASecondBetweenFailedAttempts) {
    client_.SetEndpoint("127.0.0.1", FreePort());  // nothing listens there
    client_.SetEnabled(true);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return client_.ConnectionAttempts() >= 3; }, 10s));
    // Three attempts at least a second apart take two seconds at least; a
    // client without a pause makes hundreds of attempts in that time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_LE(client_.ConnectionAttempts(), 4u);
}

TEST_F(DepthFeed, ReconnectsAtMostOnceASecondToAServerThatDropsEveryConnection) {
    Enable();
    const auto start = std::chrono::steady_clock::now();
    for (int accepted = 0; accepted < 3; ++accepted) ASSERT_TRUE(listener_.Accept(5s).valid());  // and closed
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_LE(client_.ConnectionAttempts(), 4u);
}

TEST_F(DepthFeed, StopEndsAThreadThatWaitsForDataAndClosesTheConnection) {
    Enable();
    ScopedSocket peer = AcceptSubscribed();
    auto stopped = std::async(std::launch::async, [&] { client_.Stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ReceiveBytes(peer.get(), 1, 5s), "");  // closed by the client
    EXPECT_FALSE(client_.Connected());
    client_.Stop();  // again: nothing happens
}

int Count(const std::string& text, const std::string& needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

TEST(DepthFeedSimulator, StreamsItsBookToOneClientAfterAnother) {
    ScratchFolder folder;
    const std::string output = folder.File("depth_sim.txt");
    Process simulator(ProgramFolder() + "\\depth_sim.exe", "--port 0 --levels 5 --rate 200 --duration 8 --seed 3",
                      folder.Path(), output);
    ASSERT_TRUE(simulator.Started());
    int port = 0;
    ASSERT_TRUE(WaitUntil([&] { return std::sscanf(ReadFileText(output).c_str(), "port %d", &port) == 1; }, 20s));

    // Ids 1 to 5 on each side, near the mid of 1.1.
    const auto plausible = [](const DepthBook& book) {
        if (book.size() < 3) return false;
        for (const auto& item : book)
            if (item.first < 1 || item.first > 5 || item.second.price < 1.09 || item.second.price > 1.11) return false;
        return true;
    };
    for (int client = 1; client <= 2; ++client) {
        std::atomic<int> changes{0};
        DepthFeedClient feed([&changes] { ++changes; });
        feed.SetSymbol("GBPUSD.pro");
        feed.SetEndpoint("127.0.0.1", port);
        feed.SetEnabled(true);
        EXPECT_TRUE(WaitUntil(
            [&] {
                return feed.ReadBooks(
                    [&](const DepthBooks& books) { return plausible(books.bids) && plausible(books.asks); });
            },
            10s))
            << "client " << client;
        const int seen = changes;
        EXPECT_TRUE(WaitUntil([&] { return changes >= seen + 3; }, 5s)) << "updates keep coming";
        feed.Stop();
        EXPECT_TRUE(WaitUntil([&] { return Count(ReadFileText(output), "client gone") == client; }, 5s));
    }
    const std::string text = ReadFileText(output);
    EXPECT_EQ(Count(text, "subscription GBPUSD\r\n"), 2) << text;
    EXPECT_EQ(simulator.WaitForExit(30s), 0u) << text;  // it ends by itself
}

}  // namespace
