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

}  // namespace
