#pragma once
// The passive controls: a skin bitmap with an optional text, a number
// display, the title strip that drags the panel, the spread display and the
// ladder's price cell.
#include "panel/widgets/control.h"

class CWinAPILabel : public CWinAPIControl {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void PaintBitmap(HDC dc);
    // A hosted label draws itself at its place into its host's paint `dc`,
    // clipped to that place; the DC comes back as it was.
    void PaintInHost(HDC dc);
    // The host put this label's face in place from a kept image of it: counted as a paint.
    void CountHostedPaint() { ++paintCount_; }

    // Replaces the label's skin image with resource `id` of the module.
    void SetBitmap(int id);
    HBITMAP Bitmap() const { return bitmap_.get(); }

protected:
    ScopedBitmap bitmap_;  // owned; drawn at (0, 0) before the text
};

class CLabelWithValue : public CWinAPILabel {
public:
    virtual void SetValue(double value);
    virtual void SetGrouping(int grouping);
    virtual double GetValue();

    // Decimals of the shown value; takes effect at the next SetValue.
    void SetDigits(int digits);
    int Digits() const { return digits_; }

protected:
    double value_ = 0;
    int digits_ = 5;
    int grouping_ = 0;  // 1: thousands separators
};

class CWinApiMovingTitle : public CWinAPILabel {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // While *lock is true the title does not drag its parent (the docked panel).
    void SetDragLock(const bool* lock) { dragLock_ = lock; }

private:
    const bool* dragLock_ = nullptr;  // owned by the container
};

class CSpread : public CWinAPILabel {
public:
    void PaintText(HDC dc) override;
    // ask - bid in price units; shown in pips with one decimal.
    void SetSpread(double raw);
    void SetSpreadDigits(int digits) { digits_ = digits; }

private:
    double spread_ = 0;
    int digits_ = 5;
};

class CDomPrice : public CWinAPILabel {
public:
    void PaintText(HDC dc) override;
    void PaintBitmap(HDC dc) override;

    void SetPrice(bool marked, double price);
    void SetDigits(int digits) { digits_ = digits; }
    void SetMarkedBitmap(int id);
    // The fonts of the leading part and of the last digit; the cell's own font draws the pips.
    void SetPartFonts(HFONT head, HFONT lastDigit);
    bool Marked() const { return marked_; }
    double Price() const { return price_; }

private:
    ScopedBitmap markedBitmap_;  // owned
    double price_ = 0;
    int digits_ = 5;
    ScopedFont headFont_;       // owned
    ScopedFont lastDigitFont_;  // owned
    bool marked_ = false;
};

// Draws `text` with `font` selected only for this call.
void DrawTextWithFont(HDC dc, HFONT font, const std::string& text, RECT rect, UINT format);
// Draws a bitmap at (0, 0) in its own size; nothing for a null bitmap.
void DrawBitmapAtOrigin(HDC dc, HBITMAP bitmap);
