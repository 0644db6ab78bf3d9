/*
 * Pins down how the panel's start text, fields parted by single blanks, becomes a CommandLine.
 * Parsing itself does not fail: missing or unreadable fields get defaults, and IsComplete and
 * CommandLineError then tell whether the result can be used. The tables also fix the decimals
 * derived from the symbol's digits.
 */
#include "panel/protocol/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, ReadsAllSixFields) {
    const CommandLine line = ParseCommandLine("2001 EURUSD 5 918 1645 127.0.0.1");
    EXPECT_EQ(line.fieldCount, 6);
    EXPECT_TRUE(line.IsComplete());
    EXPECT_EQ(line.port, 2001);
    EXPECT_EQ(line.symbol, "EURUSD");
    EXPECT_EQ(line.digits, 5);
    EXPECT_EQ(line.chartWindow, 918);
    EXPECT_EQ(line.depthPort, 1645);
    EXPECT_EQ(line.depthHost, "127.0.0.1");
}

TEST(CommandLine, DepthFeedNeedsBothLastFields) {
    // Four fields are complete without a depth feed. A port without a host is dropped too, also
    // when a trailing blank follows it.
    for (const char* text : {"2001 EURUSD 4 918", "2001 EURUSD 4 918 1645", "2001 EURUSD 4 918 1645 "}) {
        const CommandLine line = ParseCommandLine(text);
        EXPECT_TRUE(line.IsComplete()) << text;
        EXPECT_EQ(line.depthPort, 0) << text;
        EXPECT_EQ(line.depthHost, "") << text;
    }
}

TEST(CommandLine, ADoubledBlankShiftsTheLaterFields) {
    // The second blank makes an empty field, so each later value lands one place on and the
    // address, now seventh, is not read.
    const CommandLine line = ParseCommandLine("2001  EURUSD 5 918 1645 127.0.0.1");
    EXPECT_EQ(line.symbol, "");
    EXPECT_EQ(line.digits, 0);  // "EURUSD"
    EXPECT_EQ(line.chartWindow, 5);
    EXPECT_EQ(line.depthPort, 918);
    EXPECT_EQ(line.depthHost, "1645");
}

TEST(CommandLine, FewerThanFourFieldsIsIncomplete) {
    for (const char* text : {"", "2001", "2001 EURUSD", "2001 EURUSD 5"})
        EXPECT_FALSE(ParseCommandLine(text).IsComplete()) << text;
}

TEST(CommandLine, NonNumericFieldsReadAsZero) {
    const CommandLine line = ParseCommandLine("port EURUSD five chart");
    EXPECT_EQ(line.port, 0);
    EXPECT_EQ(line.digits, 0);
    EXPECT_EQ(line.chartWindow, 0);
}

TEST(CommandLine, PrecisionTable) {
    // Prices gain a decimal at 2 and 4 digits only (3 and 5). Spread digits match the price
    // precision except at 0 and 1, where they are one more.
    const struct {
        int digits, pricePrecision, spreadDigits;
    } rows[] = {{0, 0, 1}, {1, 1, 2}, {2, 3, 3}, {3, 3, 3}, {4, 5, 5}, {5, 5, 5}, {6, 6, 6}, {8, 8, 8}};
    for (const auto& row : rows) {
        EXPECT_EQ(PricePrecision(row.digits), row.pricePrecision) << "digits " << row.digits;
        EXPECT_EQ(SpreadDigits(row.digits), row.spreadDigits) << "digits " << row.digits;
    }
    EXPECT_EQ(PriceFormat(5), "%0.5f");
    EXPECT_EQ(PriceFormat(3), "%0.3f");
}

TEST(CommandLine, RefusesDigitsNoQuoteHas) {
    // The usable range is 0 to 15, with 16 and -1 just outside. The ten-digit values must be
    // refused too, not wrapped into the range.
    const struct {
        const char* text;
        bool usable;
    } cases[] = {
        {"2001 EURUSD 0 918", true},  {"2001 EURUSD 15 918", true},  {"2001 EURUSD five 918", true},  // reads as 0
        {"1 X 9999999999 1", false},  {"1 X -9999999999 1", false},  {"2001 EURUSD 16 918", false},
        {"2001 EURUSD -1 918", false}, {"2001 EURUSD 5", false},     // incomplete
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineError(ParseCommandLine(c.text)).empty(), c.usable) << c.text;
    // All four fields are present here, so the message must be about the digits, not about an
    // incomplete line.
    EXPECT_NE(CommandLineError(ParseCommandLine("1 X 99 1")).find("digits"), std::string::npos);
}
