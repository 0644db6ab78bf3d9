// The exchange stream source against a fake exchange on loopback (plain
// WebSocket, the stream's documented messages), through the gateway to a fake
// panel.
#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "gateway/kraken_book.h"
#include "tests/gateway/support/fake_panel.h"
#include "tests/gateway/support/running_gateway.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Named points where the exchange's script waits for the test.
class Gates {
public:
    // Names are added and not taken out again, so a gate opened before the script reaches it is
    // not missed: Wait then returns at once.
    void Open(const std::string& name) {
        std::lock_guard<std::mutex> hold(lock_);
        open_.insert(name);
        changed_.notify_all();
    }
    // Waits for 20 seconds at most and goes on either way, so a test that fails before opening a
    // gate delays the server thread but does not hang it.
    void Wait(const std::string& name) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, 20s, [&] { return open_.count(name) != 0; });
    }

private:
    // Guards open_, which the test's thread fills while the exchange's thread reads it.
    std::mutex lock_;
    std::condition_variable changed_;
    std::set<std::string> open_;
};

// The exchange: accepts WebSocket connections, one after another, and runs
// the test's script on each.
class FakeExchange {
public:
    using Socket = websocket::stream<tcp::socket>;
    using Script = std::function<void(Socket&, int connection)>;

    // Port 0 lets the system choose a free port. The acceptor already listens when the constructor
    // returns, so a gateway may connect before the thread reaches its first accept. Connections
    // are served one at a time and numbered from 1, which lets a script act differently after a
    // reconnect.
    explicit FakeExchange(Script script) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}), script_(script) {
        thread_ = std::thread([this] {
            for (int connection = 1; !stop_; ++connection) {
                tcp::socket socket(io_);
                beast::error_code error;
                acceptor_.accept(socket, error);
                // stop_ is looked at again after accept, because the connection that just came in
                // may be the destructor's own.
                if (error || stop_) return;
                Socket ws(std::move(socket));
                ws.accept(error);
                // A failed handshake still uses up a connection number, as continue runs the
                // loop's increment.
                if (error) continue;
                // Reads and writes without an error code throw when the peer is gone. An exception
                // that left the thread's function would end the whole test program.
                try {
                    script_(ws, connection);
                } catch (const std::exception&) {
                    // the gateway went away mid-script
                }
            }
        });
    }
    // The thread may be blocked in accept, where it cannot see the flag, so a throwaway connection
    // wakes it. stop_ has to be set first, or the thread could take that connection for a client
    // and wait for its handshake. The join also waits for a script that is still running, which is
    // why the tests open their last gate before they end.
    ~FakeExchange() {
        stop_ = true;
        beast::error_code ignored;
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    int Port() const { return acceptor_.local_endpoint().port(); }

    // Returns one whole WebSocket message, and blocks until it has come.
    static std::string Read(Socket& ws) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
    static void Write(Socket& ws, const std::string& text) {
        ws.text(true);
        ws.write(asio::buffer(text));
    }

private:
    // The order matters: the acceptor is built on io_, and the thread is started in the
    // constructor's body, when the other members exist.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    Script script_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The channel number 42 and the name book-10 are those that the book messages below carry.
std::string Status(const std::string& pair) {
    return R"({"channelID":42,"channelName":"book-10","event":"subscriptionStatus","pair":")" + pair +
           R"(","status":"subscribed","subscription":{"depth":10,"name":"book"}})";
}

// The exchange side keeps the same book, to say the right checksum.
struct Book {
    // A depth of 10 goes with the "book-10" channel in the messages.
    StreamBook book{10};
    // The text sent is also parsed and applied here, so this book holds what the gateway should
    // hold after reading it.
    std::string Snapshot(const std::string& asks, const std::string& bids) {
        std::string text = R"([42,{"as":[)" + asks + R"(],"bs":[)" + bids + R"(]},"book-10","XBT/USD"])";
        book.ApplySnapshot(ParseStreamMessage(text));
        return text;
    }
    // The level is applied first, because the checksum covers the book as it is after the update.
    // The body is left without its closing brace, so it can be closed at once for the local parse
    // or after "c" for the message sent. With spoil the checksum is one too high, while the levels
    // and this book stay right.
    std::string Update(const std::string& side, const std::string& levels, bool spoil = false) {
        std::string body = R"({")" + side + R"(":[)" + levels + "]";
        StreamMessage parsed = ParseStreamMessage("[42," + body + R"(},"book-10","XBT/USD"])");
        bool ignored;
        book.ApplyUpdate(parsed, ignored);
        uint32_t checksum = book.Checksum() + (spoil ? 1 : 0);
        return "[42," + body + R"(,"c":")" + std::to_string(checksum) + R"("},"book-10","XBT/USD"])";
    }
};

