// RunScript starts "QuorvexNew.exe" from the terminal's experts\libraries
// folder; a stand-in program there records what it was given.
#include <gtest/gtest.h>

#include "tests/win32/support/harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

class PanelLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        libraries_ = folder_.Path() + "\\experts\\libraries";
        ASSERT_TRUE(CreateDirectoryA((folder_.Path() + "\\experts").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(libraries_.c_str(), nullptr));
        const std::string probe = ProgramFolder() + "\\launch_probe.exe";
        ASSERT_TRUE(CopyFileA(probe.c_str(), (folder_.Path() + "\\terminal.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(probe.c_str(), (libraries_ + "\\QuorvexNew.exe").c_str(), FALSE));
    }

    // Runs RunScript in the stand-in terminal; returns what the stand-in panel recorded.
    std::string Launch(const std::string& arguments, std::chrono::milliseconds wait = 15s) {
        Process terminal(folder_.Path() + "\\terminal.exe",
                         "run-script " + ProgramFolder() + "\\quorbridge.dll " + arguments, folder_.Path(),
                         folder_.File("terminal.txt"));
        EXPECT_EQ(terminal.WaitForExit(15s), std::optional<DWORD>(0));
        const std::string record = libraries_ + "\\launch.txt";
        std::string text;
        WaitUntil([&] { return !(text = ReadFileText(record)).empty(); }, wait);
        return text;
    }

    ScratchFolder folder_;
    std::string libraries_;
};

TEST_F(PanelLauncher, StartsThePanelInExpertsLibrariesWithTheSixFields) {
    EXPECT_EQ(Launch("2001 EURUSD 5 918 127.0.0.1 1645"), "2001 EURUSD 5 918 1645 127.0.0.1\n" + libraries_ + "\n");
}

TEST_F(PanelLauncher, AnEmptyDepthHostLeavesTheLastFieldEmpty) {
    EXPECT_EQ(Launch("2002 GBPUSD 4 -12 - 0"), "2002 GBPUSD 4 -12 0 \n" + libraries_ + "\n");
}

TEST_F(PanelLauncher, ParametersThatWouldNotFitStartNothing) {
    EXPECT_EQ(Launch("2001 " + std::string(600, 'S') + " 5 918 127.0.0.1 1645", 2s), "");
}

}  // namespace
