// The real panel process, driven as the terminal and a trader would: records
// on the link, clicks posted to its controls, order frames read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tests/win32/support/running_panel.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

class MainPanel : public ::testing::Test {
protected:
    FakeTerminal terminal_;
};

TEST_F(MainPanel, AClickOnTheAskButtonBuysOnceUntilTheAnswer) {
    RunningPanel panel(terminal_);
    ASSERT_TRUE(panel.window_);
    ASSERT_TRUE(panel.Send("P;1.23456;1.23470#"));
    panel.Click("askBt");
    EXPECT_EQ(panel.NextFrame(), Frame("BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$"));

    panel.Click("askBt");  // still busy: nothing goes out
    panel.Click("bidBt");
    EXPECT_EQ(panel.NextFrame(700ms), "");

    ASSERT_TRUE(panel.Send("U#"));
    EXPECT_EQ(panel.ClickForFrame("bidBt"), Frame("SELL:1.23456:0.10:0.0:0.0:0.0:0.0:0.0$"));
    EXPECT_TRUE(panel.Send("U#"));
    EXPECT_TRUE(panel.Close());
}

TEST_F(MainPanel, OneClickSoonAfterTheAnswerSendsAgain) {
    RunningPanel panel(terminal_);
    ASSERT_TRUE(panel.Send("P;1.1;1.2#"));
    panel.Click("askBt");
    ASSERT_EQ(panel.NextFrame(), Frame("BUY:1.20000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    // The busy poll runs every 50 ms: a single click, a poll period and a margin
    // for a busy machine after the answer has been handled, is sent. Three rounds,
    // so that a poll a few times slower cannot pass by luck.
    const struct {
        const char* button;
        const char* text;
    } rounds[] = {{"bidBt", "SELL:1.10000:0.10:0.0:0.0:0.0:0.0:0.0$"},
                  {"askBt", "BUY:1.20000:0.10:0.0:0.0:0.0:0.0:0.0$"},
                  {"closeAll", "CLOSE_ALL:100.00$"}};
    for (const auto& round : rounds) {
        ASSERT_TRUE(panel.Send("U#"));  // handled and logged: the lock's handle is closed
        std::this_thread::sleep_for(50ms + 200ms);
        panel.Click(round.button);
        EXPECT_EQ(panel.NextFrame(), Frame(round.text)) << round.button;
    }
    panel.Send("U#");
    EXPECT_TRUE(panel.Close());
}

TEST_F(MainPanel, NothingGoesToAPeerThatLeftAndTheNextPeerGetsTheOrders) {
    RunningPanel panel(terminal_);
    ASSERT_TRUE(panel.Send("P;1.1;1.2#"));
    panel.link_.Close();
    ASSERT_TRUE(WaitUntil([&] { return panel.panel_->Output().find("Client disconnected.") != std::string::npos; }, 10s));
    panel.Click("askBt");  // no connection: not sent, and nothing stays locked
    ASSERT_TRUE(panel.link_.Connect(panel.port_));
    ASSERT_TRUE(WaitUntil([&] { return panel.panel_->Output().find("Client connected\r\nClient disconnected.\r\nClient connected") != std::string::npos; }, 10s));
    EXPECT_EQ(panel.ClickForFrame("bidBt"), Frame("SELL:1.10000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    EXPECT_EQ(panel.NextFrame(300ms), "");  // the click without a peer was not kept for later
    panel.Send("U#");
    EXPECT_TRUE(panel.Close());
}

TEST_F(MainPanel, UsesTheStoredValuesOfItsSymbol) {
    RunningPanel panel(terminal_, "[EURUSD]\nsl=20\ntp=40\nvolume=0.5\n[GBPUSD]\nvolume=3\n");
    ASSERT_TRUE(panel.Send("P;1.1;1.2#"));
    panel.Click("askBt");
    EXPECT_EQ(panel.NextFrame(), Frame("BUY:1.20000:0.50:20.0:40.0:0.0:0.0:0.0$"));
    EXPECT_EQ(WindowText(EditOf(panel.Control("volume"))), "0.50");
    panel.Send("U#");
    EXPECT_TRUE(panel.Close());
}

TEST_F(MainPanel, CloseButtonsSendTheirPercentAndShareTheCloseAllLook) {
    RunningPanel panel(terminal_);
    const struct {
        const char* button;
        const char* text;
    } cases[] = {{"closeAll", "CLOSE_ALL:100.00$"}, {"CL", "CLOSE_L:100.00$"}, {"CP", "CLOSE_P:100.00$"},
                 {"CS", "CLOSE_SYMBOL:100.00$"}};
    for (const auto& c : cases) {
        EXPECT_EQ(panel.ClickForFrame(c.button), Frame(c.text)) << c.button;
        ASSERT_TRUE(panel.Send("U#"));
    }
    // The percent steps by ten, within 10 to 100.
    panel.Click("pDown");
    panel.Click("pDown");
    panel.Click("pUp");
    EXPECT_EQ(panel.ClickForFrame("CL"), Frame("CLOSE_L:90.00$"));
    panel.Send("U#");
    EXPECT_TRUE(panel.Close());
}

TEST_F(MainPanel, SteppersChangeTheValuesAndTheSettingsFileKeepsThem) {
    RunningPanel panel(terminal_);
    panel.Click("volUp", "volume");
    panel.Click("volUp", "volume");
    panel.Click("volUp", "sl");
    panel.Click("volUp", "tp");
    panel.Click("volUp", "tp");
    panel.Click("volDown", "tp");
    HWND volumeText = EditOf(panel.Control("volume"));
    ASSERT_TRUE(WaitUntil([&] { return WindowText(volumeText) == "0.12"; }, 5s)) << WindowText(volumeText);
    EXPECT_EQ(WindowText(EditOf(panel.Control("sl"))), "1.0");
    EXPECT_EQ(WindowText(EditOf(panel.Control("tp"))), "1.0");
    ASSERT_TRUE(panel.Close());
    EXPECT_EQ(ReadFileText(panel.folder_.File("quorv.cfg")), "[EURUSD]\r\nsl=1\r\ntp=1\r\nvolume=0.12\r\n");
}

TEST_F(MainPanel, ReadsBackTheSettingsFileItWrote) {
    std::string written;
    {
        RunningPanel first(terminal_);  // no file yet: the defaults
        EXPECT_EQ(WindowText(EditOf(first.Control("volume"))), "0.10");
        EXPECT_EQ(WindowText(EditOf(first.Control("sl"))), "0.0");
        EXPECT_EQ(WindowText(EditOf(first.Control("tp"))), "0.0");
        SetWindowTextOf(EditOf(first.Control("volume")), "0.01");
        SetWindowTextOf(EditOf(first.Control("sl")), "20.7");
        SetWindowTextOf(EditOf(first.Control("tp")), "40");
        first.Click("pUp");  // any command id saves the three values
        ASSERT_TRUE(first.Close());
        written = ReadFileText(first.folder_.File("quorv.cfg"));
    }
    ASSERT_EQ(written, "[EURUSD]\r\nsl=20\r\ntp=40\r\nvolume=1.e-002\r\n");

    RunningPanel second(terminal_, written);  // the same bytes, line ends and all
    EXPECT_EQ(WindowText(EditOf(second.Control("volume"))), "0.01");
    EXPECT_EQ(WindowText(EditOf(second.Control("sl"))), "20.0");
    EXPECT_EQ(WindowText(EditOf(second.Control("tp"))), "40.0");
    ASSERT_TRUE(second.Send("P;1.1;1.2#"));
    second.Click("askBt");
    EXPECT_EQ(second.NextFrame(), Frame("BUY:1.20000:0.01:20.0:40.0:0.0:0.0:0.0$"));
    second.Send("U#");
    ASSERT_TRUE(second.Close());
    EXPECT_EQ(ReadFileText(second.folder_.File("quorv.cfg")), written);
}

TEST_F(MainPanel, ASettingsFileThatCannotBeWrittenIsLeftAsItWas) {
    const std::string settings = "[EURUSD]\nvolume=0.5\n";
    RunningPanel panel(terminal_, settings);
    EXPECT_EQ(WindowText(EditOf(panel.Control("volume"))), "0.50");
    // Another program holds the file open and lets nobody write it (a read-only
    // attribute would not stop a Wine run as root).
    ScopedFileHandle holder(CreateFileA(panel.folder_.File("quorv.cfg").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    panel.Click("volUp", "volume");
    ASSERT_TRUE(WaitUntil([&] { return WindowText(EditOf(panel.Control("volume"))) == "0.51"; }, 5s));
    EXPECT_TRUE(panel.Close());  // ends as always, without a word about the file
    EXPECT_EQ(panel.panel_->Output().find("quorv"), std::string::npos);
    holder.reset();
    EXPECT_EQ(ReadFileText(panel.folder_.File("quorv.cfg")), settings);
}

TEST_F(MainPanel, TwoPanelsShareTheBusyLock) {
    RunningPanel first(terminal_);
    RunningPanel second(terminal_);
    ASSERT_TRUE(first.Send("P;1.1;1.2#"));
    ASSERT_TRUE(second.Send("P;1.1;1.2#"));
    first.Click("askBt");
    EXPECT_EQ(first.NextFrame(), Frame("BUY:1.20000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    std::this_thread::sleep_for(200ms);  // the second panel's poll sees the lock
    second.Click("askBt");
    EXPECT_EQ(second.NextFrame(700ms), "");

    ASSERT_TRUE(first.Send("U#"));
    EXPECT_EQ(second.ClickForFrame("bidBt"), Frame("SELL:1.10000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    second.Send("U#");
    EXPECT_TRUE(first.Close());
    EXPECT_TRUE(second.Close());
}

TEST_F(MainPanel, AnOrderThatCouldNotBeSentReleasesTheLockAtOnce) {
    RunningPanel unconnected(terminal_, "", false);
    ASSERT_TRUE(unconnected.window_);
    unconnected.Click("askBt");  // no link: nothing is sent
    std::this_thread::sleep_for(300ms);

    RunningPanel other(terminal_);
    std::this_thread::sleep_for(200ms);  // its busy poll has run: a held lock would show now
    other.Click("askBt");
    EXPECT_EQ(other.NextFrame(), Frame("BUY:0.00000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    other.Send("U#");
    EXPECT_TRUE(other.Close());
    ASSERT_TRUE(unconnected.link_.Connect(unconnected.port_));
    EXPECT_TRUE(unconnected.Close());
}

TEST_F(MainPanel, TheLinkButtonUndocksBesideTheChartAndDocksBack) {
    RunningPanel panel(terminal_);
    HWND window = panel.window_;
    RECT chart = {};
    GetWindowRect(terminal_.ChartWindow(), &chart);
    panel.Click("LinkPlugin");
    ASSERT_TRUE(WaitUntil([&] { return GetAncestor(window, GA_PARENT) == GetDesktopWindow(); }, 5s));
    RECT floating = {};
    GetWindowRect(window, &floating);
    EXPECT_EQ(floating.left, chart.left - 10);
    EXPECT_EQ(floating.top, chart.top - 10);
    EXPECT_EQ(floating.right - floating.left, 297);

    // Docking sets the parent first and the position after it: wait for both.
    panel.Click("LinkPlugin");
    RECT docked = {};
    EXPECT_TRUE(WaitUntil([&] {
        GetWindowRect(window, &docked);
        return GetParent(window) == terminal_.ChartWindow() && docked.left == chart.left && docked.top == chart.top;
    }, 5s)) << docked.left << "," << docked.top << " against " << chart.left << "," << chart.top;
    EXPECT_TRUE(panel.Close());
}

TEST_F(MainPanel, TheLadderToggleCutsTheWindowRegionAboveTheLadder) {
    RunningPanel panel(terminal_);
    auto regionBottom = [&] {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetWindowRgn(panel.window_, region);
        RECT box = {};
        GetRgnBox(region, &box);
        const bool leftColumnLow = PtInRegion(region, 10, 300);
        DeleteObject(region);
        return leftColumnLow ? box.bottom : 173;
    };
    EXPECT_EQ(regionBottom(), 413);
    panel.Click("showDOM");
    EXPECT_TRUE(WaitUntil([&] { return regionBottom() == 173; }, 5s));
    panel.Click("showDOM");
    EXPECT_TRUE(WaitUntil([&] { return regionBottom() == 413; }, 5s));
    EXPECT_TRUE(panel.Close());
}

// The watchdog ends the panel when its chart changes or goes.
TEST_F(MainPanel, EndsWhenTheChartCaptionChanges) {
    RunningPanel panel(terminal_);
    std::this_thread::sleep_for(1200ms);  // the watchdog has read the terminal number
    terminal_.SetChartCaption("EURUSD,M5");
    EXPECT_EQ(panel.panel_->process().WaitForExit(4s), std::optional<DWORD>(0));
}

TEST_F(MainPanel, EndsWhenTheChartWindowIsDestroyed) {
    RunningPanel panel(terminal_);
    std::this_thread::sleep_for(1200ms);
    terminal_.DestroyChart();
    EXPECT_EQ(panel.panel_->process().WaitForExit(4s), std::optional<DWORD>(0));
}

// Floating, the panel outlives its chart window: no WM_DESTROY reaches it
// then, only the watchdog notices that the chart has gone (its terminal, read
// through the chart's ancestors, and the chart window itself both are).
TEST(MainPanelWatchdog, EndsWhenTheChartWindowGoesWhileThePanelFloats) {
    FakeTerminal terminal;
    RunningPanel panel(terminal);
    ASSERT_TRUE(panel.window_);
    panel.Click("LinkPlugin");
    ASSERT_TRUE(WaitUntil([&] { return GetAncestor(panel.window_, GA_PARENT) == GetDesktopWindow(); }, 5s));
    std::this_thread::sleep_for(1200ms);  // the watchdog has looked at the live chart
    ASSERT_TRUE(panel.panel_->process().Running());

    terminal.DestroyChart();
    EXPECT_EQ(panel.panel_->process().WaitForExit(4s), std::optional<DWORD>(0));
}

TEST_F(MainPanel, EndsWhenTheTerminalNumberChanges) {
    RunningPanel panel(terminal_);
    std::this_thread::sleep_for(1200ms);
    terminal_.SetTerminalTitle("2048: another terminal");
    EXPECT_EQ(panel.panel_->process().WaitForExit(4s), std::optional<DWORD>(0));
}

}  // namespace
