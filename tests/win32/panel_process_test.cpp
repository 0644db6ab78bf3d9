// The real panel program, started and driven as the terminal would.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/win32/support/harness.h"
#include "tools/fake_terminal.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// The panel takes its arguments in this order: port, symbol, digits, and the chart's window handle
// as a decimal number. Port 2001 gives "2001 EURUSD 5 " followed by the handle.
std::string PanelArguments(int port, const FakeTerminal& terminal, const std::string& symbol = "EURUSD") {
    return std::to_string(port) + " " + symbol + " 5 " + std::to_string(terminal.ChartHandleNumber());
}

// The record log's lines, as Windows text mode writes them.
std::string LogLines(std::initializer_list<const char*> records) {
    std::string text;
    for (const char* record : records) text += std::string(record) + "\r\n";
    return text;
}

// Only direct children of the chart are searched, so the result is null until the panel has become
// a child of it.
HWND FindPanelWindow(HWND chart) { return FindWindowExA(chart, nullptr, "Quorvex plug-in", "Quorvex plug-in"); }

class PanelProcess : public ::testing::Test {
protected:
    // Starts the panel and connects to it as the bridge does.
    void StartAndConnect() {
        // The panel starts here and not in the constructor, so a test decides when its process
        // begins. The ASSERT macros return from the function they stand in, which is why this
        // helper must stay void.
        panel_.emplace(PanelArguments(port_, terminal_), folder_);
        ASSERT_TRUE(panel_->process().Started());
        ASSERT_TRUE(link_.Connect(port_));
    }
    // Compares the whole log, so a missing, extra or reordered record fails. It polls because
    // another process writes the file.
    bool LogIs(const std::string& expected, std::chrono::milliseconds timeout = 10s) {
        return WaitUntil([&] { return panel_->RecordLog() == expected; }, timeout);
    }
    void CloseAndExpectExitCodeZero() {
        ASSERT_TRUE(link_.SendText("CLOSE#"));
        // A wait that times out gives an empty optional, which also differs from exit code 0.
        EXPECT_EQ(panel_->process().WaitForExit(15s), std::optional<DWORD>(0));
    }

    FakeTerminal terminal_;
    ScratchFolder folder_;
    int port_ = FreePort();
    // Declared after the folder and the terminal, so it is destroyed before them.
    std::optional<Panel> panel_;
    LinkClient link_;
};

TEST_F(PanelProcess, DocksIntoTheChartAndReplacesTheChartsStyle) {
    StartAndConnect();
    // The link answers before the panel docks: wait for the docked state, not for the window.
    HWND panel = nullptr;
    // Each poll looks the window up again and stores it, so `panel` holds the docked window once
    // the wait succeeds.
    ASSERT_TRUE(WaitUntil(
        [&] { return IsDockedIn(panel = FindPanelWindow(terminal_.ChartWindow()), terminal_.ChartWindow()); }, 10s));
    RECT rect = {};
    GetWindowRect(panel, &rect);
    EXPECT_EQ(rect.right - rect.left, 297);
    EXPECT_EQ(rect.bottom - rect.top, 413);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(terminal_.ChartWindow(), GWL_STYLE)), 0x52000000u);
    CloseAndExpectExitCodeZero();
}

TEST_F(PanelProcess, LogsEveryRecordOfEveryMessageAndEndsOnClose) {
    StartAndConnect();
    ASSERT_TRUE(link_.SendText("P;1.23456;1.23470#"));
    ASSERT_TRUE(link_.SendText("N;-0.5#V;1.25#"));
    // Empty records between separators are not logged: this message adds one line, "P;1.1;1.2".
    ASSERT_TRUE(link_.SendText("#P;1.1;1.2##"));
    ASSERT_TRUE(link_.SendText("P;1.3;1.4"));  // the last record needs no "#"
    // Two messages in one send, and so in one receive of the panel.
    ASSERT_TRUE(link_.SendBytes(std::string("N;1#\0V;2#\0", 10)));
    // A record cut between two receives is put back together.
    ASSERT_TRUE(link_.SendBytes("P;1.5;"));
    // Without the pause both halves could arrive in one receive, and the joining would go
    // untested.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(link_.SendText("1.6#"));
    // Lower-case "close" and the unknown "X;1" are logged like other records but do not end the
    // panel.
    ASSERT_TRUE(link_.SendText("close#X;1#U#"));
    EXPECT_TRUE(LogIs(LogLines({"P;1.23456;1.23470", "N;-0.5", "V;1.25", "P;1.1;1.2", "P;1.3;1.4", "N;1", "V;2",
                                "P;1.5;1.6", "close", "X;1", "U"})))
        << panel_->RecordLog();
    EXPECT_TRUE(panel_->process().Running());

    // The records after "CLOSE" in the same message are still handled.
    ASSERT_TRUE(link_.SendText("CLOSE;now#N;3#"));
    EXPECT_EQ(panel_->process().WaitForExit(15s), std::optional<DWORD>(0));
    // No polling is needed here: the process has ended, so its log is final.
    EXPECT_EQ(panel_->RecordLog(),
              LogLines({"P;1.23456;1.23470", "N;-0.5", "V;1.25", "P;1.1;1.2", "P;1.3;1.4", "N;1", "V;2", "P;1.5;1.6",
                        "close", "X;1", "U", "CLOSE;now", "N;3"}));
    EXPECT_EQ(panel_->Output(), "TCP/IP server started.Client connected\r\nClient disconnected.\r\n");
}

