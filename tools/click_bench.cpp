// Times a click's way through the expert advisor, as the terminal runs it:
// the converted handlers of the expert advisor on a paper account that fills
// at once, the real bridge and the real panel docked into a fake chart. Built
// twice, as the terminal simulator is: click_bench.exe (32-bit) runs
// terminal/QuorvexPanel.mq4 against quorbridge.dll on MetaTrader 4's paper
// broker, click_bench5.exe (64-bit) terminal/QuorvexPanel.mq5 against
// quorbridge64.dll on MetaTrader 5's (a hedging account, market execution),
// with the 32-bit panel in MQL5\Libraries (tools/paper_account.h). This
// program's main thread is the expert advisor's thread: it takes
// the terminal's events one at a time, as the terminal does (a quote that
// comes while a handler runs waits for it to end, or for its RefreshRates, on
// MetaTrader 5 its SymbolInfoTick; a
// timer event is not queued while one is queued or being handled). Quotes come
// from a thread of their own at --rate a second; clicks on the ask and bid
// buttons from another, --clicks of them, each 150 ms plus a random part of
// 100 ms after the last one was answered, so that they fall at every point of
// the timer period. Then --idle seconds without clicks, with quotes at
// --idle-rate a second (--rate unless given; 0: none, a quiet market), over
// which the CPU time of the expert advisor's thread is taken.
// Prints the median, 99th percentile and maximum of:
//  - click to OrderSend: from posting the click to the panel's button (the
//    panel sends its order frame about 0.3 ms later) to the journal line the
//    expert advisor writes right after the paper broker's OrderSend;
//  - click to "U": to the "U" of the answer in the panel's record log;
//  - quote to the expert advisor: from a quote's arrival in the terminal to the
//    expert advisor's taking it (its OnTick, or a RefreshRates in a handler),
//    right after which its "P" goes out;
//  - quote to "P": to its "P" record in the panel's record log;
//  - of the timer events: how late each started, how long before the next one
//    fell due its handler ended, and the time from a handler's end to the next
//    one's start (a click in there waits for it), with that time's share.
// The record log is read every millisecond, so the figures from it are that
// coarse; they also hold the panel's pause of 100 ms after each receive.
//   click_bench [--clicks N] [--rate QUOTES_PER_S] [--idle SECONDS] [--idle-rate QUOTES_PER_S]
//               [--seed N] [--wait-step MS]
// Runs from a folder whose experts\libraries (MQL5\Libraries for click_bench5)
// holds the bridge and QuorvexNew.exe (build/win32/bin, build/win64/bin); not
// while a terminal simulator runs there (they share the record log).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_win.h"
#include "panel/protocol/numbers.h"
#include "terminal/mql4_host.h"
#include "terminal/paper_broker.h"
#include "tools/console_tool.h"
#include "tools/fake_terminal.h"
#include "tools/panel_driver.h"
#include "tools/paper_account.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int clicks = 300;
    double quotesPerSecond = 10;
    double idleQuotesPerSecond = -1;  // over the idle time; -1: quotesPerSecond, 0: none
    double idleSeconds = 10;
    unsigned seed = 23;
    int waitStepMs = -1;  // the expert advisor's WaitStepMilliseconds; -1: its default
};

bool ParseOptions(int argc, char** argv, Options& options) {
    return ForEachOption(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--clicks") options.clicks = std::max(1, std::atoi(value.c_str()));
        else if (name == "--rate") options.quotesPerSecond = std::max(0.1, ReadReal(value));
        else if (name == "--idle-rate") options.idleQuotesPerSecond = std::max(0.0, ReadReal(value));
        else if (name == "--idle") options.idleSeconds = std::max(0.0, ReadReal(value));
        else if (name == "--seed") options.seed = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (name == "--wait-step") options.waitStepMs = std::atoi(value.c_str());
        else return false;
        return true;
    });
}

double Millis(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void Report(const char* what, std::vector<double> millis) {
    if (millis.empty()) {
        std::printf("%-28s no samples\n", what);
        return;
    }
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double share) { return millis[static_cast<std::size_t>(share * (millis.size() - 1))]; };
    std::printf("%-28s median %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu)\n", what, at(0.5), at(0.99), millis.back(),
                millis.size());
}

