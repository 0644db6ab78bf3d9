#pragma once
// The terminal's windows, as the panel sees them: a main window whose title
// starts with the terminal number, a chart frame captioned like "EURUSD,H1",
// and the chart window inside it. They live on a thread of their own that
// pumps messages, since the panel docks into the chart from another process.
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

class FakeTerminal {
public:
    struct Options {
        std::string terminalTitle = "1024: Demo account - fake terminal";
        std::string chartCaption = "EURUSD,H1";
        int x = 40, y = 40, width = 900, height = 640;
        bool visible = true;
    };

    explicit FakeTerminal(const Options& options);
    FakeTerminal() : FakeTerminal(Options()) {}
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    HWND MainWindow() const { return main_; }
    HWND ChartFrame() const { return frame_; }
    HWND ChartWindow() const { return chart_; }
    // The chart handle as the expert advisor passes it on: a signed 32-bit number.
    int ChartHandleNumber() const { return static_cast<int>(reinterpret_cast<UINT_PTR>(chart_)); }

    // Runs `work` on the windows' thread and waits for it.
    void Run(const std::function<void()>& work);
    void SetChartCaption(const std::string& caption);
    void SetTerminalTitle(const std::string& title);
    void DestroyChart();

private:
    void ThreadMain(const Options& options, HANDLE ready);

    std::thread thread_;
    DWORD threadId_ = 0;
    HWND main_ = nullptr;
    HWND frame_ = nullptr;
    HWND chart_ = nullptr;
};
