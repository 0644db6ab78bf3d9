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
#include "tests/win32/support/ladder_feed_fixture.h"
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

// Takes a child window's place out of the region `region` of its parent's client area.
BOOL CALLBACK CutOut(HWND child, LPARAM region) {
    RECT place;
    GetWindowRect(child, &place);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&place), 2);
    ScopedRegion cut(CreateRectRgnIndirect(&place));
    CombineRgn(reinterpret_cast<HRGN>(region), reinterpret_cast<HRGN>(region), cut.get(), RGN_DIFF);
    return TRUE;
}

std::string RowOf(const LadderView& view, int i) {
    const LadderRow& row = view.rows[i];
    return row.bidVolume + "|" + FormatValue(row.price, 4).value_or("") + "|" + row.askVolume;
}

class LadderPacing : public LadderFeedFixture {};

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

// A server that sends each message in a send of its own, without zero bytes,
// a little faster than the ladder refreshes: each send must be read on its
// own, or two of them make one message and a level never reaches the rows.
TEST_F(LadderPacing, EverySendOfAServerWithoutZeroBytesReachesTheRows) {
    const BOOL on = TRUE;  // each send its own segment, as the server meant it
    ASSERT_EQ(setsockopt(server_.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on), 0);
    const struct {
        const char* message;
        int row;
        const char* shown;  // bid volume|price|ask volume
    } levels[] = {
        {"D;1;1;1.1003;1", 4, "|1.1003|0.1M"}, {"D;2;1;1.1004;2", 3, "|1.1004|0.2M"},
        {"D;3;1;1.1005;3", 2, "|1.1005|0.3M"}, {"D;4;1;1.1006;4", 1, "|1.1006|0.4M"},
        {"D;5;0;1.0999;5", 7, "0.5M|1.0999|"}, {"D;6;0;1.0998;6", 8, "0.6M|1.0998|"},
        {"D;7;0;1.0997;7", 9, "0.7M|1.0997|"}, {"D;8;0;1.0996;8", 10, "0.8M|1.0996|"},
    };
    for (const auto& level : levels) {
        ASSERT_TRUE(harness::SendAll(server_.get(), level.message));
        gui::Pump(20ms);  // the ladder refreshes meanwhile, as it draws each read
    }
    const auto allShown = [&] { return dom_.BidTotal().Text() == "2.6M" && dom_.AskTotal().Text() == "1.0M"; };
    EXPECT_TRUE(gui::PumpUntil(allShown, 5s)) << dom_.BidTotal().Text() << " " << dom_.AskTotal().Text();
    for (const auto& level : levels) EXPECT_EQ(RowOf(dom_, level.row), level.shown) << level.message;
}

