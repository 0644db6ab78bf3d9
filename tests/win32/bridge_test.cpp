// The bridge loaded in-process, as the expert advisor loads it, against a
// local listener that plays the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "tests/win32/support/harness.h"
#include "tests/win32/support/loaded_bridge.h"
#include "tests/win32/support/running_panel.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

class Bridge : public LoadedBridge {
protected:
    // Opens a feed to the listener and takes the panel's end of it.
    int OpenAccepted(ScopedSocket& peer) {
        const int id = api_.OpenFeed(listener_.Port());
        peer = listener_.Accept();
        return id;
    }

    Listener listener_;
};

TEST_F(Bridge, ExportsTheTenNamesOfTheTableTheCommandReadsAndTheDepthServer) {
    auto* base = reinterpret_cast<const BYTE*>(library_);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> exported;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) exported.insert(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(exported, (std::set<std::string>{"WSAStart", "GetPort", "RunScript", "GetRandomVal", "OpenFeed",
                                               "IsReadyToRead", "ReadData", "SendData", "CloseFeed",
                                               "ReadCommand", "WaitCommand", "OpenDepth", "SendDepth",
                                               "CloseDepth", "?RunThread@@YGHH@Z"}));
    EXPECT_EQ(GetProcAddress(library_, "RunThread"), nullptr);
}

TEST_F(Bridge, FeedIdsStartAt1000AndTheSmallestFreeOneIsReused) {
    ScopedSocket first, second, third;
    EXPECT_EQ(OpenAccepted(first), 1000);
    EXPECT_EQ(OpenAccepted(second), 1001);
    EXPECT_TRUE(first.valid());
    EXPECT_TRUE(second.valid());  // two feeds, two connections

    EXPECT_EQ(api_.OpenFeed(FreePort()), 0);  // nothing listens there: no feed
    EXPECT_EQ(api_.CloseFeed(1000), 0);
    EXPECT_EQ(OpenAccepted(third), 1000);
    EXPECT_EQ(api_.OpenFeed(FreePort()), 0);
    EXPECT_EQ(api_.CloseFeed(1000), 0);
    EXPECT_EQ(api_.CloseFeed(1001), 0);
}

TEST_F(Bridge, SendDataPutsTheTextAndOneZeroByteOnTheWire) {
    ScopedSocket peer;
    const int id = OpenAccepted(peer);
    EXPECT_EQ(api_.SendData("abc", id), 0);
    EXPECT_EQ(ReceiveBytes(peer.get(), 4, 2s), std::string("abc\0", 4));
    EXPECT_EQ(api_.SendData("", id), 0);
    EXPECT_EQ(api_.SendData("P;1.23456;1.23470#", id), 0);
    EXPECT_EQ(ReceiveBytes(peer.get(), 20, 2s), std::string("\0P;1.23456;1.23470#\0", 20));
    EXPECT_EQ(ReceiveBytes(peer.get(), 1, 200ms), "");  // nothing more
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

TEST_F(Bridge, UnknownAndClosedIdsAreRefusedWithoutTouchingTheRegistry) {
    EXPECT_EQ(api_.SendData("abc", 1000), -1);
    EXPECT_EQ(api_.CloseFeed(1000), -1);
    EXPECT_EQ(api_.IsReadyToRead(1000), 0);
    EXPECT_STREQ(api_.ReadData(1000), "");
    EXPECT_EQ(api_.IsReadyToRead(-5), 0);
    ScopedSocket peer;
    const int id = OpenAccepted(peer);
    EXPECT_EQ(id, 1000);  // the lookups above added nothing
    EXPECT_EQ(api_.CloseFeed(id), 0);
    EXPECT_EQ(api_.CloseFeed(id), -1);
    EXPECT_EQ(api_.SendData("abc", id), -1);
}

TEST_F(Bridge, ReadDataReturnsOneFrameAndDropsTheLastByteOfAShortRead) {
    ScopedSocket peer;
    const int id = OpenAccepted(peer);
    EXPECT_EQ(api_.IsReadyToRead(id), 0);

    ASSERT_TRUE(SendAll(peer.get(), Frame("BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$")));
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    EXPECT_STREQ(api_.ReadData(id), "BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$");

    // A full 63-character text: byte 63 becomes the terminator.
    const std::string longest = std::string(62, 'A') + "$";
    ASSERT_TRUE(SendAll(peer.get(), Frame(longest)));
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    EXPECT_EQ(std::string(api_.ReadData(id)), longest);

    ASSERT_TRUE(SendAll(peer.get(), "0123456789"));
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    EXPECT_STREQ(api_.ReadData(id), "012345678");
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

TEST_F(Bridge, EachFeedsTextStaysUntilThatFeedsNextReadData) {
    // Each chart's expert advisor reads its own feed on its own thread and
    // copies the text after the call: another feed's read in between must
    // not change it.
    ScopedSocket firstPeer, secondPeer;
    const int first = OpenAccepted(firstPeer);
    const int second = OpenAccepted(secondPeer);
    ASSERT_TRUE(SendAll(firstPeer.get(), Frame("ONE$")));
    ASSERT_TRUE(SendAll(secondPeer.get(), Frame("TWO$")));
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(first) && api_.IsReadyToRead(second); }, 2s));
    const char* one = api_.ReadData(first);
    const char* two = api_.ReadData(second);
    EXPECT_STREQ(one, "ONE$");
    EXPECT_STREQ(two, "TWO$");
    EXPECT_STREQ(api_.ReadData(second), "");  // nothing more on the second: its own text goes
    EXPECT_STREQ(one, "ONE$");
    api_.CloseFeed(first);
    api_.CloseFeed(second);
}

