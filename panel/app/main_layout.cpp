// The main panel's layout: every control of the column, in creation order,
// with its place, skin, font, colours and command id.
#include "panel/app/quorvex_window.h"
#include "panel/widgets/skin/skin_ids.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Keeps a control's own painting off its child windows: the stop-loss and take-profit fields carry
// their arrows as children.
constexpr DWORD kChildClipping = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
constexpr DWORD kTopmost = WS_EX_TOPMOST;
// Stands for "no bitmap" in `faces` and "no command" in `commandId`. 0 would not do for the
// latter, since it is the close button's id.
constexpr int kNone = -1;

struct FontSpec {
    const char* face;  // null: the control draws in the device context's font
    int height;
    int width;
    int weight;
};
constexpr FontSpec kNoFont = {nullptr, 0, 0, 0};
constexpr FontSpec kButtonFont = {"tahoma", 13, 5, 400};
constexpr FontSpec kEditFont = {"tahoma", 13, 5, 400};  // an edit keeps only face and weight

// Names the parent instead of holding its handle, because the parent windows do not exist yet
// while the table is filled in.
enum class Parent { Main, Background, SysMenu, Percent, Volume, StopLoss, TakeProfit };

// One control to create. Its place is relative to its parent: volumeUp_ at 56,2 in volume_ (2,59)
// in background_ (0,22) lands at 58,83 of the panel.
struct LayoutRow {
    CWinAPIControl* control;
    const char* name;
    Parent parent;
    int x, y, width, height;
    DWORD exStyle, style;
    // A shorter list leaves the rest 0, not kNone; only the button branch below reads the second
    // and third.
    int faces[3];  // a label's bitmap is faces[0]
    const char* text;
    COLORREF textColour;
    FontSpec font;
    // OnCommand switches on this id: 0 quits, 1 docks, 4 to 9 and 34, 35 step a field, 14 toggles
    // the ladder, and the others are looked up as order commands.
    int commandId;  // kNone: sends nothing
    bool repeat;
};

// A positive `height` asks for the cell height, leading included; a negative one would ask for the
// character height. Each call creates a new font.
HFONT MakeFont(int height, int width, int weight) {
    return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_STROKE_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "tahoma");
}

// Sets `window`'s region to the union of two rectangles; the window owns it then.
void SetTwoRectRegion(HWND window, const RECT& first, const RECT& second) {
    ScopedRegion region(CreateRectRgn(first.left, first.top, first.right, first.bottom));
    ScopedRegion other(CreateRectRgn(second.left, second.top, second.right, second.bottom));
    // The first region is source and result at once, which CombineRgn allows.
    CombineRgn(region.get(), region.get(), other.get(), RGN_OR);
    // After a successful call the system owns the region, so the wrapper must let go of it; after
    // a failure it stays with the wrapper.
    if (SetWindowRgn(window, region.get(), TRUE)) region.release();
}

}  // namespace

// An L shape: the left column reaches down to 413 with the ladder and to 173 without, the right
// part always to 292. Right edges are exclusive, so the two meet at x 147 without a gap. Call it
// after ladderShown_ changes, as ToggleLadder does.
void CQuorvexWindow::SetMainRegion() {
    SetTwoRectRegion(window_, RECT{0, 0, 147, ladderShown_ ? 413 : 173}, RECT{147, 0, 294, 292});
}

