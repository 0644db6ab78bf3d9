// The depth feed client against a local listener that plays the depth
// server, and against the depth simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "panel/dom/depth_feed.h"
#include "common/socket_wait.h"
#include "panel/dom/ladder.h"
#include "panel/widgets/skin/skin_ids.h"
#include "tests/win32/support/gui.h"
#include "tests/win32/support/ladder_feed_fixture.h"
#include "tests/win32/support/ladder_host.h"
#include "tests/win32/support/harness.h"

// Lets a test fail the next allocation of its own thread, once: the way to
// make a ladder refresh run out of memory.
namespace {
thread_local bool failNextAllocation = false;
}

void* operator new(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* memory = HeapAlloc(GetProcessHeap(), 0, size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    if (memory) HeapFree(GetProcessHeap(), 0, memory);
}
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }

using namespace harness;
using namespace std::chrono_literals;

namespace {

using Flat = std::map<int32_t, std::pair<double, double>>;  // id -> price, volume

std::string Messages(const std::string& texts) {  // "a|b" -> "a\0b\0"
    std::string bytes;
    for (char c : texts) bytes += c == '|' ? '\0' : c;
    return bytes + std::string(1, '\0');
}

// A resolver that holds every lookup until the test opens the gate. It
// outlives the test if need be: the lookup thread keeps its own share.
struct ResolverGate {
    ScopedKernelHandle open{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<int> lookups{0};
    std::atomic<int> finished{0};
};

DepthFeedClient::HostResolver HeldResolver(const std::shared_ptr<ResolverGate>& gate) {
    return [gate](const std::string& host, in_addr& address) {
        ++gate->lookups;
        WaitForSingleObject(gate->open.get(), INFINITE);
        ++gate->finished;
        if (host != "depth.example") return false;
        address.s_addr = htonl(INADDR_LOOPBACK);
        return true;
    };
}

class DepthFeed : public ::testing::Test {
protected:
    explicit DepthFeed(DepthFeedClient::HostResolver resolver = &DepthFeedClient::ResolveWithWinsock)
        : client_([this] { ++changes_; }, std::move(resolver)) {
        client_.SetSymbol("EURUSDm");
    }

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

    // Ends 19 with later fields, 32 bytes and more in all, and removes bid 17.
    ASSERT_TRUE(SendAll(peer.get(), Messages("340;3;and;some;later;fields|D;17;0;0;1")));
    EXPECT_TRUE(WaitUntil([&] { return Bids() == Flat{{19, {1.234, 3}}}; }, 5s));
}

// A server that sends each message in a send of its own without a zero byte:
// every receive is one message, until the connection sends a zero byte.
TEST_F(DepthFeed, TakesEachReceiveAsOneMessageFromAServerWithoutZeroBytes) {
    Enable();
    {
        ScopedSocket peer = AcceptSubscribed();  // a zero-terminating server first
        ASSERT_TRUE(SendAll(peer.get(), Messages("D;1;0;1.1;1")));
        ASSERT_TRUE(WaitUntil([&] { return Bids().size() == 1; }, 5s));
    }
    ScopedSocket peer = AcceptSubscribed();  // the next connection starts afresh
    const std::string sends[] = {"D;2;0;1.05;2", "D;123456;1;1.234567890123;2.5000", "D;2;0;1.04;3;later;fields"};
    const Flat bids[] = {{{1, {1.1, 1}}, {2, {1.05, 2}}}, {{1, {1.1, 1}}, {2, {1.05, 2}}}, {{1, {1.1, 1}}, {2, {1.04, 3}}}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SendAll(peer.get(), sends[i]));
        EXPECT_TRUE(WaitUntil([&] { return Bids() == bids[i] && Asks().size() == (i >= 1 ? 1u : 0u); }, 5s)) << sends[i];
    }
    EXPECT_EQ(Asks(), (Flat{{123456, {1.234567890123, 2.5}}}));
    EXPECT_EQ(client_.ConnectionAttempts(), 2u);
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

class DepthFeedWithHeldLookups : public DepthFeed {
protected:
    DepthFeedWithHeldLookups() : DepthFeedWithHeldLookups(std::make_shared<ResolverGate>()) {}
    ~DepthFeedWithHeldLookups() override { SetEvent(gate_->open.get()); }

