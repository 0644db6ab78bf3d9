// The MetaTrader 5 paper broker refuses as trade servers do, with their
// return codes, its injected refusals behave as a lost answer would, and a
// new position may show in the terminal's list late, as a terminal's may.
#include <gtest/gtest.h>

#include <string>

#include "terminal/mql5_terminal.h"
#include "terminal/paper_broker.h"
#include "terminal/paper_broker5.h"

namespace {

MqlTradeRequest Deal(int type, double volume, double price) {
    MqlTradeRequest request{};
    request.action = TRADE_ACTION_DEAL;
    request.symbol = "EURUSD";
    request.type = type;
    request.volume = volume;
    request.price = price;
    request.deviation = 10;
    request.type_filling = ORDER_FILLING_FOK;
    return request;
}

// For a stop-limit, price is the trigger and limit the price of the order it then places; other
// kinds leave limit at zero.
MqlTradeRequest Pending(int type, double price, double limit = 0) {
    MqlTradeRequest request = Deal(type, 0.10, price);
    request.action = TRADE_ACTION_PENDING;
    request.stoplimit = limit;
    return request;
}

// Installs its own broker as the current one, so that the terminal's free functions such as
// OrderSend reach it. The members are public because the lambdas in the case table get at them
// through a reference to this base class, where protected access would not compile.
class PaperBroker5Test : public ::testing::Test {
public:
    PaperBroker5Test() : before_(SetCurrentBroker5(&broker_)) {
        PaperSymbol5 terms;
        // Five points, or 0.00005: a stop-loss at 1.09997 is only 3 points from the bid of 1.10000
        // and is refused.
        terms.stopLevel = 5;
        broker_.AddSymbol("EURUSD", terms);
        broker_.SetQuote("EURUSD", 1.10000, 1.10010);
    }
    // The previous broker goes back before broker_ is destroyed, so the current pointer does not
    // outlive it.
    ~PaperBroker5Test() override { SetCurrentBroker5(before_); }
    // Changes the terms the broker is using now. They are looked up on each call, so this also
    // works after broker_ has been swapped; EURUSD must have been added.
    PaperSymbol5& Terms() { return const_cast<PaperSymbol5&>(*broker_.Find("EURUSD")); }
    // Also checks on each request that the return value agrees with the code: true goes with DONE
    // or PLACED and false with the rest.
    int Send(MqlTradeRequest request) {
        MqlTradeResult result{};
        const bool done = OrderSend(request, result);
        EXPECT_EQ(done, result.retcode == TRADE_RETCODE_DONE || result.retcode == TRADE_RETCODE_PLACED);
        return static_cast<int>(result.retcode);
    }

