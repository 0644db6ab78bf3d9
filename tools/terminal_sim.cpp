// The terminal simulator: plays the terminal and its expert advisor for the
// panel. It opens fake terminal windows, loads the bridge from its
// experts\libraries folder, starts the panel through it, streams quotes and
// positions, prints every order command it reads and answers each with "U".
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "panel/protocol/numbers.h"
#include "tools/console_tool.h"
#include "tools/fake_terminal.h"
#include "tools/panel_driver.h"

namespace {

struct Options {
    std::string symbol = "EURUSD";
    int digits = 5;
    double ticksPerSecond = 4;
    double seconds = 30;  // 0: until Ctrl-C
    std::string depthHost;
    int depthPort = 0;
    int answerDelayMs = 250;
    double startPrice = 1.10000;
    unsigned seed = 1;
    bool undock = false;       // float the panel on the desktop, where it can be seen
    double clickAskEvery = 0;  // seconds; click the ask button this often, as a trader would
    double scrollLadderAt = 0;  // seconds; click the ladder's upper scroll cell twice then
    double armLadderAt = 0;     // seconds; point at a bid row's volume cell with Ctrl held, for two seconds
};

void PrintUsage() {
    std::puts(
        "usage: terminal_sim [--symbol S] [--digits N] [--rate TICKS_PER_S] [--duration SECONDS]\n"
        "                    [--depth-host HOST] [--depth-port PORT] [--answer-delay MS]\n"
        "                    [--price START] [--seed N] [--undock 1] [--click-ask-every SECONDS]\n"
        "                    [--scroll-ladder-at SECONDS] [--arm-ladder-at SECONDS]\n"
        "Runs from a folder whose experts\\libraries holds quorbridge.dll and QuorvexNew.exe.");
}

bool ParseOptions(int argc, char** argv, Options& options) {
    const bool known = ForEachOption(argc, argv, [&options](const std::string& name, const std::string& value) {
        if (name == "--symbol") options.symbol = value;
        else if (name == "--digits") options.digits = std::atoi(value.c_str());
        else if (name == "--rate") options.ticksPerSecond = ReadReal(value);
        else if (name == "--duration") options.seconds = ReadReal(value);
        else if (name == "--depth-host") options.depthHost = value;
        else if (name == "--depth-port") options.depthPort = std::atoi(value.c_str());
        else if (name == "--answer-delay") options.answerDelayMs = std::atoi(value.c_str());
        else if (name == "--price") options.startPrice = ReadReal(value);
        else if (name == "--seed") options.seed = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (name == "--undock") options.undock = value == "1";
        else if (name == "--click-ask-every") options.clickAskEvery = ReadReal(value);
        else if (name == "--scroll-ladder-at") options.scrollLadderAt = ReadReal(value);
        else if (name == "--arm-ladder-at") options.armLadderAt = ReadReal(value);
        else return false;
        return true;
    });
    if (!known) return false;
    return options.ticksPerSecond > 0 && options.digits >= 0 && options.digits <= 8;
}

void PressCtrl(bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_CONTROL;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

// The cursor to the middle of `control`, through the input queue as a hand moves it.
void PointAt(HWND control) {
    RECT rect = {};
    GetWindowRect(control, &rect);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = ((rect.left + rect.right) / 2 * 65536 + width / 2) / width;
    input.mi.dy = ((rect.top + rect.bottom) / 2 * 65536 + height / 2) / height;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

// Quotes that wander like a quiet market: a random walk in points, a spread of 1 to 3 pips.
class QuoteWalk {
public:
    QuoteWalk(const Options& options)
        : digits_(options.digits), point_(std::pow(10.0, -options.digits)), bid_(options.startPrice),
          random_(options.seed) {}

    std::string Next() {
        std::uniform_int_distribution<int> step(-3, 3);
        std::uniform_int_distribution<int> spread(10, 30);
        bid_ += step(random_) * point_;
        const double ask = bid_ + spread(random_) * point_ / (digits_ % 2 == 1 ? 1.0 : 10.0);
        return "P;" + FormatFixed(bid_, digits_) + ";" + FormatFixed(ask, digits_) + "#";
    }

    std::string Positions() {
        std::uniform_int_distribution<int> lots(-20, 20);
        return "N;" + FormatFixed(lots(random_) / 10.0, 1) + "#V;" + FormatFixed(std::abs(lots(random_)) / 10.0, 2) +
               "#";
    }

private:
    int digits_;
    double point_;
    double bid_;
    std::mt19937 random_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StopOnConsoleControl();

    FakeTerminal::Options windows;
    windows.chartCaption = options.symbol + ",H1";
    FakeTerminal terminal(windows);

    const std::string libraryPath = ProgramFolder() + "\\experts\\libraries\\quorbridge.dll";
    HMODULE library = LoadLibraryA(libraryPath.c_str());
    quorbridge::Api bridge;
    if (!library || !bridge.Load(library)) {
        std::printf("cannot load %s\n", libraryPath.c_str());
        return 1;
    }
    if (bridge.WSAStart() != 0) std::puts("WSAStart failed");
    const int port = bridge.GetPort();
    std::printf("port %d\n", port);
    bridge.RunScript(0, port, options.symbol.c_str(), options.digits, terminal.ChartHandleNumber(),
                     options.depthHost.c_str(), options.depthPort);

    using Clock = std::chrono::steady_clock;
    int feed = 0;
    for (const auto deadline = Clock::now() + std::chrono::seconds(30); !feed && Clock::now() < deadline;) {
        feed = bridge.OpenFeed(port);
        if (!feed) Sleep(100);
    }
    if (!feed) {
        std::puts("the panel did not answer");
        FreeLibrary(library);
        return 1;
    }
    std::printf("connected: feed %d\n", feed);

    QuoteWalk quotes(options);
    const auto tickPeriod = std::chrono::duration<double>(1.0 / options.ticksPerSecond);
    const auto start = Clock::now();
    auto nextTick = start;
    auto nextPositions = start;
    Clock::time_point answerAt{};
    bool answerPending = false;
    int orders = 0;
    bridge.SendData(quotes.Next().c_str(), feed);

    HWND panel = nullptr;
    for (const auto deadline = Clock::now() + std::chrono::seconds(10); !panel && Clock::now() < deadline; Sleep(50))
        panel = panel_driver::FindDockedPanel(terminal.ChartWindow());
    if (options.undock && panel) {
        Sleep(300);
        panel_driver::Click(panel_driver::FindControl(panel, "LinkPlugin"));
        std::puts("undocked the panel");
    }
    bool ladderScrolled = options.scrollLadderAt <= 0;
    bool ladderArmed = options.armLadderAt <= 0;
    Clock::time_point ctrlUpAt{};
    bool ctrlHeld = false;
    const auto clickPeriod = std::chrono::duration<double>(options.clickAskEvery);
    auto nextClick = start + std::chrono::duration_cast<Clock::duration>(clickPeriod);

    while (!StopRequested() && (options.seconds <= 0 || Clock::now() - start < std::chrono::duration<double>(options.seconds))) {
        const auto now = Clock::now();
        if (now >= nextTick) {
            bridge.SendData(quotes.Next().c_str(), feed);
            nextTick += std::chrono::duration_cast<Clock::duration>(tickPeriod);
        }
        if (now >= nextPositions) {
            bridge.SendData(quotes.Positions().c_str(), feed);
            nextPositions += std::chrono::seconds(1);
        }
        while (bridge.IsReadyToRead(feed)) {
            const std::string command = bridge.ReadData(feed);
            if (command.empty()) break;  // the panel closed the link
            std::printf("order: %s\n", command.c_str());
            ++orders;
            answerPending = true;
            answerAt = Clock::now() + std::chrono::milliseconds(options.answerDelayMs);
        }
        if (options.clickAskEvery > 0 && now >= nextClick) {
            nextClick += std::chrono::duration_cast<Clock::duration>(clickPeriod);
            if (panel) {
                std::puts("clicking the ask button");
                panel_driver::Click(panel_driver::FindControl(panel, "askBt"));
            }
        }
        if (!ladderScrolled && now - start >= std::chrono::duration<double>(options.scrollLadderAt)) {
            ladderScrolled = true;
            const auto cells = panel ? panel_driver::FindControls(panel, "domCenterTop") : std::vector<HWND>();
            if (!cells.empty()) {
                panel_driver::Click(cells.front());  // the upper cell: one ask row more
                panel_driver::Click(cells.front());
                std::puts("scrolled the ladder");
            }
        }
        if (!ladderArmed && now - start >= std::chrono::duration<double>(options.armLadderAt)) {
            ladderArmed = true;
            // A bid row below the bid whatever the split: its volume cell would place a limit buy.
            if (HWND cell = panel ? panel_driver::FindControl(panel, "domMainL_10") : nullptr) {
                PointAt(cell);
                Sleep(300);  // Ctrl after the move: a pointer move under Wine forgets an injected Ctrl
                PressCtrl(true);
                ctrlHeld = true;
                ctrlUpAt = Clock::now() + std::chrono::seconds(2);
                std::puts("armed the ladder");
            }
        }
        if (ctrlHeld && now >= ctrlUpAt) {
            PressCtrl(false);
            ctrlHeld = false;
        }
        if (answerPending && Clock::now() >= answerAt) {
            bridge.SendData("U#", feed);
            std::puts("answered: U");
            answerPending = false;
        }
        Sleep(10);
    }
    if (ctrlHeld) PressCtrl(false);
    if (answerPending) bridge.SendData("U#", feed);
    bridge.SendData("CLOSE#", feed);
    Sleep(200);
    bridge.CloseFeed(feed);
    FreeLibrary(library);
    std::printf("orders: %d\n", orders);
    return 0;
}
