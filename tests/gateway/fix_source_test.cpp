// The FIX source against a fake venue on loopback, through the gateway to
// fake panels: what the venue's book is, the panels' books become.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "gateway/fix_book.h"
#include "gateway/fix_source.h"
#include "tests/gateway/support/fake_panel.h"
#include "tests/gateway/support/fake_venue.h"
#include "tests/gateway/support/running_gateway.h"

namespace {

using namespace std::chrono_literals;

// Builds a gateway configuration with one FIX source on loopback. `book` picks how the source keys
// its book: "entries" by entry id, "levels" by side and price. The last number of each symbol is
// its price digits, so a venue price of 1.1 for EUR/USD reaches a panel as 1.10000.
GatewayConfig FixConfig(int venuePort, const std::string& book) {
    GatewayConfig config;
    config.symbols["EURUSD"] = {"venue", "EUR/USD", 5};
    config.symbols["USDJPY"] = {"venue", "USD/JPY", 3};
    SourceConfig& venue = config.sources["venue"];
    venue.name = "venue";
    venue.type = "fix";
    // The short times keep the tests quick: one second before a reconnect, half a second until a
    // book without a session is stale. The tests look for "pw-123" and "500 ms" literally, so
    // change them together.
    venue.values = {{"host", "127.0.0.1"},         {"port", std::to_string(venuePort)},
                    {"sender_comp_id", "QUORVEX"}, {"target_comp_id", "VENUE"},
                    {"password", "pw-123"},        {"reconnect_s", "1"},
                    {"stale_after_ms", "500"},     {"book", book},
                    {"dictionary", QUORVEX_TEST_DICTIONARY}};
    return config;
}

using Levels = std::vector<std::string>;

// Types follow FIX: '0' is a bid, '1' an offer, '2' a trade. Price and size stay text, so a test
// controls the exact digits that go over the wire.
VenueEntry Snap(char type, std::string id, std::string price, std::string size) {
    VenueEntry entry;
    entry.type = type;
    entry.id = std::move(id);
    entry.price = std::move(price);
    entry.size = std::move(size);
    return entry;
}

// Actions follow FIX: '0' new, '1' change, '2' delete. `refId` is the id the entry had so far, for
// a change that moves it: ("e2", ..., "e1") turns e1 into e2.
VenueEntry Change(char action, char type, std::string id, std::string price, std::string size, std::string refId = "") {
    VenueEntry entry = Snap(type, std::move(id), std::move(price), std::move(size));
    entry.action = action;
    entry.refId = std::move(refId);
    return entry;
}

// Records what a source delivers; on the removal of `unsubscribeOn` it
// unsubscribes from the instrument at once, from the source's own thread, as
// the gateway's loop may do at any moment.
class RecordingSink : public DepthEventSink {
public:
    // Not owned. Set it, and `unsubscribeOn`, before the source starts, because the source's
    // thread reads both without the lock.
    DepthSource* source = nullptr;
    std::string unsubscribeOn;

    void OnDepthEvent(DepthEvent event) override {
        const bool unsubscribe = event.kind == DepthEvent::Kind::Remove && !event.entries.empty() &&
                                 event.entries[0].key == unsubscribeOn;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // The event is recorded before the flag is set, so the removal that triggers the
            // unsubscription carries no suffix, while whatever arrives after it does and then
            // fails the exact comparison in the test.
            events_.push_back(Describe(event) + (unsubscribed_ ? " after the unsubscription" : ""));
        }
        if (unsubscribe) {
            // Called without holding `lock_`: the mutex is not recursive, so a source that
            // delivered an event or a log line from inside Unsubscribe would otherwise block on it
            // forever.
            source->Unsubscribe(event.instrument);
            std::lock_guard<std::mutex> hold(lock_);
            unsubscribed_ = true;
        }
        changed_.notify_all();
    }
    void OnSourceLog(const std::string& line) override {
        std::lock_guard<std::mutex> hold(lock_);
        log_ += line + "\n";
    }
    void Subscribe(const std::string& instrument) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Cleared before the source hears of the new subscription. Done afterwards, the first
            // new event could arrive still marked as coming after the unsubscription.
            unsubscribed_ = false;
        }
        source->Subscribe(instrument);
    }
    // Returns a copy of all events so far, which may be more than `count`, or fewer once ten
    // seconds have passed. Callers therefore have to check the result themselves.
    std::vector<std::string> WaitForEvents(std::size_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, 10s, [&] { return events_.size() >= count; });
        return events_;
    }
    std::string Log() {
        std::lock_guard<std::mutex> hold(lock_);
        return log_;
    }

