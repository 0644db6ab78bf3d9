#pragma once
// The base of every visible element: an owner-drawn control that owns one
// native window, and the one function that creates such windows.
#include <windows.h>

#include <string>

#include "common/scoped_win.h"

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
    // WM_PAINT messages the control's window has handled: a look for tests
    // and the load benchmark (also from another process: PaintCountMessage).
    unsigned PaintCount() const { return paintCount_; }

protected:
    friend HWND CreateControl(CWinAPIControl& control, const std::string& name, int x, int y, int width,
                              int height, HWND parent, DWORD exStyle, DWORD style, HINSTANCE instance,
                              HBRUSH brush, bool visible);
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
};

// Registers a window class called `name` (the first registration of a name
// stays), creates the control's window with that class and title, attaches
// the control to it, applies a text set earlier and calls OnCreated.
HWND CreateControl(CWinAPIControl& control, const std::string& name, int x, int y, int width, int height,
                   HWND parent, DWORD exStyle, DWORD style, HINSTANCE instance, HBRUSH brush, bool visible);

// The one window procedure of every control class.
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A registered message that every control answers with its PaintCount.
UINT PaintCountMessage();

// A window's title, at most 511 characters.
std::string GetWindowTextString(HWND window);