TEST_F(Bridge, AFrameThatArrivesInPartsIsReadWhole) {
    // The rest of a command must not start the next one.
    ScopedSocket peer;
    const int id = OpenAccepted(peer);
    const std::string first = Frame("BUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$");
    ASSERT_TRUE(SendAll(peer.get(), first.substr(0, 20)));
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    std::thread rest([&] {
        std::this_thread::sleep_for(50ms);  // the second part comes after the first was seen
        SendAll(peer.get(), first.substr(20) + Frame("CLOSE_ALL:100.00$"));
    });
    const std::string text = api_.ReadData(id);
    rest.join();
    EXPECT_EQ(text, "BUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$");
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    EXPECT_STREQ(api_.ReadData(id), "CLOSE_ALL:100.00$");
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

TEST_F(Bridge, ReadCommandTellsNothingToReadFromAClosedPanel) {
    ScopedSocket peer;
    const int id = OpenAccepted(peer);
    char text[64] = "unset";
    EXPECT_EQ(api_.ReadCommand(id, text, sizeof text), 0);  // nothing yet: the link stays
    EXPECT_STREQ(text, "");
    ASSERT_TRUE(SendAll(peer.get(), Frame("SELL:1.23456:0.10:0.0:0.0:0.0:0.0:0.0$") + Frame("CLOSE_P:50.00$")));
    ASSERT_TRUE(WaitUntil([&] { return api_.ReadCommand(id, text, sizeof text) == 1; }, 2s));
    EXPECT_STREQ(text, "SELL:1.23456:0.10:0.0:0.0:0.0:0.0:0.0$");
    char shortText[6] = {};
    EXPECT_EQ(api_.ReadCommand(id, shortText, sizeof shortText), 1);  // cut to the caller's size
    EXPECT_STREQ(shortText, "CLOSE");
    EXPECT_FALSE(listener_.Accept(100ms).valid());  // still the one connection

    // The connection ends while the panel still listens (as when it resets
    // one that an order frame tore): a new one is made, and nothing is read.
    peer.reset();
    ScopedSocket renewed;
    ASSERT_TRUE(WaitUntil(
        [&] {
            EXPECT_EQ(api_.ReadCommand(id, text, sizeof text), 0);
            renewed = listener_.Accept(10ms);
            return renewed.valid();
        },
        2s));
    ASSERT_TRUE(SendAll(renewed.get(), Frame("CLOSE_L:100.00$")));
    ASSERT_TRUE(WaitUntil([&] { return api_.ReadCommand(id, text, sizeof text) == 1; }, 2s));
    EXPECT_STREQ(text, "CLOSE_L:100.00$");

    // The panel is gone: its connection ends and nothing listens any more.
    listener_.Close();
    renewed.reset();
    int read = 0;
    ASSERT_TRUE(WaitUntil([&] { return (read = api_.ReadCommand(id, text, sizeof text)) != 0; }, 2s));
    EXPECT_EQ(read, -3);
    EXPECT_EQ(api_.ReadCommand(id, text, sizeof text), -3);  // and stays gone
    EXPECT_EQ(api_.CloseFeed(id), 0);
    EXPECT_EQ(api_.ReadCommand(id, text, sizeof text), -1);  // no such feed
}

TEST_F(Bridge, AFeedWhosePeerClosedReconnectsOnItsNextUse) {
    ScopedSocket peer;
    const int id = OpenAccepted(peer);
    peer.reset();
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));  // a closed peer counts as readable
    EXPECT_STREQ(api_.ReadData(id), "");

    EXPECT_EQ(api_.SendData("N;1#", id), 0);  // connects again first
    ScopedSocket again = listener_.Accept();
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(ReceiveBytes(again.get(), 5, 2s), std::string("N;1#\0", 5));
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

