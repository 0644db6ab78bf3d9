#pragma once
// A 32-bit top-down bitmap in a memory device context, kept from paint to
// paint: a control draws into it and puts what changed on the screen in one
// BitBlt. Text drawn there comes from the glyphs the system keeps for its
// font, which drawing straight into a window's device context under Wine
// does not always use: a price button rendered its digits again each paint.
// Window thread only, like all painting.
#include <windows.h>

#include <cstdint>

#include "common/scoped_win.h"

class CKeptFrame {
public:
    CKeptFrame() = default;
    CKeptFrame(const CKeptFrame&) = delete;
    CKeptFrame& operator=(const CKeptFrame&) = delete;
    ~CKeptFrame();

    // The frame's device context, `width` × `height` pixels, made like
    // `window` at the first call (again if the size changed); null if it
    // cannot be made.
    HDC Get(HDC window, int width, int height);
    // Its pixels, row by row from the top; null before Get made it.
    uint32_t* Bits() const { return bits_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    void Release();

    ScopedMemoryDc dc_;
    ScopedBitmap bitmap_;
    HGDIOBJ defaultBitmap_ = nullptr;  // the memory DC's own, put back before the bitmap goes
    uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Paints `window` through `frame`: `draw(dc, area, framed)` draws the update
// area `area` (at least) into the frame, and that area goes to the screen in
// one BitBlt. Without a frame (no memory for it), `draw` draws into the
// window's own DC, `framed` false.
template <typename Draw>
void PaintThroughFrame(HWND window, CKeptFrame& frame, Draw&& draw) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const RECT& area = paint.rcPaint;
    if (HDC drawn = frame.Get(dc, client.right, client.bottom)) {
        draw(drawn, area, true);
        BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, drawn, area.left, area.top,
               SRCCOPY);
    } else {
        draw(dc, area, false);
    }
    EndPaint(window, &paint);
}
