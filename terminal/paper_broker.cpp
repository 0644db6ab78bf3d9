/*
 * Simulates a trading account in memory: it takes orders, fills them at the last quote and keeps
 * balance, open orders and history. Send, Close, Modify and Delete share one path: count the
 * request, run the hook, wait, look up the order or symbol, check standing refusals, take an
 * injected error, then apply their own rules and change the lists. SetQuote drives the rest,
 * filling pending orders and closing positions at their stops. Failures leave a code in lastError_
 * for TakeLastError. Open orders carry a stored profit, so code that changes prices or positions
 * must call Reprice before Equity is read. The terminal functions reach the broker through
 * CurrentBroker.
 */
#include "terminal/paper_broker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "terminal/mql4_terminal.h"

namespace {

bool IsBuy(int type) { return type == OP_BUY || type == OP_BUYLIMIT || type == OP_BUYSTOP; }
bool IsMarket(int type) { return type == OP_BUY || type == OP_SELL; }
// The smallest price step by digits: 5 digits give 0.00001. Stop level, freeze level and slippage
// are counted in this unit, while the price grid goes by TickOf, which may be coarser.
double PointOf(const PaperSymbol& terms) { return std::pow(10.0, -terms.digits); }
double TickOf(const PaperSymbol& terms) { return terms.tickSize > 0 ? terms.tickSize : PointOf(terms); }

}  // namespace

PaperBroker::PaperBroker() = default;

void PaperBroker::AddSymbol(const std::string& name, const PaperSymbol& terms) {
    // The first symbol added becomes the chart's. Adding a name again replaces its terms, bid and
    // ask included, and leaves the chart symbol as it is.
    if (symbols_.empty()) chartSymbol_ = name;
    symbols_[name] = terms;
}

const PaperSymbol* PaperBroker::Find(const std::string& symbol) const {
    const auto found = symbols_.find(symbol);
    return found == symbols_.end() ? nullptr : &found->second;
}

bool PaperBroker::Fail(int error) {
    lastError_ = error;
    return false;
}

// Fail for functions that return a ticket: -1 stands for none.
int PaperBroker::Refuse(int error) {
    lastError_ = error;
    return -1;
}

// Reading clears the code, so a second call gives 0 until something fails again.
int PaperBroker::TakeLastError() {
    const int error = lastError_;
    lastError_ = 0;
    return error;
}

void PaperBroker::Delay() const {
    // Waits in real time even when virtual time is on, so a delay set here does slow a run down.
    if (executionDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(executionDelayMs_));
}

void PaperBroker::FailNext(int count, int error, PaperRequest kind, bool carriedOut) {
    injections_.push_back({count, error, kind, carriedOut});
}

// Takes the first planned error that matches the kind and uses up one of its count; kAny matches
// all kinds. 0 means none is due. With carriedOut set, the caller does the work and still reports
// the error, like a server whose answer was lost.
int PaperBroker::Injected(PaperRequest kind, bool& carriedOut) {
    carriedOut = false;
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (it->kind != PaperRequest::kAny && it->kind != kind) continue;
        // Error and flag are copied out first, since erasing the used-up entry invalidates the
        // iterator.
        const int error = it->error;
        carriedOut = it->carriedOut;
        if (--it->count <= 0) injections_.erase(it);
        return error;
    }
    return 0;
}

// What refuses every request while it lasts: automated trading off, no
// connection, the market closed, trading disabled for the symbol.
int PaperBroker::Standing(const PaperSymbol* terms) const {
    // The order decides which code is reported when several hold: with trading off and no
    // connection, the caller sees ERR_TRADE_NOT_ALLOWED.
    if (!tradeAllowed_) return ERR_TRADE_NOT_ALLOWED;
    // A refused request does not count busyChecks_ down; IsTradeContextBusy does, so the caller
    // has to poll that to get through.
    if (busyChecks_ > 0) return ERR_TRADE_CONTEXT_BUSY;  // another expert advisor is trading
    if (!connected_) return ERR_NO_CONNECTION;
    if (terms && terms->closed) return ERR_MARKET_CLOSED;
    if (terms && terms->tradeDisabled) return ERR_TRADE_DISABLED;
    return 0;
}

