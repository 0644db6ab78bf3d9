/*
 * Drives one panel process as its terminal would: writes its settings, starts it on the fake
 * terminal's chart, waits until its window is docked, then connects the link. Tests then send
 * records and click controls, and judge the result by the panel's record log, its frames and its
 * window texts. The scratch folder is declared before the panel, so the process is ended before
 * its folder is deleted.
 */
#include "tests/win32/support/running_panel.h"

#include <algorithm>
#include <cstdio>

#include "tools/panel_driver.h"

namespace harness {

using namespace std::chrono_literals;

// The text must stay below 64 characters to keep the size and its last character: "CLOSE" becomes
// 5 letters, 58 zero bytes and '#'.
std::string Frame(const std::string& text) {
    std::string frame(64, '\0');
    frame.replace(0, text.size(), text);
    frame[63] = '#';
    return frame;
}

std::string WindowText(HWND window) {
    char text[256] = {};
    DWORD_PTR copied = 0;
    // The time limit keeps a hung panel from blocking the test; the text then stays empty.
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &copied);
    return text;
}

void SetWindowTextOf(HWND window, const std::string& text) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 2000, &result);
}

HWND EditOf(HWND field) { return FindWindowExA(field, nullptr, "Edit", nullptr); }

RunningPanel::RunningPanel(FakeTerminal& terminal, const std::string& settings, bool connect, int digits,
                           const std::string& depth)
    : terminal_(terminal) {
    // Written before the process starts, so the settings are there when it looks for them.
    if (!settings.empty()) {
        std::FILE* file = std::fopen(folder_.File("quorv.cfg").c_str(), "wb");
        std::fputs(settings.c_str(), file);
        std::fclose(file);
    }
    // With port 50123, 5 digits and chart 1024 this gives "50123 EURUSD 5 1024", followed by the
    // depth fields if there are some.
    panel_.emplace(std::to_string(port_) + " EURUSD " + std::to_string(digits) + " " +
                       std::to_string(terminal.ChartHandleNumber()) + (depth.empty() ? "" : " " + depth),
                   folder_);
    // Each poll stores the window it finds, so window_ is set for the control lookups once the
    // wait succeeds.
    WaitUntil([&] { return IsDockedIn(window_ = FindPanelWindow(), terminal.ChartWindow()); }, 15s);
    if (connect) link_.Connect(port_);
}

HWND RunningPanel::FindPanelWindow() const {
    for (HWND panel : panel_driver::FindControls(terminal_.ChartWindow(), "Quorvex plug-in")) {
        DWORD owner = 0;
        GetWindowThreadProcessId(panel, &owner);
        // The chart may hold panels of other processes, so the owner decides.
        if (owner == panel_->process().Id()) return panel;
    }
    return nullptr;
}

HWND RunningPanel::Control(const std::string& name, const std::string& parent) const {
    return panel_driver::FindControl(window_, name, parent);
}

HWND RunningPanel::NthControl(const std::string& name, std::size_t n) const {
    const auto controls = panel_driver::FindControls(window_, name);
    return n < controls.size() ? controls[n] : nullptr;
}

void RunningPanel::Click(const std::string& name, const std::string& parent) const {
    panel_driver::Click(Control(name, parent));
}

void RunningPanel::Click(HWND control) const { panel_driver::Click(control); }

bool RunningPanel::Send(const std::string& records) {
    // Taken before sending, or lines logged early would be missed. Each '#' ends a record and
    // stands for one expected log line: "A#B#" waits for two more.
    const std::size_t before = LogLines();
    const std::size_t count = static_cast<std::size_t>(std::count(records.begin(), records.end(), '#'));
    return link_.SendText(records) && WaitUntil([&] { return LogLines() >= before + count; }, 10s);
}

std::size_t RunningPanel::LogLines() const {
    const std::string log = panel_->RecordLog();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

std::string RunningPanel::NextFrame(std::chrono::milliseconds timeout) { return link_.Receive(64, timeout); }

std::string RunningPanel::ClickForFrame(HWND control, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Click(control);
        // A click that brings no frame within 400 ms is taken as ignored and repeated.
        const std::string frame = NextFrame(400ms);
        if (!frame.empty()) return frame;
    }
    return std::string();
}

bool RunningPanel::Close() {
    link_.SendText("CLOSE#");
    // A timeout yields an empty optional, which differs from 0 just as another exit code does.
    return panel_->process().WaitForExit(15s) == std::optional<DWORD>(0);
}

}  // namespace harness
