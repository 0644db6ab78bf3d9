// The MetaTrader 5 expert advisor's logic (the shared .mqh files and
// MetaTrader 5's trade layer) on the MetaTrader 5 paper broker: netting and
// hedging accounts, the filling mode the symbol allows, stops with the deal or
// right after it, native and kept stop-limits, the trade server's return codes
// with bounded retries and never a second order after a lost answer, and the
// kept care of 64-bit tickets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "terminal/mql5_terminal.h"
#include "terminal/paper_broker.h"
#include "terminal/paper_broker5.h"
#include "terminal/quorvex_panel5.mqh"

namespace {

constexpr int kMagic = 555;

// EURUSD (bid 1.10000, ask 1.10010) on a MetaTrader 5 paper account; the
// paper terminal's time passes only when the expert advisor sleeps.
class ExpertAdvisor5 : public ::testing::Test {
protected:
    ExpertAdvisor5() : terminalBefore_(SetCurrentBroker(&terminal_)), brokerBefore_(SetCurrentBroker5(&broker_)) {
        terminal_.SetVirtualTime(true);
        terminal_.SetChartHandle(4242);
        PaperSymbol unused;
        terminal_.AddSymbol("EURUSD", unused);
        broker_.AddSymbol("EURUSD", PaperSymbol5{});
        broker_.SetQuote("EURUSD", 1.10000, 1.10010);
    }
    ~ExpertAdvisor5() override {
        SetCurrentBroker5(brokerBefore_);
        SetCurrentBroker(terminalBefore_);
    }

    void Start(bool hedging) {
        broker_.SetHedging(hedging);
        ASSERT_TRUE(QpInit(state_, "EURUSD", kMagic, 10, false));
    }
    PaperSymbol5& Terms() { return const_cast<PaperSymbol5&>(*broker_.Find("EURUSD")); }
    std::string Command(const std::string& text) {
        const std::string answer = QpAnswer(state_, text);
        EXPECT_EQ(answer.substr(0, 2), "U#") << text;
        return terminal_.Journal().empty() ? "" : terminal_.Journal().back();
    }
    void Quote(double bid, double ask) {
        broker_.SetQuote("EURUSD", bid, ask);
        QpLookAfter(state_);
    }
    double NetVolume() const {
        double net = 0;
        for (const auto& position : broker_.Positions())
            net += position.type == POSITION_TYPE_BUY ? position.volume : -position.volume;
        return net;
    }
    int Requests(int action) const {
        int count = 0;
        for (const auto& request : broker_.Requests()) count += request.action == action ? 1 : 0;
        return count;
    }

