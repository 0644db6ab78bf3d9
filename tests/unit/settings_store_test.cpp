/*
 * Checks how SettingsStore turns text into sections of key and value pairs and back, through Parse
 * and Serialise in memory and through Load and Save on a scratch file. The same rules must hold on
 * both ways in, and a saved file must load again unchanged. The program's operator new is replaced
 * to measure the largest block requested during a Load. FormatSettingReal is checked for its exact
 * text and for reading back to the same double.
 */
#include "panel/settings/settings_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

// The largest single allocation while `trackAllocations` is on: what reading
// a file holds at once. Every allocation of this test program passes here.
namespace {
std::atomic<bool> trackAllocations{false};
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

void* operator new(std::size_t size) {
    if (trackAllocations) {
        std::size_t seen = largestAllocation;
        // A failed exchange puts the current maximum into `seen`, so the loop ends once this size
        // is stored or another thread has stored one at least as large.
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc may answer null for zero bytes, but operator new must return a usable pointer, so it
    // asks for one byte then.
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
// Both forms of delete must release with free, because the memory came from malloc.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

// Sections, and the keys in them, come back in byte order, so [eurusd] follows [USDJPY]. The first
// value of a repeated key wins, also when its section is opened again later. Keys before any
// header go to the section "none". A header's name is its line without the first and last
// character, so "[A] " is named "A]" and "[" has an empty name.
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
        {"[A]\nabc\n", "[A]\nabc\n"},  // a line without "=" goes back as it was
        {"[A]\nabc\nabc=1\n", "[A]\nabc\n"},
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

// A scratch file of the test's own, removed at the end.
class SettingsFile : public ::testing::Test {
protected:
    // Binary mode keeps line feeds and lengths exactly as the test gives them.
    void Write(const std::string& content) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    std::string Read() const {
        std::string content;
        if (std::FILE* file = std::fopen(path_.c_str(), "rb")) {
            for (int c; (c = std::getc(file)) != EOF;) content += static_cast<char>(c);
            std::fclose(file);
        }
        return content;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // The name of the running test is already known when the fixture is built, and it keeps the
    // tests' files apart.
    const std::string path_ = ::testing::TempDir() + "quorv_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg";
};

TEST_F(SettingsFile, AnOverLongLineCostsOnlyItself) {
    // One character past the limit on its own, and more with "=1" or brackets around it; `fits` is
    // the longest line still kept.
    const std::string longKey(SettingsStore::kMaxLine + 1, 'k');
    const std::string fits(SettingsStore::kMaxLine, 'k');
    const struct {
        std::string file;
        std::string saved;
    } cases[] = {
        {"[EURUSD]\nvolume=0.5\n" + longKey + "=1\nsl=20\n[GBPUSD]\nvolume=0.2\n",
         "[EURUSD]\nsl=20\nvolume=0.5\n[GBPUSD]\nvolume=0.2\n"},
        {longKey + "\n[A]\nx=1\n", "[A]\nx=1\n"},
        {"[A]\nx=1\n" + longKey, "[A]\nx=1\n"},  // the last line, without a line feed
        // The keys under a header too long to read do not slip into the section before it.
        {"[A]\nx=1\n[" + longKey + "]\nvolume=9\n[B]\ny=2\n", "[A]\nx=1\n[B]\ny=2\n"},
        {"[A]\n" + fits + "\nx=1\n", "[A]\n" + fits + "\nx=1\n"},
    };
    // Parse and Load must agree on each case, so both are held to the same expected text.
    for (const auto& c : cases) {
        SettingsStore parsed;
        parsed.Parse(c.file);
        EXPECT_EQ(parsed.Serialise(), c.saved) << "parsed: " << c.file.substr(0, 40);
        Write(c.file);
        SettingsStore loaded;
        loaded.Load(path_);
        EXPECT_EQ(loaded.Serialise(), c.saved) << "loaded: " << c.file.substr(0, 40);
    }
}

TEST_F(SettingsFile, AHugeFileIsReadALineAtATime) {
    const std::string huge(1 << 20, 'h');  // one line of 1 MiB, then a pair
    Write("[A]\n" + huge + "\nx=1\n" + huge);
    SettingsStore store;
    // Tracking covers the Load alone: building and writing the 1 MiB strings would itself exceed
    // the bound.
    largestAllocation = 0;
    trackAllocations = true;
    store.Load(path_);
    trackAllocations = false;
    // 64 KiB is a sixteenth of the long line, so a Load that held that line whole would fail here.
    EXPECT_LT(largestAllocation.load(), std::size_t{64 << 10});
    EXPECT_EQ(store.Serialise(), "[A]\nx=1\n");
}

TEST_F(SettingsFile, WhatWasReadSurvivesSaveAndLoadAgain) {
    // A line without "=" of 3,000 bytes: written back as it was, not doubled past
    // the longest line, so the next start still finds the pairs after it.
    const std::string start = "[EURUSD]\n" + std::string(3000, 'z') + "\nvolume=0.5\n[GBPUSD]\nvolume=0.2\n";
    Write(start);
    // Each run loads what the run before it saved, so growth or loss over repeated saves would
    // show.
    for (int run = 0; run < 3; ++run) {
        SettingsStore store;
        store.Load(path_);
        ASSERT_EQ(store.GetDouble("volume", "EURUSD"), 0.5) << "run " << run;
        ASSERT_EQ(store.GetDouble("volume", "GBPUSD"), 0.2) << "run " << run;
        store.Save(path_);
    }
    SettingsStore store;
    store.Load(path_);
    const std::string saved = "[EURUSD]\nvolume=0.5\n" + std::string(3000, 'z') + "\n[GBPUSD]\nvolume=0.2\n";
    // Compared with == so that a failure prints a size and not thousands of characters.
    EXPECT_TRUE(store.Serialise() == saved) << "saved " << store.Serialise().size() << " bytes";
    // A value the panel sets replaces the bare line with a pair.
    store.SetInt(7, "EURUSD", std::string(3000, 'z'));
    EXPECT_NE(store.Serialise().find(std::string(3000, 'z') + "=7\n"), std::string::npos);
}

// Getters take key then section, setters take value, section, key; all names are strings, so the
// compiler does not catch a swap. GetInt reads 20.7 as 20, and "x" or a missing key as 0.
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

// Trailing zeros go but the point stays, and an exponent has three digits. Below 0.1 the exponent
// form starts, where printf's %g would still write 0.01. 1e9 just fits in ten digits; 1e10 needs
// eleven and becomes 1.e+010.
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
    // These values have far fewer than ten significant digits, so the text loses nothing and exact
    // equality is fair. 0.003 also needs the exponent read back.
    for (double value : {0.01, 0.02, 0.1, 0.33, 1.0, 2.5, 12.75, 0.003}) {
        store.SetDouble(value, "S", "v");
        EXPECT_EQ(store.GetDouble("v", "S"), value) << FormatSettingReal(value);
    }
}
