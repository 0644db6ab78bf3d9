#pragma once
// One real panel process on a chart of a fake terminal, connected as the
// bridge connects, with the means to click its controls and read its frames.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/win32/support/harness.h"
#include "tools/fake_terminal.h"

namespace harness {

// The 64-byte frame an order command travels in.
std::string Frame(const std::string& text);
// A window's text, asked of its own thread: an edit of another process keeps it there.
std::string WindowText(HWND window);
// Replaces a window's text through its own thread, as typing would.
void SetWindowTextOf(HWND window, const std::string& text);
// The native edit inside a numeric field.
HWND EditOf(HWND field);

class RunningPanel {
public:
    // `settings`: the content of "quorv.cfg" at start; `digits`: of the symbol;
    // `depth`: the command line's depth fields, "port host" (empty: none).
    explicit RunningPanel(FakeTerminal& terminal, const std::string& settings = "", bool connect = true,
                          int digits = 5, const std::string& depth = "");

    HWND Control(const std::string& name, const std::string& parent = "") const;
    // The n-th control of that class, in window order.
    HWND NthControl(const std::string& name, std::size_t n) const;
    void Click(const std::string& name, const std::string& parent = "") const;
    void Click(HWND control) const;
    // Sends records and waits until the panel has handled them all.
    bool Send(const std::string& records);
    std::size_t LogLines() const;
    std::string NextFrame(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Clicks until the control's order frame arrives: right after an answer
    // the panel is free once its next busy poll has run, which a busy machine delays.
    std::string ClickForFrame(HWND control, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string ClickForFrame(const std::string& name) { return ClickForFrame(Control(name)); }
    // "CLOSE", and the process ends with exit code 0.
    bool Close();

    FakeTerminal& terminal_;
    ScratchFolder folder_;
    int port_ = FreePort();
    std::optional<Panel> panel_;
    HWND window_ = nullptr;
    LinkClient link_;

private:
    HWND FindPanelWindow() const;
};

}  // namespace harness
