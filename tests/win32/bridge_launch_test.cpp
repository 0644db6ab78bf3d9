// RunScript starts "QuorvexNew.exe" from the terminal's experts\libraries
// folder, or else from the bridge library's own folder (a 64-bit terminal's
// MQL5\Libraries); a stand-in program there records what it was given.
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

    // Runs RunScript of `bridge` in the stand-in terminal; returns what the
    // stand-in panel in `panelFolder` (experts\libraries when empty) recorded.
    std::string Launch(const std::string& arguments, std::chrono::milliseconds wait = 15s,
                       const std::string& bridge = BridgeLibrary(), std::string panelFolder = "") {
        if (panelFolder.empty()) panelFolder = libraries_;
        Process terminal(folder_.Path() + "\\terminal.exe", "run-script " + bridge + " " + arguments, folder_.Path(),
                         folder_.File("terminal.txt"));
        EXPECT_EQ(terminal.WaitForExit(15s), std::optional<DWORD>(0));
        const std::string record = panelFolder + "\\launch.txt";
        std::string text;
        WaitUntil([&] { return !(text = ReadFileText(record)).empty(); }, wait);
        return text;
    }

    // The data folder's MQL5\Libraries with a copy of the bridge, and the
    // stand-in panel beside it when `withPanel`; returns the bridge's path.
    std::string DataFolderLibraries(bool withPanel) {
        dataLibraries_ = folder_.Path() + "\\MQL5\\Libraries";
        EXPECT_TRUE(CreateDirectoryA((folder_.Path() + "\\MQL5").c_str(), nullptr));
        EXPECT_TRUE(CreateDirectoryA(dataLibraries_.c_str(), nullptr));
        const std::string bridge = dataLibraries_ + "\\" + kBridgeFile;
        EXPECT_TRUE(CopyFileA(BridgeLibrary().c_str(), bridge.c_str(), FALSE));
        if (withPanel) {
            EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\launch_probe.exe").c_str(),
                                  (dataLibraries_ + "\\QuorvexNew.exe").c_str(), FALSE));
        }
        return bridge;
    }

    ScratchFolder folder_;
    std::string libraries_;
    std::string dataLibraries_;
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

// A 64-bit terminal has no experts\libraries below its program, and writing
// below Program Files needs an administrator: the panel lies beside the bridge.
TEST_F(PanelLauncher, WithoutThePanelInExpertsLibrariesStartsTheOneBesideTheBridge) {
    ASSERT_TRUE(DeleteFileA((libraries_ + "\\QuorvexNew.exe").c_str()));
    const std::string bridge = DataFolderLibraries(true);
    EXPECT_EQ(Launch("2003 USDJPY 3 918 - 0", 15s, bridge, dataLibraries_),
              "2003 USDJPY 3 918 0 \n" + dataLibraries_ + "\n");
}

TEST_F(PanelLauncher, ThePanelInExpertsLibrariesComesFirst) {
    const std::string bridge = DataFolderLibraries(true);
    EXPECT_EQ(Launch("2004 EURUSD 5 918 - 0", 15s, bridge), "2004 EURUSD 5 918 0 \n" + libraries_ + "\n");
    EXPECT_EQ(ReadFileText(dataLibraries_ + "\\launch.txt"), "");
}

TEST_F(PanelLauncher, WithThePanelInNeitherFolderStartsNothing) {
    ASSERT_TRUE(DeleteFileA((libraries_ + "\\QuorvexNew.exe").c_str()));
    const std::string bridge = DataFolderLibraries(false);
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\launch_probe.exe").c_str(),
                          (folder_.Path() + "\\QuorvexNew.exe").c_str(), FALSE));  // beside the terminal: not a place
    EXPECT_EQ(Launch("2005 EURUSD 5 918 - 0", 2s, bridge, folder_.Path()), "");
}

}  // namespace
