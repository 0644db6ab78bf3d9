#include "bridge/launch.h"

#include <gtest/gtest.h>

TEST(PanelFolder, IsExpertsLibrariesBesideTheHostProgram) {
    EXPECT_EQ(PanelFolder("C:\\Terminal\\terminal.exe"), "C:\\Terminal\\experts\\libraries");
    EXPECT_EQ(PanelFolder("C:\\terminal.exe"), "C:\\experts\\libraries");
    EXPECT_EQ(PanelFolder("terminal.exe"), "terminal.exe\\experts\\libraries");  // no backslash: kept whole
}

TEST(PanelParameters, PutsTheDepthPortBeforeItsHost) {
    EXPECT_EQ(PanelParameters(2001, "EURUSD", 5, 918, 1645, "127.0.0.1"), "2001 EURUSD 5 918 1645 127.0.0.1");
    EXPECT_EQ(PanelParameters(2001, "EURUSD", 5, 918, 0, ""), "2001 EURUSD 5 918 0 ");
    EXPECT_EQ(PanelParameters(2001, "EUR USD", 5, -918, 0, "h"), "2001 EUR USD 5 -918 0 h");  // not quoted
}

TEST(PanelParameters, RefusesALineThatWouldNotFit) {
    const std::string prefix = "1 ";
    const std::string suffix = " 2 3 4 h";
    const std::size_t room = 511 - prefix.size() - suffix.size();
    EXPECT_EQ(PanelParameters(1, std::string(room, 'S'), 2, 3, 4, "h")->size(), 511u);
    EXPECT_FALSE(PanelParameters(1, std::string(room + 1, 'S'), 2, 3, 4, "h"));
}
