// Load benchmark of quorvex-depthd, run by hand (see the README):
//
//   depthd_load_bench --depthd PATH --dictionary FIX44-depth.xml
//                     [--panels 200] [--symbols 10] [--rate 5000] [--seconds 20] [--backlog-ms 2000]
//
// Plays a FIX venue on loopback that changes `symbols` books at `rate` changes
// a second in all, starts the gateway as its own process against it, connects
// `panels` fake panels spread over the symbols (half of them subscribing out of
// band) and one more that never reads. Prints the gateway's CPU and peak RSS,
// the largest delay from a venue change to the last panel that shows it, whether
// every panel's final book equals the venue's, and when the stalled panel was
// dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gateway/panel_message.h"
#include "tests/gateway/support/fake_venue.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The two paths have no default, so main refuses to start without them. The numbers are read with
// atoi, so text that is no number becomes 0.
struct Options {
    std::string depthd, dictionary;
    int panels = 200, symbols = 10, rate = 5000, seconds = 20, backlogMs = 2000;
};

// It lies far above the books' prices near 1.1, so no ordinary ask level can pass for it. Since 9
// is exact as a double, Apply can compare with == however the price is written.
constexpr double kMarkerPrice = 9.0;  // the marker level: its volume counts the venue's rounds

// Numbers up to 999 give six characters, as 7 gives SYM007, which is the longest panel symbol
// ParseGatewayConfig accepts.
std::string Symbol(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "SYM%03d", i);
    return text;
}

// One fake panel's connection and book.
struct Panel {
    int fd = -1;
    int symbol = 0;
    // Holds the start of a message whose closing zero byte has not arrived yet, since one recv may
    // end in the middle of a message.
    std::string pending;
    // The price and volume stay as the text received, so the final comparison with the venue's
    // book is a comparison of text.
    std::map<int, std::map<int, std::string>> books;  // side -> id -> "price volume"
    bool closed = false;
    // Equal to markerSeen.size(), as Apply raises both together; markerSeen[0] therefore belongs
    // to round 1, as markerSent[0] does.
    long long marker = 0;                      // the newest marker volume seen
    std::vector<Clock::time_point> markerSeen;  // when marker k was first seen (or passed)
};

// Tries up to 200 times, 20 ms apart, because the gateway was only just forked and may not listen
// yet. Gives -1 after about four seconds of refusals; a receiveBuffer of 0 keeps the system's
// default size.
int Connect(int port, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, because TCP settles its window scaling during the handshake.
    if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        std::this_thread::sleep_for(20ms);
    }
    close(fd);
    return -1;
}

// Takes one message without its closing zero byte and changes the panel's book by side and id.
// Fields 1 to 4 are id, side, price and volume: with id 7, side 1, price 9 and volume 12,
// books[1][7] is replaced and the marker moves up to 12.
void Apply(Panel& panel, const std::string& message, Clock::time_point now) {
    std::vector<std::string> fields;
    std::stringstream text(message);
    std::string field;
    while (std::getline(text, field, ';')) fields.push_back(field);
    if (fields.size() < 5) return;
    int id = std::stoi(fields[1]);
    int side = std::stoi(fields[2]) == 0 ? 0 : 1;
    double price = std::stod(fields[3]);
    double volume = std::stod(fields[4]);
    // A zero price or an empty volume removes the level, and erasing an id that is not held does
    // nothing.
    if (price == 0 || volume <= 0) {
        panel.books[side].erase(id);
        return;
    }
    panel.books[side][id] = fields[3] + " " + fields[4];
    if (side == 1 && price == kMarkerPrice) {
        long long k = static_cast<long long>(volume);
        // A marker that skips rounds counts the passed ones as seen now: going from 3 to 6 adds
        // three equal times, which keeps the index in step with the rounds. A repeated or older
        // marker adds nothing.
        while (panel.marker < k) {
            ++panel.marker;
            panel.markerSeen.push_back(now);
        }
    }
}

// Leaves out the ids, because the panel's are integers while the venue's are texts such as "a3".
// Sorting then makes the order independent of the ids, and main builds the venue's side in the
// same "side price volume" form.
std::vector<std::string> Levels(const Panel& panel) {
    std::vector<std::string> levels;
    for (const auto& [side, book] : panel.books)
        for (const auto& [id, entry] : book) levels.push_back(std::to_string(side) + " " + entry);
    std::sort(levels.begin(), levels.end());
    return levels;
}