    void EnableNamed() {
        client_.SetEndpoint("depth.example", listener_.Port());
        client_.SetEnabled(true);
        ASSERT_TRUE(WaitUntil([&] { return gate_->lookups == 1; }, 5s));
    }

    const std::shared_ptr<ResolverGate> gate_;

private:
    explicit DepthFeedWithHeldLookups(std::shared_ptr<ResolverGate> gate)
        : DepthFeed(HeldResolver(gate)), gate_(std::move(gate)) {}
};

TEST_F(DepthFeedWithHeldLookups, ADottedAddressNeedsNoLookup) {
    Enable();  // 127.0.0.1: would wait at the gate if it were looked up
    AcceptSubscribed();
    EXPECT_EQ(gate_->lookups, 0);
}

TEST_F(DepthFeedWithHeldLookups, StopDoesNotWaitForANameLookup) {
    EnableNamed();
    auto stopped = std::async(std::launch::async, [&] { client_.Stop(); });
    const bool returned = stopped.wait_for(10s) == std::future_status::ready;
    SetEvent(gate_->open.get());  // a Stop that waits for the lookup returns now
    EXPECT_TRUE(returned) << "Stop waits for the lookup";
    stopped.wait();
}

// Hidden while the name is looked up: nothing connects; shown again, the
// same lookup serves the next attempt.
TEST_F(DepthFeedWithHeldLookups, HidingGivesUpAnAttemptThatWaitsForTheLookup) {
    EnableNamed();
    client_.SetEnabled(false);
    EXPECT_TRUE(WaitUntil([&] { return !client_.Connecting(); }, 5s));
    SetEvent(gate_->open.get());
    EXPECT_TRUE(WaitUntil([&] { return gate_->finished == 1; }, 5s));
    EXPECT_FALSE(listener_.Accept(500ms).valid());
    EXPECT_FALSE(client_.Connected());

    client_.SetEnabled(true);
    AcceptSubscribed();
    EXPECT_EQ(gate_->lookups, 1);
}

// A listener whose queue of unaccepted connections is full: a connect to it
// stays under way, since the server drops its first packets.
class FullListener {
public:
    FullListener() : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
            listen(socket_.get(), 0) == SOCKET_ERROR ||
            getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR)
            return;
        port_ = ntohs(address.sin_port);
        // Connects until one does not complete: from then on the queue is full.
        for (int i = 0; i < 16 && !full_; ++i) {
            ScopedSocket filler(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
            u_long nonBlocking = 1;
            ioctlsocket(filler.get(), FIONBIO, &nonBlocking);
            connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(filler.get(), &writable);
            timeval wait = {0, 500000};
            full_ = select(0, nullptr, &writable, nullptr, &wait) == 0;
            fillers_.push_back(std::move(filler));
        }
    }
    int Port() const { return port_; }
    bool Full() const { return full_; }

private:
    ScopedSocket socket_;
    std::vector<ScopedSocket> fillers_;
    int port_ = 0;
    bool full_ = false;
};

TEST_F(DepthFeed, HidingClosesAConnectionUnderWay) {
    FullListener full;
    ASSERT_TRUE(full.Full());
    client_.SetEndpoint("127.0.0.1", full.Port());
    client_.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return client_.Connecting(); }, 5s));
    client_.SetEnabled(false);
    EXPECT_TRUE(WaitUntil([&] { return !client_.Connecting(); }, 5s)) << "the attempt goes on while hidden";
    EXPECT_FALSE(client_.Connected());
    EXPECT_EQ(client_.ConnectionAttempts(), 1u);
}

