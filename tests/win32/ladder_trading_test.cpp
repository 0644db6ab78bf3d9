// Trading from the ladder: armed clicks on a real panel process, read back as
// order frames on the link; the mark and the held split on a ladder in this
// process, under the real cursor and Ctrl key.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "panel/dom/ladder.h"
#include "panel/widgets/skin/skin_ids.h"
#include "tests/win32/support/gui.h"
#include "tests/win32/support/ladder_host.h"
#include "tests/win32/support/running_panel.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// Depth around bid 1.1000 and ask 1.1002 (4 digits). With six rows a side:
// rows 1 to 4 show the asks 1.1006 down to 1.1003, row 5 the ask, row 6 the
// bid, rows 7 and 8 the bids 1.0999 and 1.0998, rows 0 and 9 to 11 no level.
std::string DepthMessages() {
    std::string bytes;
    for (const char* message : {"D;1;1;1.1003;10", "D;2;1;1.1004;10", "D;3;1;1.1005;10", "D;4;1;1.1006;10",
                                "D;5;0;1.0999;10", "D;6;0;1.0998;10"})
        bytes += std::string(message) + std::string(1, '\0');
    return bytes;
}

std::string Trade(const std::string& head) { return Frame(head + ":0.50:20.0:40.0:0.0:0.0:0.0$"); }

// A cell of the price rows: the ladder's window and the cell's place in it.
struct CellSpot {
    HWND ladder;
    LadderBox box;
};

// A press and a release, posted, as a trader's click with or without Ctrl at
// either end; `y` from the cell's top.
void PostPress(const CellSpot& cell, bool ctrl) {
    PostMessageA(cell.ladder, WM_LBUTTONDOWN, MK_LBUTTON | (ctrl ? MK_CONTROL : 0),
                 MAKELPARAM(cell.box.x + 2, cell.box.y + 2));
}
void PostRelease(const CellSpot& cell, bool ctrl, int y = 2) {
    PostMessageA(cell.ladder, WM_LBUTTONUP, ctrl ? MK_CONTROL : 0, MAKELPARAM(cell.box.x + 2, cell.box.y + y));
}
void CtrlClick(const CellSpot& cell) {
    PostPress(cell, true);
    PostRelease(cell, true);
}

class LadderTrading : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel_.window_);
        depth_ = depthServer_.Accept(10s);
        ASSERT_TRUE(depth_.valid());
        ASSERT_TRUE(SendAll(depth_.get(), DepthMessages()));
        ASSERT_TRUE(panel_.Send("P;1.1000;1.1002#"));
        // The depth reaches the rows a little later: the first armed click that trades shows it has.
        ASSERT_EQ(CtrlClickForFrame(Cell("L", 7)), Trade("LIMIT_BUY:1.09990"));
        ASSERT_TRUE(panel_.Send("U#"));
    }
    void TearDown() override {
        panel_.Send("U#");
        EXPECT_TRUE(panel_.Close());
    }

    // The volume cell ("L" bid, "R" ask) or the price cell ("C") of a row.
    CellSpot Cell(const char* column, int row) const {
        const LadderColumn which = *column == 'L'   ? LadderColumn::BidVolume
                                   : *column == 'R' ? LadderColumn::AskVolume
                                                    : LadderColumn::Price;
        return CellSpot{panel_.Control("domBG"), LadderCellBox({row, which})};
    }
    // Ctrl+clicks until a frame comes: after an answer the panel is free at its next busy poll.
    std::string CtrlClickForFrame(const CellSpot& cell) { return FrameAfter([&] { CtrlClick(cell); }); }
    std::string FrameAfter(const std::function<void()>& clicks) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            clicks();
            const std::string frame = panel_.NextFrame(400ms);
            if (!frame.empty()) return frame;
        }
        return std::string();
    }

    FakeTerminal terminal_;
    Listener depthServer_;
    ScopedSocket depth_;
    RunningPanel panel_{terminal_, "[EURUSD]\nsl=20\ntp=40\nvolume=0.5\n", true, 4,
                        std::to_string(depthServer_.Port()) + " 127.0.0.1"};
};

