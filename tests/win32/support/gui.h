#pragma once
// In-process GUI test helpers: a host window for controls, message pumping,
// and a receiver that records the command ids it gets.
#include <windows.h>

#include <chrono>
#include <functional>
#include <vector>

#include "panel/widgets/control.h"

namespace gui {

// Dispatches this thread's messages for `duration`.
void Pump(std::chrono::milliseconds duration);
// Dispatches messages until `condition` holds or `timeout` passes.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// A visible top-level window that hosts the controls under test and
// records the WM_SYSCOMMAND messages it gets (without acting on them).
class HostWindow {
public:
    HostWindow(int width = 400, int height = 300);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND Handle() const { return window_; }
    const std::vector<WPARAM>& SysCommands() const;

private:
    HWND window_ = nullptr;
};

struct Click {
    int id;
    DWORD tick;  // GetTickCount when it arrived
};

class RecordingReceiver : public CCommandReceiver {
public:
    void OnCommand(int id) override { clicks.push_back({id, GetTickCount()}); }
    std::vector<Click> clicks;
};

// The colour of one pixel of a window as it is on the screen.
COLORREF ScreenPixel(HWND window, int x, int y);

}  // namespace gui
