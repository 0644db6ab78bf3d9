// Times the two calls the expert advisor makes most: one SendData of a quote
// record and one IsReadyToRead poll with nothing waiting, over loopback to a
// local listener. Prints the median and the 90th percentile of each.
//   bridge_bench [calls]   (default 5000)
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "common/scoped_win.h"
#include "tools/console_tool.h"

namespace {

template <typename Call>
std::vector<double> TimeEach(int count, Call call) {
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        QueryPerformanceCounter(&before);
        call();
        QueryPerformanceCounter(&after);
        micros.push_back(1e6 * static_cast<double>(after.QuadPart - before.QuadPart) / static_cast<double>(frequency.QuadPart));
    }
    std::sort(micros.begin(), micros.end());
    return micros;
}

void Report(const char* name, const std::vector<double>& sorted) {
    std::printf("%-28s median %8.1f us   p90 %8.1f us   (%zu calls)\n", name, sorted[sorted.size() / 2],
                sorted[sorted.size() * 9 / 10], sorted.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    HMODULE library = LoadLibraryA((ProgramFolder() + "\\quorbridge.dll").c_str());
    quorbridge::Api bridge;
    if (!library || !bridge.Load(library) || bridge.WSAStart() != 0) {
        std::puts("cannot load the bridge");
        return 1;
    }
    ScopedSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener.get(), 1);
    int length = sizeof address;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);

    const int feed = bridge.OpenFeed(ntohs(address.sin_port));
    ScopedSocket panel(accept(listener.get(), nullptr, nullptr));
    if (!feed || !panel) {
        std::puts("cannot open a feed");
        return 1;
    }
    // The panel's end drains what is sent, as the panel would.
    std::atomic<bool> done{false};
    std::thread drain([&] {
        char buffer[4096];
        while (!done && recv(panel.get(), buffer, sizeof buffer, 0) > 0) {
        }
    });
    Report("SendData(\"P;1.23456;1.23470#\")", TimeEach(calls, [&] { bridge.SendData("P;1.23456;1.23470#", feed); }));
    Report("IsReadyToRead (nothing)", TimeEach(calls, [&] { bridge.IsReadyToRead(feed); }));
    done = true;
    bridge.CloseFeed(feed);  // ends the drain's recv
    drain.join();
    FreeLibrary(library);
    return 0;
}
