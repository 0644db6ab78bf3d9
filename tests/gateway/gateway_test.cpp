// The gateway on loopback, with a scripted source standing in for the venue
// and fake panels that rebuild their books from what they receive.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "gateway/panel_message.h"
#include "gateway/replay_source.h"
#include "tests/gateway/support/fake_panel.h"
#include "tests/gateway/support/running_gateway.h"

namespace {

using namespace std::chrono_literals;

// A venue the test drives: it records subscriptions and sends what it is told.
class ScriptedSource : public DepthSource {
public:
    void Start(DepthEventSink& sink) override { sink_ = &sink; }
    void Subscribe(const std::string& instrument) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++subscribes_;
        live_.insert(instrument);
        DepthEvent reset;
        reset.kind = DepthEvent::Kind::Reset;
        reset.instrument = instrument;
        for (const auto& [key, entry] : books_[instrument]) reset.entries.push_back(entry);
        sink_->OnDepthEvent(std::move(reset));
    }
    void Unsubscribe(const std::string& instrument) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++unsubscribes_;
        live_.erase(instrument);
    }
    void Stop() override {}

    // A line of the venue's for the gateway's log.
    void Say(const std::string& line) { sink_->OnSourceLog(line); }

    // Changes the venue's book, and tells the gateway when subscribed.
    void Set(const std::string& instrument, const std::string& key, BookSide side, double price, double volume) {
        std::lock_guard<std::mutex> hold(lock_);
        UpstreamEntry entry{key, side, price, volume};
        DepthEvent event;
        event.instrument = instrument;
        event.kind = volume > 0 ? DepthEvent::Kind::Upsert : DepthEvent::Kind::Remove;
        event.entries.push_back(entry);
        if (volume > 0) books_[instrument][key] = entry;
        else books_[instrument].erase(key);
        if (live_.count(instrument)) sink_->OnDepthEvent(std::move(event));
    }

    // The venue's book as FakePanel::Levels lists it.
    std::vector<std::string> Levels(const std::string& instrument, int digits) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::pair<int, std::pair<std::string, std::string>>> entries;
        for (const auto& [key, entry] : books_[instrument]) {
            std::string volume = FormatDecimal(entry.volume, 2);
            while (volume.back() == '0') volume.pop_back();
            if (volume.back() == '.') volume.pop_back();
            entries.push_back({entry.side == BookSide::Bid ? 0 : 1, {FormatDecimal(entry.price, digits), volume}});
        }
        return LevelList(entries);
    }

    int Subscribes() {
        std::lock_guard<std::mutex> hold(lock_);
        return subscribes_;
    }
    int Unsubscribes() {
        std::lock_guard<std::mutex> hold(lock_);
        return unsubscribes_;
    }

private:
    std::mutex lock_;
    DepthEventSink* sink_ = nullptr;
    std::set<std::string> live_;
    std::map<std::string, std::map<std::string, UpstreamEntry>> books_;
    int subscribes_ = 0;
    int unsubscribes_ = 0;
};

// The symbols EURUSD and USDJPY from a scripted venue.
GatewayConfig ScriptedConfig(GatewayConfig config, int linger = 30) {
    config.lingerSeconds = linger;
    config.symbols["EURUSD"] = {"venue", "EUR/USD", 5};
    config.symbols["USDJPY"] = {"venue", "USD/JPY", 3};
    config.sources["venue"].type = "scripted";
    return config;
}

RunningGateway::Sources ScriptedVenue() {
    RunningGateway::Sources sources;
    sources["venue"] = std::make_unique<ScriptedSource>();
    return sources;
}

}  // namespace

