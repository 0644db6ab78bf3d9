#pragma once
// The MetaTrader 5 paper broker: an account in MetaTrader 5's terms behind
// the trade functions of mql5_terminal.h. Positions, orders and deals; a
// netting account (one position per symbol, deals add to it, reduce it or
// turn it) or a hedging one (every deal opens its own position unless it
// names the one it closes); filling modes as the symbol allows them (10030
// otherwise); market orders at the bid or ask, with a requote (10004) when
// the price asked is more than the deviation away under instant or request
// execution; pending and stop-limit orders (the symbol's order mode says
// which it takes, 10035 otherwise) filled or turned into limits on every
// quote; stop-loss and take-profit on every quote. It refuses as trade
// servers do (10013 to 10019, 10027, 10029, 10031), and tests can make the
// next requests fail with any return code, also after carrying them out as a
// lost answer would hide, and have the terminal show a new position only a
// while after its deal. The journal, global variables, timer, chart and
// clock are the paper terminal's (terminal/paper_broker.h).
#include <functional>
#include <string>
#include <vector>

#include "terminal/mql5_terminal.h"

struct PaperSymbol5 {
    int digits = 5;
    double lotStep = 0.01;
    double minLot = 0.01;
    double maxLot = 100;
    int stopLevel = 0;    // points
    int freezeLevel = 0;  // points
    double tickSize = 0;  // 0: one point
    double contractSize = 100000;
    int execution = SYMBOL_TRADE_EXECUTION_INSTANT;
    int filling = SYMBOL_FILLING_FOK;  // SYMBOL_FILLING_ flags; RETURN needs none, but not under market execution
    int orderMode = SYMBOL_ORDER_MARKET | SYMBOL_ORDER_LIMIT | SYMBOL_ORDER_STOP | SYMBOL_ORDER_STOP_LIMIT |
                    SYMBOL_ORDER_SL | SYMBOL_ORDER_TP;
    bool closed = false;         // 10018
    bool tradeDisabled = false;  // 10017
    double bid = 0;
    double ask = 0;
    long long timeMsc = 0;  // when the quote came, as SymbolInfoTick tells it: 1 ms later with each SetQuote
};

struct PaperPosition5 {
    ulong ticket = 0;
    int type = POSITION_TYPE_BUY;
    std::string symbol;
    double volume = 0;
    double openPrice = 0;
    double stopLoss = 0;
    double takeProfit = 0;
    double profit = 0;  // floating
    ulong magic = 0;
    std::string comment;
    long long openTime = 0;
    bool shown = true;   // in the terminal's position list (see SetPositionShowDelay)
    uint showAt = 0;     // the paper terminal's tick count from which a position not shown yet shows
};

struct PaperOrder5 {
    ulong ticket = 0;
    int type = ORDER_TYPE_BUY_LIMIT;
    std::string symbol;
    double volume = 0;
    double price = 0;
    double stopLimit = 0;  // a stop-limit's limit price
    double stopLoss = 0;
    double takeProfit = 0;
    ulong magic = 0;
    std::string comment;
    long long setupTime = 0;
};

struct PaperDeal5 {
    ulong ticket = 0;
    ulong order = 0;
    ulong position = 0;
    int type = DEAL_TYPE_BUY;
    int entry = DEAL_ENTRY_IN;
    std::string symbol;
    double volume = 0;
    double price = 0;
    double profit = 0;
    ulong magic = 0;
    long long time = 0;
};

// Which trade requests an injected refusal applies to.
enum class PaperAction5 { kAny, kDeal, kPending, kStops, kModify, kRemove };

class PaperBroker5 {
public:
    void AddSymbol(const std::string& name, const PaperSymbol5& terms);
    void SetQuote(const std::string& symbol, double bid, double ask);
    void SetHedging(bool hedging) { hedging_ = hedging; }
    bool Hedging() const { return hedging_; }
    void SetBalance(double balance) { balance_ = balance; }
    // A balance operation; `time` 0: now, else the time it is booked with
    // (one made while the terminal was offline comes with an older time).
    void Deposit(double amount, long long time = 0);
    void PassTime(long long seconds) { clock_ += seconds; }
    void SetAccountNumber(long long login) { login_ = login; }
    long long AccountNumber() const { return login_; }
    // Automated trading off in the terminal: 10027 for every request.
    void SetTradeAllowed(bool allowed) { tradeAllowed_ = allowed; }
    bool TradeAllowed() const { return tradeAllowed_; }
    void SetConnected(bool connected) { connected_ = connected; }
    bool Connected() const { return connected_; }
    // At most this many pending orders (10033 beyond); 0: no limit.
    void SetMaxOrders(int orders) { maxOrders_ = orders; }
    // The next `count` requests of the kind answer `retcode`; with `carriedOut`
    // they are carried out all the same (a lost answer: 10012, 10031).
    void FailNext(int count, int retcode, PaperAction5 kind = PaperAction5::kAny, bool carriedOut = false);
    void ClearFailures() { injections_.clear(); }
    // A terminal may show a deal's new position a moment after the deal: for
    // this many milliseconds of the paper terminal's clock (GetTickCount,
    // virtual in tests) a new position is the server's (Positions(), trade
    // requests that name it, the deal's position id) but not in the
    // terminal's list (PositionsTotal, PositionGetTicket, PositionSelect,
    // PositionSelectByTicket). 0, the default: at once.
    void SetPositionShowDelay(int milliseconds) { showDelayMs_ = milliseconds; }
    // Called at the start of every trade request (a test may move the market there).
    void SetRequestHook(std::function<void(const MqlTradeRequest&)> hook) { hook_ = std::move(hook); }
    int TradeRequests() const { return requests_; }
    const std::vector<MqlTradeRequest>& Requests() const { return sent_; }