TEST_F(PanelProcess, ServesAPeerThatReconnects) {
    StartAndConnect();
    ASSERT_TRUE(link_.SendText("N;1#"));
    ASSERT_TRUE(LogIs(LogLines({"N;1"})));
    link_.Close();
    // Waits until the panel has noticed the disconnect, so the second connection meets a panel
    // that is done with the first.
    ASSERT_TRUE(WaitUntil([&] { return panel_->Output().find("Client disconnected.") != std::string::npos; }, 10s));

    ASSERT_TRUE(link_.Connect(port_));
    ASSERT_TRUE(link_.SendText("N;2#"));
    EXPECT_TRUE(LogIs(LogLines({"N;1", "N;2"})));
    CloseAndExpectExitCodeZero();
    EXPECT_EQ(panel_->Output(),
              "TCP/IP server started.Client connected\r\nClient disconnected.\r\nClient connected\r\n"
              "Client disconnected.\r\n");
}

TEST_F(PanelProcess, SurvivesBadInputAndKeepsTheRecordsAfterIt) {
    StartAndConnect();
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(20261222);
    std::string noise(20000, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    ASSERT_TRUE(link_.SendBytes(noise));
    // A long run without any separator: dropped, up to the next zero byte.
    ASSERT_TRUE(link_.SendText(std::string(64 * 1024, 'x')));
    ASSERT_TRUE(link_.SendText("P#P;1#N#V#P;;#N;;#"));
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += "V;" + std::to_string(i) + "#";
    ASSERT_TRUE(link_.SendText(flood));
    ASSERT_TRUE(link_.SendText("N;7#"));

    // The noise may itself form records, so the full log cannot be predicted. "N;7" was sent last,
    // and as the final line it shows that everything before it was handled. The size check keeps
    // the subtraction from wrapping on a log shorter than five characters.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string log = panel_->RecordLog();
        return log.size() >= 5 && log.compare(log.size() - 5, 5, "N;7\r\n") == 0;
    }, 60s));
    const std::string log = panel_->RecordLog();
    EXPECT_NE(log.find("\r\nP\r\nP;1\r\nN\r\nV\r\nP;;\r\nN;;\r\nV;0\r\nV;1\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nV;998\r\nV;999\r\nN;7\r\n"), std::string::npos);
    EXPECT_EQ(log.find("xxxx"), std::string::npos);
    CloseAndExpectExitCodeZero();
}

TEST_F(PanelProcess, ASecondPanelOnTheSamePortShowsTheBindErrorAndEnds) {
    StartAndConnect();
    ScratchFolder secondFolder;
    Panel second(PanelArguments(port_, terminal_), secondFolder);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = FindProcessWindow(second.process().Id(), "Socket bind error.")); }, 15s));
    const std::vector<std::string> texts = ChildTexts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Critical error was encoured. Plug-in will be closed."), texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(second.process().Running());

    // Posted as a press of OK would arrive, without waiting for the other process to handle it.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(second.process().WaitForExit(15s), std::optional<DWORD>(0));
    // The first panel goes on.
    ASSERT_TRUE(link_.SendText("N;5#"));
    EXPECT_TRUE(LogIs(LogLines({"N;5"})));
    CloseAndExpectExitCodeZero();
}

TEST(PanelCommandLine, RefusesAnIncompleteLineOrAMissingChartWindow) {
    // Code 2 means an argument is missing, code 3 that the line is complete but its handle is no
    // window. Adding "0" to "2001 EURUSD 5" therefore turns 2 into 3.
    const struct {
        std::string arguments;
        DWORD exitCode;
    } cases[] = {
        {"", 2},
        {"2001 EURUSD 5", 2},
        {"2001 EURUSD 5 0", 3},
        {"2001 EURUSD 5 12345678", 3},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        Panel panel(c.arguments, folder);
        EXPECT_EQ(panel.process().WaitForExit(15s), std::optional<DWORD>(c.exitCode)) << c.arguments;
    }
}

}  // namespace
