#include "bridge/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(PanelFolder, IsExpertsLibrariesBesideTheHostProgram) {
    EXPECT_EQ(PanelFolder("C:\\Terminal\\terminal.exe"), "C:\\Terminal\\experts\\libraries");
    EXPECT_EQ(PanelFolder("C:\\terminal.exe"), "C:\\experts\\libraries");
    EXPECT_EQ(PanelFolder("terminal.exe"), "terminal.exe\\experts\\libraries");  // no backslash: kept whole
}

// The MetaTrader 4 place comes first; MetaTrader 5 (no experts\libraries
// below its program) finds the panel beside the bridge in MQL5\Libraries.
TEST(ChoosePanelFolder, TakesExpertsLibrariesFirstThenTheLibrarysOwnFolder) {
    const std::string mt4Host = "C:\\MT4\\terminal.exe";
    const std::string mt4Library = "C:\\Data\\MQL4\\Libraries\\quorbridge.dll";
    const std::string mt5Host = "C:\\MT5\\terminal64.exe";
    const std::string mt5Library = "C:\\Data\\MQL5\\Libraries\\quorbridge64.dll";
    struct Case {
        std::string host, library;
        // Full paths, compared exactly: the fourth case puts the program one level above the
        // library's folder and in the host's own, and neither is accepted.
        std::vector<std::string> files;  // where a QuorvexNew.exe is
        std::optional<std::string> folder;
    };
    const std::vector<Case> cases = {
        {mt4Host, mt4Library, {"C:\\MT4\\experts\\libraries\\QuorvexNew.exe"}, "C:\\MT4\\experts\\libraries"},
        {mt4Host, mt4Library,
         {"C:\\MT4\\experts\\libraries\\QuorvexNew.exe", "C:\\Data\\MQL4\\Libraries\\QuorvexNew.exe"},
         "C:\\MT4\\experts\\libraries"},
        {mt5Host, mt5Library, {"C:\\Data\\MQL5\\Libraries\\QuorvexNew.exe"}, "C:\\Data\\MQL5\\Libraries"},
        {mt5Host, mt5Library, {"C:\\MT5\\QuorvexNew.exe", "C:\\Data\\QuorvexNew.exe"}, std::nullopt},
        {mt5Host, mt5Library, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // Answers from the case's list and notes each path asked for, so the test can check the
        // order of the lookups as well as the result.
        const auto exists = [&](const std::string& file) {
            asked.push_back(file);
            return std::find(c.files.begin(), c.files.end(), file) != c.files.end();
        };
        EXPECT_EQ(ChoosePanelFolder(c.host, c.library, exists), c.folder) << c.host << " " << c.library;
        // Stops here if nothing was looked up, because front() on an empty vector is undefined.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), PanelFolder(c.host) + "\\QuorvexNew.exe");  // always looked at first
    }
}

TEST(PanelParameters, PutsTheDepthPortBeforeItsHost) {
    EXPECT_EQ(PanelParameters(2001, "EURUSD", 5, 918, 1645, "127.0.0.1"), "2001 EURUSD 5 918 1645 127.0.0.1");
    EXPECT_EQ(PanelParameters(2001, "EURUSD", 5, 918, 0, ""), "2001 EURUSD 5 918 0 ");
    EXPECT_EQ(PanelParameters(2001, "EUR USD", 5, -918, 0, "h"), "2001 EUR USD 5 -918 0 h");  // not quoted
}

TEST(PanelParameters, RefusesALineThatWouldNotFit) {
    const std::string prefix = "1 ";
    const std::string suffix = " 2 3 4 h";
    // The prefix takes 2 characters and the suffix 8, which leaves 501 for the symbol: 501 make a
    // line of exactly 511, and 502 must give no line at all.
    const std::size_t room = 511 - prefix.size() - suffix.size();
    EXPECT_EQ(PanelParameters(1, std::string(room, 'S'), 2, 3, 4, "h")->size(), 511u);
    EXPECT_FALSE(PanelParameters(1, std::string(room + 1, 'S'), 2, 3, 4, "h"));
}
