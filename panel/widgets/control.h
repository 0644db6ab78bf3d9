#pragma once
// The base of every visible element: an owner-drawn control that owns one
// native window, and the one function that creates such windows. A control
// may also live without a window of its own, hosted in a place of another
// control's window, which draws it in its own paint (CreateHostedControl):
// a block of cells that change together then costs one window paint.
#include <windows.h>

#include <string>

#include "common/scoped_win.h"

// The redraws of the controls hosted in one window. Outside a batch each
// invalidates its place at once; within one they gather into one region,
// invalidated when the outermost batch ends: a refresh that changes many
// hosted controls costs the window system one call instead of one each.
class CHostedRedraws {
public:
    HWND Window() const { return window_; }
    void SetWindow(HWND window) { window_ = window; }
    void Invalidate(const RECT& place);

    class Batch {
    public:
        explicit Batch(CHostedRedraws& redraws) : redraws_(redraws) { ++redraws_.depth_; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        CHostedRedraws& redraws_;
    };

private:
    HWND window_ = nullptr;  // not owned
    int depth_ = 0;          // batches open
    ScopedRegion pending_;   // within a batch: the places to invalidate, or null for none
};

// Receives the command ids that buttons send when clicked.
class CCommandReceiver {
public:
    virtual void OnCommand(int id) = 0;

protected:
    ~CCommandReceiver() = default;
};

class CWinAPIControl {
public:
    CWinAPIControl() = default;
    CWinAPIControl(const CWinAPIControl&) = delete;
    CWinAPIControl& operator=(const CWinAPIControl&) = delete;

    // Virtual slots, in this order; derived classes append theirs.
    virtual void SetText(const std::string& text);
    virtual void SetTextRect(int x, int y, int width, int height);
    virtual void SetTextFormat(UINT flags);
    virtual void SetTextColour(COLORREF colour);
    virtual void SetBackgroundMode(int mode);
    virtual void SetBackgroundColour(COLORREF colour);
    virtual void SetFont(int height, int width, int escapement, int orientation, int weight,
                         const std::string& face);
    virtual void SetStyle(DWORD style);
    virtual void Redraw();
    virtual LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void PaintText(HDC dc);
    virtual void OnCreated();
    // Frees the font; detaches from a window that outlives the object, so
    // that its late messages go to the default procedure.
    virtual ~CWinAPIControl();

    HWND Window() const { return window_; }
    HWND ParentWindow() const { return parentWindow_; }
    HINSTANCE Instance() const { return instance_; }
    HCURSOR Cursor() const { return cursor_; }
    HBRUSH ClassBrush() const { return classBrush_; }
    const std::string& Text() const { return text_; }
    const RECT& TextRect() const { return textRect_; }
    // WM_PAINT messages the control's window has handled, or for a hosted
    // control the host's paints that drew it: a look for tests and the load
    // benchmark (also from another process: PaintCountMessage).
    unsigned PaintCount() const { return paintCount_; }
    // A hosted control's window and its place there, in the host's client
    // coordinates; null and empty for a control with a window of its own.
    HWND Host() const { return host_ ? host_->Window() : nullptr; }
    const RECT& Place() const { return place_; }

protected:
    friend HWND CreateControl(CWinAPIControl& control, const std::string& name, int x, int y, int width,
                              int height, HWND parent, DWORD exStyle, DWORD style, HINSTANCE instance,
                              HBRUSH brush, bool visible);
    friend void CreateHostedControl(CWinAPIControl& control, CHostedRedraws& host, int x, int y, int width,
                                    int height, HINSTANCE instance);
    friend LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    int backgroundMode_ = TRANSPARENT;
    HWND window_ = nullptr;
    HWND parentWindow_ = nullptr;
    HINSTANCE instance_ = nullptr;
    HCURSOR cursor_ = nullptr;      // shared system cursor, not owned
    HBRUSH classBrush_ = nullptr;   // owned by whoever passed it to CreateControl
    std::string text_;
    ScopedFont font_;               // owned; replaced by SetFont
    RECT clientRect_ = {};
    RECT textRect_ = {};
    UINT textFormat_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    COLORREF textColour_ = 0;
    COLORREF backgroundColour_ = 0xFFFFFF;
    unsigned paintCount_ = 0;  // window thread only
    CHostedRedraws* host_ = nullptr;  // hosted: the redraws of the window that draws it, not owned
    RECT place_ = {};          // hosted: where in the host's client area
};

// Registers a window class called `name` (the first registration of a name
// stays), creates the control's window with that class and title, attaches
// the control to it, applies a text set earlier and calls OnCreated.
HWND CreateControl(CWinAPIControl& control, const std::string& name, int x, int y, int width, int height,
                   HWND parent, DWORD exStyle, DWORD style, HINSTANCE instance, HBRUSH brush, bool visible);

// Hosts `control` at (x, y) of the client area of `host`'s window, in the
// given size: it gets no window, its Redraw invalidates that place through
// `host`, and the host's paint draws it (CWinAPILabel::PaintInHost). Bitmaps
// come from `instance`.
void CreateHostedControl(CWinAPIControl& control, CHostedRedraws& host, int x, int y, int width, int height,
                         HINSTANCE instance);

// Skin bitmap `id` of `instance`'s resources, as a device-independent
// bitmap: under Wine a device-dependent one (LoadBitmap's) costs three
// server requests each time it is drawn. Null when there is none.
HBITMAP LoadSkinBitmap(HINSTANCE instance, int id);

// What a mouse button pressed on a control does to the keyboard focus: it
// leaves the edit fields. Only a focus that one of this thread's windows holds
// is taken: a docked panel shares its input state with the chart, and taking
// the chart's focus would make every click wait for the terminal's window
// thread to answer its WM_KILLFOCUS, and leave the chart without the keyboard.
void TakeFocusFromEdits();

// The one window procedure of every control class.
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A registered message that every control answers with its PaintCount.
UINT PaintCountMessage();

// A window's title, at most 511 characters.
std::string GetWindowTextString(HWND window);