// The time is the same for each level. A volume of zero, such as "0.00000000", takes the level out
// of the book.
std::string Level(const char* price, const char* volume) {
    return std::string(R"([")") + price + R"(",")" + volume + R"(","1534614248.123678"])";
}

// Fills the config directly, without the parser. The panel subscribes to XBTUSD, while the
// exchange knows the pair as XBT/USD. resyncMs limits how long a resync may wait for its snapshot,
// and the reconnect wait of one second keeps the test of a dropped line short.
GatewayConfig StreamConfig(int port, int resyncMs) {
    GatewayConfig config;
    config.symbols["XBTUSD"] = {"exchange", "XBT/USD", 1};
    SourceConfig& source = config.sources["exchange"];
    source.name = "exchange";
    source.type = "exchange";
    source.values = {{"url", "ws://127.0.0.1:" + std::to_string(port) + "/"},
                     {"resync_ms", std::to_string(resyncMs)},
                     {"reconnect_s", "1"}};
    return config;
}

using Levels = std::vector<std::string>;

}  // namespace

TEST(StreamChecksum, DropsPointsAndLeadingZerosThenTakesCrc32) {
    // 0xCBF43926 is the standard check value of CRC-32 for the digits 1 to 9.
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    // Zeros at the end count: "0.05000" becomes "005000" without its point and then "5000", not
    // "5".
    struct Case {
        const char* decimal;
        const char* digits;
    } cases[] = {{"0.05000", "5000"}, {"0.00000304", "304"}, {"45285.2", "452852"}, {"0.00100000", "100000"},
                 {"5541.30000", "554130000"}};
    for (const Case& c : cases) EXPECT_EQ(ChecksumDigits(c.decimal), c.digits) << c.decimal;
}