private:
    static std::string Describe(const DepthEvent& event) {
        // Indexed by the value of the kind, so the names must stay in the order of the enumerators
        // of DepthEvent::Kind.
        const char* kinds[] = {"reset", "upsert", "remove", "stale"};
        std::string text = std::string(kinds[static_cast<int>(event.kind)]) + " " + event.instrument;
        for (const UpstreamEntry& entry : event.entries) text += " " + entry.key;
        return text;
    }

    // Guards the events, the flag and the log, which the source's thread writes while the test's
    // thread reads them.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    bool unsubscribed_ = false;
    std::string log_;
};

}  // namespace

TEST(FixSource, AnUnsubscriptionWhileARefreshIsDeliveredLeavesNothingBehind) {
    // A Change that moves an entry to a new id delivers a removal, then the
    // entry: an unsubscription in between must not find its book written to.
    FakeVenue venue(QUORVEX_TEST_DICTIONARY);
    GatewayConfig config = FixConfig(venue.Port(), "entries");
    std::vector<std::string> errors;
    std::unique_ptr<DepthSource> source = MakeFixSource(config.sources["venue"], config, errors);
    ASSERT_TRUE(source) << errors[0];
    RecordingSink sink;
    sink.source = source.get();
    sink.unsubscribeOn = "e1";
    source->Start(sink);
    sink.Subscribe("EUR/USD");
    std::vector<VenueRequest> requests = venue.WaitForRequests(1, 10s);
    ASSERT_EQ(requests.size(), 1u) << sink.Log();
    venue.SendSnapshot(requests[0].id, "EUR/USD", {Snap('0', "e1", "1.1", "5"), Snap('1', "e3", "1.2", "1")});
    ASSERT_EQ(sink.WaitForEvents(1).size(), 1u) << sink.Log();
    // Moving e1 to e2 delivers "remove e1", at which the sink unsubscribes. Neither the entry e2,
    // the second half of the same change, nor e4, the next entry in the message, may be delivered
    // after that.
    venue.SendIncremental(requests[0].id, {Change('1', '0', "e2", "1.1", "6", "e1"), Change('0', '0', "e4", "1.0", "1")});
    requests = venue.WaitForRequests(2, 10s);
    ASSERT_EQ(requests.size(), 2u) << sink.Log();
    // In FIX a request of type '2' ends a subscription, and '1' asks for a snapshot and the
    // updates after it.
    EXPECT_EQ(requests[1].type, '2');
    // Subscribed again, the instrument starts from the venue's new snapshot, not from a book kept alive.
    sink.Subscribe("EUR/USD");
    requests = venue.WaitForRequests(3, 10s);
    ASSERT_EQ(requests.size(), 3u) << sink.Log();
    // Only e3 is in this snapshot, so an e1, e2 or e4 in the next reset could only come from the
    // old book.
    venue.SendSnapshot(requests[2].id, "EUR/USD", {Snap('1', "e3", "1.2", "1")});
    EXPECT_EQ(sink.WaitForEvents(3), (std::vector<std::string>{"reset EUR/USD e1 e3", "remove EUR/USD e1",
                                                               "reset EUR/USD e3"}));
    // The sink was declared after the source and is destroyed before it, so the source is stopped
    // while the sink still exists.
    source->Stop();
}

