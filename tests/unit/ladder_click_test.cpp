// What a Ctrl+click on a ladder cell orders: the command text it sends, or nothing.
#include <gtest/gtest.h>

#include <string>

#include "panel/dom/ladder_click.h"

namespace {

// The text a Ctrl+click sends, "" for none; the controller formats it the same way.
std::string ClickText(LadderColumn column, double rowPrice, double bid, double ask, int digits) {
    OrderValues values;
    values.bid = 7;  // the price buttons' quotes play no part
    values.ask = 8;
    values.volume = 0.25;
    values.stopLoss = 20;
    values.takeProfit = 40;
    values.extra.trailingDistance = 15;
    values.extra.breakevenDistance = 10;
    values.extra.breakevenPercent = 50;
    values.extra.pendingPrice = 9.5;  // the extra panel's pending order plays no part either
    values.extra.pendingSide = 0;
    const auto order = LadderClickOrder(column, rowPrice, bid, ask, digits);
    if (!order) return "";
    return OrderCommandText(order->commandId, LadderOrderValues(*order, values)).value_or("no text");
}

TEST(LadderClick, TheColumnAndTheSideOfTheMarketChooseTheCommand) {
    const auto L = LadderColumn::BidVolume, C = LadderColumn::Price, R = LadderColumn::AskVolume;
    const char* tail = ":0.25:20.0:40.0:15.0:10.0:50.0$";
    const struct {
        LadderColumn column;
        double rowPrice, bid, ask;
        int digits;
        std::string text;  // without the tail; "" for nothing
    } cases[] = {
        // Both columns on both sides of the market.
        {L, 1.0999, 1.1000, 1.1002, 4, "LIMIT_BUY:1.09990"},
        {L, 1.1003, 1.1000, 1.1002, 4, "STOP_BUY:1.10030"},
        {R, 1.1003, 1.1000, 1.1002, 4, "LIMIT_SELL:1.10030"},
        {R, 1.0999, 1.1000, 1.1002, 4, "STOP_SELL:1.09990"},
        {L, 1.1001, 1.1000, 1.1002, 4, "LIMIT_BUY:1.10010"},  // inside the spread: below the ask, above the bid
        {R, 1.1001, 1.1000, 1.1002, 4, "LIMIT_SELL:1.10010"},
        // The price cell, the quotes themselves, rows without a level, no quotes yet.
        {C, 1.0999, 1.1000, 1.1002, 4, ""},
        {C, 1.1003, 1.1000, 1.1002, 4, ""},
        {L, 1.1000, 1.1000, 1.1002, 4, ""},
        {L, 1.1002, 1.1000, 1.1002, 4, ""},
        {R, 1.1000, 1.1000, 1.1002, 4, ""},
        {R, 1.1002, 1.1000, 1.1002, 4, ""},
        {L, 0, 1.1000, 1.1002, 4, ""},
        {R, 0, 1.1000, 1.1002, 4, ""},
        {L, 1.0999, 0, 0, 4, ""},
        {R, 1.1003, 1.1000, 0, 4, ""},
        // Prices compare as shown, at the digits.
        {L, 1.10001, 1.1000, 1.1002, 4, ""},    // shows 1.1000: the bid
        {R, 1.1002, 1.1000, 1.100249, 4, ""},   // the ask rounds to 1.1002
        {L, 1.09994, 1.1000, 1.1002, 4, "LIMIT_BUY:1.09990"},
        // Other digits: the price as shown, in the five-decimal field.
        {L, 110.005, 110.000, 110.003, 3, "STOP_BUY:110.00500"},
        {R, 109.998, 110.000, 110.003, 3, "STOP_SELL:109.99800"},
        {R, 1.23461, 1.23456, 1.23459, 5, "LIMIT_SELL:1.23461"},
        {L, 1.234560, 1.234600, 1.234650, 6, "LIMIT_BUY:1.23456"},
        {L, 1.234567, 1.234600, 1.234650, 6, ""},  // five decimals cannot carry the price shown
    };
    for (const auto& c : cases) {
        const std::string expected = c.text.empty() ? "" : c.text + tail;
        EXPECT_EQ(ClickText(c.column, c.rowPrice, c.bid, c.ask, c.digits), expected)
            << "column " << static_cast<int>(c.column) << ", row " << c.rowPrice << ", bid " << c.bid << ", ask "
            << c.ask << ", digits " << c.digits;
    }
}

// The rows have no windows: a click finds its cell from the point alone, so
// a pixel off at an edge would trade on the neighbouring row or column.
TEST(LadderClick, APointFindsTheCellWhoseBoxHoldsIt) {
    for (int row = 0; row < kLadderRows; ++row) {
        for (LadderColumn column : {LadderColumn::BidVolume, LadderColumn::Price, LadderColumn::AskVolume}) {
            const LadderBox box = LadderCellBox({row, column});
            const LadderCell cell{row, column};
            EXPECT_EQ(LadderCellAt(box.x, box.y), cell) << row;
            EXPECT_EQ(LadderCellAt(box.x + box.width - 1, box.y + box.height - 1), cell) << row;
        }
    }
    const struct {
        int x, y;
        LadderCell cell;
    } edges[] = {
        {0, 17, {}},                                // left of the bid column
        {1, 16, {}},                                // the header row
        {1, 17 + 17 * kLadderRows, {}},             // the footer row
        {142, 17, {}},                              // right of the ask column
        {35, 50, {1, LadderColumn::BidVolume}},     // the bid column's last pixel
        {36, 50, {1, LadderColumn::Price}},         // the price column's first
        {106, 33, {0, LadderColumn::Price}},        // a row's last line
        {107, 34, {1, LadderColumn::AskVolume}},    // the next row's first
    };
    for (const auto& e : edges) EXPECT_EQ(LadderCellAt(e.x, e.y), e.cell) << e.x << "," << e.y;
}

}  // namespace
