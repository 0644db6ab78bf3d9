// The MQL5 trade, market and account functions of mql5_terminal.h on the
// current MetaTrader 5 paper broker; the rest (journal, global variables,
// timer, texts) are mql_common.cpp's, on the current paper terminal.
#include "terminal/mql5_terminal.h"

#include <cmath>
#include <vector>

#include "terminal/mql5_book.h"
#include "terminal/paper_broker.h"
#include "terminal/paper_broker5.h"

namespace {

// The position that the PositionGet... functions read. With none selected they get a shared
// default one, so they can read fields without a null check.
const PaperPosition5& Position() {
    static const PaperPosition5 none;
    const PaperPosition5* position = CurrentBroker5().SelectedPosition();
    return position ? *position : none;
}

// The same for pending orders, which have a selection of their own: selecting an order is a
// separate broker call from selecting a position.
const PaperOrder5& Order() {
    static const PaperOrder5 none;
    const PaperOrder5* order = CurrentBroker5().SelectedOrder();
    return order ? *order : none;
}

// The deals HistorySelect chose (indices into the paper broker's deals), by
// their time as the terminal selects them.
std::vector<std::size_t> selectedDeals;

// Not owned: whoever sets the books must keep them alive until others, or null, are set in their
// place.
MarketBooks5* currentBooks = nullptr;

}  // namespace

// Subscriptions are counted, not just flagged: after two calls and one Release the count is 1 and
// Get still delivers. A symbol with no entry or with depth 0 is refused, and the lookup by find
// leaves no new entry behind.
bool MarketBooks5::Add(const std::string& symbol) {
    const auto found = books_.find(symbol);
    if (found == books_.end() || found->second.depth <= 0) return false;
    ++found->second.subscriptions;
    return true;
}
// The count never drops below zero, as a release without a subscription fails. The depth is not
// checked, so a subscription can still be released after the symbol's depth was set to 0.
bool MarketBooks5::Release(const std::string& symbol) {
    const auto found = books_.find(symbol);
    if (found == books_.end() || found->second.subscriptions == 0) return false;
    --found->second.subscriptions;
    return true;
}
// Copies the records, so later changes to the book do not reach the caller. On failure the
// caller's vector keeps what it had.
bool MarketBooks5::Get(const std::string& symbol, std::vector<MarketBookRecord5>& records) const {
    const auto found = books_.find(symbol);
    if (found == books_.end() || found->second.subscriptions == 0) return false;
    records = found->second.records;
    return true;
}
// Returning the earlier pointer lets a caller put it back when done; null brings back the empty
// fallback.
MarketBooks5* SetCurrentMarketBooks(MarketBooks5* books) {
    MarketBooks5* before = currentBooks;
    currentBooks = books;
    return before;
}
// The fallback is one shared object that can be written to: a depth set through this reference
// while no books are installed stays in it for later calls.
MarketBooks5& CurrentMarketBooks() {
    static MarketBooks5 none;
    return currentBooks ? *currentBooks : none;
}

bool MarketBookAdd(string symbol) {
    return CurrentMarketBooks().Add(symbol);
}
bool MarketBookRelease(string symbol) {
    return CurrentMarketBooks().Release(symbol);
}
bool MarketBookGet(string symbol, MqlArray<MqlBookInfo>& book) {
    MqlTakeHostQuote();  // the book as it is now, also while a handler runs
    std::vector<MarketBookRecord5> records;
    // The caller's array is cleared only after this succeeds, so a failed call leaves it
    // unchanged. A subscribed symbol with an empty book gives true and an empty array.
    if (!CurrentMarketBooks().Get(symbol, records)) return false;
    book.clear();
    for (const MarketBookRecord5& record : records)
        book.push_back(MqlBookInfo{record.type, record.price, record.volume, record.volumeReal});
    return true;
}

