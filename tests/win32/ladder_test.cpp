// The ladder control in a test window of this process, fed by a local
// listener that plays the depth server.
#include <gtest/gtest.h>

#include "panel/dom/ladder.h"
#include "panel/widgets/skin/skin_ids.h"
#include "tests/win32/support/gui.h"
#include "tests/win32/support/ladder_host.h"
#include "tests/win32/support/harness.h"

using namespace std::chrono_literals;

namespace {

// Runs a ladder inside this process against a local listener, so that each test can send depth
// messages as the server and read the resulting cells directly. Setup shows the ladder in a host
// window and accepts its connection; tests then write to that socket and pump window messages
// until the cells change. The quote in all of them is bid 1.1000 and ask 1.1002, which puts the
// ask in row 5 and the bid in row 6 while the split is even.
class Ladder : public ::testing::Test {
protected:
    void SetUp() override {
        ShowLadder(dom_, host_.Handle(), "EURUSDX");
        server_ = listener_.Accept(5s);
        ASSERT_TRUE(server_.valid());
    }
    void TearDown() override { server_.reset(); }

    // Sends depth messages, each with its zero byte, in one send.
    void SendDepth(std::initializer_list<const char*> messages) {
        std::string bytes;
        // The zero is added as a one-character string, because appending a literal stops before
        // its terminating zero.
        for (const char* message : messages) bytes += std::string(message) + std::string(1, '\0');
        ASSERT_TRUE(harness::SendAll(server_.get(), bytes));
    }
    // The ladder's window belongs to the test's own thread, so waiting has to pump messages
    // instead of sleeping.
    bool ShowsUntil(const std::function<bool()>& condition) { return gui::PumpUntil(condition, 5s); }

