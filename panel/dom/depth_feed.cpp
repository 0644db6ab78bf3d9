#include "panel/dom/depth_feed.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "panel/dom/refresh_pacer.h"

namespace {

// With the assembler the framing no longer depends on the receive size: one
// receive takes whatever has arrived, up to this much. A receive that fills it
// is followed by another at once, so a fast server is never read behind.
constexpr int kReceiveBufferSize = 16384;
// Attempts to connect start at least this far apart, so an unreachable or
// refusing server, or one that drops every connection at once, costs one
// attempt a second; a connection lost after a longer life is made again at once.
constexpr std::chrono::milliseconds kAttemptSpacing(1000);
// Receives start at least this far apart. Under Wine every socket call and
// every wait is a round trip to the wineserver, so a server that sends each
// message on its own would cost a wake-up, a receive and an empty receive per
// message; spaced, a fast feed's messages are read a few at a time, and the
// first message after a quiet spell is read at once. Once the ladder has drawn,
// it holds the next receive until its next refresh may run (HoldReadsUntil):
// a busy feed is then read once per refresh, and each read's refresh runs at
// once, not on a timer. A change still shows within about 40 ms. Both apply
// only once the connection has sent a zero byte: before that each send is one
// message, and a receive that waited would take several sends for one.
constexpr int64_t kReadSpacingMs = 5;

BOOL CALLBACK CloseThreadWindow(HWND window, LPARAM) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

// One name lookup, shared by the feed thread and the lookup thread: whichever
// lets go last frees it, so the feed thread may leave a lookup behind.
struct DepthFeedClient::Lookup {
    std::string host;
    ScopedKernelHandle done;  // manual-reset: set when the lookup thread has written the result
    in_addr address = {};           // written before `found`
    std::atomic<bool> found{false};  // written before `done` is set, read after
};

bool DepthFeedClient::ResolveWithWinsock(const std::string& host, in_addr& address) {
    const hostent* entry = gethostbyname(host.c_str());  // the entry is this thread's own
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) return false;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return true;
}

DepthFeedClient::DepthFeedClient(BooksChanged onBooksChanged, HostResolver resolver)
    : onBooksChanged_(std::move(onBooksChanged)),
      resolver_(std::move(resolver)),
      wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      socketEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      finished_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // Without its events the thread could not wait, only spin: it does not run then.
    if (wake_ && socketEvent_ && finished_) thread_ = std::thread(&DepthFeedClient::Run, this);
}

DepthFeedClient::~DepthFeedClient() { Stop(); }

void DepthFeedClient::SetEndpoint(const std::string& host, int32_t port) {
    {
        std::lock_guard<std::mutex> guard(settingsLock_);
        endpoint_ = MakeDepthEndpoint(host, port);
    }
    SetEvent(wake_.get());
}

void DepthFeedClient::SetSymbol(const std::string& symbol) {
    std::lock_guard<std::mutex> guard(settingsLock_);
    symbol_ = symbol;  // read at the next connection: nothing to wake
}

void DepthFeedClient::SetEnabled(bool enabled) {
    {
        std::lock_guard<std::mutex> guard(readLock_);  // a receive under way ends first
        enabled_ = enabled;
    }
    SetEvent(wake_.get());
}

void DepthFeedClient::Stop() {
    stop_ = true;
    SetEvent(wake_.get());
    if (!thread_.joinable()) return;
    // A message box of the feed thread would hold the join: close it, also
    // one that opens while we wait.
    while (WaitForSingleObject(finished_.get(), 100) == WAIT_TIMEOUT) {
        if (const DWORD id = threadId_) EnumThreadWindows(id, CloseThreadWindow, 0);
    }
    thread_.join();
}

void DepthFeedClient::Wait(bool withSocket, DWORD milliseconds) {
    const HANDLE events[2] = {wake_.get(), socketEvent_.get()};
    WaitForMultipleObjects(withSocket ? 2 : 1, events, FALSE, milliseconds);
}

void DepthFeedClient::Run() {
    threadId_ = GetCurrentThreadId();
    {
        // Reference-counted, so it pairs with the link server's own start-up
        // and the feed does not depend on which thread starts first.
        ScopedWinsock winsock;
        ScopedSocket connection;  // owned by this thread alone; closed here, never by Stop
        std::shared_ptr<Lookup> lookup;  // one left unfinished by a disabled attempt
        DepthMessageAssembler assembler;
        RefreshPacer reads(kReadSpacingMs);
        std::chrono::steady_clock::time_point nextAttempt;
        while (!stop_) {
            if (!enabled_) {
                Wait(false, INFINITE);
                continue;
            }
            if (!connection) {
                DepthEndpoint endpoint;
                std::string symbol;
                {
                    std::lock_guard<std::mutex> guard(settingsLock_);
                    endpoint = endpoint_;
                    symbol = symbol_;
                }
                if (!endpoint.Usable()) {
                    Wait(false, INFINITE);
                    continue;
                }
                const auto now = std::chrono::steady_clock::now();
                if (now < nextAttempt) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt - now);
                    Wait(false, static_cast<DWORD>(left.count()) + 1);
                    continue;
                }
                nextAttempt = now + kAttemptSpacing;
                ++attempts_;
                connecting_ = true;
                connection = Connect(endpoint, lookup);
                {
                    // Under the lock SetEnabled takes: once it has disabled the
                    // feed, no connection subscribes; one made meanwhile is closed.
                    std::lock_guard<std::mutex> guard(readLock_);
                    if (connection && !enabled_) connection.reset();
                    if (connection) {
                        const std::string subscription = SubscriptionBytes(symbol);
                        send(connection.get(), subscription.data(), static_cast<int>(subscription.size()), MSG_OOB);
                        connected_ = true;
                    }
                }
                connecting_ = false;
                // A new connection frames its messages afresh; a message cut by
                // a lost connection is not continued.
                assembler = DepthMessageAssembler();
                continue;
            }
            if (assembler.ZeroTerminated()) {
                const int64_t now = SteadyClockMs();
                if (const int64_t delay = std::max(reads.DelayFor(now), readsHeldUntil_.load() - now); delay > 0) {
                    Wait(false, static_cast<DWORD>(delay));  // Stop and the setters still wake it
                    continue;
                }
            }
            const Receipt receipt = ReceiveOnce(connection.get(), assembler);
            if (receipt == Receipt::Data) reads.Refreshed(SteadyClockMs());
            if (receipt == Receipt::Full) continue;  // more is waiting: read on at once
            if (receipt == Receipt::Lost) {
                connection.reset();
                connected_ = false;
            } else if (receipt == Receipt::Nothing) {
                Wait(true, INFINITE);
                WSANETWORKEVENTS events;
                WSAEnumNetworkEvents(connection.get(), socketEvent_.get(), &events);  // resets socketEvent_
            }
        }
        connected_ = false;
    }
    SetEvent(finished_.get());
}