bool OrderSend(MqlTradeRequest& request, MqlTradeResult& result) {
    return CurrentBroker5().Send(request, result);
}
int PositionsTotal() {
    return CurrentBroker5().ShownPositions();
}
// Selects the position as well as naming it, so that the PositionGet... functions read it
// afterwards. 0 means there is nothing to read: a negative index, no ticket at that index, or a
// selection that failed.
ulong PositionGetTicket(int index) {
    const ulong ticket = index < 0 ? 0 : CurrentBroker5().ShownPositionTicket(index);
    return ticket != 0 && CurrentBroker5().SelectPosition(ticket) ? ticket : 0;
}
bool PositionSelectByTicket(ulong ticket) {
    return CurrentBroker5().SelectPosition(ticket);
}
bool PositionSelect(string symbol) {
    return CurrentBroker5().SelectPositionOf(symbol);
}
// Reads whatever position was selected last, so a select call must come first. A property without
// a case gives 0, which the caller cannot tell from a real 0.
long long PositionGetInteger(int property) {
    const PaperPosition5& position = Position();
    switch (property) {
        case POSITION_TICKET:
            return static_cast<long long>(position.ticket);
        case POSITION_TYPE:
            return position.type;
        case POSITION_MAGIC:
            return static_cast<long long>(position.magic);
        case POSITION_TIME:
            return position.openTime;
        default:
            return 0;
    }
}
double PositionGetDouble(int property) {
    const PaperPosition5& position = Position();
    switch (property) {
        case POSITION_VOLUME:
            return position.volume;
        case POSITION_PRICE_OPEN:
            return position.openPrice;
        case POSITION_SL:
            return position.stopLoss;
        case POSITION_TP:
            return position.takeProfit;
        case POSITION_PROFIT:
            return position.profit;
        default:
            return 0;
    }
}
string PositionGetString(int property) {
    const PaperPosition5& position = Position();
    return property == POSITION_SYMBOL ? position.symbol : property == POSITION_COMMENT ? position.comment : "";
}
// Counts the broker's orders only; open positions are counted by PositionsTotal.
int OrdersTotal() {
    return static_cast<int>(CurrentBroker5().Orders().size());
}
// Works as PositionGetTicket does, selecting the order for the OrderGet... functions, but checks
// both ends of the index range here because it indexes the list itself.
ulong OrderGetTicket(int index) {
    const auto& orders = CurrentBroker5().Orders();
    if (index < 0 || index >= static_cast<int>(orders.size())) return 0;
    const ulong ticket = orders[static_cast<std::size_t>(index)].ticket;
    return CurrentBroker5().SelectOrder(ticket) ? ticket : 0;
}
bool OrderSelect(ulong ticket) {
    return CurrentBroker5().SelectOrder(ticket);
}
long long OrderGetInteger(int property) {
    const PaperOrder5& order = Order();
    switch (property) {
        case ORDER_TICKET:
            return static_cast<long long>(order.ticket);
        case ORDER_TYPE:
            return order.type;
        case ORDER_MAGIC:
            return static_cast<long long>(order.magic);
        case ORDER_TIME_SETUP:
            return order.setupTime;
        default:
            return 0;
    }
}
// Prices and volume of the selected order; as with the integer properties, one without a case
// gives 0.
double OrderGetDouble(int property) {
    const PaperOrder5& order = Order();
    switch (property) {
        case ORDER_VOLUME_CURRENT:
            return order.volume;
        case ORDER_PRICE_OPEN:
            return order.price;
        case ORDER_SL:
            return order.stopLoss;
        case ORDER_TP:
            return order.takeProfit;
        case ORDER_PRICE_STOPLIMIT:
            return order.stopLimit;
        default:
            return 0;
    }
}
string OrderGetString(int property) {
    const PaperOrder5& order = Order();
    return property == ORDER_SYMBOL ? order.symbol : property == ORDER_COMMENT ? order.comment : "";
}
// Replaces the earlier selection, and both ends of the range count: from 100 to 200 takes deals at
// 100 and at 200, but not at 201. The result is true even when no deal matches. Deals added later
// are not seen until the next call.
bool HistorySelect(datetime from, datetime to) {
    selectedDeals.clear();
    const auto& deals = CurrentBroker5().Deals();
    for (std::size_t i = 0; i < deals.size(); ++i)
        if (deals[i].time >= from && deals[i].time <= to) selectedDeals.push_back(i);
    return true;
}
int HistoryDealsTotal() {
    return static_cast<int>(selectedDeals.size());
}
// The index counts within the selection, not within all deals: if deals 2 and 5 were selected,
// index 1 gives the ticket of deal 5.
ulong HistoryDealGetTicket(int index) {
    const auto& deals = CurrentBroker5().Deals();
    if (index < 0 || index >= static_cast<int>(selectedDeals.size())) return 0;
    const std::size_t at = selectedDeals[static_cast<std::size_t>(index)];
    // The selection holds indices into a list that belongs to the current broker. If that list is
    // now shorter, for instance after another broker was installed, a stale index gives 0 instead
    // of reading past the end.
    return at < deals.size() ? deals[at].ticket : 0;
}
// Looks the ticket up among the broker's deals directly, so it does not depend on what
// HistorySelect chose. An unknown ticket gives 0, as does a property without a case.
long long HistoryDealGetInteger(ulong ticket, int property) {
    const PaperDeal5* deal = CurrentBroker5().FindDeal(ticket);
    if (!deal) return 0;
    switch (property) {
        case DEAL_TICKET:
            return static_cast<long long>(deal->ticket);
        case DEAL_TYPE:
            return deal->type;
        case DEAL_MAGIC:
            return static_cast<long long>(deal->magic);
        case DEAL_TIME:
            return deal->time;
        case DEAL_ORDER:
            return static_cast<long long>(deal->order);
        case DEAL_POSITION_ID:
            return static_cast<long long>(deal->position);
        case DEAL_ENTRY:
            return deal->entry;
        default:
            return 0;
    }
}
double HistoryDealGetDouble(ulong ticket, int property) {
    const PaperDeal5* deal = CurrentBroker5().FindDeal(ticket);
    if (!deal) return 0;
    switch (property) {
        case DEAL_VOLUME:
            return deal->volume;
        case DEAL_PRICE:
            return deal->price;
        case DEAL_PROFIT:
            return deal->profit;
        default:
            return 0;
    }
}
string HistoryDealGetString(ulong ticket, int property) {
    const PaperDeal5* deal = CurrentBroker5().FindDeal(ticket);
    // The pointer is tested first, so an unknown ticket gives an empty text and is never
    // dereferenced.
    return deal && property == DEAL_SYMBOL ? deal->symbol : "";
}
int GetLastError() {
    return CurrentBroker5().TakeLastError();
}
// Takes the error and drops it; this relies on TakeLastError clearing what it returns.
void ResetLastError() {
    CurrentBroker5().TakeLastError();
}
datetime TimeCurrent() {
    return CurrentBroker5().Now();
}