    gui::HostWindow host_{160, 260};
    harness::Listener listener_;
    ScopedSocket server_;
    // Declared after the listener, whose port it needs, and after the host window, so that it is
    // destroyed before both.
    CDom dom_{"127.0.0.1", listener_.Port()};
};

// The fixture's symbol is "EURUSDX", so the seventh character must be dropped.
TEST_F(Ladder, SubscribesWithTheFirstSixCharactersOfTheSymbol) {
    EXPECT_EQ(harness::ReceiveBytes(server_.get(), 6, 2s), "EURUSD");
}

TEST_F(Ladder, EmptyBooksShowOnlyTheQuotesEachWithOneMillion) {
    for (int row = 0; row < kLadderRows; ++row) {
        const bool ask = row == 5, bid = row == 6;
        EXPECT_EQ(dom_.PriceCell(row).Price(), ask ? 1.1002 : bid ? 1.1 : 0) << row;
        EXPECT_EQ(dom_.PriceCell(row).Marked(), ask || bid) << row;
        EXPECT_EQ(dom_.AskVolumeCell(row).Text(), ask ? "1.0M" : "") << row;
        EXPECT_EQ(dom_.BidVolumeCell(row).Text(), bid ? "1.0M" : "") << row;
    }
    EXPECT_EQ(dom_.PriceCell(5).Text(), "1.1002");
    // The 1.0M beside each quote is not depth, so the totals stay at zero.
    EXPECT_EQ(dom_.BidTotal().Text(), "0.0K");
    EXPECT_EQ(dom_.AskTotal().Text(), "0.0K");
    EXPECT_EQ(dom_.UpperScrollCell().State(), CWinAPIButton::kDisabled);
    EXPECT_EQ(dom_.LowerScrollCell().State(), CWinAPIButton::kDisabled);
}

TEST_F(Ladder, DepthMessagesReachTheRowsAndTheTotals) {
    // A volume unit shows as 100K: 25 gives 2.5M and 0.5 gives 50.0K. The asks add up to 12 + 0.5
    // + 40 = 52.5, shown as 5.2M.
    SendDepth({"D;1;0;1.0999;25", "D;2;0;1.0998;5", "D;3;1;1.1003;12", "D;4;2;1.1004;0.5", "D;5;1;1.1000;40"});
    ASSERT_TRUE(ShowsUntil([&] { return dom_.AskVolumeCell(3).Text() == "50.0K"; }));
    EXPECT_EQ(dom_.BidVolumeCell(7).Text(), "2.5M");   // 1.0999
    EXPECT_EQ(dom_.BidVolumeCell(8).Text(), "0.5M");   // 1.0998
    EXPECT_EQ(dom_.AskVolumeCell(4).Text(), "1.2M");   // 1.1003
    EXPECT_EQ(dom_.AskVolumeCell(5).Text(), "4.0M");   // below the ask: counted at it
    EXPECT_EQ(dom_.BidTotal().Text(), "3.0M");
    EXPECT_EQ(dom_.AskTotal().Text(), "5.2M");
    EXPECT_EQ(dom_.UpperScrollCell().State(), CWinAPIButton::kDisabled);  // no level beyond the sixth
    EXPECT_EQ(dom_.LowerScrollCell().State(), CWinAPIButton::kDisabled);

    // The same, as the ladder window's text: what a program of another process reads of it.
    char text[512] = {};
    const LRESULT length = SendMessageA(dom_.Window(), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    // One line a row from the top, as price;bid volume;ask volume, then the two totals. The bid's
    // own 1.0M appears in row 6 but not in the 3.0M.
    const std::string shown =
        ";;\n;;\n;;\n1.1004;;50.0K\n1.1003;;1.2M\n1.1002;;4.0M\n1.1000;1.0M;\n1.0999;2.5M;\n1.0998;0.5M;\n;;\n;;\n;;\n"
        "3.0M;5.2M";
    EXPECT_EQ(text, shown);
    EXPECT_EQ(length, static_cast<LRESULT>(shown.size()));
    EXPECT_EQ(SendMessageA(dom_.Window(), WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(shown.size()));
    char cut[8] = {};
    // Eight bytes hold seven characters and the terminating zero, and the zero is not counted in
    // the result.
    EXPECT_EQ(SendMessageA(dom_.Window(), WM_GETTEXT, sizeof cut, reinterpret_cast<LPARAM>(cut)), 7);
    EXPECT_EQ(std::string(cut), shown.substr(0, 7));

    // Volume 0 deletes the level, and 1.0998 moves up from row 8 to row 7, hence the 0.5M awaited
    // there.
    SendDepth({"D;1;0;1.0999;0"});  // removed
    ASSERT_TRUE(ShowsUntil([&] { return dom_.BidVolumeCell(7).Text() == "0.5M"; }));
}

TEST_F(Ladder, ReadsNothingWhileHiddenAndCatchesUpWhenShownAgain) {
    // Subscribed, so connected: hiding keeps this connection (one still under way would be closed).
    ASSERT_EQ(harness::ReceiveBytes(server_.get(), 6, 2s), "EURUSD");
    dom_.SetFeedEnabled(false);
    SendDepth({"D;1;0;1.0999;25"});
    // Time enough for the message to show if the hidden ladder still read; it stays unread until
    // the feed is enabled.
    gui::Pump(500ms);
    EXPECT_EQ(dom_.BidVolumeCell(7).Text(), "");
    dom_.SetFeedEnabled(true);
    EXPECT_TRUE(ShowsUntil([&] { return dom_.BidVolumeCell(7).Text() == "2.5M"; }));
}

TEST_F(Ladder, TheUpperScrollCellGivesTheAsksARowMore) {
    // Six asks above the quote need seven rows: 1.1003 to 1.1007 fill rows 4 to 0, and 1.1008 is
    // left over, which enables the cell.
    SendDepth({"D;1;1;1.1003;10", "D;2;1;1.1004;10", "D;3;1;1.1005;10", "D;4;1;1.1006;10", "D;5;1;1.1007;10",
               "D;6;1;1.1008;10"});
    ASSERT_TRUE(ShowsUntil([&] { return dom_.UpperScrollCell().State() == CWinAPIButton::kNormal; }));
    EXPECT_EQ(dom_.PriceCell(0).Price(), 1.1007);
    SendMessageA(dom_.UpperScrollCell().Window(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageA(dom_.UpperScrollCell().Window(), WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(dom_.Model().RowSplit().AskRows(), 7);
    EXPECT_EQ(dom_.PriceCell(0).Price(), 1.1008);
    EXPECT_EQ(dom_.PriceCell(6).Price(), 1.1002);  // the current ask moved down a row
    EXPECT_EQ(dom_.UpperScrollCell().State(), CWinAPIButton::kDisabled);  // nothing beyond the seventh level
}

}  // namespace
