#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "panel/dom/book.h"
#include "panel/dom/depth_endpoint.h"

namespace {

using Flat = std::map<int32_t, std::pair<double, double>>;  // id -> price, volume

Flat Flatten(const DepthBook& book) {
    Flat flat;
    for (const auto& item : book) flat[item.first] = {item.second.price, item.second.volume};
    return flat;
}

std::vector<std::string> FeedAll(DepthMessageAssembler& assembler, const std::string& bytes) {
    return assembler.Feed(bytes.data(), bytes.size());
}

}  // namespace

TEST(ApplyDepthMessage, FollowsTheFieldRules) {
    const struct {
        std::vector<std::string> messages;
        std::vector<bool> applied;
        Flat bids, asks;
    } cases[] = {
        {{"D;17;0;1.2345;2.5"}, {true}, {{17, {1.2345, 2.5}}}, {}},
        {{"D;17;1;1.2345;2.5"}, {true}, {}, {{17, {1.2345, 2.5}}}},
        {{"D;17;2;1.5;1"}, {true}, {}, {{17, {1.5, 1}}}},  // any side but 0 is the ask book
        {{"D;17;-1;1.5;1"}, {true}, {}, {{17, {1.5, 1}}}},
        {{"D;17;ask;1.5;1"}, {true}, {{17, {1.5, 1}}}, {}},  // no leading number reads 0: bid
        {{"D;17;0;1.5;1", "D;17;1;1.6;2"}, {true, true}, {{17, {1.5, 1}}}, {{17, {1.6, 2}}}},
        {{"D;17;0;1.5;1", "D;17;0;1.7;3"}, {true, true}, {{17, {1.7, 3}}}, {}},
        {{"D;17;0;1.5;1", "D;17;0;0;5"}, {true, true}, {}, {}},
        {{"D;17;0;1.5;1", "D;17;0;1.5;0"}, {true, true}, {}, {}},
        {{"D;17;0;1.5;1", "D;17;0;1.5;-0.1"}, {true, true}, {}, {}},
        {{"D;17;0;1.5;1", "D;17;0;abc;1"}, {true, true}, {}, {}},              // an unreadable price is 0
        {{"D;17;0;1.5;1", "D;18;0;0;0"}, {true, true}, {{17, {1.5, 1}}}, {}},  // nothing to remove
        {{"D;17;0;1.5;1", "D;17;1;0;1"}, {true, true}, {{17, {1.5, 1}}}, {}},  // the other book's entry
        {{"D;17;0;1.5"}, {false}, {}, {}},
        {{"D;17;0;1.5;"}, {false}, {}, {}},  // a separator at the end adds no field
        {{""}, {false}, {}, {}},
        {{"D;17;0;1.5;1", "D;17;0;0"}, {true, false}, {{17, {1.5, 1}}}, {}},
        {{";17;0;1.5;2"}, {true}, {{17, {1.5, 2}}}, {}},  // the first field is never read
        {{"D;17;0;1.5;2;x;y"}, {true}, {{17, {1.5, 2}}}, {}},
        {{"D;;0;1.5;2"}, {true}, {{0, {1.5, 2}}}, {}},
        {{"D; -4xyz;0;1.5e1;2.5abc"}, {true}, {{-4, {15, 2.5}}}, {}},
    };
    for (const auto& c : cases) {
        DepthBooks books;
        std::vector<bool> applied;
        for (const std::string& message : c.messages) applied.push_back(ApplyDepthMessage(message, books));
        const std::string context = c.messages.back();
        EXPECT_EQ(applied, c.applied) << context;
        EXPECT_EQ(Flatten(books.bids), c.bids) << context;
        EXPECT_EQ(Flatten(books.asks), c.asks) << context;
    }
}

// Prices and volumes that are not finite never reach the books, whatever the
// number reader makes of a text such as "0e999".
TEST(ApplyDepthUpdate, IgnoresAPriceOrVolumeThatIsNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double price, volume;
    } cases[] = {{nan, 5}, {1.2, nan}, {inf, 5}, {-inf, 5}, {1.2, inf}, {1.2, -inf}, {nan, 0}, {0, nan}};
    for (const auto& c : cases) {
        for (bool ask : {false, true}) {
            DepthBooks books;
            books.bids[1] = books.asks[1] = {1.1, 2};
            EXPECT_FALSE(ApplyDepthUpdate({1, ask, c.price, c.volume}, books)) << c.price << " " << c.volume;
            EXPECT_EQ(Flatten(books.bids), (Flat{{1, {1.1, 2}}})) << c.price << " " << c.volume;
            EXPECT_EQ(Flatten(books.asks), (Flat{{1, {1.1, 2}}})) << c.price << " " << c.volume;
            EXPECT_FALSE(ApplyDepthUpdate({2, ask, c.price, c.volume}, books));  // nor creates one
            EXPECT_EQ(books.bids.size() + books.asks.size(), 2u);
        }
    }
    // Texts whose reading may overflow: whatever they read as, the books stay finite.
    for (const char* text : {"q;1;0;0e999;5", "q;1;0;1e999;5", "q;1;0;1.2;1e999", "q;1;0;-1e999;5", "q;1;0;1.2;9e99999"}) {
        DepthBooks books;
        books.bids[1] = {1.1, 2};
        ApplyDepthMessage(text, books);
        for (const auto& item : books.bids)
            EXPECT_TRUE(std::isfinite(item.second.price) && std::isfinite(item.second.volume)) << text;
    }
}

