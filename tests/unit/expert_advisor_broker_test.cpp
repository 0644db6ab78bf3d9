// The expert advisor's logic against a paper broker that refuses as trade
// servers do: no position left silently without its stops, bounded retries
// and never an order sent twice, no lost stop-limit, state per account and
// chart, care that survives a restart and a partial close, the broker's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "terminal/mql4_terminal.h"
#include "terminal/paper_broker.h"
#include "terminal/quorvex_panel.mqh"

namespace {

constexpr int kMagic = 777;

// EURUSD (bid 1.10000, ask 1.10010) on a paper account whose time passes only
// when the expert advisor sleeps or the test moves it on.
class BrokerRefusals : public ::testing::Test {
protected:
    BrokerRefusals() : before_(SetCurrentBroker(&broker_)) {
        broker_.SetVirtualTime(true);
        PaperSymbol eurusd;
        broker_.AddSymbol("EURUSD", eurusd);
        broker_.SetQuote("EURUSD", 1.10000, 1.10010);
    }
    ~BrokerRefusals() override { SetCurrentBroker(before_); }

    void Start() { ASSERT_TRUE(QpInit(state_, "EURUSD", kMagic, 10, false)); }
    PaperSymbol& Terms() { return const_cast<PaperSymbol&>(*broker_.Find("EURUSD")); }

