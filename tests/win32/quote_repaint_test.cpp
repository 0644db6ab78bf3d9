// A quote repaints only what it changed: the real panel process, its
// controls' paint counts read through their registered message.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/win32/support/running_panel.h"
#include "tools/panel_driver.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// The control's paint count. A panel busy on a loaded machine may not answer at
// once: the question is asked again until it does, so that a count never reads 0
// for want of an answer (and a control looks repainted when it was not).
unsigned long long PaintsOf(HWND control) {
    static const UINT message = RegisterWindowMessageA("QuorvexControlPaintCount");
    DWORD_PTR count = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!SendMessageTimeoutA(control, message, 0, 0, SMTO_NORMAL, 2000, &count)) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "the panel does not answer its paint count";
            return 0;
        }
    }
    return count;
}

// A control repainted since `before`, or still waiting to be.
bool Touched(HWND control, unsigned long long before) {
    return PaintsOf(control) != before || GetUpdateRect(control, nullptr, FALSE);
}

TEST(QuoteRepaints, AQuoteRepaintsOnlyTheControlsWhoseTextOrFaceItChanged) {
    const struct {
        const char* quote;  // after "P;1.10000;1.10020#" and one more of the same
        std::vector<std::string> repainted;
        std::vector<std::string> untouched;
    } cases[] = {
        {"P;1.10000;1.10030#", {"askBt", "spread"}, {"bidBt"}},   // only the ask moves
        {"P;1.10010;1.10030#", {"bidBt", "spread"}, {"askBt"}},   // only the bid moves
        {"P;1.10010;1.10030#", {}, {"bidBt", "askBt", "spread"}},  // nothing moves
        {"P;1.100101;1.100299#", {"askBt"}, {"bidBt", "spread"}},  // same texts; the ask's face turns to falling
        {"P;1.10020;1.10040#", {"bidBt", "askBt"}, {"spread"}},    // both move, the spread stays 2.0
    };
    FakeTerminal terminal;
    RunningPanel panel(terminal);
    ASSERT_TRUE(panel.window_);
    ASSERT_TRUE(panel.Send("P;1.10000;1.10020#"));
    ASSERT_TRUE(panel.Send("P;1.10000;1.10020#"));  // both faces now "rose or unchanged"
    std::map<std::string, HWND> controls;
    for (const char* name : {"bidBt", "askBt", "spread"}) {
        controls[name] = panel.Control(name);
        ASSERT_TRUE(controls[name]) << name;
    }
    // Nothing left to paint from the start.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& control : controls)
            if (GetUpdateRect(control.second, nullptr, FALSE)) return false;
        return true;
    }, 5s));

    for (const auto& c : cases) {
        std::map<std::string, unsigned long long> before;
        for (const auto& control : controls) before[control.first] = PaintsOf(control.second);
        ASSERT_TRUE(panel.Send(c.quote)) << c.quote;
        // The controls it repaints are painted in one go after it.
        for (const std::string& name : c.repainted)
            EXPECT_TRUE(WaitUntil([&] { return PaintsOf(controls[name]) > before[name]; }, 5s)) << c.quote << " " << name;
        if (c.repainted.empty()) {
            ASSERT_TRUE(panel.Send("X;1#"));  // one more message handled after it
        }
        for (const std::string& name : c.untouched) EXPECT_FALSE(Touched(controls[name], before[name])) << c.quote << " " << name;
    }
    EXPECT_TRUE(panel.Close());
}

}  // namespace