// Both kinds of server: each receive one message until a zero byte is seen
// on the connection, zero-byte framing from then on.
TEST(DepthMessageAssembler, TakesEachReceiveAsAMessageUntilAZeroByteComes) {
    const std::string z(1, '\0');
    const std::string long32 = "D;123456;1;1.234567890123;2.5000";  // 32 bytes and more pass in both forms
    const std::string longest(DepthMessageAssembler::kMaxMessage, '7');
    const std::string tooLong(DepthMessageAssembler::kMaxMessage + 1, '8');
    const struct {
        std::vector<std::string> receives;
        std::vector<std::string> messages;
    } cases[] = {
        // No zero byte yet: every receive is one message.
        {{"D;1;0;1.1;1", "D;2;1;1.2;2", long32}, {"D;1;0;1.1;1", "D;2;1;1.2;2", long32}},
        {{longest, tooLong, "D;1;0;1;1"}, {longest, "D;1;0;1;1"}},
        // The first zero byte switches the connection to zero-byte framing, in the same receive.
        {{"D;1;0;1;1", "D;2;0;1;1" + z + "D;3;0", ";1;1" + z}, {"D;1;0;1;1", "D;2;0;1;1", "D;3;0;1;1"}},
        {{z, "D;4;0", ";1;1" + z}, {"D;4;0;1;1"}},  // from then on a receive without one is a cut message
        // Zero-terminated: several per receive, empty ones left out, long ones whole.
        {{"D;1;0;1.1;1" + z + "D;2;1;1.2;2" + z + z + long32 + z}, {"D;1;0;1.1;1", "D;2;1;1.2;2", long32}},
        {{long32.substr(0, 20), long32.substr(20) + z}, {long32.substr(0, 20), long32.substr(20)}},  // first has none
        {{z + long32.substr(0, 20), long32.substr(20) + z}, {long32}},
        // An over-long message is dropped with the bytes up to its zero byte; the next one stays.
        {{longest + z}, {longest}},
        {{tooLong + z + "D;1;0;1;1" + z}, {"D;1;0;1;1"}},
        {{z + tooLong.substr(0, 20), tooLong.substr(20) + "still;dropped", z + "D;1;0;1;1" + z}, {"D;1;0;1;1"}},
        {{z + std::string(1000, 'x'), z, longest + z}, {longest}},
    };
    for (const auto& c : cases) {
        DepthMessageAssembler assembler;
        std::vector<std::string> messages;
        for (const std::string& receive : c.receives) {
            const std::vector<std::string> more = FeedAll(assembler, receive);
            messages.insert(messages.end(), more.begin(), more.end());
            EXPECT_LE(assembler.PendingSize(), DepthMessageAssembler::kMaxMessage);
        }
        EXPECT_EQ(messages, c.messages) << c.receives.front().substr(0, 40);
    }
}

TEST(DepthMessageAssembler, ReassemblesAMessageCutByAReceiveBoundary) {
    // The first message, zero-terminated, says how the connection frames its messages.
    const std::string first("D;1;0;1;1\0", 10);
    const char bytes[] = "D;17;0;1.2345;2.5\0D;18;1;1.2350;0.5\0D;19;1;1.23456789012345;0.5";
    const std::string stream(bytes, sizeof bytes);  // with the last zero byte
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        DepthMessageAssembler assembler;
        std::vector<std::string> messages = FeedAll(assembler, first);
        for (const std::string& receive : {stream.substr(0, cut), stream.substr(cut)}) {
            const std::vector<std::string> more = FeedAll(assembler, receive);
            messages.insert(messages.end(), more.begin(), more.end());
        }
        EXPECT_EQ(messages, (std::vector<std::string>{"D;1;0;1;1", "D;17;0;1.2345;2.5", "D;18;1;1.2350;0.5",
                                                      "D;19;1;1.23456789012345;0.5"}))
            << "cut at " << cut;
    }
}

TEST(MakeDepthEndpoint, KeepsTheLow16BitsOfThePortAndRefusesALongHost) {
    const std::string longest(DepthEndpoint::kMaxHost, 'h');
    const struct {
        std::string host;
        int32_t port;
        std::string expectedHost;
        uint16_t expectedPort;
        bool usable;
    } cases[] = {
        {"127.0.0.1", 5000, "127.0.0.1", 5000, true},
        {"depth.example", 65535, "depth.example", 65535, true},
        {"depth.example", 65536 + 80, "depth.example", 80, true},
        {"depth.example", -1, "depth.example", 65535, true},
        {"depth.example", 65536, "depth.example", 0, false},
        {"depth.example", 0, "depth.example", 0, false},
        {"", 5000, "", 5000, false},
        {longest, 5000, longest, 5000, true},
        {longest + "x", 5000, "", 0, false},  // never cut: refused
    };
    for (const auto& c : cases) {
        const DepthEndpoint endpoint = MakeDepthEndpoint(c.host, c.port);
        EXPECT_EQ(endpoint.host, c.expectedHost) << c.host << ":" << c.port;
        EXPECT_EQ(endpoint.port, c.expectedPort) << c.host << ":" << c.port;
        EXPECT_EQ(endpoint.Usable(), c.usable) << c.host << ":" << c.port;
    }
}

TEST(SubscriptionBytes, AreTheFirstSixCharactersAndOneZeroByte) {
    const struct {
        std::string symbol;
        std::string bytes;
    } cases[] = {
        {"EURUSD", std::string("EURUSD\0", 7)},
        {"EURUSDm", std::string("EURUSD\0", 7)},
        {"XAUUSD.pro", std::string("XAUUSD\0", 7)},
        {"DAX", std::string("DAX\0", 4)},
        {"", std::string("\0", 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(SubscriptionBytes(c.symbol), c.bytes) << c.symbol;
}