TEST_F(Bridge, ADisconnectedFeedWithNoPanelStaysDisconnected) {
    std::optional<Listener> panel;
    panel.emplace();
    const int id = api_.OpenFeed(panel->Port());
    ScopedSocket peer = panel->Accept();
    panel.reset();  // nobody listens there any more
    peer.reset();
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    EXPECT_STREQ(api_.ReadData(id), "");
    EXPECT_EQ(api_.IsReadyToRead(id), 0);
    EXPECT_STREQ(api_.ReadData(id), "");
    EXPECT_EQ(api_.SendData("abc", id), -4);
    char text[64];
    EXPECT_EQ(api_.ReadCommand(id, text, sizeof text), -3);  // the panel is gone, not merely quiet
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

TEST_F(Bridge, ReadDataWithNothingToReadReturnsAtOnceAndKeepsTheConnection) {
    // As when a reader thread took the frame that IsReadyToRead had seen.
    ScopedSocket peer;
    const int id = OpenAccepted(peer);
    std::atomic<bool> returned{false};
    std::string text = "unset";
    std::thread read([&] {
        text = api_.ReadData(id);
        returned = true;
    });
    const bool atOnce = WaitUntil([&] { return returned.load(); }, 5s);
    if (!atOnce) SendAll(peer.get(), Frame("WAKE$"));  // lets a waiting ReadData end
    read.join();
    ASSERT_TRUE(atOnce);
    EXPECT_EQ(text, "");

    // The same connection goes on.
    ASSERT_TRUE(SendAll(peer.get(), Frame("SELL:1.23456:0.10:0.0:0.0:0.0:0.0:0.0$")));
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    EXPECT_STREQ(api_.ReadData(id), "SELL:1.23456:0.10:0.0:0.0:0.0:0.0:0.0$");
    EXPECT_FALSE(listener_.Accept(200ms).valid());  // no second connection
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

// The bridge's end of the connection to 127.0.0.1:`port`, found among this
// process's handles by the address it is connected to.
SOCKET BridgeSocketTo(int port) {
    for (UINT_PTR value = 4; value < 0x10000; value += 4) {
        sockaddr_in peer = {};
        int length = sizeof peer;
        if (getpeername(static_cast<SOCKET>(value), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            return static_cast<SOCKET>(value);
    }
    return INVALID_SOCKET;
}

bool SendsWithoutDelay(SOCKET socket) {
    BOOL noDelay = FALSE;
    int length = sizeof noDelay;
    return getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&noDelay), &length) == 0 && noDelay;
}

TEST_F(Bridge, FeedConnectionsSendSmallRecordsWithoutWaitingForAcknowledgements) {
    // Back-to-back records ("P", "N", "V") must not wait for the delayed
    // acknowledgement of the one before.
    ScopedSocket peer;
    const int id = OpenAccepted(peer);
    const SOCKET opened = BridgeSocketTo(listener_.Port());
    ASSERT_NE(opened, INVALID_SOCKET);
    EXPECT_TRUE(SendsWithoutDelay(opened));

    peer.reset();  // a reconnection gets the option too
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(id) == 1; }, 2s));
    EXPECT_STREQ(api_.ReadData(id), "");
    EXPECT_EQ(api_.SendData("N;1#", id), 0);
    ScopedSocket again = listener_.Accept();
    ASSERT_TRUE(again.valid());
    const SOCKET reconnected = BridgeSocketTo(listener_.Port());
    ASSERT_NE(reconnected, INVALID_SOCKET);
    EXPECT_TRUE(SendsWithoutDelay(reconnected));
    EXPECT_EQ(api_.CloseFeed(id), 0);
}

