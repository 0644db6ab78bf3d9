// The expert advisor's shared logic on the paper broker: every order
// command gives the orders and closes the README's table names, bad fields
// give a journal line and no order, and every command is answered "U".
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "terminal/mql4_terminal.h"
#include "terminal/paper_broker.h"
#include "terminal/quorvex_panel.mqh"

namespace {

constexpr int kMagic = 777;

// A paper account with three symbols and the expert advisor on EURUSD,
// installed as the terminal while it lives.
struct Desk {
    Desk() : before(SetCurrentBroker(&broker)) {
        PaperSymbol eurusd;
        broker.AddSymbol("EURUSD", eurusd);
        PaperSymbol gbpusd;
        broker.AddSymbol("GBPUSD", gbpusd);
        // A symbol whose minimum lot is ten steps.
        PaperSymbol index;
        index.digits = 2;
        index.minLot = 0.10;
        index.contractSize = 1;
        broker.AddSymbol("DE40", index);
        broker.SetQuote("EURUSD", 1.10000, 1.10010);
        broker.SetQuote("GBPUSD", 1.30000, 1.30020);
        broker.SetQuote("DE40", 18000.00, 18001.00);
        QpInit(state, "EURUSD", kMagic, 10, false);
    }
    ~Desk() { SetCurrentBroker(before); }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    PaperBroker broker;
    PaperBroker* before;
    QpState state;
};

class ExpertAdvisor : public ::testing::Test {
protected:
    void Start(bool ownOrdersOnly) { QpInit(state_, "EURUSD", kMagic, 10, ownOrdersOnly); }

    // Carries one command out; the answer must start with "U" whatever happened,
    // and the journal gets exactly one line about it.
    static std::string Command(Desk& desk, const std::string& text) {
        const std::size_t before = desk.broker.Journal().size();
        const std::string answer = QpAnswer(desk.state, text);
        EXPECT_EQ(answer.substr(0, 2), "U#") << text;
        EXPECT_EQ(desk.broker.Journal().size(), before + 1) << text;
        return desk.broker.Journal().empty() ? "" : desk.broker.Journal().back();
    }
    std::string Command(const std::string& text) { return Command(desk_, text); }

    void Quote(double bid, double ask) {
        broker_.SetQuote(state_.symbol, bid, ask);
        QpLookAfter(state_);
    }

    // Opens an order as another program would, with its own magic number.
    int Foreign(const std::string& symbol, int type, double lots, int magic = 0) {
        const PaperSymbol& terms = *broker_.Find(symbol);
        return broker_.Send(symbol, type, lots, type == OP_BUY ? terms.ask : terms.bid, 0, 0, 0, "", magic);
    }

    // Closes every position and deletes every pending order, at the market.
    void Clear() {
        for (const PaperOrder& order : std::vector<PaperOrder>(broker_.OpenOrders())) {
            const PaperSymbol& terms = *broker_.Find(order.symbol);
            if (order.type == OP_BUY || order.type == OP_SELL)
                broker_.Close(order.ticket, order.lots, order.type == OP_BUY ? terms.bid : terms.ask, 0);
            else
                broker_.Delete(order.ticket);
        }
    }

    const PaperOrder* Order(int ticket) const {
        for (const PaperOrder& order : broker_.OpenOrders())
            if (order.ticket == ticket) return &order;
        return nullptr;
    }

    double StopOf(int ticket) const { return Order(ticket) ? Order(ticket)->stopLoss : -1; }

