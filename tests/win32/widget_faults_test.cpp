// Controls in a test window of this process: what an edit field keeps of the
// user's typing and stepping, and what the price displays draw of a price
// too long for them.
#include <gtest/gtest.h>

#include "panel/widgets/button.h"
#include "panel/widgets/edit.h"
#include "panel/widgets/label.h"
#include "panel/widgets/skin/skin_ids.h"
#include "tests/win32/support/gui.h"

using namespace gui;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

HWND Create(CWinAPIControl& control, const char* name, int width, int height, HWND parent) {
    return CreateControl(control, name, 10, 10, width, height, parent, WS_EX_TOPMOST, kChild,
                         GetModuleHandleA(nullptr), nullptr, true);
}

class EditField : public ::testing::Test {
protected:
    void SetUp() override {
        // Wide enough that the native edit takes every character typed.
        Create(edit_, "volume", 360, 19, host_.Handle());
        edit_.SetFont(13, 5, 0, 0, 400, "tahoma");
    }
    std::string Text() const {
        char text[64] = {};
        GetWindowTextA(edit_.NativeEdit(), text, sizeof text);
        return text;
    }
    void Show(const char* text) { SendMessageA(edit_.NativeEdit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }
    void TypeAt(int position, char c) {
        SendMessageA(edit_.NativeEdit(), EM_SETSEL, position, position);
        SendMessageA(edit_.NativeEdit(), WM_CHAR, static_cast<unsigned char>(c), 1);
    }

    HostWindow host_{420, 120};
    CWinAPIEdit edit_;
};

TEST_F(EditField, ARejectedCharacterNeverStays) {
    const struct {
        int digits;
        const char* accepted;
        char typed;
        const char* text;
        int caret;
    } cases[] = {
        // "123456789012345.00000" does not fit the field: the text comes back as it was typed.
        {5, "123456789012345", 'x', "123456789012345", 3},
        {2, "-99999999999999", '.', "-99999999999999", 15},  // a 16th character
        {2, "1.5", 'a', "1.50", 3},                          // what fits comes back in the field's format
    };
    for (const auto& c : cases) {
        edit_.SetDigits(c.digits);
        Show(c.accepted);
        ASSERT_EQ(Text(), c.accepted);
        TypeAt(3, c.typed);
        EXPECT_EQ(Text(), c.text) << c.accepted << " + " << c.typed;
        DWORD caret = 0;
        SendMessageA(edit_.NativeEdit(), EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
        EXPECT_EQ(static_cast<int>(caret), c.caret) << c.accepted << " + " << c.typed;
    }
}

// The extra panel's fields step themselves: a typed value beyond a bound stays.
TEST_F(EditField, StepsLeaveATypedValueBeyondTheBoundAlone) {
    const struct {
        int digits;
        double minimum, maximum;
        const char* typed;
        int id;
        const char* text;
    } cases[] = {
        {0, 0, 200, "-5", 1, "-5"},       // loss percent below its minimum: down keeps it
        {0, 0, 200, "250", 0, "250"},     // above its maximum: up keeps it
        {0, 0, 200, "250", 1, "249"},     // down brings it toward the range
        {1, -100, 100, "-100.00", 1, "-100.00"},  // at the bound: not even reformatted
        {1, -100, 100, "-99.5", 1, "-100.0"},
    };
    for (const auto& c : cases) {
        edit_.SetDigits(c.digits);
        edit_.SetBounds(c.minimum, c.maximum, 1);
        Show(c.typed);
        edit_.OnCommand(c.id);
        EXPECT_EQ(Text(), c.text) << c.typed << (c.id == 0 ? " up" : " down");
    }
}

// Paints only the text of a control onto white, in a bitmap of its own (other
// test windows may cover the screen), and counts the pixels it changed.
template <typename Control>
int InkedPixels(Control& control, int width, int height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ScopedBitmap canvas(CreateCompatibleBitmap(screen, width, height));
    int inked = 0;
    {
        ScopedSelect selected(memory, canvas.get());
        RECT all = {0, 0, width, height};
        FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        control.PaintText(memory);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) inked += GetPixel(memory, x, y) != RGB(255, 255, 255);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return inked;
}

HFONT Font(int height, int width, int weight, const char* face) {
    return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_STROKE_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

TEST(PriceDisplays, ShowThePlaceholderOfAPriceTooLongForThem) {
    HostWindow host;
    CPriceButton button;
    Create(button, "askBt", 71, 56, host.Handle());
    button.SetFont(32, 12, 0, 0, 700, "arial");
    button.SetPartFonts(Font(18, 7, 400, "arial"), Font(18, 7, 1000, "arial"));
    button.SetDigits(5);
    CDomPrice cell;
    Create(cell, "domMainC_0", 71, 17, host.Handle());
    cell.SetFont(14, 6, 0, 0, 600, "arial");
    cell.SetPartFonts(Font(14, 6, 400, "arial"), Font(13, 6, 400, "arial"));
    cell.SetDigits(5);

    button.SetPrice(1.23456);
    EXPECT_GT(InkedPixels(button, 71, 56), 0);
    button.SetPrice(1e20);  // "100000000000000000000.00000": too long
    ASSERT_EQ(button.Text(), "---");
    EXPECT_GT(InkedPixels(button, 71, 56), 20);
    for (bool marked : {false, true}) {
        cell.SetPrice(marked, 1.23456);
        EXPECT_GT(InkedPixels(cell, 71, 17), 0) << marked;
        cell.SetPrice(marked, 1e20);
        ASSERT_EQ(cell.Text(), "---");
        EXPECT_GT(InkedPixels(cell, 71, 17), 10) << marked;
    }
    // A short price still shows nothing.
    button.SetDigits(1);
    button.SetPrice(0);
    EXPECT_EQ(InkedPixels(button, 71, 56), 0);
}

}  // namespace
