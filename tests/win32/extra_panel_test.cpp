// The extra panel of the real panel process: its check box pairs, its order
// buttons and the values the order commands read from it.
#include <gtest/gtest.h>

#include <thread>

#include "tests/win32/support/running_panel.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

class ExtraPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel_.window_);
        ASSERT_TRUE(panel_.Send("P;1.23456;1.23470#"));
    }
    void TearDown() override { EXPECT_TRUE(panel_.Close()); }
    // Answers the outstanding command.
    void Answer() { ASSERT_TRUE(panel_.Send("U#")); }
    // The extra panel's captioned button with this caption, of the n-th section that has one.
    HWND Button(const std::string& name, std::size_t n = 0) { return panel_.NthControl(name, n); }
    // Whether `frame` holds `prefix`, a tick count and "$".
    static bool HoldsTickCommand(const std::string& frame, const std::string& prefix) {
        if (frame.size() != 64 || frame[63] != '#' || frame.compare(0, prefix.size(), prefix) != 0) return false;
        const std::string text = frame.substr(0, frame.find('\0'));
        const std::string tick = text.substr(prefix.size(), text.size() - prefix.size() - 1);
        return text.back() == '$' && !tick.empty() && tick.find_first_not_of("-0123456789") == std::string::npos;
    }

    FakeTerminal terminal_;
    RunningPanel panel_{terminal_};
};