bool DepthFeedClient::FindAddress(const std::string& host, std::shared_ptr<Lookup>& lookup, in_addr& address) {
    // A dotted address needs no lookup.
    const unsigned long numeric = inet_addr(host.c_str());
    if (numeric != INADDR_NONE) {
        address.s_addr = numeric;
        return true;
    }
    if (!lookup || lookup->host != host) {
        try {
            auto fresh = std::make_shared<Lookup>();
            fresh->host = host;
            fresh->done.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
            if (!fresh->done) return false;
            // Detached: it owns its share of the lookup and a copy of the
            // resolver, and keeps Windows Sockets started while it runs.
            std::thread([fresh, resolver = resolver_] {
                ScopedWinsock winsock;
                in_addr address = {};
                const bool found = resolver && resolver(fresh->host, address);
                fresh->address = address;
                fresh->found = found;
                SetEvent(fresh->done.get());
            }).detach();
            lookup = std::move(fresh);
        } catch (...) {
            return false;  // no thread or no memory for it: the next attempt tries again
        }
    }
    const HANDLE events[2] = {wake_.get(), lookup->done.get()};
    while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
        if (stop_) {
            lookup.reset();  // left to end by itself
            return false;
        }
        if (!enabled_) return false;  // kept: showing the ladder again waits for the same lookup
    }
    const std::shared_ptr<Lookup> finished = std::move(lookup);  // a result is used once
    if (!finished->found) return false;
    address = finished->address;
    return true;
}

ScopedSocket DepthFeedClient::Connect(const DepthEndpoint& endpoint, std::shared_ptr<Lookup>& lookup) {
    ScopedSocket candidate(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!candidate) return ScopedSocket();
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    if (!FindAddress(endpoint.host, lookup, address.sin_addr)) return ScopedSocket();
    address.sin_port = htons(endpoint.port);

    // Event-driven from here on (this also makes the socket non-blocking):
    // the thread waits for the connection, for Stop or for disabling, never
    // inside connect.
    ResetEvent(socketEvent_.get());
    if (WSAEventSelect(candidate.get(), socketEvent_.get(), FD_CONNECT | FD_READ | FD_CLOSE) == SOCKET_ERROR)
        return ScopedSocket();
    if (connect(candidate.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return candidate;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return ScopedSocket();
    while (Wanted()) {
        Wait(true, INFINITE);
        WSANETWORKEVENTS events;
        if (WSAEnumNetworkEvents(candidate.get(), socketEvent_.get(), &events) == SOCKET_ERROR) return ScopedSocket();
        if (events.lNetworkEvents & FD_CONNECT) {
            if (events.iErrorCode[FD_CONNECT_BIT] != 0) return ScopedSocket();
            // Data that came with the connection is not lost with this
            // notification: the receive loop reads until the socket has none.
            return candidate;
        }
    }
    return ScopedSocket();  // closed under way: the server sees it go
}

DepthFeedClient::Receipt DepthFeedClient::ReceiveOnce(SOCKET socket, DepthMessageAssembler& assembler) {
    char buffer[kReceiveBufferSize];
    int received = 0;
    {
        // The socket is non-blocking: the lock is held for no longer than a copy.
        std::lock_guard<std::mutex> guard(readLock_);
        if (!enabled_) return Receipt::Disabled;
        received = recv(socket, buffer, sizeof buffer, 0);
    }
    if (received == 0) return Receipt::Lost;
    if (received == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? Receipt::Nothing : Receipt::Lost;
    try {
        const std::vector<std::string> messages = assembler.Feed(buffer, static_cast<std::size_t>(received));
        bool applied = false;
        {
            std::lock_guard<std::mutex> guard(booksLock_);
            for (const std::string& message : messages) applied = ApplyDepthMessage(message, books_) || applied;
        }
        if (applied && onBooksChanged_) onBooksChanged_();
    } catch (...) {
        // Out of memory, for instance: the books keep what they had reached.
        MessageBoxA(nullptr, "LOL", "LOL", MB_OK);
    }
    return received == kReceiveBufferSize ? Receipt::Full : Receipt::Data;
}