TEST(Gateway, PanelsWithAndWithoutOutOfBandGetTheBookThenEveryChange) {
    RunningGateway gateway(ScriptedConfig({}), ScriptedVenue());
    auto& venue = gateway.SourceNamed<ScriptedSource>("venue");
    venue.Set("EUR/USD", "b1", BookSide::Bid, 1.1, 5);
    venue.Set("EUR/USD", "a1", BookSide::Ask, 1.1002, 2.5);

    FakePanel outOfBand(gateway.Port()), inBand(gateway.Port());
    ASSERT_TRUE(outOfBand.Connected() && inBand.Connected());
    outOfBand.Subscribe("EURUSD", true);
    inBand.Subscribe("EURUSD", false);
    auto levels = [&] { return venue.Levels("EUR/USD", 5); };
    ASSERT_TRUE(outOfBand.PumpUntil([&] { return outOfBand.Levels() == levels(); })) << gateway.Log();
    ASSERT_TRUE(inBand.PumpUntil([&] { return inBand.Levels() == levels(); })) << gateway.Log();

    // Changes, removals, an entry that comes back, a removal of what never was.
    for (int i = 0; i < 200; ++i) {
        venue.Set("EUR/USD", "b" + std::to_string(i % 17), BookSide::Bid, 1.1 - 0.0001 * (i % 17), 1 + i % 7);
        venue.Set("EUR/USD", "a" + std::to_string(i % 13), BookSide::Ask, 1.1002 + 0.0001 * (i % 13),
                  i % 5 == 0 ? 0 : 0.5 * (i % 9));
    }
    venue.Set("EUR/USD", "ghost", BookSide::Bid, 1, 0);
    for (FakePanel* panel : {&outOfBand, &inBand}) {
        EXPECT_TRUE(panel->PumpUntil([&] { return panel->Levels() == levels(); })) << gateway.Log();
        for (const std::string& message : panel->messages) EXPECT_LE(message.size(), 31u) << message;
    }
    EXPECT_EQ(venue.Subscribes(), 1) << "one upstream subscription for both panels";
    EXPECT_NE(gateway.Log().find("subscribed to EURUSD"), std::string::npos);
}

TEST(Gateway, OneUpstreamSubscriptionPerInstrumentKeptForTheLingerAfterTheLastPanel) {
    RunningGateway gateway(ScriptedConfig({}, /*linger=*/1), ScriptedVenue());
    auto& venue = gateway.SourceNamed<ScriptedSource>("venue");
    {
        FakePanel first(gateway.Port());
        first.Subscribe("EURUSD");
        ASSERT_TRUE(gateway.WaitFor([&] { return venue.Subscribes() == 1; }));
    }
    // A chart's time frame switch: the panel is back within the linger.
    std::this_thread::sleep_for(200ms);
    FakePanel again(gateway.Port());
    again.Subscribe("EURUSD");
    venue.Set("EUR/USD", "b1", BookSide::Bid, 1.2, 1);
    ASSERT_TRUE(again.PumpUntil([&] { return again.Levels().size() == 1; }));
    EXPECT_EQ(venue.Subscribes(), 1);
    EXPECT_EQ(venue.Unsubscribes(), 0);

    again.closed = true;
    close(again.fd_);
    again.fd_ = -1;
    EXPECT_TRUE(gateway.WaitFor([&] { return venue.Unsubscribes() == 1; }, 5s)) << gateway.Log();
    EXPECT_NE(gateway.Log().find("ended: no panel for 1 s"), std::string::npos);
}

TEST(Gateway, APanelThatStopsReadingIsDroppedWhileTheOthersKeepReceiving) {
    GatewayConfig config;
    config.backlogLimitMs = 300;
    RunningGateway gateway(ScriptedConfig(config), ScriptedVenue());
    auto& venue = gateway.SourceNamed<ScriptedSource>("venue");

    FakePanel stalled(gateway.Port(), /*receiveBuffer=*/4096);
    stalled.Subscribe("EURUSD");
    FakePanel reader(gateway.Port());
    reader.Subscribe("EURUSD");
    ASSERT_TRUE(gateway.WaitFor([&] { return venue.Subscribes() == 1; }));

    // Far more than the stalled panel's socket can hold: 5,000 levels, five times over.
    std::atomic<bool> done{false};
    std::thread flood([&] {
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < 5000; ++i) venue.Set("EUR/USD", "b" + std::to_string(i), BookSide::Bid, 1 + i * 1e-5, 1 + round);
        }
        done = true;
    });
    EXPECT_TRUE(reader.PumpUntil([&] { return done && reader.Levels() == venue.Levels("EUR/USD", 5); }, 20s));
    flood.join();
    EXPECT_TRUE(gateway.WaitFor([&] { return gateway.Log().find("disconnected: backed up") != std::string::npos; }))
        << gateway.Log();
    EXPECT_EQ(gateway.Get().GetCounts().backedUpDisconnects, 1u);
    // Its memory was bounded by the book: one pending change per level, however many came.
    EXPECT_TRUE(stalled.PumpUntil([&] { return stalled.closed; }, 20s));
}