// The price lies on the symbol's tick grid.
bool PaperBroker::OnTick(const PaperSymbol& terms, double price) const {
    // Counts the price in ticks and tolerates rounding in the binary fraction. With a tick of
    // 0.00005, 1.10005 is 22001 ticks and fits; 1.10003 is 22000.6 and does not.
    const double ticks = price / TickOf(terms);
    return std::fabs(ticks - std::round(ticks)) < 1e-6;
}

// Within the freeze level an order cannot be changed: a pending order's price,
// a position's stop-loss or take-profit that near the price it would fill or close at.
bool PaperBroker::Frozen(const PaperSymbol& terms, const PaperOrder& order) const {
    if (terms.freezeLevel <= 0) return false;
    // The small deduction keeps a distance of exactly the freeze level outside it: at level 10 and
    // 5 digits, 10 points away may be changed, 9 points may not.
    const double freeze = terms.freezeLevel * PointOf(terms) - 1e-9;
    if (!IsMarket(order.type)) {
        const double market = IsBuy(order.type) ? terms.ask : terms.bid;
        return std::fabs(market - order.openPrice) < freeze;
    }
    // Stops are compared with the price the position would close at: bid for a buy, ask for a
    // sell.
    const double market = order.type == OP_BUY ? terms.bid : terms.ask;
    return (order.stopLoss > 0 && std::fabs(market - order.stopLoss) < freeze) ||
           (order.takeProfit > 0 && std::fabs(market - order.takeProfit) < freeze);
}

// Each call uses up one busy answer: with busyChecks_ at 2, two calls give true and the third
// false.
bool PaperBroker::IsTradeContextBusy() {
    if (busyChecks_ <= 0) return false;
    --busyChecks_;
    return true;
}

void PaperBroker::Sleep(int milliseconds) {
    ++sleeps_;
    if (virtualTime_) {
        // Virtual sleep returns at once and moves TickCount on by the same amount, so waits
        // measured with it still pass. clock_, which stamps the orders, is not touched.
        virtualMs_ += std::max(0, milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, milliseconds)));
}

unsigned PaperBroker::TickCount() const {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, so the count wraps after about 49.7 days' worth of milliseconds; compare two
    // readings by unsigned subtraction.
    return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() + virtualMs_);
}

// Books a balance change as a closed history entry with a ticket from the same counter as orders.
// A negative amount is a withdrawal. Both times are equal, and the clock moves on once.
void PaperBroker::Deposit(double amount) {
    balance_ += amount;
    PaperOrder operation;
    operation.ticket = nextTicket_++;
    operation.type = 6;  // a balance operation
    operation.profit = amount;
    operation.comment = amount >= 0 ? "deposit" : "withdrawal";
    operation.openTime = clock_;
    operation.closeTime = clock_++;
    history_.push_back(operation);
}

bool PaperBroker::VolumeFits(const PaperSymbol& terms, double lots) const {
    // Written as a negated >= so that NaN is refused too.
    if (!(lots >= terms.minLot - 1e-9) || lots > terms.maxLot + 1e-9) return false;
    // Lots are counted in steps from zero, with room for rounding: 0.3 / 0.1 comes out just below
    // 3 and still fits.
    const double steps = lots / terms.lotStep;
    return std::fabs(steps - std::round(steps)) < 1e-6;
}

