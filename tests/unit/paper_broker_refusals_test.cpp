// The paper broker's refusals that trade servers give: freeze level, FIFO,
// order limits, market execution, tick size, trading switched off, and
// refusals injected for the next requests.
#include <gtest/gtest.h>

#include <vector>

#include "terminal/mql4_terminal.h"
#include "terminal/paper_broker.h"

namespace {

// The terms are fixed when the symbol is added, so a test sets them before calling this. The
// spread is 10 points.
PaperBroker Market(const PaperSymbol& terms) {
    PaperBroker broker;
    broker.AddSymbol("EURUSD", terms);
    broker.SetQuote("EURUSD", 1.10000, 1.10010);
    return broker;
}

TEST(PaperBrokerRefusals, RefusesAsTradeServersDo) {
    struct Case {
        const char* name;
        // Gets the broker while it is still empty and the terms before they are handed to it, so a
        // case can alter either.
        void (*arrange)(PaperBroker&, PaperSymbol&);
        int cmd;
        double price, stopLoss;
        int error;
    };
    // On a tick size of 0.00005 valid prices end in 0 or 5 in the fifth decimal, so 1.09902 and
    // 1.09802 are off the grid. The last row shows that a refusal meant for modifies leaves a send
    // alone.
    const Case cases[] = {
        {"market execution takes no stops with the order", [](PaperBroker&, PaperSymbol& t) { t.marketExecution = true; },
         OP_BUY, 1.10010, 1.09900, ERR_INVALID_STOPS},
        {"market execution fills whatever the price asked", [](PaperBroker&, PaperSymbol& t) { t.marketExecution = true; },
         OP_BUY, 1.20000, 0, 0},
        {"a pending price off the tick grid", [](PaperBroker&, PaperSymbol& t) { t.tickSize = 0.00005; }, OP_BUYLIMIT,
         1.09902, 0, ERR_INVALID_PRICE},
        {"a stop off the tick grid", [](PaperBroker&, PaperSymbol& t) { t.tickSize = 0.00005; }, OP_BUYLIMIT, 1.09900,
         1.09802, ERR_INVALID_STOPS},
        {"on the grid", [](PaperBroker&, PaperSymbol& t) { t.tickSize = 0.00005; }, OP_BUYLIMIT, 1.09900, 1.09800, 0},
        {"market closed", [](PaperBroker&, PaperSymbol& t) { t.closed = true; }, OP_BUY, 1.10010, 0, ERR_MARKET_CLOSED},
        {"trade disabled", [](PaperBroker&, PaperSymbol& t) { t.tradeDisabled = true; }, OP_BUY, 1.10010, 0,
         ERR_TRADE_DISABLED},
        {"automated trading off", [](PaperBroker& b, PaperSymbol&) { b.SetTradeAllowed(false); }, OP_BUY, 1.10010, 0,
         ERR_TRADE_NOT_ALLOWED},
        {"no connection", [](PaperBroker& b, PaperSymbol&) { b.SetConnected(false); }, OP_BUY, 1.10010, 0,
         ERR_NO_CONNECTION},
        {"no more orders", [](PaperBroker& b, PaperSymbol&) { b.SetMaxOrders(-1); }, OP_BUY, 1.10010, 0,
         ERR_TRADE_TOO_MANY_ORDERS},
        {"injected: not enough money", [](PaperBroker& b, PaperSymbol&) { b.FailNext(1, ERR_NOT_ENOUGH_MONEY); }, OP_BUY,
         1.10010, 0, ERR_NOT_ENOUGH_MONEY},
        {"injected for modifies only", [](PaperBroker& b, PaperSymbol&) { b.FailNext(1, ERR_OFF_QUOTES, PaperRequest::kModify); },
         OP_BUY, 1.10010, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaperSymbol terms;
        PaperBroker broker;
        // Must run before AddSymbol, which is given the terms as arrange left them.
        c.arrange(broker, terms);
        broker.AddSymbol("EURUSD", terms);
        broker.SetQuote("EURUSD", 1.10000, 1.10010);
        const std::size_t before = broker.OpenOrders().size();
        const int ticket = broker.Send("EURUSD", c.cmd, 0.10, c.price, 0, c.stopLoss, 0, "", 0);
        EXPECT_EQ(broker.TakeLastError(), c.error);
        // A positive ticket and an error of 0 must come together, and the order count rises by one
        // only then.
        EXPECT_EQ(ticket > 0, c.error == 0);
        EXPECT_EQ(broker.OpenOrders().size(), before + (c.error == 0 ? 1 : 0));
    }
}

TEST(PaperBrokerRefusals, FreezeLevelFifoAndInjectedRefusals) {
    PaperSymbol terms;
    terms.freezeLevel = 10;
    PaperBroker broker = Market(terms);
    const int limit = broker.Send("EURUSD", OP_BUYLIMIT, 0.1, 1.10005, 0, 0, 0, "", 0);  // 5 points from the ask
    ASSERT_GT(limit, 0);
    // Inside the freeze level of 10 points an order can be neither deleted nor modified, though it
    // could be placed there.
    EXPECT_FALSE(broker.Delete(limit));
    EXPECT_EQ(broker.TakeLastError(), ERR_TRADE_MODIFY_DENIED);
    const int buy = broker.Send("EURUSD", OP_BUY, 0.1, 1.10010, 0, 1.09995, 0, "", 0);  // stop 5 points from the bid
    EXPECT_FALSE(broker.Modify(buy, 0, 1.09990, 0));
    EXPECT_EQ(broker.TakeLastError(), ERR_TRADE_MODIFY_DENIED);
    // Moves the market away: the limit is now 105 points below the ask and the stop-loss 105 below
    // the bid, so the requests refused above go through.
    broker.SetQuote("EURUSD", 1.10100, 1.10110);
    EXPECT_TRUE(broker.Modify(buy, 0, 1.09990, 0));
    EXPECT_TRUE(broker.Delete(limit));

    // FIFO: a newer position of the symbol cannot close before an older one.
    broker.SetFifo(true);
    // The first buy is still open, which makes it the older position that has to be closed first.
    const int newer = broker.Send("EURUSD", OP_BUY, 0.1, 1.10110, 0, 0, 0, "", 0);
    EXPECT_FALSE(broker.Close(newer, 0.1, 1.10100, 0));
    EXPECT_EQ(broker.TakeLastError(), ERR_TRADE_PROHIBITED_BY_FIFO);
    // Closing the older one lifts the block, so the same close of the newer one succeeds on the
    // next line.
    EXPECT_TRUE(broker.Close(buy, 0.1, 1.10100, 0));
    EXPECT_TRUE(broker.Close(newer, 0.1, 1.10100, 0));

    // The next two requests fail; one carried out in spite of its answer shows in the orders.
    broker.FailNext(2, ERR_TRADE_CONTEXT_BUSY);
    EXPECT_EQ(broker.Send("EURUSD", OP_BUY, 0.1, 1.10110, 0, 0, 0, "", 0), -1);
    EXPECT_EQ(broker.TakeLastError(), ERR_TRADE_CONTEXT_BUSY);
    EXPECT_EQ(broker.Send("EURUSD", OP_BUY, 0.1, 1.10110, 0, 0, 0, "", 0), -1);
    // Both refusals are used up, so the same request is accepted without any reset.
    EXPECT_GT(broker.Send("EURUSD", OP_BUY, 0.1, 1.10110, 0, 0, 0, "", 0), 0);
    // The last argument has the order carried out although the answer is a timeout.
    broker.FailNext(1, ERR_TRADE_TIMEOUT, PaperRequest::kSend, true);
    EXPECT_EQ(broker.Send("EURUSD", OP_SELL, 0.1, 1.10100, 0, 0, 0, "", 0), -1);
    EXPECT_EQ(broker.TakeLastError(), ERR_TRADE_TIMEOUT);
    // The caller got -1 and no ticket, so only the list of orders tells that the sell exists.
    EXPECT_EQ(broker.OpenOrders().back().type, OP_SELL);

    // A deposit is a balance operation in the history.
    const double balance = broker.Balance();
    // A negative amount is a withdrawal and goes through the same call.
    broker.Deposit(-500);
    EXPECT_NEAR(broker.Balance(), balance - 500, 1e-9);
    // Types 0 to 5 are the trade kinds from OP_BUY to OP_SELLSTOP, so 6 sets this entry apart from
    // closed orders.
    EXPECT_EQ(broker.History().back().type, 6);
}

}  // namespace
