/*
 * Keeps a simulated trading account in memory: pending orders, positions, deals and a balance,
 * moved by trade requests and by new quotes. Send takes a request through the standing refusals of
 * Check and the injected ones, then Carry hands it to the method for its action. Market deals,
 * pending orders that a quote reaches and positions closed by their stops all end in Fill, which
 * books the deal and opens, grows, shrinks or turns a position. Orders, deals and new positions
 * draw on one ticket counter, and selections are held as tickets and looked up again at each use.
 */
#include "terminal/paper_broker5.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Null until SetCurrentBroker5 is called, and not owned here: the caller keeps the broker alive
// while it is current.
PaperBroker5* current = nullptr;

bool IsBuy(int type) {
    return type == ORDER_TYPE_BUY || type == ORDER_TYPE_BUY_LIMIT || type == ORDER_TYPE_BUY_STOP ||
           type == ORDER_TYPE_BUY_STOP_LIMIT;
}

// Used to match a request with injected failures. Anything not listed counts as a removal here,
// while Carry has its own switch and refuses an action it does not know.
PaperAction5 KindOf(int action) {
    switch (action) {
        case TRADE_ACTION_DEAL:
            return PaperAction5::kDeal;
        case TRADE_ACTION_PENDING:
            return PaperAction5::kPending;
        case TRADE_ACTION_SLTP:
            return PaperAction5::kStops;
        case TRADE_ACTION_MODIFY:
            return PaperAction5::kModify;
        default:
            return PaperAction5::kRemove;
    }
}

// The smallest step of the quoted digits: 5 digits give 0.00001, 3 give 0.001.
double Point(const PaperSymbol5& terms) {
    return std::pow(10.0, -terms.digits);
}

}  // namespace

// Returning the previous broker lets a caller put it back when done, so that brokers can be
// nested.
PaperBroker5* SetCurrentBroker5(PaperBroker5* broker) {
    PaperBroker5* before = current;
    current = broker;
    return before;
}

// Dereferences the pointer without a test, so a broker must have been set before.
PaperBroker5& CurrentBroker5() {
    return *current;
}

void PaperBroker5::AddSymbol(const std::string& name, const PaperSymbol5& terms) {
    if (symbols_.empty()) chartSymbol_ = name;
    symbols_.emplace_back(name, terms);
}

const PaperSymbol5* PaperBroker5::Find(const std::string& symbol) const {
    for (const auto& entry : symbols_)
        if (entry.first == symbol) return &entry.second;
    return nullptr;
}

// A negative amount withdraws. With a time of 0 the deal takes the next count of the broker's own
// clock; a given time is stored as it is and leaves that clock alone.
void PaperBroker5::Deposit(double amount, long long time) {
    balance_ += amount;
    PaperDeal5 deal;
    deal.ticket = nextTicket_++;
    deal.type = DEAL_TYPE_BALANCE;
    deal.profit = amount;
    deal.time = time != 0 ? time : ++clock_;
    deals_.push_back(deal);
}

// Failures queue up in the order they were added, and Send takes the first whose kind matches, so
// an earlier kAny entry is used up before a later specific one.
void PaperBroker5::FailNext(int count, int retcode, PaperAction5 kind, bool carriedOut) {
    injections_.push_back({count, retcode, kind, carriedOut});
}

// Relies on the floating profits that Reprice stored last; it does not look at the quotes itself.
double PaperBroker5::Equity() const {
    double equity = balance_;
    for (const auto& position : positions_) equity += position.profit;
    return equity;
}

// Reading the error clears it, so a second call in a row gives 0.
int PaperBroker5::TakeLastError() {
    const int error = lastError_;
    lastError_ = 0;
    return error;
}

// Counts the price in ticks and allows a millionth of a tick for binary rounding. With a tick of
// 0.00001, 1.10005 is 110005 ticks and passes, while 1.100053 is 110005.3 and fails.
bool PaperBroker5::OnTick(const PaperSymbol5& terms, double price) const {
    const double tick = terms.tickSize > 0 ? terms.tickSize : Point(terms);
    return std::fabs(price / tick - std::round(price / tick)) < 1e-6;
}