TEST_F(ExtraPanel, TheSideBoxesOfAPairExcludeEachOther) {
    panel_.Click("boxBuy");
    panel_.Click("boxSell");  // "Buy" goes out: the order is a sell
    panel_.Click(Button("sendStopLimit", 0));  // "Send Order"
    EXPECT_EQ(panel_.NextFrame(), Frame("STOPLIMIT_SELL:1.00000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    Answer();

    panel_.Click("boxSell");  // unchecked again: no side at all
    panel_.Click(Button("sendStopLimit", 0));
    EXPECT_EQ(panel_.NextFrame(500ms), "");
}

// Checked both, a pair would send its tie-break's side (the second box); each
// row checks the second box first, so only exclusion gives the first box's side.
TEST_F(ExtraPanel, CheckingABoxUnchecksItsPartnerAsTheWireShows) {
    const struct {
        const char* first;
        const char* second;
        const char* button;
        std::size_t index;
        const char* sent;
        const char* sentWithNeither;  // null: nothing at all
    } cases[] = {
        {"type2", "type1", "uppdateLoss", 0, "TYPE_1:50.0:", "TYPE_NONE:0.0:"},
        {"boxStop", "boxLimit", "sendStopLimit", 1, "LIMIT_BUY:1.00000:0.10:0.0:0.0:0.0:0.0:0.0$", nullptr},
        {"boxStop", "boxLimit", "sendStopLimit", 2, "STOP_BUY:1.00000:0.10:0.0:0.0:0.0:0.0:0.0$", nullptr},
    };
    for (const auto& c : cases) {
        panel_.Click(c.first);
        panel_.Click(c.second);
        const std::string frame = panel_.ClickForFrame(Button(c.button, c.index));
        EXPECT_EQ(frame.substr(0, std::string(c.sent).size()), c.sent) << c.first << " then " << c.second;
        Answer();

        panel_.Click(c.second);  // unchecked again: neither box of the pair is
        if (c.sentWithNeither) {
            const std::string frame = panel_.ClickForFrame(Button(c.button, c.index));
            EXPECT_TRUE(HoldsTickCommand(frame, c.sentWithNeither)) << c.second;
            Answer();
        } else {
            std::this_thread::sleep_for(300ms);  // the answer has cleared the busy lock
            panel_.Click(Button(c.button, c.index));
            EXPECT_EQ(panel_.NextFrame(500ms), "") << c.second;
        }
    }
}

TEST_F(ExtraPanel, EachDeleteButtonSendsItsOwnCommand) {
    // The stop-limit section is built before the pending one, so its buttons come first.
    const struct {
        const char* name;
        std::size_t index;
        const char* command;
    } cases[] = {
        {"deleteLimits", 0, "DELETE_STOPLIMITS_BUY:"},         {"deleteStops", 0, "DELETE_STOPLIMITS_SELL:"},
        {"deletePendings", 0, "DELETE_STOPLIMITS_ON_SYMBOL:"}, {"deleteAllPendings", 0, "DELETE_STOPLIMITS_ALL:"},
        {"deleteLimits", 1, "DELETE_LIMITS:"},                 {"deleteStops", 1, "DELETE_STOPS:"},
        {"deletePendings", 1, "DELETE_PENDINGS_ON_SYMBOL:"},   {"deleteAllPendings", 1, "DELETE_PENDINGS_ALL:"},
    };
    for (const auto& c : cases) {
        const std::string frame = panel_.ClickForFrame(Button(c.name, c.index));
        EXPECT_TRUE(HoldsTickCommand(frame, c.command)) << c.name << " " << c.index << ": " << frame.c_str();
        Answer();
    }
}

TEST_F(ExtraPanel, TheLossPercentStaysWithin0And200AsSent) {
    HWND loss = EditOf(panel_.Control("lossPercent"));
    panel_.Click("type1");
    const struct {
        const char* typed;
        const char* button;
        const char* shown;
        const char* sent;
    } cases[] = {{"1", "lossDown", "0", "TYPE_1:0.0:"}, {"199", "lossUp", "200", "TYPE_1:200.0:"}};
    for (const auto& c : cases) {
        SetWindowTextOf(loss, c.typed);
        panel_.Click(c.button);
        panel_.Click(c.button);
        EXPECT_TRUE(WaitUntil([&] { return WindowText(loss) == c.shown; }, 5s)) << WindowText(loss);
        std::this_thread::sleep_for(200ms);  // both clicks are in
        EXPECT_EQ(WindowText(loss), c.shown);
        EXPECT_TRUE(HoldsTickCommand(panel_.ClickForFrame("uppdateLoss"), c.sent)) << c.sent;
        Answer();
    }
}

TEST_F(ExtraPanel, LimitWithoutASideDoesNothingAtAll) {
    // The pending section's "Limit" is the second "sendStopLimit" in window order.
    panel_.Click(Button("sendStopLimit", 1));
    EXPECT_EQ(panel_.NextFrame(500ms), "");
    panel_.Click("askBt");  // not busy: the ask button still buys at once
    EXPECT_EQ(panel_.NextFrame(), Frame("BUY:1.23470:0.10:0.0:0.0:0.0:0.0:0.0$"));
    Answer();

    panel_.Click("boxStop");  // "Sell"
    EXPECT_EQ(panel_.ClickForFrame(Button("sendStopLimit", 1)), Frame("LIMIT_SELL:1.00000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    Answer();
    EXPECT_EQ(panel_.ClickForFrame(Button("sendStopLimit", 2)), Frame("STOP_SELL:1.00000:0.10:0.0:0.0:0.0:0.0:0.0$"));
    Answer();
}

TEST_F(ExtraPanel, UpdateWithoutATypeSendsTypeNoneWithTheTickCount) {
    panel_.Click("uppdateLoss");
    const std::string frame = panel_.NextFrame();
    ASSERT_EQ(frame.size(), 64u);
    const std::string text = frame.substr(0, frame.find('\0'));
    EXPECT_EQ(text.rfind("TYPE_NONE:0.0:", 0), 0u) << text;
    EXPECT_EQ(text.back(), '$');
    const std::string tick = text.substr(14, text.size() - 15);
    EXPECT_FALSE(tick.empty());
    EXPECT_EQ(tick.find_first_not_of("-0123456789"), std::string::npos) << tick;
    Answer();

    panel_.Click("type1");
    panel_.Click("type2");
    const std::string typed = panel_.ClickForFrame("uppdateLoss");
    EXPECT_EQ(typed.rfind("TYPE_2:50.0:", 0), 0u) << typed;
    Answer();
}

TEST_F(ExtraPanel, TrailingStopAndBreakevenFillTheirFieldsOfABuy) {
    panel_.Click("boxTrail");
    panel_.Click("askBt");
    EXPECT_EQ(panel_.NextFrame(), Frame("BUY:1.23470:0.10:0.0:0.0:10.0:0.0:0.0$"));
    Answer();
    panel_.Click("boxBreakeven");
    panel_.Click("bdUp");
    panel_.Click("bdUp");
    EXPECT_EQ(panel_.ClickForFrame("bidBt"), Frame("SELL:1.23456:0.10:0.0:0.0:10.0:10.0:2.0$"));
    Answer();
}

TEST_F(ExtraPanel, PriceFieldsStepByAPointAndTheLossPercentStopsAt200) {
    HWND price = EditOf(panel_.Control("price"));
    EXPECT_EQ(WindowText(price), "1.00000");
    panel_.Click("priceUp");
    EXPECT_TRUE(WaitUntil([&] { return WindowText(price) == "1.00010"; }, 5s)) << WindowText(price);

    HWND loss = EditOf(panel_.Control("lossPercent"));
    EXPECT_EQ(WindowText(loss), "50");
    SetWindowTextOf(loss, "199");
    panel_.Click("lossUp");
    panel_.Click("lossUp");
    panel_.Click("lossUp");
    EXPECT_TRUE(WaitUntil([&] { return WindowText(loss) == "200"; }, 5s)) << WindowText(loss);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(WindowText(loss), "200");
}

// The price fields step by 10 to the power (1 - digits), and the stepped
// price is the one the order carries.
TEST(ExtraPanelDigits, PriceStepsFollowTheSymbolsDigits) {
    const struct {
        int digits;
        const char* start;
        const char* up;
        const char* down;
        const char* sent;
    } cases[] = {
        {3, "1.000", "1.010", "0.990", "STOPLIMIT_BUY:1.01000:"},
        {0, "1", "11", "0", "STOPLIMIT_BUY:11.00000:"},  // the step is 10; the minimum is 0
    };
    for (const auto& c : cases) {
        FakeTerminal terminal;
        RunningPanel panel(terminal, "", true, c.digits);
        ASSERT_TRUE(panel.window_) << c.digits;
        HWND price = EditOf(panel.Control("price"));
        HWND pending = EditOf(panel.Control("pendingPrice"));
        EXPECT_EQ(WindowText(price), c.start) << c.digits;
        EXPECT_EQ(WindowText(pending), c.start) << c.digits;
        panel.Click("priceUp");
        panel.Click("pendingPriceDown");
        EXPECT_TRUE(WaitUntil([&] { return WindowText(price) == c.up; }, 5s)) << c.digits << ": " << WindowText(price);
        EXPECT_TRUE(WaitUntil([&] { return WindowText(pending) == c.down; }, 5s))
            << c.digits << ": " << WindowText(pending);
        panel.Click("boxBuy");
        const std::string frame = panel.ClickForFrame(panel.NthControl("sendStopLimit", 0));
        EXPECT_EQ(frame.substr(0, std::string(c.sent).size()), c.sent) << c.digits;
        panel.Send("U#");
        EXPECT_TRUE(panel.Close()) << c.digits;
    }
}

}  // namespace
