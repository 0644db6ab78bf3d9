// The ladder under a fast depth feed: its rows are redrawn at a bounded rate,
// and once the messages stop they show exactly what all of them give.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "panel/dom/ladder.h"
#include "panel/widgets/skin/skin_ids.h"
#include "panel/widgets/value_format.h"
#include "tests/win32/support/gui.h"
#include "tests/win32/support/ladder_host.h"
#include "tests/win32/support/harness.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Row i as "bid volume|price text|ask volume".
std::string RowOf(const CDom& dom, int i) {
    return dom.BidVolumeCell(i).Text() + "|" + dom.PriceCell(i).Text() + "|" + dom.AskVolumeCell(i).Text();
}
BOOL CALLBACK AddPaints(HWND window, LPARAM sum) {
    *reinterpret_cast<unsigned*>(sum) += static_cast<unsigned>(SendMessageA(window, PaintCountMessage(), 0, 0));
    return TRUE;
}

// The paints of the ladder's window and of every window inside it.
unsigned WindowPaints(HWND ladder) {
    unsigned total = 0;
    AddPaints(ladder, reinterpret_cast<LPARAM>(&total));
    EnumChildWindows(ladder, AddPaints, reinterpret_cast<LPARAM>(&total));
    return total;
}

std::string RowOf(const LadderView& view, int i) {
    const LadderRow& row = view.rows[i];
    return row.bidVolume + "|" + FormatValue(row.price, 4).value_or("") + "|" + row.askVolume;
}

class LadderPacing : public ::testing::Test {
protected:
    void SetUp() override {
        ShowLadder(dom_, host_.Handle());
        server_ = listener_.Accept(5s);
        ASSERT_TRUE(server_.valid());
        ASSERT_EQ(harness::ReceiveBytes(server_.get(), 6, 2s), "EURUSD");  // subscribed: the feed reads from here on
    }

    gui::HostWindow host_{160, 260};
    harness::Listener listener_;
    ScopedSocket server_;
    CDom dom_{"127.0.0.1", listener_.Port()};
};

TEST_F(LadderPacing, ABurstOfMessagesAndQuotesIsDrawnAtABoundedRateAndEndsOnWhatTheBooksGive) {
    // Each message its own send, a couple of milliseconds apart, and a quote
    // that moves the inside rows every few milliseconds meanwhile: a ladder
    // that redrew for every message or quote would repaint the rows each time.
    std::vector<std::string> messages;
    for (int k = 0; k < 150; ++k) {
        messages.push_back("D;1;0;1.0999;" + std::to_string(1 + k % 40));               // row 7, every message
        if (k % 5 == 0) messages.push_back("D;" + std::to_string(10 + k % 7) + ";1;1.100" + std::to_string(3 + k % 7) + ";" + std::to_string(k % 3));
        if (k % 11 == 0) messages.push_back("D;" + std::to_string(20 + k % 4) + ";0;1.099" + std::to_string(k % 8) + ";" + std::to_string(k % 9));
    }
    messages.push_back("D;1;0;1.0999;77");  // the last word on row 7: 7.7M

    DepthBooks books;
    for (const std::string& message : messages) ApplyDepthMessage(message, books);
    LadderModel expected;
    expected.SetDigits(4);
    expected.SetPrices(1.1000, 1.1002);
    const LadderView view = expected.Refresh(books);

    const unsigned paintsBefore = dom_.BidVolumeCell(7).PaintCount();
    const unsigned windowPaintsBefore = WindowPaints(dom_.Window());
    const unsigned scrollPaintsBefore = dom_.UpperScrollCell().PaintCount() + dom_.LowerScrollCell().PaintCount();
    const auto start = Clock::now();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        for (const std::string& message : messages) {
            harness::SendAll(server_.get(), message + std::string(1, '\0'));
            Sleep(2);
        }
        sent = true;
    });
    for (int quote = 0; !sent; ++quote) {
        if (quote % 2) dom_.SetPrices(1.1001, 1.1003);
        else dom_.SetPrices(1.1000, 1.1002);
        gui::Pump(3ms);
    }
    sender.join();
    dom_.SetPrices(1.1000, 1.1002);
    const bool settled = gui::PumpUntil([&] { return dom_.BidVolumeCell(7).Text() == "7.7M"; }, 20s);
    const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ASSERT_TRUE(settled);
    gui::Pump(100ms);  // the last paced refresh and its paints

    for (int i = 0; i < kLadderRows; ++i) EXPECT_EQ(RowOf(dom_, i), RowOf(view, i)) << "row " << i;
    EXPECT_EQ(dom_.BidTotal().Text(), view.bidTotal);
    EXPECT_EQ(dom_.AskTotal().Text(), view.askTotal);

    // At most one refresh an interval, plus the first and the last; and each
    // refresh one window paint, however many cells it changed.
    const double bound = elapsedMs / RefreshPacer::kIntervalMs + 3;
    const unsigned paints = dom_.BidVolumeCell(7).PaintCount() - paintsBefore;
    EXPECT_LE(paints, bound) << messages.size() << " messages in " << elapsedMs << " ms";
    EXPECT_GE(paints, 1u);
    // The scroll cells repaint when a side's levels first overflow its rows or
    // stop doing so, whatever the rate: not counted.
    const unsigned scrollPaints =
        dom_.UpperScrollCell().PaintCount() + dom_.LowerScrollCell().PaintCount() - scrollPaintsBefore;
    const unsigned windowPaints = WindowPaints(dom_.Window()) - windowPaintsBefore - scrollPaints;
    EXPECT_LE(windowPaints, bound) << "window paints";
}

}  // namespace