// Stops lie on the losing and winning side of the price they are measured
// from, at least the stop level away; 0 means none.
bool PaperBroker::StopsFit(const PaperSymbol& terms, int type, double price, double stopLoss,
                           double takeProfit) const {
    if (!std::isfinite(stopLoss) || !std::isfinite(takeProfit) || stopLoss < 0 || takeProfit < 0) return false;
    if ((stopLoss > 0 && !OnTick(terms, stopLoss)) || (takeProfit > 0 && !OnTick(terms, takeProfit))) return false;
    // The deduction lets a stop at exactly the stop level pass. At level 10 and 5 digits, a buy
    // measured from 1.10000 may have its stop-loss at 1.09990, but not at 1.09991. At level 0 a
    // stop may equal the price.
    const double gap = terms.stopLevel * PointOf(terms) - 1e-9;
    if (IsBuy(type)) {
        // The comparisons are negated so that a NaN price fails them instead of slipping through.
        if (stopLoss > 0 && !(price - stopLoss > gap)) return false;
        if (takeProfit > 0 && !(takeProfit - price > gap)) return false;
    } else {
        if (stopLoss > 0 && !(stopLoss - price > gap)) return false;
        if (takeProfit > 0 && !(price - takeProfit > gap)) return false;
    }
    return true;
}

// Gives the result in the account's currency, taken as USD. For 0.1 lots of USDJPY bought at 150
// and closed at 151, with a contract of 100000, it is 10000 yen, divided by 151: about 66.23.
// Pending orders and unknown symbols give 0.
double PaperBroker::Profit(const PaperOrder& order, double closePrice) const {
    const PaperSymbol* terms = Find(order.symbol);
    if (!terms || !IsMarket(order.type)) return 0;
    double value = (closePrice - order.openPrice) * order.lots * terms->contractSize;
    if (order.type == OP_SELL) value = -value;
    // Quotes of a symbol that starts with the account's currency are worth 1/price each.
    if (order.symbol.rfind("USD", 0) == 0 && closePrice > 0) value /= closePrice;
    return value;
}

// Opens a position or places a pending order; returns the new ticket, or -1 with the reason in
// lastError_. Nothing is stored until all checks have passed, so a refusal leaves the order lists
// as they were.
int PaperBroker::Send(const std::string& symbol, int cmd, double volume, double price, int slippage, double stopLoss,
                      double takeProfit, const std::string& comment, int magic) {
    ++tradeRequests_;
    // Runs before anything is looked up, so quotes or settings the hook changes are what this
    // request is judged by.
    if (hook_) hook_(PaperRequest::kSend);
    Delay();
    const PaperSymbol* terms = Find(symbol);
    // An ask of 0 means that no quote has arrived yet; such a symbol counts as unknown.
    if (!terms || terms->ask <= 0) return Refuse(ERR_UNKNOWN_SYMBOL);
    if (const int standing = Standing(terms)) return Refuse(standing);
    bool carriedOut = false;
    // Taken after the standing refusals, so those do not use up an injected error. One that is to
    // be carried out still has to pass the checks below, and a request refused there reports its
    // own reason.
    const int injected = Injected(PaperRequest::kSend, carriedOut);
    if (injected != 0 && !carriedOut) return Refuse(injected);
    if (cmd < OP_BUY || cmd > OP_SELLSTOP) return Refuse(ERR_INVALID_TRADE_PARAMETERS);
    if (!VolumeFits(*terms, volume)) return Refuse(ERR_INVALID_TRADE_VOLUME);
    if (!std::isfinite(price) || price <= 0) return Refuse(ERR_INVALID_PRICE);
    // 0 means no limit, a negative maxOrders_ allows no order at all. Positions and pending orders
    // of all symbols count together.
    if (maxOrders_ != 0 && static_cast<int>(open_.size()) >= std::max(0, maxOrders_)) return Refuse(ERR_TRADE_TOO_MANY_ORDERS);
    const double point = PointOf(*terms);
    const double gap = terms->stopLevel * point - 1e-9;
    double openPrice = price;
    switch (cmd) {
        case OP_BUY:
        case OP_SELL: {
            const double market = cmd == OP_BUY ? terms->ask : terms->bid;
            if (terms->marketExecution) {
                // Filled at the market whatever was asked; the stops come afterwards.
                if (stopLoss != 0 || takeProfit != 0) return Refuse(ERR_INVALID_STOPS);
            } else if (std::fabs(market - price) > std::max(0, slippage) * point + 1e-9) {
                // With slippage 3 and 5 digits, an ask of 1.10010 accepts a requested 1.10007 and
                // refuses 1.10006. A negative slippage counts as 0.
                return Refuse(ERR_REQUOTE);
            }
            // The fill is at the current quote, not at the requested price, even when the two
            // differ within the slippage.
            openPrice = market;
            // Stops of a market order are measured from the price it closes at.
            if (!StopsFit(*terms, cmd, cmd == OP_BUY ? terms->bid : terms->ask, stopLoss, takeProfit))
                return Refuse(ERR_INVALID_STOPS);
            break;
        }
        // A pending price off the tick grid is an invalid price; one inside the
        // stop level is refused as invalid stops, as trade servers do.
        case OP_BUYLIMIT:
            if (!OnTick(*terms, price)) return Refuse(ERR_INVALID_PRICE);
            if (!(terms->ask - price > gap)) return Refuse(ERR_INVALID_STOPS);
            break;
        case OP_SELLLIMIT:
            if (!OnTick(*terms, price)) return Refuse(ERR_INVALID_PRICE);
            if (!(price - terms->bid > gap)) return Refuse(ERR_INVALID_STOPS);
            break;
        case OP_BUYSTOP:
            if (!OnTick(*terms, price)) return Refuse(ERR_INVALID_PRICE);
            if (!(price - terms->ask > gap)) return Refuse(ERR_INVALID_STOPS);
            break;
        case OP_SELLSTOP:
            if (!OnTick(*terms, price)) return Refuse(ERR_INVALID_PRICE);
            if (!(terms->bid - price > gap)) return Refuse(ERR_INVALID_STOPS);
            break;
    }
    // A pending order's stops are measured from its own price; those of market orders were checked
    // in the switch.
    if (!IsMarket(cmd) && !StopsFit(*terms, cmd, price, stopLoss, takeProfit)) return Refuse(ERR_INVALID_STOPS);

    PaperOrder order;
    order.ticket = nextTicket_++;
    order.type = cmd;
    order.symbol = symbol;
    order.lots = volume;
    order.openPrice = openPrice;
    order.stopLoss = stopLoss;
    order.takeProfit = takeProfit;
    order.magic = magic;
    order.comment = comment;
    // The clock moves on with each event, so orders get different, rising times; Close relies on
    // that order for its FIFO rule.
    order.openTime = clock_++;
    open_.push_back(order);
    // Gives the new position its opening profit, normally the loss of the spread.
    Reprice();
    if (injected != 0) return Refuse(injected);  // done, but the answer says otherwise
    lastError_ = 0;
    return order.ticket;
}

