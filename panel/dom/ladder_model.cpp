#include "panel/dom/ladder_model.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "panel/protocol/numbers.h"

namespace {

// Sorts one side's placed entries into its levels, nearest to the current
// price first; `nearer(a, b)` says that price a is nearer than b. A level
// sums its entries in the book's id order, and the side's total sums the
// levels in list order, the current price's level first: the same sums, to
// the last bit, as building the whole list would give. When the current price
// is not a number, neither is any entry's place, and all of them compare
// equivalent: the order stays a strict weak one.
template <typename Nearer>
SideLevels FoldSide(std::vector<PlacedEntry>& placed, double scale, Nearer nearer) {
    // Stable: the entries of one level stay in the book's id order.
    std::stable_sort(placed.begin(), placed.end(),
                     [nearer](const PlacedEntry& a, const PlacedEntry& b) { return nearer(a.units, b.units); });
    SideLevels side;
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
    return side;
}

// The current price's entry, then every entry of the book at its level.
template <typename Nearer>
std::vector<PlacedEntry> PlaceSide(const DepthBook& book, double currentUnits, double scale, Nearer nearer) {
    std::vector<PlacedEntry> placed;
    placed.reserve(book.size() + 1);
    placed.push_back({currentUnits, 0});
    for (const auto& item : book) {
        const double units = std::floor(item.second.price * scale + 0.5);
        placed.push_back({nearer(currentUnits, units) ? units : currentUnits, item.second.volume});
    }
    return placed;
}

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

// Prices are compared as whole multiples of 1 / scale, floor(x * scale + 0.5),
// which orders and groups them exactly as the rounded prices do; only the
// few levels kept are divided back.
PlacedBooks PlaceEntries(const DepthBooks& books, double bid, double ask, int digits) {
    PlacedBooks placed;
    placed.scale = DigitsScale(digits);
    // An entry at or above the bid counts at the bid; at or below the ask, at the ask.
    placed.bidUnits = std::floor(bid * placed.scale + 0.5);
    placed.askUnits = std::floor(ask * placed.scale + 0.5);
    placed.bids = PlaceSide(books.bids, placed.bidUnits, placed.scale, std::greater<double>());
    placed.asks = PlaceSide(books.asks, placed.askUnits, placed.scale, std::less<double>());
    return placed;
}

LadderLevels FoldLevels(PlacedBooks placed) {
    LadderLevels result;
    result.bid = placed.Bid();
    result.ask = placed.Ask();
    result.bids = FoldSide(placed.bids, placed.scale, std::greater<double>());  // the higher, the nearer
    result.asks = FoldSide(placed.asks, placed.scale, std::less<double>());
    return result;
}

LadderLevels AggregateLevels(const DepthBooks& books, double bid, double ask, int digits) {
    return FoldLevels(PlaceEntries(books, bid, ask, digits));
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

PlacedBooks LadderModel::ReadLevels(const DepthBooks& books) {
    PlacedBooks placed = PlaceEntries(books, bid_, ask_, digits_);
    bid_ = placed.Bid();
    ask_ = placed.Ask();
    return placed;
}
