/*
 * Checks the text helpers behind the panel's numbers: grouping, fixed decimals with a width limit,
 * spreads in pips, the three parts of a price, and the filter for typed numbers. They work on
 * plain values and strings and keep no state between the calls shown, so tables of input and
 * expected text suffice.
 */
#include "panel/widgets/value_format.h"
#include <cmath>

#include <gtest/gtest.h>

#include "panel/widgets/edit_filter.h"

// The sign is not counted as a digit: -999.5 has four characters before its point but gets no
// comma.
TEST(GroupThousands, SeparatesTheIntegerPartOnly) {
    const struct {
        const char* text;
        const char* grouped;
    } cases[] = {
        {"0.0", "0.0"},           {"999.99", "999.99"},       {"1000.5", "1,000.5"},
        {"-999.5", "-999.5"},     {"-1000.5", "-1,000.5"},    {"1234567.5", "1,234,567.5"},
        {"-1234.50", "-1,234.50"}, {"123.4", "123.4"},        {"-123.4", "-123.4"},
        {"1234567", "1234567"},  // no point: never grouped
    };
    for (const auto& c : cases) EXPECT_EQ(GroupThousands(c.text), c.grouped) << c.text;
}

TEST(FormatValue, RefusesWhatDoesNotFitItsDisplay) {
    EXPECT_EQ(FormatValue(0, 1), "0.0");
    EXPECT_EQ(FormatValue(0, 2), "0.00");
    EXPECT_EQ(FormatValue(100, 0), "100");
    EXPECT_EQ(FormatValue(1.25, 2), "1.25");
    EXPECT_EQ(FormatValue(123456789012.5, 2), "123456789012.50");  // 15 characters
    // One digit more makes 16 characters, which is refused rather than cut.
    EXPECT_EQ(FormatValue(1234567890123.5, 2), std::nullopt);
    EXPECT_EQ(FormatValue(1e300, 5), std::nullopt);
    EXPECT_EQ(FormatValue(std::nan(""), 1), std::nullopt);
}

// A pip is ten units of the last digit, so 0.00014 at 5 digits is 14 units, or 1.4 pips. 1e9 would
// need the 16 characters of 10000000000000.0 and shows dashes.
TEST(SpreadText, ShowsTheSpreadInPipsWithOneDecimal) {
    const struct {
        double raw;
        int digits;
        const char* text;
    } cases[] = {
        {1.23470 - 1.23456, 5, "1.4"}, {0.00012, 5, "1.2"}, {0.012, 3, "1.2"}, {0.0002, 5, "2.0"},
        {0.5, 0, "0.1"},               {0.0, 5, "0.0"},     {0.00001, 5, "0.1"}, {1e9, 5, "---"},
    };
    for (const auto& c : cases) EXPECT_EQ(SpreadText(c.raw, c.digits), c.text) << c.raw << " digits " << c.digits;
}

// The parts are counted from the end: one character, two before it, then the rest with its point.
// The cut must therefore come first, and it does not round: 1.234567 ends in 6, not 7.
TEST(SplitPrice, CutsToTheDigitsAndSplitsHeadPipsAndLastDigit) {
    const struct {
        const char* text;
        int digits;
        const char* head;
        const char* pips;
        const char* last;
    } cases[] = {
        {"1.23456", 5, "1.23", "45", "6"},
        {"123.456", 3, "123.", "45", "6"},
        {"1.234567", 5, "1.23", "45", "6"},  // more decimals than digits: cut
        {"1.23470", 5, "1.23", "47", "0"},
        {"110.120", 3, "110.", "12", "0"},
    };
    for (const auto& c : cases) {
        const auto parts = SplitPrice(CutToDecimals(c.text, c.digits));
        // Stops here when there are no parts, since the lines below dereference them.
        ASSERT_TRUE(parts) << c.text;
        EXPECT_EQ(parts->head, c.head) << c.text;
        EXPECT_EQ(parts->pips, c.pips) << c.text;
        EXPECT_EQ(parts->last, c.last) << c.text;
    }
    EXPECT_FALSE(SplitPrice(CutToDecimals("0.0", 1)));  // fewer than five characters: nothing drawn
    EXPECT_FALSE(SplitPrice("1.23"));
    EXPECT_EQ(CutToDecimals("---", 5), "---");
}

// The position is that of the last bad character, counted from 0: "1-2-3" gives 3, not 1. The
// literal "\xe9" stands apart from "1" because a hex escape would take in the digit.
TEST(FilterNumberText, AcceptsDigitsOnePointAndALeadingMinus) {
    const struct {
        const char* text;
        bool accepted;
        int lastRejected;
    } cases[] = {
        {"", true, 0},      {"1.25", true, 0},   {"-5", true, 0},     {"-", true, 0},   {".", true, 0},
        {"12.", true, 0},   {"1.5a", false, 3},  {"a1.5", false, 0},  {"1.2.5", false, 3},
        {"5-", false, 1},   {"1-2-3", false, 3}, {"1,5", false, 1},   {"1 5", false, 1},
        {"\xe9" "1", false, 0},
    };
    for (const auto& c : cases) {
        const EditFilterResult result = FilterNumberText(c.text);
        EXPECT_EQ(result.accepted, c.accepted) << c.text;
        // Accepted texts have no rejected position; the 0 in their rows is not compared.
        if (!c.accepted) {
            EXPECT_EQ(result.lastRejected, c.lastRejected) << c.text;
        }
    }
}
