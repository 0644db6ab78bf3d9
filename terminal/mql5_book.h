#pragma once
// The stand-in MetaTrader 5 terminal's market depth, as a program that runs
// the converted expert advisor sets it: per symbol, how many levels a side
// may show (SYMBOL_TICKS_BOOKDEPTH; 0 for a symbol without a book), the book
// itself in the terminal's order, and how many MarketBookAdd calls hold it.
// The host changes a book and then calls the expert advisor's OnBookEvent,
// as the terminal does for every symbol that any program subscribed (so also
// for symbols of other charts). Free of the terminal's names, so that it goes
// together with <windows.h>.
#include <map>
#include <string>
#include <vector>

// One record of a book, as MqlBookInfo: `type` 1 a sell order, 2 a buy
// order, 3 and 4 sell and buy orders at market (ENUM_BOOK_TYPE's order).
struct MarketBookRecord5 {
    int type = 0;
    double price = 0;
    long long volume = 0;
    double volumeReal = 0;
};

class MarketBooks5 {
public:
    // The symbol gets a book of at most `levelsPerSide` a side (0: none).
    void SetDepth(const std::string& symbol, int levelsPerSide) { books_[symbol].depth = levelsPerSide; }
    // The symbol's book from now on, in the terminal's order (sells from the
    // highest price down, then buys from the highest down).
    void SetBook(const std::string& symbol, std::vector<MarketBookRecord5> records) {
        books_[symbol].records = std::move(records);
    }
    const std::vector<MarketBookRecord5>& Book(const std::string& symbol) { return books_[symbol].records; }
    // MarketBookAdd calls of the symbol not yet released.
    int Subscriptions(const std::string& symbol) const {
        const auto found = books_.find(symbol);
        return found == books_.end() ? 0 : found->second.subscriptions;
    }

    // The terminal's side: SYMBOL_TICKS_BOOKDEPTH, MarketBookAdd, MarketBookRelease, MarketBookGet.
    int Depth(const std::string& symbol) const {
        const auto found = books_.find(symbol);
        return found == books_.end() ? 0 : found->second.depth;
    }
    bool Add(const std::string& symbol);
    bool Release(const std::string& symbol);
    // False while the symbol is not subscribed (as the terminal, which has no book to give then).
    bool Get(const std::string& symbol, std::vector<MarketBookRecord5>& records) const;

private:
    struct SymbolBook {
        int depth = 0;
        int subscriptions = 0;
        std::vector<MarketBookRecord5> records;
    };
    std::map<std::string, SymbolBook> books_;
};

// The books MarketBook* use; returns the one before. Without one set, an
// empty one: every symbol without a book.
MarketBooks5* SetCurrentMarketBooks(MarketBooks5* books);
MarketBooks5& CurrentMarketBooks();

// The converted QuorvexPanel.mq5's book event handler.
void OnBookEvent(const std::string& symbol);