TEST_F(LadderTrading, CtrlClickInEitherColumnOnEitherSideOfTheMarketPlacesItsOrder) {
    const struct {
        const char* column;
        int row;
        const char* order;
    } cases[] = {
        {"L", 8, "LIMIT_BUY:1.09980"},   // bid column below the ask
        {"L", 3, "STOP_BUY:1.10040"},    // bid column above the ask
        {"R", 2, "LIMIT_SELL:1.10050"},  // ask column above the bid
        {"R", 7, "STOP_SELL:1.09990"},   // ask column below the bid
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CtrlClickForFrame(Cell(c.column, c.row)), Trade(c.order)) << c.column << c.row;
        CtrlClick(Cell(c.column, c.row));  // busy until the answer: refused
        EXPECT_EQ(panel_.NextFrame(500ms), "") << c.column << c.row;
        ASSERT_TRUE(panel_.Send("U#"));
    }
}

TEST_F(LadderTrading, ClicksThatAreNotArmedOrNotCompleteSendNothing) {
    const CellSpot bid1 = Cell("L", 7);
    const struct {
        const char* what;
        std::function<void()> clicks;
    } cases[] = {
        {"plain click", [&] { PostPress(bid1, false), PostRelease(bid1, false); }},
        {"Ctrl only at the release", [&] { PostPress(bid1, false), PostRelease(bid1, true); }},
        {"Ctrl let go before the release", [&] { PostPress(bid1, true), PostRelease(bid1, false); }},
        {"price cell", [&] { CtrlClick(Cell("C", 7)); }},
        {"bid column at the bid", [&] { CtrlClick(Cell("L", 6)); }},
        {"ask column at the ask", [&] { CtrlClick(Cell("R", 5)); }},
        {"bid column at the ask", [&] { CtrlClick(Cell("L", 5)); }},
        {"row without a level", [&] { CtrlClick(Cell("L", 10)); }},
        {"released on another row", [&] { PostPress(bid1, true), PostRelease(Cell("L", 8), true); }},
        {"released off the cell", [&] { PostPress(bid1, true), PostRelease(bid1, true, 40); }},
        // Once: shown again, the ladder trades nothing until it has painted its rows.
        {"ladder hidden",
         [&, first = true]() mutable {
             if (first) panel_.Click("showDOM"), CtrlClick(bid1), panel_.Click("showDOM");
             first = false;
         }},
    };
    const CellSpot ask3 = Cell("R", 2);  // no case clicks it
    for (const auto& c : cases) {
        // The case, then an armed click elsewhere in the same batch: a case that traded
        // would be the first frame, and leave the panel busy for the click after it.
        EXPECT_EQ(FrameAfter([&] {
                      c.clicks();
                      CtrlClick(ask3);
                  }),
                  Trade("LIMIT_SELL:1.10050"))
            << c.what;
        ASSERT_TRUE(panel_.Send("U#"));
    }
}

TEST_F(LadderTrading, ARefreshBetweenPressAndReleaseKeepsThePressedPrice) {
    // Row 3 shows 1.1004 at the press; the new quotes move it to 1.1005 before the release.
    const CellSpot row3 = Cell("L", 3);
    const std::string frame = FrameAfter([&] {
        panel_.Send("P;1.1000;1.1002#");
        PostPress(row3, true);
        panel_.Send("P;1.1001;1.1003#");  // handled, and the ladder refreshed, after the press
        PostRelease(row3, true);
    });
    EXPECT_EQ(frame, Trade("STOP_BUY:1.10040"));
}

TEST_F(LadderTrading, ALadderShownAgainTradesOnTheQuoteThatCameWhileItWasHidden) {
    panel_.Click("showDOM");
    ASSERT_TRUE(panel_.Send("P;1.0996;1.0998#"));  // the bids 1.0999 and 1.0998 now count at the bid
    panel_.Click("showDOM");
    // Row 7 showed the bid 1.0999 before: a sell stop above the market now. At
    // the new quote it has no level, and row 4 (1.1003) is a limit sell.
    EXPECT_EQ(FrameAfter([&] {
                  CtrlClick(Cell("R", 7));
                  CtrlClick(Cell("R", 4));
              }),
              Trade("LIMIT_SELL:1.10030"));
}

