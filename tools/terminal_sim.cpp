// The terminal simulator: plays the terminal for the panel and runs the
// expert advisor itself. It opens fake terminal windows, and runs the event
// handlers of the expert advisor (converted to C++) on a paper account: its
// quotes move the paper market, the expert advisor starts the panel through
// the real bridge, the panel's clicks become paper orders, and "N" and "V"
// come from the paper account. Every line the expert advisor writes to its
// journal is printed.
//
// Built twice: terminal_sim.exe (32-bit) plays MetaTrader 4 with
// terminal/QuorvexPanel.mq4, quorbridge.dll and the panel in experts\libraries;
// terminal_sim5.exe (64-bit) plays MetaTrader 5 with terminal/QuorvexPanel.mq5
// on a netting or hedging account, quorbridge64.dll and the panel in the
// data folder's MQL5\Libraries. What differs is the paper account
// (tools/paper_account4.cpp, paper_account5.cpp) and the expert advisor.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "panel/protocol/numbers.h"
#include "terminal/mql4_host.h"
#include "terminal/paper_broker.h"
#include "tools/console_tool.h"
#include "tools/fake_terminal.h"
#include "tools/panel_driver.h"
#include "tools/paper_account.h"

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
    double clickBidAt = 0;      // seconds; click the bid button once then
    double closeAllAt = 0;      // seconds; click "Close All" then
    bool restartPanel = false;  // the expert advisor starts a new panel when the panel is closed
    int panelWaitSeconds = 20;  // how long the expert advisor waits for the panel at its start
    int bookLevels = 0;         // MetaTrader 5: the chart's symbol has a market book this deep a side (0: none)
    double bookRate = 100;      // its changes a second, each with its book event
    int bookChanges = 0;        // the changes in all (0: until the end); then the quotes stop too
    PaperAccountOptions account;  // the symbol, digits and answer delay are set from the above
};

void PrintUsage(std::string program) {
    program = program.substr(program.find_last_of("\\/") + 1);
    std::printf(
        "usage: %s [--symbol S] [--digits N] [--rate TICKS_PER_S] [--duration SECONDS]\n"
        "                    [--depth-host HOST] [--depth-port PORT] [--answer-delay MS]\n"
        "                    [--price START] [--seed N] [--undock 1] [--click-ask-every SECONDS]\n"
        "                    [--click-bid-at SECONDS] [--scroll-ladder-at SECONDS] [--arm-ladder-at SECONDS]\n"
        "                    [--close-all-at SECONDS] [--restart-panel 1] [--panel-wait SECONDS]\n"
        "                    [--book LEVELS] [--book-rate CHANGES_PER_S] [--book-changes N]\n"
        "%s"
        "Plays %s. Runs from a folder whose %s holds the bridge and QuorvexNew.exe.\n"
        "--answer-delay is how long each paper trade request takes. When the panel is closed the\n"
        "expert advisor stops and so does the simulator, unless --restart-panel 1 makes it start a new one.\n"
        "--book (MetaTrader 5) gives the symbol a market book of LEVELS a side that changes --book-rate times\n"
        "a second; after --book-changes changes it and the quotes hold still, and the book and the last quote\n"
        "are printed (\"book: done\").\n",
        program.c_str(), AccountOptionsUsage(), SimulatedTerminal(), MqlLibrariesFolder());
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
        else if (name == "--click-bid-at") options.clickBidAt = ReadReal(value);
        else if (name == "--close-all-at") options.closeAllAt = ReadReal(value);
        else if (name == "--restart-panel") options.restartPanel = value == "1";
        else if (name == "--panel-wait") options.panelWaitSeconds = std::atoi(value.c_str());
        else if (name == "--book") options.bookLevels = std::atoi(value.c_str());
        else if (name == "--book-rate") options.bookRate = ReadReal(value);
        else if (name == "--book-changes") options.bookChanges = std::atoi(value.c_str());
        else return TakeAccountOption(name, value, options.account);
        return true;
    });
    if (!known) return false;
    return options.ticksPerSecond > 0 && options.digits >= 0 && options.digits <= 8 && options.bookLevels >= 0 &&
           options.bookRate > 0 && options.bookChanges >= 0;
}

