// The panel program: started by the bridge with
// "port symbol digits chartWindow [depthPort depthHost]".
#include <windows.h>

#include <cstdio>
#include <memory>

#include "common/scoped_win.h"
#include "panel/protocol/command_line.h"
#include "panel/app/quorvex_window.h"
#include "panel/app/startup.h"
#include "panel/settings/settings_store.h"

namespace {

constexpr int kExitBadCommandLine = 2;
constexpr int kExitNoChartWindow = 3;
constexpr UINT kLifelineCheckMs = 1000;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLineText, int) {
    SettingsPath() = "quorv.cfg";
    LoadSettings();

    const CommandLine commandLine = ParseCommandLine(commandLineText ? commandLineText : "");
    const std::string commandLineError = CommandLineError(commandLine);
    if (!commandLineError.empty()) {
        std::fprintf(stderr, "%s\n", commandLineError.c_str());
        return kExitBadCommandLine;
    }
    // The handle travels as a signed decimal of its 32 bits.
    HWND chart = reinterpret_cast<HWND>(static_cast<UINT_PTR>(static_cast<uint32_t>(commandLine.chartWindow)));
    if (!IsWindow(chart)) {
        std::fprintf(stderr, "QuorvexNew: %d is not a chart window\n", static_cast<int>(commandLine.chartWindow));
        return kExitNoChartWindow;
    }
    SetWindowLongA(chart, GWL_STYLE, static_cast<LONG>(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN));

    // Windows Sockets for the whole run: the link server and the ladder's
    // depth feed each take their own reference too, and this one is given
    // back last, once every thread that owns a socket has ended.
    ScopedWinsock winsock;
    ScopedBrush background(CreateSolidBrush(0xFFFFFF));  // outlives the panel window's class
    auto panel = std::make_unique<CQuorvexWindow>(commandLine.depthHost, commandLine.depthPort);
    SetChart(commandLine.digits, *panel, commandLine.symbol, chart);
    panel->SetLinkPort(commandLine.port);
    CreateControl(*panel, "Quorvex plug-in", 0, 0, 297, 413, chart, 0, WS_POPUP, instance, background.get(), false);
    panel->StartLink();  // started by the window's creation already, unless that failed
    ToggleDock(*panel);
    ShowWindow(panel->Window(), SW_SHOW);
    UpdateWindow(panel->Window());

    // The panel window dies unannounced when the process that owns its chart
    // ends: its timers go with it, so a thread timer checks that it still exists.
    HWND window = panel->Window();
    const UINT_PTR lifeline = SetTimer(nullptr, 0, kLifelineCheckMs, nullptr);
    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && !message.hwnd && message.wParam == lifeline) {
            if (!IsWindow(window)) PostQuitMessage(0);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    KillTimer(nullptr, lifeline);

    SaveSettings();
    panel->Stop();  // the link threads end before the controller is released
    panel.reset();  // stops the depth feed's thread with the ladder
    return static_cast<int>(message.wParam);  // Windows Sockets ends after this, with `winsock`
}
