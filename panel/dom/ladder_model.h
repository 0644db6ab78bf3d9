#pragma once
// What the depth-of-market ladder shows: twelve price rows, two totals and
// two scroll cells, computed from the depth books and the terminal's current
// bid and ask. Pure logic; the ladder control only draws the result.
//
// A refresh has two halves. PlaceEntries reads the books (the caller holds
// the books' lock), one linear pass; FoldLevels and BuildLadderView sort and
// sum its result and turn that into texts without any lock.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "panel/dom/book.h"

constexpr int kLadderRows = 12;

// 10 to the digits, formed by repeated multiplication, then made an integer
// by floor(s + 0.5). 1 for digits of 0 or less.
double DigitsScale(int digits);
// floor(x * scale + 0.5) / scale.
double RoundToScale(double x, double scale);
double RoundToDigits(double x, int digits);

struct DepthLevel {
    double price = 0;
    double volume = 0;
};

// The levels of one side, nearest to the current price first, entries of the
// same rounded price summed. Only the kCapacity nearest levels are kept: with
// a row count of at most 31, no row and no scroll cell looks past level 30.
struct SideLevels {
    static constexpr int kCapacity = 32;

    std::array<DepthLevel, kCapacity> levels{};  // [0] is the current price of the side
    int count = 0;
    // The volumes of every level of the side, kept or not, summed in list
    // order: the text of the side's total depends on the order of the sums.
    double total = 0;

    // Level i of the side's list; price 0 and volume 0 past its end, as in
    // the padded list of the ladder.
    DepthLevel At(int i) const { return i >= 0 && i < count ? levels[i] : DepthLevel(); }
};

struct LadderLevels {
    double bid = 0;   // the current bid, rounded to the digits
    double ask = 0;   // the current ask, rounded to the digits
    SideLevels bids;  // from the highest price down; an entry at or above the bid counts at the bid
    SideLevels asks;  // from the lowest price up; an entry at or below the ask counts at the ask
};

// One book entry placed at its level: its price in whole units of the
// digits, moved to the current price when it lies beyond it.
struct PlacedEntry {
    double units;
    double volume;
};

// Both books placed at their levels, each side in the book's id order after
// the current price's own entry (volume 0).
struct PlacedBooks {
    double scale = 1;  // 10 to the digits (DigitsScale)
    double bidUnits = 0, askUnits = 0;  // the current prices, in units
    std::vector<PlacedEntry> bids, asks;

    double Bid() const { return bidUnits / scale; }  // rounded to the digits
    double Ask() const { return askUnits / scale; }
};

// The half under the books' lock: one pass over each book, rounding every
// entry's price to the digits.
PlacedBooks PlaceEntries(const DepthBooks& books, double bid, double ask, int digits);
// The other half: sorts each side into its levels and sums the totals.
LadderLevels FoldLevels(PlacedBooks placed);
// Both halves.
LadderLevels AggregateLevels(const DepthBooks& books, double bid, double ask, int digits);

// The split of the twelve rows between ask levels (upper rows) and bid levels
// (lower rows). The counts always add up to 12 and each stays within -19..31.
class LadderSplit {
public:
    static constexpr int kInitialRows = 6;
    static constexpr int kMaxRows = 31;
    static constexpr int64_t kResetSeconds = 6;

    int AskRows() const { return askRows_; }
    int BidRows() const { return kLadderRows - askRows_; }
    int64_t LastScrollTime() const { return lastScroll_; }

    // A scroll cell's command id at `now` (seconds since 1970): 0 gives the
    // asks one more row, 1 the bids, unless that side has kMaxRows already.
    // Returns true when the ladder must be refreshed: for ids 0 and 1, also
    // at the limit (the scroll time is taken then too); false for other ids.
    bool Scroll(int commandId, int64_t now);
    // Once a second: kResetSeconds or more whole seconds after the last
    // scroll, the split goes back to 6/6. Returns true when it changed.
    bool ResetIfIdle(int64_t now);

private:
    int askRows_ = kInitialRows;
    int64_t lastScroll_ = 0;
};

struct LadderRow {
    double price = 0;       // 0 for a row without a level
    bool marked = false;    // the current bid or ask: drawn with the marked face
    std::string bidVolume;  // left cell
    std::string askVolume;  // right cell
};

struct LadderView {
    std::array<LadderRow, kLadderRows> rows;  // top to bottom
    std::string bidTotal;                     // "bidVol"
    std::string askTotal;                     // "askVol"
    // Whether each scroll cell must be disabled; NextScrollCellState applies it.
    bool upperCellDisabled = false;
    bool lowerCellDisabled = false;
};

// The rows, totals and scroll cells for the levels and the split.
LadderView BuildLadderView(const LadderLevels& levels, const LadderSplit& split);

// A row's volume text: for a marked row or a volume other than 0, the volume
// divided by 10 ("%0.1fM", or "%0.1fK" in thousands below 0.1), where a
// volume of 0 counts as 10; otherwise empty.
std::string VolumeText(double volume, bool marked);
// A side's total: the sum divided by 10, "%0.1fM", or "%0.1fK" below 0.1.
std::string TotalText(double volume);

// Button states of a scroll cell.
constexpr int kCellNormal = 0;
constexpr int kCellPressed = 1;
constexpr int kCellDisabled = 2;
// The cell's state after a refresh: disabled when the view says so; else a
// disabled cell returns to normal and any other state (pressed) is kept.
// The control redraws the cell when the state changed.
int NextScrollCellState(int current, bool disabled);

// The ladder's state between refreshes: digits, the current prices and the
// split. Owned by the window thread, which runs every refresh.
class LadderModel {
public:
    void SetDigits(int digits) { digits_ = digits; }
    int Digits() const { return digits_; }
    // Stored as given; the next refresh rounds them and stores them back.
    void SetPrices(double bid, double ask) {
        bid_ = bid;
        ask_ = ask;
    }
    double Bid() const { return bid_; }
    double Ask() const { return ask_; }

    LadderSplit& RowSplit() { return split_; }
    const LadderSplit& RowSplit() const { return split_; }
    // A scroll cell's command id; true when the ladder must be refreshed.
    bool Scroll(int commandId, int64_t now) { return split_.Scroll(commandId, now); }
    // The one-second timer; true when the ladder must be refreshed.
    bool ResetScroll(int64_t now) { return split_.ResetIfIdle(now); }

    // The half of a refresh that reads the books: call it under their lock.
    // Rounds the current prices and stores them back.
    PlacedBooks ReadLevels(const DepthBooks& books);
    // The other half, outside the lock.
    LadderView View(PlacedBooks placed) const { return View(FoldLevels(std::move(placed))); }
    LadderView View(const LadderLevels& levels) const { return BuildLadderView(levels, split_); }
    // Both halves at once, for a caller that owns the books.
    LadderView Refresh(const DepthBooks& books) { return View(ReadLevels(books)); }

private:
    int digits_ = 0;
    double bid_ = 0;
    double ask_ = 0;
    LadderSplit split_;
};
