// The MetaTrader 5 paper account: the paper terminal keeps the journal,
// timer and chart, the MetaTrader 5 paper broker trades, on a netting or a
// hedging account. The symbol trades as many brokers set it: market
// execution, filled "immediate or cancel" only, so that an order sent with
// another filling mode is refused (10030) as a real server refuses it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "panel/protocol/numbers.h"
#include "terminal/mql5_book.h"
#include "terminal/paper_broker.h"
#include "terminal/paper_broker5.h"
#include "tools/paper_account.h"

namespace {

// Two brokers work side by side here, each installed as current through its own function. The
// market book is edited in `book_` and then published whole to `books_`, which is what the
// terminal functions read.
class PaperAccount5 : public PaperAccount {
public:
    explicit PaperAccount5(const PaperAccountOptions& options)
        : symbol_(options.symbol), digits_(options.digits), scale_(std::pow(10.0, options.digits)),
          started_(std::chrono::steady_clock::now()) {
        PaperSymbol5 terms;
        terms.digits = options.digits;
        terms.execution = SYMBOL_TRADE_EXECUTION_MARKET;
        terms.filling = SYMBOL_FILLING_IOC;
        broker_.AddSymbol(options.symbol, terms);
        broker_.SetHedging(options.hedging);
        const int delayMs = options.answerDelayMs;
        // The hook holds its own copy of the delay, because `options` may be gone when a request
        // comes. It sleeps on the thread that runs the hook; a delay of zero or less installs no
        // hook.
        if (delayMs > 0)  // the round trip to the trade server
            broker_.SetRequestHook(
                [delayMs](const MqlTradeRequest&) { std::this_thread::sleep_for(std::chrono::milliseconds(delayMs)); });
        terminal_.SetChartHandle(options.chartHandle);
        terminalBefore_ = SetCurrentBroker(&terminal_);
        brokerBefore_ = SetCurrentBroker5(&broker_);
    }
    // Undoes the installations in reverse order while the members still exist. The market books
    // are put back only if OpenBook installed its own; otherwise `booksBefore_` is merely null and
    // would displace whatever is current.
    ~PaperAccount5() override {
        if (bookLevels_ > 0) SetCurrentMarketBooks(booksBefore_);
        SetCurrentBroker5(brokerBefore_);
        SetCurrentBroker(terminalBefore_);
    }

    PaperBroker& Terminal() override { return terminal_; }

    // The server's clock (TimeCurrent, the deals' times) keeps up with the real one.
    void SetQuote(double bid, double ask) override {
        const long long seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
        // Only the whole seconds not yet handed over are passed on. Quotes at 1.4 s and 3.2 s pass
        // 1 and then 2 seconds; since each count starts from `started_`, the dropped fractions
        // don't add up. The clock moves before the quote is set.
        if (seconds > passed_) broker_.PassTime(seconds - passed_);
        passed_ = seconds;
        broker_.SetQuote(symbol_, bid, ask);
    }

    bool OpenBook(int levelsPerSide) override {
        // Refusing a second call also protects `booksBefore_`, which would otherwise be
        // overwritten with this account's own books.
        if (levelsPerSide <= 0 || bookLevels_ > 0) return false;
        bookLevels_ = levelsPerSide;
        books_.SetDepth(symbol_, levelsPerSide);
        books_.SetDepth(kOtherSymbol, levelsPerSide);
        booksBefore_ = SetCurrentMarketBooks(&books_);
        const PaperSymbol5* terms = broker_.Find(symbol_);
        for (int k = 0; k < levelsPerSide; ++k) {
            // With 5 digits and a bid of 1.10000, level k = 2 lies at 109998 points with volume
            // 20, and its ask counterpart has volume 22. The prices come from the current quote,
            // so SetQuote belongs before OpenBook.
            book_[{0, Units(terms->bid) - k}] = 10 + 5 * k;
            book_[{1, Units(terms->ask) + k}] = 12 + 5 * k;
        }
        books_.SetBook(symbol_, Records(book_));
        return true;
    }

    void ChangeBook(std::mt19937& random) override {
        if (bookLevels_ == 0) return;
        const PaperSymbol5* terms = broker_.Find(symbol_);
        // Both ends are included: a depth of 5 gives distances 0 to 7, so a change can land beyond
        // the visible depth and widen the book until it is trimmed below.
        std::uniform_int_distribution<int> side(0, 1), away(0, bookLevels_ + 2), volume(0, 60);
        // The market moved: levels it crossed were traded away.
        for (auto level = book_.begin(); level != book_.end();) {
            // A level exactly at the quote stays. If the bid falls from 110000 to 109998 points,
            // the bids at 110000 and 109999 go.
            const bool crossed = level->first.first == 0 ? level->first.second > Units(terms->bid)
                                                         : level->first.second < Units(terms->ask);
            // Erasing invalidates the iterator, so the loop continues from the one that erase
            // returns.
            level = crossed ? book_.erase(level) : std::next(level);
        }
        const int which = side(random);
        // Bids are placed at or below the current bid and asks at or above the current ask, so the
        // new level is never one that the loop above would have removed.
        const long long units = which == 0 ? Units(terms->bid) - away(random) : Units(terms->ask) + away(random);
        const int lots = volume(random);
        // Volume 0 takes the level away, and does nothing if there was none at that price.
        if (lots == 0)
            book_.erase({which, units});
        else
            book_[{which, units}] = lots;
        // At most the book's depth a side: the level farthest out goes.
        int count = 0;
        // Only this side was touched, and by one level at most, so dropping a single level
        // restores the limit. The level dropped may be the one just added.
        for (const auto& level : book_) count += level.first.first == which ? 1 : 0;
        if (count > bookLevels_) {
            if (which == 0)
                book_.erase(book_.begin());  // the lowest bid: the bids come first
            else
                book_.erase(std::prev(book_.end()));  // the highest ask
        }
        books_.SetBook(symbol_, Records(book_));
        bookChanged_ = true;
        // Every tenth change replaces the other symbol's book with a single record. Its price
        // cycles with the counter: change 10 gives 10 % 7 = 3 and so 1.2503, change 20 gives
        // 1.2506.
        if (++changes_ % 10 == 0) {  // another chart's symbol
            books_.SetBook(kOtherSymbol, {{2, 1.25 + changes_ % 7 * 0.0001, lots, static_cast<double>(lots)}});
            otherChanged_ = true;
        }
    }