bool SymbolInfoTick(string name, MqlTick& tick) {
    // Must come before the lookup, so that the prices read below are those of the quote just
    // taken. Its result is ignored: true from this function means the symbol is known, not that a
    // new quote came in.
    MqlTakeHostQuote();
    const PaperSymbol5* terms = CurrentBroker5().Find(name);
    if (!terms) return false;
    // Starts from a fresh tick so that fields not set below hold no values from an earlier call.
    // An unknown symbol has already returned, leaving the caller's tick as it was.
    tick = MqlTick{};
    tick.bid = terms->bid;
    tick.ask = terms->ask;
    tick.time_msc = terms->timeMsc;
    // Milliseconds to whole seconds, dropping the rest: 1700000000123 becomes 1700000000.
    tick.time = static_cast<datetime>(terms->timeMsc / 1000);
    return true;
}

// Unlike SymbolInfoTick, this does not ask the host for a newer quote first.
double SymbolInfoDouble(string name, int property) {
    const PaperSymbol5* terms = CurrentBroker5().Find(name);
    if (!terms) return 0;
    switch (property) {
        case SYMBOL_BID:
            return terms->bid;
        case SYMBOL_ASK:
            return terms->ask;
        case SYMBOL_POINT:
            // The point follows from the digits: 5 digits give 0.00001.
            return std::pow(10.0, -terms->digits);
        case SYMBOL_VOLUME_MIN:
            return terms->minLot;
        case SYMBOL_VOLUME_MAX:
            return terms->maxLot;
        case SYMBOL_VOLUME_STEP:
            return terms->lotStep;
        case SYMBOL_TRADE_TICK_SIZE:
            // A symbol without a tick size of its own moves in steps of one point.
            return terms->tickSize > 0 ? terms->tickSize : std::pow(10.0, -terms->digits);
        case SYMBOL_TRADE_CONTRACT_SIZE:
            return terms->contractSize;
        default:
            return 0;
    }
}
long long SymbolInfoInteger(string name, int property) {
    // Answered from the market books before the broker is asked, so the depth does not depend on
    // the broker knowing the symbol.
    if (property == SYMBOL_TICKS_BOOKDEPTH) return CurrentMarketBooks().Depth(name);
    const PaperSymbol5* terms = CurrentBroker5().Find(name);
    if (!terms) return 0;
    switch (property) {
        case SYMBOL_DIGITS:
            return terms->digits;
        case SYMBOL_TRADE_STOPS_LEVEL:
            return terms->stopLevel;
        case SYMBOL_TRADE_FREEZE_LEVEL:
            return terms->freezeLevel;
        case SYMBOL_TRADE_EXEMODE:
            return terms->execution;
        case SYMBOL_FILLING_MODE:
            return terms->filling;
        case SYMBOL_ORDER_MODE:
            return terms->orderMode;
        default:
            return 0;
    }
}
double AccountInfoDouble(int property) {
    if (property == ACCOUNT_BALANCE) return CurrentBroker5().Balance();
    if (property == ACCOUNT_CREDIT) return 0;  // the paper account has no credit
    if (property == ACCOUNT_EQUITY) return CurrentBroker5().Equity();
    return 0;
}
long long AccountInfoInteger(int property) {
    if (property == ACCOUNT_LOGIN) return CurrentBroker5().AccountNumber();
    // Tells the expert advisor whether the account keeps several positions per symbol (hedging) or
    // merges them into one (netting).
    if (property == ACCOUNT_MARGIN_MODE)
        return CurrentBroker5().Hedging() ? ACCOUNT_MARGIN_MODE_RETAIL_HEDGING : ACCOUNT_MARGIN_MODE_RETAIL_NETTING;
    return 0;
}
int TerminalInfoInteger(int property) {
    if (property == TERMINAL_CONNECTED) return CurrentBroker5().Connected() ? 1 : 0;
    if (property == TERMINAL_TRADE_ALLOWED) return CurrentBroker5().TradeAllowed() ? 1 : 0;
    return 0;
}
// The program's own permission to trade is fixed at 1. A host that wants trading to appear
// switched off does so through the broker, which TerminalInfoInteger asks.
int MQLInfoInteger(int property) {
    return property == MQL_TRADE_ALLOWED ? 1 : 0;
}
string Symbol() {
    return CurrentBroker5().ChartSymbol();
}
int Digits() {
    return static_cast<int>(SymbolInfoInteger(Symbol(), SYMBOL_DIGITS));
}
// Gives 0 when the broker does not know the chart symbol, so check it before dividing by it.
double Point() {
    return SymbolInfoDouble(Symbol(), SYMBOL_POINT);
}

// Assigns a fresh value instead of overwriting bytes, which would break members such as strings.
void ZeroMemory(MqlTradeRequest& request) {
    request = MqlTradeRequest{};
}
void ZeroMemory(MqlTradeResult& result) {
    result = MqlTradeResult{};
}