    Desk desk_;
    PaperBroker& broker_ = desk_.broker;
    QpState& state_ = desk_.state;
};

// BUY and SELL, and what makes them refuse.
TEST_F(ExpertAdvisor, MarketOrdersFillAtTheMarketWithStopsInPointsFromTheFill) {
    struct Case {
        const char* command;
        int type;  // -1: no order
        double lots, openPrice, stopLoss, takeProfit;
        const char* journal;  // part of the journal line
    };
    const Case cases[] = {
        {"BUY:1.10010:0.10:20.0:40.0:0.0:0.0:0.0$", OP_BUY, 0.10, 1.10010, 1.09990, 1.10050, "bought 0.10 EURUSD at 1.10010"},
        {"SELL:1.10000:0.25:0.0:0.0:0.0:0.0:0.0$", OP_SELL, 0.25, 1.10000, 0, 0, "sold 0.25 EURUSD at 1.10000"},
        {"SELL:1.10000:1.00:15.0:0.0:0.0:0.0:0.0$", OP_SELL, 1.00, 1.10000, 1.10015, 0, "stop-loss 1.10015"},
        // Before the panel's first quote its price is 0: the market's counts.
        {"BUY:0.00000:0.10:0.0:0.0:0.0:0.0:0.0$", OP_BUY, 0.10, 1.10010, 0, 0, "bought 0.10"},
        // Within the slippage of 10 points the order still fills, at the market.
        {"BUY:1.10005:0.10:0.0:0.0:0.0:0.0:0.0$", OP_BUY, 0.10, 1.10010, 0, 0, "at 1.10010"},
        {"BUY:1.10010:0.019:0.0:0.0:0.0:0.0:0.0$", OP_BUY, 0.01, 1.10010, 0, 0, "bought 0.01"},  // down to the lot step
        {"BUY:1.10010:0.00:20.0:40.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "the volume must be above 0"},
        {"BUY:1.10010:-1.00:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "the volume must be above 0"},
        {"SELL:1.10000:0.005:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "below the minimum lot"},
        {"BUY:1.10010:500.00:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "invalid volume (error 131)"},
        {"BUY:1.10100:0.10:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "requote (error 138)"},
        {"BUY:1.10010:0.10:-5.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "must not be negative"},
        {"BUY:1.10010:0.10$", -1, 0, 0, 0, 0, "BUY takes 7 numbers, not 2"},
        {"BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0:9$", -1, 0, 0, 0, 0, "takes 7 numbers, not 8"},
        {"BUY:1.10010:0.1x:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "field 3 (\"0.1x\") is not a number"},
        {"BUY:1.10010:1e1:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "is not a number"},
        {"BUY:1.10010::0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "is not a number"},
        // More than 15 digits is no number the panel writes; 15 still are one.
        {"BUY:1.10010:0.100000000000000:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0,
         "field 3 (\"0.100000000000000\") is not a number"},
        {"BUY:1.10010:0.10:000000000000020.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "field 4 (\"000000000000020.0\")"},
        {"BUY:1.10010:0.10000000000000:00000000000020.0:0.0:0.0:0.0:0.0$", OP_BUY, 0.10, 1.10010, 1.09990, 0,
         "bought 0.10 EURUSD at 1.10010"},
        {"buy:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, 0, "unknown command \"buy\""},
        {"HELLO$", -1, 0, 0, 0, 0, "unknown command"},
        {"", -1, 0, 0, 0, 0, "cut short"},
        {"BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0", -1, 0, 0, 0, 0, "cut short (no \"$\")"},
        {"A:B:C:D:E:F:G:H:I:J:K:L$", -1, 0, 0, 0, 0, "too many fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Desk desk;
        const std::string line = Command(desk, c.command);
        EXPECT_NE(line.find(c.journal), std::string::npos) << line;
        if (c.type < 0) {
            EXPECT_TRUE(desk.broker.OpenOrders().empty()) << line;
            EXPECT_TRUE(desk.broker.History().empty()) << line;
            continue;
        }
        ASSERT_EQ(desk.broker.OpenOrders().size(), 1u) << line;
        const PaperOrder& order = desk.broker.OpenOrders()[0];
        EXPECT_EQ(order.type, c.type);
        EXPECT_NEAR(order.lots, c.lots, 1e-9);
        EXPECT_NEAR(order.openPrice, c.openPrice, 1e-9);
        EXPECT_NEAR(order.stopLoss, c.stopLoss, 1e-9);
        EXPECT_NEAR(order.takeProfit, c.takeProfit, 1e-9);
        EXPECT_EQ(order.magic, kMagic);
    }
}

// A frame's text as ReadData hands it on: 63 bytes at most, without a "$" when cut.
TEST_F(ExpertAdvisor, ATextWithoutItsEndOrWithStrayBytesOrdersNothing) {
    const std::string cases[] = {
        std::string(63, 'B'),
        "BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0" + std::string(27, '0'),
        std::string("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0\x01$"),
        std::string("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:\xff" "0.0$"),
        std::string("BUY:1.10010:0.10:0.0:0.0:0.0:0.0: 0.0$"),
    };
    for (const std::string& text : cases) {
        const std::string line = Command(text);
        EXPECT_NE(line.find("refused"), std::string::npos) << line;
        for (unsigned char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;  // the journal shows no raw bytes
    }
    EXPECT_TRUE(broker_.OpenOrders().empty());
    EXPECT_EQ(broker_.TradeRequests(), 0);
}

TEST_F(ExpertAdvisor, PendingOrdersGoInOnlyOnTheirSideOfTheMarket) {
    // Bid 1.10000, ask 1.10010.
    struct Case {
        const char* command;
        int type;  // -1: refused
        double price, stopLoss, takeProfit;
        const char* journal;
    };
    const Case cases[] = {
        {"LIMIT_BUY:1.09900:0.10:20.0:30.0:0.0:0.0:0.0$", OP_BUYLIMIT, 1.09900, 1.09880, 1.09930, "placed a buy limit"},
        {"LIMIT_SELL:1.10100:0.10:20.0:30.0:0.0:0.0:0.0$", OP_SELLLIMIT, 1.10100, 1.10120, 1.10070, "placed a sell limit"},
        {"STOP_BUY:1.10100:0.10:0.0:0.0:0.0:0.0:0.0$", OP_BUYSTOP, 1.10100, 0, 0, "placed a buy stop"},
        {"STOP_SELL:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$", OP_SELLSTOP, 1.09900, 0, 0, "placed a sell stop"},
        {"LIMIT_BUY:1.10100:0.10:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, "wrong side of the market: a buy limit goes below the ask 1.10010"},
        {"LIMIT_BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, "wrong side"},
        {"LIMIT_SELL:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, "a sell limit goes above the bid 1.10000"},
        {"STOP_BUY:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, "a buy stop goes above the ask"},
        {"STOP_SELL:1.10100:0.10:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, "a sell stop goes below the bid"},
        {"STOP_SELL:0.00000:0.10:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, "needs a price above 0"},
        {"LIMIT_BUY:1.09900:0.00:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, "the volume must be above 0"},
        {"STOP_BUY:1.10100:0.001:0.0:0.0:0.0:0.0:0.0$", -1, 0, 0, 0, "below the minimum lot"},
        {"LIMIT_SELL:1.10100:0.10:0.0$", -1, 0, 0, 0, "takes 7 numbers"},
    };
    for (const Case& c : cases) {
        const std::size_t before = broker_.OpenOrders().size();
        const std::string line = Command(c.command);
        EXPECT_NE(line.find(c.journal), std::string::npos) << line;
        if (c.type < 0) {
            EXPECT_EQ(broker_.OpenOrders().size(), before) << line;
            continue;
        }
        ASSERT_EQ(broker_.OpenOrders().size(), before + 1) << line;
        const PaperOrder& order = broker_.OpenOrders().back();
        EXPECT_EQ(order.type, c.type) << line;
        EXPECT_NEAR(order.openPrice, c.price, 1e-9) << line;
        EXPECT_NEAR(order.stopLoss, c.stopLoss, 1e-9) << line;
        EXPECT_NEAR(order.takeProfit, c.takeProfit, 1e-9) << line;
    }
    // The market reaches the buy limit: it becomes a position at the ask.
    const int buyLimit = broker_.OpenOrders()[0].ticket;
    Quote(1.09885, 1.09895);
    ASSERT_NE(Order(buyLimit), nullptr);
    EXPECT_EQ(Order(buyLimit)->type, OP_BUY);
    EXPECT_NEAR(Order(buyLimit)->openPrice, 1.09895, 1e-9);
}

TEST_F(ExpertAdvisor, AStopLimitWaitsUntilTheMarketPassesItThenBecomesALimitOrder) {
    EXPECT_NE(Command("STOPLIMIT_BUY:1.10100:0.20:50.0:20.0:0.0:0.0:0.0$").find("kept a buy stop-limit"),
              std::string::npos);
    EXPECT_NE(Command("STOPLIMIT_BUY:1.10000:0.20:0.0:0.0:0.0:0.0:0.0$").find("wrong side"), std::string::npos);
    EXPECT_NE(Command("STOPLIMIT_SELL:1.10100:0.20:0.0:0.0:0.0:0.0:0.0$").find("wrong side"), std::string::npos);
    EXPECT_NE(Command("STOPLIMIT_SELL:1.09500:0.30:0.0:0.0:0.0:0.0:0.0$").find("kept a sell stop-limit"),
              std::string::npos);
    EXPECT_TRUE(broker_.OpenOrders().empty());
    EXPECT_EQ(state_.stopLimits, 2);

    Quote(1.10090, 1.10100);  // the ask reaches the price but does not pass it
    EXPECT_TRUE(broker_.OpenOrders().empty());
    Quote(1.10110, 1.10120);
    ASSERT_EQ(broker_.OpenOrders().size(), 1u);
    const PaperOrder limit = broker_.OpenOrders()[0];
    EXPECT_EQ(limit.type, OP_BUYLIMIT);
    EXPECT_NEAR(limit.openPrice, 1.10100, 1e-9);
    EXPECT_NEAR(limit.lots, 0.20, 1e-9);
    EXPECT_NEAR(limit.stopLoss, 1.10050, 1e-9);
    EXPECT_NEAR(limit.takeProfit, 1.10120, 1e-9);
    EXPECT_EQ(state_.stopLimits, 1);
    Quote(1.10090, 1.10100);  // back to the limit: filled
    EXPECT_EQ(broker_.OpenOrders()[0].type, OP_BUY);
    EXPECT_NEAR(broker_.OpenOrders()[0].openPrice, 1.10100, 1e-9);
    Quote(1.09490, 1.09500);
    EXPECT_EQ(state_.stopLimits, 0);
    EXPECT_EQ(broker_.OpenOrders().back().type, OP_SELLLIMIT);
}

TEST_F(ExpertAdvisor, DeletingStopLimitsRemovesTheNamedSide) {
    struct Case {
        const char* command;
        int buysLeft, sellsLeft;
    };
    const Case cases[] = {
        {"DELETE_STOPLIMITS_BUY:123$", 0, 1},
        {"DELETE_STOPLIMITS_SELL:123$", 2, 0},
        {"DELETE_STOPLIMITS_ON_SYMBOL:123$", 0, 0},
        {"DELETE_STOPLIMITS_ALL:-5$", 0, 0},
        {"DELETE_STOPLIMITS_ALL$", 2, 1},  // no tick count: refused
    };
    for (const Case& c : cases) {
        QpDeleteStopLimits(state_, 0);
        Command("STOPLIMIT_BUY:1.10100:0.10:0.0:0.0:0.0:0.0:0.0$");
        Command("STOPLIMIT_SELL:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$");
        Command("STOPLIMIT_BUY:1.10200:0.10:0.0:0.0:0.0:0.0:0.0$");
        Command(c.command);
        int buys = 0, sells = 0;
        for (int i = 0; i < state_.stopLimits; ++i) (state_.stopLimit[i].side == QP_SIDE_BUY ? buys : sells)++;
        EXPECT_EQ(buys, c.buysLeft) << c.command;
        EXPECT_EQ(sells, c.sellsLeft) << c.command;
    }
    EXPECT_EQ(broker_.TradeRequests(), 0);
}

TEST_F(ExpertAdvisor, DeletingPendingOrdersRemovesTheNamedKinds) {
    struct Case {
        const char* command;
        std::vector<int> left;  // types still open, besides the position
    };
    const Case cases[] = {
        {"DELETE_LIMITS:1$", {OP_BUYSTOP, OP_SELLSTOP, OP_BUYLIMIT}},             // GBPUSD's limit stays
        {"DELETE_STOPS:1$", {OP_BUYLIMIT, OP_SELLLIMIT, OP_BUYLIMIT}},
        {"DELETE_PENDINGS_ON_SYMBOL:1$", {OP_BUYLIMIT}},
        {"DELETE_PENDINGS_ALL:1$", {}},
        {"DELETE_PENDINGS_ALL:x$", {OP_BUYLIMIT, OP_SELLLIMIT, OP_BUYSTOP, OP_SELLSTOP, OP_BUYLIMIT}},
    };
    for (const Case& c : cases) {
        Clear();
        broker_.Send("EURUSD", OP_BUY, 0.1, 1.10010, 0, 0, 0, "", 0);
        broker_.Send("EURUSD", OP_BUYLIMIT, 0.1, 1.09, 0, 0, 0, "", 0);
        broker_.Send("EURUSD", OP_SELLLIMIT, 0.1, 1.11, 0, 0, 0, "", 0);
        broker_.Send("EURUSD", OP_BUYSTOP, 0.1, 1.11, 0, 0, 0, "", 0);
        broker_.Send("EURUSD", OP_SELLSTOP, 0.1, 1.09, 0, 0, 0, "", 0);
        broker_.Send("GBPUSD", OP_BUYLIMIT, 0.1, 1.29, 0, 0, 0, "", 0);
        Command(c.command);
        std::vector<int> left;
        for (const PaperOrder& order : broker_.OpenOrders())
            if (order.type != OP_BUY) left.push_back(order.type);
        EXPECT_EQ(left, c.left) << c.command;
        EXPECT_EQ(broker_.OpenOrders()[0].type, OP_BUY) << c.command;  // positions are never deleted
    }
}

TEST_F(ExpertAdvisor, CloseCommandsCloseTheirPercentOfTheMatchingPositions) {
    struct Position {
        const char* symbol;
        int type;
        double lots;
    };
    // At the quotes below: the EURUSD buy wins, the EURUSD sell and the GBPUSD buy lose.
    const std::vector<Position> book = {
        {"EURUSD", OP_BUY, 0.10}, {"EURUSD", OP_SELL, 0.30}, {"GBPUSD", OP_BUY, 1.00}, {"DE40", OP_BUY, 0.25}};
    struct Case {
        const char* command;
        std::vector<double> lotsLeft;  // per position of the book, 0: closed
        const char* journal;
    };
    const Case cases[] = {
        {"CLOSE_ALL:100.00$", {0, 0, 0, 0}, "closed 1.65 lots of 4 of 4 positions"},
        {"CLOSE_P:100.00$", {0, 0.30, 1.00, 0.25}, "closed 0.10 lots of 1 of 1 positions"},
        {"CLOSE_L:100.00$", {0.10, 0, 0, 0}, "closed 1.55 lots of 3 of 3 positions"},
        {"CLOSE_SYMBOL:100.00$", {0, 0, 1.00, 0.25}, "closed 0.40 lots of 2 of 2 positions"},
        // Rounded down to the lot step: 50% of DE40's 0.25 is 0.12.
        {"CLOSE_ALL:50.00$", {0.05, 0.15, 0.50, 0.13}, "closed 0.82 lots of 4 of 4 positions"},
        // DE40 (minimum lot 0.10): 70% of 0.25 is 0.17, leaving 0.08 below the minimum: all of it goes.
        {"CLOSE_ALL:70.00$", {0.03, 0.09, 0.30, 0}, "closed"},
        // 10% of 0.10 is 0.01; of DE40's 0.25 it is 0.02, below its minimum lot: that one stays.
        {"CLOSE_ALL:10.00$", {0.09, 0.27, 0.90, 0.25}, "below the minimum lot"},
        {"CLOSE_ALL:0.00$", {0.10, 0.30, 1.00, 0.25}, "the percentage must be above 0 and at most 100"},
        {"CLOSE_ALL:120.00$", {0.10, 0.30, 1.00, 0.25}, "at most 100"},
        {"CLOSE_ALL$", {0.10, 0.30, 1.00, 0.25}, "CLOSE_ALL takes 1 numbers, not 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<int> tickets;
        Clear();
        broker_.SetQuote("EURUSD", 1.10000, 1.10010);
        broker_.SetQuote("GBPUSD", 1.30000, 1.30020);
        broker_.SetQuote("DE40", 18000.00, 18001.00);
        for (const Position& p : book) tickets.push_back(Foreign(p.symbol, p.type, p.lots));
        broker_.SetQuote("EURUSD", 1.10050, 1.10060);
        broker_.SetQuote("GBPUSD", 1.29900, 1.29920);
        broker_.SetQuote("DE40", 17990.00, 17991.00);
        const std::string line = Command(c.command);
        EXPECT_NE(line.find(c.journal), std::string::npos) << line;
        for (std::size_t i = 0; i < book.size(); ++i) {
            // The rest of a partly closed position is a new ticket "from #" the old one.
            double left = 0;
            for (const PaperOrder& order : broker_.OpenOrders())
                if (order.ticket == tickets[i] || order.comment == "from #" + std::to_string(tickets[i])) left = order.lots;
            EXPECT_NEAR(left, c.lotsLeft[i], 1e-9) << "position " << i << ": " << line;
        }
    }
}

TEST_F(ExpertAdvisor, WithOwnOrdersOnlyTheCommandsLeaveOtherOrdersAlone) {
    Start(true);
    const int foreign = Foreign("EURUSD", OP_BUY, 0.10, 1);
    broker_.Send("EURUSD", OP_BUYLIMIT, 0.1, 1.09, 0, 0, 0, "", 1);
    Command("BUY:1.10010:0.20:0.0:0.0:0.0:0.0:0.0$");
    Command("LIMIT_BUY:1.09000:0.10:0.0:0.0:0.0:0.0:0.0$");
    // "N" and "V" count only this expert advisor's position.
    EXPECT_EQ(QpPositionRecords(state_), "N;-2.0#V;0.20#");
    Command("DELETE_PENDINGS_ALL:1$");
    Command("CLOSE_ALL:100.00$");
    ASSERT_EQ(broker_.OpenOrders().size(), 2u);
    EXPECT_EQ(broker_.OpenOrders()[0].ticket, foreign);
    EXPECT_EQ(broker_.OpenOrders()[1].type, OP_BUYLIMIT);
    EXPECT_EQ(broker_.OpenOrders()[1].magic, 1);
}

TEST_F(ExpertAdvisor, RecordsGoOutWhenTheyChangeAndOnceAtTheStart) {
    EXPECT_EQ(QpRecords(state_), "P;1.10000;1.10010#N;0.0#V;0.00#");
    EXPECT_EQ(QpRecords(state_), "");
    Quote(1.10001, 1.10010);
    EXPECT_EQ(QpRecords(state_), "P;1.10001;1.10010#");
    // Another symbol's position changes nothing on this chart.
    Foreign("GBPUSD", OP_SELL, 1.0);
    EXPECT_EQ(QpRecords(state_), "");
    EXPECT_EQ(QpAnswer(state_, "SELL:1.10001:0.30:0.0:0.0:0.0:0.0:0.0$"), "U#N;-2.7#V;-0.30#");
    EXPECT_EQ(QpAnswer(state_, "BUY:1.10010:1.00:0.0:0.0:0.0:0.0:0.0$"), "U#N;-11.7#V;0.70#");
    Quote(1.13001, 1.13010);  // the buy gains 2,991, the sell loses 902.7
    EXPECT_EQ(QpRecords(state_), "P;1.13001;1.13010#N;2088.3#V;0.70#");
}

// The trailing stop follows the price at its distance, only upwards for a buy.
TEST_F(ExpertAdvisor, TheTrailingStopMovesOnlyInThePositionsFavour) {
    Command("BUY:1.10010:0.10:0.0:0.0:20.0:0.0:0.0$");
    const int ticket = broker_.OpenOrders()[0].ticket;
    struct Step {
        double bid;
        double stop;  // after the tick; -1: closed
    };
    const Step path[] = {
        {1.10000, 0},        {1.10029, 0},  // 19 points in profit: not yet
        {1.10030, 1.10010},  {1.10050, 1.10030}, {1.10040, 1.10030},  // falls back: the stop stays
        {1.10071, 1.10051},  {1.10060, 1.10051}, {1.10051, -1},       // touched: the broker closes it
    };
    for (const Step& step : path) {
        Quote(step.bid, step.bid + 0.00010);
        EXPECT_NEAR(StopOf(ticket), step.stop, 1e-9) << step.bid;
    }
    EXPECT_EQ(state_.cared, 0);  // a closed ticket is forgotten
    ASSERT_EQ(broker_.History().size(), 1u);
    EXPECT_NEAR(broker_.History()[0].closePrice, 1.10051, 1e-9);
}

TEST_F(ExpertAdvisor, ASellsTrailingStopMovesOnlyDownwards) {
    Command("SELL:1.10000:0.10:0.0:0.0:15.0:0.0:0.0$");
    const int ticket = broker_.OpenOrders()[0].ticket;
    const double asks[] = {1.09990, 1.09985, 1.09970, 1.09980, 1.09960};
    const double stops[] = {0, 1.10000, 1.09985, 1.09985, 1.09975};
    for (std::size_t i = 0; i < std::size(asks); ++i) {
        Quote(asks[i] - 0.00010, asks[i]);
        EXPECT_NEAR(StopOf(ticket), stops[i], 1e-9) << asks[i];
    }
}

// Breakeven once, at its distance: the stop goes to the open price plus the
// percentage of the distance, and is not set again after the trader moved it.
TEST_F(ExpertAdvisor, BreakevenHappensOnceAtItsDistance) {
    struct Case {
        const char* command;
        double stopAfter;  // once 30 points in profit
    };
    const Case cases[] = {
        {"BUY:1.10010:0.10:0.0:0.0:0.0:30.0:50.0$", 1.10025},
        {"BUY:1.10010:0.10:0.0:0.0:0.0:30.0:0.0$", 1.10010},
        {"BUY:1.10010:0.10:0.0:0.0:0.0:30.0:-100.0$", 1.09980},
        {"SELL:1.10000:0.10:0.0:0.0:0.0:30.0:50.0$", 1.09985},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Quote(1.10000, 1.10010);
        Command(c.command);
        const int ticket = broker_.OpenOrders().back().ticket;
        const bool buy = broker_.OpenOrders().back().type == OP_BUY;
        // Buys gain with the bid from 1.10010, sells with the ask from 1.10000.
        const auto move = [&](double points) {
            if (buy) Quote(1.10010 + points * 0.00001, 1.10020 + points * 0.00001);
            else Quote(1.09990 - points * 0.00001, 1.10000 - points * 0.00001);
        };
        move(29);
        EXPECT_NEAR(StopOf(ticket), 0, 1e-9);
        move(30);
        EXPECT_NEAR(StopOf(ticket), c.stopAfter, 1e-9);
        // The trader sets the stop back by hand; breakeven does not come again.
        ASSERT_TRUE(broker_.Modify(ticket, 0, buy ? 1.09900 : 1.10100, 0));
        move(60);
        EXPECT_NEAR(StopOf(ticket), buy ? 1.09900 : 1.10100, 1e-9);
        Clear();
        QpLookAfter(state_);
    }
}

TEST_F(ExpertAdvisor, LossPreventionTypeOneFiresAtItsShareOfTheBalanceAndNotBefore) {
    Command("TYPE_1:5.0:123$");  // 5% of 10,000: a floating loss of 500
    Command("BUY:1.10010:1.00:0.0:0.0:0.0:0.0:0.0$");
    Foreign("GBPUSD", OP_SELL, 0.10);
    // The GBPUSD sell loses 2 at its own quotes; the EURUSD buy loses the rest.
    const double bids[] = {1.09800, 1.09600, 1.09513};
    for (double bid : bids) {
        Quote(bid, bid + 0.00010);
        EXPECT_EQ(broker_.OpenOrders().size(), 2u) << bid;
    }
    Quote(1.09512, 1.09522);  // -498 and -2: 500
    EXPECT_TRUE(broker_.OpenOrders().empty());
    EXPECT_NE(broker_.Journal().back().find("loss prevention type 1"), std::string::npos);
    // It stays on for what comes next.
    EXPECT_EQ(state_.lossType, QP_LOSS_TYPE_1);
}

TEST_F(ExpertAdvisor, LossPreventionTypeTwoFiresAtItsFallFromTheHighestEquity) {
    Command("TYPE_2:2.0:123$");
    EXPECT_DOUBLE_EQ(state_.peakEquity, 10000);
    Command("BUY:1.10010:1.00:0.0:0.0:0.0:0.0:0.0$");  // 1 point is 1.0 of equity
    Quote(1.09811, 1.09821);                            // 9,801: not yet 2% below 10,000
    EXPECT_EQ(broker_.OpenOrders().size(), 1u);
    Quote(1.09810, 1.09820);  // 9,800
    EXPECT_TRUE(broker_.OpenOrders().empty());
    EXPECT_NE(broker_.Journal().back().find("loss prevention type 2"), std::string::npos);
    EXPECT_NEAR(state_.peakEquity, 9800, 1e-6);  // it guards on from what is left

    Command("BUY:1.09820:1.00:0.0:0.0:0.0:0.0:0.0$");
    Quote(1.10820, 1.10830);  // equity 10,800: the new highest
    EXPECT_NEAR(state_.peakEquity, 10800, 1e-6);
    Quote(1.10605, 1.10615);  // 10,585: 2% below 10,800 is 10,584
    EXPECT_EQ(broker_.OpenOrders().size(), 1u);
    EXPECT_NEAR(state_.peakEquity, 10800, 1e-6);  // falling does not lower the highest
    Quote(1.10604, 1.10614);
    EXPECT_TRUE(broker_.OpenOrders().empty());
}

TEST_F(ExpertAdvisor, LossPreventionRefusesAZeroPercentAndSwitchesOff) {
    EXPECT_NE(Command("TYPE_1:0.0:1$").find("must be above 0"), std::string::npos);
    EXPECT_EQ(state_.lossType, QP_LOSS_NONE);
    Command("TYPE_1:1.0:1$");
    Command("TYPE_NONE:0.0:1$");
    Command("BUY:1.10010:1.00:0.0:0.0:0.0:0.0:0.0$");
    Quote(1.05000, 1.05010);  // a loss of 5,000: nothing guards it now
    EXPECT_EQ(broker_.OpenOrders().size(), 1u);
    EXPECT_NE(Command("TYPE_2:5.0$").find("takes 2 numbers"), std::string::npos);
}

// Stop-limits, trailing and breakeven settings and the loss prevention outlive the expert advisor.
TEST_F(ExpertAdvisor, KeptStateSurvivesARestart) {
    Command("STOPLIMIT_BUY:1.10100:0.20:0.0:0.0:25.0:0.0:0.0$");
    Command("STOPLIMIT_SELL:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$");
    Command("BUY:1.10010:0.10:0.0:0.0:20.0:40.0:25.0$");
    Command("TYPE_1:50.0:1$");
    const int ticket = broker_.OpenOrders()[0].ticket;

    QpState restarted;
    QpInit(restarted, "EURUSD", kMagic, 10, false);
    EXPECT_EQ(restarted.stopLimits, 2);
    EXPECT_EQ(restarted.stopLimit[0].side, QP_SIDE_BUY);
    EXPECT_DOUBLE_EQ(restarted.stopLimit[0].trailing, 25.0);
    ASSERT_EQ(restarted.cared, 1);
    EXPECT_EQ(restarted.care[0].ticket, ticket);
    EXPECT_DOUBLE_EQ(restarted.care[0].breakevenPercent, 25.0);
    EXPECT_EQ(restarted.lossType, QP_LOSS_TYPE_1);
    EXPECT_DOUBLE_EQ(restarted.lossPercent, 50.0);
    EXPECT_NE(broker_.Journal().back().find("kept from before: 2 stop-limit orders, 1 positions"), std::string::npos);

    // The restarted one carries on: breakeven, then the stop-limit.
    broker_.SetQuote("EURUSD", 1.10050, 1.10060);
    QpLookAfter(restarted);
    EXPECT_NEAR(StopOf(ticket), 1.10030, 1e-9);  // trailing 20 points behind 1.10050
    QpDeleteStopLimits(restarted, QP_SIDE_SELL);
    broker_.SetQuote("EURUSD", 1.10120, 1.10130);
    QpLookAfter(restarted);
    EXPECT_EQ(restarted.stopLimits, 0);
    ASSERT_EQ(restarted.cared, 2);  // the new limit order's trailing stop is looked after too

    // What is gone is gone from the globals too: nothing stale comes back.
    QpState again;
    QpInit(again, "EURUSD", kMagic, 10, false);
    EXPECT_EQ(again.stopLimits, 0);
    EXPECT_EQ(again.cared, 2);
    for (const auto& [name, value] : broker_.Globals())
        EXPECT_TRUE(name.rfind("QP.1001.EURUSD.777.sl.", 0) != 0 || name == "QP.1001.EURUSD.777.sl.n") << name;
    // Another chart's expert advisor keeps its own.
    QpState other;
    QpInit(other, "GBPUSD", kMagic, 10, false);
    EXPECT_EQ(other.cared, 0);
    EXPECT_EQ(other.lossType, QP_LOSS_NONE);
}

// Partly closing a looked-after position hands its care to the rest.
TEST_F(ExpertAdvisor, TheRestOfAPartlyClosedPositionKeepsItsTrailingStop) {
    Command("BUY:1.10010:0.20:0.0:0.0:20.0:0.0:0.0$");
    Command("CLOSE_ALL:50.00$");
    ASSERT_EQ(broker_.OpenOrders().size(), 1u);
    const int rest = broker_.OpenOrders()[0].ticket;
    ASSERT_EQ(state_.cared, 1);
    EXPECT_EQ(state_.care[0].ticket, rest);
    Quote(1.10040, 1.10050);
    EXPECT_NEAR(StopOf(rest), 1.10020, 1e-9);
}

}  // namespace
