// The MetaTrader 5 paper account: the paper terminal keeps the journal,
// timer and chart, the MetaTrader 5 paper broker trades, on a netting or a
// hedging account. The symbol trades as many brokers set it: market
// execution, filled "immediate or cancel" only, so that an order sent with
// another filling mode is refused (10030) as a real server refuses it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "panel/protocol/numbers.h"
#include "terminal/paper_broker.h"
#include "terminal/paper_broker5.h"
#include "tools/paper_account.h"

namespace {

class PaperAccount5 : public PaperAccount {
public:
    explicit PaperAccount5(const PaperAccountOptions& options)
        : symbol_(options.symbol), digits_(options.digits), started_(std::chrono::steady_clock::now()) {
        PaperSymbol5 terms;
        terms.digits = options.digits;
        terms.execution = SYMBOL_TRADE_EXECUTION_MARKET;
        terms.filling = SYMBOL_FILLING_IOC;
        broker_.AddSymbol(options.symbol, terms);
        broker_.SetHedging(options.hedging);
        const int delayMs = options.answerDelayMs;
        if (delayMs > 0)  // the round trip to the trade server
            broker_.SetRequestHook(
                [delayMs](const MqlTradeRequest&) { std::this_thread::sleep_for(std::chrono::milliseconds(delayMs)); });
        terminal_.SetChartHandle(options.chartHandle);
        terminalBefore_ = SetCurrentBroker(&terminal_);
        brokerBefore_ = SetCurrentBroker5(&broker_);
    }
    ~PaperAccount5() override {
        SetCurrentBroker5(brokerBefore_);
        SetCurrentBroker(terminalBefore_);
    }

    PaperBroker& Terminal() override { return terminal_; }

    // The server's clock (TimeCurrent, the deals' times) keeps up with the real one.
    void SetQuote(double bid, double ask) override {
        const long long seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
        if (seconds > passed_) broker_.PassTime(seconds - passed_);
        passed_ = seconds;
        broker_.SetQuote(symbol_, bid, ask);
    }

    void PrintSummary() const override {
        std::printf("account: balance %s, equity %s, %zu open positions, %zu pending orders, %d trade requests (%s)\n",
                    FormatFixed(broker_.Balance(), 2).c_str(), FormatFixed(broker_.Equity(), 2).c_str(),
                    broker_.Positions().size(), broker_.Orders().size(), broker_.TradeRequests(),
                    broker_.Hedging() ? "hedging" : "netting");
        for (const PaperPosition5& position : broker_.Positions())
            std::printf("position: ticket %llu type %d %s lots at %s, stop-loss %s, take-profit %s, profit %s\n",
                        static_cast<unsigned long long>(position.ticket), position.type,
                        FormatFixed(position.volume, 2).c_str(), FormatFixed(position.openPrice, digits_).c_str(),
                        FormatFixed(position.stopLoss, digits_).c_str(),
                        FormatFixed(position.takeProfit, digits_).c_str(), FormatFixed(position.profit, 2).c_str());
        for (const PaperOrder5& order : broker_.Orders())
            std::printf("order: ticket %llu type %d %s lots at %s\n", static_cast<unsigned long long>(order.ticket),
                        order.type, FormatFixed(order.volume, 2).c_str(), FormatFixed(order.price, digits_).c_str());
    }

private:
    std::string symbol_;
    int digits_;
    std::chrono::steady_clock::time_point started_;
    long long passed_ = 0;
    PaperBroker terminal_;
    PaperBroker5 broker_;
    PaperBroker* terminalBefore_ = nullptr;
    PaperBroker5* brokerBefore_ = nullptr;
};

}  // namespace

std::unique_ptr<PaperAccount> OpenPaperAccount(const PaperAccountOptions& options) {
    return std::make_unique<PaperAccount5>(options);
}

const char* SimulatedTerminal() {
    return "MetaTrader 5";
}

bool TakeAccountOption(const std::string& name, const std::string& value, PaperAccountOptions& options) {
    if (name != "--margin" || (value != "netting" && value != "hedging")) return false;
    options.hedging = value == "hedging";
    return true;
}

const char* AccountOptionsUsage() {
    return "                    [--margin netting|hedging]   (the account's margin mode; hedging by default, as on "
           "MetaTrader 4)\n";
}
