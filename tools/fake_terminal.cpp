/*
 * Creates three nested windows on a dedicated thread and lets other threads change them. The
 * constructor returns only once that thread has its windows and message queue, so the handles can
 * be read at once. Later changes go as a private message to the main window, whose procedure runs
 * the passed function on the owning thread. The destructor ends the message loop and joins.
 */
#include "tools/fake_terminal.h"

#include "common/scoped_win.h"

namespace {

constexpr UINT kRunMessage = WM_APP + 7;  // wParam: the std::function to run
const char kMainClass[] = "QuorvexFakeTerminal";
const char kFrameClass[] = "QuorvexFakeChartFrame";
const char kChartClass[] = "QuorvexFakeChart";

LRESULT CALLBACK TerminalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kRunMessage:
        (*reinterpret_cast<const std::function<void()>*>(wParam))();
        return 0;
    case WM_CLOSE:
        return 0;  // only the owner ends the terminal
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void RegisterClassOnce(const char* name, HBRUSH background) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = TerminalWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    RegisterClassExA(&windowClass);  // a second terminal in the process reuses the class
}

}  // namespace

FakeTerminal::FakeTerminal(const Options& options) {
    ScopedKernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // std::thread copies `options`, so the new thread does not depend on the caller's object.
    thread_ = std::thread(&FakeTerminal::ThreadMain, this, options, ready.get());
    WaitForSingleObject(ready.get(), INFINITE);
}

FakeTerminal::~FakeTerminal() {
    // WM_QUIT makes GetMessageA return 0, which ends the loop in ThreadMain.
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
}

void FakeTerminal::ThreadMain(const Options& options, HANDLE ready) {
    threadId_ = GetCurrentThreadId();
    // A system colour stands in for a brush as its index plus one, since index 0 would read as no
    // brush.
    RegisterClassOnce(kMainClass, reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1));
    RegisterClassOnce(kFrameClass, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    RegisterClassOnce(kChartClass, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const DWORD visible = options.visible ? WS_VISIBLE : 0;
    main_ = CreateWindowExA(0, kMainClass, options.terminalTitle.c_str(), WS_OVERLAPPEDWINDOW | visible, options.x,
                            options.y, options.width, options.height, nullptr, nullptr, GetModuleHandleA(nullptr),
                            nullptr);
    frame_ = CreateWindowExA(0, kFrameClass, options.chartCaption.c_str(),
                             WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_CLIPCHILDREN, 8, 8, options.width - 40,
                             options.height - 80, main_, nullptr, GetModuleHandleA(nullptr), nullptr);
    // The caption takes part of the frame (860 x 560 by default), so the chart is sized from what
    // remains.
    RECT client = {};
    GetClientRect(frame_, &client);
    chart_ = CreateWindowExA(0, kChartClass, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, frame_,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
    SetEvent(ready);

    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Windows lets only the creating thread destroy a window, hence here and not in the
    // destructor; the children go with it.
    if (IsWindow(main_)) DestroyWindow(main_);
}

// SendMessageA blocks until the handler returns, so passing the address of a caller's temporary is
// enough.
void FakeTerminal::Run(const std::function<void()>& work) {
    SendMessageA(main_, kRunMessage, reinterpret_cast<WPARAM>(&work), 0);
}

void FakeTerminal::SetChartCaption(const std::string& caption) {
    Run([&] { SetWindowTextA(frame_, caption.c_str()); });
}

void FakeTerminal::SetTerminalTitle(const std::string& title) {
    Run([&] { SetWindowTextA(main_, title.c_str()); });
}

// chart_ is not cleared, so ChartWindow() keeps returning the old handle afterwards.
void FakeTerminal::DestroyChart() {
    Run([&] {
        if (IsWindow(chart_)) DestroyWindow(chart_);
    });
}
