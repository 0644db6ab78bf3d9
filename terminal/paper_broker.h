#pragma once
// The paper broker: an account with market and pending orders on simulated
// quotes, standing behind the terminal functions of mql4_terminal.h. Market
// orders fill at the current bid or ask; every new quote fills the pending
// orders it reaches and closes the positions whose stop-loss or take-profit
// it touches. Volumes keep to the symbol's lot step and minimum lot; a bad
// request fails with the terminal's error code, as a trade server's would
// (stop and freeze level, tick size, FIFO, market execution, market closed,
// trading off), and tests can make the next requests fail with any code.
// It also holds what the terminal keeps for an expert advisor: the journal,
// the global variables, the timer, the chart, and a clock that may be virtual.
#include <functional>
#include <map>
#include <string>
#include <vector>

struct PaperSymbol {
    int digits = 5;
    double lotStep = 0.01;
    double minLot = 0.01;
    double maxLot = 100;
    int stopLevel = 0;    // points
    int freezeLevel = 0;  // points: an order this near the market cannot be changed
    double tickSize = 0;  // prices step by this much; 0: by one point
    double contractSize = 100000;
    bool marketExecution = false;  // fills at the market, whatever the price; no stops with the order
    bool closed = false;           // the market is closed: 132
    bool tradeDisabled = false;    // trading is off for the symbol: 133
    double bid = 0;
    double ask = 0;
};

struct PaperOrder {
    int ticket = 0;
    int type = 0;  // OP_BUY ... OP_SELLSTOP
    std::string symbol;
    double lots = 0;
    double openPrice = 0;
    double closePrice = 0;
    double stopLoss = 0;
    double takeProfit = 0;
    double profit = 0;  // floating while open, realised once closed
    int magic = 0;
    std::string comment;
    long long openTime = 0;
    long long closeTime = 0;  // 0 while open or pending
};

// Which trade requests an injected refusal applies to.
enum class PaperRequest { kAny, kSend, kModify, kClose, kDelete };

class PaperBroker {
public:
    PaperBroker();

    // The symbol the expert advisor runs on; the first one added is the chart's.
    void AddSymbol(const std::string& name, const PaperSymbol& terms);
    // A new quote: fills and stops follow at once.
    void SetQuote(const std::string& symbol, double bid, double ask);
    void SetBalance(double balance) { balance_ = balance; }
    // Each trade request takes this long, as a round trip to a server would.
    void SetExecutionDelay(int milliseconds) { executionDelayMs_ = milliseconds; }
    // Where journal lines go besides Journal(); none by default.
    void SetJournalSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
    void SetChartHandle(long long handle) { chartHandle_ = handle; }
    void SetAccountNumber(int number) { accountNumber_ = number; }
    // A balance operation (a deposit, or a withdrawal when negative), kept in the history.
    void Deposit(double amount);
    // FIFO accounts close a symbol's oldest position first (150 otherwise).
    void SetFifo(bool fifo) { fifo_ = fifo; }
    // At most this many open and pending orders (148 beyond); 0: no limit, below 0: none at all.
    void SetMaxOrders(int orders) { maxOrders_ = orders; }
    // Automated trading switched off in the terminal: every request fails with 4109.
    void SetTradeAllowed(bool allowed) { tradeAllowed_ = allowed; }
    void SetConnected(bool connected) { connected_ = connected; }
    // The terminal shows no history (its history tab set to a short period): closed orders cannot be selected.
    void SetHistoryHidden(bool hidden) { historyHidden_ = hidden; }
    int HistoryShown() const { return historyHidden_ ? 0 : static_cast<int>(history_.size()); }
    // The trade context is busy (another program trades) for the next `checks`
    // calls of IsTradeContextBusy: every request meanwhile fails with 146.
    void SetTradeContextBusy(int checks) { busyChecks_ = checks; }
    // The next `count` requests of the kind fail with `error`. With `carriedOut`
    // the request is done all the same, as when an answer is lost after the
    // server acted (128, 6): the caller cannot tell.
    void FailNext(int count, int error, PaperRequest kind = PaperRequest::kAny, bool carriedOut = false);
    void ClearFailures() { injections_.clear(); }
    // Called at the start of every trade request (a test may move the market there).
    void SetRequestHook(std::function<void(PaperRequest)> hook) { hook_ = std::move(hook); }
    // The terminal's Sleep and GetTickCount: with virtual time a Sleep only
    // moves the clock on, so that tests of retries take no real time.
    void SetVirtualTime(bool on) { virtualTime_ = on; }
    void Sleep(int milliseconds);
    unsigned TickCount() const;
    int Sleeps() const { return sleeps_; }
    bool IsTradeContextBusy();
    bool Connected() const { return connected_; }
    bool TradeAllowed() const { return tradeAllowed_; }
    int AccountNumber() const { return accountNumber_; }
    long long Now() const { return clock_; }
    const std::vector<std::string>& Sounds() const { return sounds_; }
    void PlaySound(const std::string& name) { sounds_.push_back(name); }
    void GlobalsFlushed() { ++flushes_; }
    int Flushes() const { return flushes_; }