TEST(FixSource, AnUnknownUpdateActionIsIgnoredAndLoggedOncePerSession) {
    FakeVenue venue(QUORVEX_TEST_DICTIONARY);
    RunningGateway gateway(FixConfig(venue.Port(), "entries"));
    FakePanel panel(gateway.Port());
    panel.Subscribe("EURUSD");
    std::vector<VenueRequest> requests = venue.WaitForRequests(1, 10s);
    ASSERT_EQ(requests.size(), 1u) << gateway.Log();
    venue.SendSnapshot(requests[0].id, "EUR/USD", {Snap('0', "e1", "1.1", "5")});
    // 5 and 9 are no FIX 4.4 actions: neither a new entry nor a change of e1.
    venue.SendIncremental(requests[0].id, {Change('5', '0', "e2", "1.0999", "3"), Change('9', '0', "e1", "1.1", "8"),
                                           Change('0', '1', "e3", "1.1001", "2")});
    // e3 comes last in the message, so once it shows, the two entries before it have been dealt
    // with: no bid at 1.09990, and e1 still has size 5, not 8. The undefined actions do not cost
    // the valid entry its place.
    EXPECT_TRUE(panel.PumpUntil([&] { return panel.Levels() == Levels{"0 1.10000 5", "1 1.10010 2"}; }))
        << gateway.Log();
    auto count = [&gateway] {
        // One copy for the whole search: the log may grow meanwhile, and the positions must refer
        // to the same text.
        const std::string log = gateway.Log();
        std::size_t n = 0;
        for (std::size_t at = log.find("does not define"); at != std::string::npos; at = log.find("does not define", at + 1)) ++n;
        return n;
    };
    // Two undefined actions, 5 and 9, make one line, and it names the first of them.
    EXPECT_EQ(count(), 1u) << gateway.Log();
    EXPECT_NE(gateway.Log().find("venue sent MDUpdateAction \"5\", which FIX 4.4 does not define"), std::string::npos)
        << gateway.Log();
    // A new session logs it again.
    venue.Drop();
    // Allows more time than the first request, since the wait for the reconnect and a new logon
    // come first.
    requests = venue.WaitForRequests(2, 15s);
    ASSERT_EQ(requests.size(), 2u) << gateway.Log();
    venue.SendSnapshot(requests[1].id, "EUR/USD", {Snap('0', "e1", "1.1", "5")});
    venue.SendIncremental(requests[1].id, {Change('7', '0', "e2", "1.0999", "3")});
    // The log keeps the first session's line, so the second session brings the count to 2.
    EXPECT_TRUE(panel.PumpUntil([&] { return count() == 2; })) << gateway.Log();
    // The offer e3 of the first session is gone too, as the new snapshot does not list it.
    EXPECT_EQ(panel.Levels(), Levels{"0 1.10000 5"});
}

