// The gateway on loopback, with a scripted source standing in for the venue
// and fake panels that rebuild their books from what they receive.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
    EXPECT_EQ(errors[0], "line 7: no time");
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
