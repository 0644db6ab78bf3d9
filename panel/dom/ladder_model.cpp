#include "panel/dom/ladder_model.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "panel/protocol/numbers.h"

namespace {

// One book entry placed at its level: its price in whole units of the
// digits, moved to the current price when it lies beyond it. When the
// current price is not a number, neither is any entry's place, and all of
// them compare equivalent: the order stays a strict weak one.
struct Placed {
    double units;
    std::size_t order;  // position in the book's id order
    double volume;
};

// Folds one side into its levels, nearest to the current price first.
// `nearer(a, b)` says that price a is nearer to the current price than b.
// A level sums its entries in the book's id order, and the side's total
// sums the levels in list order, the current price's level first: the
// same sums, to the last bit, as building the whole list would give.
template <typename Nearer>
void FoldSide(const DepthBook& book, double currentUnits, double scale, Nearer nearer, SideLevels& side) {
    std::vector<Placed> placed;
    placed.reserve(book.size() + 1);
    placed.push_back({currentUnits, 0, 0});  // the current price, with volume 0
    for (const auto& item : book) {
        const double units = std::floor(item.second.price * scale + 0.5);
        placed.push_back({nearer(currentUnits, units) ? units : currentUnits, placed.size(), item.second.volume});
    }
    std::sort(placed.begin(), placed.end(), [nearer](const Placed& a, const Placed& b) {
        return nearer(a.units, b.units) || (a.units == b.units && a.order < b.order);
    });
    side = SideLevels();
    // Each pass takes at least one entry: a current price that is not a
    // number (nothing equals it) still ends the walk.
    for (std::size_t i = 0; i < placed.size();) {
        const double units = placed[i].units;
        double volume = 0;
        do volume += placed[i++].volume;
        while (i < placed.size() && placed[i].units == units);
        side.total += volume;
        if (side.count < SideLevels::kCapacity) side.levels[side.count++] = {units / scale, volume};
    }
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

    // An entry at or above the bid counts at the bid; at or below the ask, at the ask.
    FoldSide(books.bids, bidUnits, scale, Higher, result.bids);
    FoldSide(books.asks, askUnits, scale, Lower, result.asks);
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