// Gives user plus system CPU time in clock ticks. The process must not have been reaped yet: its
// stat file would be gone, and substr throws on the empty text.
long long ProcessTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold blanks or parentheses, so
    // counting starts after the last one, at field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    // Passes over fields 3 to 13, which leaves the stream at fields 14 and 15, the user and system
    // time.
    for (int i = 3; i < 14; ++i) fields >> skip;
    long long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// VmHWM is the highest resident size so far, in kB, so one reading at the end of the run covers
// all of it. Gives 0 when the line is not found.
long PeakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

// The order matters: the gateway must run before panels connect, their subscriptions go out before
// the venue waits for requests, and the snapshots precede the timed changes. Afterwards the player
// thread is joined and the gateway's figures are read before it is stopped.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--depthd") options.depthd = value;
        else if (name == "--dictionary") options.dictionary = value;
        else if (name == "--panels") options.panels = std::atoi(value.c_str());
        else if (name == "--symbols") options.symbols = std::atoi(value.c_str());
        else if (name == "--rate") options.rate = std::atoi(value.c_str());
        else if (name == "--seconds") options.seconds = std::atoi(value.c_str());
        else if (name == "--backlog-ms") options.backlogMs = std::atoi(value.c_str());
    }
    if (options.depthd.empty() || options.dictionary.empty() || options.symbols < 1 || options.panels < 1) {
        std::fprintf(stderr, "usage: depthd_load_bench --depthd PATH --dictionary FILE [--panels N] [--symbols N] "
                             "[--rate CHANGES_PER_S] [--seconds N] [--backlog-ms N]\n");
        return 2;
    }

    FakeVenue venue(options.dictionary);
    const int port = FreeLoopbackPort();

    char folder[] = "/tmp/depthd-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string config = std::string(folder) + "/bench.conf";
    {
        // The enclosing block closes the stream, so the whole configuration is on disk before the
        // gateway is started.
        std::ofstream out(config);
        out << "[listen]\naddress = 127.0.0.1\nport = " << port << "\nbacklog_limit_ms = " << options.backlogMs << "\n";
        for (int s = 0; s < options.symbols; ++s)
            out << "[symbol " << Symbol(s) << "]\nsource = venue\ninstrument = " << Symbol(s) << "\ndigits = 5\n";
        out << "[source venue]\ntype = fix\nhost = 127.0.0.1\nport = " << venue.Port()
            << "\nsender_comp_id = QUORVEX\ntarget_comp_id = VENUE\nreconnect_s = 1\ndictionary = " << options.dictionary
            << "\n";
    }
    const std::string logPath = std::string(folder) + "/depthd.log";
    pid_t depthd = fork();
    if (depthd == 0) {
        // The redirection survives execl, so the gateway's stderr fills the log that stalledClosed
        // searches later.
        freopen(logPath.c_str(), "w", stderr);
        execl(options.depthd.c_str(), options.depthd.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit leaves without running the exit handlers and
        // buffers copied from the parent.
        _exit(127);
    }

    // Panels: every symbol gets its share; half subscribe out of band.
    std::vector<Panel> panels(options.panels);
    int epoll = epoll_create1(0);
    for (int i = 0; i < options.panels; ++i) {
        Panel& panel = panels[i];
        // With 200 panels and 10 symbols each symbol gets 20. When the number of symbols is even,
        // i and i % symbols are both odd or both even, so all panels of one symbol subscribe the
        // same way.
        panel.symbol = i % options.symbols;
        panel.fd = Connect(port, 0);
        if (panel.fd < 0) {
            std::fprintf(stderr, "cannot connect panel %d\n", i);
            return 1;
        }
        // The zero byte ends the subscription. With MSG_OOB, TCP treats just the last byte sent as
        // urgent, which here is that zero.
        std::string subscription = Symbol(panel.symbol) + std::string(1, '\0');
        send(panel.fd, subscription.data(), subscription.size(), i % 2 ? MSG_OOB : 0);
        epoll_event event{};
        event.events = EPOLLIN;
        // The index leads from an epoll event back to its entry in panels.
        event.data.u32 = static_cast<uint32_t>(i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, panel.fd, &event);
    }
    // The small receive buffer fills soon, and the socket is never added to epoll, so what the
    // gateway sends it piles up.
    int stalled = Connect(port, 4096);
    std::string subscription = Symbol(0) + std::string(1, '\0');
    send(stalled, subscription.data(), subscription.size(), MSG_OOB);

    // The venue: one request per symbol, then snapshots.
    std::vector<VenueRequest> requests = venue.WaitForRequests(options.symbols, 20s);
    if (static_cast<int>(requests.size()) < options.symbols) {
        std::fprintf(stderr, "the gateway asked for %zu of %d symbols\n", requests.size(), options.symbols);
        return 1;
    }
    std::map<std::string, std::string> requestOf;
    for (const VenueRequest& request : requests) requestOf[request.symbol] = request.id;
    constexpr int kLevels = 20;
    // What the panels should hold in the end. Main fills it before the player thread starts and
    // reads it again only after the join, so it needs no lock; the same order protects markerSent
    // and the random generator.
    std::vector<std::map<std::string, std::pair<int, std::string>>> books(options.symbols);  // id -> side, "price volume"
    // The fixed seed gives the same sequence of changes in each run with the same options.
    std::mt19937 random(7);
    // Level 3 is 1.09997 on side 0 and 1.10013 on side 1. A level's price never moves, so the
    // changes below alter volumes only.
    auto price = [](int side, int level) { return FormatDecimal(side == 0 ? 1.1 - level * 1e-5 : 1.1001 + level * 1e-5, 5); };
    for (int s = 0; s < options.symbols; ++s) {
        std::vector<VenueEntry> entries;
        for (int side = 0; side < 2; ++side) {
            for (int level = 0; level < kLevels; ++level) {
                VenueEntry entry;
                entry.type = side == 0 ? '0' : '1';
                entry.id = (side ? "a" : "b") + std::to_string(level);
                entry.price = price(side, level);
                // Volumes run from 1 to 50; a zero would make Apply remove the level.
                entry.size = std::to_string(1 + random() % 50);
                books[s][entry.id] = {side, entry.price + " " + entry.size};
                entries.push_back(entry);
            }
        }
        venue.SendSnapshot(requestOf[Symbol(s)], Symbol(s), entries);
    }

    // The run: `rate` changes a second, in rounds of 10 ms; each round ends with a marker per symbol.
    const long long ticksBefore = ProcessTicks(depthd);
    const Clock::time_point start = Clock::now();
    std::vector<Clock::time_point> markerSent;  // round k's marker
    std::atomic<bool> venueDone{false};
    std::thread player([&] {
        // A rate of 5000 gives 50 changes a round. The division rounds down, so 250 gives 2 a
        // round, and below 100 there is still one.
        const int perRound = std::max(1, options.rate / 100);
        const int rounds = options.seconds * 100;
        for (int round = 1; round <= rounds; ++round) {
            // Each round is timed from the common start, so one late round does not push back all
            // that follow.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * round));
            std::vector<std::vector<VenueEntry>> changes(options.symbols);
            for (int i = 0; i < perRound; ++i) {
                int s = random() % options.symbols, side = random() % 2, level = random() % kLevels;
                VenueEntry entry;
                entry.action = '1';
                entry.type = side == 0 ? '0' : '1';
                entry.id = (side ? "a" : "b") + std::to_string(level);
                entry.price = price(side, level);
                entry.size = std::to_string(1 + random() % 50);
                books[s][entry.id] = {side, entry.price + " " + entry.size};
                changes[s].push_back(entry);
            }
            // Taken before the first send of the round, so the measured delay includes the time
            // spent sending to the symbols ahead.
            markerSent.push_back(Clock::now());
            for (int s = 0; s < options.symbols; ++s) {
                VenueEntry marker;
                // The snapshot had no marker level, so round 1 adds it as new and later rounds
                // change it.
                marker.action = round == 1 ? '0' : '1';
                marker.type = '1';
                marker.id = "marker";
                marker.price = FormatDecimal(kMarkerPrice, 5);
                marker.size = std::to_string(round);
                books[s]["marker"] = {1, marker.price + " " + marker.size};
                // Placed last, so the marker follows the round's changes within the same message.
                changes[s].push_back(marker);
                venue.SendIncremental(requestOf[Symbol(s)], changes[s]);
            }
        }
        venueDone = true;
    });

    // The panels read until every one has the last marker (or a time limit).
    // The stalled panel holds unread bytes before the end of its stream, so its
    // drop is read from the gateway's log (looked at every 100 ms).
    auto stalledClosed = [&] {
        std::ifstream log(logPath);
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        // Depends on the gateway's own log wording: if that text changes, the drop goes unnoticed
        // and the benchmark exits with 1.
        return text.find("disconnected: backed up") != std::string::npos;
    };
    Clock::time_point lastLook;
    bool stalledGone = false;
    Clock::time_point stalledGoneAt;
    epoll_event events[64];
    char buffer[65536];
    const long long lastMarker = options.seconds * 100LL;
    const Clock::time_point deadline = start + std::chrono::seconds(options.seconds + 30);
    for (;;) {
        // The 100 ms limit lets the loop check the log, the finish and the deadline even while no
        // panel receives anything.
        int ready = epoll_wait(epoll, events, 64, 100);
        const Clock::time_point now = Clock::now();
        for (int e = 0; e < ready; ++e) {
            Panel& panel = panels[events[e].data.u32];
            ssize_t got = recv(panel.fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                panel.closed = true;
                // Epoll would otherwise report the ended connection again on every pass.
                epoll_ctl(epoll, EPOLL_CTL_DEL, panel.fd, nullptr);
                continue;
            }
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i]) {
                    panel.pending += buffer[i];
                } else {
                    Apply(panel, panel.pending, now);
                    panel.pending.clear();
                }
            }
        }
        // The comma expression notes the time of this look before reading the log. The checks
        // ahead of it keep the file from being read more than once per 100 ms, or at all once the
        // drop was found.
        if (!stalledGone && now - lastLook > 100ms && (lastLook = now, stalledClosed())) {
            stalledGone = true;
            stalledGoneAt = now;
        }
        // venueDone keeps the loop going until the last round is sent, even if every panel is
        // closed. The stalled panel is not waited for, so its drop must come before the others
        // finish.
        bool all = venueDone;
        for (const Panel& panel : panels) all = all && (panel.closed || panel.marker >= lastMarker);
        if (all || now > deadline) break;
    }
    player.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Both readings need the living process, hence their place ahead of SIGTERM and waitpid.
    const long long ticks = ProcessTicks(depthd) - ticksBefore;
    const long rss = PeakRssKb(depthd);

    // Results.
    double worst = 0;
    int equal = 0, closed = 0;
    for (const Panel& panel : panels) {
        if (panel.closed) ++closed;
        // A panel that closed early or missed the deadline counts only with the markers it saw.
        for (std::size_t k = 0; k < panel.markerSeen.size() && k < markerSent.size(); ++k)
            worst = std::max(worst, std::chrono::duration<double, std::milli>(panel.markerSeen[k] - markerSent[k]).count());
        std::vector<std::string> expected;
        for (const auto& [id, entry] : books[panel.symbol]) expected.push_back(std::to_string(entry.first) + " " + entry.second);
        std::sort(expected.begin(), expected.end());
        if (Levels(panel) == expected) ++equal;
    }
    kill(depthd, SIGTERM);
    int status = 0;
    waitpid(depthd, &status, 0);
    std::printf("panels %d (+1 that never reads), symbols %d, %d changes/s for %d s\n", options.panels, options.symbols,
                options.rate, options.seconds);
    // Ticks divided by ticks per second give CPU seconds, and those divided by wall time give
    // cores: 300 ticks at 100 a second over 20 s are 3 s, or 0.15 cores.
    std::printf("gateway CPU: %.2f cores (%.1f s of CPU in %.1f s), peak RSS %.1f MiB\n",
                ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall, ticks / static_cast<double>(sysconf(_SC_CLK_TCK)),
                wall, rss / 1024.0);
    std::printf("largest delay from a venue change to the last panel: %.1f ms\n", worst);
    std::printf("final books equal to the venue's: %d of %d panels (%d closed)\n", equal, options.panels, closed);
    if (stalledGone)
        std::printf("the panel that never reads was dropped %.1f s after the start (limit %d ms of no progress)\n",
                    std::chrono::duration<double>(stalledGoneAt - start).count(), options.backlogMs);
    else
        std::printf("the panel that never reads was not dropped\n");
    // An exit with status 0 counts as clean, an end by the signal itself does not; neither affects
    // the benchmark's own status.
    std::printf("gateway exit after SIGTERM: %s; its log: %s\n",
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "clean" : "NOT clean", logPath.c_str());
    // Kept open until now, so a logged drop during the run was not caused by this side hanging up.
    close(stalled);
    return equal == options.panels && stalledGone ? 0 : 1;
}
