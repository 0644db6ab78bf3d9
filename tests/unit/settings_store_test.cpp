#include "panel/settings/settings_store.h"

#include <gtest/gtest.h>

TEST(SettingsStore, KeepsPairsByTheFileRules) {
    const struct {
        const char* file;
        const char* saved;
    } cases[] = {
        {"", ""},
        {"[EURUSD]\nvolume=0.01\nsl=20\ntp=40\n", "[EURUSD]\nsl=20\ntp=40\nvolume=0.01\n"},
        {"[A]\nvolume = 0.2\n", "[A]\nvolume = 0.2\n"},
        {"[A]\nsl=1\nsl=2\n", "[A]\nsl=1\n"},
        {"k=v\n[B]\nx=1\n", "[B]\nx=1\n[none]\nk=v\n"},
        {"[A]\n# comment\n=5\nsl=\n", ""},  // a header alone makes no section,
        {"[A]\nabc\n", "[A]\nabc=abc\n"},
        {"[A] \nx=1\n", "[A]]\nx=1\n"},
        {"[\nx=1\n", "[]\nx=1\n"},
        {"[eurusd]\na=1\n[USDJPY]\na=1\n[GBPUSD]\na=1\n[EURUSD]\nvolume=1\ntp=2\nsl=3\n",
         "[EURUSD]\nsl=3\ntp=2\nvolume=1\n[GBPUSD]\na=1\n[USDJPY]\na=1\n[eurusd]\na=1\n"},
        {"[A]\nx=1", "[A]\nx=1\n"},
        {"[A]\nx=1\n[B]\n[A]\nx=2\ny=3\n", "[A]\nx=1\ny=3\n"},
        {"[A]\nx=a=b\n", "[A]\nx=a=b\n"},
    };
    for (const auto& c : cases) {
        SettingsStore store;
        store.Parse(c.file);
        EXPECT_EQ(store.Serialise(), c.saved) << "file: " << c.file;
    }
}

TEST(SettingsStore, StopsLoadingAtAnOverLongLine) {
    SettingsStore store;
    store.Parse("[A]\nx=1\n" + std::string(4096, 'k') + "\ny=2\n");
    EXPECT_EQ(store.Serialise(), "[A]\nx=1\n");
    SettingsStore fits;
    fits.Parse("[A]\n" + std::string(4095, 'k') + "\n");
    EXPECT_EQ(fits.Sections().at("A").size(), 1u);
}

TEST(SettingsStore, GettersDefaultAndSettersFormat) {
    SettingsStore store;
    store.Parse("[EURUSD]\nvolume=0.01\nsl=20.7\ntp=x\n");
    EXPECT_EQ(store.GetDouble("volume", "EURUSD"), 0.01);
    EXPECT_EQ(store.GetInt("sl", "EURUSD"), 20);
    EXPECT_EQ(store.GetInt("tp", "EURUSD"), 0);
    EXPECT_EQ(store.GetInt("missing", "GBPUSD"), 0);  // adds the section, empty
    store.SetDouble(1, "EURUSD", "volume");
    store.SetInt(-3, "EURUSD", "sl");
    EXPECT_EQ(store.Serialise(), "[EURUSD]\nsl=-3\ntp=x\nvolume=1.\n[GBPUSD]\n");
}

TEST(FormatSettingReal, TenSignificantDigitsInTheGeneralForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},           {0.5, "0.5"},          {1, "1."},          {2.5, "2.5"},
        {10, "10."},            {0.01, "1.e-002"},     {0.05, "5.e-002"},  {0.15, "0.15"},
        {-0.5, "-0.5"},         {0, "0."},             {1e9, "1000000000."}, {1e10, "1.e+010"},
        {123.456, "123.456"},   {0.123456789012, "0.123456789"}, {1e-5, "1.e-005"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSettingReal(c.value), c.text) << c.value;
}

TEST(FormatSettingReal, ReadsBackToTheSameValue) {
    SettingsStore store;
    for (double value : {0.01, 0.02, 0.1, 0.33, 1.0, 2.5, 12.75, 0.003}) {
        store.SetDouble(value, "S", "v");
        EXPECT_EQ(store.GetDouble("v", "S"), value) << FormatSettingReal(value);
    }
}
