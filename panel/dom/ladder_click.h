#pragma once
// Trading from the ladder: what a click with Ctrl held on a ladder cell
// orders, and the press and release that make such a click. Pure logic; the
// ladder control gathers the mouse input and the controller sends the order
// through the same busy lock and frame as every other order command.
#include <optional>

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
