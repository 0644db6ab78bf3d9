// The controls in a small test window of this process, with the panel's skin
// linked into the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "panel/widgets/button.h"
#include "panel/widgets/edit.h"
#include "panel/widgets/kept_frame.h"
#include "panel/widgets/label.h"
#include "panel/widgets/skin/skin_ids.h"
#include "panel/widgets/text_line.h"
#include "tests/win32/support/gui.h"
#include "tools/fake_terminal.h"

using namespace gui;
using namespace std::chrono_literals;

namespace {

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

class Widgets : public ::testing::Test {
protected:
    // When no parent is given the control becomes a child of the fixture's host window; the
    // docking test passes a chart window instead.
    HWND Create(CWinAPIControl& control, const char* name, int x, int y, int width, int height, HWND parent = nullptr) {
        return CreateControl(control, name, x, y, width, height, parent ? parent : host_.Handle(), WS_EX_TOPMOST,
                             kChild, Instance(), nullptr, true);
    }
    // SendMessageA to a window of this thread runs its procedure before returning, so a test can
    // check the result on the next line without pumping. The point (3, 3) is in client coordinates
    // and lies inside even the smallest button here, 9 by 6.
    static void Press(HWND window) { SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3)); }
    static void Release(HWND window) { SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(3, 3)); }

    HostWindow host_;
    // Fixture members outlive the controls that a test body holds as locals, so the pointer handed
    // to AddReceiver stays valid for as long as the button exists.
    RecordingReceiver receiver_;
};

TEST_F(Widgets, AShortPressOfARepeatingButtonGivesOneClickAtRelease) {
    CWinAPIButton button;
    Create(button, "volUp", 10, 10, 9, 6);
    button.SetFaces(skin::kArrowUp, skin::kArrowUpPressed, skin::kArrowUp);
    button.SetCommandId(4);
    button.SetAutoRepeat(true);
    button.AddReceiver(nullptr);  // skipped
    button.AddReceiver(&receiver_);

    Press(button.Window());
    EXPECT_EQ(button.State(), CWinAPIButton::kPressed);
    // 300 ms stays below the 500 ms delay before the first repeat, so an empty list here shows
    // that the press alone reports nothing.
    Pump(300ms);
    EXPECT_TRUE(receiver_.clicks.empty());
    Release(button.Window());
    ASSERT_EQ(receiver_.clicks.size(), 1u);
    EXPECT_EQ(receiver_.clicks[0].id, 4);
    EXPECT_EQ(button.State(), CWinAPIButton::kNormal);
    // Longer than the repeat delay plus one interval (500 + 100 ms): a repeat still running after
    // the release would show up as a second click.
    Pump(700ms);
    EXPECT_EQ(receiver_.clicks.size(), 1u);  // no repeat after the release
}