// Remembers a ticket, not a position in a list, so the selection survives changes to the lists. By
// ticket, both lists are searched and the pool is ignored. A failed call keeps the earlier
// selection.
bool PaperBroker::Select(int index, int select, int pool) {
    if (select == SELECT_BY_TICKET) {
        const auto has = [index](const PaperOrder& order) { return order.ticket == index; };
        if (std::none_of(open_.begin(), open_.end(), has) &&
            (historyHidden_ || std::none_of(history_.begin(), history_.end(), has)))
            return Fail(ERR_INVALID_TICKET);
        selectedTicket_ = index;
        return true;
    }
    static const std::vector<PaperOrder> none;
    const std::vector<PaperOrder>& orders = pool == MODE_HISTORY ? (historyHidden_ ? none : history_) : open_;
    if (index < 0 || index >= static_cast<int>(orders.size())) return Fail(ERR_INVALID_TICKET);
    selectedTicket_ = orders[static_cast<std::size_t>(index)].ticket;
    return true;
}

// Looks the ticket up afresh at each call, open orders first, so an order closed since its
// selection is found in the history. The pointer leads into a list: do not keep it across a
// request or a quote.
const PaperOrder* PaperBroker::Selected() const {
    for (const PaperOrder& order : open_)
        if (order.ticket == selectedTicket_) return &order;
    // The history holds a partly closed ticket's closed part: the latest one counts.
    for (auto order = history_.rbegin(); order != history_.rend(); ++order)
        if (order->ticket == selectedTicket_) return &*order;
    return nullptr;
}

