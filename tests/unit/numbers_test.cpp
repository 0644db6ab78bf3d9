/*
 * Checks that numbers are read and written the same way whatever the C library's locale, and what
 * the readers make of odd text. The reader tests run tables of text against exact values. The
 * locale test switches the whole process to a German locale, then sends values through the
 * formatters, an order command and the settings store.
 */
#include "panel/protocol/numbers.h"

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "panel/protocol/order_commands.h"
#include "panel/settings/settings_store.h"
#include "panel/widgets/value_format.h"

// Numbers too large for 32 bits stop at the nearest limit instead of wrapping, and a leading zero
// does not mean octal: "0918" is 918.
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

// An exponent counts only once it has a digit: "2e+" reads as 2, the part before the e.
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
    // Compared without a tolerance: the reader must give the very double the compiler makes of the
    // literal.
    for (const auto& c : cases) EXPECT_EQ(ReadReal(c.text), c.value) << "text: " << c.text;
}

TEST(ReadReal, ReadsDigitsAndExponentsOfAnyLength) {
    // Forty zeros are more digits than a double can hold, so a reader that counted them as
    // significant would lose the 1 behind them.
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

// A German user's locale for the C library, for the time of one test.
class GermanLocale {
public:
    // The name is copied into a string before the switch, since a later setlocale call may
    // overwrite the text its pointer refers to.
    GermanLocale() : previous_(std::setlocale(LC_ALL, nullptr)) { active_ = std::setlocale(LC_ALL, "de_DE.UTF-8"); }
    // The locale belongs to the whole process, so it is put back even when an ASSERT leaves the
    // test early.
    ~GermanLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

TEST(Numbers, IgnoreTheUsersDecimalComma) {
    GermanLocale german;
    ASSERT_TRUE(german.Active()) << "no de_DE.UTF-8 locale here: scripts/bootstrap.sh generates it";
    char probe[16];
    // Proves that printf now writes a comma; otherwise the checks below could pass without testing
    // anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale is not in force";

    OrderValues order;
    order.ask = 1.2347;
    order.volume = 0.1;
    order.stopLoss = 20;
    order.takeProfit = 40;
    SettingsStore store;
    // Writing takes the value, section and key, while GetDouble below takes the key before the
    // section.
    store.SetDouble(0.5, "EURUSD", "volume");
    const struct {
        std::string shown;
        std::string expected;
    } texts[] = {
        {FormatFixed(1.5, 2), "1.50"},
        {FormatFixed(-1234.5, 1), "-1234.5"},
        {FormatSettingReal(0.01), "1.e-002"},
        {FormatSettingReal(2.5), "2.5"},
        {FormatSettingReal(10), "10."},
        {FormatValue(1.2347, 5).value_or("none"), "1.23470"},
        {GroupThousands(FormatValue(-1234567.5, 1).value_or("none")), "-1,234,567.5"},
        {SpreadText(0.00012, 5), "1.2"},
        {OrderCommandText(11, order).value_or("none"), "BUY:1.23470:0.10:20.0:40.0:0.0:0.0:0.0$"},
        {store.Serialise(), "[EURUSD]\nvolume=0.5\n"},
    };
    // The texts were all made while the table was filled, with the German locale already in force.
    for (const auto& t : texts) EXPECT_EQ(t.shown, t.expected);

    EXPECT_EQ(ReadReal("1.5"), 1.5);
    EXPECT_EQ(ReadReal("1,5"), 1);  // a comma ends the number, as in every other locale
    store.Parse("[GBPUSD]\nvolume=0.25\n");
    EXPECT_EQ(store.GetDouble("volume", "GBPUSD"), 0.25);
}

TEST(FormatFixed, WritesFixedPointWithTheGivenDecimals) {
    EXPECT_EQ(FormatFixed(1.2347, 5), "1.23470");
    EXPECT_EQ(FormatFixed(0.1, 2), "0.10");
    EXPECT_EQ(FormatFixed(20, 1), "20.0");
    // The double nearest 0.05 lies slightly above it, so one decimal rounds away from zero to
    // -0.1.
    EXPECT_EQ(FormatFixed(-0.05, 1), "-0.1");
    EXPECT_EQ(FormatFixed(1234567.0, 2), "1234567.00");
    EXPECT_EQ(FormatFixed(3.0, 0), "3");
}
