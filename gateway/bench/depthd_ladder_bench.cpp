// A book event's way from a venue through quorvex-depthd to the real ladder's
// rows (run by hand through scripts/book_ladder_bench.sh, see the README),
// next to tools/book_ladder_bench.cpp's terminal path:
//
//   depthd_ladder_bench --depthd PATH --dictionary FIX44-depth.xml --wine WINE_RUN --ladder BOOK_LADDER_BENCH_EXE
//                       [--rate 100] [--events 1000]
//
// Plays a FIX venue on loopback with a book of ten levels a side for EURUSD,
// starts the gateway against it and the ladder program under Wine against the
// gateway; once the ladder has the book, event k changes the volume of the
// level at the bid to k + 9 at --rate events a second. The ladder program
// prints when its rows showed each event, on the same monotonic clock (Wine's
// QueryPerformanceCounter is CLOCK_MONOTONIC_RAW); prints the latency's median
// and 99th percentile.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/panel_message.h"
#include "tests/gateway/support/fake_venue.h"

namespace {

using namespace std::chrono_literals;

long long Now100ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return now.tv_sec * 10000000LL + now.tv_nsec / 100;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

VenueEntry Entry(char action, int side, int level, int size) {
    VenueEntry entry;
    entry.action = action;
    entry.type = side == 0 ? '0' : '1';
    entry.id = (side ? "a" : "b") + std::to_string(level);
    entry.price = FormatDecimal(side == 0 ? 1.1 - level * 1e-5 : 1.1001 + level * 1e-5, 5);
    entry.size = std::to_string(size);
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    std::string depthdPath, dictionary, wine, ladder;
    double rate = 100;
    int events = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--depthd")
            depthdPath = value;
        else if (name == "--dictionary")
            dictionary = value;
        else if (name == "--wine")
            wine = value;
        else if (name == "--ladder")
            ladder = value;
        else if (name == "--rate")
            rate = std::atof(value.c_str());
        else if (name == "--events")
            events = std::atoi(value.c_str());
    }
    if (depthdPath.empty() || dictionary.empty() || wine.empty() || ladder.empty() || rate <= 0 || events < 1) {
        std::fprintf(stderr,
                     "usage: depthd_ladder_bench --depthd PATH --dictionary FILE --wine WINE_RUN --ladder EXE "
                     "[--rate N] [--events N]\n");
        return 2;
    }

    char absolute[PATH_MAX];
    if (!realpath(dictionary.c_str(), absolute)) return 2;
    dictionary = absolute;  // the gateway reads it relative to its configuration's folder
    FakeVenue venue(dictionary);
    const int port = FreeLoopbackPort();
    char folder[] = "/tmp/depthd-ladder-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string config = std::string(folder) + "/bench.conf";
    {
        std::ofstream out(config);
        out << "[listen]\naddress = 127.0.0.1\nport = " << port << "\n[symbol EURUSD]\nsource = venue\n"
            << "instrument = EURUSD\ndigits = 5\n[source venue]\ntype = fix\nhost = 127.0.0.1\nport = " << venue.Port()
            << "\nsender_comp_id = QUORVEX\ntarget_comp_id = VENUE\nreconnect_s = 1\ndictionary = " << dictionary
            << "\n";
    }
    const pid_t depthd = fork();
    if (depthd == 0) {
        freopen((std::string(folder) + "/depthd.log").c_str(), "w", stderr);
        execl(depthdPath.c_str(), depthdPath.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The ladder under Wine (its subscription makes the gateway ask the venue):
    // "subscribed" once it shows the book, then "seen K TIME".
    const std::string command = "'" + wine + "' '" + ladder + "' --source server --depth-port " + std::to_string(port) +
                                " --events " + std::to_string(events);
    FILE* output = popen(command.c_str(), "r");
    if (!output) return 1;
    std::vector<long long> sent(events + 1, 0), seen(events + 1, 0);
    std::atomic<bool> subscribed{false};
    std::thread reader([&] {
        char line[256];
        while (std::fgets(line, sizeof line, output)) {
            int k = 0;
            long long at = 0;
            if (std::strncmp(line, "subscribed", 10) == 0)
                subscribed = true;
            else if (std::sscanf(line, "seen %d %lld", &k, &at) == 2 && k >= 1 && k <= events)
                seen[k] = at;
        }
    });
    const std::vector<VenueRequest> requests = venue.WaitForRequests(1, 20s);
    if (requests.empty()) {
        std::fprintf(stderr, "the gateway asked for no book (its log: %s/depthd.log)\n", folder);
        kill(depthd, SIGTERM);
        std::_Exit(1);  // the ladder program ends at its own deadline
    }
    std::vector<VenueEntry> snapshot;
    for (int side = 0; side < 2; ++side)
        for (int level = 0; level < 10; ++level)
            snapshot.push_back(Entry('0', side, level, side == 0 && level == 0 ? 9 : 10 + level));
    venue.SendSnapshot(requests[0].id, "EURUSD", snapshot);

    const auto waitFrom = std::chrono::steady_clock::now();
    while (!subscribed && std::chrono::steady_clock::now() - waitFrom < 60s) std::this_thread::sleep_for(10ms);
    if (subscribed) {
        const auto period = std::chrono::duration<double>(1.0 / rate);
        const auto start = std::chrono::steady_clock::now();
        for (int k = 1; k <= events; ++k) {
            std::this_thread::sleep_until(start +
                                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * k));
            sent[k] = Now100ns();
            venue.SendIncremental(requests[0].id, {Entry('1', 0, 0, k + 9)});
        }
    }
    reader.join();  // the ladder program ends once it showed the last event (or at its deadline)
    const int ladderStatus = pclose(output);
    kill(depthd, SIGTERM);
    waitpid(depthd, nullptr, 0);

    std::vector<double> latency;
    for (int k = 1; k <= events; ++k)
        if (sent[k] && seen[k]) latency.push_back((seen[k] - sent[k]) / 1e4);
    std::printf(
        "quorvex-depthd, %g events/s, 10 levels a side: %zu of %d events reached the rows; book event to rows "
        "median %.2f ms, 99th percentile %.2f ms\n",
        rate, latency.size(), events, Percentile(latency, 0.5), Percentile(latency, 0.99));
    return subscribed && ladderStatus == 0 ? 0 : 1;
}
