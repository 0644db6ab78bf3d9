// The paper broker behind the expert advisor's tests and the terminal
// simulator: what it refuses, when pending orders fill and stops close.
#include <gtest/gtest.h>

#include <vector>

#include "terminal/mql4_terminal.h"
#include "terminal/paper_broker.h"

namespace {

PaperBroker Market() {
    PaperBroker broker;
    PaperSymbol eurusd;
    eurusd.stopLevel = 5;
    broker.AddSymbol("EURUSD", eurusd);
    broker.SetQuote("EURUSD", 1.10000, 1.10010);
    return broker;
}

TEST(PaperBroker, RefusesBadRequestsWithTheTerminalsErrors) {
    struct Case {
        int cmd;
        double lots, price, stopLoss, takeProfit;
        int slippage;
        int error;  // 0: accepted
    };
    const Case cases[] = {
        {OP_BUY, 0.10, 1.10010, 0, 0, 0, 0},
        {OP_BUY, 0.10, 1.10013, 0, 0, 3, 0},               // within the slippage
        {OP_BUY, 0.10, 1.10014, 0, 0, 3, ERR_REQUOTE},     // beyond it
        {OP_SELL, 0.10, 1.10010, 0, 0, 0, ERR_REQUOTE},    // a sell fills at the bid
        {OP_BUY, 0.015, 1.10010, 0, 0, 0, ERR_INVALID_TRADE_VOLUME},  // off the lot step
        {OP_BUY, 0.00, 1.10010, 0, 0, 0, ERR_INVALID_TRADE_VOLUME},
        {OP_BUY, 101, 1.10010, 0, 0, 0, ERR_INVALID_TRADE_VOLUME},    // above the maximum lot
        {OP_BUY, 0.10, 1.10010, 1.09996, 0, 0, ERR_INVALID_STOPS},  // 4 points from the bid: inside the stop level
        {OP_BUY, 0.10, 1.10010, 1.09995, 1.10005, 0, 0},         // 5 points: just outside
        {OP_BUY, 0.10, 1.10010, 1.10020, 0, 0, ERR_INVALID_STOPS},  // a buy's stop above the price
        {OP_SELL, 0.10, 1.10000, 1.10000, 0, 0, ERR_INVALID_STOPS},
        {OP_BUYLIMIT, 0.10, 1.10005, 0, 0, 0, 0},
        // Within the stop level of the market (or past it): invalid stops, as servers answer.
        {OP_BUYLIMIT, 0.10, 1.10006, 0, 0, 0, ERR_INVALID_STOPS},
        {OP_SELLLIMIT, 0.10, 1.09990, 0, 0, 0, ERR_INVALID_STOPS},
        {OP_BUYSTOP, 0.10, 1.10000, 0, 0, 0, ERR_INVALID_STOPS},
        {OP_SELLSTOP, 0.10, 1.09990, 1.10000, 1.09900, 0, 0},
        {OP_SELLSTOP, 0.10, 0, 0, 0, 0, ERR_INVALID_PRICE},
        {7, 0.10, 1.10010, 0, 0, 0, ERR_INVALID_TRADE_PARAMETERS},
    };
    for (const Case& c : cases) {
        PaperBroker broker = Market();
        const int ticket = broker.Send("EURUSD", c.cmd, c.lots, c.price, c.slippage, c.stopLoss, c.takeProfit, "", 0);
        const int error = broker.TakeLastError();
        const int expected = c.error;
        EXPECT_EQ(error, expected) << c.cmd << " " << c.price << " " << c.stopLoss;
        EXPECT_EQ(ticket > 0, expected == 0) << c.cmd << " " << c.price;
        EXPECT_EQ(broker.OpenOrders().size(), expected == 0 ? 1u : 0u);
    }
    PaperBroker broker = Market();
    EXPECT_EQ(broker.Send("GBPUSD", OP_BUY, 0.1, 1.3, 0, 0, 0, "", 0), -1);
    EXPECT_EQ(broker.TakeLastError(), ERR_UNKNOWN_SYMBOL);
}

// Each pending kind fills when the quote reaches it, at the market price then, and not before.
TEST(PaperBroker, PendingOrdersFillWhenTheQuoteReachesThem) {
    struct Case {
        int type;
        double price;
        double before[2];  // a quote that does not reach it
        double reach[2];   // one that does
        double fill;
    };
    const Case cases[] = {
        {OP_BUYLIMIT, 1.09900, {1.09891, 1.09901}, {1.09885, 1.09895}, 1.09895},
        {OP_SELLLIMIT, 1.10100, {1.10099, 1.10109}, {1.10104, 1.10114}, 1.10104},
        {OP_BUYSTOP, 1.10100, {1.10089, 1.10099}, {1.10100, 1.10110}, 1.10110},
        {OP_SELLSTOP, 1.09900, {1.09901, 1.09911}, {1.09890, 1.09900}, 1.09890},
    };
    for (const Case& c : cases) {
        PaperBroker broker = Market();
        const int ticket = broker.Send("EURUSD", c.type, 0.10, c.price, 0, 0, 0, "", 0);
        ASSERT_GT(ticket, 0) << c.type;
        broker.SetQuote("EURUSD", c.before[0], c.before[1]);
        EXPECT_EQ(broker.OpenOrders()[0].type, c.type);
        broker.SetQuote("EURUSD", c.reach[0], c.reach[1]);
        const bool buy = c.type == OP_BUYLIMIT || c.type == OP_BUYSTOP;
        EXPECT_EQ(broker.OpenOrders()[0].type, buy ? OP_BUY : OP_SELL) << c.type;
        EXPECT_NEAR(broker.OpenOrders()[0].openPrice, c.fill, 1e-9) << c.type;
        EXPECT_EQ(broker.OpenOrders()[0].ticket, ticket);  // a filled order keeps its ticket
    }
}

// A position closes where its stop-loss or take-profit is touched, on the side it closes at.
TEST(PaperBroker, StopsCloseAPositionOnTheQuoteThatTouchesThem) {
    struct Case {
        int type;
        double stopLoss, takeProfit;
        double quote[2];
        bool closes;
        double profit;
    };
    const Case cases[] = {
        {OP_BUY, 1.09950, 0, {1.09951, 1.09961}, false, 0},
        {OP_BUY, 1.09950, 0, {1.09950, 1.09960}, true, -6.0},  // bought at 1.10010
        {OP_BUY, 0, 1.10050, {1.10050, 1.10060}, true, 4.0},
        {OP_BUY, 0, 1.10050, {1.10045, 1.10055}, false, 0},  // the ask passes it, the bid does not
        {OP_SELL, 1.10050, 0, {1.10040, 1.10050}, true, -5.0},  // sold at 1.10000, closed at the ask
        {OP_SELL, 0, 1.09950, {1.09945, 1.09955}, false, 0},
        {OP_SELL, 0, 1.09950, {1.09940, 1.09950}, true, 5.0},
    };
    for (const Case& c : cases) {
        PaperBroker broker = Market();
        broker.Send("EURUSD", c.type, 0.10, c.type == OP_BUY ? 1.10010 : 1.10000, 0, c.stopLoss, c.takeProfit, "", 0);
        ASSERT_EQ(broker.OpenOrders().size(), 1u);
        broker.SetQuote("EURUSD", c.quote[0], c.quote[1]);
        EXPECT_EQ(broker.OpenOrders().empty(), c.closes) << c.type << " " << c.quote[0];
        if (!c.closes) continue;
        ASSERT_EQ(broker.History().size(), 1u);
        EXPECT_NEAR(broker.History()[0].profit, c.profit, 1e-6);
        EXPECT_NEAR(broker.Balance(), 10000 + c.profit, 1e-6);
    }
}

TEST(PaperBroker, APartialCloseLeavesTheRestUnderANewTicket) {
    PaperBroker broker = Market();
    const int ticket = broker.Send("EURUSD", OP_BUY, 0.30, 1.10010, 0, 1.09900, 0, "", 42);
    EXPECT_FALSE(broker.Close(ticket, 0.31, 1.10000, 0));
    EXPECT_EQ(broker.TakeLastError(), ERR_INVALID_TRADE_VOLUME);
    EXPECT_FALSE(broker.Close(ticket, 0.10, 1.10020, 0));
    EXPECT_EQ(broker.TakeLastError(), ERR_REQUOTE);
    ASSERT_TRUE(broker.Close(ticket, 0.10, 1.10000, 0));
    ASSERT_EQ(broker.OpenOrders().size(), 1u);
    const PaperOrder& rest = broker.OpenOrders()[0];
    EXPECT_NE(rest.ticket, ticket);
    EXPECT_EQ(rest.comment, "from #" + std::to_string(ticket));
    EXPECT_NEAR(rest.lots, 0.20, 1e-9);
    EXPECT_NEAR(rest.stopLoss, 1.09900, 1e-9);
    EXPECT_EQ(rest.magic, 42);
    EXPECT_NEAR(broker.History()[0].lots, 0.10, 1e-9);
    EXPECT_FALSE(broker.Delete(rest.ticket));  // a position is closed, not deleted
    EXPECT_EQ(broker.TakeLastError(), ERR_INVALID_TICKET);
}

}  // namespace
