// Times a book event's way to the ladder's rows (run by hand, see the README):
// the real ladder control (the panel's CDom, its feed thread, books, model and
// cells) in a window of this process, fed
//
//   --source terminal: as the MQL5 expert advisor feeds it from the terminal's
//     own market book. A thread of this process plays the expert advisor: at
//     --rate book events a second it changes the book (--levels a side), turns
//     it into changes (terminal/qp_depth.mqh, as OnBookEvent does) and hands
//     them to the bridge's local depth server (quorbridge.dll from this
//     folder, the 64-bit bridge's source), which the ladder subscribes to;
//   --source server: by the depth server at --depth-port (quorvex-depthd,
//     driven by gateway/bench/depthd_ladder_bench.cpp, which starts this
//     program and reads what it prints).
//
// Event k sets the volume of the level at the bid to k + 9, which the bid row
// shows as (k + 9) / 10 "M": when a refresh shows it (or a later event), event
// k has reached the rows. The window thread looks after every message it
// handles. Prints, for --source terminal, the latency's median and 99th
// percentile and the expert advisor's cost per event (the diff and
// SendDepth); for --source server, "subscribed" once the ladder has the book
// and then "seen K TIME" lines (TIME: QueryPerformanceCounter in 100 ns, the
// monotonic clock under Wine).
//
//   book_ladder_bench --source terminal [--rate 100] [--events 1000] [--levels 10]
//   book_ladder_bench --source server --depth-port PORT [--events 1000]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "panel/dom/ladder.h"
#include "panel/protocol/numbers.h"
#include "panel/widgets/skin/skin_ids.h"
#include "tools/book_diff.h"
#include "tools/console_tool.h"

namespace {

constexpr double kBid = 1.10000, kAsk = 1.10010;
constexpr int kBidRow = 6;  // the bid's row with the ladder's six rows a side

struct Options {
    std::string source;
    int depthPort = 0;
    double rate = 100;
    int events = 1000;
    int levels = 10;
};

long long Now100ns() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<long long>(static_cast<double>(counter.QuadPart) * 1e7 /
                                  static_cast<double>(frequency.QuadPart));
}

