// The FIX source against a fake venue on loopback, through the gateway to
// fake panels: what the venue's book is, the panels' books become.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "tests/gateway/support/fake_panel.h"
#include "tests/gateway/support/fake_venue.h"
#include "tests/gateway/support/running_gateway.h"

namespace {

using namespace std::chrono_literals;

GatewayConfig FixConfig(int venuePort, const std::string& book) {
    GatewayConfig config;
    config.symbols["EURUSD"] = {"venue", "EUR/USD", 5};
    config.symbols["USDJPY"] = {"venue", "USD/JPY", 3};
    SourceConfig& venue = config.sources["venue"];
    venue.name = "venue";
    venue.type = "fix";
    venue.values = {{"host", "127.0.0.1"},         {"port", std::to_string(venuePort)},
                    {"sender_comp_id", "QUORVEX"}, {"target_comp_id", "VENUE"},
                    {"password", "pw-123"},        {"reconnect_s", "1"},
                    {"stale_after_ms", "500"},     {"book", book},
                    {"dictionary", QUORVEX_TEST_DICTIONARY}};
    return config;
}

using Levels = std::vector<std::string>;

VenueEntry Snap(char type, std::string id, std::string price, std::string size) {
    VenueEntry entry;
    entry.type = type;
    entry.id = std::move(id);
    entry.price = std::move(price);
    entry.size = std::move(size);
    return entry;
}

VenueEntry Change(char action, char type, std::string id, std::string price, std::string size, std::string refId = "") {
    VenueEntry entry = Snap(type, std::move(id), std::move(price), std::move(size));
    entry.action = action;
    entry.refId = std::move(refId);
    return entry;
}

}  // namespace

TEST(FixSource, PerEntryBookWithChangesRefIdsDeletesAndADropWithANewSnapshot) {
    FakeVenue venue(QUORVEX_TEST_DICTIONARY);
    RunningGateway gateway(FixConfig(venue.Port(), "entries"));
    FakePanel panel(gateway.Port());
    panel.Subscribe("EURUSD");

    std::vector<VenueRequest> requests = venue.WaitForRequests(1, 10s);
    ASSERT_EQ(requests.size(), 1u) << gateway.Log();
    EXPECT_EQ(requests[0].symbol, "EUR/USD");
    EXPECT_EQ(requests[0].type, '1');
    const std::string id = requests[0].id;

    venue.SendSnapshot(id, "EUR/USD",
                       {Snap('0', "e1", "1.1", "5"), Snap('0', "e2", "1.0999", "3"), Snap('1', "e3", "1.1001", "2"),
                        Snap('2', "t1", "1.1", "9")});  // a trade is no book entry
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == Levels{"0 1.09990 3", "0 1.10000 5", "1 1.10010 2"}; }))
        << gateway.Log();

    VenueEntry sizeOnly;  // a Change that names only the entry and its new size
    sizeOnly.action = '1';
    sizeOnly.type = 0;
    sizeOnly.id = "e1";
    sizeOnly.size = "6";
    VenueEntry unknownDelete = Change('2', '0', "zz", "", "");
    venue.SendIncremental(id, {Change('0', '1', "e4", "1.1002", "4"), Change('1', '0', "e5", "1.0998", "3", "e2"),
                               unknownDelete, Change('2', '1', "e3", "", "")});
    venue.SendIncremental(id, {sizeOnly});
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == Levels{"0 1.09980 3", "0 1.10000 6", "1 1.10020 4"}; }))
        << gateway.Log();

    // The line drops: the gateway logs on again with reset sequence numbers and
    // subscribes again; the new snapshot replaces the book.
    venue.Drop();
    requests = venue.WaitForRequests(2, 15s);
    ASSERT_EQ(requests.size(), 2u) << gateway.Log();
    EXPECT_EQ(venue.Logons(), 2);
    EXPECT_TRUE(venue.EveryLogonResetSequence());
    venue.SendSnapshot(requests[1].id, "EUR/USD", {Snap('0', "n1", "1.10005", "1"), Snap('1', "n2", "1.10015", "1.5")});
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == Levels{"0 1.10005 1", "1 1.10015 1.5"}; }))
        << gateway.Log();

    EXPECT_EQ(venue.LastPassword(), "pw-123");
    EXPECT_EQ(gateway.Log().find("pw-123"), std::string::npos) << "the password reached the log";
    EXPECT_NE(gateway.Log().find("logged out"), std::string::npos);
}

TEST(FixSource, PriceKeyedBookARejectAndAVenueThatStaysAwayEmptiesTheBook) {
    auto venue = std::make_unique<FakeVenue>(QUORVEX_TEST_DICTIONARY);
    RunningGateway gateway(FixConfig(venue->Port(), "levels"));
    FakePanel euro(gateway.Port()), yen(gateway.Port());
    euro.Subscribe("EURUSD");
    std::vector<VenueRequest> requests = venue->WaitForRequests(1, 10s);
    ASSERT_EQ(requests.size(), 1u) << gateway.Log();
    const std::string id = requests[0].id;
    venue->SendSnapshot(id, "EUR/USD", {Snap('0', "", "1.1", "5"), Snap('1', "", "1.1002", "2")});
    venue->SendIncremental(id, {Change('0', '0', "", "1.0999", "2"), Change('1', '0', "", "1.0999", "3"),
                                Change('1', '0', "", "1.1", "7"), Change('2', '1', "", "1.1002", ""),
                                Change('2', '1', "", "1.2", "")});  // a level that is not there
    EXPECT_TRUE(euro.PumpUntil([&] { return euro.Levels() == Levels{"0 1.09990 3", "0 1.10000 7"}; })) << gateway.Log();

    yen.Subscribe("USDJPY");
    requests = venue->WaitForRequests(2, 10s);
    ASSERT_EQ(requests.size(), 2u);
    venue->SendReject(requests[1].id, '0', "unknown symbol USD/JPY");
    std::string expected = "venue rejected the market data request " + requests[1].id +
                           " for USD/JPY (reason 0: unknown symbol USD/JPY)";
    EXPECT_TRUE(euro.PumpUntil([&] { return gateway.Log().find(expected) != std::string::npos; })) << gateway.Log();
    yen.Pump(100ms);
    EXPECT_TRUE(yen.Levels().empty());

    // The venue goes away for good: after the stale time the ladder is honestly empty.
    venue.reset();
    EXPECT_TRUE(euro.PumpUntil([&] { return euro.Levels().empty(); }, 10s)) << gateway.Log();
    EXPECT_NE(gateway.Log().find("EUR/USD at venue is stale (no session with the venue for 500 ms)"), std::string::npos)
        << gateway.Log();
}