// Tests the number reader and the book directly, with no venue or session. A number may have a
// minus sign and may lack digits on one side of the point, but not on both; exponents, plus signs,
// spaces and commas are refused.
TEST(FixBooks, ReadsPricesAndSizesExactlyAndDropsAnEntryThatSaysNoNumber) {
    struct Case {
        const char* text;
        bool read;
        double value;
    } cases[] = {{"1.1", true, 1.1},   {"-0.5", true, -0.5}, {"7", true, 7},       {".5", true, 0.5},
                 {"5.", true, 5},      {"nan", false, 0},    {"1e5", false, 0},    {" 1", false, 0},
                 {"+1", false, 0},     {"", false, 0},       {".", false, 0},      {"1.2.3", false, 0},
                 {"0x10", false, 0},   {"inf", false, 0},    {"1,5", false, 0}};
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_EQ(ReadFixDecimal(c.text, value), c.read) << c.text;
        if (c.read) EXPECT_EQ(value, c.value) << c.text;
    }

    FixBooks books(/*levels=*/true);
    // Updates are matched to their instrument by this request id, so the incremental below has to
    // carry it.
    const std::string request = books.Want("EUR/USD");
    // Each field pairs a flag, whether the message had it, with its text. The ids are left unset
    // because a book of levels does not need them.
    auto fields = [](const char* action, const char* type, const char* price, const char* size) {
        FixEntryFields entry;
        entry.action = {true, action};
        entry.type = {true, type};
        entry.price = {true, price};
        entry.size = {true, size};
        return entry;
    };
    // Levels keyed exactly: they differ only in the 12th decimal.
    FixOutcome outcome = books.OnIncremental(request, {fields("0", "0", "1.100000000001", "1"),
                                                       fields("0", "0", "1.100000000002", "2"),
                                                       fields("0", "0", "nan", "3"), fields("0", "1", "1.2", "nan")});
    // Rounding the keys to fewer than 12 decimals would merge the two bids into one level.
    EXPECT_EQ(books.Book("EUR/USD").size(), 2u);
    EXPECT_EQ(outcome.events.size(), 2u);
    // An unreadable price and an unreadable size each drop their entry, yet together log one line.
    EXPECT_EQ(outcome.log.size(), 1u);  // once per session
}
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
    // The number zero, not the character '0', which would mean a bid. The book has to take the
    // side and the price from the e1 it already holds.
    sizeOnly.type = 0;
    sizeOnly.id = "e1";
    sizeOnly.size = "6";
    // Deletes an id the book does not hold. It sits before the delete of e3, so the test also
    // shows that the entries after it are still applied.
    VenueEntry unknownDelete = Change('2', '0', "zz", "", "");
    venue.SendIncremental(id, {Change('0', '1', "e4", "1.1002", "4"), Change('1', '0', "e5", "1.0998", "3", "e2"),
                               unknownDelete, Change('2', '1', "e3", "", "")});
    venue.SendIncremental(id, {sizeOnly});
    // e2 has become e5 at 1.0998, e1 kept its price and took size 6, e4 was added and e3 deleted,
    // which leaves e4 as the only offer.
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
    // The venue did receive the password, so its absence here means it was kept out of the log,
    // not that it was never used.
    EXPECT_EQ(gateway.Log().find("pw-123"), std::string::npos) << "the password reached the log";
    EXPECT_NE(gateway.Log().find("logged out"), std::string::npos);
}

TEST(FixSource, PriceKeyedBookARejectAndAVenueThatStaysAwayEmptiesTheBook) {
    // Held by pointer so that the test can destroy the venue midway, while the gateway is still
    // running.
    auto venue = std::make_unique<FakeVenue>(QUORVEX_TEST_DICTIONARY);
    RunningGateway gateway(FixConfig(venue->Port(), "levels"));
    FakePanel euro(gateway.Port()), yen(gateway.Port());
    euro.Subscribe("EURUSD");
    std::vector<VenueRequest> requests = venue->WaitForRequests(1, 10s);
    ASSERT_EQ(requests.size(), 1u) << gateway.Log();
    const std::string id = requests[0].id;
    venue->SendSnapshot(id, "EUR/USD", {Snap('0', "", "1.1", "5"), Snap('1', "", "1.1002", "2")});
    // Without ids, side and price name the level: 1.0999 is added with size 2 and then set to 3,
    // 1.1 goes from 5 to 7, and the offer at 1.1002 is deleted, which leaves two bids.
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
    // Pumping the euro panel is only the means of waiting here; the condition looks at the log
    // alone.
    EXPECT_TRUE(euro.PumpUntil([&] { return gateway.Log().find(expected) != std::string::npos; })) << gateway.Log();
    // Nothing should arrive, so there is no condition to wait for, only a fixed time in which a
    // wrong level could show up.
    yen.Pump(100ms);
    EXPECT_TRUE(yen.Levels().empty());

    // The venue goes away for good: after the stale time the ladder is honestly empty.
    venue.reset();
    // The limit leaves ample room beyond the 500 ms after which the book counts as stale.
    EXPECT_TRUE(euro.PumpUntil([&] { return euro.Levels().empty(); }, 10s)) << gateway.Log();
    EXPECT_NE(gateway.Log().find("EUR/USD at venue is stale (no session with the venue for 500 ms)"), std::string::npos)
        << gateway.Log();
}