// The terminal's side of the quotes: the newest one and when it came. The
// quote thread writes it; the expert advisor's thread takes it into the paper
// broker when it handles the tick (or in RefreshRates).
struct QuoteBoard {
    std::mutex mutex;
    std::condition_variable changed;
    long long serial = 0;  // of the newest quote
    double bid = 0, ask = 0;
    bool stop = false;
    bool idle = false;  // the clicks are over: quotes come at the idle rate
    std::vector<std::pair<std::string, Clock::time_point>> sent;  // each quote's "P" record and its arrival
};

// Lines the panel adds to its record log (one record a line, without its
// "#"), each with when it was first seen.
class RecordLogWatch {
public:
    explicit RecordLogWatch(std::string path) : path_(std::move(path)) {
        ScopedFileHandle file(Open());
        if (file) offset_ = GetFileSize(file.get(), nullptr);
        thread_ = std::thread([this] { Run(); });
    }
    ~RecordLogWatch() {
        stop_ = true;
        thread_.join();
    }
    RecordLogWatch(const RecordLogWatch&) = delete;
    RecordLogWatch& operator=(const RecordLogWatch&) = delete;

    std::vector<std::pair<std::string, Clock::time_point>> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // The lines that are exactly `text`.
    int Count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(
            std::count_if(lines_.begin(), lines_.end(), [&](const auto& line) { return line.first == text; }));
    }

private:
    HANDLE Open() const {
        return CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
    void Run() {
        std::string pending;
        while (!stop_) {
            ScopedFileHandle file(Open());
            if (file && SetFilePointer(file.get(), static_cast<LONG>(offset_), nullptr, FILE_BEGIN) == offset_) {
                char buffer[4096];
                DWORD got = 0;
                while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
                    pending.append(buffer, got);
                    offset_ += got;
                }
            }
            const auto now = Clock::now();
            for (std::string::size_type end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                pending.erase(0, end + 1);
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.emplace_back(std::move(line), now);
            }
            Sleep(1);
        }
    }

    std::string path_;
    DWORD offset_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::string, Clock::time_point>> lines_;
    std::thread thread_;
};