int Count(const std::string& text, const std::string& needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Both kinds of server: zero-terminated messages, several to a send, and one
// message per send without a zero byte.
TEST(DepthFeedSimulator, StreamsItsBookToOneClientAfterAnother) {
    for (const char* kind : {"--rate 200 --framing zero", "--rate 20 --framing none"}) {
        SCOPED_TRACE(kind);
        ScratchFolder folder;
        const std::string output = folder.File("depth_sim.txt");
        Process simulator(ProgramFolder() + "\\depth_sim.exe",
                          std::string("--port 0 --levels 5 --duration 8 --seed 3 ") + kind, folder.Path(), output);
        ASSERT_TRUE(simulator.Started());
        int port = 0;
        ASSERT_TRUE(WaitUntil([&] { return std::sscanf(ReadFileText(output).c_str(), "port %d", &port) == 1; }, 20s));

        // Ids 1 to 5 on each side, near the mid of 1.1.
        const auto plausible = [](const DepthBook& book) {
            if (book.size() < 3) return false;
            for (const auto& item : book)
                if (item.first < 1 || item.first > 5 || item.second.price < 1.09 || item.second.price > 1.11)
                    return false;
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
}

// The ladder control with its feed, in a test window of this process.
class LadderWithFeed : public LadderFeedFixture {};

// Closes a message box of this thread when one opens, and tells whether it
// did. It looks only at class names, which asks nothing of the busy thread.
class MessageBoxCloser {
public:
    MessageBoxCloser()
        : owner_(GetCurrentThreadId()), thread_([this] {
              const auto deadline = std::chrono::steady_clock::now() + 10s;
              while (!done_ && std::chrono::steady_clock::now() < deadline) {
                  EnumThreadWindows(owner_, CloseBox, reinterpret_cast<LPARAM>(this));
                  Sleep(20);
              }
          }) {}
    ~MessageBoxCloser() {
        done_ = true;
        thread_.join();
    }
    bool Seen() const { return seen_; }

private:
    static BOOL CALLBACK CloseBox(HWND window, LPARAM context) {
        char name[16] = {};
        GetClassNameA(window, name, sizeof name);
        if (std::string(name) == "#32770") {
            reinterpret_cast<MessageBoxCloser*>(context)->seen_ = true;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return TRUE;
    }

    const DWORD owner_;
    std::atomic<bool> done_{false};
    std::atomic<bool> seen_{false};
    std::thread thread_;
};

TEST_F(LadderWithFeed, AFailedRefreshIsReportedAndTheNextOneShows) {
    ASSERT_TRUE(SendAll(server_.get(), Messages("D;1;0;1.0990;3")));
    ASSERT_TRUE(gui::PumpUntil([&] { return dom_.BidTotal().Text() == "0.3M"; }, 5s));
    Sleep(RefreshPacer::kIntervalMs + 10);  // past the pacing: the quote refreshes at once
    {
        MessageBoxCloser closer;
        failNextAllocation = true;  // the refresh's first allocation fails
        EXPECT_NO_THROW(dom_.SetPrices(1.0990, 1.0992));
        failNextAllocation = false;
        EXPECT_TRUE(WaitUntil([&] { return closer.Seen(); }, 5s));
    }
    EXPECT_EQ(dom_.PriceCell(6).Price(), 1.1) << "the failed refresh changed nothing";
    dom_.Refresh();
    EXPECT_EQ(dom_.PriceCell(6).Price(), 1.099);
    EXPECT_EQ(dom_.BidVolumeCell(6).Text(), "0.3M");
}

// The feed thread posts its refresh requests to the ladder's window: it
// ends, with its connection, when that window goes.
TEST_F(LadderWithFeed, TheFeedEndsWithTheWindow) {
    DestroyWindow(dom_.Window());
    char byte;
    EXPECT_TRUE(WaitReadable(server_.get(), 5s) && recv(server_.get(), &byte, 1, 0) == 0) << "the connection stays";
}

}  // namespace