    // Must stay declared ahead of before_: members are built in this order, and the initializer of
    // before_ already hands out the address of broker_.
    PaperBroker5 broker_;
    PaperBroker5* before_;
};

TEST_F(PaperBroker5Test, RefusesAsATradeServerDoes) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture; what they change comes in as
        // the fixture and the request.
        void (*setUp)(PaperBroker5Test&, MqlTradeRequest&);
        MqlTradeRequest request;
        int retcode;
    };
    // Rows mostly differ from an accepted one in a single respect, so the code can be put down to
    // it. In the stop-limit rows the trigger is 96 points above the ask and the limit 6 points
    // below the trigger, just clear of the stop level.
    const Case cases[] = {
        {"a deal at the ask", [](PaperBroker5Test&, MqlTradeRequest&) {}, Deal(ORDER_TYPE_BUY, 0.10, 1.10010),
         TRADE_RETCODE_DONE},
        {"requote beyond the deviation", [](PaperBroker5Test&, MqlTradeRequest&) {},
         Deal(ORDER_TYPE_BUY, 0.10, 1.09990), TRADE_RETCODE_REQUOTE},
        {"market execution takes any price",
         [](PaperBroker5Test& t, MqlTradeRequest&) { t.Terms().execution = SYMBOL_TRADE_EXECUTION_MARKET; },
         Deal(ORDER_TYPE_BUY, 0.10, 1.09990), TRADE_RETCODE_DONE},
        {"a filling mode the symbol does not allow",
         [](PaperBroker5Test& t, MqlTradeRequest&) { t.Terms().filling = SYMBOL_FILLING_IOC; },
         Deal(ORDER_TYPE_BUY, 0.10, 1.10010), TRADE_RETCODE_INVALID_FILL},
        {"return filling under market execution",
         [](PaperBroker5Test& t, MqlTradeRequest& r) {
             // Market execution with fill-or-kill passes in an earlier row, so the refusal here
             // comes from the filling mode.
             t.Terms().execution = SYMBOL_TRADE_EXECUTION_MARKET;
             r.type_filling = ORDER_FILLING_RETURN;
         },
         Deal(ORDER_TYPE_BUY, 0.10, 1.10010), TRADE_RETCODE_INVALID_FILL},
        {"volume off the lot step", [](PaperBroker5Test&, MqlTradeRequest&) {}, Deal(ORDER_TYPE_BUY, 0.105, 1.10010),
         TRADE_RETCODE_INVALID_VOLUME},
        {"stop-loss inside the stop level", [](PaperBroker5Test&, MqlTradeRequest& r) { r.sl = 1.09997; },
         Deal(ORDER_TYPE_BUY, 0.10, 1.10010), TRADE_RETCODE_INVALID_STOPS},
        {"stops with a deal on an exchange",
         [](PaperBroker5Test& t, MqlTradeRequest& r) {
             // The stop-loss is 100 points from the bid, so its distance is not what gets it
             // refused.
             t.Terms().execution = SYMBOL_TRADE_EXECUTION_EXCHANGE;
             r.sl = 1.09900;
         },
         Deal(ORDER_TYPE_BUY, 0.10, 1.10010), TRADE_RETCODE_INVALID_STOPS},
        {"trade disabled", [](PaperBroker5Test& t, MqlTradeRequest&) { t.Terms().tradeDisabled = true; },
         Deal(ORDER_TYPE_BUY, 0.10, 1.10010), TRADE_RETCODE_TRADE_DISABLED},
        {"market closed", [](PaperBroker5Test& t, MqlTradeRequest&) { t.Terms().closed = true; },
         Deal(ORDER_TYPE_BUY, 0.10, 1.10010), TRADE_RETCODE_MARKET_CLOSED},
        {"not enough money", [](PaperBroker5Test&, MqlTradeRequest&) {}, Deal(ORDER_TYPE_BUY, 50, 1.10010),
         TRADE_RETCODE_NO_MONEY},
        {"automated trading off", [](PaperBroker5Test& t, MqlTradeRequest&) { t.broker_.SetTradeAllowed(false); },
         Deal(ORDER_TYPE_BUY, 0.10, 1.10010), TRADE_RETCODE_CLIENT_DISABLES_AT},
        {"unknown symbol", [](PaperBroker5Test&, MqlTradeRequest& r) { r.symbol = "XAUUSD"; },
         Deal(ORDER_TYPE_BUY, 0.10, 1.10010), TRADE_RETCODE_INVALID},
        {"a buy limit", [](PaperBroker5Test&, MqlTradeRequest&) {}, Pending(ORDER_TYPE_BUY_LIMIT, 1.09900),
         TRADE_RETCODE_PLACED},
        {"a buy limit above the ask", [](PaperBroker5Test&, MqlTradeRequest&) {},
         Pending(ORDER_TYPE_BUY_LIMIT, 1.10100), TRADE_RETCODE_INVALID_PRICE},
        {"a buy stop inside the stop level", [](PaperBroker5Test&, MqlTradeRequest&) {},
         Pending(ORDER_TYPE_BUY_STOP, 1.10012), TRADE_RETCODE_INVALID_PRICE},
        {"a native stop-limit", [](PaperBroker5Test&, MqlTradeRequest&) {},
         Pending(ORDER_TYPE_BUY_STOP_LIMIT, 1.10106, 1.10100), TRADE_RETCODE_PLACED},
        {"a stop-limit where the symbol takes none",
         [](PaperBroker5Test& t, MqlTradeRequest&) { t.Terms().orderMode &= ~SYMBOL_ORDER_STOP_LIMIT; },
         Pending(ORDER_TYPE_BUY_STOP_LIMIT, 1.10106, 1.10100), TRADE_RETCODE_INVALID_ORDER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaperBroker5 fresh;
        PaperSymbol5 terms;
        terms.stopLevel = 5;
        fresh.AddSymbol("EURUSD", terms);
        fresh.SetQuote("EURUSD", 1.10000, 1.10010);
        // Swaps the contents and not the objects: broker_ keeps its address, so it remains the
        // current broker, and the state of the last case goes away with fresh.
        std::swap(broker_, fresh);
        MqlTradeRequest request = c.request;
        // Has to follow the swap, since Terms and SetTradeAllowed act on the broker in use;
        // earlier changes would be swapped out.
        c.setUp(*this, request);
        EXPECT_EQ(Send(request), c.retcode);
        const bool done = c.retcode == TRADE_RETCODE_DONE || c.retcode == TRADE_RETCODE_PLACED;
        // A refused request must leave nothing behind, and an accepted one exactly one position or
        // order.
        EXPECT_EQ(broker_.Positions().size() + broker_.Orders().size(), done ? 1u : 0u);
    }
}

