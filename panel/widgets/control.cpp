/*
 * Gives the controls their shared text, colours, creation, message routing and redraws. A control
 * has its own window from CreateControl or is a place on another window from CreateHostedControl,
 * and Redraw chooses between the two. ControlWindowProc finds the object through the window's user
 * data and calls its virtual WindowProc, with DefaultProc as the fallback. While a Batch lives,
 * CHostedRedraws gathers the hosted places into one region and invalidates them together at its
 * end.
 */
#include "panel/widgets/control.h"

#include "panel/widgets/text_line.h"

void CWinAPIControl::SetText(const std::string& text) {
    if (text == text_) return;  // nothing to repaint: a quote or a refresh often repeats a text
    text_ = text;
    Redraw();
}

void CWinAPIControl::SetTextRect(int x, int y, int width, int height) {
    textRect_ = RECT{x, y, x + width, y + height};
}

// Unlike SetTextColour, this does not ask for a redraw, and neither do the background setters or
// SetFont; the change shows at the next paint.
void CWinAPIControl::SetTextFormat(UINT flags) { textFormat_ = flags; }

void CWinAPIControl::SetTextColour(COLORREF colour) {
    textColour_ = colour;
    Redraw();
}

void CWinAPIControl::SetBackgroundMode(int mode) { backgroundMode_ = mode; }

void CWinAPIControl::SetBackgroundColour(COLORREF colour) { backgroundColour_ = colour; }

void CWinAPIControl::SetFont(int height, int width, int escapement, int orientation, int weight,
                             const std::string& face) {
    font_.reset(CreateFontA(height, width, escapement, orientation, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_CHARACTER_PRECIS, CLIP_STROKE_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
}

// Replaces the whole style, so the caller must pass the bits to keep as well.
void CWinAPIControl::SetStyle(DWORD style) { SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(style)); }

void CWinAPIControl::Redraw() {
    // clientRect_ starts at 0,0 in the control's own window, while place_ is in the host's
    // coordinates. Before creation there is neither window nor host, so setters may be called
    // early.
    if (window_) InvalidateRect(window_, &clientRect_, FALSE);
    else if (host_) host_->Invalidate(place_);
}

LRESULT CWinAPIControl::DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Ends the thread's message loop, so destroying a control that leaves this message to
    // DefaultProc closes more than itself.
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // The empty BeginPaint and EndPaint pair validates the area; without it Windows would keep
        // sending WM_PAINT.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Nothing is erased, so pixels a control's own painting does not cover stay as they were.
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        TakeFocusFromEdits();
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void TakeFocusFromEdits() {
    const HWND focus = GetFocus();
    // Threads with attached input share one focus, so the focused window may belong to another
    // thread; it then keeps the focus.
    if (focus && GetWindowThreadProcessId(focus, nullptr) == GetCurrentThreadId()) SetFocus(nullptr);
}

LRESULT CWinAPIControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultProc(window, message, wParam, lParam);
}

void CWinAPIControl::PaintText(HDC dc) {
    if (text_.empty()) return;
    SetTextColor(dc, textColour_);
    ScopedSelect font(dc, font_.get());
    SetBkMode(dc, backgroundMode_);
    DrawTextLine(dc, text_, textRect_, textFormat_);
}

void CWinAPIControl::OnCreated() {}

CWinAPIControl::~CWinAPIControl() {
    // The window may outlive the object. Clearing the pointer sends later messages to
    // DefWindowProcA, and the comparison keeps a window now tied to another control untouched.
    if (window_ && IsWindow(window_) &&
        GetWindowLongPtrA(window_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
}

HWND CreateControl(CWinAPIControl& control, const std::string& name, int x, int y, int width, int height,
                   HWND parent, DWORD exStyle, DWORD style, HINSTANCE instance, HBRUSH brush, bool visible) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = ControlWindowProc;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // A class brush may be a system colour index plus one in place of a real brush.
    windowClass.hbrBackground = brush ? brush : reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = name.c_str();
    RegisterClassExA(&windowClass);  // a name registered before keeps its class: same procedure

    control.cursor_ = windowClass.hCursor;
    if (brush) control.classBrush_ = brush;

    HWND window = CreateWindowExA(exStyle, name.c_str(), name.c_str(), style, x, y, width, height, parent,
                                  nullptr, nullptr, nullptr);
    control.window_ = window;
    control.parentWindow_ = parent;
    control.instance_ = instance;
    if (!window) return nullptr;
    // Messages sent during CreateWindowExA find no pointer yet and get default handling, so a
    // control does its setup in OnCreated, not in WM_CREATE.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));

    GetClientRect(window, &control.clientRect_);
    // Overwrites an earlier text rectangle, so SetTextRect belongs after creation or in OnCreated.
    control.textRect_ = control.clientRect_;
    UpdateWindow(window);
    ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
    control.SetText(control.text_);
    control.OnCreated();
    return window;
}

void CHostedRedraws::Invalidate(const RECT& place) {
    if (!window_) return;
    if (depth_ == 0) {
        InvalidateRect(window_, &place, FALSE);
        return;
    }
    ScopedRegion added(CreateRectRgnIndirect(&place));
    if (!added) {
        InvalidateRect(window_, &place, FALSE);  // no region to gather in: at once, never lost
        return;
    }
    if (!pending_) pending_ = std::move(added);
    else if (CombineRgn(pending_.get(), pending_.get(), added.get(), RGN_OR) == ERROR) InvalidateRect(window_, &place, FALSE);
}

CHostedRedraws::Batch::~Batch() {
    // The decrement must run even with nothing pending. With nested batches only the outermost,
    // which brings the depth to 0, invalidates.
    if (--redraws_.depth_ > 0 || !redraws_.pending_) return;
    const ScopedRegion pending = std::move(redraws_.pending_);
    if (redraws_.window_) InvalidateRgn(redraws_.window_, pending.get(), FALSE);
}

void CreateHostedControl(CWinAPIControl& control, CHostedRedraws& host, int x, int y, int width, int height,
                         HINSTANCE instance) {
    control.host_ = &host;
    control.parentWindow_ = host.Window();
    control.instance_ = instance;
    // A 50 by 20 control at 10,10 gets the place 10,10 to 60,30 and the client rectangle 0,0 to
    // 50,20.
    control.place_ = RECT{x, y, x + width, y + height};
    control.clientRect_ = RECT{0, 0, width, height};
    control.textRect_ = control.clientRect_;
    control.Redraw();
    control.OnCreated();
}

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<CWinAPIControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!control) return DefWindowProcA(window, message, wParam, lParam);
    // The last message a window receives. It is handled here, not passed to WindowProc, and
    // afterwards neither window nor control refers to the other.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        control->window_ = nullptr;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // Counted before dispatch, so classes that override WindowProc are counted too.
    if (message == WM_PAINT) ++control->paintCount_;
    else if (message != WM_NULL && message == PaintCountMessage()) return static_cast<LRESULT>(control->paintCount_);
    return control->WindowProc(window, message, wParam, lParam);
}

HBITMAP LoadSkinBitmap(HINSTANCE instance, int id) {
    return static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

UINT PaintCountMessage() {
    // Registration gives 0 on failure, the same value as WM_NULL, which is why ControlWindowProc
    // rules out WM_NULL before comparing.
    static const UINT message = RegisterWindowMessageA("QuorvexControlPaintCount");
    return message;
}

std::string GetWindowTextString(HWND window) {
    // Holds 511 characters and the closing zero; longer text is cut. The zeroed buffer yields an
    // empty string when nothing is read.
    char buffer[512] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}
