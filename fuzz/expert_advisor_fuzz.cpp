// The expert advisor's command handling (terminal/*.mqh) on a paper broker
// that refuses as trade servers do: the first bytes choose the broker's
// terms (execution mode, stop and freeze level, tick size) and refusals for
// the next requests, the rest is up to four command texts as ReadData gives
// them (63 bytes at most). Checks, for every command:
// - the answer starts with "U#", and the journal line is printable;
// - at most one new order, and a new position's lots lie between the minimum
//   lot and the volume asked;
// - a new position has the stop-loss and take-profit its command asked for,
//   or is guarded until it does (and the trader was alerted): never silently
//   unprotected;
// - a command ends within the retries' bounded time.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "terminal/mql4_terminal.h"
#include "terminal/paper_broker.h"
#include "terminal/quorvex_panel.mqh"

namespace {

const int kErrors[] = {ERR_TRADE_CONTEXT_BUSY, ERR_REQUOTE,        ERR_OFF_QUOTES,     ERR_TRADE_TIMEOUT,
                       ERR_NO_CONNECTION,      ERR_INVALID_STOPS,  ERR_MARKET_CLOSED,  ERR_NOT_ENOUGH_MONEY,
                       ERR_PRICE_CHANGED,      ERR_SERVER_BUSY,    ERR_TRADE_DISABLED, ERR_TRADE_MODIFY_DENIED};

bool Has(const std::vector<int>& tickets, int ticket) {
    for (int known : tickets)
        if (known == ticket) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    PaperBroker broker;
    PaperBroker* before = SetCurrentBroker(&broker);
    broker.SetVirtualTime(true);
    PaperSymbol terms;
    terms.marketExecution = in.ConsumeBool();
    terms.stopLevel = in.ConsumeIntegralInRange(0, 30);
    terms.freezeLevel = in.ConsumeIntegralInRange(0, 10);
    terms.tickSize = in.ConsumeBool() ? 0.00005 : 0;
    broker.AddSymbol("EURUSD", terms);
    broker.SetQuote("EURUSD", 1.10000, 1.10010);
    const int refusals = in.ConsumeIntegralInRange(0, 6);
    const int error = kErrors[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kErrors / sizeof kErrors[0] - 1)];
    const PaperRequest kind = static_cast<PaperRequest>(in.ConsumeIntegralInRange(0, 4));
    // Only a lost answer (trade timeout, no connection) can hide a request the server carried out.
    const bool carriedOut = (error == ERR_TRADE_TIMEOUT || error == ERR_NO_CONNECTION) && in.ConsumeBool();
    if (refusals > 0) broker.FailNext(refusals, error, kind, carriedOut);

    QpState state;
    QpInit(state, "EURUSD", 777, 10, false);
    for (int command = 0; command < 4 && in.remaining_bytes() > 0; ++command) {
        std::string text = in.ConsumeRandomLengthString(63);
        std::vector<int> tickets;
        for (const PaperOrder& order : broker.OpenOrders()) tickets.push_back(order.ticket);
        const std::size_t alerts = broker.Alerts().size();
        const unsigned started = broker.TickCount();
        const std::string answer = QpAnswer(state, text);
        FUZZ_CHECK(answer.rfind("U#", 0) == 0, Show(text) + " => " + Show(answer));
        const std::string& line = broker.Journal().back();
        for (unsigned char c : line) FUZZ_CHECK(c >= 32 && c < 127, Show(line));
        FUZZ_CHECK(broker.TickCount() - started <= 3000, Show(text) + " took " + std::to_string(broker.TickCount() - started));

        // What the command asked for, read as the expert advisor reads it.
        QpFields fields;
        const std::size_t end = text.find('$');
        QpSplitFields(end == std::string::npos ? "" : text.substr(0, end), fields);
        QpNumbers numbers;
        std::string problem;
        const bool market = fields.count > 0 && (fields.item[0] == "BUY" || fields.item[0] == "SELL");
        const bool read = market && !fields.overflow && QpReadNumbers(fields, 7, numbers, problem);
        int added = 0;
        for (const PaperOrder& order : broker.OpenOrders()) {
            if (Has(tickets, order.ticket) || order.comment.rfind("from #", 0) == 0) continue;
            ++added;
            if (order.type != OP_BUY && order.type != OP_SELL) continue;
            FUZZ_CHECK(read, Show(text) + " opened a position: " + Show(line));
            FUZZ_CHECK(order.lots >= terms.minLot - 1e-9 && order.lots <= numbers.value[1] + 1e-12,
                       Show(text) + ": " + Show(order.lots) + " lots");
            const bool wantsStop = numbers.value[2] > 0;
            const bool wantsProfit = numbers.value[3] > 0;
            const bool protectedNow = (!wantsStop || order.stopLoss > 0) && (!wantsProfit || order.takeProfit > 0);
            if (!protectedNow) {
                FUZZ_CHECK(QpFindGuard(state, order.ticket) >= 0, Show(text) + " left ticket " + std::to_string(order.ticket) +
                                                                     " without its stops, unguarded: " + Show(line));
                FUZZ_CHECK(broker.Alerts().size() > alerts, Show(text) + ": no alert for an unprotected position");
            }
        }
        FUZZ_CHECK(added <= 1, Show(text) + " made " + std::to_string(added) + " orders: " + Show(line));
        broker.Sleep(1000);
        QpLookAfter(state);
    }
    SetCurrentBroker(before);
    return 0;
}
