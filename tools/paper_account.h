#pragma once
// The paper account behind the terminal simulator, in the terms of the
// terminal it plays: MetaTrader 4 (paper_account4.cpp, terminal/paper_broker.h)
// or MetaTrader 5 (paper_account5.cpp, terminal/paper_broker5.h, on a
// netting or a hedging account). The simulator is linked with one of them.
// Free of <windows.h>: the MQL5 stand-in's own Sleep and GetTickCount stay
// out of the simulator's Windows code.
#include <memory>
#include <random>
#include <string>

class PaperBroker;

struct PaperAccountOptions {
    std::string symbol = "EURUSD";
    int digits = 5;
    int answerDelayMs = 250;  // how long each trade request takes
    long long chartHandle = 0;
    bool hedging = true;  // MetaTrader 5's margin mode (else netting); MetaTrader 4 always hedges
};

class PaperAccount {
public:
    virtual ~PaperAccount() = default;
    // The terminal's side that both terminals share: journal, timer, chart,
    // and whether the expert advisor asked to be removed.
    virtual PaperBroker& Terminal() = 0;
    // A new quote of the chart's symbol.
    virtual void SetQuote(double bid, double ask) = 0;
    // Balance, equity, the open positions and orders, and the trade requests: printed.
    virtual void PrintSummary() const = 0;

    // The chart's symbol gets a market book of at most `levelsPerSide` a
    // side, filled around the current quote; false where the terminal has no
    // market books (MetaTrader 4). Before the expert advisor starts.
    virtual bool OpenBook(int levelsPerSide) {
        (void)levelsPerSide;
        return false;
    }
    // One change of the book around the current quote (a level's new volume,
    // a new level, or one that goes); now and then another symbol's book
    // changes too (as when another program subscribed it).
    virtual void ChangeBook(std::mt19937& random) { (void)random; }
    // The book event of each book that changed since the last one.
    virtual void BookEvent() {}
    // The chart's book, a line "book: bid|ask PRICE VOLUME" per level.
    virtual std::string BookText() const { return ""; }
};

// The account for the chart's symbol, installed as the current one of the
// terminal functions (uninstalled when it goes).
std::unique_ptr<PaperAccount> OpenPaperAccount(const PaperAccountOptions& options);

// The terminal this simulator plays ("MetaTrader 4").
const char* SimulatedTerminal();

// An option of this terminal's own (MetaTrader 5: "--margin netting|hedging");
// false for a name it does not know or a value it refuses.
bool TakeAccountOption(const std::string& name, const std::string& value, PaperAccountOptions& options);
// Their lines in the usage text (may be empty).
const char* AccountOptionsUsage();
