// The panel controller built in this test program, its window on this thread
// and its link on a loopback port: records go in over the link as the
// terminal sends them, and the test reads what the controls then hold. Every
// control object is found from its window, as the window procedure finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "panel/app/quorvex_window.h"
#include "panel/app/startup.h"
#include "panel/widgets/skin/skin_ids.h"
#include "tests/win32/support/gui.h"
#include "tests/win32/support/running_panel.h"
#include "tools/fake_terminal.h"
#include "tools/panel_driver.h"

using namespace std::chrono_literals;

namespace {

const char kBusyLockName[] = "Global\\quorvexNew";

// The pixels of a bitmap, as 32-bit colours.
std::vector<DWORD> Pixels(HBITMAP bitmap) {
    BITMAP info = {};
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return {};
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = info.bmWidth;
    format.bmiHeader.biHeight = info.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<std::size_t>(info.bmWidth) * info.bmHeight);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, info.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Whether `bitmap` shows the skin image with resource id `id`.
bool ShowsSkin(HBITMAP bitmap, int id) {
    ScopedBitmap skinImage(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)));
    const std::vector<DWORD> expected = Pixels(skinImage.get());
    return !expected.empty() && Pixels(bitmap) == expected;
}

class PanelInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The record log goes to the working folder: a scratch one.
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof folder, folder);
        previousFolder_ = folder;
        SetCurrentDirectoryA(scratch_.Path().c_str());

        panel_ = std::make_unique<CQuorvexWindow>("", 0);
        SetChart(5, *panel_, "EURUSD", terminal_.ChartWindow());
        panel_->SetLinkPort(port_);  // as the program does: the link starts with the window
        CreateControl(*panel_, "Quorvex plug-in", 0, 0, 297, 413, nullptr, 0, WS_POPUP, GetModuleHandleA(nullptr),
                      background_.get(), false);
        ASSERT_TRUE(panel_->Window());
        panel_->StartLink();
        ASSERT_TRUE(link_.Connect(port_));
        ASSERT_TRUE(gui::PumpUntil([&] { return panel_->HasClient(); }, 5s));
    }

    void TearDown() override {
        panel_->Stop();
        DestroyWindow(panel_->Window());
        panel_.reset();
        MSG message;  // the controls post WM_QUIT as they go
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        SetCurrentDirectoryA(previousFolder_.c_str());
    }

    template <class Control>
    Control& Find(const char* name, const char* parent = "") {
        HWND window = panel_driver::FindControl(panel_->Window(), name, parent);
        auto* control = reinterpret_cast<CWinAPIControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        auto* found = dynamic_cast<Control*>(control);
        if (!found) {
            ADD_FAILURE() << "no control " << name;
            std::abort();  // a crash would wait for a debugger under Wine
        }
        return *found;
    }
    CPriceButton& Bid() { return Find<CPriceButton>("bidBt"); }
    CPriceButton& Ask() { return Find<CPriceButton>("askBt"); }
    CWinAPIButton& CloseAll() { return Find<CWinAPIButton>("closeAll"); }
    const CDom& Ladder() { return Find<CDom>("domBG"); }

    // Sends records and runs this thread's messages until the panel has logged them all.
    bool Send(const std::string& records) {
        const std::size_t before = LogLines();
        const std::size_t count = static_cast<std::size_t>(std::count(records.begin(), records.end(), '#'));
        return link_.SendText(records) && gui::PumpUntil([&] { return LogLines() >= before + count; }, 10s);
    }
    std::size_t LogLines() const {
        const std::string log = harness::ReadFileText(scratch_.File("out.log"));
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }
    // The next order frame, running messages while it comes.
    std::string NextFrame(std::chrono::milliseconds timeout = 3s) {
        std::string frame;
        gui::PumpUntil(
            [&] {
                frame += link_.Receive(64 - frame.size(), 0ms);
                return frame.size() == 64;
            },
            timeout);
        return frame;
    }
    // A click as the mouse gives it, handled at once on this thread.
    void Click(HWND control) {
        SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    }
    void Click(const char* name, const char* parent = "") {
        Click(panel_driver::FindControl(panel_->Window(), name, parent));
    }
    bool NoBusyLook() {
        return !Bid().BusyLook() && !Ask().BusyLook() && ShowsSkin(CloseAll().Face(0), skin::kWideField);
    }

    harness::ScratchFolder scratch_;
    std::string previousFolder_;
    FakeTerminal terminal_;
    int port_ = harness::FreePort();
    ScopedBrush background_{CreateSolidBrush(0xFFFFFF)};
    std::unique_ptr<CQuorvexWindow> panel_;
    harness::LinkClient link_;
};

