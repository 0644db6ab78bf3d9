/*
 * Runs the push button, check box and price button from their window messages. WindowProc moves
 * state_ between normal and pressed, and a completed press goes through Release to the virtual
 * Click, which tells the receivers. Painting calls PaintBitmap and then PaintText, so the text
 * lies over the face; the derived classes override these steps and keep the base's mouse and timer
 * handling.
 */
#include "panel/widgets/button.h"

#include "panel/widgets/label.h"
#include "panel/widgets/text_line.h"
#include "panel/widgets/value_format.h"

namespace {

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeatMs = 500;
constexpr UINT kNextRepeatMs = 100;

}  // namespace

LRESULT CWinAPIButton::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PaintBitmap(dc);
        PaintText(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (state_ != kDisabled) {
            // Windows cancels leave tracking once WM_MOUSELEAVE is sent, so it is requested again
            // on each move. Without it a button held while the mouse leaves would stay pressed.
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
            TrackMouseEvent(&track);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (state_ != kDisabled) {
            state_ = kPressed;
            InvalidateRect(window, nullptr, FALSE);
            if (autoRepeat_) SetTimer(window, kRepeatTimer, kFirstRepeatMs, nullptr);
        }
        TakeFocusFromEdits();
        return 0;
    case WM_LBUTTONUP:
        // A mouse-up whose press began elsewhere, or whose button was disabled meanwhile, does not
        // click.
        if (state_ == kPressed) Release(true);
        return 0;
    case WM_MOUSELEAVE:
        if (state_ == kPressed) Release(false);
        return 0;
    case WM_TIMER:
        if (wParam != kRepeatTimer) return DefaultProc(window, message, wParam, lParam);
        if (state_ == kPressed) {
            // The same timer id replaces the 500 ms interval with 100 ms. A button released after
            // 750 ms has clicked at about 500, 600 and 700 ms, and clicks once more on release.
            SetTimer(window, kRepeatTimer, kNextRepeatMs, nullptr);
            Click();
        } else {
            // SetState does not stop the timer, so a button whose state the owner changed while it
            // was held stops repeating here.
            KillTimer(window, kRepeatTimer);
        }
        return 0;
    default:
        return DefaultProc(window, message, wParam, lParam);
    }
}

void CWinAPIButton::Release(bool click) {
    // State and timer are settled before Click, so a receiver that disables the button does not
    // have its change overwritten.
    state_ = kNormal;
    KillTimer(window_, kRepeatTimer);
    InvalidateRect(window_, nullptr, FALSE);
    if (click) Click();
}

void CWinAPIButton::Click() {
    // A receiver must not add another to this button from OnCommand: growing the vector can
    // invalidate this loop.
    for (CCommandReceiver* receiver : receivers_)
        if (receiver) receiver->OnCommand(commandId_);
}

void CWinAPIButton::PaintBitmap(HDC dc) {
    // SetState accepts any int, so the range is checked before it indexes faces_.
    if (state_ >= kNormal && state_ <= kDisabled) DrawBitmapAtOrigin(dc, faces_[state_].get());
}

void CWinAPIButton::SetFaces(int normal, int pressed, int disabled) {
    const int ids[3] = {normal, pressed, disabled};
    // instance_ is set when the control is created, so faces are loaded after that.
    for (int i = 0; i < 3; ++i) faces_[i].reset(LoadSkinBitmap(instance_, ids[i]));
}

void CWinAPICheckBox::PaintText(HDC dc) {
    if (text_.empty()) return;
    SetTextColor(dc, textColour_);
    ScopedSelect font(dc, font_.get());
    SetBkMode(dc, backgroundMode_);
    SetBkColor(dc, backgroundColour_);
    DrawTextLine(dc, text_, textRect_, textFormat_);
}

void CWinAPICheckBox::Click() {
    // Toggled before the base Click, so receivers that read Checked() see the new value.
    checked_ = !checked_;
    Redraw();
    CWinAPIButton::Click();
}

void CWinAPICheckBox::PaintBitmap(HDC dc) {
    DrawBitmapAtOrigin(dc, checked_ ? checkedFace_.get() : uncheckedFace_.get());
}

void CWinAPICheckBox::SetCheckFaces(int unchecked, int checked) {
    uncheckedFace_.reset(LoadSkinBitmap(instance_, unchecked));
    checkedFace_.reset(LoadSkinBitmap(instance_, checked));
}

int PriceButtonFace(int state, bool busyLook, double previousPrice, double price) {
    if (state == CWinAPIButton::kPressed || busyLook) return 1;
    // An unchanged price counts as rising. Face 2 is the slot SetFaces fills from its disabled
    // argument, so a price button's rising face goes there.
    return previousPrice <= price ? 2 : 0;
}

void CPriceButton::SetPrice(double price) {
    // Taken before the prices shift. With 1.2 then 1.1 the face is 0; a new price of 1.3 leaves
    // the pair 1.1 and 1.3, face 2, and so a redraw.
    const int face = PriceButtonFace(state_, busyLook_, previousPrice_, price_);
    previousPrice_ = price_;
    price_ = price;
    // Repainted only when its face or its text changes.
    if (PriceButtonFace(state_, busyLook_, previousPrice_, price_) != face) Redraw();
    SetText(FormatValue(price, digits_).value_or(kValueDoesNotFit));
}

LRESULT CPriceButton::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return CWinAPIButton::WindowProc(window, message, wParam, lParam);
    PaintThroughFrame(window, frame_, [this](HDC dc, const RECT&, bool) {
        PaintBitmap(dc);
        PaintText(dc);
    });
    return 0;
}

void CPriceButton::SetPartFonts(HFONT head, HFONT lastDigit) {
    headFont_.reset(head);
    lastDigitFont_.reset(lastDigit);
}

void CPriceButton::PaintBitmap(HDC dc) {
    DrawBitmapAtOrigin(dc, faces_[PriceButtonFace(state_, busyLook_, previousPrice_, price_)].get());
}

void CPriceButton::PaintText(HDC dc) {
    SetBkMode(dc, backgroundMode_);
    SetTextColor(dc, textColour_);
    if (text_ == kValueDoesNotFit) {  // too long to split: the placeholder, whole
        DrawTextWithFont(dc, font_.get(), text_, clientRect_, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        return;
    }
    const auto parts = PricePartsToDraw(text_, digits_);
    if (!parts) return;
    // The offsets build on each other, so the order of the three draws matters. In a 100 by 60
    // client area the last digit gets 2 to 96 across, the pips start at 23 and end at height 36,
    // and the head gets -4 to 31.
    RECT rect = clientRect_;
    rect.left += 2;
    rect.top += 2;
    rect.right -= 4;
    rect.bottom -= 2;
    DrawTextWithFont(dc, lastDigitFont_.get(), parts->last, rect, DT_SINGLELINE | DT_RIGHT);
    rect.left += 21;
    rect.bottom -= 22;
    DrawTextWithFont(dc, font_.get(), parts->pips, rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    rect.left -= 27;
    rect.right = rect.left + 35;
    DrawTextWithFont(dc, headFont_.get(), parts->head, rect, DT_SINGLELINE | DT_BOTTOM | DT_RIGHT);
}
