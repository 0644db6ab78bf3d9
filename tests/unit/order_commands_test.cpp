/*
 * Checks the exact text of order commands, the 64-byte frame that carries a text, the stepping of
 * number fields and the tie-breaks between check box pairs. An id and an OrderValues go into
 * OrderCommandText, and the text it gives goes on to MakeOrderFrame. Both return an optional,
 * which stays empty when there is nothing valid to send. The command tests start from one shared
 * set of values and change just the fields they are about, so a differing text points at those
 * fields.
 */
#include "panel/protocol/order_commands.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The sides and the loss type stay at their defaults, which the tests below take to mean "not
// chosen". Bid and ask differ, so a command that takes the wrong one shows; the ask has four
// decimals, so a buy also shows the padding to 1.23470.
OrderValues Values() {
    OrderValues v;
    v.bid = 1.23456;
    v.ask = 1.2347;
    v.volume = 0.1;
    v.stopLoss = 20;
    v.takeProfit = 40;
    v.closePercent = 100;
    v.tickCount = 123456;
    v.extra.pendingPrice = 1.3;
    v.extra.stopLimitPrice = 1.15;
    v.extra.lossPercent = 12.5;
    return v;
}

}  // namespace

TEST(OrderCommandText, EveryCommandOfTheCatalogue) {
    OrderValues v = Values();
    // The two side codes differ on purpose: 2 makes the pending orders sells and 1 makes the
    // stop-limit a buy. The next test covers the opposite sides.
    v.extra.pendingSide = 2;
    v.extra.stopLimitSide = 1;
    // Prices print with five decimals, volumes and close percents with two, distances with one. Id
    // 39 sends a text even with no loss type: TYPE_NONE with 0.0, although lossPercent holds 12.5.
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {11, "BUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$"},
        {10, "SELL:1.23456:0.10:20.0:40.0:0.0:0.0:0.0$"},
        {38, "STOP_SELL:1.30000:0.10:20.0:40.0:0.0:0.0:0.0$"},
        {37, "LIMIT_SELL:1.30000:0.10:20.0:40.0:0.0:0.0:0.0$"},
        {36, "STOPLIMIT_BUY:1.15000:0.10:20.0:40.0:0.0:0.0:0.0$"},
        {33, "CLOSE_L:100.00$"},
        {32, "CLOSE_P:100.00$"},
        {3, "CLOSE_SYMBOL:100.00$"},
        {2, "CLOSE_ALL:100.00$"},
        {39, "TYPE_NONE:0.0:123456$"},
        {40, "DELETE_LIMITS:123456$"},
        {41, "DELETE_STOPS:123456$"},
        {42, "DELETE_PENDINGS_ON_SYMBOL:123456$"},
        {43, "DELETE_PENDINGS_ALL:123456$"},
        {44, "DELETE_STOPLIMITS_BUY:123456$"},
        {45, "DELETE_STOPLIMITS_SELL:123456$"},
        {46, "DELETE_STOPLIMITS_ON_SYMBOL:123456$"},
        {47, "DELETE_STOPLIMITS_ALL:123456$"},
    };
    for (const auto& c : cases) EXPECT_EQ(OrderCommandText(c.id, v), c.text) << "id " << c.id;
}

TEST(OrderCommandText, SidesTypesAndTheExtraFields) {
    OrderValues v = Values();
    v.extra.pendingSide = 1;
    EXPECT_EQ(OrderCommandText(37, v), "LIMIT_BUY:1.30000:0.10:20.0:40.0:0.0:0.0:0.0$");
    EXPECT_EQ(OrderCommandText(38, v), "STOP_BUY:1.30000:0.10:20.0:40.0:0.0:0.0:0.0$");
    v.extra.stopLimitSide = 2;
    EXPECT_EQ(OrderCommandText(36, v), "STOPLIMIT_SELL:1.15000:0.10:20.0:40.0:0.0:0.0:0.0$");
    v.extra.lossType = 1;
    EXPECT_EQ(OrderCommandText(39, v), "TYPE_1:12.5:123456$");
    v.extra.lossType = 2;
    EXPECT_EQ(OrderCommandText(39, v), "TYPE_2:12.5:123456$");
    v.tickCount = -5;  // the tick count wraps into the negative after 24.8 days
    EXPECT_EQ(OrderCommandText(40, v), "DELETE_LIMITS:-5$");

    // Three different numbers, so that a swap among the last three places of the text shows:
    // trailing distance, breakeven distance, breakeven percent.
    v.extra.trailingDistance = 10;
    v.extra.breakevenDistance = 5;
    v.extra.breakevenPercent = 50;
    EXPECT_EQ(OrderCommandText(11, v), "BUY:1.23470:0.10:20.0:40.0:10.0:5.0:50.0$");
    EXPECT_EQ(OrderCommandText(10, v), "SELL:1.23456:0.10:20.0:40.0:10.0:5.0:50.0$");
}

TEST(OrderCommandText, NothingWithoutASideOrForIdsThatSendNoOrder) {
    const OrderValues v = Values();  // no side boxes checked
    EXPECT_EQ(OrderCommandText(36, v), std::nullopt);
    EXPECT_EQ(OrderCommandText(37, v), std::nullopt);
    EXPECT_EQ(OrderCommandText(38, v), std::nullopt);
    // 34, 35 and 48 lie just outside the run 36 to 47. Unlike 36 to 38 above, which are in the
    // catalogue and lack only a side, these ids are not found at all.
    for (int id : {-1, 0, 1, 4, 9, 12, 14, 24, 31, 34, 35, 48}) {
        EXPECT_EQ(OrderCommandText(id, v), std::nullopt) << id;
        EXPECT_FALSE(FindOrderCommand(id)) << id;
    }
}

