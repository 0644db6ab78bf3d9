// Times the bridge as the expert advisor uses it, over loopback:
//  - one SendData of a quote record, one IsReadyToRead and ReadCommand poll with
//    nothing waiting, a WaitCommand of 2 ms that nothing ends, and a WaitCommand's
//    return after a frame was sent to it from another thread;
//  - three records sent back to back, "P", "N" and "V", as the expert advisor sends a
//    tick with its positions: how long until the last of them has arrived whole at a
//    stand-in for the panel that reads at once, and how long until the real panel
//    (QuorvexNew.exe beside this program, docked into a fake chart) has written it to
//    its record log "out.log".
// Prints the median, the mean, the 90th and 99th percentiles and the maximum of each.
//   bridge_bench [--calls N] [--runs N] [--gap-ms MS] [--panel 0|1]
// The pauses between runs follow a fixed pseudo-random sequence, the same in every run of the bench.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "common/scoped_win.h"
#include "tools/console_tool.h"
#include "tools/fake_terminal.h"

namespace {

struct Options {
    int calls = 5000;  // per call timing
    int runs = 200;    // of three records each
    int gapMs = 200;   // the pause between runs is drawn evenly from 0 to this, so that
                       // records meet the panel at every point of its pause between receives
    bool panel = true;
};

// The pauses between runs: the same sequence for every run of the bench.
class Gaps {
public:
    explicit Gaps(int maxMs) : distribution_(0, std::max(0, maxMs)) {}
    void Pause() { Sleep(static_cast<DWORD>(distribution_(generator_))); }

private:
    std::minstd_rand generator_{12};
    std::uniform_int_distribution<int> distribution_;
};

double Micros(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    static const double frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    return 1e6 * static_cast<double>(to.QuadPart - from.QuadPart) / frequency;
}

LARGE_INTEGER Now() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value;
}

void Report(const char* name, std::vector<double> micros) {
    if (micros.empty()) {
        std::printf("%-44s no samples\n", name);
        return;
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) { return micros[static_cast<std::size_t>(share * (micros.size() - 1))]; };
    double sum = 0;
    for (double value : micros) sum += value;
    std::printf("%-40s median %9.1f  mean %9.1f  p90 %9.1f  p99 %9.1f  max %9.1f us  (%zu)\n", name, at(0.5),
                sum / static_cast<double>(micros.size()), at(0.9), at(0.99), micros.back(), micros.size());
}

template <typename Call>
std::vector<double> TimeEach(int count, Call call) {
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const LARGE_INTEGER before = Now();
        call();
        micros.push_back(Micros(before, Now()));
    }
    return micros;
}

// A listening socket on 127.0.0.1 at a port of the system's choice.
ScopedSocket Listen(int& port) {
    ScopedSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener.get(), 1);
    int length = sizeof address;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// The three records of run `run`, each with values of its own.
std::vector<std::string> Records(int run) {
    const std::string value = std::to_string(100000 + run);  // six digits: no value is a prefix of another
    return {"P;1." + value + ";1." + value + "#", "N;" + value + "#", "V;" + value + "#"};
}

void SendRecords(const quorbridge::Api& bridge, int feed, int run) {
    for (const std::string& record : Records(run)) bridge.SendData(record.c_str(), feed);
}

// Against a stand-in for the panel: a thread that reads whatever comes at once
// and notes when the third zero byte of a run has arrived.
void TimeRecordsToReader(const quorbridge::Api& bridge, const Options& options) {
    int port = 0;
    ScopedSocket listener = Listen(port);
    const int feed = bridge.OpenFeed(port);
    ScopedSocket reader(accept(listener.get(), nullptr, nullptr));
    ScopedKernelHandle arrived(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!feed || !reader || !arrived) {
        std::puts("cannot open a feed");
        return;
    }
    std::atomic<long long> arrivedAt{0};
    std::thread receive([&] {
        char buffer[4096];
        int zeroBytes = 0;
        for (;;) {
            const int received = recv(reader.get(), buffer, sizeof buffer, 0);
            if (received <= 0) return;
            for (int i = 0; i < received; ++i) {
                if (buffer[i] != '\0' || ++zeroBytes % 3 != 0) continue;
                arrivedAt = Now().QuadPart;
                SetEvent(arrived.get());
            }
        }
    });
    std::vector<double> micros;
    Gaps gaps(options.gapMs);
    for (int run = 0; run < options.runs && !StopRequested(); ++run) {
        const LARGE_INTEGER start = Now();
        SendRecords(bridge, feed, run);
        if (WaitForSingleObject(arrived.get(), 5000) != WAIT_OBJECT_0) {
            std::puts("a run did not arrive within 5 s");
            break;
        }
        LARGE_INTEGER end;
        end.QuadPart = arrivedAt;
        micros.push_back(Micros(start, end));
        gaps.Pause();
    }
    bridge.CloseFeed(feed);  // ends the reader's recv
    receive.join();
    Report("P, N, V to a reader that reads at once", micros);
}