// A ladder in a window of this process, showing DepthMessages.
class LadderInThisProcess : public ::testing::Test {
protected:
    void SetUp() override {
        SetWindowPos(host_.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ShowLadder(dom_, host_.Handle());
        server_ = listener_.Accept(5s);
        ASSERT_TRUE(server_.valid());
        ASSERT_TRUE(SendAll(server_.get(), DepthMessages()));
        ASSERT_TRUE(gui::PumpUntil([&] { return dom_.PriceCell(1).Price() == 1.1006; }, 5s));
    }

    gui::HostWindow host_{160, 260};
    Listener listener_;
    ScopedSocket server_;
    CDom dom_{"127.0.0.1", listener_.Port()};
};

// Takes the ladder's orders as the controller does.
class OrderTaker : public CCommandReceiver {
public:
    explicit OrderTaker(CDom& dom) : dom_(dom) { dom_.SetOrderReceiver(this); }
    ~OrderTaker() { dom_.SetOrderReceiver(nullptr); }
    void OnCommand(int id) override {
        if (id == CDom::kOrderCommand) orders.push_back(dom_.TakeOrder());
    }
    std::vector<std::optional<LadderOrder>> orders;

private:
    CDom& dom_;
};

// Input is handled before a repaint that is due: a Ctrl+click posted after
// a refresh that moved the rows, but before their paint, trades what the
// screen showed at the press.
TEST_F(LadderInThisProcess, ACtrlClickBeforeARepaintTradesThePricePaintedAtThePress) {
    OrderTaker taker(dom_);
    const LadderBox row3 = LadderCellBox({3, LadderColumn::BidVolume});
    const auto ctrlClickRow3 = [&] {
        PostMessageA(dom_.Window(), WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(row3.x + 2, row3.y + 2));
        PostMessageA(dom_.Window(), WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(row3.x + 2, row3.y + 2));
        const std::size_t before = taker.orders.size();
        return gui::PumpUntil([&] { return taker.orders.size() > before; }, 5s) ? taker.orders.back() : std::nullopt;
    };
    gui::Pump(50ms);  // painted, and past the pacing: the next quote refreshes at once
    ASSERT_FALSE(GetUpdateRect(dom_.Window(), nullptr, FALSE));
    ASSERT_EQ(dom_.PriceCell(3).Price(), 1.1004);

    dom_.SetPrices(1.1001, 1.1003);  // the asks a row down: row 3 holds 1.1005, not yet painted
    ASSERT_EQ(dom_.PriceCell(3).Price(), 1.1005);
    ASSERT_TRUE(GetUpdateRect(dom_.Window(), nullptr, FALSE));
    std::optional<LadderOrder> order = ctrlClickRow3();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->price, 1.1004);
    EXPECT_EQ(order->side, 1);

    gui::Pump(50ms);  // painted now: the next click trades the new price
    order = ctrlClickRow3();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->price, 1.1005);
}

// A ladder in a window of this process, under the real cursor and Ctrl key.
class LadderUnderTheCursor : public LadderInThisProcess {
protected:
    void TearDown() override {
        PressCtrl(false);
        MoveAway();
    }

