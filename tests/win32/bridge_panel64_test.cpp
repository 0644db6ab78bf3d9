// One 32-bit panel serves the 64-bit terminal too: this 64-bit process plays
// the terminal with its chart window, loads the 64-bit bridge from the data
// folder's MQL5\Libraries, where the panel lies beside it (there is no
// experts\libraries below the terminal's program), and the real panel docks
// into the chart, takes the records and sends an order command back.
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/quorbridge_api.h"
#include "tests/win32/support/harness.h"
#include "tests/win32/support/running_panel.h"
#include "tools/fake_terminal.h"
#include "tools/panel_driver.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

bool Is32BitProcess(DWORD processId) {
    const ScopedKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    BOOL wow64 = FALSE;
    return process && IsWow64Process(process.get(), &wow64) && wow64;
}

TEST(PanelInA64BitTerminal, StartsBesideTheBridgeDocksIntoTheChartAndTrades) {
    static_assert(sizeof(void*) == 8, "the 64-bit bridge's test");
    ScratchFolder data;
    const std::string libraries = data.Path() + "\\MQL5";
    ASSERT_TRUE(CreateDirectoryA(libraries.c_str(), nullptr));
    const std::string folder = libraries + "\\Libraries";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string bridge = folder + "\\" + kBridgeFile;
    ASSERT_TRUE(CopyFileA(BridgeLibrary().c_str(), bridge.c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileA((ProgramFolder() + "\\QuorvexNew.exe").c_str(), (folder + "\\QuorvexNew.exe").c_str(), FALSE));

    FakeTerminal terminal;
    HMODULE library = LoadLibraryA(bridge.c_str());
    ASSERT_NE(library, nullptr);
    quorbridge::Api api;
    ASSERT_TRUE(api.Load(library));
    ASSERT_EQ(api.WSAStart(), 0);
    const int port = api.GetPort();
    ASSERT_LT(port, 10000);
    api.RunScript(0, port, "EURUSD", 5, terminal.ChartHandleNumber(), "", 0);

    // The chart handle crossed the command line whole: the panel is a child of this process's chart.
    HWND panel = nullptr;
    const HWND chart = terminal.ChartWindow();
    ASSERT_TRUE(WaitUntil([&] { return IsDockedIn(panel = panel_driver::FindDockedPanel(chart), chart); }, 20s));
    DWORD panelProcess = 0;
    GetWindowThreadProcessId(panel, &panelProcess);
    EXPECT_NE(panelProcess, GetCurrentProcessId());
    EXPECT_TRUE(Is32BitProcess(panelProcess));

    int feed = 0;
    ASSERT_TRUE(WaitUntil([&] { return (feed = api.OpenFeed(port)) != 0; }, 15s));
    ASSERT_EQ(api.SendData("P;1.23456;1.23470#", feed), 0);
    const std::string log = folder + "\\out.log";  // the panel keeps its log in its own folder
    EXPECT_TRUE(WaitUntil([&] { return ReadFileText(log).find("1.23470") != std::string::npos; }, 10s));

    // A click on the ask button comes back as the 64-byte command.
    const HWND ask = panel_driver::FindControl(panel, "askBt");
    ASSERT_NE(ask, nullptr);
    char command[64] = {};
    int read = 0;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (read == 0 && std::chrono::steady_clock::now() < deadline) {
        panel_driver::Click(ask);
        WaitUntil([&] { return (read = api.ReadCommand(feed, command, sizeof command)) != 0; }, 500ms);
    }
    EXPECT_EQ(read, 1);
    EXPECT_EQ(std::string(command).rfind("BUY:1.23470:", 0), 0u) << command;

    // "CLOSE" ends the panel.
    const ScopedKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, panelProcess));
    ASSERT_TRUE(process);
    ASSERT_EQ(api.SendData("CLOSE#", feed), 0);
    EXPECT_EQ(WaitForSingleObject(process.get(), 15000), WAIT_OBJECT_0);
    EXPECT_EQ(api.CloseFeed(feed), 0);
    FreeLibrary(library);  // so that the scratch folder can go with the copy
}

}  // namespace