void PressCtrl(bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_CONTROL;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

// The cursor to `at` of `window`'s client area, through the input queue as a hand moves it.
void PointAt(HWND window, POINT at) {
    ClientToScreen(window, &at);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = (at.x * 65536 + width / 2) / width;
    input.mi.dy = (at.y * 65536 + height / 2) / height;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

// Quotes that wander like a quiet market: a random walk in points, a spread of
// 1 to 3 pips that drifts a tenth of a pip at a time (so the ask, like the bid,
// moves a few points a tick, and a click on a price a tick old stays within the
// expert advisor's slippage).
class QuoteWalk {
public:
    QuoteWalk(const Options& options)
        : digits_(options.digits), point_(std::pow(10.0, -options.digits)), bid_(options.startPrice),
          random_(options.seed) {}

    void Next(double& bid, double& ask) {
        std::uniform_int_distribution<int> step(-3, 3);
        std::uniform_int_distribution<int> drift(-1, 1);
        bid_ += step(random_) * point_;
        spread_ = std::clamp(spread_ + drift(random_), 10, 30);
        bid = ReadReal(FormatFixed(bid_, digits_));
        ask = ReadReal(FormatFixed(bid_ + spread_ * point_ / (digits_ % 2 == 1 ? 1.0 : 10.0), digits_));
    }

private:
    int digits_;
    double point_;
    double bid_;
    int spread_ = 20;  // tenths of a pip
    std::mt19937 random_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StopOnConsoleControl();
    std::printf("playing %s\n", SimulatedTerminal());

    FakeTerminal::Options windows;
    windows.chartCaption = options.symbol + ",H1";
    FakeTerminal terminal(windows);

    // The converted expert advisor resolved its imports when the program started.
    if (!MqlImportFailures().empty()) {
        for (const std::string& missing : MqlImportFailures()) std::printf("cannot load %s\n", missing.c_str());
        return 1;
    }

    options.account.symbol = options.symbol;
    options.account.digits = options.digits;
    options.account.answerDelayMs = options.answerDelayMs;
    options.account.chartHandle = terminal.ChartHandleNumber();
    const std::unique_ptr<PaperAccount> account = OpenPaperAccount(options.account);
    PaperBroker& broker = account->Terminal();  // the terminal's side: journal, timer, removal
    broker.SetJournalSink([](const std::string& line) { std::printf("journal: %s\n", line.c_str()); });
    const bool inputsSet = MqlSetInput("DepthHost", options.depthHost) &&
                           MqlSetInput("DepthPort", std::to_string(options.depthPort)) &&
                           MqlSetInput("RestartPanel", options.restartPanel ? "true" : "false") &&
                           MqlSetInput("PanelWaitSeconds", std::to_string(options.panelWaitSeconds));
    if (!inputsSet) {
        std::puts("the expert advisor lacks an input this simulator sets (DepthHost, DepthPort, RestartPanel, PanelWaitSeconds)");
        return 1;
    }

    QuoteWalk quotes(options);
    double bid = 0, ask = 0;
    quotes.Next(bid, ask);
    account->SetQuote(bid, ask);
    if (options.bookLevels > 0 && !account->OpenBook(options.bookLevels)) {
        std::printf("%s has no market books\n", SimulatedTerminal());
        return 2;
    }

    if (OnInit() != 0) {
        std::puts("the expert advisor did not start");
        OnDeinit(8);  // REASON_INITFAILED
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto panelWindow = [&terminal] { return panel_driver::FindDockedPanel(terminal.ChartWindow()); };
    HWND panel = nullptr;
    for (const auto deadline = Clock::now() + std::chrono::seconds(10); !panel && Clock::now() < deadline; Sleep(50))
        panel = panelWindow();
    if (options.undock && panel) {
        Sleep(300);
        panel_driver::Click(panel_driver::FindControl(panel, "LinkPlugin"));
        std::puts("undocked the panel");
    }
    // The panel may float (undocked) or be a new one: clicks find it again each time.
    const auto control = [&](const std::string& name) -> HWND {
        HWND docked = panelWindow();
        if (docked) panel = docked;
        return panel && IsWindow(panel) ? panel_driver::FindControl(panel, name) : nullptr;
    };

    const auto tickPeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.ticksPerSecond));
    auto nextTick = start + tickPeriod;
    auto nextTimer = start;
    int quoteCount = 0;
    Clock::time_point lastTick{};
    Clock::duration closestTicks = Clock::duration::max();
    bool ladderScrolled = options.scrollLadderAt <= 0;
    bool ladderArmed = options.armLadderAt <= 0;
    Clock::time_point ctrlUpAt{};
    bool ctrlHeld = false;
    bool clickedBid = options.clickBidAt <= 0;
    bool closedAll = options.closeAllAt <= 0;
    const auto clickPeriod = std::chrono::duration<double>(options.clickAskEvery);
    auto nextClick = start + std::chrono::duration_cast<Clock::duration>(clickPeriod);
    const auto since = [&start](Clock::time_point now) { return std::chrono::duration<double>(now - start).count(); };
    const auto bookPeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.bookRate));
    auto nextBookChange = start;
    int bookChanges = 0;
    bool bookDone = options.bookLevels == 0;
    std::mt19937 bookRandom(options.seed + 1);

    // The book's changes that fell due, if any: true when one came. After
    // --book-changes the book and the quotes hold still and are printed.
    const auto bookDue = [&]() -> bool {
        bool changed = false;
        for (; !bookDone && Clock::now() >= nextBookChange; nextBookChange += bookPeriod) {
            account->ChangeBook(bookRandom);
            changed = true;
            if (++bookChanges == options.bookChanges) {
                bookDone = true;
                std::printf("%sbook: done, %d changes; quote %s %s\n", account->BookText().c_str(), bookChanges,
                            FormatFixed(bid, options.digits).c_str(), FormatFixed(ask, options.digits).c_str());
            }
        }
        return changed;
    };
    // A book event that fell due while a handler ran: the terminal holds it
    // until the handler ends.
    bool bookEventHeld = false;
    // The quote that is due, if one is: true when it came. As in a terminal, it
    // comes also while a handler runs, and RefreshRates (on MetaTrader 5
    // SymbolInfoTick) takes it then.
    const auto quoteDue = [&]() -> bool {
        if (options.bookChanges > 0 && bookDone) return false;  // the quotes hold still with the book
        if (Clock::now() < nextTick) return false;
        quotes.Next(bid, ask);
        account->SetQuote(bid, ask);
        const auto tickAt = Clock::now();
        if (quoteCount > 0) closestTicks = std::min(closestTicks, tickAt - lastTick);
        lastTick = tickAt;
        ++quoteCount;
        // The next quote a period after this one: after a stall (a slow trade, a
        // new panel starting) the missed ones are not made up in a burst.
        nextTick = tickAt + tickPeriod;
        return true;
    };
    // While a handler runs the book changes too (MarketBookGet reads it as it
    // is), and the quote comes.
    MqlSetRefreshRates([&]() -> bool {
        if (bookDue()) bookEventHeld = true;
        return quoteDue();
    });

    while (!StopRequested() && !broker.RemoveRequested() &&
           (options.seconds <= 0 || since(Clock::now()) < options.seconds)) {
        auto now = Clock::now();
        // The changes that fell due, then their book event, as the terminal delivers them.
        if (bookDue() || bookEventHeld) {
            bookEventHeld = false;
            account->BookEvent();
        }
        if (quoteDue()) OnTick();
        if (broker.TimerMilliseconds() > 0 && Clock::now() >= nextTimer) {
            OnTimer();
            nextTimer = Clock::now() + std::chrono::milliseconds(broker.TimerMilliseconds());
        }
        now = Clock::now();
        // A timer event's handler lasts up to about half a second: the run may
        // have ended meanwhile, and then the trader does nothing more.
        if (options.seconds > 0 && since(now) >= options.seconds) break;
        if (options.clickAskEvery > 0 && now >= nextClick) {
            nextClick = std::max(nextClick + std::chrono::duration_cast<Clock::duration>(clickPeriod), now);
            if (HWND button = control("askBt")) {
                std::puts("clicking the ask button");
                panel_driver::Click(button);
            }
        }
        if (!clickedBid && since(now) >= options.clickBidAt) {
            clickedBid = true;
            if (HWND button = control("bidBt")) {
                std::puts("clicking the bid button");
                panel_driver::Click(button);
            }
        }
        if (!closedAll && since(now) >= options.closeAllAt) {
            closedAll = true;
            if (HWND button = control("closeAll")) {
                std::puts("clicking Close All");
                panel_driver::Click(button);
            }
        }
        if (!ladderScrolled && since(now) >= options.scrollLadderAt) {
            ladderScrolled = true;
            HWND root = control("domBG") ? panel : nullptr;
            const auto cells = root ? panel_driver::FindControls(root, "domCenterTop") : std::vector<HWND>();
            if (!cells.empty()) {
                panel_driver::Click(cells.front());  // the upper cell: one ask row more
                panel_driver::Click(cells.front());
                std::puts("scrolled the ladder");
            }
        }
        if (!ladderArmed && since(now) >= options.armLadderAt) {
            ladderArmed = true;
            // A bid row below the bid whatever the split: its volume cell would place a limit buy.
            if (HWND ladder = control("domBG")) {
                PointAt(ladder, panel_driver::LadderCellPoint({10, LadderColumn::BidVolume}));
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
        // Until the next tick or timer event, but short enough for the clicks.
        auto next = broker.TimerMilliseconds() > 0 ? std::min(nextTick, nextTimer) : nextTick;
        if (!bookDone) next = std::min(next, nextBookChange);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        Sleep(static_cast<DWORD>(std::clamp<long long>(wait, 1, 10)));
    }
    if (ctrlHeld) PressCtrl(false);
    const bool removed = broker.RemoveRequested();
    if (removed) std::puts("the expert advisor stopped: the panel is gone");
    OnDeinit(removed ? 1 : 9);  // REASON_REMOVE, or REASON_CLOSE: the terminal closes
    MqlSetRefreshRates(nullptr);
    const long long closestMs =
        quoteCount > 1 ? std::chrono::duration_cast<std::chrono::milliseconds>(closestTicks).count() : 0;
    std::printf("quotes: %d, at least %lld ms apart\n", quoteCount, closestMs);
    account->PrintSummary();
    return 0;
}
