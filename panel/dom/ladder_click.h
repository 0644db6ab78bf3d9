#pragma once
// Trading from the ladder: what a click with Ctrl held on a ladder cell
// orders, and the press and release that make such a click. Pure logic; the
// ladder control gathers the mouse input and the controller sends the order
// through the same busy lock and frame as every other order command.
#include <optional>

#include "panel/dom/ladder_model.h"
#include "panel/protocol/order_commands.h"

// The three columns of a price row.
enum class LadderColumn { BidVolume, Price, AskVolume };

// An order placed from the ladder: the pending order command of the Limit or
// Stop button, with the side and the price the ladder gives it.
struct LadderOrder {
    int commandId = 0;  // the Limit or the Stop command
    int side = 0;       // 1 buy, 2 sell, as the pending side
    double price = 0;   // the row's price as shown, rounded to the digits
};

// The order behind a Ctrl+click on `column` of a row that shows `rowPrice`,
// with the ladder's current bid and ask (compared at the digits):
//   bid volume column: a buy, LIMIT_BUY below the ask, STOP_BUY above it;
//   ask volume column: a sell, LIMIT_SELL above the bid, STOP_SELL below it.
// None on the price column, on a row without a level (price 0), at exactly
// the bid or the ask, before both quotes are known, and for a price the
// command's five decimals would change (more than five digits).
std::optional<LadderOrder> LadderClickOrder(LadderColumn column, double rowPrice, double bid, double ask, int digits);

// The values the order's text is made of: volume, stop-loss, take-profit,
// trailing and breakeven as a buy or sell carries them, with the ladder's
// side and price in the pending fields that the Limit and Stop texts read.
OrderValues LadderOrderValues(const LadderOrder& order, OrderValues values);

// One cell of the ladder's price rows.
struct LadderCell {
    int row = -1;
    LadderColumn column = LadderColumn::Price;
    bool operator==(const LadderCell& other) const { return row == other.row && column == other.column; }
};

// Where the cells of the price rows sit in the ladder's window, in pixels:
// the row's top is 17 + 17 * row, the columns are 35, 71 and 35 wide from x = 1.
struct LadderBox {
    int x = 0, y = 0, width = 0, height = 0;
};
namespace ladder_geometry {
constexpr int kRowHeight = 17;
constexpr int kFirstRowTop = 17;
constexpr int kColumnLeft[] = {1, 36, 107};  // bid volume, price, ask volume
constexpr int kColumnWidth[] = {35, 71, 35};
}  // namespace ladder_geometry

inline LadderBox LadderCellBox(LadderCell cell) {
    using namespace ladder_geometry;
    const int column = static_cast<int>(cell.column);
    return LadderBox{kColumnLeft[column], kFirstRowTop + kRowHeight * cell.row, kColumnWidth[column], kRowHeight};
}

// The cell under (x, y) of the ladder's window; row -1 off the price rows.
inline LadderCell LadderCellAt(int x, int y) {
    using namespace ladder_geometry;
    if (y < kFirstRowTop || y >= kFirstRowTop + kRowHeight * kLadderRows) return LadderCell{};
    for (int column = 0; column < 3; ++column) {
        if (x >= kColumnLeft[column] && x < kColumnLeft[column] + kColumnWidth[column])
            return LadderCell{(y - kFirstRowTop) / kRowHeight, static_cast<LadderColumn>(column)};
    }
    return LadderCell{};
}

// A press and its release. The order is decided at the press, from what the
// row showed then; it goes out only when the button comes up on the same
// cell with Ctrl still held. Any other release, a new press or a cancel
// (the mouse capture lost) forgets it.
class LadderPress {
public:
    // `order`: the order of a Ctrl press on an armed cell, else none.
    void Press(LadderCell cell, std::optional<LadderOrder> order) {
        cell_ = cell;
        order_ = order;
    }
    std::optional<LadderOrder> Release(LadderCell cell, bool ctrlHeld) {
        std::optional<LadderOrder> order;
        order.swap(order_);
        if (!order || !ctrlHeld || !(cell == cell_)) return std::nullopt;
        return order;
    }
    void Cancel() { order_.reset(); }
    bool Armed() const { return order_.has_value(); }

private:
    LadderCell cell_;
    std::optional<LadderOrder> order_;
};
