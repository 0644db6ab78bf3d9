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

}  // namespace
