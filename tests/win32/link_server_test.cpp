// The terminal link server in this process, against loopback peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "panel/app/tcpip_server.h"
#include "tests/win32/support/harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

using Serial = CTCPIPServer::ConnectionSerial;

// Records what the server hands over, as the panel's controller would take it.
class RecordingServer : public CTCPIPServer {
public:
    struct Receipt {
        Serial connection;
        SOCKET socket;  // the connection's socket handle value while it was open
        std::string bytes;
        bool ended;
    };

    ~RecordingServer() override { Stop(); }  // before this class's members go

    void OnReceive(const char* data, int length, SOCKET* socket, Serial connection) override {
        std::lock_guard<std::mutex> guard(lock_);
        receipts_.push_back(Receipt{connection, socket ? *socket : INVALID_SOCKET,
                                    length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string(),
                                    length == 0});
    }
    void OnStarted() override { started_ = true; }
    void OnClientConnected() override {}
    void OnClientDisconnected() override {}

    bool StartOnFreePort() {
        port_ = FreePort();
        Start("127.0.0.1", port_);
        return WaitUntil([&] { return started_.load(); }, 10s);
    }
    int Port() const { return port_; }

    std::vector<Receipt> Receipts() {
        std::lock_guard<std::mutex> guard(lock_);
        return receipts_;
    }
    // The first receipt that `match` accepts, once there is one.
    std::optional<Receipt> WaitFor(const std::function<bool(const Receipt&)>& match,
                                   std::chrono::milliseconds timeout = 10s) {
        std::optional<Receipt> found;
        WaitUntil(
            [&] {
                for (const Receipt& receipt : Receipts())
                    if (match(receipt)) return found.emplace(receipt), true;
                return false;
            },
            timeout);
        return found;
    }
    // Everything connection `serial` delivered, in order.
    std::string BytesOf(Serial serial) {
        std::string bytes;
        for (const Receipt& receipt : Receipts())
            if (receipt.connection == serial) bytes += receipt.bytes;
        return bytes;
    }

private:
    std::mutex lock_;
    std::vector<Receipt> receipts_;
    std::atomic<bool> started_{false};
    int port_ = 0;
};

// Its first accept fails as one does for a connection reset in the backlog.
class ServerWithAFailedAccept : public RecordingServer {
public:
    std::atomic<int> failures{0};

protected:
    SOCKET AcceptConnection(SOCKET listening, sockaddr_in& peer) override {
        const SOCKET accepted = RecordingServer::AcceptConnection(listening, peer);
        if (accepted == INVALID_SOCKET || failures.exchange(1) != 0) return accepted;
        closesocket(accepted);
        WSASetLastError(WSAECONNRESET);
        return INVALID_SOCKET;
    }
};

}  // namespace

// The system hands a closed socket's handle value to the next socket at once;
// the bridge closes its feed and opens the next one in a blink. The old
// connection's end must never be taken for the new connection's.
TEST(LinkServer, NamesEveryConnectionApartEvenWhenItsSocketHandleComesBack) {
    RecordingServer server;
    ASSERT_TRUE(server.StartOnFreePort());
    std::set<Serial> serials;
    std::set<SOCKET> handles;
    int handlesSeenAgain = 0;
    for (int i = 0; i < 16 && handlesSeenAgain < 3; ++i) {
        LinkClient peer;
        ASSERT_TRUE(peer.Connect(server.Port()));
        const std::string text = "N;" + std::to_string(i) + "#";
        ASSERT_TRUE(peer.SendText(text));
        const auto data =
            server.WaitFor([&](const RecordingServer::Receipt& r) { return r.bytes.find(text) != std::string::npos; });
        ASSERT_TRUE(data) << "connection " << i;
        EXPECT_TRUE(serials.insert(data->connection).second) << "serial " << data->connection << " given twice";
        if (!handles.insert(data->socket).second) ++handlesSeenAgain;
        peer.Close();
        const auto end = server.WaitFor(
            [&](const RecordingServer::Receipt& r) { return r.ended && r.connection == data->connection; });
        ASSERT_TRUE(end) << "connection " << i << " did not end";
        EXPECT_EQ(server.BytesOf(data->connection), text + std::string(1, '\0'));
    }
    // Without a handle value coming back this test would show nothing.
    EXPECT_GT(handlesSeenAgain, 0);
}

TEST(LinkServer, GoesOnListeningAfterAFailedAccept) {
    ServerWithAFailedAccept server;
    ASSERT_TRUE(server.StartOnFreePort());
    LinkClient dropped;
    ASSERT_TRUE(dropped.Connect(server.Port()));
    ASSERT_TRUE(WaitUntil([&] { return server.failures.load() == 1; }, 10s));

    LinkClient peer;
    ASSERT_TRUE(peer.Connect(server.Port(), 10s));
    ASSERT_TRUE(peer.SendText("N;1#"));
    EXPECT_TRUE(server.WaitFor([](const RecordingServer::Receipt& r) { return r.bytes == std::string("N;1#\0", 5); }));
    EXPECT_TRUE(server.HasClient());
}

