/*
 * Draws the passive controls in two layers, the face bitmap and then the text over it. A control's
 * own WM_PAINT and a host's paint both run the same virtual pair, PaintBitmap and PaintText, so a
 * derived class changes its look in one place. The value setters format with the digits held at
 * that moment and pass the result to SetText; digits and grouping are therefore set before the
 * value.
 */
#include "panel/widgets/label.h"

#include "panel/widgets/text_line.h"
#include "panel/widgets/value_format.h"

void DrawTextWithFont(HDC dc, HFONT font, const std::string& text, RECT rect, UINT format) {
    ScopedSelect selected(dc, font);
    DrawTextLine(dc, text, rect, format);
}

void DrawBitmapAtOrigin(HDC dc, HBITMAP bitmap) {
    // Copied from one memory device context kept for every draw: DrawState
    // makes and frees one each time, which costs more than the copy itself.
    // Window thread only, like all painting.
    static const ScopedMemoryDc source(CreateCompatibleDC(nullptr));
    BITMAP size = {};
    if (!bitmap || !source || !GetObjectA(bitmap, sizeof size, &size)) return;
    // Selected for this copy only: GDI lets a bitmap be in one device context at a time, and a
    // selected one cannot be deleted.
    const ScopedSelect selected(source.get(), bitmap);
    BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, source.get(), 0, 0, SRCCOPY);
}

LRESULT CWinAPILabel::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        GetClientRect(window, &clientRect_);
        PaintBitmap(dc);
        PaintText(dc);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefaultProc(window, message, wParam, lParam);
    }
}

void CWinAPILabel::PaintInHost(HDC dc) {
    ++paintCount_;
    const int saved = SaveDC(dc);
    // The clip rectangle below is in shifted coordinates, so the shift comes first: for a place at
    // (40, 20) the drawing's (0, 0) lands there in the host.
    OffsetViewportOrgEx(dc, place_.left, place_.top, nullptr);
    IntersectClipRect(dc, 0, 0, clientRect_.right, clientRect_.bottom);
    PaintBitmap(dc);
    PaintText(dc);
    RestoreDC(dc, saved);
}

void CWinAPILabel::PaintBitmap(HDC dc) { DrawBitmapAtOrigin(dc, bitmap_.get()); }

void CWinAPILabel::SetBitmap(int id) {
    // An id without a bitmap leaves the label with no skin, and only the text is drawn.
    bitmap_.reset();
    bitmap_.reset(LoadSkinBitmap(instance_, id));
}

void CLabelWithValue::SetValue(double value) {
    // Kept even when the placeholder is shown instead, so GetValue still returns what was set.
    value_ = value;
    std::string text = FormatValue(value, digits_).value_or(kValueDoesNotFit);
    if (grouping_ == 1) text = GroupThousands(text);
    SetText(text);
}

void CLabelWithValue::SetGrouping(int grouping) { grouping_ = grouping; }

double CLabelWithValue::GetValue() { return value_; }

void CLabelWithValue::SetDigits(int digits) { digits_ = digits; }

LRESULT CWinApiMovingTitle::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_MOUSEMOVE) return CWinAPILabel::WindowProc(window, message, wParam, lParam);
    const bool locked = dragLock_ && *dragLock_;
    if (!locked && (wParam & MK_LBUTTON)) {
        // The system's move loop takes the mouse capture itself, so one held here is let go first.
        ReleaseCapture();
        PostMessageA(parentWindow_, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);  // the system drags the panel
    }
    return 0;
}

void CSpread::SetSpread(double raw) {
    spread_ = raw;
    SetText(SpreadText(raw, digits_));
}

void CSpread::PaintText(HDC dc) {
    if (text_.empty()) return;
    SetTextColor(dc, textColour_);
    SetBkMode(dc, backgroundMode_);
    ScopedSelect font(dc, font_.get());
    DrawTextLine(dc, text_, clientRect_, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CDomPrice::SetPrice(bool marked, double price) {
    if (marked != marked_) Redraw();  // another face; the text repaints itself when it changes
    marked_ = marked;
    price_ = price;
    SetText(FormatValue(price, digits_).value_or(kValueDoesNotFit));
}

void CDomPrice::SetMarkedBitmap(int id) { markedBitmap_.reset(LoadSkinBitmap(instance_, id)); }

void CDomPrice::SetPartFonts(HFONT head, HFONT lastDigit) {
    // Takes ownership of both handles: the caller must not delete them or pass one handle twice.
    headFont_.reset(head);
    lastDigitFont_.reset(lastDigit);
}

void CDomPrice::PaintBitmap(HDC dc) { DrawBitmapAtOrigin(dc, marked_ ? markedBitmap_.get() : bitmap_.get()); }

void CDomPrice::PaintText(HDC dc) {
    SetBkMode(dc, backgroundMode_);
    SetTextColor(dc, marked_ ? RGB(0x6C, 0x6C, 0x6C) : textColour_);
    if (text_ == kValueDoesNotFit) {  // too long to split: the placeholder, whole
        DrawTextWithFont(dc, headFont_.get(), text_, clientRect_, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        return;
    }
    const auto parts = PricePartsToDraw(text_, digits_);
    if (!parts) return;
    RECT rect = clientRect_;
    rect.left += 2;
    rect.right -= 6;
    // Two extra pixels of height lower the vertically centred parts by one; the last digit, drawn
    // without DT_VCENTER, stays at the top.
    rect.bottom += 2;
    // Laid out from right to left: in a cell 60 wide the last digit ends at 51, the pips at 44 and
    // the head at 28.
    if (marked_ && digits_ != 2 && digits_ != 4) {  // a quote with a fractional pip
        rect.right -= 3;
        DrawTextWithFont(dc, lastDigitFont_.get(), parts->last, rect, DT_SINGLELINE | DT_RIGHT);
        rect.right -= 7;
        DrawTextWithFont(dc, font_.get(), parts->pips, rect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        rect.right -= 16;
        DrawTextWithFont(dc, headFont_.get(), parts->head, rect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    } else {
        // In the same cell, head and pips end together at 44 and the last digit at 51.
        rect.right -= 10;
        DrawTextWithFont(dc, headFont_.get(), parts->head + parts->pips, rect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        rect.right += 7;
        DrawTextWithFont(dc, lastDigitFont_.get(), parts->last, rect, DT_SINGLELINE | DT_RIGHT);
    }
}