TEST(Gateway, APanelThatNamesNoSymbolInTimeIsDroppedAndAnUnknownSymbolIsServedNothing) {
    GatewayConfig config;
    config.subscribeTimeoutMs = 200;
    RunningGateway gateway(ScriptedConfig(config), ScriptedVenue());
    FakePanel silent(gateway.Port());
    EXPECT_TRUE(silent.PumpUntil([&] { return silent.closed; }, 3s));
    EXPECT_NE(gateway.Log().find("no symbol within 200 ms"), std::string::npos) << gateway.Log();

    FakePanel unknown(gateway.Port());
    unknown.Subscribe("XAUUSD");
    EXPECT_TRUE(gateway.WaitFor([&] { return gateway.Log().find("\"XAUUSD\", which is not configured") != std::string::npos; }));
    unknown.Pump(300ms);
    EXPECT_FALSE(unknown.closed) << "kept open, so that the panel does not reconnect in a loop";
    EXPECT_EQ(gateway.SourceNamed<ScriptedSource>("venue").Subscribes(), 0);
}

TEST(ReplaySource, PlaysTheRecordingAndAnswersASubscriptionWithTheBookSoFar) {
    std::vector<std::string> errors;
    std::vector<ReplayLine> lines = ParseReplay(
        "# a recording\n"
        "0 EUR/USD upsert b1 bid 1.1 5\n"
        "0 EUR/USD upsert a1 ask 1.1002 3\n"
        "5 EUR/USD upsert b1 bid 1.1 6\n"
        "7 EUR/USD remove a1\n"
        "9 EUR/USD upsert a2 ask 1.1003 1.5\n"
        "bad line\n"
        "12 EUR/USD upsert a3 sideways 1 1\n",
        errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "line 7: \"bad\" is not a time in milliseconds");
    EXPECT_EQ(lines.size(), 5u);

    GatewayConfig config;
    config.symbols["EURUSD"] = {"replay", "EUR/USD", 5};
    RunningGateway::Sources sources;
    sources["replay"] = std::make_unique<ReplaySource>(lines, 0, false);
    RunningGateway gateway(config, std::move(sources));
    auto& replay = gateway.SourceNamed<ReplaySource>("replay");
    FakePanel panel(gateway.Port());
    panel.Subscribe("EURUSD");
    std::vector<std::string> expected = {"0 1.10000 6", "1 1.10030 1.5"};
    EXPECT_TRUE(panel.PumpUntil([&] { return replay.Finished() && panel.Levels() == expected; }));
}

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A connection to the gateway from the loopback address `from` (127.0.0.2 and
// the like are all this machine's), or from any when `from` is null.
int ConnectFrom(const char* from, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ADD_FAILURE() << "bind " << from;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "connect";
    return fd;
}

// Subscribes on `fd` and waits for the first message (true) or the end of the connection (false).
bool SubscribeAndHear(int fd, const char* symbol) {
    send(fd, symbol, std::strlen(symbol) + 1, MSG_NOSIGNAL);
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, 0) == 1;
}

}  // namespace

// A panel that reads slowly, but reads, is never dropped, however long its
// socket stays full: the backlog limit counts only the time the socket takes
// nothing.
TEST(Gateway, APanelThatReadsSlowlyButReadsStaysConnected) {
    GatewayConfig config;
    config.backlogLimitMs = 2000;
    RunningGateway gateway(ScriptedConfig(config), ScriptedVenue());
    auto& venue = gateway.SourceNamed<ScriptedSource>("venue");
    FakePanel slow(gateway.Port(), /*receiveBuffer=*/4096);
    slow.Subscribe("EURUSD");
    ASSERT_TRUE(gateway.WaitFor([&] { return venue.Subscribes() == 1; }));

    std::atomic<bool> done{false};
    std::thread flood([&] {
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < 5000; ++i) venue.Set("EUR/USD", "b" + std::to_string(i), BookSide::Bid, 1 + i * 1e-5, 1 + round);
        }
        done = true;
    });
    // At most a few kilobytes a read, a few milliseconds apart: the socket is full most of the time.
    auto end = std::chrono::steady_clock::now() + 30s;
    bool same = false;
    while (!slow.closed && std::chrono::steady_clock::now() < end) {
        slow.Pump(0ms);
        if (done && (same = slow.Levels() == venue.Levels("EUR/USD", 5))) break;
        std::this_thread::sleep_for(2ms);
    }
    flood.join();
    EXPECT_FALSE(slow.closed) << gateway.Log();
    EXPECT_TRUE(same);
    EXPECT_EQ(gateway.Get().GetCounts().backedUpDisconnects, 0u);
    EXPECT_EQ(gateway.Log().find("backed up"), std::string::npos) << gateway.Log();
}