TEST_F(Widgets, HoldingARepeatingButtonRepeatsAfter500msThenEvery100ms) {
    CWinAPIButton button;
    Create(button, "volDown", 10, 10, 9, 6);
    button.SetCommandId(5);
    button.SetAutoRepeat(true);
    button.AddReceiver(&receiver_);

    // Taken before the press, so time spent in the press handler can only lengthen the measured
    // delay, never shorten it.
    const DWORD pressed = GetTickCount();
    Press(button.Window());
    // On schedule the repeats fall due at about 500, 600, 700, 800, 900 and 1000 ms, which makes
    // six within the 1050 ms.
    Pump(1050ms);
    const std::size_t repeats = receiver_.clicks.size();
    // The lower bounds are what the button promises; the upper ones leave room for a busy machine.
    EXPECT_GE(repeats, 3u);
    EXPECT_LE(repeats, 6u);
    // Stops the test when there are fewer than two clicks, because the median below needs at least
    // one gap; the EXPECT above would let it run on.
    ASSERT_GE(repeats, 2u);
    // The unsigned subtraction stays right even if the tick count wraps to zero between the two
    // readings.
    const DWORD first = receiver_.clicks[0].tick - pressed;
    // GetTickCount moves in steps of roughly 10 to 16 ms, so a true 500 ms can read a little
    // short; the 85 ms bound on the gaps allows for the same.
    EXPECT_GE(first, 480u);
    EXPECT_LT(first, 800u);
    // The gaps between repeats rather than the wall time: a loaded machine may
    // delay a timer but never fires it early, so the typical gap stays near 100 ms
    // while a 200 ms repeat could not come under 150.
    std::vector<DWORD> gaps;
    for (std::size_t i = 1; i < repeats; ++i) {
        gaps.push_back(receiver_.clicks[i].tick - receiver_.clicks[i - 1].tick);
        EXPECT_GE(gaps.back(), 85u) << i;
        EXPECT_LT(gaps.back(), 500u) << i;
    }
    std::sort(gaps.begin(), gaps.end());
    // With five gaps this is index 2, the third smallest; with four it is the upper of the two
    // middle ones. One late repeat therefore does not decide the result.
    EXPECT_LT(gaps[gaps.size() / 2], 150u) << "median gap between repeats";
    Release(button.Window());
    // The release adds its own click even after repeats. No messages are pumped between taking the
    // count and this point, so a timer cannot slip in another one.
    EXPECT_EQ(receiver_.clicks.size(), repeats + 1);
}

