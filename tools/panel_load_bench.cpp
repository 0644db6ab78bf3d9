// Load benchmark of the panel (run by hand through scripts/panel_load_bench.sh,
// which also measures the CPU of the Wine processes). It starts N panels,
// each docked in a chart of a fake terminal of this process, each with a
// depth simulator of its own and its own link, on which this program plays
// the terminal: it streams one kind of record at a given rate to every panel.
// After a warm-up it prints "measure begin", waits, prints "measure end" and
// the repaints the controls counted meanwhile; then, under the same load,
// it clicks ask buttons and times each click until its order frame arrives.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_win.h"
#include "common/socket_wait.h"
#include "panel/protocol/numbers.h"
#include "tools/console_tool.h"
#include "tools/fake_terminal.h"
#include "tools/panel_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    int panels = 1;
    std::string record = "P";  // P: quotes; N: net position; X: a type the panel does not know
    double rate = 10;          // records per second and panel
    double depthRate = 0;      // depth messages per second and panel; 0: no depth server
    double seconds = 10;       // measured
    double warmup = 3;
    int clicks = 10;
    bool undock = false;  // float every panel on the desktop (clicks its link button) before the load
    int depthPortBase = 0;  // panel K's depth server listens on this port + K, started by someone else; 0: our own
};

void PrintUsage() {
    std::puts(
        "usage: panel_load_bench [--panels N] [--record P|N|X] [--rate RECORDS_PER_S] [--depth-rate MESSAGES_PER_S]\n"
        "                        [--seconds S] [--warmup S] [--clicks N] [--undock 1] [--depth-port-base PORT]\n"
        "Runs from the build's bin folder (QuorvexNew.exe and depth_sim.exe beside it); each panel's\n"
        "files go to a folder panelK of the working folder. With --depth-port-base, panel K takes its\n"
        "depth from a server already listening on PORT + K instead of a depth_sim of its own.");
}

bool ParseOptions(int argc, char** argv, Options& options) {
    const bool known = ForEachOption(argc, argv, [&options](const std::string& name, const std::string& value) {
        if (name == "--panels") options.panels = ReadInt(value);
        else if (name == "--record") options.record = value;
        else if (name == "--rate") options.rate = ReadReal(value);
        else if (name == "--depth-rate") options.depthRate = ReadReal(value);
        else if (name == "--seconds") options.seconds = ReadReal(value);
        else if (name == "--warmup") options.warmup = ReadReal(value);
        else if (name == "--clicks") options.clicks = ReadInt(value);
        else if (name == "--undock") options.undock = value == "1";
        else if (name == "--depth-port-base") options.depthPortBase = ReadInt(value);
        else return false;
        return true;
    });
    return known && options.panels >= 1 && options.panels <= 64 && options.rate > 0 && options.depthRate >= 0 &&
           options.seconds > 0 && options.warmup >= 0 && options.clicks >= 0 && options.depthPortBase >= 0 &&
           options.depthPortBase <= 65535 - options.panels &&
           (options.record == "P" || options.record == "N" || options.record == "X");
}

