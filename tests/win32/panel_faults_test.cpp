// The real panel process: what its steppers do to values the user typed, and
// the command lines it refuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/win32/support/running_panel.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

TEST(PanelSteppers, LeaveATypedValueBeyondTheirThresholdAsItIs) {
    FakeTerminal terminal;
    RunningPanel panel(terminal);
    ASSERT_TRUE(panel.window_);
    const struct {
        const char* field;
        const char* stepper;
        const char* typed;
    } cases[] = {
        {"volume", "volDown", "0.015"},  // below 0.02: the down step keeps it
        {"sl", "volDown", "0.50"},       // below 1, and not in the field's own format
        {"percent", "pDown", "5"},       // below 10
        {"percent", "pUp", "150"},       // above 100: an up step does not lower it
    };
    for (const auto& c : cases) {
        HWND edit = EditOf(panel.Control(c.field));
        SetWindowTextOf(edit, c.typed);
        ASSERT_EQ(WindowText(edit), c.typed);
        panel.Click(c.stepper, c.field);
        // Clicks are handled in order: once the take-profit has stepped, so has this one.
        HWND takeProfit = EditOf(panel.Control("tp"));
        const std::string before = WindowText(takeProfit);
        panel.Click("volUp", "tp");
        ASSERT_TRUE(WaitUntil([&] { return WindowText(takeProfit) != before; }, 5s));
        EXPECT_EQ(WindowText(edit), c.typed) << c.field << " " << c.stepper;
    }
    EXPECT_TRUE(panel.Close());
}

TEST(PanelCommandLine, RefusesDigitsNoQuoteHas) {
    FakeTerminal terminal;
    for (const char* digits : {"9999999999", "-9999999999", "16"}) {
        ScratchFolder folder;
        const std::string chart = std::to_string(terminal.ChartHandleNumber());
        Panel panel(std::to_string(FreePort()) + " EURUSD " + digits + " " + chart, folder);
        EXPECT_EQ(panel.process().WaitForExit(15s), std::optional<DWORD>(2)) << digits;
    }
}

}  // namespace