// The panel program in a folder of its own, docked into a fake chart.
class PanelRun {
public:
    explicit PanelRun(int port) {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        folder_ = std::string(temp) + "bridge_bench_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
        const std::string program = ProgramFolder() + "\\QuorvexNew.exe";
        // The command line as RunScript builds it, without a depth feed.
        std::string commandLine = "\"" + program + "\" " + std::to_string(port) + " EURUSD 5 " +
                                  std::to_string(terminal_.ChartHandleNumber()) + " 0 ";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(),
                           &startup, &info)) {
            CloseHandle(info.hThread);
            process_.reset(info.hProcess);
        }
    }
    ~PanelRun() {
        if (process_ && WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) {
            std::puts("the panel did not end: stopping it");
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 5000);
        }
        DeleteFileA(Log().c_str());
        DeleteFileA((folder_ + "\\quorv.cfg").c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    PanelRun(const PanelRun&) = delete;
    PanelRun& operator=(const PanelRun&) = delete;

    bool Started() const { return process_.valid(); }
    std::string Log() const { return folder_ + "\\out.log"; }

    // Waits until the record log holds `text`, reading only what was added since the last call.
    bool WaitForLogged(const std::string& text, DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        do {
            ScopedFileHandle file(CreateFileA(Log().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
            if (file && SetFilePointer(file.get(), static_cast<LONG>(read_), nullptr, FILE_BEGIN) == read_) {
                char buffer[4096];
                DWORD got = 0;
                while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
                    pending_.append(buffer, got);
                    read_ += got;
                }
            }
            const std::string::size_type found = pending_.find(text);
            if (found != std::string::npos) {
                pending_.erase(0, found + text.size());
                return true;
            }
            Sleep(1);
        } while (GetTickCount() - start < timeoutMs);
        return false;
    }

private:
    FakeTerminal terminal_;
    std::string folder_;
    ScopedKernelHandle process_;
    DWORD read_ = 0;  // bytes of the record log read so far
    std::string pending_;  // read, not yet matched
};

void TimeRecordsToPanel(const quorbridge::Api& bridge, const Options& options) {
    int port = 0;
    Listen(port);  // a port nothing listens on once this socket is gone
    PanelRun panel(port);
    if (!panel.Started()) {
        std::puts("cannot start QuorvexNew.exe beside this program");
        return;
    }
    int feed = 0;
    for (const DWORD start = GetTickCount(); !feed && GetTickCount() - start < 30000; Sleep(100))
        feed = bridge.OpenFeed(port);
    if (!feed) {
        std::puts("the panel did not accept the feed");
        return;
    }
    std::vector<double> micros;
    Gaps gaps(options.gapMs);
    SendRecords(bridge, feed, 0);  // the panel's first records: its start-up is not timed
    if (panel.WaitForLogged("V;100000", 30000)) {
        gaps.Pause();
        for (int run = 1; run <= options.runs && !StopRequested(); ++run) {
            const LARGE_INTEGER start = Now();
            SendRecords(bridge, feed, run);
            if (!panel.WaitForLogged("V;" + std::to_string(100000 + run), 5000)) {
                std::puts("a run did not reach the record log within 5 s");
                break;
            }
            micros.push_back(Micros(start, Now()));
            gaps.Pause();
        }
    } else {
        std::puts("the panel wrote no record log");
    }
    bridge.SendData("CLOSE#", feed);
    bridge.CloseFeed(feed);
    Report("P, N, V to the panel's record log", micros);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    return ForEachOption(argc, argv, [&](const std::string& name, const std::string& value) {
        const int number = std::atoi(value.c_str());
        if (name == "--calls") options.calls = std::max(10, number);
        else if (name == "--runs") options.runs = std::max(1, number);
        else if (name == "--gap-ms") options.gapMs = std::max(0, number);
        else if (name == "--panel") options.panel = number != 0;
        else return false;
        return true;
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::puts("usage: bridge_bench [--calls N] [--runs N] [--gap-ms MS] [--panel 0|1]");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StopOnConsoleControl();
    HMODULE library = LoadLibraryA((ProgramFolder() + "\\quorbridge.dll").c_str());
    quorbridge::Api bridge;
    if (!library || !bridge.Load(library) || bridge.WSAStart() != 0) {
        std::puts("cannot load the bridge");
        return 1;
    }
    {
        int port = 0;
        ScopedSocket listener = Listen(port);
        const int feed = bridge.OpenFeed(port);
        ScopedSocket panel(accept(listener.get(), nullptr, nullptr));
        if (!feed || !panel) {
            std::puts("cannot open a feed");
            return 1;
        }
        // The panel's end drains what is sent, as the panel would.
        std::thread drain([&] {
            char buffer[4096];
            while (recv(panel.get(), buffer, sizeof buffer, 0) > 0) {
            }
        });
        Report("SendData(\"P;1.23456;1.23470#\")",
               TimeEach(options.calls, [&] { bridge.SendData("P;1.23456;1.23470#", feed); }));
        Report("IsReadyToRead (nothing waiting)", TimeEach(options.calls, [&] { bridge.IsReadyToRead(feed); }));
        char command[64];
        Report("ReadCommand (nothing waiting)", TimeEach(options.calls, [&] { bridge.ReadCommand(feed, command, 64); }));
        Report("WaitCommand 2 ms (nothing comes)",
               TimeEach(std::min(options.calls, 500), [&] { bridge.WaitCommand(feed, command, 64, 2); }));
        // A frame sent from another thread while WaitCommand waits: how long it waits from the send on.
        std::vector<double> toFrame;
        for (int i = 0; i < std::min(options.calls, 300); ++i) {
            LARGE_INTEGER sent = {};
            std::thread sender([&] {
                Sleep(2);
                char frame[64] = "BUY:1.1:0.1:0:0:0:0:0$";
                frame[63] = '#';
                sent = Now();
                send(panel.get(), frame, sizeof frame, 0);
            });
            bridge.WaitCommand(feed, command, 64, 50);
            const LARGE_INTEGER done = Now();
            sender.join();
            toFrame.push_back(Micros(sent, done));
        }
        Report("WaitCommand, a frame sent", toFrame);
        bridge.CloseFeed(feed);  // ends the drain's recv
        drain.join();
    }
    TimeRecordsToReader(bridge, options);
    if (options.panel) TimeRecordsToPanel(bridge, options);
    FreeLibrary(library);
    return 0;
}
