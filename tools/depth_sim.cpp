// The depth feed simulator: a depth server on 127.0.0.1 for tests and the
// demo. It serves one client at a time: prints the client's subscription,
// sends every level of both sides once, then streams updates around a mid
// price that wanders, each message "D;id;side;price;volume" ended by a zero
// byte. With --framing none it plays the other kind of server: each message
// goes in a send of its own, without a zero byte, a little apart from the
// next so that each arrives in a receive of its own. Ids are stable per level (1 = the level nearest to the mid), so an
// update replaces its entry; now and then a level is removed (volume 0).
// The same --seed gives the same messages. A client that leaves is followed
// by the next one; the program ends after --duration seconds (0: Ctrl-C).
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/scoped_win.h"
#include "common/socket_wait.h"
#include "panel/protocol/numbers.h"
#include "tools/console_tool.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int port = 0;  // 0: any free port, printed as "port N"
    double mid = 1.10000;
    int digits = 5;
    int levels = 10;      // per side
    double rate = 20;     // messages per second, after the first full book
    double seconds = 30;  // 0: until Ctrl-C
    unsigned seed = 1;
    bool zeroBytes = true;  // --framing zero (several messages to a send) or none
};

// Between two sends of a server that frames nothing, so they stay apart.
constexpr std::chrono::milliseconds kUnframedGap(20);

void PrintUsage() {
    std::puts(
        "usage: depth_sim [--port N] [--mid PRICE] [--digits N] [--levels N] [--rate MESSAGES_PER_S]\n"
        "                 [--duration SECONDS] [--seed N] [--framing zero|none]\n"
        "A depth feed server on 127.0.0.1; --port 0 picks a free port; --duration 0 runs until Ctrl-C.\n"
        "--framing none: one message per send, without a zero byte.");
}

bool ParseOptions(int argc, char** argv, Options& options) {
    const bool known = ForEachOption(argc, argv, [&options](const std::string& name, const std::string& value) {
        if (name == "--port") options.port = ReadInt(value);
        else if (name == "--mid") options.mid = ReadReal(value);
        else if (name == "--digits") options.digits = ReadInt(value);
        else if (name == "--levels") options.levels = ReadInt(value);
        else if (name == "--rate") options.rate = ReadReal(value);
        else if (name == "--duration") options.seconds = ReadReal(value);
        else if (name == "--seed") options.seed = static_cast<unsigned>(ReadInt(value));
        else if (name == "--framing" && (value == "zero" || value == "none")) options.zeroBytes = value == "zero";
        else return false;
        return true;
    });
    if (!known) return false;
    // Bounds that keep every message under 32 bytes, which any client takes.
    return options.port >= 0 && options.port <= 65535 && options.mid > 0 && options.mid < 1e6 && options.digits >= 0 &&
           options.digits <= 8 && options.levels >= 1 && options.levels <= 99 && options.rate > 0 &&
           options.seconds >= 0;
}

// The book the simulator plays: level k of a side lies k + 1 points beyond the mid.
class DepthWalk {
public:
    explicit DepthWalk(const Options& options)
        : options_(options), point_(Point(options.digits)), mid_(options.mid), random_(options.seed) {}

    // Every level of both sides.
    std::vector<std::string> FullBook() {
        std::vector<std::string> messages;
        for (int side = 0; side <= 1; ++side)
            for (int level = 0; level < options_.levels; ++level) messages.push_back(Message(side, level, Volume()));
        return messages;
    }

    // One update of a random level; the mid moves by a point now and then.
    std::string Next() {
        if (++sent_ % options_.levels == 0) mid_ += std::uniform_int_distribution<int>(-1, 1)(random_) * point_;
        const int side = std::uniform_int_distribution<int>(0, 1)(random_);
        const int level = std::uniform_int_distribution<int>(0, options_.levels - 1)(random_);
        const bool remove = std::uniform_int_distribution<int>(0, 14)(random_) == 0;
        return Message(side, level, remove ? 0 : Volume());
    }

private:
    static double Point(int digits) {
        double scale = 1;
        for (int i = 0; i < digits; ++i) scale *= 10;
        return 1 / scale;
    }

    double Volume() { return std::uniform_int_distribution<int>(1, 50)(random_) / 10.0; }

    std::string Message(int side, int level, double volume) const {
        const double offset = (level + 1) * point_;
        const double price = side == 0 ? mid_ - offset : mid_ + offset;
        return "D;" + std::to_string(level + 1) + ";" + std::to_string(side) + ";" +
               FormatFixed(price, options_.digits) + ";" + FormatFixed(volume, 1) +
               (options_.zeroBytes ? std::string(1, '\0') : std::string());
    }

    const Options options_;
    const double point_;
    double mid_;
    std::mt19937 random_;
    long long sent_ = 0;
};

void KeepUrgentDataInline(SOCKET socket) {
    const BOOL on = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&on), sizeof on);
}

class Run {
public:
    explicit Run(const Options& options) : options_(options), start_(Clock::now()) {}