// The script runs on the exchange's thread and the panel is pumped on the test's, with the gates
// keeping the two in step. Gates and book are declared before the server, and so outlive the
// thread that uses them through references.
TEST(ExchangeSource, KeepsTheBookResyncsOnAChecksumMismatchAndAGapWithoutFlicker) {
    Gates gates;
    Book exchange;
    FakeExchange server([&](FakeExchange::Socket& ws, int connection) {
        EXPECT_NE(FakeExchange::Read(ws).find(R"("event":"subscribe")"), std::string::npos);
        FakeExchange::Write(ws, Status("XBT/USD"));
        if (connection == 1) {
            FakeExchange::Write(ws, exchange.Snapshot(Level("100.5", "1.0") + "," + Level("100.6", "2.0"),
                                                      Level("100.4", "3.0") + "," + Level("100.3", "4.0")));
            // The two updates turn the snapshot into the first book expected below: ask 100.5 goes
            // from 1.0 to 1.5, and bid 100.3 goes.
            FakeExchange::Write(ws, exchange.Update("a", Level("100.5", "1.5")));
            FakeExchange::Write(ws, exchange.Update("b", Level("100.3", "0.00000000")));  // removed
            gates.Wait("checked updates");
            // A spoilt checksum: the gateway asks again and diffs the new snapshot.
            FakeExchange::Write(ws, exchange.Update("b", Level("100.2", "9.0"), /*spoil=*/true));
            // The resync takes place on the same connection, with the unsubscribe ahead of the new
            // subscribe.
            EXPECT_NE(FakeExchange::Read(ws).find(R"("event":"unsubscribe")"), std::string::npos);
            EXPECT_NE(FakeExchange::Read(ws).find(R"("event":"subscribe")"), std::string::npos);
            FakeExchange::Write(ws, Status("XBT/USD"));
            // Compared with the book before the spoilt update, this snapshot adds only bid 100.2,
            // so the panel has one change to receive.
            FakeExchange::Write(ws, exchange.Snapshot(Level("100.5", "1.5") + "," + Level("100.6", "2.0"),
                                                      Level("100.4", "3.0") + "," + Level("100.2", "9.0")));
            gates.Wait("checked resync");
            // Closes the TCP socket beneath the WebSocket, without a closing handshake, as a
            // broken line would.
            ws.next_layer().close();  // a gap: the line drops
            return;
        }
        // Reached on the second connection. Ask 100.6 is missing and 100.7 is new, so the gateway
        // has to remove a level as well as add one.
        FakeExchange::Write(ws, exchange.Snapshot(Level("100.5", "1.5") + "," + Level("100.7", "5.0"),
                                                  Level("100.4", "3.0") + "," + Level("100.2", "9.0")));
        gates.Wait("done");
    });
    RunningGateway gateway(StreamConfig(server.Port(), 3000));
    FakePanel panel(gateway.Port());
    panel.Subscribe("XBTUSD");

    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == Levels{"0 100.4 3", "1 100.5 1.5", "1 100.6 2"}; }))
        << gateway.Log();
    // Counted before the gate opens, so that whatever the spoilt update causes falls after this
    // mark.
    const std::size_t before = panel.messages.size();
    gates.Open("checked updates");
    // Only the level that differs from the book before the spoilt update reaches the panel.
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == Levels{"0 100.2 9", "0 100.4 3", "1 100.5 1.5", "1 100.6 2"}; }))
        << gateway.Log();
    // PumpUntil stops as soon as the book matches; the extra 200 ms let surplus messages arrive
    // before they are counted.
    panel.Pump(200ms);
    EXPECT_EQ(panel.messages.size() - before, 1u) << "a resync sends only what changed";
    EXPECT_NE(gateway.Log().find("checksum mismatch on XBT/USD: resynchronising"), std::string::npos);
    EXPECT_NE(gateway.Log().find("resynchronised XBT/USD from a new snapshot"), std::string::npos);

    gates.Open("checked resync");
    // Ten seconds leave room for the one-second reconnect wait, the handshake and the new
    // subscription.
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == Levels{"0 100.2 9", "0 100.4 3", "1 100.5 1.5", "1 100.7 5"}; },
                                10s))
        << gateway.Log();
    EXPECT_NE(gateway.Log().find("connection lost"), std::string::npos);
    gates.Open("done");
}

TEST(ExchangeSource, AResyncThatTakesTooLongEmptiesTheBook) {
    Gates gates;
    Book exchange;
    FakeExchange server([&](FakeExchange::Socket& ws, int) {
        FakeExchange::Read(ws);
        FakeExchange::Write(ws, Status("XBT/USD"));
        FakeExchange::Write(ws, exchange.Snapshot(Level("100.5", "1.0"), Level("100.4", "3.0")));
        FakeExchange::Write(ws, exchange.Update("a", Level("100.5", "2.0"), /*spoil=*/true));
        FakeExchange::Read(ws);  // unsubscribe
        FakeExchange::Read(ws);  // subscribe, never answered
        // Holds the connection open, so the book empties because of the 500 ms limit and not
        // because the line dropped.
        gates.Wait("done");
    });
    RunningGateway gateway(StreamConfig(server.Port(), 500));
    FakePanel panel(gateway.Port());
    panel.Subscribe("XBTUSD");
    // Both levels have to be seen first, or the wait for an empty book would pass before a book
    // had ever come.
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels().size() == 2; })) << gateway.Log();
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels().empty(); }, 5s)) << gateway.Log();
    EXPECT_NE(gateway.Log().find("XBT/USD at exchange is stale (no snapshot for 500 ms)"), std::string::npos)
        << gateway.Log();
    gates.Open("done");
}