int FreePort() {
    ScopedSocket probe(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) return 0;
    int length = sizeof address;
    getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A child process in a folder, its output in a file there; ended at the end if still running.
class Child {
public:
    Child(const std::string& program, const std::string& arguments, const std::string& folder) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        ScopedFileHandle output(CreateFileA((folder + "\\" + "output.txt").c_str(), FILE_APPEND_DATA,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS, 0, nullptr));
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
        PROCESS_INFORMATION info = {};
        std::string line = "\"" + program + "\" " + arguments;
        if (CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                           &info)) {
            process_.reset(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    ~Child() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return process_.valid(); }
    bool WaitForExit(DWORD milliseconds) { return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0; }

private:
    ScopedKernelHandle process_;
};

// The terminal's end of one panel's link; sends come from two threads.
class Link {
public:
    bool Connect(int port, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            ScopedSocket candidate(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<u_short>(port));
            if (connect(candidate.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                socket_ = std::move(candidate);
                return true;
            }
            Sleep(2);
        }
        return false;
    }
    // One message as the bridge sends it: the text and a zero byte.
    bool Send(const std::string& text) {
        const std::string bytes = text + std::string(1, '\0');
        std::lock_guard<std::mutex> guard(sendLock_);
        return send(socket_.get(), bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
    }
    // A whole 64-byte order frame within `timeout`.
    bool ReceiveFrame(Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        std::size_t got = 0;
        char frame[64];
        while (got < sizeof frame) {
            if (!WaitReadable(socket_.get(), deadline - Clock::now())) return false;
            const int n = recv(socket_.get(), frame + got, static_cast<int>(sizeof frame - got), 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    ScopedSocket socket_;
    std::mutex sendLock_;
};

struct RunningPanel {
    std::string folder;
    std::unique_ptr<FakeTerminal> terminal;
    std::unique_ptr<Child> depth;
    std::unique_ptr<Child> panel;
    Link link;
    HWND window = nullptr;
    double mid = 1.10000;
    long long recordsSent = 0;  // every record of the link, each one line of "out.log"
};

// The paint counts of the controls that records and depth messages repaint.
struct PaintCounts {
    unsigned long long bid = 0, ask = 0, spread = 0, ladder = 0, all = 0;
};

unsigned long long PaintCountOf(HWND control) {
    static const UINT message = RegisterWindowMessageA("QuorvexControlPaintCount");
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutA(control, message, 0, 0, SMTO_ABORTIFHUNG, 2000, &count)) return 0;
    return count;
}

BOOL CALLBACK AddPaints(HWND window, LPARAM context) {
    *reinterpret_cast<unsigned long long*>(context) += PaintCountOf(window);
    return TRUE;
}

unsigned long long SubtreePaints(HWND root) {
    unsigned long long total = root ? PaintCountOf(root) : 0;
    if (root) EnumChildWindows(root, AddPaints, reinterpret_cast<LPARAM>(&total));
    return total;
}

PaintCounts ReadPaints(const RunningPanel& panel) {
    PaintCounts counts;
    counts.bid = PaintCountOf(panel_driver::FindControl(panel.window, "bidBt"));
    counts.ask = PaintCountOf(panel_driver::FindControl(panel.window, "askBt"));
    counts.spread = PaintCountOf(panel_driver::FindControl(panel.window, "spread"));
    counts.ladder = SubtreePaints(panel_driver::FindControl(panel.window, "domBG"));
    counts.all = SubtreePaints(panel.window);
    return counts;
}

std::string NextRecord(const Options& options, RunningPanel& panel, std::mt19937& random) {
    if (options.record == "N") return "N;" + FormatFixed(std::uniform_int_distribution<int>(-50, 50)(random) / 10.0, 1) + "#";
    if (options.record == "X") return "Q;1;2#";
    panel.mid += std::uniform_int_distribution<int>(-1, 1)(random) * 0.00001;
    return "P;" + FormatFixed(panel.mid - 0.00001, 5) + ";" + FormatFixed(panel.mid + 0.00001, 5) + "#";
}

long long LineCount(const std::string& path) {
    long long lines = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
        std::fclose(file);
    }
    return lines;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ScopedWinsock winsock;
    const std::string bin = ProgramFolder();
    char here[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof here, here);
    const double lifetime = options.warmup + options.seconds + options.clicks + 60;

    std::vector<std::unique_ptr<RunningPanel>> panels;
    std::vector<double> startups;  // ms from process creation to an accepting link
    for (int i = 0; i < options.panels; ++i) {
        auto panel = std::make_unique<RunningPanel>();
        panel->folder = std::string(here) + "\\panel" + std::to_string(i);
        CreateDirectoryA(panel->folder.c_str(), nullptr);
        FakeTerminal::Options chart;
        chart.terminalTitle = std::to_string(1024 + i) + ": Demo account - fake terminal";
        chart.x = 20 + 30 * i;
        chart.y = 20 + 20 * i;
        panel->terminal = std::make_unique<FakeTerminal>(chart);
        std::string depthFields;
        if (options.depthPortBase > 0) {
            depthFields = " " + std::to_string(options.depthPortBase + i) + " 127.0.0.1";
        } else if (options.depthRate > 0) {
            const int depthPort = FreePort();
            panel->depth = std::make_unique<Child>(bin + "\\depth_sim.exe",
                                                   "--port " + std::to_string(depthPort) + " --rate " +
                                                       FormatFixed(options.depthRate, 1) + " --duration " +
                                                       FormatFixed(lifetime, 0) + " --seed " + std::to_string(i + 1),
                                                   panel->folder);
            depthFields = " " + std::to_string(depthPort) + " 127.0.0.1";
        }
        const int port = FreePort();
        const auto launched = Clock::now();
        panel->panel = std::make_unique<Child>(
            bin + "\\QuorvexNew.exe",
            std::to_string(port) + " EURUSD 5 " + std::to_string(panel->terminal->ChartHandleNumber()) + depthFields,
            panel->folder);
        if (!panel->panel->Started() || !panel->link.Connect(port, 30s)) {
            std::printf("panel %d did not start\n", i);
            return 1;
        }
        startups.push_back(std::chrono::duration<double, std::milli>(Clock::now() - launched).count());
        const auto deadline = Clock::now() + 15s;
        while (!(panel->window = panel_driver::FindDockedPanel(panel->terminal->ChartWindow())) &&
               Clock::now() < deadline)
            Sleep(20);
        if (options.undock) panel_driver::Click(panel_driver::FindControl(panel->window, "LinkPlugin"));
        panels.push_back(std::move(panel));
    }
    std::printf("panels %d record %s rate %.1f depth-rate %.1f\n", options.panels, options.record.c_str(), options.rate,
                options.depthRate);
    std::printf("start to accepting link ms: median %.1f (%zu panels)\n", Median(startups), startups.size());

    std::atomic<bool> streaming{true};
    std::thread sender([&] {
        std::mt19937 random(7);
        const auto start = Clock::now();
        long long sent = 0;
        while (streaming) {
            for (auto& panel : panels)
                if (panel->link.Send(NextRecord(options, *panel, random))) ++panel->recordsSent;
            ++sent;
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(sent / options.rate)));
        }
    });

    Sleep(static_cast<DWORD>(options.warmup * 1000));
    std::vector<PaintCounts> before;
    for (const auto& panel : panels) before.push_back(ReadPaints(*panel));
    std::puts("measure begin");
    const auto begin = Clock::now();
    Sleep(static_cast<DWORD>(options.seconds * 1000));
    const double measured = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("measure end %.2f s\n", measured);
    PaintCounts total;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const PaintCounts after = ReadPaints(*panels[i]);
        total.bid += after.bid - before[i].bid;
        total.ask += after.ask - before[i].ask;
        total.spread += after.spread - before[i].spread;
        total.ladder += after.ladder - before[i].ladder;
        total.all += after.all - before[i].all;
    }
    const double scale = 1.0 / (measured * static_cast<double>(panels.size()));
    std::printf("paints per panel and second: bid %.1f ask %.1f spread %.1f ladder %.1f all %.1f\n", total.bid * scale,
                total.ask * scale, total.spread * scale, total.ladder * scale, total.all * scale);

    // Clicks go round the panels; the busy lock is the machine's, so one at a time.
    // The gap between clicks varies by up to a record period: records go to
    // every panel at once, and a fixed gap would click at the same point
    // between two records each time, always in their burst of work or never.
    std::vector<double> latencies;
    std::mt19937 gaps(11);
    const int period = std::max(1, static_cast<int>(1000 / std::max(options.rate, 1.0)));
    for (int k = 0; k < options.clicks; ++k) {
        RunningPanel& panel = *panels[static_cast<std::size_t>(k) % panels.size()];
        HWND ask = panel_driver::FindControl(panel.window, "askBt");
        bool framed = false;
        for (int attempt = 0; attempt < 20 && !framed; ++attempt) {
            const auto clicked = Clock::now();
            panel_driver::Click(ask);
            framed = panel.link.ReceiveFrame(500ms);
            if (framed) latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - clicked).count());
        }
        if (panel.link.Send("U#")) ++panel.recordsSent;
        Sleep(static_cast<DWORD>(300 + std::uniform_int_distribution<int>(0, period - 1)(gaps)));  // the busy poll frees every panel
    }
    std::printf("click to frame ms: median %.2f max %.2f (%zu clicks)\n", Median(latencies),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()), latencies.size());

    streaming = false;
    sender.join();
    for (auto& panel : panels)
        if (panel->link.Send("CLOSE#")) ++panel->recordsSent;
    long long sent = 0, logged = 0;
    for (auto& panel : panels) {
        panel->panel->WaitForExit(5000);
        sent += panel->recordsSent;
        logged += LineCount(panel->folder + "\\out.log");
    }
    std::printf("records logged: %lld of %lld sent\n", logged, sent);
    std::puts("done");
    return 0;
}