// Measures both stops from the price given as from, which each caller picks. A stop of 0 means
// none and is not checked.
bool PaperBroker5::StopsFit(const PaperSymbol5& terms, bool buy, double from, double stopLoss,
                            double takeProfit) const {
    // Half a point is taken off so that a stop exactly at the limit survives rounding: a level of
    // 10 at 5 digits gives 0.000095, so 10 points pass and 9 fail. At level 0 this is negative,
    // which is why the side of the price is tested separately below.
    const double least = std::max(terms.stopLevel, 0) * Point(terms) - Point(terms) / 2;
    if (stopLoss != 0 && (!OnTick(terms, stopLoss) || (buy ? from - stopLoss : stopLoss - from) < least ||
                          (buy ? stopLoss >= from : stopLoss <= from)))
        return false;
    if (takeProfit != 0 && (!OnTick(terms, takeProfit) || (buy ? takeProfit - from : from - takeProfit) < least ||
                            (buy ? takeProfit <= from : takeProfit >= from)))
        return false;
    return true;
}

// The standing refusals of a request: what no retry changes while they last.
int PaperBroker5::Check(const MqlTradeRequest& request, const PaperSymbol5*& terms) const {
    terms = nullptr;
    // The order decides which code the caller sees when several refusals hold: connection first,
    // then the terminal's switch, then the symbol's own state.
    if (!connected_) return TRADE_RETCODE_CONNECTION;
    if (!tradeAllowed_) return TRADE_RETCODE_CLIENT_DISABLES_AT;
    std::string symbol = request.symbol;
    // A request may name only a position or an order; its symbol is then taken from there. The
    // orders are searched last, so a matching order wins over a matching position.
    if (symbol.empty()) {
        for (const auto& position : positions_)
            if (position.ticket == request.position) symbol = position.symbol;
        for (const auto& order : orders_)
            if (order.ticket == request.order) symbol = order.symbol;
    }
    terms = Find(symbol);
    if (!terms) return TRADE_RETCODE_INVALID;
    if (terms->tradeDisabled) return TRADE_RETCODE_TRADE_DISABLED;
    if (terms->closed) return TRADE_RETCODE_MARKET_CLOSED;
    return 0;
}

// Returns true only for the three success codes. The request is counted and recorded before any
// check, so refused requests show up in the record too.
bool PaperBroker5::Send(const MqlTradeRequest& request, MqlTradeResult& result) {
    ++requests_;
    sent_.push_back(request);
    // Runs before Check and before prices are read, so a quote the hook sets is the one this
    // request meets.
    if (hook_) hook_(request);
    result = MqlTradeResult{};
    const PaperSymbol5* terms = nullptr;
    int retcode = Check(request, terms);
    bool carriedOut = false;
    int injected = 0;
    const PaperAction5 kind = KindOf(request.action);
    // Injections are looked at only when Check found nothing, so a request refused for a standing
    // reason does not use one up.
    for (auto it = injections_.begin(); retcode == 0 && it != injections_.end(); ++it) {
        if (it->kind != PaperAction5::kAny && it->kind != kind) continue;
        injected = it->retcode;
        carriedOut = it->carriedOut;
        // The fields are copied out before this, and the loop ends right after it, because erasing
        // makes the iterator invalid.
        if (--it->count <= 0) injections_.erase(it);
        break;
    }
    // A plain injected refusal skips Carry and leaves the account untouched; with carriedOut the
    // work is done first and its answer is replaced below.
    if (retcode == 0 && (injected == 0 || carriedOut)) retcode = Carry(request, *terms, result);
    // If the request was to be carried out but Carry itself refused it, that genuine refusal is
    // kept, since nothing was done whose answer could be lost.
    if (injected != 0 && (retcode == TRADE_RETCODE_DONE || retcode == TRADE_RETCODE_PLACED || !carriedOut)) {
        // The answer is lost or the server refused: the caller learns nothing of what was done.
        const double bid = result.bid, ask = result.ask;
        result = MqlTradeResult{};
        result.bid = bid;
        result.ask = ask;
        retcode = injected;
    }
    result.retcode = static_cast<uint>(retcode);
    // Refused requests get the current quote as well. When Check stopped before finding the
    // symbol, terms is null and the quote stays 0.
    if (terms && result.bid == 0) {
        result.bid = terms->bid;
        result.ask = terms->ask;
    }
    // Injected codes are judged by the same test, so an injected success code makes Send return
    // true.
    const bool done =
        retcode == TRADE_RETCODE_DONE || retcode == TRADE_RETCODE_PLACED || retcode == TRADE_RETCODE_DONE_PARTIAL;
    lastError_ = done ? 0 : 4756;  // the terminal's "trade request sending failed"
    return done;
}