TEST(StreamMessage, ReadsChecksumsPricesAndVolumesExactlyAndCallsTheRestMalformed) {
    using K = StreamMessage::Kind;
    // The checksum is inserted as it stands, so a case decides by its own quotes whether it is
    // JSON text or a number.
    auto update = [](const std::string& level, const std::string& checksum) {
        return R"([42,{"a":[)" + level + R"(],"c":)" + checksum + R"(},"book-10","XBT/USD"])";
    };
    const std::string good = Level("100.5", "1.0");
    // The checksum column counts only for updates; elsewhere its 0 is a filler. 4294967295 is the
    // largest value 32 bits hold. 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64
    // bits and pass for a valid checksum if overflow went unnoticed.
    struct Case {
        std::string text;
        K kind;
        uint32_t checksum;
    } cases[] = {
        {update(good, R"("123")"), K::Update, 123},
        {update(good, R"("0")"), K::Update, 0},
        {update(good, R"("4294967295")"), K::Update, 4294967295u},
        {update(good, "3735928559"), K::Update, 3735928559u},  // a JSON number
        {update(good, R"("0123")"), K::Malformed, 0},
        {update(good, R"("+123")"), K::Malformed, 0},
        {update(good, R"(" 123")"), K::Malformed, 0},
        {update(good, R"("123x")"), K::Malformed, 0},
        {update(good, R"("4294967296")"), K::Malformed, 0},  // 2^32
        {update(good, R"("18446744073709551617")"), K::Malformed, 0},
        {update(good, R"("")"), K::Malformed, 0},
        {update(good, "-1"), K::Malformed, 0},
        {update(good, "4294967296"), K::Malformed, 0},
        {update(good, "12.5"), K::Malformed, 0},
        {update(good, "null"), K::Malformed, 0},
        {update(Level("nan", "1.0"), R"("1")"), K::Malformed, 0},
        {update(Level("100.5", "nan"), R"("1")"), K::Malformed, 0},
        {update(Level("1e2", "1.0"), R"("1")"), K::Malformed, 0},
        {update(Level("-100.5", "1.0"), R"("1")"), K::Malformed, 0},
        {update(Level("0.000", "1.0"), R"("1")"), K::Malformed, 0},  // no price
        {update(Level("100.5", " 1.0"), R"("1")"), K::Malformed, 0},
        {update(R"([100.5,"1.0"])", R"("1")"), K::Malformed, 0},  // a number, not the exchange's string
        {update(R"(["100.5"])", R"("1")"), K::Malformed, 0},
        {R"([42,{"a":"x"},"book-10","XBT/USD"])", K::Malformed, 0},
        {R"([42,{"a":[)" + good + R"(]},"book-10",7])", K::Malformed, 0},
        {R"([42,{"as":[)" + good + R"(],"bs":[]},"book-10","XBT/USD"])", K::Snapshot, 0},
        {R"([42,{"as":[["nan","1"]],"bs":[]},"book-10","XBT/USD"])", K::Malformed, 0},
        {R"([42,[1,2],"trade","XBT/USD"])", K::Other, 0},  // another channel
        {R"({"event":"heartbeat"})", K::Heartbeat, 0},
    };
    for (const Case& c : cases) {
        StreamMessage message = ParseStreamMessage(c.text);
        EXPECT_EQ(message.kind, c.kind) << c.text;
        if (c.kind == K::Update) {
            // Tells a checksum of 0 from none at all, which the number alone cannot.
            EXPECT_TRUE(message.hasChecksum) << c.text;
            EXPECT_EQ(message.checksum, c.checksum) << c.text;
        }
    }
    // Text cut off in the middle yields no pair, so such a message cannot be tied to a book.
    StreamMessage garbage = ParseStreamMessage("[42,{\"a\":[");
    EXPECT_EQ(garbage.kind, K::Malformed);
    EXPECT_TRUE(garbage.pair.empty());
    // A snapshot with an unreadable level still reports its kind of content and its pair, so the
    // fault can be tied to the right book.
    StreamMessage snapshot = ParseStreamMessage(R"([42,{"as":[["x","1"]]},"book-10","XBT/USD"])");
    EXPECT_EQ(snapshot.kind, K::Malformed);
    EXPECT_TRUE(snapshot.snapshot);
    EXPECT_EQ(snapshot.pair, "XBT/USD");
}