    const std::vector<PaperPosition5>& Positions() const { return positions_; }
    const std::vector<PaperOrder5>& Orders() const { return orders_; }
    const std::vector<PaperDeal5>& Deals() const { return deals_; }
    const PaperSymbol5* Find(const std::string& symbol) const;
    const std::string& ChartSymbol() const { return chartSymbol_; }
    double Balance() const { return balance_; }
    double Equity() const;
    long long Now() const { return clock_; }

    // The trade functions' side (see mql5_terminal.h).
    bool Send(const MqlTradeRequest& request, MqlTradeResult& result);
    // The positions the terminal shows, in the server's order.
    int ShownPositions();
    ulong ShownPositionTicket(int index);
    bool SelectPosition(ulong ticket);
    bool SelectPositionOf(const std::string& symbol);
    bool SelectOrder(ulong ticket);
    const PaperPosition5* SelectedPosition() const;
    const PaperOrder5* SelectedOrder() const;
    const PaperDeal5* FindDeal(ulong ticket) const;
    int TakeLastError();

private:
    int Check(const MqlTradeRequest& request, const PaperSymbol5*& terms) const;
    int Carry(const MqlTradeRequest& request, const PaperSymbol5& terms, MqlTradeResult& result);
    int Deal(const MqlTradeRequest& request, const PaperSymbol5& terms, MqlTradeResult& result);
    int Pending(const MqlTradeRequest& request, const PaperSymbol5& terms, MqlTradeResult& result);
    int Stops(const MqlTradeRequest& request, const PaperSymbol5& terms);
    int Modify(const MqlTradeRequest& request, const PaperSymbol5& terms);
    int Remove(const MqlTradeRequest& request);
    bool StopsFit(const PaperSymbol5& terms, bool buy, double from, double stopLoss, double takeProfit) const;
    bool OnTick(const PaperSymbol5& terms, double price) const;
    // Fills `volume` of the side on the symbol at `price`: a netting account's
    // position grows, shrinks or turns; a hedging one opens a position or, with
    // `position`, closes that much of it. The deal's ticket.
    ulong Fill(const std::string& symbol, bool buy, double volume, double price, ulong position, ulong order,
               ulong magic, const std::string& comment, double stopLoss, double takeProfit, bool setStops);
    void CloseAt(std::size_t index, double volume, double price, ulong order);
    bool Shows(PaperPosition5& position);  // marks it shown once its time has come
    void Reprice();

    std::vector<std::pair<std::string, PaperSymbol5>> symbols_;
    std::string chartSymbol_;
    std::vector<PaperPosition5> positions_;
    std::vector<PaperOrder5> orders_;
    std::vector<PaperDeal5> deals_;
    bool hedging_ = false;
    double balance_ = 10000;
    long long login_ = 5001;
    bool tradeAllowed_ = true;
    bool connected_ = true;
    int maxOrders_ = 0;
    int showDelayMs_ = 0;
    ulong nextTicket_ = 5000000001ull;  // above 2^32: a ticket cut to 32 bits shows
    long long clock_ = 1;
    int lastError_ = 0;
    ulong selectedPosition_ = 0;
    ulong selectedOrder_ = 0;
    int requests_ = 0;
    std::vector<MqlTradeRequest> sent_;
    struct Injection {
        int count;
        int retcode;
        PaperAction5 kind;
        bool carriedOut;
    };
    std::vector<Injection> injections_;
    std::function<void(const MqlTradeRequest&)> hook_;
};

// The broker that the MQL5 trade functions talk to; returns the one before.
PaperBroker5* SetCurrentBroker5(PaperBroker5* broker);
PaperBroker5& CurrentBroker5();