// Moves `lots` of an open position to the history at the given price and books the profit. The
// caller has checked the request and must call Reprice afterwards, as the remainder still carries
// the profit of the whole position.
void PaperBroker::CloseAt(std::size_t index, double lots, double price) {
    PaperOrder closed = open_[index];
    const double remainder = closed.lots - lots;
    closed.lots = lots;
    closed.closePrice = price;
    closed.profit = Profit(closed, price);
    closed.closeTime = clock_++;
    balance_ += closed.profit;
    if (remainder > 1e-9) {
        // What stays open is a new ticket that names the old one, as on a trade server.
        PaperOrder rest = open_[index];
        rest.ticket = nextTicket_++;
        // Rounding removes the residue of the subtraction: closing 0.1 of 0.3 leaves
        // 0.19999999999999998, stored as 0.2. The remainder keeps its open time and thus its place
        // in the FIFO order.
        rest.lots = std::round(remainder * 1e8) / 1e8;
        rest.comment = "from #" + std::to_string(closed.ticket);
        open_[index] = rest;
        closed.comment = "to #" + std::to_string(rest.ticket);
    } else {
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    history_.push_back(closed);
}

bool PaperBroker::Close(int ticket, double lots, double price, int slippage) {
    ++tradeRequests_;
    if (hook_) hook_(PaperRequest::kClose);
    Delay();
    const auto found = std::find_if(open_.begin(), open_.end(), [ticket](const PaperOrder& o) { return o.ticket == ticket; });
    if (found == open_.end() || !IsMarket(found->type)) return Fail(ERR_INVALID_TICKET);
    // Find cannot give null here: Send only stores orders of a symbol it has found.
    const PaperSymbol& terms = *Find(found->symbol);
    if (const int standing = Standing(&terms)) return Fail(standing);
    bool carriedOut = false;
    const int injected = Injected(PaperRequest::kClose, carriedOut);
    if (injected != 0 && !carriedOut) return Fail(injected);
    // Lots may exceed the position by a rounding error only; std::min below then cuts them to its
    // size, so the remainder does not go negative.
    if (!VolumeFits(terms, lots) || lots > found->lots + 1e-9) return Fail(ERR_INVALID_TRADE_VOLUME);
    // A buy closes at the bid and a sell at the ask. The requested price is only compared with it,
    // and under market execution it just has to be finite.
    const double market = found->type == OP_BUY ? terms.bid : terms.ask;
    if (!std::isfinite(price) ||
        (!terms.marketExecution && std::fabs(market - price) > std::max(0, slippage) * PointOf(terms) + 1e-9))
        return Fail(ERR_REQUOTE);
    if (fifo_) {
        // Positions of the symbol close in the order they opened.
        for (const PaperOrder& other : open_)
            if (other.ticket != ticket && other.symbol == found->symbol && IsMarket(other.type) &&
                other.openTime < found->openTime)
                return Fail(ERR_TRADE_PROHIBITED_BY_FIFO);
    }
    // This erases or replaces the entry, so `found` must not be used after it.
    CloseAt(static_cast<std::size_t>(found - open_.begin()), std::min(lots, found->lots), market);
    Reprice();
    if (injected != 0) return Fail(injected);
    lastError_ = 0;
    return true;
}

// Changes a pending order's price and stops, or a position's stops alone. All checks come before
// the first assignment, so a refused change leaves the order as it was, except for an injected
// error marked as carried out.
bool PaperBroker::Modify(int ticket, double price, double stopLoss, double takeProfit) {
    ++tradeRequests_;
    if (hook_) hook_(PaperRequest::kModify);
    Delay();
    const auto found = std::find_if(open_.begin(), open_.end(), [ticket](const PaperOrder& o) { return o.ticket == ticket; });
    if (found == open_.end()) return Fail(ERR_INVALID_TICKET);
    const PaperSymbol& terms = *Find(found->symbol);
    if (const int standing = Standing(&terms)) return Fail(standing);
    bool carriedOut = false;
    const int injected = Injected(PaperRequest::kModify, carriedOut);
    if (injected != 0 && !carriedOut) return Fail(injected);
    if (Frozen(terms, *found)) return Fail(ERR_TRADE_MODIFY_DENIED);
    const double point = PointOf(terms);
    const bool market = IsMarket(found->type);
    // A position's open price is a fact; the price passed for it is ignored.
    const double newPrice = market ? found->openPrice : price;
    // Differences below half a point count as no change, so rounding noise does not pass for a new
    // value. A request that changes nothing is refused with ERR_NO_RESULT.
    const bool same = std::fabs(newPrice - found->openPrice) < point / 2 &&
                      std::fabs(stopLoss - found->stopLoss) < point / 2 &&
                      std::fabs(takeProfit - found->takeProfit) < point / 2;
    if (same) return Fail(ERR_NO_RESULT);
    const double from = market ? (found->type == OP_BUY ? terms.bid : terms.ask) : newPrice;
    if (!StopsFit(terms, found->type, from, stopLoss, takeProfit)) return Fail(ERR_INVALID_STOPS);
    if (!market && !(std::isfinite(newPrice) && newPrice > 0)) return Fail(ERR_INVALID_PRICE);
    if (!market && !OnTick(terms, newPrice)) return Fail(ERR_INVALID_PRICE);
    found->openPrice = newPrice;
    found->stopLoss = stopLoss;
    found->takeProfit = takeProfit;
    if (injected != 0) return Fail(injected);
    lastError_ = 0;
    return true;
}

// Removes a pending order; a position's ticket is refused as invalid and has to go through Close.
// The order enters the history with its pending type, and the balance stays as it is.
bool PaperBroker::Delete(int ticket) {
    ++tradeRequests_;
    if (hook_) hook_(PaperRequest::kDelete);
    Delay();
    const auto found = std::find_if(open_.begin(), open_.end(), [ticket](const PaperOrder& o) { return o.ticket == ticket; });
    if (found == open_.end() || IsMarket(found->type)) return Fail(ERR_INVALID_TICKET);
    const PaperSymbol& terms = *Find(found->symbol);
    if (const int standing = Standing(&terms)) return Fail(standing);
    bool carriedOut = false;
    const int injected = Injected(PaperRequest::kDelete, carriedOut);
    if (injected != 0 && !carriedOut) return Fail(injected);
    if (Frozen(terms, *found)) return Fail(ERR_TRADE_MODIFY_DENIED);
    // Copied before the erase, which ends the life of what `found` points to.
    PaperOrder deleted = *found;
    deleted.closeTime = clock_++;
    open_.erase(found);
    history_.push_back(deleted);
    if (injected != 0) return Fail(injected);
    lastError_ = 0;
    return true;
}

// Takes a new quote and lets the server's side act on it: fills first, then stops, then profits.
// Since fills come first, one quote can open and close an order: a buy limit at 1.1000 with a
// stop-loss at 1.0950 meets 1.0940/1.0942, opens at 1.0942 and closes at 1.0940. Unknown symbols
// are ignored.
void PaperBroker::SetQuote(const std::string& symbol, double bid, double ask) {
    const auto found = symbols_.find(symbol);
    if (found == symbols_.end()) return;
    found->second.bid = bid;
    found->second.ask = ask;
    // Pending orders the quote reaches become positions at the market price.
    for (PaperOrder& order : open_) {
        if (order.symbol != symbol || IsMarket(order.type)) continue;
        bool reached = false;
        switch (order.type) {
            case OP_BUYLIMIT: reached = ask <= order.openPrice + 1e-9; break;
            case OP_SELLLIMIT: reached = bid >= order.openPrice - 1e-9; break;
            case OP_BUYSTOP: reached = ask >= order.openPrice - 1e-9; break;
            case OP_SELLSTOP: reached = bid <= order.openPrice + 1e-9; break;
        }
        if (!reached) continue;
        order.type = IsBuy(order.type) ? OP_BUY : OP_SELL;
        // Filled at the quote, not at the order's price, so a jump past the price gives a better
        // limit fill and a worse stop fill.
        order.openPrice = order.type == OP_BUY ? ask : bid;
        // The time of the fill replaces that of placing, so the FIFO rule ranks positions by when
        // they became positions.
        order.openTime = clock_++;
    }
    // Positions whose stop-loss or take-profit the quote touches close there.
    for (std::size_t i = 0; i < open_.size();) {
        const PaperOrder& order = open_[i];
        bool hit = false;
        if (order.symbol == symbol && order.type == OP_BUY)
            hit = (order.stopLoss > 0 && bid <= order.stopLoss + 1e-9) || (order.takeProfit > 0 && bid >= order.takeProfit - 1e-9);
        else if (order.symbol == symbol && order.type == OP_SELL)
            hit = (order.stopLoss > 0 && ask >= order.stopLoss - 1e-9) || (order.takeProfit > 0 && ask <= order.takeProfit + 1e-9);
        if (hit) {
            // Closing all lots erases entry i and the next one moves into its place, hence no ++i
            // here. `order` refers to the erased place and must not be read afterwards.
            CloseAt(i, order.lots, order.type == OP_BUY ? bid : ask);
        } else {
            ++i;
        }
    }
    Reprice();
}

// Stores what each position would yield if closed now: buys at the bid, sells at the ask.
void PaperBroker::Reprice() {
    for (PaperOrder& order : open_) {
        const PaperSymbol* terms = Find(order.symbol);
        if (terms && IsMarket(order.type)) order.profit = Profit(order, order.type == OP_BUY ? terms->bid : terms->ask);
    }
}

// Adds up the stored profits without recalculating them, so it is as current as the last Reprice.
double PaperBroker::Equity() const {
    double equity = balance_;
    for (const PaperOrder& order : open_) equity += order.profit;
    return equity;
}

double PaperBroker::MarketInfo(const std::string& symbol, int type) {
    const PaperSymbol* terms = Find(symbol);
    if (!terms) {
        lastError_ = ERR_UNKNOWN_SYMBOL;
        return 0;
    }
    switch (type) {
        case MODE_BID: return terms->bid;
        case MODE_ASK: return terms->ask;
        case MODE_POINT: return PointOf(*terms);
        case MODE_DIGITS: return terms->digits;
        // In whole points; rounding matters because 1.10012 - 1.10000 divided by 0.00001 need not
        // come out as exactly 12.
        case MODE_SPREAD: return std::round((terms->ask - terms->bid) / PointOf(*terms));
        case MODE_STOPLEVEL: return terms->stopLevel;
        case MODE_LOTSIZE: return terms->contractSize;
        case MODE_MINLOT: return terms->minLot;
        case MODE_LOTSTEP: return terms->lotStep;
        case MODE_MAXLOT: return terms->maxLot;
        case MODE_TICKSIZE: return TickOf(*terms);
        case MODE_FREEZELEVEL: return terms->freezeLevel;
        case MODE_TRADEALLOWED: return terms->tradeDisabled ? 0 : 1;
    }
    // 0 is also a valid answer, for example for the stop level, so a caller tells failure by the
    // error code. Success does not clear an older code.
    lastError_ = ERR_INVALID_TRADE_PARAMETERS;
    return 0;
}

void PaperBroker::Print(const std::string& line) {
    journal_.push_back(line);
    if (sink_) sink_(line);
}

void PaperBroker::Alert(const std::string& line) {
    alerts_.push_back(line);
    // An alert lands in both lists: plain among the alerts, with the prefix in the journal and its
    // sink.
    Print("Alert: " + line);
}

namespace {
PaperBroker* current = nullptr;
}

// Installs a broker without owning it: it must live until another, or null, is installed. The
// earlier one is returned so that a caller can put it back.
PaperBroker* SetCurrentBroker(PaperBroker* broker) {
    PaperBroker* before = current;
    current = broker;
    return before;
}

PaperBroker& CurrentBroker() {
    if (!current) {
        // Created at the first call without an installed broker and kept from then on, so its
        // journal and global variables last across calls. It starts without symbols, so a Send
        // there fails with ERR_UNKNOWN_SYMBOL until one is added and quoted.
        static PaperBroker fallback;  // a host that installed none still gets a working terminal
        return fallback;
    }
    return *current;
}