TEST(OrderCommand, BusyLooks) {
    EXPECT_EQ(FindOrderCommand(11)->look, BusyLook::AskButton);
    EXPECT_EQ(FindOrderCommand(10)->look, BusyLook::BidButton);
    for (int id : {2, 3, 32, 33}) EXPECT_EQ(FindOrderCommand(id)->look, BusyLook::CloseAllButton) << id;
    for (int id = 36; id <= 47; ++id) EXPECT_EQ(FindOrderCommand(id)->look, BusyLook::PriceButtons) << id;
}

TEST(OrderFrame, IsTheTextZerosAndAHashInByte63) {
    const auto frame = MakeOrderFrame("BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$");
    ASSERT_TRUE(frame);
    // Built from the iterator pair, because a C string would end at the first zero byte.
    const std::string bytes(frame->begin(), frame->end());
    // 37 characters of text and 26 zeros fill bytes 0 to 62, which puts the hash at byte 63.
    EXPECT_EQ(bytes, std::string("BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$") + std::string(26, '\0') + "#");

    const std::string longest = std::string(62, 'A') + "$";
    const auto full = MakeOrderFrame(longest);
    ASSERT_TRUE(full);
    EXPECT_EQ(std::string(full->begin(), full->end()), longest + "#");  // no zero byte at 63 characters
    EXPECT_FALSE(MakeOrderFrame(longest + "x"));

    // Absurd values make texts that do not fit: they are refused, not cut.
    OrderValues v = Values();
    // Written out in full, this volume has 41 digits before the point, so it cannot fit in 63
    // characters.
    v.volume = 1e40;
    EXPECT_FALSE(MakeOrderFrame(*OrderCommandText(11, v)));
}

TEST(Steppers, StepTowardTheirBoundsAndLeaveTypedValuesBeyondThemAlone) {
    constexpr double kKept = -12345;  // the step leaves the field's text as it is
    const auto lossPercent = [](double v, bool up) { return StepWithinBounds(v, 1, 0, 200, up); };
    const auto breakevenPercent = [](double v, bool up) { return StepWithinBounds(v, 1, -100, 100, up); };
    const auto price = [](double v, bool up) { return StepWithinBounds(v, 0.0001, 0, 100000, up); };
    // A step that would cross a bound stops at it for the percent fields: 15 less 10 gives 10, not
    // 5. Volume and points refuse such a step instead, so 0.015 and 0.5 stay. A value already
    // outside may still move back: 250 down gives 249.
    const struct {
        std::function<std::optional<double>(double, bool)> step;
        double value;
        bool up;
        double result;
    } cases[] = {
        {StepVolume, 0.02, false, 0.01},        {StepVolume, 0.01, false, kKept},
        {StepVolume, 0.015, false, kKept},      {StepVolume, 0.1, true, 0.11},
        {StepPoints, 0.5, false, kKept},        {StepPoints, 1, false, 0},
        {StepPoints, 20.7, true, 21.7},         {StepPoints, -3, false, kKept},
        {StepClosePercent, 100, true, kKept},   {StepClosePercent, 10, false, kKept},
        {StepClosePercent, 15, false, 10},      {StepClosePercent, 95, true, 100},
        {StepClosePercent, 50, false, 40},      {StepClosePercent, 5, false, kKept},
        {StepClosePercent, 150, true, kKept},   {StepClosePercent, 5, true, 15},
        {lossPercent, 199, true, 200},          {lossPercent, 200, true, kKept},
        {lossPercent, 0.5, false, 0},           {lossPercent, -5, false, kKept},
        {lossPercent, 250, true, kKept},        {lossPercent, 250, false, 249},
        {breakevenPercent, -100, false, kKept}, {breakevenPercent, -150, false, kKept},
        {price, 1.0, true, 1.0001},             {price, 0, false, kKept},
    };
    for (const auto& c : cases) {
        const std::optional<double> result = c.step(c.value, c.up);
        if (c.result == kKept) {
            EXPECT_FALSE(result) << c.value << (c.up ? " up" : " down") << " gave " << result.value_or(0);
        } else {
            ASSERT_TRUE(result) << c.value << (c.up ? " up" : " down");
            // Compared with a tolerance, since decimal steps such as 0.0001 have no exact binary
            // form.
            EXPECT_NEAR(*result, c.result, 1e-12) << c.value << (c.up ? " up" : " down");
        }
    }
}

// With both boxes checked the second wins for pending orders and loss types, but the first wins
// for stop-limits.
TEST(ExtraSnapshotRules, TieBreaksOfTheCheckBoxPairs) {
    EXPECT_EQ(PendingSide(false, false), 0);
    EXPECT_EQ(PendingSide(true, false), 1);
    EXPECT_EQ(PendingSide(false, true), 2);
    EXPECT_EQ(PendingSide(true, true), 2);
    EXPECT_EQ(LossType(true, true), 2);
    EXPECT_EQ(LossType(true, false), 1);
    EXPECT_EQ(StopLimitSide(true, true), 1);
    EXPECT_EQ(StopLimitSide(false, true), 2);
    EXPECT_EQ(StopLimitSide(false, false), 0);
}