// Creates the child windows first, then sets what needs their handles, then the timers, and at the
// end lays the saved values over the defaults.
void CQuorvexWindow::OnCreated() {
    StartLink();  // the window that the link's wake-ups go to exists from here on
    extra_.SetReceiver(this);
    extra_.SetDigits(digits_);
    percent_.SetEditMargins(0, 0, 10, 0);
    ladderShown_ = true;  // the ladder starts shown, taking quotes

    const COLORREF grey = 0x808080, dark = 0x464646, black = 0, white = 0xFFFFFF;
    // A parent's row must stand before its children's: background_ before the trading fields,
    // volume_ before its two arrows.
    const LayoutRow rows[] = {
        {&extra_, "extra", Parent::Main, 146, 0, 150, 292, 0, kChild, {kNone}, nullptr, black, kNoFont, kNone, false},
        {&background_, "bg", Parent::Main, 0, 22, 147, 152, 0, kChild, {skin::kTradingBlock}, nullptr, black, kNoFont,
         kNone, false},
        {&title_, "title", Parent::Main, 0, 0, 107, 22, kTopmost, kChild, {skin::kTitleStrip}, nullptr, grey,
         {"tahoma", 14, 5, 400}, kNone, false},
        {&sysMenu_, "sysMenu", Parent::Main, 107, 0, 40, 22, kTopmost, kChild, {skin::kSysMenuStrip}, nullptr, black,
         kNoFont, kNone, false},
        {&link_, "LinkPlugin", Parent::SysMenu, 2, 4, 17, 17, kTopmost, kChild,
         {skin::kLinkFloating, skin::kLinkDocked, skin::kLinkDocked}, nullptr, black, kNoFont, 1, false},
        {&closeButton_, "closeButton", Parent::SysMenu, 21, 4, 15, 15, kTopmost, kChild,
         {skin::kCloseNormal, skin::kClosePressed, skin::kCloseNormal}, nullptr, black, kNoFont, 0, false},
        {&closeProfit_, "CP", Parent::Background, 2, 79, 34, 19, kTopmost, kChild,
         {skin::kSmallField, skin::kWideFieldPressed, skin::kSmallField}, "CP", dark, kButtonFont, 32, false},
        {&closeLoss_, "CL", Parent::Background, 39, 79, 34, 19, kTopmost, kChild,
         {skin::kSmallField, skin::kWideFieldPressed, skin::kSmallField}, "CL", dark, kButtonFont, 33, false},
        {&closeSymbol_, "CS", Parent::Background, 74, 79, 34, 19, kTopmost, kChild,
         {skin::kSmallField, skin::kWideFieldPressed, skin::kSmallField}, "CS", dark, kButtonFont, 3, false},
        {&percent_, "percent", Parent::Background, 111, 79, 34, 19, kTopmost, kChild, {skin::kSmallField}, nullptr,
         black, kEditFont, kNone, false},
        {&percentUp_, "pUp", Parent::Percent, 22, 2, 13, 7, kTopmost, kChild,
         {skin::kArrowUp, skin::kArrowUpPressed, skin::kArrowUp}, nullptr, black, kNoFont, 34, false},
        {&percentDown_, "pDown", Parent::Percent, 22, 11, 13, 7, kTopmost, kChild,
         {skin::kArrowDown, skin::kArrowDownPressed, skin::kArrowDown}, nullptr, black, kNoFont, 35, false},
        {&closeAll_, "closeAll", Parent::Background, 74, 59, 71, 19, kTopmost, kChild,
         {skin::kWideField, skin::kWideFieldPressed, skin::kWideField}, "Close All", dark, kButtonFont, 2, false},
        {&bidButton_, "bidBt", Parent::Background, 2, 2, 71, 56, kTopmost, kChild,
         {skin::kBidFell, skin::kBidPressed, skin::kBidRose}, nullptr, white, {"tahoma", 33, 11, 1000}, 10, false},
        {&askButton_, "askBt", Parent::Background, 74, 2, 71, 56, kTopmost, kChild,
         {skin::kAskFell, skin::kAskPressed, skin::kAskRose}, nullptr, white, {"tahoma", 33, 11, 1200}, 11, false},
        {&spread_, "spread", Parent::Background, 38, 39, 71, 19, kTopmost, kChild, {skin::kSpreadField}, nullptr, grey,
         kNoFont, kNone, false},
        {&volume_, "volume", Parent::Background, 2, 59, 71, 19, kTopmost, kChild, {skin::kWideField}, nullptr, black,
         kEditFont, kNone, false},
        {&volumeUp_, "volUp", Parent::Volume, 56, 2, 9, 6, kTopmost, kChild,
         {skin::kArrowUp, skin::kArrowUpPressed, skin::kArrowUp}, nullptr, black, kNoFont, 4, true},
        {&volumeDown_, "volDown", Parent::Volume, 56, 11, 9, 6, kTopmost, kChild,
         {skin::kArrowDown, skin::kArrowDownPressed, skin::kArrowDown}, nullptr, black, kNoFont, 5, true},
        {&slText_, "slText", Parent::Background, 2, 100, 19, 19, kTopmost, kChild, {skin::kSmallSquare}, "SL", black,
         kButtonFont, kNone, false},
        {&stopLoss_, "sl", Parent::Background, 21, 100, 52, 19, kTopmost, kChildClipping, {skin::kMediumField},
         nullptr, black, kEditFont, kNone, false},
        {&stopLossUp_, "volUp", Parent::StopLoss, 37, 2, 13, 7, kTopmost, kChild,
         {skin::kArrowUp, skin::kArrowUpPressed, skin::kArrowUp}, nullptr, black, kNoFont, 6, true},
        {&stopLossDown_, "volDown", Parent::StopLoss, 37, 11, 13, 7, kTopmost, kChild,
         {skin::kArrowDown, skin::kArrowDownPressed, skin::kArrowDown}, nullptr, black, kNoFont, 7, true},
        {&tpText_, "tpText", Parent::Background, 74, 100, 19, 19, kTopmost, kChild, {skin::kSmallSquare}, "TP", black,
         kButtonFont, kNone, false},
        {&takeProfit_, "tp", Parent::Background, 93, 100, 52, 19, kTopmost, kChildClipping, {skin::kMediumField},
         nullptr, black, kEditFont, kNone, false},
        {&takeProfitUp_, "volUp", Parent::TakeProfit, 37, 2, 13, 7, kTopmost, kChild,
         {skin::kArrowUp, skin::kArrowUpPressed, skin::kArrowUp}, nullptr, black, kNoFont, 8, true},
        {&takeProfitDown_, "volDown", Parent::TakeProfit, 37, 11, 13, 7, kTopmost, kChild,
         {skin::kArrowDown, skin::kArrowDownPressed, skin::kArrowDown}, nullptr, black, kNoFont, 9, true},
        {&netPosition_, "netPos", Parent::Background, 2, 120, 79, 19, kTopmost, kChild, {skin::kNetField}, nullptr,
         black, {"tahoma", 10, 5, 400}, kNone, false},
        {&openPosition_, "openPos", Parent::Background, 74, 120, 79, 19, kTopmost, kChild, {skin::kOpenField}, nullptr,
         black, {"tahoma", 10, 5, 400}, kNone, false},
        {&showDom_, "showDOM", Parent::Background, 58, 140, 31, 9, kTopmost, kChild,
         {skin::kLadderShowShown, skin::kLadderShowPressed, skin::kLadderShowShown}, nullptr, black, kNoFont, 14, false},
        {&dom_, "domBG", Parent::Main, 2, 174, 143, 248, 0, kChild, {skin::kLadderPanel}, nullptr, black, kNoFont,
         kNone, false},
    };

    // Looks the handle up when a row's turn comes, since a parent has a window only once its own
    // row has been created.
    auto parentWindow = [this](Parent parent) -> HWND {
        switch (parent) {
        case Parent::Main: return window_;
        case Parent::Background: return background_.Window();
        case Parent::SysMenu: return sysMenu_.Window();
        case Parent::Percent: return percent_.Window();
        case Parent::Volume: return volume_.Window();
        case Parent::StopLoss: return stopLoss_.Window();
        case Parent::TakeProfit: return takeProfit_.Window();
        }
        return window_;
    };

    for (const LayoutRow& row : rows) {
        CreateControl(*row.control, row.name, row.x, row.y, row.width, row.height, parentWindow(row.parent),
                      row.exStyle, row.style, instance_, nullptr, true);
        // The control's real class decides which columns count: faces, id and repeat for a button,
        // the first face alone for a label, unless it is kNone.
        if (auto* button = dynamic_cast<CWinAPIButton*>(row.control)) {
            button->SetFaces(row.faces[0], row.faces[1], row.faces[2]);
            button->SetCommandId(row.commandId);
            button->SetAutoRepeat(row.repeat);
            button->AddReceiver(this);
        } else if (auto* label = dynamic_cast<CWinAPILabel*>(row.control)) {
            if (row.faces[0] != kNone) label->SetBitmap(row.faces[0]);
        }
        row.control->SetTextColour(row.textColour);
        if (row.font.face) row.control->SetFont(row.font.height, row.font.width, 0, 0, row.font.weight, row.font.face);
        // Null leaves the text alone; the number fields get theirs further down.
        if (row.text) row.control->SetText(row.text);
    }

    title_.SetTextRect(10, 0, 90, 22);
    // Takes the flag's address, not its present value, so a later change of docked_ can be seen
    // without another call. The flag must outlive its use by title_.
    title_.SetDragLock(&docked_);

    // Each button gets its own pair of fonts, so the two share no handle.
    bidButton_.SetPartFonts(MakeFont(18, 7, 400), MakeFont(18, 7, 1000));
    askButton_.SetPartFonts(MakeFont(18, 7, 400), MakeFont(18, 7, 1200));
    // Both prices stay 0 until HandleRecord applies the first Prices record.
    bidButton_.SetPrice(0);
    askButton_.SetPrice(0);
    // Each button loses a lower inner corner. In the background's coordinates the bid's gap is 38
    // to 73 and the ask's 74 to 110, both from y 38 to 58; spread_ covers 38 to 109 and 39 to 58,
    // so it fits between them.
    SetTwoRectRegion(bidButton_.Window(), RECT{0, 0, 71, 36}, RECT{0, 36, 36, 56});  // room for the spread
    SetTwoRectRegion(askButton_.Window(), RECT{0, 0, 71, 36}, RECT{36, 36, 71, 56});
    spread_.SetSpread(0.00001);

    // Starting values. LoadValues below replaces the last three; the close percentage is not among
    // the saved values, so it is 100 at each start.
    const struct {
        CWinAPIEdit* edit;
        int digits;
        double value;
    } edits[] = {{&percent_, 0, 100}, {&volume_, 2, 1}, {&stopLoss_, 1, 0}, {&takeProfit_, 1, 0}};
    for (const auto& e : edits) {
        e.edit->SetDigits(e.digits);
        e.edit->SetValue(e.value);
    }
    for (CLabelWithValue* position : {&netPosition_, &openPosition_}) {
        position->SetDigits(position == &netPosition_ ? 1 : 2);
        position->SetBackgroundMode(OPAQUE);
        position->SetGrouping(1);
        position->SetValue(0);
        // netPosition_ spans 2 to 81 in the background while openPosition_ begins at 74. Text that
        // ends at 65 inside the label ends at 67 there, clear of the overlap.
        position->SetTextRect(2, 0, 65, 18);
        // DT_VCENTER works only together with DT_SINGLELINE.
        position->SetTextFormat(DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }

    dom_.SetOrderReceiver(this);
    // HandleRecord passes prices to the ladder only while this is on, so it has to agree with
    // ladderShown_ above.
    dom_.SetFeedEnabled(true);
    dom_.Refresh();

    // WindowProc tells the timers apart by these ids. The 50 ms poll bounds how long the busy look
    // outlasts a released lock, and the startup timer is killed at its first tick.
    SetTimer(window_, kWatchdogTimer, 1000, nullptr);
    SetTimer(window_, kBusyPollTimer, 50, nullptr);
    SetTimer(window_, kScrollResetTimer, 1000, nullptr);
    SetTimer(window_, kStartupTimer, 5000, nullptr);

    // Must follow the defaults above, which it overrides. A stored volume that reads as 0 becomes
    // 0.1, not the 1 set there.
    LoadValues();
    // Must come after LoadValues: run earlier, it would write the defaults over the symbol's saved
    // volume, stop-loss and take-profit.
    OnCommand(24);  // an id without an action: saves the values back

    SetMainRegion();
    Redraw();
}