    bool Over() const {
        return StopRequested() ||
               (options_.seconds > 0 && Clock::now() - start_ >= std::chrono::duration<double>(options_.seconds));
    }
    // The wait before the next look at the clock: at most 100 ms, never past the end.
    Clock::duration Slice(Clock::duration wanted) const {
        Clock::duration slice = std::min<Clock::duration>(wanted, std::chrono::milliseconds(100));
        if (options_.seconds > 0) {
            const auto left = start_ + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options_.seconds)) - Clock::now();
            slice = std::min(slice, left);
        }
        return slice;
    }

private:
    const Options& options_;
    const Clock::time_point start_;
};

// Sends all of `bytes` on the non-blocking `socket`; false when the client is
// gone, or when the run ends while a client that does not read holds it up.
bool SendAll(SOCKET socket, const std::string& bytes, const Run& run) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n != SOCKET_ERROR) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK || run.Over()) return false;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        const long long micros =
            std::chrono::duration_cast<std::chrono::microseconds>(run.Slice(std::chrono::milliseconds(100))).count();
        timeval wait = {0, static_cast<long>(micros > 0 ? micros : 0)};
        select(0, nullptr, &writable, nullptr, &wait);
    }
    return true;
}

// The subscription: the bytes up to a zero byte, waiting at most 2 s.
std::string ReadSubscription(SOCKET client, const Run& run) {
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!run.Over() && Clock::now() < deadline && text.size() < 64) {
        if (!WaitReadable(client, run.Slice(deadline - Clock::now()))) continue;
        char c;
        if (recv(client, &c, 1, 0) != 1) break;
        if (c == '\0') break;
        text += c;
    }
    return text;
}

// Waits `wait` (at most a slice of the run); false when the client closed meanwhile.
bool StillThere(SOCKET client, Clock::duration wait, const Run& run) {
    if (!WaitReadable(client, run.Slice(wait))) return true;
    char discard[256];
    const int n = recv(client, discard, sizeof discard, 0);
    return n != 0 && n != SOCKET_ERROR;
}

// The whole book: in one send, or, without zero bytes, one send per message.
bool SendFullBook(SOCKET client, DepthWalk& walk, const Options& options, const Run& run) {
    const std::vector<std::string> messages = walk.FullBook();
    if (options.zeroBytes) {
        std::string bytes;
        for (const std::string& message : messages) bytes += message;
        return SendAll(client, bytes, run);
    }
    for (const std::string& message : messages)
        if (!SendAll(client, message, run) || !StillThere(client, kUnframedGap, run) || run.Over()) return false;
    return true;
}

void Serve(SOCKET client, DepthWalk& walk, const Options& options, const Run& run) {
    std::puts("client connected");
    std::printf("subscription %s\n", ReadSubscription(client, run).c_str());
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);
    if (!options.zeroBytes) {
        // Each small send goes out at once instead of waiting to join the next.
        const BOOL on = TRUE;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    if (!SendFullBook(client, walk, options, run)) {
        std::puts(run.Over() ? "run over" : "client gone");
        return;
    }

    const auto streamStart = Clock::now();
    long long streamed = 0;
    while (!run.Over()) {
        // All messages due by now go in one send: a fast rate puts many in one
        // receive. Without zero bytes, one message per send and a gap after it.
        const double elapsed = std::chrono::duration<double>(Clock::now() - streamStart).count();
        const long long due = static_cast<long long>(elapsed * options.rate) + 1;
        // Behind a client that did not read for a while, only the last second's worth is sent.
        const long long burst = std::max(1LL, static_cast<long long>(options.rate));
        if (due - streamed > burst) streamed = due - burst;
        const long long until = options.zeroBytes ? due : std::min(due, streamed + 1);
        std::string bytes;
        for (; streamed < until; ++streamed) bytes += walk.Next();
        if (!bytes.empty() && !SendAll(client, bytes, run)) break;
        auto next = streamStart + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(streamed / options.rate));
        if (!options.zeroBytes && !bytes.empty()) next = std::max(next, Clock::now() + kUnframedGap);
        // Waiting on the socket also notices a client that closes.
        if (!StillThere(client, next - Clock::now(), run)) break;
    }
    std::printf("%s after %lld messages\n", run.Over() ? "run over" : "client gone", 2LL * options.levels + streamed);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StopOnConsoleControl();

    ScopedWinsock winsock;
    ScopedSocket listening(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // The client sends its subscription's zero byte as urgent data: keep it in the stream.
    KeepUrgentDataInline(listening.get());
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(options.port));
    if (!listening || bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        listen(listening.get(), 1) == SOCKET_ERROR) {
        std::printf("cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    int length = sizeof address;
    getsockname(listening.get(), reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("port %d\n", ntohs(address.sin_port));

    DepthWalk walk(options);
    const Run run(options);
    while (!run.Over()) {
        if (!WaitReadable(listening.get(), run.Slice(std::chrono::milliseconds(100)))) continue;
        ScopedSocket client(accept(listening.get(), nullptr, nullptr));
        if (!client) continue;
        KeepUrgentDataInline(client.get());  // in case the listening socket's setting is not inherited
        Serve(client.get(), walk, options, run);
    }
    std::puts("done");
    return 0;
}
