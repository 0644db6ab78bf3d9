#include "panel/dom/ladder_model.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "panel/protocol/numbers.h"

namespace {

// Adds `volume` at `price` to the nearest levels of one side. `nearer(a, b)`
// says that price a is nearer to the current price than b. Levels are
// visited in the books' id order, so a level's volume is summed in that
// order too. A level pushed out by nearer ones can never come back: the
// levels that pushed it out stay.
template <typename Nearer>
void AddAtLevel(SideLevels& side, double price, double volume, Nearer nearer) {
    side.total += volume;
    const int capacity = SideLevels::kCapacity;
    int& count = side.count;
    // Most entries of a large book lie beyond the kept levels: one comparison.
    if (count == capacity && nearer(side.levels[count - 1].price, price)) return;
    int i = 0;
    while (i < count && nearer(side.levels[i].price, price)) ++i;
    if (i < count && side.levels[i].price == price) {
        side.levels[i].volume += volume;
        return;
    }
    if (i == capacity) return;
    if (count == capacity) --count;  // the farthest level gives way
    for (int j = count; j > i; --j) side.levels[j] = side.levels[j - 1];
    side.levels[i].price = price;
    side.levels[i].volume = volume;
    ++count;
}

bool Higher(double a, double b) { return a > b; }
bool Lower(double a, double b) { return a < b; }

// t >= 0.1: "%0.1fM" with t; else "%0.1fK" with t * 1000.
std::string MillionsText(double t) { return t >= 0.1 ? FormatFixed(t, 1) + "M" : FormatFixed(t * 1000, 1) + "K"; }

}  // namespace

double DigitsScale(int digits) {
    double scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    return std::floor(scale + 0.5);
}

double RoundToScale(double x, double scale) { return std::floor(x * scale + 0.5) / scale; }

double RoundToDigits(double x, int digits) { return RoundToScale(x, DigitsScale(digits)); }

LadderLevels AggregateLevels(const DepthBooks& books, double bid, double ask, int digits) {
    // The pass compares prices as whole multiples of 1 / scale, floor(x * scale + 0.5),
    // which orders and groups them exactly as the rounded prices do, and divides
    // only for the few levels it keeps.
    const double scale = DigitsScale(digits);
    const double bidUnits = std::floor(bid * scale + 0.5);
    const double askUnits = std::floor(ask * scale + 0.5);
    LadderLevels result;
    result.bid = bidUnits / scale;
    result.ask = askUnits / scale;

    AddAtLevel(result.bids, bidUnits, 0, Higher);
    for (const auto& item : books.bids) {
        const double units = std::floor(item.second.price * scale + 0.5);
        AddAtLevel(result.bids, units < bidUnits ? units : bidUnits, item.second.volume, Higher);
    }
    AddAtLevel(result.asks, askUnits, 0, Lower);
    for (const auto& item : books.asks) {
        const double units = std::floor(item.second.price * scale + 0.5);
        AddAtLevel(result.asks, units > askUnits ? units : askUnits, item.second.volume, Lower);
    }
    for (SideLevels* side : {&result.bids, &result.asks})
        for (int i = 0; i < side->count; ++i) side->levels[i].price /= scale;
    return result;
}

bool LadderSplit::Scroll(int commandId, int64_t now) {
    if (commandId == 0) {
        lastScroll_ = now;
        if (askRows_ != kMaxRows) ++askRows_;
        return true;
    }
    if (commandId == 1) {
        lastScroll_ = now;
        if (BidRows() != kMaxRows) --askRows_;
        return true;
    }
    return false;
}

bool LadderSplit::ResetIfIdle(int64_t now) {
    if (now - lastScroll_ < kResetSeconds) return false;
    if (askRows_ == kInitialRows) return false;
    askRows_ = kInitialRows;
    return true;
}

std::string VolumeText(double volume, bool marked) {
    if (!marked && volume == 0) return std::string();
    return MillionsText((volume == 0 ? 10 : volume) / 10);
}

std::string TotalText(double volume) { return MillionsText(volume / 10); }

LadderView BuildLadderView(const LadderLevels& levels, const LadderSplit& split) {
    const int askRows = split.AskRows();
    const int bidRows = split.BidRows();
    LadderView view;
    view.bidTotal = TotalText(levels.bids.total);
    view.askTotal = TotalText(levels.asks.total);

    // Upper rows: ask levels counting down to the current ask.
    for (int k = 0; k < askRows && k < kLadderRows; ++k) {
        const int n = askRows - 1 - k;
        const DepthLevel level = levels.asks.At(n);
        LadderRow& row = view.rows[k];
        row.price = level.price;
        row.marked = n == 0;
        row.askVolume = VolumeText(level.volume, row.marked);
    }
    // Lower rows: bid levels counting up from the current bid.
    if (bidRows > 0) {
        const int firstRow = std::max(kLadderRows - bidRows, 0);
        const int firstLevel = std::max(bidRows - kLadderRows, 0);
        for (int r = firstRow; r < kLadderRows; ++r) {
            const int j = firstLevel + r - firstRow;
            const DepthLevel level = levels.bids.At(j);
            LadderRow& row = view.rows[r];
            row.price = level.price;
            row.marked = j == 0;
            row.bidVolume = VolumeText(level.volume, row.marked);
        }
    }

    // A cell is disabled when there is no level with a price to scroll to.
    const double kNoPrice = 0.00001;
    view.upperCellDisabled =
        askRows == LadderSplit::kMaxRows || (askRows > 0 && !(levels.asks.At(askRows).price > kNoPrice));
    view.lowerCellDisabled =
        bidRows == LadderSplit::kMaxRows || (bidRows > 0 && !(levels.bids.At(bidRows).price > kNoPrice));
    return view;
}

int NextScrollCellState(int current, bool disabled) {
    if (disabled) return kCellDisabled;
    return current == kCellDisabled ? kCellNormal : current;
}

LadderLevels LadderModel::ReadLevels(const DepthBooks& books) {
    LadderLevels levels = AggregateLevels(books, bid_, ask_, digits_);
    bid_ = levels.bid;
    ask_ = levels.ask;
    return levels;
}
