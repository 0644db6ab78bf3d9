/*
 * Runs a real popup window and its message loop on the calling thread, so a test can wait on a
 * condition while messages are dispatched. The window procedure logs system commands in a map
 * shared by all hosts and keyed by handle, which SysCommands reads back.
 */
#include "tests/win32/support/gui.h"

#include <map>

namespace gui {

namespace {

std::map<HWND, std::vector<WPARAM>>& SysCommandLog() {
    static std::map<HWND, std::vector<WPARAM>> log;
    return log;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND) {
        // Logged only: skipping DefWindowProcA keeps a command such as SC_CLOSE from acting on the
        // host.
        SysCommandLog()[window].push_back(wParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void Pump(std::chrono::milliseconds duration) {
    PumpUntil([] { return false; }, duration);
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Tested before the timeout, so even a zero timeout gets one drain and one check.
        if (condition()) return true;
        // Unsigned subtraction survives tick wraparound: from 0xFFFFFFF0 to 0x10 gives 32 ms.
        if (GetTickCount() - start >= static_cast<DWORD>(timeout.count())) return false;
        // The 5 ms limit rechecks conditions that no message signals.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

HostWindow::HostWindow(int width, int height) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "QuorvexTestHost";
    RegisterClassExA(&windowClass);
    window_ = CreateWindowExA(0, "QuorvexTestHost", "controls under test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20,
                              20, width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    Pump(std::chrono::milliseconds(50));
}

HostWindow::~HostWindow() {
    SysCommandLog().erase(window_);
    DestroyWindow(window_);
    // The controls post WM_QUIT when they are destroyed: take it off the queue.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// With nothing logged, operator[] inserts an empty list; the reference lasts until the destructor
// erases it.
const std::vector<WPARAM>& HostWindow::SysCommands() const { return SysCommandLog()[window_]; }

COLORREF ScreenPixel(HWND window, int x, int y) {
    POINT point = {x, y};
    // The screen DC needs screen coordinates, and it also sees anything covering the window.
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

}  // namespace gui