// What a panel or a venue sends reaches the log escaped: no line of the log
// is one that they wrote, and no byte outside printable ASCII goes through.
TEST(Gateway, OutsideBytesAreEscapedBeforeTheyReachTheLog) {
    RunningGateway gateway(ScriptedConfig({}), ScriptedVenue());
    auto& venue = gateway.SourceNamed<ScriptedSource>("venue");
    struct Case {
        std::string sent;      // the panel's symbol
        std::string expected;  // as the log shows it
    } cases[] = {
        {"X\nquorvex-depthd: forged line", "X\\x0aquorvex-depthd: forged line"},
        {"A\r\x1b[2J\x01", "A\\x0d\\x1b[2J\\x01"},
        {"\x7f\xc3\xa9\\x0a", "\\x7f\\xc3\\xa9\\x5cx0a"},
    };
    std::vector<std::unique_ptr<FakePanel>> panels;
    for (const Case& c : cases) {
        panels.push_back(std::make_unique<FakePanel>(gateway.Port()));
        std::string bytes = c.sent + '\0';
        send(panels.back()->fd_, bytes.data(), bytes.size(), 0);
        EXPECT_TRUE(gateway.WaitFor([&] { return gateway.Log().find("\"" + c.expected + "\", which is not configured") !=
                                                 std::string::npos; }))
            << gateway.Log();
    }
    venue.Say("venue says\nquorvex-depthd: forged too\x07");
    EXPECT_TRUE(gateway.WaitFor([&] {
        return gateway.Log().find("source venue: venue says\\x0aquorvex-depthd: forged too\\x07") != std::string::npos;
    })) << gateway.Log();
    const std::string log = gateway.Log();
    for (std::size_t start = 0; start < log.size();) {
        std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        EXPECT_NE(line.find("quorvex-depthd: forged"), 0u) << line;
        for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << line;
    }
}

// Over max_sessions in all, or max_sessions_per_address from one address, a
// panel is refused (its connection closed at once) and the others are served.
TEST(Gateway, RefusesPanelsOverTheSessionLimitsInAllAndPerAddress) {
    GatewayConfig config;
    config.maxSessions = 3;
    config.maxSessionsPerAddress = 2;
    RunningGateway gateway(ScriptedConfig(config), ScriptedVenue());
    auto& venue = gateway.SourceNamed<ScriptedSource>("venue");
    venue.Set("EUR/USD", "b1", BookSide::Bid, 1.1, 5);
    auto sessions = [&](std::size_t n) { return gateway.WaitFor([&] { return gateway.Get().GetCounts().sessions == n; }); };

    int a1 = ConnectFrom("127.0.0.1", gateway.Port());
    ASSERT_TRUE(sessions(1));
    int a2 = ConnectFrom("127.0.0.1", gateway.Port());
    ASSERT_TRUE(sessions(2));
    int a3 = ConnectFrom("127.0.0.1", gateway.Port());  // a third from one address
    int b1 = ConnectFrom("127.0.0.2", gateway.Port());
    ASSERT_TRUE(sessions(3));
    int b2 = ConnectFrom("127.0.0.2", gateway.Port());  // a fourth in all
    EXPECT_TRUE(gateway.WaitFor([&] { return gateway.Get().GetCounts().refusedSessions == 2; })) << gateway.Log();
    EXPECT_FALSE(SubscribeAndHear(a3, "EURUSD"));
    EXPECT_FALSE(SubscribeAndHear(b2, "EURUSD"));
    for (int fd : {a1, a2, b1}) EXPECT_TRUE(SubscribeAndHear(fd, "EURUSD")) << gateway.Log();
    EXPECT_NE(gateway.Log().find("refused a panel from 127.0.0.1: 2 panel(s) connected from there"), std::string::npos)
        << gateway.Log();
    EXPECT_NE(gateway.Log().find("refused a panel from 127.0.0.2: 3 panel(s) connected"), std::string::npos);

    // A place frees: the next panel from that address is served.
    close(a1);
    ASSERT_TRUE(sessions(2));
    int a4 = ConnectFrom("127.0.0.1", gateway.Port());
    EXPECT_TRUE(SubscribeAndHear(a4, "EURUSD")) << gateway.Log();
    for (int fd : {a2, a3, a4, b1, b2}) close(fd);
}