    const std::vector<std::string>& Journal() const { return journal_; }
    const std::vector<std::string>& Alerts() const { return alerts_; }
    const std::vector<PaperOrder>& OpenOrders() const { return open_; }
    const std::vector<PaperOrder>& History() const { return history_; }
    std::map<std::string, double>& Globals() { return globals_; }
    int TimerMilliseconds() const { return timerMs_; }
    bool RemoveRequested() const { return removeRequested_; }
    void ClearRemoveRequest() { removeRequested_ = false; }
    int TradeRequests() const { return tradeRequests_; }

    // The terminal functions' side (see mql4_terminal.h).
    int Send(const std::string& symbol, int cmd, double volume, double price, int slippage, double stopLoss,
             double takeProfit, const std::string& comment, int magic);
    bool Select(int index, int select, int pool);
    bool Close(int ticket, double lots, double price, int slippage);
    bool Modify(int ticket, double price, double stopLoss, double takeProfit);
    bool Delete(int ticket);
    const PaperOrder* Selected() const;
    const PaperSymbol* Find(const std::string& symbol) const;
    double MarketInfo(const std::string& symbol, int type);
    double Balance() const { return balance_; }
    double Equity() const;
    const std::string& ChartSymbol() const { return chartSymbol_; }
    long long ChartHandle() const { return chartHandle_; }
    int TakeLastError();
    void Print(const std::string& line);
    void Alert(const std::string& line);
    void SetTimer(int milliseconds) { timerMs_ = milliseconds; }
    void RequestRemove() { removeRequested_ = true; }

private:
    bool Fail(int error);
    int Refuse(int error);  // for requests that answer with a ticket: -1
    bool VolumeFits(const PaperSymbol& terms, double lots) const;
    bool StopsFit(const PaperSymbol& terms, int type, double price, double stopLoss, double takeProfit) const;
    bool OnTick(const PaperSymbol& terms, double price) const;
    // An injected or standing refusal of the request, 0 when none; `carriedOut` as FailNext says.
    int Injected(PaperRequest kind, bool& carriedOut);
    int Standing(const PaperSymbol* terms) const;
    bool Frozen(const PaperSymbol& terms, const PaperOrder& order) const;
    double Profit(const PaperOrder& order, double closePrice) const;
    void CloseAt(std::size_t index, double lots, double price);
    void Reprice();
    void Delay() const;

    std::map<std::string, PaperSymbol> symbols_;
    std::string chartSymbol_;
    std::vector<PaperOrder> open_;  // by ticket
    std::vector<PaperOrder> history_;
    double balance_ = 10000;
    int nextTicket_ = 1;
    int lastError_ = 0;
    int selectedTicket_ = 0;
    long long clock_ = 1;  // counts closes, for close times
    int executionDelayMs_ = 0;
    int tradeRequests_ = 0;
    std::vector<std::string> journal_;
    std::vector<std::string> alerts_;
    std::function<void(const std::string&)> sink_;
    std::map<std::string, double> globals_;
    int timerMs_ = 0;
    bool removeRequested_ = false;
    long long chartHandle_ = 0;
    int accountNumber_ = 1001;
    bool fifo_ = false;
    int maxOrders_ = 0;
    bool tradeAllowed_ = true;
    bool connected_ = true;
    int busyChecks_ = 0;
    bool historyHidden_ = false;
    struct Injection {
        int count;
        int error;
        PaperRequest kind;
        bool carriedOut;
    };
    std::vector<Injection> injections_;
    std::function<void(PaperRequest)> hook_;
    bool virtualTime_ = false;
    long long virtualMs_ = 0;
    int sleeps_ = 0;
    std::vector<std::string> sounds_;
    int flushes_ = 0;
};

// The broker that the terminal functions talk to; returns the one before.
PaperBroker* SetCurrentBroker(PaperBroker* broker);
PaperBroker& CurrentBroker();
