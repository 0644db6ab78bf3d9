// The real panel process and the end of its terminal link: what a connection
// that ends takes with it, and what it must not.
#include <gtest/gtest.h>

#include "tests/win32/support/running_panel.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// Whether any panel of this Wine prefix holds the machine-wide busy lock.
bool BusyLockHeld() {
    ScopedKernelHandle lock(OpenMutexA(SYNCHRONIZE, FALSE, "Global\\quorvexNew"));
    return lock.valid();
}

std::string LogOf(std::initializer_list<const char*> records) {
    std::string text;
    for (const char* record : records) text += std::string(record) + "\r\n";
    return text;
}

// How often the panel has written `line` to its standard output.
std::size_t Lines(const RunningPanel& panel, const std::string& line) {
    const std::string output = panel.panel_->Output();
    std::size_t count = 0;
    for (std::size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + line.size())) ++count;
    return count;
}

class PanelLink : public ::testing::Test {
protected:
    FakeTerminal terminal_;
};

// The terminal vanished after it read the order: no "U" can come on that
// connection, and every panel on the machine would stay busy until this one ends.
TEST_F(PanelLink, TheBusyLockGoesWithTheConnectionThatCarriedTheCommandAndNotBefore) {
    RunningPanel panel(terminal_);
    ASSERT_TRUE(panel.Send("P;1.1;1.2#"));
    ASSERT_EQ(panel.ClickForFrame("askBt"), Frame("BUY:1.20000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    // However long the terminal takes, the lock stays while the connection lives.
    ASSERT_TRUE(panel.Send("N;1#V;2#"));
    EXPECT_TRUE(BusyLockHeld());

    panel.link_.Close();
    EXPECT_TRUE(WaitUntil([] { return !BusyLockHeld(); }, 10s));
    ASSERT_TRUE(panel.link_.Connect(panel.port_));
    EXPECT_EQ(panel.ClickForFrame("bidBt"), Frame("SELL:1.10000:0.10:0.0:0.0:0.0:0.0:0.0$"));

    // A connection that carried no command leaves the lock of the one that did.
    LinkClient other;
    ASSERT_TRUE(other.Connect(panel.port_));
    ASSERT_TRUE(WaitUntil([&] { return Lines(panel, "Client connected\r\n") == 3; }, 10s));
    other.Close();
    ASSERT_TRUE(WaitUntil([&] { return Lines(panel, "Client disconnected.\r\n") == 2; }, 10s));
    ASSERT_TRUE(panel.Send("N;3#"));  // the panel has handled the other connection's end by now
    EXPECT_TRUE(BusyLockHeld());
    ASSERT_TRUE(panel.Send("U#"));
    EXPECT_TRUE(WaitUntil([] { return !BusyLockHeld(); }, 10s));
    EXPECT_TRUE(panel.Close());
}

// Another panel's command goes out after this panel's last busy poll. A
// click that comes before the next poll (it is posted, and a posted message
// comes before the poll's timer) must find the lock at the send: it sends
// nothing and holds no handle that would outlive the other panel's answer.
TEST_F(PanelLink, AClickJustAfterAnotherPanelTookTheLockSendsNothing) {
    RunningPanel panel(terminal_);
    ASSERT_TRUE(panel.Send("P;1.1;1.2#"));
    ASSERT_FALSE(BusyLockHeld());
    HWND takeProfit = EditOf(panel.Control("tp"));
    const std::string before = WindowText(takeProfit);
    {
        ScopedKernelHandle otherPanel(CreateMutexA(nullptr, FALSE, "Global\\quorvexNew"));
        ASSERT_TRUE(otherPanel.valid());
        panel.Click("askBt");
        // Clicks are handled in order: once the take-profit has stepped, the ask button's click has been.
        panel.Click("volUp", "tp");
        ASSERT_TRUE(WaitUntil([&] { return WindowText(takeProfit) != before; }, 5s));
    }
    EXPECT_FALSE(BusyLockHeld()) << "the refused click holds the other panel's lock";
    EXPECT_EQ(panel.NextFrame(200ms), "");
    EXPECT_EQ(panel.ClickForFrame("askBt"), Frame("BUY:1.20000:0.10:0.0:1.0:0.0:0.0:0.0$"));
    ASSERT_TRUE(panel.Send("U#"));
    EXPECT_TRUE(panel.Close());
}

// The bridge ends every message with a zero byte: a connection that ends
// without one cut its last record, here in the middle of the ask of
// "P;1.10030;1.10050". Taken whole it would show an ask of 1.1 and a
// spread of -3.0, and the next buy would go at 1.1.
TEST_F(PanelLink, DropsTheRecordThatTheEndOfItsConnectionCuts) {
    RunningPanel panel(terminal_);
    ASSERT_TRUE(panel.Send("P;1.10010;1.10020#"));
    ASSERT_TRUE(panel.link_.SendBytes("N;1#P;1.10030;1.1"));  // neither "#" nor a zero byte at the end
    ASSERT_TRUE(WaitUntil([&] { return panel.panel_->RecordLog() == LogOf({"P;1.10010;1.10020", "N;1"}); }, 10s));
    panel.link_.Close();
    ASSERT_TRUE(WaitUntil([&] { return Lines(panel, "Client disconnected.\r\n") == 1; }, 10s));

    // The end was handled right after that line; the new connection's first
    // records come after it.
    ASSERT_TRUE(panel.link_.Connect(panel.port_));
    ASSERT_TRUE(panel.Send("N;2#"));
    EXPECT_EQ(panel.panel_->RecordLog(), LogOf({"P;1.10010;1.10020", "N;1", "N;2"}));
    EXPECT_EQ(panel.ClickForFrame("askBt"), Frame("BUY:1.10020:0.10:0.0:0.0:0.0:0.0:0.0$"));
    ASSERT_TRUE(panel.Send("U#"));
    EXPECT_TRUE(panel.Close());
}

}  // namespace