    void BookEvent() override {
        // The flags fold any number of changes since the last call into one event per symbol.
        if (bookChanged_) OnBookEvent(symbol_);
        if (otherChanged_) OnBookEvent(kOtherSymbol);
        bookChanged_ = otherChanged_ = false;
    }

    std::string BookText() const override {
        std::string text;
        // Walking the map backwards lists the asks from the highest down and then the bids from
        // the highest down, so prices descend through the text.
        for (auto level = book_.rbegin(); level != book_.rend(); ++level)
            text += std::string("book: ") + (level->first.first == 0 ? "bid " : "ask ") +
                    FormatFixed(level->first.second / scale_, digits_) + " " + FormatFixed(level->second, 0) + "\n";
        return text;
    }

    void PrintSummary() const override {
        std::printf("account: balance %s, equity %s, %zu open positions, %zu pending orders, %d trade requests (%s)\n",
                    FormatFixed(broker_.Balance(), 2).c_str(), FormatFixed(broker_.Equity(), 2).c_str(),
                    broker_.Positions().size(), broker_.Orders().size(), broker_.TradeRequests(),
                    broker_.Hedging() ? "hedging" : "netting");
        for (const PaperPosition5& position : broker_.Positions())
            std::printf("position: ticket %llu type %d %s lots at %s, stop-loss %s, take-profit %s, profit %s\n",
                        static_cast<unsigned long long>(position.ticket), position.type,
                        FormatFixed(position.volume, 2).c_str(), FormatFixed(position.openPrice, digits_).c_str(),
                        FormatFixed(position.stopLoss, digits_).c_str(),
                        FormatFixed(position.takeProfit, digits_).c_str(), FormatFixed(position.profit, 2).c_str());
        for (const PaperOrder5& order : broker_.Orders())
            std::printf("order: ticket %llu type %d %s lots at %s\n", static_cast<unsigned long long>(order.ticket),
                        order.type, FormatFixed(order.volume, 2).c_str(), FormatFixed(order.price, digits_).c_str());
    }

private:
    static constexpr const char* kOtherSymbol = "GBPUSD";

    // Rounding matters because a price times the scale can fall just under the whole number, and
    // truncating would then pick the neighbouring point. Whole points also make dependable map
    // keys, which doubles would not.
    long long Units(double price) const { return std::llround(price * scale_); }

    // The terminal's order: the sells from the highest price down, then the buys from the highest down.
    std::vector<MarketBookRecord5> Records(const std::map<std::pair<int, long long>, double>& book) const {
        // Side 1 becomes record type 1 (sell) and side 0 becomes type 2 (buy). The volume is given
        // twice, as a whole number and as a double.
        std::vector<MarketBookRecord5> records;
        for (int which : {1, 0})
            for (auto level = book.rbegin(); level != book.rend(); ++level)
                if (level->first.first == which)
                    records.push_back({which == 1 ? 1 : 2, level->first.second / scale_,
                                       static_cast<long long>(level->second), level->second});
        return records;
    }

    std::string symbol_;
    int digits_;
    double scale_ = 1;  // 10 to the digits
    int bookLevels_ = 0;  // 0: no book
    // The key order puts the bids first, lowest to highest, then the asks, lowest to highest.
    // ChangeBook relies on it to find the outermost level at either end.
    std::map<std::pair<int, long long>, double> book_;  // (side 0 bid or 1 ask, price in points) to volume
    int changes_ = 0;
    bool bookChanged_ = false;   // since the last book event
    bool otherChanged_ = false;
    MarketBooks5 books_;
    // Meaningful only while `bookLevels_` is above 0.
    MarketBooks5* booksBefore_ = nullptr;
    std::chrono::steady_clock::time_point started_;
    // Whole seconds since `started_` already passed to the broker.
    long long passed_ = 0;
    // The addresses of both brokers are installed as current, so the account must not move while
    // it lives.
    PaperBroker terminal_;
    PaperBroker5 broker_;
    PaperBroker* terminalBefore_ = nullptr;
    PaperBroker5* brokerBefore_ = nullptr;
};

}  // namespace

std::unique_ptr<PaperAccount> OpenPaperAccount(const PaperAccountOptions& options) {
    return std::make_unique<PaperAccount5>(options);
}

const char* SimulatedTerminal() {
    return "MetaTrader 5";
}

bool TakeAccountOption(const std::string& name, const std::string& value, PaperAccountOptions& options) {
    // The value is checked before anything is written, so a refused one leaves the margin mode as
    // it was.
    if (name != "--margin" || (value != "netting" && value != "hedging")) return false;
    options.hedging = value == "hedging";
    return true;
}

const char* AccountOptionsUsage() {
    return "                    [--margin netting|hedging]   (the account's margin mode; hedging by default, as on "
           "MetaTrader 4)\n";
}