// A peer that stops reading fills the socket's buffers: a send then gives up
// instead of holding the caller (the window thread) for as long as the peer
// sleeps. The connection took only part of it and would read what follows
// out of step, so it ends: the expert advisor connects again, and the next
// order goes to the new connection whole. Kept open, it would look alive to
// the expert advisor while every later order went nowhere.
TEST(LinkServer, GivesUpOnAPeerThatStopsReadingAndEndsTheConnectionItTore) {
    RecordingServer server;
    ASSERT_TRUE(server.StartOnFreePort());
    LinkClient peer;
    ASSERT_TRUE(peer.Connect(server.Port()));
    ASSERT_TRUE(peer.SendText("N;1#"));
    const auto first = server.WaitFor([](const RecordingServer::Receipt& r) { return !r.bytes.empty(); });
    ASSERT_TRUE(first);

    // Far more than the buffers of both ends hold: part of it goes out at once.
    const std::string block(64 << 20, 'x');
    auto sending = std::async(std::launch::async,
                              [&] { return server.SendToClient(block.data(), static_cast<int>(block.size())); });
    const bool returned = sending.wait_for(30s) == std::future_status::ready;
    if (!returned) peer.Close();  // lets a send that waits for ever fail, so the test can end
    ASSERT_TRUE(returned) << "a send is still waiting for a peer that does not read";
    EXPECT_EQ(sending.get(), 0u) << "64 MiB went into a peer that never read";
    EXPECT_FALSE(server.HasClient());
    EXPECT_TRUE(peer.WaitForEnd(10s)) << "the connection that took part of a send is still open";
    EXPECT_TRUE(server.WaitFor(
        [&](const RecordingServer::Receipt& r) { return r.ended && r.connection == first->connection; }));

    LinkClient again;
    ASSERT_TRUE(again.Connect(server.Port()));
    ASSERT_TRUE(again.SendText("N;2#"));
    const auto second =
        server.WaitFor([&](const RecordingServer::Receipt& r) { return r.bytes == std::string("N;2#\0", 5); });
    ASSERT_TRUE(second);
    const std::string frame = "BUY$" + std::string(59, '\0') + "#";
    EXPECT_EQ(server.SendToClient(frame.data(), static_cast<int>(frame.size())), second->connection);
    EXPECT_EQ(again.Receive(64, 10s), frame);
}

// The serial a send reports is the one whose end reports the connection gone.
TEST(LinkServer, ReportsWhichConnectionTookASend) {
    RecordingServer server;
    ASSERT_TRUE(server.StartOnFreePort());
    const std::string frame = "BUY$" + std::string(59, '\0') + "#";
    EXPECT_EQ(server.SendToClient(frame.data(), static_cast<int>(frame.size())), 0u);  // nobody connected

    LinkClient peer;
    ASSERT_TRUE(peer.Connect(server.Port()));
    ASSERT_TRUE(peer.SendText("N;1#"));
    const auto data = server.WaitFor([](const RecordingServer::Receipt& r) { return !r.bytes.empty(); });
    ASSERT_TRUE(data);
    EXPECT_EQ(server.SendToClient(frame.data(), static_cast<int>(frame.size())), data->connection);
    EXPECT_EQ(peer.Receive(64, 10s), frame);
    peer.Close();
    EXPECT_TRUE(
        server.WaitFor([&](const RecordingServer::Receipt& r) { return r.ended && r.connection == data->connection; }));
    EXPECT_EQ(server.SendToClient(frame.data(), static_cast<int>(frame.size())), 0u);  // no order to a closed socket
}

// Order frames go out at once, not held back until the peer has acknowledged
// the last segment.
TEST(LinkServer, SendsOnItsConnectionsWithoutDelay) {
    RecordingServer server;
    ASSERT_TRUE(server.StartOnFreePort());
    LinkClient peer;
    ASSERT_TRUE(peer.Connect(server.Port()));
    ASSERT_TRUE(peer.SendText("N;1#"));
    const auto data = server.WaitFor([](const RecordingServer::Receipt& r) { return !r.bytes.empty(); });
    ASSERT_TRUE(data);
    // The socket is the server's own end of the connection, still open while the peer is.
    BOOL noDelay = FALSE;
    int length = sizeof noDelay;
    ASSERT_EQ(getsockopt(data->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&noDelay), &length), 0)
        << WSAGetLastError();
    EXPECT_TRUE(noDelay);
}