// The event the bid row shows, or 0.
int ShownEvent(const CDom& ladder) {
    const std::string text = ladder.BidVolumeCell(kBidRow).Text();
    if (text.empty() || text.back() != 'M') return 0;
    return static_cast<int>(std::lround(ReadReal(text.substr(0, text.size() - 1)) * 10)) - 9;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// The book of event k: `levels` a side one point apart from the quote, the
// level at the bid carrying k.
std::vector<BookDiffLevel> Book(int k, int levels) {
    std::vector<BookDiffLevel> book;
    for (int i = 0; i < levels; ++i) {
        book.push_back({1, kAsk + i * 1e-5, 10.0 + i});
        book.push_back({0, kBid - i * 1e-5, i == 0 ? k + 9.0 : 10.0 + i});
    }
    return book;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const bool known = ForEachOption(argc, argv, [&options](const std::string& name, const std::string& value) {
        if (name == "--source")
            options.source = value;
        else if (name == "--depth-port")
            options.depthPort = std::atoi(value.c_str());
        else if (name == "--rate")
            options.rate = ReadReal(value);
        else if (name == "--events")
            options.events = std::atoi(value.c_str());
        else if (name == "--levels")
            options.levels = std::atoi(value.c_str());
        else
            return false;
        return true;
    });
    const bool terminal = options.source == "terminal";
    if (!known || (!terminal && (options.source != "server" || options.depthPort <= 0)) || options.rate <= 0 ||
        options.events < 1 || options.levels < 1) {
        std::fprintf(stderr,
                     "usage: book_ladder_bench --source terminal [--rate N] [--events N] [--levels N]\n"
                     "       book_ladder_bench --source server --depth-port PORT [--events N]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    quorbridge::Api bridge;
    constexpr int kLinkPort = 65001;  // the depth server's key: no link is made
    int depthPort = options.depthPort;
    if (terminal) {
        const HMODULE library = LoadLibraryA((ProgramFolder() + "\\quorbridge.dll").c_str());
        if (!library || !bridge.Load(library) || bridge.WSAStart() != 0) {
            std::fprintf(stderr, "cannot load quorbridge.dll beside this program\n");
            return 1;
        }
        depthPort = bridge.OpenDepth(kLinkPort);
        if (depthPort <= 0) return 1;
    }

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QuorvexBookBench";
    RegisterClassExA(&windowClass);
    const HWND host = CreateWindowExA(0, "QuorvexBookBench", "book to ladder", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                      20, 20, 160, 260, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    CDom ladder("127.0.0.1", depthPort);
    ladder.SetSymbol(5, "EURUSD");
    CreateControl(ladder, "domBG", 2, 2, 143, 248, host, 0, WS_CHILD | WS_VISIBLE, GetModuleHandleA(nullptr), nullptr,
                  true);
    ladder.SetBitmap(skin::kLadderPanel);
    ladder.SetFeedEnabled(true);
    ladder.SetPrices(kBid, kAsk);

    // Event 0 is the book before the run: once the ladder shows it, the feed is subscribed.
    std::vector<long long> sent(options.events + 1, 0), seen(options.events + 1, 0);
    std::vector<double> diffCost, sendCost;  // the expert advisor's microseconds per event
    std::atomic<bool> subscribed{false}, done{false};
    BookDiff diff(5);
    if (terminal) bridge.SendDepth(kLinkPort, diff.Changes(Book(0, options.levels)).c_str());
    std::thread expertAdvisor;
    const auto play = [&] {
        while (!subscribed && !StopRequested()) Sleep(10);
        const auto period = std::chrono::duration<double>(1.0 / options.rate);
        const auto start = std::chrono::steady_clock::now();
        for (int k = 1; k <= options.events && !StopRequested(); ++k) {
            std::this_thread::sleep_until(start +
                                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * k));
            sent[k] = Now100ns();
            const std::string changes = diff.Changes(Book(k, options.levels));
            const long long diffed = Now100ns();
            bridge.SendDepth(kLinkPort, changes.c_str());
            diffCost.push_back((diffed - sent[k]) / 10.0);
            sendCost.push_back((Now100ns() - diffed) / 10.0);
        }
        done = true;
    };
    if (terminal) expertAdvisor = std::thread(play);

    int reached = -1;  // the newest event the rows showed
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30 + static_cast<int>(options.events / options.rate));
    MSG message;
    while (reached < options.events && !StopRequested() && std::chrono::steady_clock::now() < deadline) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) {
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        const int shown = ShownEvent(ladder);
        if (shown <= reached || shown > options.events) continue;
        const long long now = Now100ns();
        for (int k = std::max(reached + 1, 0); k <= shown; ++k) {
            seen[k] = now;
            if (!terminal && k > 0) std::printf("seen %d %lld\n", k, now);
        }
        reached = shown;
        if (!subscribed.exchange(true) && !terminal) std::puts("subscribed");
    }
    StopRequested() = true;  // the player's end, whatever it reached
    if (expertAdvisor.joinable()) expertAdvisor.join();
    if (terminal) {
        bridge.CloseDepth(kLinkPort);
        std::vector<double> latency;
        for (int k = 1; k <= options.events; ++k)
            if (sent[k] && seen[k]) latency.push_back((seen[k] - sent[k]) / 1e4);
        std::printf(
            "terminal book, %g events/s, %d levels a side: %zu of %d events reached the rows; "
            "book event to rows median %.2f ms, 99th percentile %.2f ms; per event, the expert advisor's "
            "diff median %.1f us (99th percentile %.1f us), SendDepth median %.1f us (%.1f us)\n",
            options.rate, options.levels, latency.size(), options.events, Percentile(latency, 0.5),
            Percentile(latency, 0.99), Percentile(diffCost, 0.5), Percentile(diffCost, 0.99), Percentile(sendCost, 0.5),
            Percentile(sendCost, 0.99));
    }
    DestroyWindow(host);
    return reached == options.events ? 0 : 1;
}
