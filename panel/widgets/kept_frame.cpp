/*
 * Keeps one memory device context and its bitmap between paints and remakes them only when the
 * size changes, which also ends earlier Bits pointers.
 */
#include "panel/widgets/kept_frame.h"

CKeptFrame::~CKeptFrame() { Release(); }

void CKeptFrame::Release() {
    if (dc_) SelectObject(dc_.get(), defaultBitmap_);  // the bitmap is freed unselected
    dc_.reset();
    bitmap_.reset();
    bits_ = nullptr;
    width_ = height_ = 0;
}

HDC CKeptFrame::Get(HDC window, int width, int height) {
    if (dc_ && width == width_ && height == height_) return dc_.get();
    // Comes before the size check, so an empty window drops its old frame too.
    Release();
    if (width <= 0 || height <= 0) return nullptr;
    ScopedMemoryDc dc(CreateCompatibleDC(window));
    if (!dc) return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedBitmap bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return nullptr;
    // Members are set only once everything is made: an earlier failure leaves the frame empty, and
    // the next call tries again.
    defaultBitmap_ = SelectObject(dc.get(), bitmap.get());
    bitmap_ = std::move(bitmap);
    dc_ = std::move(dc);
    bits_ = static_cast<uint32_t*>(bits);
    width_ = width;
    height_ = height;
    return dc_.get();
}