// A cell whose look was drawn before is copied from the kept image of it:
// after texts, marks and prices came back, what is on screen of the frame
// must be what drawing every cell again gives.
TEST_F(LadderPacing, FacesCopiedFromKeptImagesAreThePixelsThatDrawingGives) {
    const auto send = [&](const std::vector<std::string>& messages) {
        for (const std::string& message : messages) harness::SendAll(server_.get(), message + std::string(1, '\0'));
    };
    const auto shows = [&](const std::string& bidTotal) {
        return gui::PumpUntil([&] { return dom_.BidTotal().Text() == bidTotal; }, 5s);
    };
    const auto quote = [&](double bid) {
        gui::Pump(50ms);  // past the pacing
        dom_.SetPrices(bid, bid + 0.00002);
        gui::Pump(50ms);
    };
    RECT client;
    GetClientRect(dom_.Window(), &client);
    // Only what is on screen: the header and footer windows cover a line of the rows.
    ScopedRegion shown(CreateRectRgnIndirect(&client));
    EnumChildWindows(dom_.Window(), CutOut, reinterpret_cast<LPARAM>(shown.get()));
    std::vector<const CWinAPILabel*> cells = {&dom_.BidTotal(), &dom_.AskTotal()};
    for (int i = 0; i < kLadderRows; ++i)
        cells.insert(cells.end(), {&dom_.BidVolumeCell(i), &dom_.PriceCell(i), &dom_.AskVolumeCell(i)});
    const auto expectAsDrawn = [&](const char* step) {
        ASSERT_GT(dom_.KeptCellFaces(), 0u) << step;
        const std::vector<uint32_t> copied = dom_.FrameSnapshot();
        dom_.SetSymbol(5, "EURUSD");  // forgets the kept faces
        ASSERT_EQ(dom_.KeptCellFaces(), 0u);
        InvalidateRect(dom_.Window(), nullptr, FALSE);
        UpdateWindow(dom_.Window());
        const std::vector<uint32_t> drawn = dom_.FrameSnapshot();
        ASSERT_EQ(drawn.size(), copied.size());
        for (const CWinAPILabel* cell : cells) {
            const RECT& place = cell->Place();
            for (int y = place.top; y < place.bottom; ++y)
                for (int x = place.left; x < place.right; ++x) {
                    if (!PtInRegion(shown.get(), x, y)) continue;
                    const size_t at = static_cast<size_t>(y) * client.right + x;
                    ASSERT_EQ(copied[at], drawn[at]) << step << ": \"" << cell->Text() << "\" at " << x << "," << y;
                }
        }
    };

    // Five digits: the inside prices are drawn with their last digit raised.
    dom_.SetSymbol(5, "EURUSD");
    quote(1.10000);
    const std::vector<std::string> first = {"D;1;0;1.09999;3", "D;2;0;1.09997;5", "D;3;1;1.10003;7",
                                            "D;4;1;1.10005;2"};
    send(first);
    ASSERT_TRUE(shows("0.8M"));
    send({"D;1;0;1.09999;4", "D;2;0;1.09997;6", "D;3;1;1.10003;1", "D;4;1;1.10005;9"});
    ASSERT_TRUE(shows("1.0M"));
    send(first);
    ASSERT_TRUE(shows("0.8M"));
    quote(1.10001);  // a row up: the prices move to rows of the other style
    expectAsDrawn("volumes back, a row up");
    quote(1.10003);  // the bids 1.09999 and 1.09997 two and three rows below the quote's
    expectAsDrawn("three rows up");
    quote(1.09997);  // 1.09997 now the inside bid, marked, two rows up: a row of its style
    expectAsDrawn("the inside bid marked");
}

// The kept faces are the system's drawing under its font smoothing settings:
// after a change of them, announced or not, the faces are drawn again.
TEST_F(LadderPacing, AFontSmoothingChangeHasTheKeptFacesDrawnAgain) {
    const auto repaint = [&](const RECT* area) {
        InvalidateRect(dom_.Window(), area, FALSE);
        UpdateWindow(dom_.Window());
    };
    repaint(nullptr);
    const std::size_t kept = dom_.KeptCellFaces();
    ASSERT_GT(kept, 3u);

    // Announced, as a top-level window hears of it.
    SendMessageA(dom_.Window(), WM_SETTINGCHANGE, SPI_SETFONTSMOOTHING, 0);
    EXPECT_EQ(dom_.KeptCellFaces(), 0u);
    EXPECT_TRUE(GetUpdateRect(dom_.Window(), nullptr, FALSE)) << "the rows are not drawn again";
    UpdateWindow(dom_.Window());
    EXPECT_EQ(dom_.KeptCellFaces(), kept);

    // Unannounced, as a docked panel's windows meet it: they are not top-level.
    UINT contrast = 0;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETFONTSMOOTHINGCONTRAST, 0, &contrast, 0));
    const auto setContrast = [](UINT value) {
        void* given = reinterpret_cast<void*>(static_cast<UINT_PTR>(value));  // passed as the pointer
        return SystemParametersInfoA(SPI_SETFONTSMOOTHINGCONTRAST, 0, given, 0);
    };
    ASSERT_TRUE(setContrast(contrast == 1400 ? 1600 : 1400));  // this process only: nothing is announced or stored
    repaint(&dom_.PriceCell(5).Place());  // one cell: its face is the one kept now
    const std::size_t keptAfter = dom_.KeptCellFaces();
    ASSERT_TRUE(setContrast(contrast));
    EXPECT_EQ(keptAfter, 1u);
}

}  // namespace
