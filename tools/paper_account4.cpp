// The MetaTrader 4 paper account: one paper broker is both the terminal and
// the trade server.
#include <cstdio>

#include "panel/protocol/numbers.h"
#include "terminal/paper_broker.h"
#include "tools/paper_account.h"

namespace {

class PaperAccount4 : public PaperAccount {
public:
    // The broker gets its symbol, chart handle and delay before it becomes the current one, so
    // terminal functions never reach a half-configured broker.
    explicit PaperAccount4(const PaperAccountOptions& options) : symbol_(options.symbol) {
        PaperSymbol terms;
        terms.digits = options.digits;
        broker_.AddSymbol(options.symbol, terms);
        broker_.SetChartHandle(options.chartHandle);
        broker_.SetExecutionDelay(options.answerDelayMs);
        // The call hands back the broker it replaces, kept for the destructor. Accounts that
        // overlap must therefore go in the reverse order of their creation, or an older pointer
        // would be put back.
        before_ = SetCurrentBroker(&broker_);
    }
    // The body runs before the members are destroyed, so the current broker is switched while
    // `broker_` still exists.
    ~PaperAccount4() override { SetCurrentBroker(before_); }

    PaperBroker& Terminal() override { return broker_; }
    void SetQuote(double bid, double ask) override { broker_.SetQuote(symbol_, bid, ask); }

    void PrintSummary() const override {
        std::printf("account: balance %s, equity %s, %zu open orders, %d trade requests\n",
                    FormatFixed(broker_.Balance(), 2).c_str(), FormatFixed(broker_.Equity(), 2).c_str(),
                    broker_.OpenOrders().size(), broker_.TradeRequests());
        for (const PaperOrder& order : broker_.OpenOrders())
            std::printf("position: ticket %d type %d %s lots at %s, profit %s\n", order.ticket, order.type,
                        FormatFixed(order.lots, 2).c_str(), FormatFixed(order.openPrice, 5).c_str(),
                        FormatFixed(order.profit, 2).c_str());
    }

private:
    std::string symbol_;
    // Its address is installed as the current broker, so this object must stay where it was built.
    PaperBroker broker_;
    PaperBroker* before_ = nullptr;
};

}  // namespace

std::unique_ptr<PaperAccount> OpenPaperAccount(const PaperAccountOptions& options) {
    return std::make_unique<PaperAccount4>(options);
}

const char* SimulatedTerminal() {
    return "MetaTrader 4";
}

// This account reads no margin mode, so every option is refused and `options` stays untouched.
bool TakeAccountOption(const std::string&, const std::string&, PaperAccountOptions&) {
    return false;
}
const char* AccountOptionsUsage() {
    return "";
}
