#include <gtest/gtest.h>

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

TEST(DepthMessageAssembler, ReturnsEveryMessageOfAReceive) {
    DepthMessageAssembler assembler;
    const std::string receive("D;1;0;1.1;1\0D;2;1;1.2;2\0\0D;3;0;1.0;3\0", 37);
    EXPECT_EQ(FeedAll(assembler, receive), (std::vector<std::string>{"D;1;0;1.1;1", "D;2;1;1.2;2", "D;3;0;1.0;3"}));
    EXPECT_EQ(assembler.PendingSize(), 0u);

    // Applied in order, each one counts.
    DepthBooks books;
    for (const std::string& message : FeedAll(assembler, std::string("D;9;0;1.1;1\0D;9;0;1.3;4\0", 24)))
        ApplyDepthMessage(message, books);
    EXPECT_EQ(Flatten(books.bids), (Flat{{9, {1.3, 4}}}));
}

TEST(DepthMessageAssembler, ReassemblesAMessageCutByAReceiveBoundary) {
    const std::string stream("D;17;0;1.2345;2.5\0D;18;1;1.2350;0.5\0", 36);
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        DepthMessageAssembler assembler;
        std::vector<std::string> messages = FeedAll(assembler, stream.substr(0, cut));
        const std::vector<std::string> rest = FeedAll(assembler, stream.substr(cut));
        messages.insert(messages.end(), rest.begin(), rest.end());
        EXPECT_EQ(messages, (std::vector<std::string>{"D;17;0;1.2345;2.5", "D;18;1;1.2350;0.5"})) << "cut at " << cut;
    }
}

TEST(DepthMessageAssembler, DropsAnOverLongMessageAndKeepsTheNextOne) {
    const std::string longest(DepthMessageAssembler::kMaxMessage, '7');
    const std::string tooLong(DepthMessageAssembler::kMaxMessage + 1, '8');
    const struct {
        std::vector<std::string> receives;
        std::vector<std::string> messages;
    } cases[] = {
        {{longest + std::string(1, '\0')}, {longest}},
        {{tooLong + std::string("\0D;1;0;1;1\0", 11)}, {"D;1;0;1;1"}},
        {{tooLong.substr(0, 20), tooLong.substr(20) + "still;dropped", std::string("\0D;1;0;1;1\0", 11)},
         {"D;1;0;1;1"}},
        {{std::string(1000, 'x'), std::string("\0", 1), longest + std::string(1, '\0')}, {longest}},
    };
    for (const auto& c : cases) {
        DepthMessageAssembler assembler;
        std::vector<std::string> messages;
        for (const std::string& receive : c.receives) {
            const std::vector<std::string> more = FeedAll(assembler, receive);
            messages.insert(messages.end(), more.begin(), more.end());
            EXPECT_LE(assembler.PendingSize(), DepthMessageAssembler::kMaxMessage);
        }
        EXPECT_EQ(messages, c.messages);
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