// Expects a request that passed Check. The handlers answer with a return code; only deals and
// pending orders also fill in the result.
int PaperBroker5::Carry(const MqlTradeRequest& request, const PaperSymbol5& terms, MqlTradeResult& result) {
    switch (request.action) {
        case TRADE_ACTION_DEAL:
            return Deal(request, terms, result);
        case TRADE_ACTION_PENDING:
            return Pending(request, terms, result);
        case TRADE_ACTION_SLTP:
            return Stops(request, terms);
        case TRADE_ACTION_MODIFY:
            return Modify(request, terms);
        case TRADE_ACTION_REMOVE:
            return Remove(request);
        default:
            return TRADE_RETCODE_INVALID;
    }
}

// All checks come before the first change, so a refused deal uses no ticket and books nothing.
int PaperBroker5::Deal(const MqlTradeRequest& request, const PaperSymbol5& terms, MqlTradeResult& result) {
    if (request.type != ORDER_TYPE_BUY && request.type != ORDER_TYPE_SELL) return TRADE_RETCODE_INVALID;
    if (!(terms.orderMode & SYMBOL_ORDER_MARKET)) return TRADE_RETCODE_INVALID_ORDER;
    const bool buy = request.type == ORDER_TYPE_BUY;
    const double volume = request.volume;
    // The volume must be a whole number of lot steps, give or take rounding: with a step of 0.01,
    // 0.07 is 7 steps and passes, 0.015 is 1.5 and is refused.
    const double steps = volume / terms.lotStep;
    if (volume < terms.minLot - 1e-9 || volume > terms.maxLot + 1e-9 || std::fabs(steps - std::round(steps)) > 1e-6)
        return TRADE_RETCODE_INVALID_VOLUME;
    const bool marketExecution =
        terms.execution == SYMBOL_TRADE_EXECUTION_MARKET || terms.execution == SYMBOL_TRADE_EXECUTION_EXCHANGE;
    // FOK and IOC need their flag in the symbol's terms. RETURN depends on the execution mode
    // instead and is refused under market and exchange execution.
    const int filling = request.type_filling;
    const bool fillingAllowed = filling == ORDER_FILLING_FOK      ? (terms.filling & SYMBOL_FILLING_FOK) != 0
                                : filling == ORDER_FILLING_IOC    ? (terms.filling & SYMBOL_FILLING_IOC) != 0
                                : filling == ORDER_FILLING_RETURN ? !marketExecution
                                                                  : false;
    if (!fillingAllowed) return TRADE_RETCODE_INVALID_FILL;
    const PaperPosition5* closing = nullptr;
    // Closing by ticket needs the opposite side and at most the volume held, so a 0.10 buy takes a
    // sell of up to 0.10 and cannot be turned this way.
    if (request.position != 0) {
        for (const auto& position : positions_)
            if (position.ticket == request.position) closing = &position;
        if (!closing) return TRADE_RETCODE_POSITION_CLOSED;
        if ((closing->type == POSITION_TYPE_BUY) == buy || volume > closing->volume + 1e-9)
            return TRADE_RETCODE_INVALID_VOLUME;
    }
    const double market = buy ? terms.ask : terms.bid;
    // A side without a quote is 0, and no deal can be priced from it.
    if (market <= 0) return TRADE_RETCODE_PRICE_OFF;
    const double point = Point(terms);
    // The half point absorbs rounding: with a deviation of 3, a market 3 points away fills and one
    // 4 points away is requoted. Under market and exchange execution the requested price is not
    // looked at.
    if (!marketExecution && std::fabs(request.price - market) > request.deviation * point + point / 2)
        return TRADE_RETCODE_REQUOTE;
    const bool withStops = request.sl != 0 || request.tp != 0;
    if (withStops && (terms.execution == SYMBOL_TRADE_EXECUTION_EXCHANGE || closing))
        return TRADE_RETCODE_INVALID_STOPS;
    // Stops are measured from the side the position would close at, bid for a buy and ask for a
    // sell, as SetQuote triggers them there.
    if (withStops && !StopsFit(terms, buy, buy ? terms.bid : terms.ask, request.sl, request.tp))
        return TRADE_RETCODE_INVALID_STOPS;
    // A hundredth of the deal's value must be covered by equity: 0.1 lots of 100000 at 1.1 need
    // 110. Closing by ticket skips this, so an account in loss can still get out.
    if (!closing && volume * terms.contractSize * market / 100 > Equity()) return TRADE_RETCODE_NO_MONEY;
    // Taken before Fill draws the deal's ticket, because Fill numbers a new position by this
    // order.
    const ulong order = nextTicket_++;
    result.deal = Fill(request.symbol.empty() && closing ? closing->symbol : request.symbol, buy, volume, market,
                       request.position, order, request.magic, request.comment, request.sl, request.tp, withStops);
    result.order = order;
    result.volume = volume;
    result.price = market;
    return TRADE_RETCODE_DONE;
}

