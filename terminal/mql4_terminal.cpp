// The terminal functions of mql4_terminal.h on the current paper broker.
#include "terminal/mql4_terminal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "panel/protocol/numbers.h"
#include "terminal/paper_broker.h"

namespace {

// The order that the Order... getters below read, as last chosen through OrderSelect. With nothing
// selected they get a shared default order, so none of them needs a null check of its own.
const PaperOrder& SelectedOrder() {
    static const PaperOrder none;
    const PaperOrder* order = CurrentBroker().Selected();
    return order ? *order : none;
}

}  // namespace

// The expiration and the arrow colour are there for the terminal's signature only; neither reaches
// the broker.
int OrderSend(string symbol, int cmd, double volume, double price, int slippage, double stoploss, double takeprofit,
              string comment, int magic, datetime, color) {
    return CurrentBroker().Send(symbol, cmd, volume, price, slippage, stoploss, takeprofit, comment, magic);
}
bool OrderSelect(int index, int select, int pool) { return CurrentBroker().Select(index, select, pool); }
bool OrderClose(int ticket, double lots, double price, int slippage, color) {
    return CurrentBroker().Close(ticket, lots, price, slippage);
}
bool OrderModify(int ticket, double price, double stoploss, double takeprofit, datetime, color) {
    return CurrentBroker().Modify(ticket, price, stoploss, takeprofit);
}
bool OrderDelete(int ticket, color) { return CurrentBroker().Delete(ticket); }
int OrdersTotal() { return static_cast<int>(CurrentBroker().OpenOrders().size()); }
int OrdersHistoryTotal() { return CurrentBroker().HistoryShown(); }
int OrderTicket() { return SelectedOrder().ticket; }
int OrderType() { return SelectedOrder().type; }
double OrderLots() { return SelectedOrder().lots; }
double OrderOpenPrice() { return SelectedOrder().openPrice; }
// A closed order gives its final price. An open one gives the quote it would close at now: with
// bid 1.10000 and ask 1.10012, a sell type gives 1.10012 and a buy type 1.10000. An open order
// whose symbol the broker does not know gives 0.
double OrderClosePrice() {
    const PaperOrder& order = SelectedOrder();
    // A nonzero close time is what marks an order as closed, so this test must come before the
    // quote lookup.
    if (order.closeTime != 0) return order.closePrice;
    const PaperSymbol* terms = CurrentBroker().Find(order.symbol);
    if (!terms) return 0;
    return order.type == OP_SELL || order.type == OP_SELLLIMIT || order.type == OP_SELLSTOP ? terms->ask : terms->bid;
}
double OrderStopLoss() { return SelectedOrder().stopLoss; }
double OrderTakeProfit() { return SelectedOrder().takeProfit; }
double OrderProfit() { return SelectedOrder().profit; }
// Swap and commission are fixed at 0, so a net result summed from profit, swap and commission
// equals OrderProfit.
double OrderSwap() { return 0; }
double OrderCommission() { return 0; }
int OrderMagicNumber() { return SelectedOrder().magic; }
string OrderSymbol() { return SelectedOrder().symbol; }
string OrderComment() { return SelectedOrder().comment; }
datetime OrderOpenTime() { return SelectedOrder().openTime; }
datetime OrderCloseTime() { return SelectedOrder().closeTime; }
int GetLastError() { return CurrentBroker().TakeLastError(); }
bool IsTradeContextBusy() { return CurrentBroker().IsTradeContextBusy(); }
bool IsTradeAllowed() { return CurrentBroker().TradeAllowed(); }
bool IsConnected() { return CurrentBroker().Connected(); }

bool RefreshRates() { return MqlTakeHostQuote(); }

double MarketInfo(string symbol, int type) { return CurrentBroker().MarketInfo(symbol, type); }
double AccountBalance() { return CurrentBroker().Balance(); }
double AccountEquity() { return CurrentBroker().Equity(); }
int AccountNumber() { return CurrentBroker().AccountNumber(); }
// Answers the execution mode only. Another property or an unknown symbol gives 0, which is also
// the value of SYMBOL_TRADE_EXECUTION_REQUEST; a known symbol gives INSTANT or MARKET.
long long SymbolInfoInteger(string name, int prop_id) {
    const PaperSymbol* terms = CurrentBroker().Find(name);
    if (!terms || prop_id != SYMBOL_TRADE_EXEMODE) return 0;
    return terms->marketExecution ? SYMBOL_TRADE_EXECUTION_MARKET : SYMBOL_TRADE_EXECUTION_INSTANT;
}
string Symbol() { return CurrentBroker().ChartSymbol(); }
// MarketInfo returns every property as a double, hence the cast.
int Digits() { return static_cast<int>(CurrentBroker().MarketInfo(Symbol(), MODE_DIGITS)); }
double Point() { return CurrentBroker().MarketInfo(Symbol(), MODE_POINT); }