// Injected refusals: the next N requests of the kind answer the code; with
// "carried out" the request is done all the same and the answer says nothing of it.
TEST_F(PaperBroker5Test, InjectedRefusalsFailTheNextRequestsAndMayHideWhatWasDone) {
    // On a hedging account each buy opens a position of its own, so the count of 2 below can show
    // the hidden deal; netting would merge them into one.
    broker_.SetHedging(true);
    broker_.FailNext(2, TRADE_RETCODE_PRICE_OFF, PaperAction5::kDeal);
    // Goes through and does not use up the count, so both refusals are still due for the deals
    // that follow.
    EXPECT_EQ(Send(Pending(ORDER_TYPE_BUY_LIMIT, 1.09900)), TRADE_RETCODE_PLACED);  // another kind
    EXPECT_EQ(Send(Deal(ORDER_TYPE_BUY, 0.10, 1.10010)), TRADE_RETCODE_PRICE_OFF);
    EXPECT_EQ(Send(Deal(ORDER_TYPE_BUY, 0.10, 1.10010)), TRADE_RETCODE_PRICE_OFF);
    EXPECT_TRUE(broker_.Positions().empty());
    EXPECT_EQ(Send(Deal(ORDER_TYPE_BUY, 0.10, 1.10010)), TRADE_RETCODE_DONE);

    broker_.FailNext(1, TRADE_RETCODE_TIMEOUT, PaperAction5::kAny, true);
    MqlTradeRequest request = Deal(ORDER_TYPE_BUY, 0.10, 1.10010);
    MqlTradeResult result{};
    // Calls OrderSend directly because the test needs the whole result, not just the code.
    EXPECT_FALSE(OrderSend(request, result));
    EXPECT_EQ(result.retcode, static_cast<uint>(TRADE_RETCODE_TIMEOUT));
    EXPECT_EQ(result.deal, 0u);
    EXPECT_EQ(broker_.Positions().size(), 2u);  // done all the same
    // The history functions read only what was last selected, so this must come before the deal
    // count.
    ASSERT_TRUE(HistorySelect(0, TimeCurrent()));
    EXPECT_EQ(HistoryDealGetDouble(HistoryDealGetTicket(HistoryDealsTotal() - 1), DEAL_VOLUME), 0.10);
}

