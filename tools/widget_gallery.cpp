// Shows one of each control with the panel's skin, for a look at them:
//   widget_gallery [seconds]   (default: until the window is closed)
#include <windows.h>

#include <cstdlib>

#include "panel/widgets/button.h"
#include "panel/widgets/edit.h"
#include "panel/widgets/label.h"
#include "panel/widgets/skin/skin_ids.h"

namespace {

// Builds one borderless popup window and fills it with sample controls in fixed states, so that
// their faces, fonts and number formats can be compared by eye. WinMain creates the window, whose
// creation hook makes the child controls at fixed pixel positions and gives them sample values. A
// message loop then keeps the window painting until it gets a quit message or the optional time
// runs out. The controls are members of the window object, so they last as long as it does.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// A positive height asks for the whole cell height, not the character height, and the width is the
// average character width. Each call creates a new GDI font, even for the same arguments.
HFONT Font(int height, int width, int weight, const char* face) {
    return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_STROKE_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

class Gallery : public CWinAPILabel {
public:
    // Needs window_ to be set already, since it is the parent of nearly all the controls made
    // here.
    void OnCreated() override {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        auto create = [&](CWinAPIControl& control, const char* name, int x, int y, int w, int h) {
            CreateControl(control, name, x, y, w, h, window_, WS_EX_TOPMOST, kChild, instance, nullptr, true);
        };
        create(background_, "bg", 10, 10, 147, 152);
        background_.SetBitmap(skin::kTradingBlock);

        create(title_, "title", 10, 170, 107, 22);
        title_.SetBitmap(skin::kTitleStrip);
        title_.SetTextColour(0x808080);
        title_.SetFont(14, 5, 0, 0, 400, "tahoma");
        title_.SetTextRect(10, 0, 90, 22);
        title_.SetText("EURUSD");

        // The two buttons share size and setup and differ in place, faces and weight: the bid
        // covers x 12 to 83, the ask starts at 84.
        for (CPriceButton* button : {&bid_, &ask_}) {
            const bool isBid = button == &bid_;
            create(*button, isBid ? "bidBt" : "askBt", isBid ? 12 : 84, 12, 71, 56);
            if (isBid) button->SetFaces(skin::kBidFell, skin::kBidPressed, skin::kBidRose);
            else button->SetFaces(skin::kAskFell, skin::kAskPressed, skin::kAskRose);
            button->SetTextColour(0xFFFFFF);
            button->SetFont(33, 11, 0, 0, isBid ? 1000 : 1200, "tahoma");
            button->SetPartFonts(Font(18, 7, 400, "tahoma"), Font(18, 7, isBid ? 1000 : 1200, "tahoma"));
        }
        // Two prices in a row, because a fall shows only against an earlier price: 1.23460 to
        // 1.23456 is 0.00004 down.
        bid_.SetPrice(1.23460);
        bid_.SetPrice(1.23456);  // fell: red
        ask_.SetPrice(1.23470);  // rose: green

        // Straddles the seam between the two price buttons and overlaps their lower part: y 49 to
        // 68, where they end at 68.
        create(spread_, "spread", 48, 49, 71, 19);
        spread_.SetBitmap(skin::kSpreadField);
        spread_.SetTextColour(0x808080);
        // Matches the sample prices above: 1.23470 - 1.23456 = 0.00014.
        spread_.SetSpread(0.00014);

        create(volume_, "volume", 12, 69, 71, 19);
        volume_.SetBitmap(skin::kWideField);
        volume_.SetFont(13, 5, 0, 0, 400, "tahoma");
        volume_.SetDigits(2);
        volume_.SetValue(0.1);
        // The arrows are children of the volume field, so it must be created first, and 56, 2
        // counts from its corner, not the gallery's.
        CreateControl(volumeUp_, "volUp", 56, 2, 9, 6, volume_.Window(), WS_EX_TOPMOST, kChild, instance, nullptr, true);
        // The first and third faces are the same, so only pressing changes the picture.
        volumeUp_.SetFaces(skin::kArrowUp, skin::kArrowUpPressed, skin::kArrowUp);
        CreateControl(volumeDown_, "volDown", 56, 11, 9, 6, volume_.Window(), WS_EX_TOPMOST, kChild, instance, nullptr,
                      true);
        volumeDown_.SetFaces(skin::kArrowDown, skin::kArrowDownPressed, skin::kArrowDown);
        create(closeAll_, "closeAll", 84, 69, 71, 19);
        closeAll_.SetFaces(skin::kWideField, skin::kWideFieldPressed, skin::kWideField);
        closeAll_.SetTextColour(0x464646);
        closeAll_.SetFont(13, 5, 0, 0, 400, "tahoma");
        closeAll_.SetText("Close All");

        create(net_, "netPos", 12, 130, 71, 19);
        net_.SetBitmap(skin::kNetField);
        net_.SetFont(10, 5, 0, 0, 400, "tahoma");
        net_.SetDigits(1);
        net_.SetGrouping(1);
        net_.SetBackgroundMode(OPAQUE);
        // DT_VCENTER works only together with DT_SINGLELINE.
        net_.SetTextFormat(DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        net_.SetTextRect(2, 0, 65, 18);
        // A negative value above a thousand, with a fraction, exercises sign, grouping and the
        // single decimal together.
        net_.SetValue(-1234.5);

        create(boxOff_, "boxLimit", 170, 10, 70, 10);
        boxOff_.SetCheckFaces(skin::kCheckOff, skin::kCheckOn);
        boxOff_.SetText("Buy");
        boxOff_.SetFont(13, 5, 0, 0, 400, "tahoma");
        create(boxOn_, "boxStop", 170, 25, 70, 10);
        boxOn_.SetCheckFaces(skin::kCheckOff, skin::kCheckOn);
        boxOn_.SetText("Sell");
        boxOn_.SetFont(13, 5, 0, 0, 400, "tahoma");
        boxOn_.SetChecked(true);

        create(heading_, "heading", 170, 45, 179, 18);
        heading_.SetBitmap(skin::kSectionHeading);
        heading_.SetTextColour(0xFFFFFF);
        heading_.SetFont(13, 5, 0, 0, 700, "tahoma");
        heading_.SetText("Pending Orders");

        // Four rows 17 pixels apart, touching as in a ladder: tops at 70, 87, 104 and 121, prices
        // from 1.23490 down to 1.23460.
        for (int i = 0; i < 4; ++i) {
            create(cells_[i], "domMainC", 170, 70 + 17 * i, 71, 17);
            const int face = i % 2 == 0 ? skin::kLadderLightPrice : skin::kLadderWhitePrice;
            cells_[i].SetBitmap(face);
            // Same bitmap marked or not, so the background keeps alternating whatever the flag
            // passed to SetPrice.
            cells_[i].SetMarkedBitmap(face);
            cells_[i].SetFont(14, 6, 0, 0, 600, "arial");
            cells_[i].SetPartFonts(Font(14, 6, 400, "arial"), Font(13, 6, 400, "arial"));
            cells_[i].SetTextColour(0x6C6C6C);
            cells_[i].SetDigits(5);
            cells_[i].SetPrice(i == 1 || i == 2, 1.23490 - 0.0001 * i);
        }
        create(link_, "LinkPlugin", 250, 70, 13, 15);
        link_.SetFaces(skin::kLinkDocked, skin::kLinkDocked, skin::kLinkDocked);
        create(close_, "closeButton", 270, 70, 15, 15);
        close_.SetFaces(skin::kCloseNormal, skin::kClosePressed, skin::kCloseNormal);
        create(showDom_, "showDOM", 250, 95, 31, 9);
        showDom_.SetFaces(skin::kLadderShowShown, skin::kLadderShowPressed, skin::kLadderShowShown);
    }

private:
    CWinAPILabel background_, heading_;
    CWinApiMovingTitle title_;
    CPriceButton bid_, ask_;
    CSpread spread_;
    CWinAPIEdit volume_;
    CWinAPIButton volumeUp_, volumeDown_, closeAll_, link_, close_, showDom_;
    CLabelWithValue net_;
    CWinAPICheckBox boxOff_, boxOn_;
    CDomPrice cells_[4];
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    // Declared before the gallery, so it is destroyed after it and the brush outlives the window
    // object that was given it.
    ScopedBrush white(CreateSolidBrush(0xFFFFFF));
    Gallery gallery;
    CreateControl(gallery, "widget gallery", 40, 40, 370, 210, nullptr, 0, WS_POPUP | WS_VISIBLE, instance,
                  white.get(), true);
    // Missing or non-numeric text gives 0, which sets no timer; "5" gives 5000 ms.
    const int seconds = std::atoi(commandLine ? commandLine : "");
    if (seconds > 0) SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000, nullptr);
    MSG message;
    // Above 0 rather than non-zero, because GetMessageA returns -1 on an error, which would
    // otherwise loop on.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // A timer set without a window posts its message with a null window handle; one that
        // belongs to a control has a handle and is dispatched as usual.
        if (message.message == WM_TIMER && !message.hwnd) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