// Books one deal at the given price and returns its ticket. It checks nothing, so volume and price
// must be valid already. With setStops false, the stops of a position that is added to stay as
// they are.
ulong PaperBroker5::Fill(const std::string& symbol, bool buy, double volume, double price, ulong position, ulong order,
                         ulong magic, const std::string& comment, double stopLoss, double takeProfit, bool setStops) {
    PaperDeal5 deal;
    deal.ticket = nextTicket_++;
    deal.order = order;
    deal.type = buy ? DEAL_TYPE_BUY : DEAL_TYPE_SELL;
    deal.symbol = symbol;
    deal.volume = volume;
    deal.price = price;
    deal.magic = magic;
    deal.time = ++clock_;
    // The list's size stands for "none found". Hedging matches by ticket, so position 0 opens a
    // new one; netting matches by symbol and ignores the ticket.
    std::size_t index = positions_.size();
    for (std::size_t i = 0; i < positions_.size(); ++i)
        if (hedging_ ? positions_[i].ticket == position : positions_[i].symbol == symbol) index = i;
    if (index == positions_.size()) {
        PaperPosition5 opened;
        opened.ticket = order;  // a position is numbered by the order that opened it
        opened.type = buy ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
        opened.symbol = symbol;
        opened.volume = volume;
        opened.openPrice = price;
        opened.magic = magic;
        opened.comment = comment;
        opened.openTime = deal.time;
        if (setStops) {
            opened.stopLoss = stopLoss;
            opened.takeProfit = takeProfit;
        }
        // The position counts for equity and stops at once; only the lookups that go through Shows
        // miss it until this time.
        if (showDelayMs_ > 0) {
            opened.shown = false;
            opened.showAt = GetTickCount() + static_cast<uint>(showDelayMs_);
        }
        positions_.push_back(opened);
        deal.position = opened.ticket;
        deals_.push_back(deal);
        Reprice();
        return deal.ticket;
    }
    PaperPosition5& held = positions_[index];
    deal.position = held.ticket;
    const bool same = (held.type == POSITION_TYPE_BUY) == buy;
    if (same) {
        // Volume-weighted average, worked out before the volume grows: 1 lot at 1.1000 plus 3 at
        // 1.2000 gives 1.1750.
        held.openPrice = (held.openPrice * held.volume + price * volume) / (held.volume + volume);
        held.volume += volume;
        if (setStops) {
            held.stopLoss = stopLoss;
            held.takeProfit = takeProfit;
        }
        deal.entry = DEAL_ENTRY_IN;
    } else {
        // Profit is realised only on the part that offsets. With a buy of 0.3 at 1.1000 and a
        // contract of 100000, a sell of 0.5 at 1.1050 closes 0.3 for 150 and leaves a sell of 0.2
        // at 1.1050.
        const double closed = std::min(volume, held.volume);
        const double direction = held.type == POSITION_TYPE_BUY ? 1 : -1;
        const PaperSymbol5* terms = Find(symbol);
        deal.profit = (price - held.openPrice) * direction * closed * (terms ? terms->contractSize : 1);
        balance_ += deal.profit;
        // Compares with the held volume, so it must come before that volume is reduced.
        deal.entry = volume > held.volume + 1e-9 ? DEAL_ENTRY_INOUT : DEAL_ENTRY_OUT;
        held.volume -= closed;
        const double rest = volume - closed;
        if (rest > 1e-9) {  // a netting position turns
            held.type = buy ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
            held.volume = rest;
            held.openPrice = price;
            // The old stops lie on the wrong side for the new direction, so they are dropped
            // unless the deal brings its own. The position keeps its ticket.
            held.stopLoss = setStops ? stopLoss : 0;
            held.takeProfit = setStops ? takeProfit : 0;
        } else if (held.volume < 1e-9) {
            // A remainder under 1e-9 is rounding, not a position. The reference held is dead after
            // this; the deal took its ticket earlier.
            positions_.erase(positions_.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    deals_.push_back(deal);
    Reprice();
    return deal.ticket;
}

int PaperBroker5::Pending(const MqlTradeRequest& request, const PaperSymbol5& terms, MqlTradeResult& result) {
    const int type = request.type;
    // This and the comparisons below rest on the numeric order of the order types: limits, then
    // stops, then stop-limits, buy before sell in each pair.
    if (type < ORDER_TYPE_BUY_LIMIT || type > ORDER_TYPE_SELL_STOP_LIMIT) return TRADE_RETCODE_INVALID;
    const int needs = type <= ORDER_TYPE_SELL_LIMIT  ? SYMBOL_ORDER_LIMIT
                      : type <= ORDER_TYPE_SELL_STOP ? SYMBOL_ORDER_STOP
                                                     : SYMBOL_ORDER_STOP_LIMIT;
    if (!(terms.orderMode & needs)) return TRADE_RETCODE_INVALID_ORDER;
    const double steps = request.volume / terms.lotStep;
    if (request.volume < terms.minLot - 1e-9 || request.volume > terms.maxLot + 1e-9 ||
        std::fabs(steps - std::round(steps)) > 1e-6)
        return TRADE_RETCODE_INVALID_VOLUME;
    const int filling = request.type_filling;
    if ((filling == ORDER_FILLING_FOK && !(terms.filling & SYMBOL_FILLING_FOK)) ||
        (filling == ORDER_FILLING_IOC && !(terms.filling & SYMBOL_FILLING_IOC)))
        return TRADE_RETCODE_INVALID_FILL;
    // Counts waiting orders only, not positions; 0 or less sets no limit.
    if (maxOrders_ > 0 && static_cast<int>(orders_.size()) >= maxOrders_) return TRADE_RETCODE_LIMIT_ORDERS;
    const bool buy = IsBuy(type);
    const double point = Point(terms);
    const double least = terms.stopLevel * point - point / 2;
    const double price = request.price;
    const double market = buy ? terms.ask : terms.bid;
    if (!OnTick(terms, price) || price <= 0) return TRADE_RETCODE_INVALID_PRICE;
    // Limits must wait on the better side of the market, stops on the worse. With ask 1.10000 and
    // a stop level of 10, a buy limit at 1.09990 passes and one at 1.09995 is refused.
    bool right = false;
    if (type == ORDER_TYPE_BUY_LIMIT) right = market - price >= least && price < market;
    if (type == ORDER_TYPE_SELL_LIMIT) right = price - market >= least && price > market;
    if (type == ORDER_TYPE_BUY_STOP || type == ORDER_TYPE_BUY_STOP_LIMIT)
        right = price - market >= least && price > market;
    if (type == ORDER_TYPE_SELL_STOP || type == ORDER_TYPE_SELL_STOP_LIMIT)
        right = market - price >= least && price < market;
    if (!right) return TRADE_RETCODE_INVALID_PRICE;
    // Stops are measured from the price the order is meant to open at, which for a stop-limit is
    // its limit price, not its trigger.
    double from = price;
    if (type >= ORDER_TYPE_BUY_STOP_LIMIT) {
        if (!OnTick(terms, request.stoplimit) || request.stoplimit <= 0) return TRADE_RETCODE_INVALID_PRICE;
        from = request.stoplimit;
    }
    if (!StopsFit(terms, buy, from, request.sl, request.tp)) return TRADE_RETCODE_INVALID_STOPS;
    PaperOrder5 order;
    order.ticket = nextTicket_++;
    order.type = type;
    order.symbol = request.symbol;
    order.volume = request.volume;
    order.price = price;
    order.stopLimit = type >= ORDER_TYPE_BUY_STOP_LIMIT ? request.stoplimit : 0;
    order.stopLoss = request.sl;
    order.takeProfit = request.tp;
    order.magic = request.magic;
    order.comment = request.comment;
    order.setupTime = ++clock_;
    orders_.push_back(order);
    result.order = order.ticket;
    result.volume = order.volume;
    result.price = price;
    return TRADE_RETCODE_PLACED;
}

// Netting accounts may name the position by symbol alone; hedging needs the ticket. The request
// replaces both stops, so one left at 0 is removed.
int PaperBroker5::Stops(const MqlTradeRequest& request, const PaperSymbol5& terms) {
    for (auto& position : positions_) {
        if (hedging_
                ? position.ticket != request.position
                : (request.position != 0 ? position.ticket != request.position : position.symbol != request.symbol))
            continue;
        const bool buy = position.type == POSITION_TYPE_BUY;
        const double point = Point(terms);
        const double market = buy ? terms.bid : terms.ask;
        const double freeze = terms.freezeLevel * point;
        // Looks at the stops already set, not the new ones: once the market is nearer to either
        // than the freeze level, neither can be changed.
        if (freeze > 0 && ((position.stopLoss != 0 && std::fabs(market - position.stopLoss) < freeze) ||
                           (position.takeProfit != 0 && std::fabs(market - position.takeProfit) < freeze)))
            return TRADE_RETCODE_FROZEN;
        // Equal within half a point counts as unchanged, so sending the same stops again is
        // answered with a refusal code.
        if (std::fabs(position.stopLoss - request.sl) < point / 2 &&
            std::fabs(position.takeProfit - request.tp) < point / 2)
            return TRADE_RETCODE_NO_CHANGES;
        if (!StopsFit(terms, buy, market, request.sl, request.tp)) return TRADE_RETCODE_INVALID_STOPS;
        position.stopLoss = request.sl;
        position.takeProfit = request.tp;
        return TRADE_RETCODE_DONE;
    }
    return TRADE_RETCODE_POSITION_CLOSED;
}

// Price and both stops are replaced together, so a request must repeat those it wants to keep.
// Type and volume stay.
int PaperBroker5::Modify(const MqlTradeRequest& request, const PaperSymbol5& terms) {
    for (auto& order : orders_) {
        if (order.ticket != request.order) continue;
        const bool buy = IsBuy(order.type);
        if (!StopsFit(terms, buy, request.price, request.sl, request.tp)) return TRADE_RETCODE_INVALID_STOPS;
        order.price = request.price;
        order.stopLoss = request.sl;
        order.takeProfit = request.tp;
        return TRADE_RETCODE_DONE;
    }
    return TRADE_RETCODE_INVALID_ORDER;
}

// Leaves no deal behind. An order that has already filled is no longer in the list and gets the
// same answer as an unknown ticket.
int PaperBroker5::Remove(const MqlTradeRequest& request) {
    for (std::size_t i = 0; i < orders_.size(); ++i) {
        if (orders_[i].ticket != request.order) continue;
        const PaperSymbol5* terms = Find(orders_[i].symbol);
        if (terms && terms->freezeLevel > 0) {
            const double market = IsBuy(orders_[i].type) ? terms->ask : terms->bid;
            // With a freeze level of 20 at 5 digits, an order at 1.10000 cannot be removed while
            // the market is at 1.10015, 15 points away.
            if (std::fabs(market - orders_[i].price) < terms->freezeLevel * Point(*terms)) return TRADE_RETCODE_FROZEN;
        }
        orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(i));
        return TRADE_RETCODE_DONE;
    }
    return TRADE_RETCODE_INVALID_ORDER;
}

void PaperBroker5::CloseAt(std::size_t index, double volume, double price, ulong order) {
    // A copy, because Fill takes the symbol and comment by reference and may erase the position
    // that holds them.
    const PaperPosition5 position = positions_[index];
    Fill(position.symbol, position.type != POSITION_TYPE_BUY, volume, price, position.ticket, order, position.magic,
         position.comment, 0, 0, false);
}

// The quote is stored first, so that every Reprice on the way uses it. Pending orders come before
// stops, so a position opened by this quote can be closed by it too.
void PaperBroker5::SetQuote(const std::string& symbol, double bid, double ask) {
    for (auto& entry : symbols_)
        if (entry.first == symbol) {
            entry.second.bid = bid;
            entry.second.ask = ask;
            // Counts quotes instead of reading a clock, so it moves on even when the prices
            // repeat.
            ++entry.second.timeMsc;
        }
    // Pending orders the quote reaches; stop-limits whose stop it reaches become limits.
    for (std::size_t i = 0; i < orders_.size();) {
        PaperOrder5& order = orders_[i];
        if (order.symbol != symbol) {
            ++i;
            continue;
        }
        const int type = order.type;
        // The index stays, so the new limit order is tested against this same quote: with a limit
        // price of 1.1005 it waits at an ask of 1.1012 and fills at 1.1004. The changed type keeps
        // this from looping.
        if (type == ORDER_TYPE_BUY_STOP_LIMIT && ask >= order.price) {
            order.type = ORDER_TYPE_BUY_LIMIT;
            order.price = order.stopLimit;
            continue;
        }
        if (type == ORDER_TYPE_SELL_STOP_LIMIT && bid <= order.price) {
            order.type = ORDER_TYPE_SELL_LIMIT;
            order.price = order.stopLimit;
            continue;
        }
        const bool fills = (type == ORDER_TYPE_BUY_LIMIT && ask <= order.price) ||
                           (type == ORDER_TYPE_BUY_STOP && ask >= order.price) ||
                           (type == ORDER_TYPE_SELL_LIMIT && bid >= order.price) ||
                           (type == ORDER_TYPE_SELL_STOP && bid <= order.price);
        if (!fills) {
            ++i;
            continue;
        }
        // Copied before the erase, which invalidates the reference.
        const PaperOrder5 filled = order;
        orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(i));
        const bool buy = IsBuy(filled.type);
        // Fills at the quote, not at the order's price: a buy stop at 1.1000 reached by an ask of
        // 1.1007 opens at 1.1007. On a netting account it joins the symbol's position and replaces
        // its stops, even with zeros.
        Fill(filled.symbol, buy, filled.volume, buy ? ask : bid, 0, filled.ticket, filled.magic, filled.comment,
             filled.stopLoss, filled.takeProfit, true);
    }
    for (std::size_t i = 0; i < positions_.size();) {
        const PaperPosition5& position = positions_[i];
        const bool buy = position.type == POSITION_TYPE_BUY;
        const double market = buy ? bid : ask;
        const bool hit =
            position.symbol == symbol &&
            ((position.stopLoss != 0 && (buy ? market <= position.stopLoss : market >= position.stopLoss)) ||
             (position.takeProfit != 0 && (buy ? market >= position.takeProfit : market <= position.takeProfit)));
        if (!hit) {
            ++i;
            continue;
        }
        // Closes at the quote, so a gap costs more than the stop: a buy with its stop at 1.0950
        // and a bid of 1.0940 closes at 1.0940. The index stays, because the erase moves the next
        // position into this place.
        CloseAt(i, position.volume, market, nextTicket_++);
    }
    // Needed even when nothing filled or closed, as the open positions' profits still follow the
    // new quote.
    Reprice();
}

// Values each position at the side it would close at: a buy of 0.1 at 1.1000 with bid 1.1020 and a
// contract of 100000 floats at 20. A new position therefore starts at minus the spread.
void PaperBroker5::Reprice() {
    for (auto& position : positions_) {
        const PaperSymbol5* terms = Find(position.symbol);
        if (!terms) continue;
        const bool buy = position.type == POSITION_TYPE_BUY;
        position.profit = ((buy ? terms->bid : terms->ask) - position.openPrice) * (buy ? 1 : -1) * position.volume *
                          terms->contractSize;
    }
}

bool PaperBroker5::Shows(PaperPosition5& position) {
    // The signed difference stays right when the millisecond counter wraps around to 0, where
    // comparing the two times directly would not. Once shown, a position stays shown.
    if (!position.shown && static_cast<int>(GetTickCount() - position.showAt) >= 0) position.shown = true;
    return position.shown;
}

int PaperBroker5::ShownPositions() {
    int shown = 0;
    for (auto& position : positions_) shown += Shows(position) ? 1 : 0;
    return shown;
}

ulong PaperBroker5::ShownPositionTicket(int index) {
    // The index moves only past shown positions, so with the first of three hidden, index 1 gives
    // the third. An index out of range gives 0.
    for (auto& position : positions_)
        if (Shows(position) && index-- == 0) return position.ticket;
    return 0;
}

// A failed selection clears the earlier one, so later reads cannot pick up a stale position. A
// position still hidden counts as missing.
bool PaperBroker5::SelectPosition(ulong ticket) {
    for (auto& position : positions_)
        if (position.ticket == ticket && Shows(position)) {
            selectedPosition_ = ticket;
            return true;
        }
    selectedPosition_ = 0;
    return false;
}

// Where hedging holds several positions on the symbol, the first shown one in the list is taken.
bool PaperBroker5::SelectPositionOf(const std::string& symbol) {
    for (auto& position : positions_)
        if (position.symbol == symbol && Shows(position)) return SelectPosition(position.ticket);
    selectedPosition_ = 0;
    return false;
}

// Orders have no display delay: one can be selected as soon as it is placed.
bool PaperBroker5::SelectOrder(ulong ticket) {
    for (const auto& order : orders_)
        if (order.ticket == ticket) {
            selectedOrder_ = ticket;
            return true;
        }
    selectedOrder_ = 0;
    return false;
}

// Looks the ticket up each time, so a selected position that has since closed gives null. The
// pointer should not be kept across trades or quotes, which may move or erase the entry.
const PaperPosition5* PaperBroker5::SelectedPosition() const {
    for (const auto& position : positions_)
        if (position.ticket == selectedPosition_) return &position;
    return nullptr;
}

const PaperOrder5* PaperBroker5::SelectedOrder() const {
    for (const auto& order : orders_)
        if (order.ticket == selectedOrder_) return &order;
    return nullptr;
}

// Searches every kind of deal, balance operations included; null when the ticket belongs to an
// order or to nothing.
const PaperDeal5* PaperBroker5::FindDeal(ulong ticket) const {
    for (const auto& deal : deals_)
        if (deal.ticket == ticket) return &deal;
    return nullptr;
}