    static void PressCtrl(bool down) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = VK_CONTROL;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &input, sizeof input);
    }
    // Under Wine a pointer move forgets a Ctrl that only the input queue knows
    // of (the X server never saw it): a trader's Ctrl stays down, so press it again.
    static bool CtrlHeld() {
        if (GetAsyncKeyState(VK_CONTROL) & 0x8000) return true;
        PressCtrl(true);
        return false;
    }
    static void MoveOver(const CWinAPIControl& cell) {
        POINT point = {cell.Place().left + 10, cell.Place().top + 8};
        ClientToScreen(cell.Host(), &point);
        MoveTo(point);
    }
    static void MoveAway() { MoveTo(POINT{1270, 1010}); }
    // A mouse move through the input queue, as the trader's hand makes it.
    static void MoveTo(POINT point) {
        INPUT input = {};
        input.type = INPUT_MOUSE;
        input.mi.dx = (point.x * 65536 + GetSystemMetrics(SM_CXSCREEN) / 2) / GetSystemMetrics(SM_CXSCREEN);
        input.mi.dy = (point.y * 65536 + GetSystemMetrics(SM_CYSCREEN) / 2) / GetSystemMetrics(SM_CYSCREEN);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &input, sizeof input);
    }
    // The colour on the screen at the cell's top left corner, where a mark's frame runs.
    static COLORREF Corner(const CWinAPIControl& cell) {
        return gui::ScreenPixel(cell.Host(), cell.Place().left, cell.Place().top);
    }
    bool Until(const std::function<bool()>& condition) { return gui::PumpUntil(condition, 5s); }
};

// ResetScroll is what the panel's one-second timer calls.
TEST_F(LadderUnderTheCursor, TheSplitGoesBackToSixRowsOnlyOnceTheCursorHasLeft) {
    const auto now = std::make_shared<int64_t>(static_cast<int64_t>(std::time(nullptr)));
    dom_.SetClock([now] { return *now; });
    dom_.OnCommand(0);  // the asks get a seventh row
    ASSERT_EQ(dom_.Model().RowSplit().AskRows(), 7);
    *now += 60;  // long past the six seconds

    MoveOver(dom_.PriceCell(4));
    ASSERT_TRUE(Until([&] { return dom_.CursorOver(); }));
    dom_.ResetScroll();
    EXPECT_EQ(dom_.Model().RowSplit().AskRows(), 7);
    EXPECT_EQ(dom_.PriceCell(4).Price(), 1.1004);  // the row under the cursor kept its price

    MoveAway();
    ASSERT_TRUE(Until([&] { return !dom_.CursorOver(); }));
    dom_.ResetScroll();
    EXPECT_EQ(dom_.Model().RowSplit().AskRows(), 6);
}

TEST_F(LadderUnderTheCursor, CtrlOverAnArmedCellMarksItUntilCtrlOrTheCursorLeaves) {
    const auto& buy = dom_.BidVolumeCell(7);   // 1.0999: a limit buy
    const auto& sell = dom_.AskVolumeCell(3);  // 1.1004: a limit sell
    const auto& bid = dom_.BidVolumeCell(6);   // the bid itself: not armed
    const COLORREF plain = Corner(buy);
    ASSERT_NE(plain, CDom::kBuyMark);

    MoveOver(buy);
    ASSERT_TRUE(Until([&] { return dom_.CursorOver(); }));
    gui::Pump(150ms);
    EXPECT_EQ(Corner(buy), plain) << "marked without Ctrl";

    PressCtrl(true);
    EXPECT_TRUE(Until([&] { return CtrlHeld() && Corner(buy) == CDom::kBuyMark; }));
    PressCtrl(false);
    EXPECT_TRUE(Until([&] { return Corner(buy) == plain; }));

    PressCtrl(true);
    MoveOver(sell);
    EXPECT_TRUE(Until([&] { return CtrlHeld() && Corner(sell) == CDom::kSellMark && Corner(buy) == plain; }));
    MoveOver(bid);
    EXPECT_TRUE(Until([&] { return CtrlHeld() && Corner(sell) != CDom::kSellMark; }));
    gui::Pump(150ms);
    EXPECT_NE(Corner(bid), CDom::kBuyMark);

    MoveOver(buy);
    EXPECT_TRUE(Until([&] { return CtrlHeld() && Corner(buy) == CDom::kBuyMark; }));
    MoveAway();  // Ctrl still held
    EXPECT_TRUE(Until([&] { return Corner(buy) == plain; }));
}

}  // namespace