TEST(StreamBook, KeysLevelsByTheirExactDecimalValue) {
    StreamBook book(10);
    book.ApplySnapshot(ParseStreamMessage(R"([42,{"as":[["1.00000000001","1"],["1.00000000002","2"],["1.10","3"]],)"
                                          R"("bs":[["0.9","4"]]},"book-10","XBT/USD"])"));
    ASSERT_EQ(book.Asks().size(), 3u);  // they differ in the 11th decimal
    bool ok = false;
    // "1.1" is the level "1.10"; "1.00000000001" goes, its neighbour stays.
    std::vector<DepthEvent> events = book.ApplyUpdate(
        ParseStreamMessage(R"([42,{"a":[["1.1","5"],["1.000000000010","0.0"]]},"book-10","XBT/USD"])"), ok);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, DepthEvent::Kind::Upsert);
    // The key is the side's letter and the price without its trailing zeros, so "1.10" and "1.1"
    // both give a1.1.
    EXPECT_EQ(events[0].entries[0].key, "a1.1");
    EXPECT_EQ(events[0].entries[0].volume, 5);
    EXPECT_EQ(events[1].kind, DepthEvent::Kind::Remove);
    EXPECT_EQ(events[1].entries[0].key, "a1.00000000001");
    ASSERT_EQ(book.Asks().size(), 2u);
    // The remaining neighbour shows that prices are not compared as rounded numbers.
    EXPECT_EQ(book.Asks().begin()->second.price, "1.00000000002");
    EXPECT_EQ(book.Asks().rbegin()->second.volume, "5");
    // Ordered by value, whatever the text's length.
    book.ApplyUpdate(ParseStreamMessage(R"([42,{"b":[["10.5","1"],["9.99","1"],["10.25","1"]]},"book-10","XBT/USD"])"), ok);
    std::vector<std::string> bids;
    // Bids run from the highest price down. Compared as plain text, "9.99" would come before
    // "10.5".
    for (const auto& [price, level] : book.Bids()) bids.push_back(price);
    EXPECT_EQ(bids, (std::vector<std::string>{"10.5", "10.25", "9.99", "0.9"}));
    // A checksum as a JSON number is checked like the text.
    const uint32_t right = book.Checksum();
    // Sending 0.9 again with its volume of 4 changes nothing, so the checksum taken before the
    // update still holds after it.
    book.ApplyUpdate(ParseStreamMessage(R"([42,{"b":[["0.9","4"]],"c":)" + std::to_string(right) + R"(},"book-10","XBT/USD"])"), ok);
    EXPECT_TRUE(ok);
    book.ApplyUpdate(ParseStreamMessage(R"([42,{"b":[["0.9","4"]],"c":)" + std::to_string(right + 1) + R"(},"book-10","XBT/USD"])"), ok);
    EXPECT_FALSE(ok);
}

TEST(ExchangeSource, AnUpdateThatDoesNotReadIsDroppedAndTheBookResynchronised) {
    Gates gates;
    Book exchange;
    FakeExchange server([&](FakeExchange::Socket& ws, int) {
        FakeExchange::Read(ws);
        FakeExchange::Write(ws, Status("XBT/USD"));
        FakeExchange::Write(ws, exchange.Snapshot(Level("100.5", "1.0"), Level("100.4", "3.0")));
        // The price "nan" already makes the message malformed, so its checksum plays no part.
        FakeExchange::Write(ws, R"([42,{"a":[["nan","7.0","1534614248.123678"]],"c":"1"},"book-10","XBT/USD"])");
        EXPECT_NE(FakeExchange::Read(ws).find(R"("event":"unsubscribe")"), std::string::npos);
        EXPECT_NE(FakeExchange::Read(ws).find(R"("event":"subscribe")"), std::string::npos);
        FakeExchange::Write(ws, Status("XBT/USD"));
        // Ask 100.5 gives way to 100.6, so the book expected below can only come from this second
        // snapshot.
        FakeExchange::Write(ws, exchange.Snapshot(Level("100.6", "2.0"), Level("100.4", "3.0")));
        gates.Wait("done");
    });
    RunningGateway gateway(StreamConfig(server.Port(), 3000));
    FakePanel panel(gateway.Port());
    panel.Subscribe("XBTUSD");
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == Levels{"0 100.4 3", "1 100.6 2"}; })) << gateway.Log();
    EXPECT_NE(gateway.Log().find("unreadable message for XBT/USD (a level that is no pair of plain decimals): "
                                 "resynchronising"),
              std::string::npos)
        << gateway.Log();
    gates.Open("done");
}