// Out of descriptors, the gateway rests its listener and logs it once per
// interval, instead of trying accept again at once in a tight loop (which
// logged a line each time); it serves its panels meanwhile, and takes the
// waiting connections once descriptors are free again.
TEST(Gateway, OutOfDescriptorsTheListenerBacksOffLogsOnceAndKeepsServing) {
    RunningGateway gateway(ScriptedConfig({}), ScriptedVenue());
    auto& venue = gateway.SourceNamed<ScriptedSource>("venue");
    FakePanel served(gateway.Port());
    served.Subscribe("EURUSD");
    venue.Set("EUR/USD", "b1", BookSide::Bid, 1.1, 5);
    ASSERT_TRUE(served.PumpUntil([&] { return served.Levels().size() == 1; }));

    int waiting[3];
    for (int& fd : waiting) fd = socket(AF_INET, SOCK_STREAM, 0);  // made while descriptors are there
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    int lowestFree = dup(0);
    close(lowestFree);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);  // every descriptor below is taken: no new one
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    ASSERT_LT(dup(0), 0);

    const auto start = std::chrono::steady_clock::now();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(gateway.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int fd : waiting) ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(gateway.WaitFor([&] { return gateway.Get().GetCounts().acceptFaults >= 4; }));
    venue.Set("EUR/USD", "b2", BookSide::Bid, 1.09, 2);
    EXPECT_TRUE(served.PumpUntil([&] { return served.Levels().size() == 2; })) << "served while out of descriptors";
    const auto faults = gateway.Get().GetCounts().acceptFaults;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LE(faults, static_cast<unsigned long long>(elapsed / kAcceptBackOff) + 2) << "accept tried in a tight loop";
    EXPECT_EQ(Count(gateway.Log(), "accept: Too many open files"), 1u) << gateway.Log().substr(0, 2000);

    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_TRUE(gateway.WaitFor([&] { return gateway.Get().GetCounts().sessions == 4; })) << gateway.Log().substr(0, 2000);
    for (int fd : waiting) {
        EXPECT_TRUE(SubscribeAndHear(fd, "EURUSD"));
        close(fd);
    }
}

// However fast a recording plays (every line at once with a loop, which the
// configuration refuses but the source must survive; or at the top speed with
// a loop), subscriptions are answered, and the source stops at once.
TEST(ReplaySource, AnswersSubscriptionsAndStopsHoweverFastItPlays) {
    for (double speed : {0.0, 1000.0}) {
        std::vector<std::string> errors;
        std::vector<ReplayLine> lines = ParseReplay(
            "0 EUR/USD upsert b1 bid 1.1 5\n"
            "0 EUR/USD upsert a1 ask 1.1002 3\n",
            errors);
        ASSERT_TRUE(errors.empty());
        GatewayConfig config;
        config.symbols["EURUSD"] = {"replay", "EUR/USD", 5};
        RunningGateway::Sources sources;
        sources["replay"] = std::make_unique<ReplaySource>(lines, speed, /*loop=*/true);
        auto gateway = std::make_unique<RunningGateway>(config, std::move(sources));
        FakePanel panel(gateway->Port());
        panel.Subscribe("EURUSD");
        std::vector<std::string> expected = {"0 1.10000 5", "1 1.10020 3"};
        EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == expected; })) << "speed " << speed << "\n"
                                                                                  << gateway->Log();
        gateway.reset();  // stops the gateway and the source
    }
}