    PaperBroker terminal_;
    PaperBroker5 broker_;
    PaperBroker* terminalBefore_;
    PaperBroker5* brokerBefore_;
    QpState state_;
};

const char* const kBuy = "BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$";

// Netting: deals add to the one position of the symbol, reduce it and turn
// it; CLOSE_* closes the percentage of the net position. Hedging: every deal
// has its own position, and CLOSE_* closes the percentage of each.
TEST_F(ExpertAdvisor5, NettingAndHedgingAccountsHoldAndCloseTheirPositionsAsTheTerminalDoes) {
    Start(false);
    Command(kBuy);
    Command(kBuy);
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_NEAR(broker_.Positions()[0].volume, 0.20, 1e-9);
    EXPECT_NE(QpPositionRecords(state_).find("V;0.20#"), std::string::npos);
    Command("SELL:1.10000:0.05:0.0:0.0:0.0:0.0:0.0$");
    EXPECT_NEAR(NetVolume(), 0.15, 1e-9);
    const std::string closed = Command("CLOSE_ALL:50.00$");
    EXPECT_NE(closed.find("closed 0.07 lots of 1 of 1 positions"), std::string::npos) << closed;
    EXPECT_NEAR(NetVolume(), 0.08, 1e-9);
    Command("SELL:1.10000:0.20:0.0:0.0:0.0:0.0:0.0$");  // turns the position
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_NEAR(NetVolume(), -0.12, 1e-9);
    Command("CLOSE_SYMBOL:100.00$");
    EXPECT_TRUE(broker_.Positions().empty());
    // Two deals with trailing stops make one position, looked after once, with the last settings.
    Command("BUY:1.10010:0.10:0.0:0.0:20.0:0.0:0.0$");
    Command("BUY:1.10010:0.10:0.0:0.0:30.0:0.0:0.0$");
    ASSERT_EQ(broker_.Positions().size(), 1u);
    ASSERT_EQ(state_.cared, 1);
    EXPECT_EQ(state_.care[0].ticket, broker_.Positions()[0].ticket);
    EXPECT_EQ(state_.care[0].trailing, 30.0);
    Command("CLOSE_SYMBOL:100.00$");

    broker_.SetHedging(true);
    Command(kBuy);
    Command("SELL:1.10000:0.30:0.0:0.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.Positions().size(), 2u);  // a sell does not reduce the buy
    EXPECT_NE(QpPositionRecords(state_).find("V;-0.20#"), std::string::npos);
    const std::string half = Command("CLOSE_ALL:50.00$");
    EXPECT_NE(half.find("closed 0.20 lots of 2 of 2 positions"), std::string::npos) << half;
    ASSERT_EQ(broker_.Positions().size(), 2u);
    EXPECT_NEAR(broker_.Positions()[0].volume, 0.05, 1e-9);
    EXPECT_NEAR(broker_.Positions()[1].volume, 0.15, 1e-9);
}

// Every request carries a filling mode the symbol allows: the classic
// failure is 10030 for a mode it does not.
TEST_F(ExpertAdvisor5, OrdersGoWithAFillingModeTheSymbolAllows) {
    struct Case {
        int flags;
        int execution;
        int expected;
    };
    const Case cases[] = {
        {SYMBOL_FILLING_FOK, SYMBOL_TRADE_EXECUTION_INSTANT, ORDER_FILLING_FOK},
        {SYMBOL_FILLING_IOC, SYMBOL_TRADE_EXECUTION_MARKET, ORDER_FILLING_IOC},
        {SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC, SYMBOL_TRADE_EXECUTION_MARKET, ORDER_FILLING_FOK},
        {0, SYMBOL_TRADE_EXECUTION_INSTANT, ORDER_FILLING_RETURN},
    };
    Start(true);
    for (const Case& c : cases) {
        Terms().filling = c.flags;
        Terms().execution = c.execution;
        const std::size_t before = broker_.Positions().size();
        const std::string line = Command(kBuy);
        EXPECT_EQ(broker_.Positions().size(), before + 1) << line;
        EXPECT_EQ(broker_.Requests().back().type_filling, c.expected) << line;
        EXPECT_EQ(line.find("10030"), std::string::npos) << line;
    }
}

// Stops go with the deal where the execution takes them; on an exchange they
// are set right after the fill, measured from it; a refusal leaves the trader
// alerted and the stops sent again until they hold.
TEST_F(ExpertAdvisor5, StopsGoWithTheDealOrRightAfterTheFillAndAreNeverSilentlyMissing) {
    Start(true);
    const std::string instant = Command("BUY:1.10010:0.10:20.0:30.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_NEAR(broker_.Positions()[0].stopLoss, 1.09990, 1e-9) << instant;
    EXPECT_EQ(Requests(TRADE_ACTION_SLTP), 0);
    EXPECT_NEAR(broker_.Requests().back().sl, 1.09990, 1e-9);

    Terms().execution = SYMBOL_TRADE_EXECUTION_EXCHANGE;
    Terms().filling = SYMBOL_FILLING_IOC;
    const std::string exchange = Command("BUY:1.10010:0.10:20.0:30.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.Positions().size(), 2u);
    EXPECT_EQ(broker_.Requests()[broker_.Requests().size() - 2].sl, 0.0);
    EXPECT_EQ(Requests(TRADE_ACTION_SLTP), 1);
    EXPECT_NEAR(broker_.Positions()[1].stopLoss, 1.09990, 1e-9) << exchange;
    EXPECT_NEAR(broker_.Positions()[1].takeProfit, 1.10040, 1e-9) << exchange;

    broker_.FailNext(100, TRADE_RETCODE_INVALID_STOPS, PaperAction5::kStops);
    const std::string refused = Command("BUY:1.10010:0.10:20.0:0.0:0.0:0.0:0.0$");
    EXPECT_NE(refused.find("ITS STOPS ARE NOT SET YET"), std::string::npos) << refused;
    EXPECT_EQ(terminal_.Alerts().size(), 1u);
    EXPECT_EQ(state_.guarded, 1);
    // The refusals end: the next try after the wait sets them, and says so.
    broker_.ClearFailures();
    QpLookAfter(state_);
    EXPECT_EQ(state_.guarded, 1);  // not before the wait
    terminal_.Sleep(QP_BACKOFF_MS);
    QpLookAfter(state_);
    EXPECT_EQ(state_.guarded, 0);
    EXPECT_NEAR(broker_.Positions()[2].stopLoss, 1.09990, 1e-9);
    EXPECT_NE(terminal_.Journal().back().find("has its stops now"), std::string::npos);
}

// The terminal may show a deal's new position a moment after the answer
// (the paper broker's show delay, on the terminal's clock). The expert
// advisor waits about 100 ms for it: a position that shows meanwhile gets its
// stops at once (set after the fill on an exchange) and its trailing stop.
// One that shows later is told to the trader with one alert, never ordered
// twice nor taken for a net position the deal closed, and looked after all
// the same: once it shows, the stops it lacks are set and its trailing stop
// moves. A deal that did close the net position says so, without an alert.
TEST_F(ExpertAdvisor5, APositionTheTerminalShowsLateIsNeverOrderedTwiceAndGetsItsStopsOnceItShows) {
    struct Case {
        const char* name;
        bool hedging;
        int execution;
        int showDelayMs;
        const char* says;
    };
    const Case cases[] = {
        {"hedging, exchange, shows within the wait", true, SYMBOL_TRADE_EXECUTION_EXCHANGE, 60, ", stop-loss 1.09990"},
        {"netting, exchange, shows within the wait", false, SYMBOL_TRADE_EXECUTION_EXCHANGE, 60, ", stop-loss 1.09990"},
        {"hedging, stops with the deal, shows late", true, SYMBOL_TRADE_EXECUTION_INSTANT, 1000,
         "does not show in the terminal yet; its stops went with the deal"},
        {"hedging, exchange, shows late", true, SYMBOL_TRADE_EXECUTION_EXCHANGE, 1000,
         "does not show in the terminal yet; ITS STOPS ARE NOT SET YET"},
        {"netting, exchange, shows late", false, SYMBOL_TRADE_EXECUTION_EXCHANGE, 1000,
         "does not show in the terminal yet; ITS STOPS ARE NOT SET YET"},
    };
    Start(true);
    Quote(1.10000, 1.10010);
    terminal_.Sleep(QP_SETTLE_MS);  // long connected: a ticket that does not show may be forgotten
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaperBroker5 fresh;
        PaperSymbol5 terms;
        terms.execution = c.execution;
        terms.filling = SYMBOL_FILLING_IOC;
        fresh.AddSymbol("EURUSD", terms);
        fresh.SetQuote("EURUSD", 1.10000, 1.10010);
        fresh.SetHedging(c.hedging);
        fresh.SetPositionShowDelay(c.showDelayMs);
        SetCurrentBroker5(&fresh);
        const std::size_t alerts = terminal_.Alerts().size();
        state_.cared = 0;
        state_.guarded = 0;
        const bool late = c.showDelayMs > 100;
        const std::string line = Command("BUY:1.10010:0.10:20.0:30.0:15.0:0.0:0.0$");
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(line.find("net position is closed"), std::string::npos) << line;
        EXPECT_EQ(state_.failed, late) << line;
        EXPECT_EQ(terminal_.Alerts().size(), alerts + (late ? 1 : 0)) << line;
        QpLookAfter(state_);  // not shown yet when late: kept
        terminal_.Sleep(c.showDelayMs);
        fresh.SetQuote("EURUSD", 1.10030, 1.10040);  // shows now, 20 points up: the stop trails 15 behind
        QpLookAfter(state_);
        int deals = 0;
        for (const auto& request : fresh.Requests()) deals += request.action == TRADE_ACTION_DEAL ? 1 : 0;
        ASSERT_EQ(fresh.Positions().size(), 1u) << line;
        const PaperPosition5 position = fresh.Positions()[0];
        SetCurrentBroker5(&broker_);
        EXPECT_EQ(deals, 1) << line;
        EXPECT_NE(line.find("position " + std::to_string(position.ticket)), std::string::npos) << line;
        EXPECT_NEAR(position.stopLoss, 1.10015, 1e-9) << line;
        EXPECT_NEAR(position.takeProfit, 1.10040, 1e-9) << line;
        EXPECT_EQ(state_.guarded, 0) << line;
        ASSERT_EQ(state_.cared, 1) << line;
        EXPECT_EQ(state_.care[0].ticket, position.ticket);
        EXPECT_EQ(terminal_.Alerts().size(), alerts + (late ? 1 : 0)) << line;
    }

    // A sell of the whole net position closes it: nothing is missing.
    PaperBroker5 netting;
    netting.AddSymbol("EURUSD", PaperSymbol5{});
    netting.SetQuote("EURUSD", 1.10000, 1.10010);
    SetCurrentBroker5(&netting);
    Command(kBuy);
    netting.SetPositionShowDelay(1000);
    const std::size_t alerts = terminal_.Alerts().size();
    const std::string closed = Command("SELL:1.10000:0.10:0.0:0.0:0.0:0.0:0.0$");
    SetCurrentBroker5(&broker_);
    EXPECT_NE(closed.find("the net position is closed"), std::string::npos) << closed;
    EXPECT_TRUE(netting.Positions().empty());
    EXPECT_EQ(terminal_.Alerts().size(), alerts) << closed;
}

// A pending order that fills leaves the terminal's order list at once, and
// its position may show a moment later: its trailing stop waits for it, and
// is not taken for a closed position's.
TEST_F(ExpertAdvisor5, APendingOrdersCareWaitsForItsPositionToShow) {
    Start(true);
    Quote(1.10000, 1.10010);
    terminal_.Sleep(QP_SETTLE_MS);  // long connected: a ticket that is gone is forgotten
    const std::string placed = Command("LIMIT_BUY:1.09900:0.10:0.0:0.0:10.0:0.0:0.0$");
    ASSERT_EQ(broker_.Orders().size(), 1u) << placed;
    const ulong order = broker_.Orders()[0].ticket;
    broker_.SetPositionShowDelay(1500);
    Quote(1.09890, 1.09900);  // fills; its position does not show yet
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_EQ(broker_.Positions()[0].ticket, order);
    Quote(1.09890, 1.09900);
    terminal_.Sleep(1000);
    Quote(1.09890, 1.09900);
    ASSERT_EQ(state_.cared, 1) << terminal_.Journal().back();
    terminal_.Sleep(1000);
    Quote(1.09910, 1.09920);  // shows, 10 points in profit: the stop follows 10 behind the bid
    EXPECT_NEAR(broker_.Positions()[0].stopLoss, 1.09900, 1e-9) << terminal_.Journal().back();
}

// On a netting account a pending order that fills while the symbol's
// position is open goes into that position, which keeps its own ticket: the
// order's trailing stop goes on with the position instead of ending as a
// closed position's.
TEST_F(ExpertAdvisor5, ANettingOrdersCareGoesOnWithThePositionItFilledInto) {
    Start(false);
    Quote(1.10000, 1.10010);
    terminal_.Sleep(QP_SETTLE_MS);  // long connected: a ticket that is gone is forgotten
    Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.Positions().size(), 1u);
    const ulong position = broker_.Positions()[0].ticket;
    const std::string placed = Command("LIMIT_BUY:1.09900:0.10:0.0:0.0:10.0:0.0:0.0$");
    ASSERT_EQ(broker_.Orders().size(), 1u) << placed;
    Quote(1.09890, 1.09900);  // fills into the open position
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_EQ(broker_.Positions()[0].ticket, position);
    EXPECT_NEAR(broker_.Positions()[0].volume, 0.20, 1e-9);
    Quote(1.09890, 1.09900);
    ASSERT_EQ(state_.cared, 1) << terminal_.Journal().back();
    EXPECT_EQ(state_.care[0].ticket, position);
    // In profit at the average price: the stop follows 10 points behind the
    // bid, also when the server refuses the first move (it is sent again).
    broker_.FailNext(1, TRADE_RETCODE_INVALID_STOPS, PaperAction5::kStops);
    Quote(1.10080, 1.10090);
    EXPECT_EQ(broker_.Positions()[0].stopLoss, 0.0);
    terminal_.Sleep(QP_BACKOFF_MS);
    Quote(1.10080, 1.10090);
    EXPECT_NEAR(broker_.Positions()[0].stopLoss, 1.10070, 1e-9) << terminal_.Journal().back();
}

// The trade server's return codes: a requote is tried again at the new
// price; off quotes as well, at most four times within two seconds; a
// lasting refusal (automated trading off in the terminal) once; each says
// what the server answered.
TEST_F(ExpertAdvisor5, ReturnCodesAreRetriedOnlyWhenTheyMayPassAndAlwaysReported) {
    struct Case {
        const char* name;
        int retcode;
        int failures;
        bool tradeAllowed;
        int requests;
        bool filled;
        const char* says;
    };
    const Case cases[] = {
        {"requote", TRADE_RETCODE_REQUOTE, 1, true, 2, true, "bought 0.10"},
        {"off quotes, lasting", TRADE_RETCODE_PRICE_OFF, 100, true, QP_ATTEMPTS, false, "off quotes (10021)"},
        {"too many requests", TRADE_RETCODE_TOO_MANY_REQUESTS, 2, true, 3, true, "bought 0.10"},
        {"rejected", TRADE_RETCODE_REJECT, 100, true, 1, false, "request rejected (10006)"},
        {"not enough money", TRADE_RETCODE_NO_MONEY, 100, true, 1, false, "not enough money (10019)"},
        {"autotrading off", 0, 0, false, 1, false, "automated trading is not allowed in the terminal (10027)"},
        {"market closed", TRADE_RETCODE_MARKET_CLOSED, 100, true, 1, false, "market closed (10018)"},
        {"invalid request", TRADE_RETCODE_INVALID, 100, true, 1, false, "invalid request (10013)"},
        {"invalid volume", TRADE_RETCODE_INVALID_VOLUME, 100, true, 1, false, "invalid volume (10014)"},
        {"invalid price", TRADE_RETCODE_INVALID_PRICE, 100, true, 1, false, "invalid price (10015)"},
        {"invalid stops", TRADE_RETCODE_INVALID_STOPS, 100, true, 1, false, "invalid stops (10016)"},
        {"trade disabled", TRADE_RETCODE_TRADE_DISABLED, 100, true, 1, false, "trade disabled (10017)"},
        {"filling refused", TRADE_RETCODE_INVALID_FILL, 100, true, 1, false,
         "filling mode not allowed for the symbol (10030)"},
    };
    Start(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaperBroker5 fresh;
        fresh.AddSymbol("EURUSD", PaperSymbol5{});
        fresh.SetQuote("EURUSD", 1.10000, 1.10010);
        fresh.SetHedging(true);
        fresh.SetTradeAllowed(c.tradeAllowed);
        if (c.failures > 0) fresh.FailNext(c.failures, c.retcode, PaperAction5::kDeal);
        SetCurrentBroker5(&fresh);
        const std::string line = Command(kBuy);
        SetCurrentBroker5(&broker_);
        EXPECT_EQ(fresh.TradeRequests(), c.requests) << line;
        EXPECT_EQ(fresh.Positions().size(), c.filled ? 1u : 0u) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
    }
}

// A requote moves the market: the next try goes at the new price, and not
// at all once the market left the slippage of the price the panel showed.
TEST_F(ExpertAdvisor5, ARequoteIsTriedAgainAtTheNewPriceWithinTheSlippage) {
    Start(true);
    broker_.FailNext(1, TRADE_RETCODE_REQUOTE, PaperAction5::kDeal);
    broker_.SetRequestHook([this](const MqlTradeRequest&) {
        if (broker_.TradeRequests() == 1) broker_.SetQuote("EURUSD", 1.10005, 1.10015);
    });
    Command(kBuy);
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_NEAR(broker_.Positions()[0].openPrice, 1.10015, 1e-9);
    EXPECT_NEAR(broker_.Requests().back().price, 1.10015, 1e-9);

    broker_.FailNext(1, TRADE_RETCODE_REQUOTE, PaperAction5::kDeal);
    broker_.SetRequestHook([this](const MqlTradeRequest&) { broker_.SetQuote("EURUSD", 1.10100, 1.10110); });
    const std::string far = Command("BUY:1.10015:0.10:0.0:0.0:0.0:0.0:0.0$");
    EXPECT_EQ(broker_.Positions().size(), 1u) << far;
    EXPECT_NE(far.find("refused: requote (10004)"), std::string::npos) << far;
}

// An answer that may hide a fill (timeout, no connection) is looked up in
// the account before anything is sent again: the deal found is taken, and
// when none shows nothing is sent again and the trader is alerted.
TEST_F(ExpertAdvisor5, ALostAnswerIsLookedUpBeforeAnyResendAndNeverMakesASecondOrder) {
    struct Case {
        const char* name;
        int retcode;
        bool carriedOut;
        bool hedging;
        const char* command;
        std::size_t positions;
        std::size_t orders;
        const char* says;
    };
    Start(true);
    const Case cases[] = {
        {"timeout after the deal, hedging", TRADE_RETCODE_TIMEOUT, true, true, kBuy, 1, 0, "bought 0.10"},
        {"no connection after the deal, netting", TRADE_RETCODE_CONNECTION, true, false, kBuy, 1, 0, "bought 0.10"},
        {"timeout, nothing done", TRADE_RETCODE_TIMEOUT, false, true, kBuy, 0, 0, "it is not sent again"},
        {"pending order placed", TRADE_RETCODE_TIMEOUT, true, true, "LIMIT_BUY:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$", 0, 1,
         "placed a buy limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaperBroker5 fresh;
        fresh.AddSymbol("EURUSD", PaperSymbol5{});
        fresh.SetQuote("EURUSD", 1.10000, 1.10010);
        fresh.SetHedging(c.hedging);
        fresh.FailNext(1, c.retcode, PaperAction5::kAny, c.carriedOut);
        SetCurrentBroker5(&fresh);
        const std::size_t alerts = terminal_.Alerts().size();
        const std::string line = Command(c.command);
        SetCurrentBroker5(&broker_);
        EXPECT_EQ(fresh.TradeRequests(), 1) << line;
        EXPECT_EQ(fresh.Positions().size(), c.positions) << line;
        EXPECT_EQ(fresh.Orders().size(), c.orders) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(terminal_.Alerts().size() - alerts, c.carriedOut ? 0u : 1u) << line;
    }
}

// A close of another expert advisor's position whose answer was lost is
// looked up by that position's deal: it counts as done, and is not sent again.
TEST_F(ExpertAdvisor5, ALostAnswerToACloseIsLookedUpAndCountsAsDone) {
    Start(true);
    MqlTradeRequest other{};
    other.action = TRADE_ACTION_DEAL;
    other.symbol = "EURUSD";
    other.type = ORDER_TYPE_BUY;
    other.volume = 0.20;
    other.price = 1.10010;
    other.magic = 1;
    MqlTradeResult result{};
    ASSERT_TRUE(OrderSend(other, result));
    broker_.FailNext(1, TRADE_RETCODE_TIMEOUT, PaperAction5::kDeal, true);
    const std::string half = Command("CLOSE_ALL:50$");
    EXPECT_NE(half.find("closed 0.10 lots of 1 of 1 positions"), std::string::npos) << half;
    broker_.FailNext(1, TRADE_RETCODE_CONNECTION, PaperAction5::kDeal, true);
    const std::string rest = Command("CLOSE_ALL:100$");
    EXPECT_NE(rest.find("closed 0.10 lots of 1 of 1 positions"), std::string::npos) << rest;
    EXPECT_EQ(Requests(TRADE_ACTION_DEAL), 3);
    EXPECT_TRUE(broker_.Positions().empty());
    EXPECT_TRUE(terminal_.Alerts().empty());
}

// STOPLIMIT_*: the terminal's own stop-limit order where the symbol's order
// mode allows it (triggered past the stop level, its limit at the price);
// otherwise kept by the expert advisor as on MetaTrader 4, and placed as a
// limit once the market passes it. DELETE_STOPLIMITS_* removes both kinds.
TEST_F(ExpertAdvisor5, StopLimitsAreTheTerminalsOwnWhereTheSymbolTakesThemElseKept) {
    Start(true);
    Terms().stopLevel = 5;
    const std::string native = Command("STOPLIMIT_BUY:1.10100:0.10:20.0:0.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.Orders().size(), 1u) << native;
    const PaperOrder5 order = broker_.Orders()[0];
    EXPECT_EQ(order.type, ORDER_TYPE_BUY_STOP_LIMIT);
    EXPECT_NEAR(order.price, 1.10106, 1e-9);
    EXPECT_NEAR(order.stopLimit, 1.10100, 1e-9);
    EXPECT_NEAR(order.stopLoss, 1.10080, 1e-9);
    EXPECT_EQ(state_.stopLimits, 0);
    broker_.SetQuote("EURUSD", 1.10100, 1.10110);  // triggers: a buy limit at 1.10100
    ASSERT_EQ(broker_.Orders().size(), 1u);
    EXPECT_EQ(broker_.Orders()[0].type, ORDER_TYPE_BUY_LIMIT);
    broker_.SetQuote("EURUSD", 1.10090, 1.10100);  // fills
    EXPECT_EQ(broker_.Positions().size(), 1u);

    Terms().orderMode &= ~SYMBOL_ORDER_STOP_LIMIT;
    const std::string kept = Command("STOPLIMIT_SELL:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$");
    EXPECT_NE(kept.find("kept a sell stop-limit"), std::string::npos) << kept;
    EXPECT_EQ(state_.stopLimits, 1);
    EXPECT_TRUE(broker_.Orders().empty());
    Quote(1.09890, 1.09900);  // passed by more than the stop level
    ASSERT_EQ(broker_.Orders().size(), 1u);
    EXPECT_EQ(broker_.Orders()[0].type, ORDER_TYPE_SELL_LIMIT);
    EXPECT_EQ(state_.stopLimits, 0);

    Terms().orderMode |= SYMBOL_ORDER_STOP_LIMIT;
    Command("STOPLIMIT_BUY:1.10100:0.10:0.0:0.0:0.0:0.0:0.0$");
    Terms().orderMode &= ~SYMBOL_ORDER_STOP_LIMIT;
    Command("STOPLIMIT_BUY:1.10100:0.10:0.0:0.0:0.0:0.0:0.0$");
    const std::string deleted = Command("DELETE_STOPLIMITS_BUY:123$");
    EXPECT_NE(deleted.find("deleted 1 of 1 pending orders; deleted 1 stop-limit orders"), std::string::npos) << deleted;
    ASSERT_EQ(broker_.Orders().size(), 1u);  // the sell limit stays

    // The terminal's own stop-limits are every chart's to see: _ON_SYMBOL
    // removes the chart symbol's, _ALL every symbol's, as DELETE_PENDINGS_*.
    PaperSymbol unused;
    terminal_.AddSymbol("GBPUSD", unused);
    broker_.AddSymbol("GBPUSD", PaperSymbol5{});
    broker_.SetQuote("GBPUSD", 1.25000, 1.25010);
    QpState gbpusd;
    ASSERT_TRUE(QpInitOnChart(gbpusd, "GBPUSD", kMagic, 10, false, 5));
    QpAnswer(gbpusd, "STOPLIMIT_BUY:1.25100:0.10:0.0:0.0:0.0:0.0:0.0$");
    const std::string other = terminal_.Journal().back();
    Terms().orderMode |= SYMBOL_ORDER_STOP_LIMIT;
    const std::string placed = Command("STOPLIMIT_SELL:1.09700:0.10:0.0:0.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.Orders().size(), 3u) << other << "\n" << placed;
    Command("DELETE_STOPLIMITS_ON_SYMBOL:123$");
    ASSERT_EQ(broker_.Orders().size(), 2u);
    EXPECT_EQ(broker_.Orders()[1].symbol, "GBPUSD");
    Command("DELETE_STOPLIMITS_ALL:123$");
    ASSERT_EQ(broker_.Orders().size(), 1u);
    EXPECT_EQ(broker_.Orders()[0].type, ORDER_TYPE_SELL_LIMIT);
}

// A kept stop-limit whose limit order's answer was lost stays kept, and the
// order is looked for before anything is sent again: one that shows later is
// taken, never a second one sent.
TEST_F(ExpertAdvisor5, AKeptStopLimitWhoseAnswerWasLostIsNeverPlacedTwice) {
    Start(true);
    Terms().orderMode &= ~SYMBOL_ORDER_STOP_LIMIT;
    Command("STOPLIMIT_BUY:1.10100:0.10:0.0:0.0:0.0:0.0:0.0$");
    ASSERT_EQ(state_.stopLimits, 1);
    broker_.FailNext(1, TRADE_RETCODE_TIMEOUT, PaperAction5::kPending);
    Quote(1.10110, 1.10120);
    EXPECT_EQ(Requests(TRADE_ACTION_PENDING), 1);
    EXPECT_EQ(state_.stopLimits, 1);  // kept
    EXPECT_EQ(terminal_.Alerts().size(), 1u);
    // The server did place it after all; it shows now.
    MqlTradeRequest late{};
    late.action = TRADE_ACTION_PENDING;
    late.symbol = "EURUSD";
    late.type = ORDER_TYPE_BUY_LIMIT;
    late.volume = 0.10;
    late.price = 1.10100;
    late.magic = kMagic;
    MqlTradeResult result{};
    ASSERT_TRUE(OrderSend(late, result));
    terminal_.Sleep(QP_BACKOFF_MS);
    Quote(1.10110, 1.10120);
    EXPECT_EQ(Requests(TRADE_ACTION_PENDING), 2);  // the test's own, none more
    EXPECT_EQ(broker_.Orders().size(), 1u);
    EXPECT_EQ(state_.stopLimits, 0);
    EXPECT_NE(terminal_.Journal().back().find("placed a buy limit"), std::string::npos) << terminal_.Journal().back();
}

// Trailing stop and breakeven on a position whose ticket needs 64 bits; the
// care is kept per account, symbol and magic number and survives a restart
// with the ticket exact; a pending order's care starts once it fills.
TEST_F(ExpertAdvisor5, CareFollowsA64BitTicketAndSurvivesARestart) {
    Start(true);
    Command("BUY:1.10010:0.10:0.0:0.0:20.0:0.0:0.0$");
    ASSERT_EQ(broker_.Positions().size(), 1u);
    const ulong ticket = broker_.Positions()[0].ticket;
    ASSERT_GT(ticket, 0xFFFFFFFFull);
    QpDeinit(state_);
    state_ = QpState{};
    QpState& restarted = state_;
    ASSERT_TRUE(QpInit(restarted, "EURUSD", kMagic, 10, false));
    ASSERT_EQ(restarted.cared, 1);
    EXPECT_EQ(restarted.care[0].ticket, ticket);
    broker_.SetQuote("EURUSD", 1.10030, 1.10040);  // 30 points up: the stop follows 20 behind the bid
    QpLookAfter(restarted);
    EXPECT_NEAR(broker_.Positions()[0].stopLoss, 1.10010, 1e-9);
    broker_.SetQuote("EURUSD", 1.10020, 1.10030);  // back: the stop stays
    QpLookAfter(restarted);
    EXPECT_NEAR(broker_.Positions()[0].stopLoss, 1.10010, 1e-9);

    Command("CLOSE_ALL:100$");
    const std::string placed = Command("LIMIT_BUY:1.09900:0.10:0.0:0.0:0.0:10.0:50.0$");
    ASSERT_EQ(broker_.Orders().size(), 1u) << placed;
    const ulong order = broker_.Orders()[0].ticket;
    broker_.SetQuote("EURUSD", 1.09890, 1.09900);  // fills: the position takes the order's ticket
    ASSERT_EQ(broker_.Positions().size(), 1u);
    EXPECT_EQ(broker_.Positions()[0].ticket, order);
    broker_.SetQuote("EURUSD", 1.09910, 1.09920);  // 20 points in profit: breakeven locks half of 10
    QpLookAfter(restarted);
    EXPECT_NEAR(broker_.Positions()[0].stopLoss, 1.09905, 1e-9);
}

}  // namespace

// Loss prevention type 2 counts only trading: deposits and withdrawals move
// its highest equity, also one booked with an older time (made while the
// terminal was offline). The account's history, however long, is looked
// through only for a while after the balance moved, not on every tick.
TEST_F(ExpertAdvisor5, LossPreventionType2CountsDepositsWithoutSelectingTheWholeHistoryOnEveryTick) {
    Start(true);
    for (int i = 0; i < 2000; ++i) broker_.Deposit(0);  // a long account history
    broker_.PassTime(30 * 86400);
    Command("TYPE_2:10.0:1$");
    Command("BUY:1.10010:1.00:0.0:0.0:0.0:0.0:0.0$");
    const double peak = state_.peakEquity;
    terminal_.Sleep(6000);
    HistorySelect(0, 0);  // selects nothing: what a tick selects shows below
    Quote(1.10000, 1.10010);
    EXPECT_EQ(HistoryDealsTotal(), 0) << "the whole history was selected on a tick";

    const std::pair<double, long long> withdrawals[] = {
        {-5000, 0},                              // now
        {-1000, broker_.Now() - 5 * 86400},      // booked five days back
    };
    double moved = 0;
    for (const auto& withdrawal : withdrawals) {
        broker_.Deposit(withdrawal.first, withdrawal.second);
        moved += withdrawal.first;
        Quote(1.10000, 1.10010);
        EXPECT_EQ(broker_.Positions().size(), 1u) << "a withdrawal taken for a loss";
        EXPECT_NEAR(state_.peakEquity, peak + moved, 1e-6);
        terminal_.Sleep(6000);
        Quote(1.10000, 1.10010);
    }
    HistorySelect(0, 0);
    Quote(1.10000, 1.10010);
    EXPECT_EQ(HistoryDealsTotal(), 0) << "the history is still looked through";

    Quote(1.03600, 1.03610);  // 640 lost of about 4,000: above 10%
    EXPECT_EQ(broker_.Positions().size(), 0u);
}