TEST_F(Widgets, PressLeaveReleaseClicksNothingAndADisabledButtonIgnoresPresses) {
    CWinAPIButton button;
    Create(button, "closeAll", 10, 10, 71, 19);
    button.SetFaces(skin::kWideField, skin::kWideFieldPressed, skin::kWideField);
    button.SetCommandId(2);
    button.AddReceiver(&receiver_);

    Press(button.Window());
    // The leave message is sent by hand because the synthetic press never moves the real cursor.
    // It ends the press, so the release that follows finds a button in its normal state and
    // reports nothing.
    SendMessageA(button.Window(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(button.State(), CWinAPIButton::kNormal);
    Release(button.Window());
    EXPECT_TRUE(receiver_.clicks.empty());

    button.SetState(CWinAPIButton::kDisabled);
    Press(button.Window());
    Release(button.Window());
    EXPECT_EQ(button.State(), CWinAPIButton::kDisabled);
    EXPECT_TRUE(receiver_.clicks.empty());
}

TEST_F(Widgets, ACheckBoxFlipsOnEveryClickAndReportsIt) {
    CWinAPICheckBox box;
    Create(box, "boxLimit", 10, 10, 70, 10);
    box.SetCheckFaces(skin::kCheckOff, skin::kCheckOn);
    box.SetCommandId(7);
    box.AddReceiver(&receiver_);
    Press(box.Window());
    Release(box.Window());
    EXPECT_TRUE(box.Checked());
    Press(box.Window());
    Release(box.Window());
    EXPECT_FALSE(box.Checked());
    // Both directions count: the click that checks the box and the one that unchecks it each reach
    // the receiver with the same id.
    ASSERT_EQ(receiver_.clicks.size(), 2u);
    EXPECT_EQ(receiver_.clicks[1].id, 7);
}

TEST_F(Widgets, APressOnAnyControlTakesTheFocusFromTheEdits) {
    CWinAPIEdit edit;
    Create(edit, "volume", 10, 10, 71, 19);
    CWinAPILabel label;
    Create(label, "bg", 10, 40, 50, 50);
    SetFocus(edit.NativeEdit());
    // Confirms the starting point; if the edit never had the focus, the check for no focus after
    // the press would prove nothing.
    ASSERT_EQ(GetFocus(), edit.NativeEdit());
    SendMessageA(label.Window(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(GetFocus(), nullptr);

    CWinAPIButton button;
    Create(button, "CP", 100, 10, 34, 19);
    // The press on the label took the focus away, so it is given back before the same check is
    // made with a button.
    SetFocus(edit.NativeEdit());
    Press(button.Window());
    EXPECT_EQ(GetFocus(), nullptr);
    Release(button.Window());
}

TEST_F(Widgets, APressLeavesTheFocusOfTheChartThatTheControlsAreDockedIn) {
    // Docked, the controls are children of the chart, a window of the
    // terminal's thread: the two threads share their input state, focus and all.
    FakeTerminal terminal;
    CWinAPIButton button;
    Create(button, "askBt", 10, 10, 34, 19, terminal.ChartWindow());
    CWinAPILabel label;
    Create(label, "bg", 10, 40, 50, 50, terminal.ChartWindow());
    // Runs on the terminal's thread, which owns the chart. GetFocus on this thread can then see
    // that window only because the parent and child link has joined the two threads' input state.
    terminal.Run([&] { SetFocus(terminal.ChartWindow()); });
    ASSERT_EQ(GetFocus(), terminal.ChartWindow());
    Press(button.Window());
    Release(button.Window());
    SendMessageA(label.Window(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(GetFocus(), terminal.ChartWindow());
    // The terminal's windows go while this thread answers what their going
    // sends it (the focus and activation that move to the test's window).
    DestroyWindow(button.Window());
    DestroyWindow(label.Window());
    // A window can be destroyed only by the thread that created it, so the main window goes on the
    // terminal's thread, after this thread has destroyed its own two controls.
    terminal.Run([&] { DestroyWindow(terminal.MainWindow()); });
}

// Starts each test with a field of two decimals. Text, key presses and the caret all go through
// the native edit window inside the control, so the tests see what a user would see.
class EditField : public Widgets {
protected:
    void SetUp() override {
        Create(edit_, "volume", 10, 10, 71, 19);
        edit_.SetBitmap(skin::kWideField);
        edit_.SetFont(13, 5, 0, 0, 400, "tahoma");
        edit_.SetDigits(2);
    }
    std::string Text() const {
        char text[64] = {};
        GetWindowTextA(edit_.NativeEdit(), text, sizeof text);
        return text;
    }
    // Types one character with the caret at `position`, as a key press would.
    void TypeAt(int position, char c) {
        // Equal start and end place the caret without selecting anything, so the character is
        // inserted and replaces nothing.
        SendMessageA(edit_.NativeEdit(), EM_SETSEL, position, position);
        // The cast keeps a character above 127 from being sign-extended into a large wParam.
        SendMessageA(edit_.NativeEdit(), WM_CHAR, static_cast<unsigned char>(c), 1);
    }
    int Caret() const {
        DWORD start = 0;
        // EM_GETSEL gives the start of the selection, which is the caret's position as long as
        // nothing is selected.
        SendMessageA(edit_.NativeEdit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
        return static_cast<int>(start);
    }

    CWinAPIEdit edit_;
};

TEST_F(EditField, RejectsWhatIsNotANumberAndPutsTheCaretBack) {
    const struct {
        const char* start;
        int position;
        char typed;
        const char* text;
        int caret;
    } cases[] = {
        {"1.5", 1, 'a', "1.50", 1},    // a letter
        {"1.5", 3, 'x', "1.50", 3},
        {"1.25", 4, '.', "1.25", 4},   // a second point
        {"1.25", 1, '.', "1.25", 2},   // the first point is the one kept
        {"5", 1, '-', "5.00", 1},      // a minus after the first character
    };
    // A rejected character leaves the number formatted with the field's two digits, so "1.5" comes
    // back as "1.50". Typing a point at 1 in "1.25" makes "1..25"; the first point stays and the
    // second goes, which leaves the caret at 2, just behind the kept one.
    for (const auto& c : cases) {
        edit_.SetText(c.start);
        edit_.ReadValue();
        // Puts the table's own text into the native edit, so that the position counts characters
        // in exactly that string.
        SendMessageA(edit_.NativeEdit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.start));
        TypeAt(c.position, c.typed);
        EXPECT_EQ(Text(), c.text) << c.start << " + " << c.typed;
        EXPECT_EQ(Caret(), c.caret) << c.start << " + " << c.typed;
    }
}

TEST_F(EditField, AcceptsALeadingMinusAndPartialNumbers) {
    edit_.SetValue(5);
    SendMessageA(edit_.NativeEdit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("5"));
    TypeAt(0, '-');
    // Accepted input stays as typed: "-5" is not padded to "-5.00", unlike the text after a
    // rejection.
    EXPECT_EQ(Text(), "-5");
    EXPECT_EQ(edit_.ReadValue(), -5);
    SendMessageA(edit_.NativeEdit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    EXPECT_EQ(edit_.ReadValue(), 0);
    TypeAt(0, '.');
    EXPECT_EQ(Text(), ".");
    EXPECT_EQ(edit_.ReadValue(), 0);
}

TEST_F(EditField, SetValueAndReadValueRoundTripWithTheFieldsDigits) {
    const struct {
        int digits;
        double value;
        const char* text;
    } cases[] = {{2, 0.1, "0.10"}, {2, 1, "1.00"}, {1, 20.7, "20.7"}, {0, 100, "100"}, {5, 1.2347, "1.23470"}};
    for (const auto& c : cases) {
        edit_.SetDigits(c.digits);
        edit_.SetValue(c.value);
        EXPECT_EQ(Text(), c.text);
        EXPECT_DOUBLE_EQ(edit_.ReadValue(), c.value);
    }
    // A number too long for the field leaves the field as it was.
    edit_.SetDigits(2);
    // With two digits 1e20 needs 24 characters. The five decimals that remain also show that
    // SetDigits alone does not rewrite the text already in the field.
    edit_.SetValue(1e20);
    EXPECT_EQ(Text(), "1.23470");  // the last text stays
}

TEST_F(EditField, WhatIsShownIsWhatIsReadEvenAfterALongPaste) {
    edit_.SetValue(1);
    // Selects everything, so the paste replaces the "1.00" and does not extend it.
    SendMessageA(edit_.NativeEdit(), EM_SETSEL, 0, -1);
    SendMessageA(edit_.NativeEdit(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("12345678901234567890"));
    const std::string shown = Text();
    EXPECT_LE(shown.size(), 15u);
    // The expected number is parsed from the text on show, not from the pasted string, so the
    // check holds wherever the field cuts the paste.
    EXPECT_EQ(edit_.ReadValue(), std::atof(shown.c_str()));
}

TEST_F(EditField, StepsStopAtTheBounds) {
    edit_.SetDigits(0);
    edit_.SetBounds(0, 100, 1);
    edit_.SetValue(99);
    // Command 0 steps up and 1 steps down by the third argument of SetBounds. 99 goes to 100 and
    // then stays; further down, 0.5 less 1 would be -0.5 and ends at the lower bound, 0.0.
    edit_.OnCommand(0);
    EXPECT_EQ(Text(), "100");
    edit_.OnCommand(0);
    EXPECT_EQ(Text(), "100");
    edit_.SetDigits(1);
    edit_.SetValue(0.5);
    edit_.OnCommand(1);
    EXPECT_EQ(Text(), "0.0");
    edit_.OnCommand(7);  // not a step
    EXPECT_EQ(Text(), "0.0");
}

TEST_F(Widgets, TheTitleDragsItsParentOnlyWhileUnlocked) {
    CWinApiMovingTitle title;
    Create(title, "title", 0, 0, 107, 22);
    bool docked = true;
    // The title keeps a pointer to the flag: changing the variable later in the test takes effect
    // without another call.
    title.SetDragLock(&docked);
    SendMessageA(title.Window(), WM_MOUSEMOVE, MK_LBUTTON, 0);
    // Pumps for a while so that a command queued for the parent would have arrived before the list
    // is checked for being empty.
    Pump(50ms);
    EXPECT_TRUE(host_.SysCommands().empty());

    docked = false;
    SendMessageA(title.Window(), WM_MOUSEMOVE, 0, 0);  // button up: nothing
    Pump(50ms);
    EXPECT_TRUE(host_.SysCommands().empty());
    SendMessageA(title.Window(), WM_MOUSEMOVE, MK_LBUTTON, 0);
    ASSERT_TRUE(PumpUntil([&] { return !host_.SysCommands().empty(); }, 1s));
    // SC_MOVE combined with HTCAPTION is the system command that starts a mouse move of the
    // window, as if its caption had been grabbed.
    EXPECT_EQ(host_.SysCommands()[0], WPARAM{SC_MOVE | HTCAPTION});
}

TEST_F(Widgets, ValueDisplaysFormatGroupAndNeverOverrun) {
    CLabelWithValue net;
    Create(net, "netPos", 10, 10, 79, 19);
    net.SetDigits(1);
    net.SetGrouping(1);
    net.SetValue(0);
    EXPECT_EQ(net.Text(), "0.0");
    net.SetValue(-1234567.5);
    EXPECT_EQ(net.Text(), "-1,234,567.5");
    // Written out, 1e300 has 301 digits before the point. The display falls back to dashes, while
    // GetValue still returns the full number.
    net.SetValue(1e300);
    EXPECT_EQ(net.Text(), "---");
    EXPECT_EQ(net.GetValue(), 1e300);

    CSpread spread;
    Create(spread, "spread", 10, 40, 71, 19);
    spread.SetSpreadDigits(5);
    // The difference is 0.00014, which is 14 units of the fifth decimal; the display counts in
    // units of the fourth, hence 1.4.
    spread.SetSpread(1.23470 - 1.23456);
    EXPECT_EQ(spread.Text(), "1.4");
}

// The panel's texts keep "." as the decimal point whatever the C library's
// locale: here a German one, which the Windows C library has built in.
TEST_F(Widgets, DisplaysAndEditsKeepThePointUnderADecimalCommaLocale) {
    struct GermanLocale {
        // Members are initialised in the order of declaration, so the old locale is saved before
        // the next line changes it. It is copied into a string because a later setlocale call may
        // overwrite the returned buffer. The destructor restores it even when an ASSERT leaves the
        // test early.
        std::string previous = std::setlocale(LC_ALL, nullptr);
        const char* active = std::setlocale(LC_ALL, "German_Germany.1252");
        ~GermanLocale() { std::setlocale(LC_ALL, previous.c_str()); }
    } german;
    ASSERT_TRUE(german.active);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale is not in force";

    CLabelWithValue net;
    Create(net, "netPos", 10, 10, 79, 19);
    net.SetDigits(1);
    net.SetGrouping(1);
    net.SetValue(-1234567.5);
    EXPECT_EQ(net.Text(), "-1,234,567.5");
    CSpread spread;
    Create(spread, "spread", 10, 40, 71, 19);
    spread.SetSpreadDigits(5);
    spread.SetSpread(1.23470 - 1.23456);
    EXPECT_EQ(spread.Text(), "1.4");
    CPriceButton ask;
    Create(ask, "askBt", 100, 10, 71, 56);
    ask.SetDigits(5);
    ask.SetPrice(1.2347);
    EXPECT_EQ(ask.Text(), "1.23470");

    CWinAPIEdit volume;
    Create(volume, "volume", 10, 70, 71, 19);
    volume.SetDigits(2);
    volume.SetValue(0.1);
    char text[32] = {};
    GetWindowTextA(volume.NativeEdit(), text, sizeof text);
    EXPECT_STREQ(text, "0.10");
    EXPECT_EQ(volume.ReadValue(), 0.1);
    // A parser that followed the locale would stop at the point and read 2.
    SendMessageA(volume.NativeEdit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2.5"));
    EXPECT_EQ(volume.ReadValue(), 2.5);
}

// The price buttons' faces follow the price.
TEST_F(Widgets, PriceButtonsShowFallingRisingAndBusyFaces) {
    CPriceButton bid;
    Create(bid, "bidBt", 10, 10, 71, 56);
    bid.SetFaces(skin::kBidFell, skin::kBidPressed, skin::kBidRose);
    // The ranges are wide so that the check depends on the hue and not on the skin's exact shade.
    auto isRed = [](COLORREF c) { return GetRValue(c) > 140 && GetGValue(c) < 90; };
    auto isGreen = [](COLORREF c) { return GetGValue(c) > 100 && GetRValue(c) < 90; };
    auto isGrey = [](COLORREF c) { return GetRValue(c) == GetGValue(c) || std::abs(GetRValue(c) - GetGValue(c)) < 12; };
    // Paints the face into a bitmap of its own: other test windows may cover the screen.
    auto faceAfterPaint = [&] {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        // Made compatible with the screen, because a new memory context holds a monochrome bitmap
        // and one compatible with that would have no colours.
        ScopedBitmap canvas(CreateCompatibleBitmap(screen, 71, 56));
        COLORREF colour;
        {
            // The inner scope puts the context's old bitmap back before the context is deleted;
            // the pixel has to be read while the canvas is still selected.
            ScopedSelect selected(memory, canvas.get());
            bid.PaintBitmap(memory);
            colour = GetPixel(memory, 6, 50);
        }
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return colour;
    };
    // The first price has no earlier one to compare with and shows the rising face.
    bid.SetPrice(1.2);
    EXPECT_TRUE(isGreen(faceAfterPaint()));
    bid.SetPrice(1.1);
    EXPECT_TRUE(isRed(faceAfterPaint()));
    bid.SetPrice(1.1);  // unchanged counts as rising
    EXPECT_TRUE(isGreen(faceAfterPaint()));
    // The last price counted as rising, so grey here shows that the busy look takes precedence
    // over the direction.
    bid.SetBusyLook(true);
    EXPECT_TRUE(isGrey(faceAfterPaint()));
}

// A price button paints through a frame of its own: what reaches its window
// must be what drawing its face and price straight into a bitmap gives.
TEST_F(Widgets, APriceButtonsPaintPutsItsFaceAndPriceInItsWindow) {
    CPriceButton bid;
    Create(bid, "bidBt", 10, 10, 71, 56);
    bid.SetFaces(skin::kBidFell, skin::kBidPressed, skin::kBidRose);
    bid.SetFont(33, 11, 0, 0, 1000, "tahoma");
    const auto tahoma = [](int weight) {
        return CreateFontA(18, 7, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                           CLIP_STROKE_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "tahoma");
    };
    bid.SetPartFonts(tahoma(400), tahoma(1000));
    bid.SetTextColour(RGB(0xFF, 0xFF, 0xFF));
    bid.SetDigits(5);
    for (double price : {1.23456, 1.23461}) {  // the second paint draws over the first's frame
        bid.SetPrice(price);
        // Sends the pending WM_PAINT at once, so the window is painted before its pixels are
        // copied and no message loop is needed.
        UpdateWindow(bid.Window());

        CKeptFrame shown, expected;
        HDC window = GetDC(bid.Window());
        HDC copy = shown.Get(window, 71, 56);
        ASSERT_TRUE(copy);
        BitBlt(copy, 0, 0, 71, 56, window, 0, 0, SRCCOPY);
        ReleaseDC(bid.Window(), window);
        HDC drawn = expected.Get(nullptr, 71, 56);
        ASSERT_TRUE(drawn);
        // The face goes first, since the text is drawn on top of it.
        bid.PaintBitmap(drawn);
        bid.PaintText(drawn);
        // GDI may hold drawing calls back in a batch; they must be finished before the pixels are
        // read straight from memory.
        GdiFlush();
        // Pixels run row by row, 71 to a row: i = 72 is x 1, y 1. The mask leaves out the top
        // byte, which carries no colour.
        for (int i = 0; i < 71 * 56; ++i)
            ASSERT_EQ(shown.Bits()[i] & 0xFFFFFF, expected.Bits()[i] & 0xFFFFFF)
                << price << " at " << i % 71 << "," << i / 71;
    }
}

// The controls lay their lines out from widths measured once per font: each
// case must give the very pixels that DrawText gives, on any box and format.
TEST(TextLine, DrawsThePixelsThatDrawTextDraws) {
    struct Font {
        const char* face;
        int height, width, weight;
    };
    const Font fonts[] = {{"tahoma", 13, 5, 400}, {"arial", 14, 6, 600}, {"arial", 13, 6, 400},
                          {"arial", 27, 0, 700}, {"tahoma", 11, 0, 400}};
    // Every box fits the 80 by 48 canvas. Some are smaller than the text, such as the fourth with
    // 19 by 8 pixels, so clipping is compared too.
    const RECT boxes[] = {{0, 0, 71, 17}, {3, 2, 38, 18}, {5, 4, 50, 40}, {1, 1, 20, 9}, {2, 0, 61, 23}};
    const UINT formats[] = {DT_SINGLELINE,
                            DT_SINGLELINE | DT_CENTER | DT_VCENTER,
                            DT_SINGLELINE | DT_RIGHT,
                            DT_SINGLELINE | DT_VCENTER | DT_RIGHT,
                            DT_SINGLELINE | DT_BOTTOM | DT_RIGHT,
                            DT_SINGLELINE | DT_BOTTOM | DT_CENTER,
                            DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOCLIP,
                            DT_CENTER | DT_VCENTER};  // not a single line: DrawText's own
    // The ampersand matters because DrawText by default takes it as a prefix that underlines the
    // next character.
    const char* const texts[] = {"1.23456", "12 345", "0", "W", "110.000 110.000 110.000", "A&B", "-7,5 %"};
    constexpr int kWidth = 80, kHeight = 48;

    struct Canvas {
        Canvas() : dc(frame.Get(nullptr, kWidth, kHeight)), bits(frame.Bits()) {}
        void Clear(int mode) {
            std::fill(bits, bits + kWidth * kHeight, 0x00203040u);
            SetBkMode(dc, mode);
            SetBkColor(dc, RGB(0xF0, 0xE0, 0x10));
            SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
        }
        // The frame must stay declared before dc and bits: the constructor calls Get on it for the
        // first and reads Bits, after that call, for the second.
        CKeptFrame frame;
        HDC dc;
        uint32_t* bits;
    } drawn, expected;
    ASSERT_TRUE(drawn.bits && expected.bits);

    int cases = 0;
    for (const Font& f : fonts) {
        ScopedFont font(CreateFontA(f.height, f.width, 0, 0, f.weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                    OUT_CHARACTER_PRECIS, CLIP_STROKE_PRECIS, CLEARTYPE_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, f.face));
        // Declared after the font and so destroyed before it, which takes the font out of both
        // contexts before it is deleted.
        const ScopedSelect inDrawn(drawn.dc, font.get()), inExpected(expected.dc, font.get());
        for (const RECT& box : boxes)
            for (UINT format : formats)
                for (const char* text : texts)
                    for (int mode : {TRANSPARENT, OPAQUE}) {
                        // Both canvases are refilled for each case, so nothing from the previous
                        // text is left; the background colour shows only in OPAQUE mode.
                        drawn.Clear(mode);
                        expected.Clear(mode);
                        DrawTextLine(drawn.dc, text, box, format);
                        RECT rect = box;
                        DrawTextA(expected.dc, text, -1, &rect, format);
                        GdiFlush();
                        // Compares the whole canvas and not just the box, so a pixel drawn outside
                        // the box is caught as well.
                        ASSERT_TRUE(std::equal(drawn.bits, drawn.bits + kWidth * kHeight, expected.bits))
                            << f.face << " " << f.height << ", box " << box.left << "," << box.top << ","
                            << box.right << "," << box.bottom << ", format " << format << ", \"" << text << "\"";
                        ++cases;
                    }
    }
    // Guards against passing with nothing compared; the full run is 5 fonts x 5 boxes x 8 formats
    // x 7 texts x 2 modes, 2800 cases.
    EXPECT_GT(cases, 0);
}

}  // namespace