TEST_F(PanelInProcess, PositionAndPriceRecordsReachTheirDisplays) {
    auto& net = Find<CLabelWithValue>("netPos");
    auto& open = Find<CLabelWithValue>("openPos");
    auto& spread = Find<CSpread>("spread");
    // Each record changes its own display and leaves the others as they were.
    const struct {
        const char* records;
        const char* net;
        const char* open;
        const char* spread;
        const char* bid;
        const char* ask;
    } cases[] = {
        {"N;-1234.5#", "-1,234.5", "0.00", "0.1", "0.00000", "0.00000"},
        {"V;1.25#", "-1,234.5", "1.25", "0.1", "0.00000", "0.00000"},
        {"P;1.23456;1.23470#", "-1,234.5", "1.25", "1.4", "1.23456", "1.23470"},
        {"V;-1000.5#N;7#", "7.0", "-1,000.50", "1.4", "1.23456", "1.23470"},
        {"P;1.2;1.2002#", "7.0", "-1,000.50", "2.0", "1.20000", "1.20020"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Send(c.records)) << c.records;
        EXPECT_EQ(net.Text(), c.net) << c.records;
        EXPECT_EQ(open.Text(), c.open) << c.records;
        EXPECT_EQ(spread.Text(), c.spread) << c.records;
        EXPECT_EQ(Bid().Text(), c.bid) << c.records;
        EXPECT_EQ(Ask().Text(), c.ask) << c.records;
    }
    // The ladder's innermost rows: the ask above the bid.
    EXPECT_EQ(Ladder().PriceCell(5).Price(), 1.2002);
    EXPECT_EQ(Ladder().PriceCell(6).Price(), 1.2);
    EXPECT_EQ(Ladder().PriceCell(5).Text(), "1.20020");
    EXPECT_EQ(Ladder().PriceCell(6).Text(), "1.20000");
}

TEST_F(PanelInProcess, TheLadderTakesQuotesOnlyWhileItIsShown) {
    // The ladder's refreshes are paced: a quote shows within the pacing interval, not at once.
    const auto insideRows = [this](double ask, double bid) {
        return Ladder().PriceCell(5).Price() == ask && Ladder().PriceCell(6).Price() == bid;
    };
    ASSERT_TRUE(Send("P;1.1;1.1002#"));
    EXPECT_TRUE(gui::PumpUntil([&] { return insideRows(1.1002, 1.1); }, 1s));

    Click("showDOM");  // hidden
    ASSERT_TRUE(Send("P;1.2;1.2002#"));
    EXPECT_EQ(Bid().Price(), 1.2);  // the buttons follow, the ladder keeps its last quotes
    gui::Pump(100ms);               // past any paced refresh
    EXPECT_TRUE(insideRows(1.1002, 1.1));

    Click("showDOM");  // shown again: the next quotes reach it
    ASSERT_TRUE(Send("P;1.3;1.3002#"));
    EXPECT_TRUE(gui::PumpUntil([&] { return insideRows(1.3002, 1.3); }, 1s));
}