// A random walk that moves the bid every quote, so that each quote makes a "P".
// Quotes at `perSecond`, and at `idlePerSecond` (0: none) once the board is idle.
void RunQuotes(QuoteBoard& board, double perSecond, double idlePerSecond, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(1, 3);
    std::bernoulli_distribution down(0.5);
    long long bidPoints = 110000;
    const auto periodAt = [](double rate) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    };
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(board.mutex);
    while (!board.stop) {
        const bool idle = board.idle;
        const double rate = idle ? idlePerSecond : perSecond;
        if (rate <= 0) {
            board.changed.wait(lock, [&] { return board.stop; });
            break;
        }
        next += periodAt(rate);
        if (board.changed.wait_until(lock, next, [&] { return board.stop || board.idle != idle; })) {
            next = Clock::now();
            continue;
        }
        bidPoints += down(random) ? -step(random) : step(random);
        board.bid = bidPoints / 100000.0;
        board.ask = (bidPoints + 20) / 100000.0;
        ++board.serial;
        board.sent.emplace_back("P;" + FormatFixed(board.bid, 5) + ";" + FormatFixed(board.ask, 5) + "#", Clock::now());
        board.changed.notify_all();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::puts("usage: click_bench [--clicks N] [--rate QUOTES_PER_S] [--idle SECONDS] [--idle-rate QUOTES_PER_S]"
                  " [--seed N] [--wait-step MS]");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StopOnConsoleControl();
    if (!MqlImportFailures().empty()) {
        for (const std::string& missing : MqlImportFailures()) std::printf("cannot load %s\n", missing.c_str());
        return 1;
    }
    std::printf("playing %s\n", SimulatedTerminal());
    FakeTerminal terminal;
    RecordLogWatch log(ProgramFolder() + "\\" + MqlLibrariesFolder() + "\\out.log");

    PaperAccountOptions accountOptions;  // EURUSD, 5 digits, a hedging account on MetaTrader 5
    accountOptions.answerDelayMs = 0;    // the paper server fills at once
    accountOptions.chartHandle = terminal.ChartHandleNumber();
    std::unique_ptr<PaperAccount> account = OpenPaperAccount(accountOptions);
    PaperBroker& broker = account->Terminal();  // the terminal's side: journal, timer, removal
    std::vector<Clock::time_point> orders;  // when each order command's journal line came
    // Counted as each comes, during the handler: the next click does not
    // wait for the handler's end, which would keep the clicks out of the
    // time between two handlers.
    std::atomic<int> ordersSeen{0};
    broker.SetJournalSink([&orders, &ordersSeen](const std::string& line) {
        if (line.rfind("QuorvexPanel: BUY", 0) == 0 || line.rfind("QuorvexPanel: SELL", 0) == 0) {
            orders.push_back(Clock::now());
            ordersSeen = static_cast<int>(orders.size());
        }
    });
    if (options.waitStepMs >= 0 && !MqlSetInput("WaitStepMilliseconds", std::to_string(options.waitStepMs))) {
        std::puts("this expert advisor has no input WaitStepMilliseconds");
        return 1;
    }

    QuoteBoard board;
    board.bid = 1.1, board.ask = 1.1002;
    account->SetQuote(board.bid, board.ask);
    long long handledSerial = 0;  // the newest quote the broker has
    std::vector<double> toTaken;  // from each quote's arrival to the expert advisor's taking it
    const auto takeQuote = [&]() -> bool {
        std::lock_guard<std::mutex> lock(board.mutex);
        if (board.serial == handledSerial) return false;
        handledSerial = board.serial;
        account->SetQuote(board.bid, board.ask);
        toTaken.push_back(Millis(Clock::now() - board.sent.back().second));
        return true;
    };
    MqlSetRefreshRates(takeQuote);

    if (OnInit() != 0) {
        std::puts("the expert advisor did not start");
        OnDeinit(8);
        MqlSetRefreshRates(nullptr);
        return 1;
    }
    const double idleRate = options.idleQuotesPerSecond < 0 ? options.quotesPerSecond : options.idleQuotesPerSecond;
    std::thread quotes(RunQuotes, std::ref(board), options.quotesPerSecond, idleRate, options.seed);

    // Clicks, from a thread of their own: the expert advisor's thread may be in a handler.
    std::atomic<bool> clicking{true};
    std::vector<Clock::time_point> clicks;
    std::atomic<bool> idle{false};
    std::thread clicker([&] {
        HWND panel = nullptr;
        for (const auto deadline = Clock::now() + std::chrono::seconds(20); !panel && Clock::now() < deadline;
             Sleep(50))
            panel = panel_driver::FindDockedPanel(terminal.ChartWindow());
        HWND ask = panel ? panel_driver::FindControl(panel, "askBt") : nullptr;
        HWND bid = panel ? panel_driver::FindControl(panel, "bidBt") : nullptr;
        if (!ask || !bid) {
            std::puts("the panel's price buttons were not found");
        } else {
            Sleep(2000);  // the panel's start-up is not timed
            std::mt19937 random(options.seed + 1);
            std::uniform_int_distribution<int> pause(150, 250);
            for (int i = 0; i < options.clicks && !StopRequested(); ++i) {
                Sleep(static_cast<DWORD>(pause(random)));
                clicks.push_back(Clock::now());
                panel_driver::Click(i % 2 == 0 ? ask : bid);
                const auto deadline = Clock::now() + std::chrono::seconds(5);
                while ((ordersSeen < i + 1 || log.Count("U") < i + 1) && Clock::now() < deadline) Sleep(5);
                if (ordersSeen < i + 1 || log.Count("U") < i + 1) {
                    std::printf("click %d was not answered within 5 s\n", i + 1);
                    clicks.pop_back();
                    break;
                }
            }
        }
        clicking = false;
        {
            std::lock_guard<std::mutex> lock(board.mutex);
            board.idle = true;
            board.changed.notify_all();
        }
        idle = true;
    });

    // The expert advisor's thread: the terminal's events, one at a time.
    const HANDLE self = GetCurrentThread();
    FILETIME created, ended, kernelAtIdle = {}, userAtIdle = {};
    Clock::time_point idleFrom{};
    bool idleTimed = false;
    auto nextTimer = Clock::now();
    std::vector<double> timerLate;  // how long after falling due each timer event was handled
    int timersLost = 0;             // fell due while the handler ran, so never queued
    std::vector<double> timerSpare;  // how long before the next one fell due each timer event's handler ended
    std::vector<double> outOfWait;   // from each timer event's handler's end to the next one's start
    Clock::time_point handlerEnded{}, firstHandler{};
    while (!StopRequested() && !broker.RemoveRequested()) {
        if (idle && !idleTimed) {
            idleTimed = true;
            idleFrom = Clock::now();
            GetThreadTimes(self, &created, &ended, &kernelAtIdle, &userAtIdle);
        }
        if (idleTimed && Clock::now() - idleFrom >= std::chrono::duration<double>(options.idleSeconds)) break;
        const int timerMs = broker.TimerMilliseconds();
        bool tick = false;
        {
            std::unique_lock<std::mutex> lock(board.mutex);
            const auto until = timerMs > 0 ? nextTimer : Clock::now() + std::chrono::milliseconds(100);
            board.changed.wait_until(lock, until, [&] { return board.serial != handledSerial; });
            tick = board.serial != handledSerial;
        }
        if (tick) {
            takeQuote();
            OnTick();
        }
        if (timerMs > 0 && Clock::now() >= nextTimer) {
            const auto started = Clock::now();
            timerLate.push_back(Millis(started - nextTimer));
            if (handlerEnded != Clock::time_point{}) outOfWait.push_back(Millis(started - handlerEnded));
            else firstHandler = started;
            OnTimer();
            handlerEnded = Clock::now();
            const auto period = std::chrono::milliseconds(timerMs);
            // Timer events that fell due while it ran were not queued: the next is on the grid after now.
            for (nextTimer += period; nextTimer <= handlerEnded; nextTimer += period) ++timersLost;
            timerSpare.push_back(Millis(nextTimer - handlerEnded));
        }
    }
    FILETIME kernelEnd = {}, userEnd = {};
    GetThreadTimes(self, &created, &ended, &kernelEnd, &userEnd);
    const auto idleLasted = Clock::now() - idleFrom;
    const bool removed = broker.RemoveRequested();
    OnDeinit(removed ? 1 : 9);
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        board.stop = true;
        board.changed.notify_all();
    }
    quotes.join();
    StopRequested() = true;
    clicker.join();
    Sleep(200);  // the last records reach the log
    MqlSetRefreshRates(nullptr);
    account.reset();

    const auto lines = log.Lines();
    std::vector<double> toOrder, toAnswer, toQuote;
    std::vector<Clock::time_point> answers;
    for (const auto& line : lines)
        if (line.first == "U") answers.push_back(line.second);
    for (std::size_t i = 0; i < clicks.size() && i < orders.size(); ++i) toOrder.push_back(Millis(orders[i] - clicks[i]));
    for (std::size_t i = 0; i < clicks.size() && i < answers.size(); ++i)
        toAnswer.push_back(Millis(answers[i] - clicks[i]));
    // Each "P" in the log against the quote it shows: the first not yet matched, in order.
    std::size_t quote = 0;
    for (const auto& line : lines) {
        if (line.first.rfind("P;", 0) != 0) continue;
        const std::string record = line.first + "#";  // the log holds each record without its "#"
        for (std::size_t q = quote; q < board.sent.size() && board.sent[q].second <= line.second; ++q)
            if (board.sent[q].first == record) {
                toQuote.push_back(Millis(line.second - board.sent[q].second));
                quote = q + 1;
                break;
            }
    }
    Report("click to OrderSend", toOrder);
    Report("click to \"U\" in the panel", toAnswer);
    Report("quote to the expert advisor", toTaken);
    Report("quote to \"P\" in the panel", toQuote);
    const auto ticks = [](const FILETIME& time) {
        return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    Report("timer event's start, late by", timerLate);
    Report("timer handler's end, early by", timerSpare);
    Report("handler's end to next start", outOfWait);
    double outOfWaitMs = 0;
    for (const double gap : outOfWait) outOfWaitMs += gap;
    std::printf("timer events handled %zu, not queued while a handler ran %d; between handlers %.2f%% of the time\n",
                timerLate.size(), timersLost, 100.0 * outOfWaitMs / Millis(handlerEnded - firstHandler));
    if (idleTimed) {
        const double cpuMs = (ticks(kernelEnd) + ticks(userEnd) - ticks(kernelAtIdle) - ticks(userAtIdle)) / 1e4;
        std::printf("idle: the expert advisor's thread used %.1f ms of CPU a second over %.1f s (%zu quotes sent)\n",
                    cpuMs / (Millis(idleLasted) / 1000.0), Millis(idleLasted) / 1000.0, board.sent.size());
    }
    if (removed) std::puts("the expert advisor removed itself: the panel is gone");
    return clicks.size() == static_cast<std::size_t>(options.clicks) ? 0 : 1;
}