TEST_F(Bridge, AConnectionThatHangsHoldsUpNoOtherFeed) {
    // A panel whose backlog is full takes no new connection: a feed that
    // reconnects to it waits. The other charts' feeds go on meanwhile.
    ScopedSocket stuck(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(stuck.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(stuck.get(), 1), 0);
    int length = sizeof address;
    getsockname(stuck.get(), reinterpret_cast<sockaddr*>(&address), &length);
    const int hanging = api_.OpenFeed(ntohs(address.sin_port));
    ASSERT_NE(hanging, 0);
    ScopedSocket(accept(stuck.get(), nullptr, nullptr));  // taken and closed at once
    ASSERT_TRUE(WaitUntil([&] { return api_.IsReadyToRead(hanging) == 1; }, 2s));
    EXPECT_STREQ(api_.ReadData(hanging), "");  // disconnected
    std::vector<ScopedSocket> fillers;  // fill the backlog
    for (int i = 0; i < 8; ++i) {
        fillers.emplace_back(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        u_long nonBlocking = 1;
        ioctlsocket(fillers.back().get(), FIONBIO, &nonBlocking);
        connect(fillers.back().get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    ScopedSocket peer;
    const int other = OpenAccepted(peer);
    std::atomic<bool> reconnected{false};
    std::thread reconnect([&] {
        api_.SendData("N;1#", hanging);  // waits in its connection attempt
        reconnected = true;
    });
    std::this_thread::sleep_for(100ms);  // the attempt has begun
    EXPECT_EQ(api_.SendData("P;1.23456;1.23470#", other), 0);
    EXPECT_FALSE(reconnected.load()) << "the other feed waited for the hanging connection";
    EXPECT_EQ(ReceiveBytes(peer.get(), 19, 2s), std::string("P;1.23456;1.23470#\0", 19));
    reconnect.join();  // its wait is bounded
    EXPECT_EQ(api_.CloseFeed(hanging), 0);
    EXPECT_EQ(api_.CloseFeed(other), 0);
}

TEST_F(Bridge, GetRandomValStaysInRange) {
    std::set<int> values;
    for (int i = 0; i < 200; ++i) {
        const int value = api_.GetRandomVal();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 32767);
        values.insert(value);
    }
    EXPECT_GT(values.size(), 100u);
}

// Port allocation: these tests share the ports from 2001 with each other.
class BridgePorts : public Bridge {
protected:
    // A socket listening on `host` (127.0.0.1: the panel's, 127.0.0.2:
    // GetPort's reservations) at `port`, or an invalid one.
    static ScopedSocket ListenOn(int port, const char* host = "127.0.0.1") {
        ScopedSocket server(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr(host);
        address.sin_port = htons(static_cast<u_short>(port));
        if (bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return ScopedSocket();
        listen(server.get(), 4);
        return server;
    }
    static bool Bindable(int port) { return ListenOn(port).valid() && ListenOn(port, kReservations).valid(); }
    static constexpr const char* kReservations = "127.0.0.2";
    static int NextBindable(int from) {
        while (!Bindable(from)) ++from;
        return from;
    }
};

TEST_F(BridgePorts, HandsOutEachFreePortOnceUntilItsFeedCloses) {
    const int first = NextBindable(2001);
    EXPECT_EQ(api_.GetPort(), first);
    const int second = NextBindable(first + 1);
    EXPECT_EQ(api_.GetPort(), second);  // the first is reserved, though still free

    // A feed on the first port gives it back when it closes.
    ScopedSocket server = ListenOn(first);
    ASSERT_TRUE(server.valid());
    const int a = api_.OpenFeed(first);
    const int b = api_.OpenFeed(first);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_EQ(api_.CloseFeed(a), 0);  // closing the first of two feeds already releases the port
    server.reset();
    EXPECT_EQ(api_.GetPort(), first);
    api_.CloseFeed(b);
}

TEST_F(BridgePorts, SkipsAPortHeldByAnotherProgram) {
    const int free = NextBindable(2001);
    ScopedSocket holder = ListenOn(free);
    ASSERT_TRUE(holder.valid());
    EXPECT_EQ(api_.GetPort(), NextBindable(free + 1));
}

// The reservation lives in the port space too, which every program on the
// machine sees: a terminal in another Wine prefix, which does not see this
// one's named objects, or on another Windows session.
TEST_F(BridgePorts, ReservesItsPortWhereEveryProgramSeesItUntilItsFeedCloses) {
    const int free = NextBindable(2001);
    ScopedSocket otherReservation = ListenOn(free, kReservations);  // another bridge's, unseen otherwise
    ASSERT_TRUE(otherReservation.valid());
    const int next = NextBindable(free + 1);
    const int port = api_.GetPort();
    EXPECT_EQ(port, next);

    EXPECT_FALSE(ListenOn(port, kReservations).valid()) << "the reservation is not in the port space";
    ScopedSocket panel = ListenOn(port);  // the panel still binds its own address
    ASSERT_TRUE(panel.valid());
    const int feed = api_.OpenFeed(port);
    ASSERT_NE(feed, 0);
    EXPECT_EQ(api_.CloseFeed(feed), 0);
    EXPECT_TRUE(ListenOn(port, kReservations).valid()) << "the reservation outlives its feed";
}

TEST_F(Bridge, ExportsCalledFromManyThreadsKeepTheRegistrySound) {
    // One feed polled as the expert advisor polls it, whose peer sends late.
    ScopedSocket slowPeer;
    const int slow = OpenAccepted(slowPeer);
    std::thread lateReader([&] {
        std::string text;
        EXPECT_TRUE(WaitUntil(
            [&] {
                if (api_.IsReadyToRead(slow) == 1) text = api_.ReadData(slow);
                return !text.empty();
            },
            20s));
        EXPECT_EQ(text, "LATE$");
    });

    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    const int port = listener_.Port();
    for (int t = 0; t < 6; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const int id = api_.OpenFeed(port);
                if (id < 1000) { ++failures; continue; }
                if (api_.SendData("N;1#", id) != 0) ++failures;
                api_.IsReadyToRead(id);
                api_.IsReadyToRead(id + 1000 * t);  // unknown ids too
                if (api_.CloseFeed(id) != 0) ++failures;
            }
        });
    }
    // Accepts for the workers, while the late reader polls.
    std::atomic<bool> done{false};
    std::thread acceptor([&] {
        std::vector<ScopedSocket> peers;
        while (!done) {
            ScopedSocket peer = listener_.Accept(50ms);
            if (peer) peers.push_back(std::move(peer));
        }
    });
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(SendAll(slowPeer.get(), Frame("LATE$")));
    for (std::thread& worker : workers) worker.join();
    lateReader.join();
    done = true;
    acceptor.join();
    EXPECT_EQ(failures.load(), 0);

    // Only the slow feed is left: the next id is the smallest free one.
    ScopedSocket peer;
    const int next = OpenAccepted(peer);
    EXPECT_EQ(next, slow == 1000 ? 1001 : 1000);
    EXPECT_EQ(api_.CloseFeed(next), 0);
    EXPECT_EQ(api_.CloseFeed(slow), 0);
    EXPECT_EQ(api_.CloseFeed(slow), -1);
}

}  // namespace