TEST_F(PanelInProcess, EachCommandGivesItsControlTheBusyLookUntilTheAnswer) {
    ASSERT_TRUE(Send("P;1.1;1.1002#"));
    Click("boxBuy");    // a side for the stop-limit order
    Click("boxLimit");  // and for the pending ones
    enum Look { kAsk, kBid, kBoth, kCloseAll };
    const struct {
        int id;
        Look look;
        const char* sender;  // a close button keeps its own face
    } cases[] = {
        {11, kAsk, nullptr},   {10, kBid, nullptr},   {2, kCloseAll, nullptr}, {3, kCloseAll, "CS"},
        {32, kCloseAll, "CP"}, {33, kCloseAll, "CL"}, {36, kBoth, nullptr},    {37, kBoth, nullptr},
        {38, kBoth, nullptr},  {39, kBoth, nullptr},  {40, kBoth, nullptr},    {43, kBoth, nullptr},
        {44, kBoth, nullptr},  {47, kBoth, nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(NoBusyLook()) << c.id;
        panel_->OnCommand(c.id);
        ASSERT_EQ(NextFrame().size(), 64u) << c.id;
        EXPECT_EQ(Ask().BusyLook(), c.look == kAsk || c.look == kBoth) << c.id;
        EXPECT_EQ(Bid().BusyLook(), c.look == kBid || c.look == kBoth) << c.id;
        // Close All looks pressed in its normal state; its other faces stay.
        EXPECT_EQ(ShowsSkin(CloseAll().Face(0), skin::kWideFieldPressed), c.look == kCloseAll) << c.id;
        EXPECT_TRUE(ShowsSkin(CloseAll().Face(1), skin::kWideFieldPressed)) << c.id;
        EXPECT_TRUE(ShowsSkin(CloseAll().Face(2), skin::kWideField)) << c.id;
        if (c.sender) {
            EXPECT_TRUE(ShowsSkin(Find<CWinAPIButton>(c.sender).Face(0), skin::kSmallField)) << c.id;
        }

        ASSERT_TRUE(Send("U#"));
        EXPECT_TRUE(gui::PumpUntil([&] { return NoBusyLook(); }, 2s)) << c.id;
    }
}

TEST_F(PanelInProcess, AnotherPanelsLockRefusesCommandsWithoutAnyLook) {
    ASSERT_TRUE(Send("P;1.1;1.1002#"));
    ScopedKernelHandle otherPanel(CreateMutexA(nullptr, FALSE, kBusyLockName));
    ASSERT_TRUE(otherPanel.valid());
    gui::Pump(300ms);  // several busy polls
    for (int id : {11, 10, 2, 33, 40}) {
        panel_->OnCommand(id);
        EXPECT_EQ(NextFrame(200ms), "") << id;
        EXPECT_TRUE(NoBusyLook()) << id;
    }
    otherPanel.reset();
    gui::Pump(300ms);
    panel_->OnCommand(11);
    EXPECT_EQ(NextFrame(), harness::Frame("BUY:1.10020:0.10:0.0:0.0:0.0:0.0:0.0$"));
    EXPECT_TRUE(Ask().BusyLook());
    ASSERT_TRUE(Send("U#"));
}

// Another panel takes the lock after this one's last busy poll: the click
// that comes before the next poll must see it at the send. It sends nothing,
// shows no look, and keeps no handle that would outlive the other panel's
// answer.
TEST_F(PanelInProcess, AClickRightAfterAnotherPanelTookTheLockSendsNothing) {
    ASSERT_TRUE(Send("P;1.1;1.1002#"));
    for (int id : {11, 10, 2, 40}) {
        ScopedKernelHandle otherPanel(CreateMutexA(nullptr, FALSE, kBusyLockName));
        ASSERT_TRUE(otherPanel.valid());
        panel_->OnCommand(id);  // no message runs in between: no busy poll has seen the lock
        EXPECT_EQ(NextFrame(200ms), "") << id;
        EXPECT_TRUE(NoBusyLook()) << id;

        otherPanel.reset();  // the other panel's answer came
        EXPECT_FALSE(ScopedKernelHandle(OpenMutexA(SYNCHRONIZE, FALSE, kBusyLockName)).valid())
            << id << ": the refused click holds the other panel's lock";
        // Free again once a busy poll has found no lock.
        std::string frame;
        gui::PumpUntil(
            [&] {
                panel_->OnCommand(id);
                frame = NextFrame(100ms);
                return !frame.empty();
            },
            3s);
        EXPECT_EQ(frame.size(), 64u) << id;
        ASSERT_TRUE(Send("U#"));
        ASSERT_TRUE(gui::PumpUntil([&] { return NoBusyLook(); }, 2s)) << id;
    }
}

}  // namespace