// Stop-loss, take-profit and pending orders act on every quote; a netting
// position grows, shrinks and turns; positions take the opening order's ticket.
TEST_F(PaperBroker5Test, QuotesFillOrdersAndHitStopsOnNettingAndHedgingAccounts) {
    MqlTradeRequest buy = Deal(ORDER_TYPE_BUY, 0.10, 1.10010);
    buy.sl = 1.09950;
    MqlTradeResult result{};
    ASSERT_TRUE(OrderSend(buy, result));
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_EQ(broker_.Positions()[0].ticket, result.order);
    // Tickets do not fit in 32 bits, so code that narrows one fails against this broker.
    EXPECT_GT(result.order, 0xFFFFFFFFull);
    EXPECT_EQ(Send(Deal(ORDER_TYPE_SELL, 0.30, 1.10000)), TRADE_RETCODE_DONE);  // netting: turns to 0.20 sold
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_EQ(broker_.Positions()[0].type, POSITION_TYPE_SELL);
    EXPECT_NEAR(broker_.Positions()[0].volume, 0.20, 1e-9);
    // The turned position does not inherit the buy's stop-loss at 1.09950.
    EXPECT_EQ(broker_.Positions()[0].stopLoss, 0.0);

    // From here the filled buy stop stands beside the sell instead of being netted against it.
    broker_.SetHedging(true);
    MqlTradeRequest stop = Pending(ORDER_TYPE_BUY_STOP, 1.10100);
    stop.sl = 1.10000;
    ASSERT_TRUE(OrderSend(stop, result));
    // The ask of 1.10105 passes the stop price of 1.10100 and fills it, while the bid of 1.10095
    // stays above its stop-loss at 1.10000.
    broker_.SetQuote("EURUSD", 1.10095, 1.10105);
    ASSERT_EQ(broker_.Positions().size(), 2u);
    EXPECT_EQ(broker_.Positions()[1].ticket, result.order);
    broker_.SetQuote("EURUSD", 1.09995, 1.10005);  // the buy's stop-loss
    // The bid fell to 1.09995 and closed the buy; the sell has no stop-loss and remains.
    EXPECT_EQ(broker_.Positions().size(), 1u);
}

}  // namespace

// A terminal may show a new position a moment after its deal: for the show
// delay (the paper terminal's clock) it is the server's, and takes requests
// that name it, but not in the terminal's list; a position already shown that
// a deal adds to stays shown.
TEST_F(PaperBroker5Test, ANewPositionShowsInTheTerminalOnlyAfterTheShowDelay) {
    PaperBroker terminal;
    terminal.SetVirtualTime(true);
    // The show delay is measured on this terminal's clock, so it must be current before the deal
    // is made.
    PaperBroker* const terminalBefore = SetCurrentBroker(&terminal);
    broker_.SetPositionShowDelay(500);
    ASSERT_EQ(Send(Deal(ORDER_TYPE_BUY, 0.10, 1.10010)), TRADE_RETCODE_DONE);
    ASSERT_EQ(broker_.Positions().size(), 1u);
    const ulong ticket = broker_.Positions()[0].ticket;
    EXPECT_EQ(PositionsTotal(), 0);
    EXPECT_EQ(PositionGetTicket(0), 0u);
    EXPECT_FALSE(PositionSelectByTicket(ticket));
    EXPECT_FALSE(PositionSelect("EURUSD"));
    // Names the position by its ticket, which the test took from the broker, since the terminal
    // does not list it yet.
    MqlTradeRequest stops{};
    stops.action = TRADE_ACTION_SLTP;
    stops.symbol = "EURUSD";
    stops.position = ticket;
    stops.sl = 1.09900;
    EXPECT_EQ(Send(stops), TRADE_RETCODE_DONE);  // the server has it
    // The paper terminal's virtual clock runs on the real one too: half the
    // delay leaves room for the milliseconds this test itself takes.
    terminal.Sleep(250);
    EXPECT_FALSE(PositionSelectByTicket(ticket));
    terminal.Sleep(250);
    EXPECT_EQ(PositionsTotal(), 1);
    // Also selects the position, which the PositionGetDouble call after it reads from.
    EXPECT_EQ(PositionGetTicket(0), ticket);
    EXPECT_NEAR(PositionGetDouble(POSITION_SL), 1.09900, 1e-9);
    ASSERT_EQ(Send(Deal(ORDER_TYPE_BUY, 0.10, 1.10010)), TRADE_RETCODE_DONE);  // netting: adds to it
    // No time is given to pass after the second deal: a delay started anew would hide the position
    // here.
    EXPECT_TRUE(PositionSelectByTicket(ticket));
    EXPECT_NEAR(PositionGetDouble(POSITION_VOLUME), 0.20, 1e-9);
    // The terminal is a local object, so the earlier one is put back before it goes out of scope.
    SetCurrentBroker(terminalBefore);
}