    std::string Command(const std::string& text) {
        const std::string answer = QpAnswer(state_, text);
        EXPECT_EQ(answer.substr(0, 2), "U#") << text;
        for (auto line = broker_.Journal().rbegin(); line != broker_.Journal().rend(); ++line)
            if (line->find(" => ") != std::string::npos) return *line;
        return "";
    }
    void Quote(double bid, double ask) {
        broker_.SetQuote("EURUSD", bid, ask);
        QpLookAfter(state_);
    }
    // Time passes in the terminal (no request).
    void Wait(int milliseconds) { broker_.Sleep(milliseconds); }
    int Positions() const {
        int count = 0;
        for (const PaperOrder& order : broker_.OpenOrders())
            count += order.symbol == "EURUSD" && order.type <= OP_SELL ? 1 : 0;
        return count;
    }
    const PaperOrder* Order(int ticket) const {
        for (const PaperOrder& order : broker_.OpenOrders())
            if (order.ticket == ticket) return &order;
        return nullptr;
    }
    int JournalLinesWith(const std::string& part) const {
        int count = 0;
        for (const std::string& line : broker_.Journal()) count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    PaperBroker broker_;
    PaperBroker* before_;
    QpState state_;
};

// A position never stays without the stops its command asked for without the
// trader being told, and they are sent again until they hold.
TEST_F(BrokerRefusals, APositionGetsItsStopsOrTheTraderIsAlertedAndTheyAreSentAgain) {
    struct Case {
        const char* name;
        bool marketExecution;
        int modifyError, modifyRefusals;  // injected into the OrderModify after the fill
        bool stopsAtOnce;                 // the position holds both stops when the command returns
        int alerts;
    };
    const Case cases[] = {
        {"instant execution: the order carries them", false, ERR_INVALID_STOPS, 100, true, 0},
        {"market execution: set after the fill", true, 0, 0, true, 0},
        {"market execution: busy twice, then set", true, ERR_TRADE_CONTEXT_BUSY, 2, true, 0},
        {"market execution: refused for now", true, ERR_INVALID_STOPS, 3, false, 1},
        {"market execution: off quotes longer than the retries", true, ERR_OFF_QUOTES, 6, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaperBroker broker;
        PaperBroker* outer = SetCurrentBroker(&broker);
        broker.SetVirtualTime(true);
        PaperSymbol terms;
        terms.marketExecution = c.marketExecution;
        broker.AddSymbol("EURUSD", terms);
        broker.SetQuote("EURUSD", 1.10000, 1.10010);
        QpState state;
        ASSERT_TRUE(QpInit(state, "EURUSD", kMagic, 10, false));
        if (c.modifyRefusals > 0) broker.FailNext(c.modifyRefusals, c.modifyError, PaperRequest::kModify);
        QpAnswer(state, "BUY:1.10010:0.10:20.0:40.0:0.0:0.0:0.0$");
        ASSERT_EQ(broker.OpenOrders().size(), 1u);
        const int ticket = broker.OpenOrders()[0].ticket;
        const auto stops = [&] {
            const PaperOrder& order = broker.OpenOrders()[0];
            return std::fabs(order.stopLoss - 1.09990) < 1e-9 && std::fabs(order.takeProfit - 1.10050) < 1e-9;
        };
        EXPECT_EQ(stops(), c.stopsAtOnce);
        EXPECT_EQ(static_cast<int>(broker.Alerts().size()), c.alerts);
        if (!c.stopsAtOnce) {
            EXPECT_NE(broker.Journal().back().find("ITS STOPS ARE NOT SET YET"), std::string::npos) << broker.Journal().back();
            EXPECT_NE(broker.Alerts()[0].find("ticket " + std::to_string(ticket)), std::string::npos);
            EXPECT_FALSE(broker.Sounds().empty());  // the click sounded too
            // Later ticks send them again, at most once a second, until they hold; the alert is not repeated.
            for (int tick = 0; tick < 50 && !stops(); ++tick) {
                broker.Sleep(100);
                broker.SetQuote("EURUSD", 1.10000, 1.10010);
                QpLookAfter(state);
            }
            EXPECT_TRUE(stops());
            EXPECT_EQ(broker.Alerts().size(), 1u);
            EXPECT_EQ(state.guarded, 0);
        }
        SetCurrentBroker(outer);
    }
}

// Stops the broker cannot take are refused before anything is sent, with the reason.
TEST_F(BrokerRefusals, StopsTheBrokerCannotTakeAreRefusedBeforeSending) {
    struct Case {
        int stopLevel;
        const char* command;
        const char* journal;
    };
    const Case cases[] = {
        // 10 points from the ask are 0 from the bid: inside the spread.
        {0, "BUY:1.10010:0.10:10.0:0.0:0.0:0.0:0.0$", "stop-loss 1.10000 is 0 points from the bid"},
        {20, "BUY:1.10010:0.10:25.0:0.0:0.0:0.0:0.0$", "at least 20 (the broker's stop level"},
        {20, "SELL:1.10000:0.10:0.0:15.0:0.0:0.0:0.0$", "sold 0.10 EURUSD at 1.10000, ticket 1, take-profit 1.09985"},  // 25 from the ask: it fits
        {0, "BUY:1.10010:0.10:200000.0:0.0:0.0:0.0:0.0$", "stop-loss would be below a price of 0"},
        {0, "SELL:1.10000:0.10:0.0:200000.0:0.0:0.0:0.0$", "take-profit would be below a price of 0"},
        {20, "LIMIT_BUY:1.09900:0.10:10.0:0.0:0.0:0.0:0.0$", "stop-loss 1.09890 is 10 points from the order's price"},
        {20, "LIMIT_BUY:1.09995:0.10:0.0:0.0:0.0:0.0:0.0$", "must be at least the broker's stop level of 20 points"},
        {20, "STOPLIMIT_BUY:1.10100:0.10:0.0:10.0:0.0:0.0:0.0$", "take-profit 1.10110 is 10 points"},
        {20, "BUY:1.10010:0.10:0.0:0.0:15.0:0.0:0.0$", "trailing stop of 15.0 points is inside the broker's stop level of 20"},
        {0, "BUY:-1.10010:0.10:0.0:0.0:0.0:0.0:0.0$", "the price must not be negative"},
    };
    Start();
    for (const Case& c : cases) {
        Terms().stopLevel = c.stopLevel;
        const int requests = broker_.TradeRequests();
        const std::string line = Command(c.command);
        EXPECT_NE(line.find(c.journal), std::string::npos) << line;
        if (std::string(c.journal).find("sold") == 0) continue;
        EXPECT_NE(line.find("refused"), std::string::npos) << line;
        EXPECT_EQ(broker_.TradeRequests(), requests) << line;
    }
    EXPECT_EQ(state_.stopLimits, 0);
}

// Transient refusals are tried again a few times within a short time, at the
// market's price then, and only while it is within the slippage of the price shown.
TEST_F(BrokerRefusals, TransientRefusalsAreRetriedWithinBoundsLastingOnesAreNot) {
    struct Case {
        int error, refusals;
        bool filled;
        int requests;
    };
    const Case cases[] = {
        {ERR_REQUOTE, 2, true, 3},          {ERR_TRADE_CONTEXT_BUSY, 3, true, 4}, {ERR_OFF_QUOTES, 10, false, 4},
        {ERR_PRICE_CHANGED, 1, true, 2},    {ERR_SERVER_BUSY, 1, true, 2},        {ERR_BROKER_BUSY, 1, true, 2},
        {ERR_TOO_MANY_REQUESTS, 1, true, 2}, {ERR_NOT_ENOUGH_MONEY, 1, false, 1}, {ERR_MARKET_CLOSED, 1, false, 1},
        {ERR_TRADE_DISABLED, 1, false, 1},  {ERR_INVALID_STOPS, 1, false, 1},    {ERR_TRADE_TOO_MANY_ORDERS, 1, false, 1},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        for (const PaperOrder& order : std::vector<PaperOrder>(broker_.OpenOrders())) broker_.Close(order.ticket, order.lots, 1.10000, 0);
        const int requests = broker_.TradeRequests();
        const unsigned started = broker_.TickCount();
        broker_.FailNext(c.refusals, c.error, PaperRequest::kSend);
        const std::string line = Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
        EXPECT_EQ(Positions(), c.filled ? 1 : 0) << line;
        EXPECT_EQ(broker_.TradeRequests() - requests, c.requests) << line;
        EXPECT_LE(broker_.TickCount() - started, 2000u + 1000u) << line;  // the retries' time, and one look
        if (!c.filled) {
            EXPECT_NE(line.find("error " + std::to_string(c.error)), std::string::npos) << line;
        }
        broker_.ClearFailures();
        broker_.SetQuote("EURUSD", 1.10000, 1.10010);
    }
    // A requote while the market runs away: repriced within the slippage (10
    // points) of the price shown, and no further.
    int moves = 0;
    broker_.SetRequestHook([&](PaperRequest) {
        const double step = 0.00006 * ++moves;
        broker_.SetQuote("EURUSD", 1.10000 + step, 1.10010 + step);
    });
    broker_.FailNext(1, ERR_REQUOTE, PaperRequest::kSend);
    for (const PaperOrder& order : std::vector<PaperOrder>(broker_.OpenOrders())) broker_.Close(order.ticket, order.lots, 1.1, 100);
    moves = 0;
    broker_.SetQuote("EURUSD", 1.10000, 1.10010);
    const int requests = broker_.TradeRequests();
    broker_.FailNext(1, ERR_REQUOTE, PaperRequest::kSend);
    broker_.FailNext(1, ERR_REQUOTE, PaperRequest::kSend);
    const std::string line = Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    // Tried at 1.10016 (6 points off) and refused again; the market then is 12 points off: no more.
    EXPECT_EQ(broker_.TradeRequests() - requests, 2) << line;
    EXPECT_EQ(Positions(), 0) << line;
    EXPECT_NE(line.find("requote (error 138)"), std::string::npos) << line;
}

// Market execution fills at any price: the expert advisor keeps to the slippage itself.
TEST_F(BrokerRefusals, MarketExecutionKeepsToTheSlippage) {
    Terms().marketExecution = true;
    Start();
    const std::string far = Command("BUY:1.09990:0.10:0.0:0.0:0.0:0.0:0.0$");  // 20 points below the ask
    EXPECT_NE(far.find("more than the slippage of 10"), std::string::npos) << far;
    EXPECT_EQ(broker_.TradeRequests(), 0);
    const std::string near = Command("BUY:1.10005:0.10:20.0:0.0:0.0:0.0:0.0$");
    EXPECT_NE(near.find("bought 0.10 EURUSD at 1.10010"), std::string::npos) << near;
    EXPECT_NE(near.find("stop-loss 1.09990"), std::string::npos) << near;
}

// An answer that may hide a fill (trade timeout, lost connection): the
// orders are looked through before anything is sent again.
TEST_F(BrokerRefusals, AnAnswerThatMayHideAFillNeverLeadsToASecondOrder) {
    Start();
    for (int error : {ERR_TRADE_TIMEOUT, ERR_NO_CONNECTION}) {
        SCOPED_TRACE(error);
        for (const PaperOrder& order : std::vector<PaperOrder>(broker_.OpenOrders())) broker_.Close(order.ticket, order.lots, 1.10000, 0);
        broker_.FailNext(1, error, PaperRequest::kSend, true);
        const std::string line = Command("BUY:1.10010:0.10:20.0:0.0:0.0:0.0:0.0$");
        ASSERT_EQ(Positions(), 1) << line;
        EXPECT_NE(line.find("bought 0.10"), std::string::npos) << line;
        EXPECT_NEAR(broker_.OpenOrders()[0].stopLoss, 1.09990, 1e-9);
        // A close whose answer hid that it closed is not sent again either.
        broker_.FailNext(1, error, PaperRequest::kClose, true);
        const std::string closing = Command("CLOSE_ALL:100.00$");
        EXPECT_NE(closing.find("closed 0.10 lots of 1 of 1 positions"), std::string::npos) << closing;
        EXPECT_EQ(Positions(), 0);
    }
    // Also when the close that hid it was the last try.
    Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    broker_.FailNext(3, ERR_NO_CONNECTION, PaperRequest::kClose);
    broker_.FailNext(1, ERR_NO_CONNECTION, PaperRequest::kClose, true);
    const std::string last = Command("CLOSE_ALL:100.00$");
    EXPECT_NE(last.find("closed 0.10 lots of 1 of 1 positions"), std::string::npos) << last;
    // A lost answer with no order to show for it: not sent again, and the trader is alerted.
    for (const char* command : {"BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$", "LIMIT_BUY:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$"}) {
        SCOPED_TRACE(command);
        const int requests = broker_.TradeRequests();
        const std::size_t alerts = broker_.Alerts().size();
        broker_.FailNext(1, ERR_TRADE_TIMEOUT, PaperRequest::kSend);
        const std::string lost = Command(command);
        EXPECT_EQ(broker_.TradeRequests() - requests, 1) << lost;
        EXPECT_TRUE(broker_.OpenOrders().empty()) << lost;
        EXPECT_NE(lost.find("it is not sent again"), std::string::npos) << lost;
        EXPECT_EQ(broker_.Alerts().size(), alerts + 1);
    }
    // The same for a pending order, and for its deletion.
    broker_.FailNext(1, ERR_TRADE_TIMEOUT, PaperRequest::kSend, true);
    Command("LIMIT_BUY:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.OpenOrders().size(), 1u);
    broker_.FailNext(1, ERR_TRADE_TIMEOUT, PaperRequest::kDelete, true);
    EXPECT_NE(Command("DELETE_PENDINGS_ALL:1$").find("deleted 1 of 1"), std::string::npos);
}

// A close that meets a requote is tried again at the new price; one the
// server keeps refusing leaves the position, says so and sounds.
TEST_F(BrokerRefusals, ClosesAndDeletesAreRetried) {
    Start();
    Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    Command("LIMIT_BUY:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$");
    broker_.FailNext(1, ERR_REQUOTE, PaperRequest::kClose);
    broker_.FailNext(2, ERR_TRADE_CONTEXT_BUSY, PaperRequest::kDelete);
    EXPECT_NE(Command("CLOSE_ALL:100.00$").find("closed 0.10 lots of 1 of 1"), std::string::npos);
    EXPECT_NE(Command("DELETE_PENDINGS_ALL:1$").find("deleted 1 of 1"), std::string::npos);
    EXPECT_TRUE(broker_.OpenOrders().empty());

    Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    const std::size_t sounds = broker_.Sounds().size();
    broker_.FailNext(20, ERR_REQUOTE, PaperRequest::kClose);
    const std::string line = Command("CLOSE_ALL:100.00$");
    EXPECT_NE(line.find("closed 0.00 lots of 0 of 1 positions; ticket"), std::string::npos) << line;
    EXPECT_NE(line.find("requote (error 138)"), std::string::npos) << line;
    EXPECT_EQ(broker_.Sounds().size(), sounds + 1);
    // The trade context busy: waited for (bounded), then sent.
    broker_.ClearFailures();
    broker_.SetTradeContextBusy(5);
    EXPECT_NE(Command("CLOSE_ALL:100.00$").find("closed 0.10 lots of 1 of 1"), std::string::npos);
}

// A stop-limit the market passed survives a refusal that may pass; a lasting
// refusal drops it with an alert; a hidden fill is not placed twice.
TEST_F(BrokerRefusals, APassedStopLimitSurvivesTransientRefusals) {
    Start();
    Command("STOPLIMIT_BUY:1.10100:0.20:0.0:0.0:0.0:0.0:0.0$");
    broker_.FailNext(10, ERR_OFF_QUOTES, PaperRequest::kSend);
    Quote(1.10110, 1.10120);
    EXPECT_EQ(state_.stopLimits, 1);
    EXPECT_TRUE(broker_.OpenOrders().empty());
    broker_.ClearFailures();
    Wait(1000);
    Quote(1.10110, 1.10120);
    EXPECT_EQ(state_.stopLimits, 0);
    ASSERT_EQ(broker_.OpenOrders().size(), 1u);
    EXPECT_EQ(broker_.OpenOrders()[0].type, OP_BUYLIMIT);
    EXPECT_TRUE(broker_.Alerts().empty());

    Command("STOPLIMIT_BUY:1.10200:0.20:0.0:0.0:0.0:0.0:0.0$");
    broker_.FailNext(1, ERR_TRADE_TIMEOUT, PaperRequest::kSend, true);
    broker_.FailNext(10, ERR_TRADE_TIMEOUT, PaperRequest::kSend);
    Quote(1.10210, 1.10220);
    Wait(1000);
    Quote(1.10210, 1.10220);
    EXPECT_EQ(state_.stopLimits, 0);
    EXPECT_EQ(broker_.OpenOrders().size(), 2u);  // one limit order at 1.10200, not two
    broker_.ClearFailures();

    // Refused because the market came back inside the stop level meanwhile: it waits.
    Terms().stopLevel = 5;
    Command("STOPLIMIT_BUY:1.10300:0.20:0.0:0.0:0.0:0.0:0.0$");
    broker_.SetRequestHook([&](PaperRequest) { broker_.SetQuote("EURUSD", 1.10290, 1.10300); });
    Quote(1.10310, 1.10320);
    broker_.SetRequestHook(nullptr);
    EXPECT_EQ(state_.stopLimits, 1);
    EXPECT_TRUE(broker_.Alerts().empty());
    Quote(1.10310, 1.10320);
    EXPECT_EQ(state_.stopLimits, 0);
    Terms().stopLevel = 0;

    Command("STOPLIMIT_SELL:1.10000:0.20:0.0:0.0:0.0:0.0:0.0$");
    broker_.FailNext(1, ERR_TRADE_DISABLED, PaperRequest::kSend);
    Quote(1.09980, 1.09990);
    EXPECT_EQ(state_.stopLimits, 0);
    ASSERT_EQ(broker_.Alerts().size(), 1u);
    EXPECT_NE(broker_.Alerts()[0].find("the stop-limit is dropped"), std::string::npos);
}

// Two charts of one symbol with one magic number, and two accounts, never
// load, change or erase each other's state.
TEST_F(BrokerRefusals, KeptStateBelongsToOneAccountAndOneChart) {
    QpState first;
    ASSERT_TRUE(QpInitOnChart(first, "EURUSD", kMagic, 10, false, 11));
    QpAnswer(first, "STOPLIMIT_BUY:1.10100:0.20:0.0:0.0:0.0:0.0:0.0$");
    QpAnswer(first, "TYPE_2:5.0:1$");
    // A second chart with the same key does not start, and says why.
    QpState second;
    EXPECT_FALSE(QpInitOnChart(second, "EURUSD", kMagic, 10, false, 12));
    ASSERT_EQ(broker_.Alerts().size(), 1u);
    EXPECT_NE(broker_.Alerts()[0].find("another MagicNumber"), std::string::npos);
    EXPECT_EQ(second.stopLimits, 0);
    EXPECT_NE(QpCarryOut(second, "DELETE_STOPLIMITS_ALL:1$").find("refused"), std::string::npos);
    QpLookAfter(second);
    // With another magic number it keeps its own.
    QpState third;
    ASSERT_TRUE(QpInitOnChart(third, "EURUSD", kMagic + 1, 10, false, 12));
    EXPECT_EQ(third.stopLimits, 0);
    QpAnswer(third, "STOPLIMIT_SELL:1.09900:0.10:0.0:0.0:0.0:0.0:0.0$");
    QpState reloaded;
    QpDeinit(first);
    ASSERT_TRUE(QpInitOnChart(reloaded, "EURUSD", kMagic, 10, false, 13));  // the first chart's key is free again
    ASSERT_EQ(reloaded.stopLimits, 1);
    EXPECT_EQ(reloaded.stopLimit[0].side, QP_SIDE_BUY);
    QpDeinit(reloaded);

    // Another account: nothing of account 1001 is loaded; its state stays.
    broker_.SetAccountNumber(2002);
    broker_.SetBalance(5000);
    QpState other;
    ASSERT_TRUE(QpInitOnChart(other, "EURUSD", kMagic, 10, false, 11));
    EXPECT_EQ(other.stopLimits, 0);
    EXPECT_EQ(other.lossType, QP_LOSS_NONE);
    broker_.SetAccountNumber(1001);
    QpDeinit(other);
    QpState back;
    ASSERT_TRUE(QpInitOnChart(back, "EURUSD", kMagic, 10, false, 11));
    EXPECT_EQ(back.stopLimits, 1);
    EXPECT_EQ(back.lossType, QP_LOSS_TYPE_2);
    EXPECT_GT(broker_.Flushes(), 0);  // saved to disk as well
}

// Before an account is known nothing is loaded or saved; once it is, the state is bound to it.
TEST_F(BrokerRefusals, StateWaitsForTheAccount) {
    broker_.SetAccountNumber(0);
    ASSERT_TRUE(QpInit(state_, "EURUSD", kMagic, 10, false));
    EXPECT_NE(QpCarryOut(state_, "STOPLIMIT_BUY:1.10100:0.20:0.0:0.0:0.0:0.0:0.0$").find("refused"), std::string::npos);
    EXPECT_TRUE(broker_.Globals().empty());
    broker_.SetAccountNumber(1001);
    QpLookAfter(state_);
    EXPECT_NE(QpCarryOut(state_, "STOPLIMIT_BUY:1.10100:0.20:0.0:0.0:0.0:0.0:0.0$").find("kept"), std::string::npos);
    EXPECT_EQ(broker_.Globals().count("QP.1001.EURUSD.777.sl.n"), 1u);
}

// Care is never dropped while the terminal is disconnected or just connected
// (its orders may not be loaded yet).
TEST_F(BrokerRefusals, CareSurvivesUntilTheOrdersAreSurelyLoaded) {
    Start();
    Command("BUY:1.10010:0.10:0.0:0.0:20.0:0.0:0.0$");
    const int ticket = broker_.OpenOrders()[0].ticket;
    // A restart where the terminal has not loaded the ticket yet: a care the broker cannot find.
    state_.care[0].ticket = 999;
    broker_.SetConnected(false);
    for (int i = 0; i < 5; ++i) {
        Wait(30000);
        Quote(1.10000, 1.10010);
    }
    EXPECT_EQ(state_.cared, 1);
    broker_.SetConnected(true);
    Quote(1.10000, 1.10010);
    Wait(30000);
    Quote(1.10000, 1.10010);
    EXPECT_EQ(state_.cared, 1);  // connected for 30 s only
    state_.care[0].ticket = ticket;  // now it is there
    Wait(40000);
    Quote(1.10040, 1.10050);
    EXPECT_EQ(state_.cared, 1);
    EXPECT_NEAR(Order(ticket)->stopLoss, 1.10020, 1e-9);
    state_.care[0].ticket = 999;  // and a ticket that truly is not there goes, once settled
    Quote(1.10040, 1.10050);
    EXPECT_EQ(state_.cared, 0);
}

// The rest of a position closed in part, by whoever, keeps its care, and is
// found exactly: "from #1" is not "from #10".
TEST_F(BrokerRefusals, TheRestOfAPartCloseIsFoundExactly) {
    Start();
    Command("BUY:1.10010:0.20:0.0:0.0:20.0:0.0:0.0$");
    ASSERT_EQ(broker_.OpenOrders()[0].ticket, 1);
    for (int i = 2; i < 10; ++i) broker_.Send("EURUSD", OP_BUYLIMIT, 0.1, 1.09, 0, 0, 0, "", 0);
    const int ten = broker_.Send("EURUSD", OP_BUY, 0.40, 1.10010, 0, 0, 0, "", 0);
    ASSERT_EQ(ten, 10);
    ASSERT_TRUE(broker_.Close(ten, 0.10, 1.10000, 0));  // by hand: its rest is "from #10"
    Command("CLOSE_ALL:50.00$");
    int rest = 0;
    for (const PaperOrder& order : broker_.OpenOrders())
        if (order.comment == "from #1") rest = order.ticket;
    ASSERT_NE(rest, 0);
    ASSERT_EQ(state_.cared, 1);
    EXPECT_EQ(state_.care[0].ticket, rest);
    // Closed in part by hand (another chart, the trader): the care goes on with the rest.
    ASSERT_TRUE(broker_.Close(rest, 0.05, 1.10000, 0));
    Quote(1.10040, 1.10050);  // the care goes to the rest
    Quote(1.10040, 1.10050);  // and moves its stop
    ASSERT_EQ(state_.cared, 1);
    const PaperOrder* last = Order(state_.care[0].ticket);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->comment, "from #" + std::to_string(rest));
    EXPECT_NEAR(last->stopLoss, 1.10020, 1e-9);
}

// The closed part may be missing from the history the terminal shows: the
// rest is still found, by the kind, open time and price noted on a tick before.
TEST_F(BrokerRefusals, TheRestIsFoundAlsoWithoutTheHistory) {
    Start();
    Command("BUY:1.10010:0.20:0.0:0.0:20.0:0.0:0.0$");
    const int ticket = broker_.OpenOrders()[0].ticket;
    Quote(1.10000, 1.10010);  // noted
    broker_.SetHistoryHidden(true);
    ASSERT_TRUE(broker_.Close(ticket, 0.10, 1.10000, 0));
    Wait(61000);  // the terminal's orders are surely loaded
    Quote(1.10000, 1.10010);
    Quote(1.10000, 1.10010);
    ASSERT_EQ(state_.cared, 1);
    EXPECT_EQ(state_.care[0].ticket, broker_.OpenOrders()[0].ticket);
    EXPECT_NE(state_.care[0].ticket, ticket);
    Quote(1.10040, 1.10050);
    EXPECT_NEAR(broker_.OpenOrders()[0].stopLoss, 1.10020, 1e-9);
}

// The trailing stop moves by its step at least; a lasting refusal backs off
// instead of being sent on every timer event.
TEST_F(BrokerRefusals, TrailingMovesByItsStepAndBacksOffAfterRefusals) {
    Start();
    QpSetTrailingStep(state_, 5);
    Command("BUY:1.10010:0.10:0.0:0.0:20.0:0.0:0.0$");
    const int ticket = broker_.OpenOrders()[0].ticket;
    Quote(1.10030, 1.10040);
    EXPECT_NEAR(Order(ticket)->stopLoss, 1.10010, 1e-9);
    const int requests = broker_.TradeRequests();
    for (int point = 1; point <= 4; ++point) Quote(1.10030 + point * 0.00001, 1.10040 + point * 0.00001);
    EXPECT_EQ(broker_.TradeRequests(), requests);  // 4 points: below the step
    Quote(1.10035, 1.10045);
    EXPECT_NEAR(Order(ticket)->stopLoss, 1.10015, 1e-9);

    broker_.FailNext(1000, ERR_MARKET_CLOSED, PaperRequest::kModify);
    const int before = broker_.TradeRequests();
    for (int tick = 0; tick < 50; ++tick) {  // one second of 20 ms timer events, the market rising
        Wait(20);
        Quote(1.10100 + tick * 0.00001, 1.10110 + tick * 0.00001);
    }
    EXPECT_LE(broker_.TradeRequests() - before, 2);
    EXPECT_EQ(JournalLinesWith("refused: market closed (error 132)"), 1);
    for (int tick = 0; tick < 60; ++tick) {  // a minute more: ever longer waits
        Wait(1000);
        Quote(1.10200 + tick * 0.00001, 1.10210 + tick * 0.00001);
    }
    EXPECT_LE(broker_.TradeRequests() - before, 8);
    broker_.ClearFailures();
}

// Loss prevention that cannot close (the market closed) tries again once a
// second, not on every timer event, and writes its outcome once.
TEST_F(BrokerRefusals, LossPreventionThatCannotCloseDoesNotFlood) {
    Start();
    Command("TYPE_1:5.0:1$");
    Command("BUY:1.10010:1.00:0.0:0.0:0.0:0.0:0.0$");
    Terms().closed = true;
    const int before = broker_.TradeRequests();
    for (int tick = 0; tick < 50; ++tick) {
        Wait(20);
        Quote(1.09000, 1.09010);
    }
    EXPECT_LE(broker_.TradeRequests() - before, 2);
    EXPECT_EQ(JournalLinesWith("% of the balance: "), 1);
    EXPECT_EQ(Positions(), 1);
    Terms().closed = false;
    Wait(1000);
    Quote(1.09000, 1.09010);
    EXPECT_EQ(Positions(), 0);
    EXPECT_EQ(JournalLinesWith("% of the balance: "), 2);
}

// Tick size, freeze level, FIFO, deposits and withdrawals, volumes.
TEST_F(BrokerRefusals, TheBrokersRulesAreKept) {
    // An index whose prices step by 0.25: prices and stops go on that grid.
    PaperSymbol index;
    index.digits = 2;
    index.tickSize = 0.25;
    index.contractSize = 1;
    broker_.AddSymbol("US500", index);
    broker_.SetQuote("US500", 5000.00, 5000.50);
    QpState us500;
    ASSERT_TRUE(QpInitOnChart(us500, "US500", kMagic, 10, false, 5));
    QpAnswer(us500, "LIMIT_BUY:4990.10:1.00:110.0:0.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.OpenOrders().size(), 1u) << broker_.Journal().back();
    EXPECT_NEAR(broker_.OpenOrders()[0].openPrice, 4990.00, 1e-9);
    EXPECT_NEAR(broker_.OpenOrders()[0].stopLoss, 4989.00, 1e-9);
    QpAnswer(us500, "BUY:5000.50:1.00:130.0:0.0:0.0:0.0:0.0$");
    ASSERT_EQ(broker_.OpenOrders().size(), 2u) << broker_.Journal().back();
    EXPECT_NEAR(broker_.OpenOrders()[1].stopLoss, 4999.25, 1e-9);  // 4999.20 on the grid
    broker_.Close(broker_.OpenOrders()[1].ticket, 1.00, 5000.00, 0);
    broker_.Delete(broker_.OpenOrders()[0].ticket);
    ASSERT_TRUE(broker_.OpenOrders().empty());

    // FIFO: the oldest position closes first.
    Start();
    broker_.SetFifo(true);
    Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    Command("BUY:1.10010:0.20:0.0:0.0:0.0:0.0:0.0$");
    const std::string closing = Command("CLOSE_SYMBOL:100.00$");
    EXPECT_NE(closing.find("closed 0.30 lots of 2 of 2"), std::string::npos) << closing;

    // Type 2 counts only trading: a withdrawal lowers its highest equity.
    Command("TYPE_2:10.0:1$");
    Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    const double peak = state_.peakEquity;
    broker_.Deposit(-5000);
    Quote(1.10000, 1.10010);
    EXPECT_EQ(Positions(), 1);
    EXPECT_NEAR(state_.peakEquity, peak - 5000, 1e-6);
    broker_.Deposit(2000);
    Quote(1.10000, 1.10010);
    EXPECT_EQ(Positions(), 1);
    Quote(1.03000, 1.03010);  // 700 lost of about 7,000: 10%
    EXPECT_EQ(Positions(), 0);

    const std::string refusals[][2] = {
        {"TYPE_2:100.0:1$", "type 2's loss percentage must be below 100"},
        {"TYPE_1:150.0:1$", "at most 100"},
        {"BUY:1.10010:0.0099999999:0.0:0.0:0.0:0.0:0.0$", "below the minimum lot"},
    };
    for (const auto& refusal : refusals) EXPECT_NE(Command(refusal[0]).find(refusal[1]), std::string::npos) << refusal[0];
    EXPECT_EQ(Positions(), 0);
}

// Automated trading off in the terminal: said in the journal, not retried.
TEST_F(BrokerRefusals, TradingNotAllowedIsSaid) {
    Start();
    broker_.SetTradeAllowed(false);
    const int requests = broker_.TradeRequests();
    const std::string line = Command("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    EXPECT_NE(line.find("automated trading is not allowed in the terminal (error 4109)"), std::string::npos) << line;
    EXPECT_EQ(broker_.TradeRequests() - requests, 1);
}

// MQL4's StringSubstr reads a length of 0 as "the rest": an empty field stays empty.
TEST_F(BrokerRefusals, AnEmptyFieldIsEmpty) {
    EXPECT_EQ(StringSubstr("BUY:1", 2, 0), "Y:1");
    QpFields fields;
    QpSplitFields("BUY::0.10", fields);
    ASSERT_EQ(fields.count, 3);
    EXPECT_EQ(fields.item[1], "");
    EXPECT_EQ(fields.item[2], "0.10");
}

}  // namespace
