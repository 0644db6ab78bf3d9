#include "panel/protocol/numbers.h"

#include <clocale>
#include <limits>
#include <string>

#include <gtest/gtest.h>

TEST(ReadInt, ReadsTheLeadingIntegerAsAtoiDoes) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"2001", 2001},     {"  42x", 42},   {"-7", -7},        {"+8", 8},
        {"", 0},            {"x1", 0},       {"- 1", 0},        {"12.9", 12},
        {"\t\n5", 5},       {"0918", 918},   {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadInt(c.text), c.value) << "text: " << c.text;
}

TEST(ReadReal, ReadsTheLongestValidPrefix) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.23456", 1.23456}, {"1.23470", 1.2347}, {"-0.5", -0.5},  {"1.25", 1.25},
        {" +3", 3},           {"", 0},             {"abc", 0},      {".5", 0.5},
        {"5.", 5},            {"1e3", 1000},       {"1.5E-2", 0.015}, {"2e", 2},
        {"2e+", 2},           {"7x", 7},           {"1,5", 1},      {".", 0},
        {"-", 0},             {"0.1", 0.1},        {"100.00", 100},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadReal(c.text), c.value) << "text: " << c.text;
}

TEST(ReadReal, ReadsDigitsAndExponentsOfAnyLength) {
    const std::string zeros(40, '0');
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"0e309", 0},                      // zero times a power beyond any double
        {"-0e999", 0},
        {"0.000e99999999999999999999", 0},
        {zeros + "1", 1},                  // leading zeros are no significant digits
        {"0." + zeros + "1", 1e-41},
        {zeros + "1.5e1", 15},
        {"1.e-002", 0.01},                 // the settings' own form
        {"123456789012345678901234567890", 1.2345678901234568e29},  // rounded once, correctly
        {"0.1000000000000000055511151231257827", 0.1},
        {"1e-400", 0},                     // below the smallest double
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e99999999999999999999", -std::numeric_limits<double>::infinity()},
        {"0.0000001e-99999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadReal(c.text), c.value) << "text: " << c.text;
}

TEST(Numbers, IgnoreTheUsersDecimalComma) {
    // A locale with a decimal comma, where the machine has one.
    const char* locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(ReadReal("1.5"), 1.5);
    EXPECT_EQ(FormatFixed(1.5, 2), "1.50");
    if (locale) std::setlocale(LC_NUMERIC, "C");
}

TEST(FormatFixed, WritesFixedPointWithTheGivenDecimals) {
    EXPECT_EQ(FormatFixed(1.2347, 5), "1.23470");
    EXPECT_EQ(FormatFixed(0.1, 2), "0.10");
    EXPECT_EQ(FormatFixed(20, 1), "20.0");
    EXPECT_EQ(FormatFixed(-0.05, 1), "-0.1");
    EXPECT_EQ(FormatFixed(1234567.0, 2), "1234567.00");
    EXPECT_EQ(FormatFixed(3.0, 0), "3");
}
