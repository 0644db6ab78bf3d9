// The terminal bridge: feeds to the panel, port allocation, the panel
// launcher and the feed reader threads. One critical section guards the
// registry, every feed's socket and text, the reserved ports and the panels
// the launcher started. Every read of a feed's socket happens under it, and
// only after select has found the socket readable, so no export and no reader
// waits in recv for data that is not coming; connections are made without it,
// and so is WaitCommand's wait, on a socket it shares with the feed.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/depth_queue.h"
#include "bridge/launch.h"
#include "common/scoped_win.h"
#include "common/socket_wait.h"

namespace {

constexpr int kFirstFeedId = 1000;
constexpr int kFirstPort = 2001;
constexpr int kNoFreePort = 10000;
constexpr int kFrameSize = 64;
const char kHost[] = "127.0.0.1";
// Where GetPort's reservation listens: a loopback address of its own, so that
// the panel's listener on kHost at the same port still binds, while another
// bridge's bind of the same reservation fails.
const char kReservationHost[] = "127.0.0.2";
const char kDataLogPath[] = "C:\\data.csv";
// How long the rest of a frame that came in part may take (the panel gives
// up sending a frame after the same time without progress).
constexpr std::chrono::milliseconds kFrameWait(250);
// How long a connection attempt may take: loopback answers at once, unless
// the listener's backlog is full.
constexpr std::chrono::milliseconds kConnectWait(1000);
// The longest WaitCommand waits in one call, whatever it is asked.
constexpr int kLongestCommandWaitMs = 500;
// How long WaitCommand waits at a time while the feed has no connection
// (another caller is making one): the new connection is then looked at.
constexpr std::chrono::milliseconds kUnconnectedWaitStep(10);

// ReadCommand's results.
constexpr int kCommandRead = 1;
constexpr int kNothingToRead = 0;
constexpr int kNoSuchFeed = -1;
constexpr int kPanelGone = -3;

using FrameText = std::array<char, kFrameSize>;
using SharedSocket = std::shared_ptr<const ScopedSocket>;
using SharedEvent = std::shared_ptr<const ScopedKernelHandle>;

// A feed's connection: the feed's record and each WaitCommand waiting on it
// hold it, and it closes with the last of them.
class FeedSocket {
public:
    FeedSocket& operator=(ScopedSocket socket) {
        owner_ = socket ? std::make_shared<Connection>(std::move(socket)) : nullptr;
        return *this;
    }
    explicit operator bool() const { return owner_ != nullptr; }
    SOCKET get() const { return owner_ ? owner_->socket.get() : INVALID_SOCKET; }
    void reset() { owner_.reset(); }
    SharedSocket Share() const { return owner_ ? SharedSocket(owner_, &owner_->socket) : nullptr; }
    // Under the registry lock: an event that is set when bytes or the
    // connection's end arrive (WSAEventSelect), made at the first call; none
    // when it cannot be had. From then on the socket does not block, so every
    // send and recv on it copes with WSAEWOULDBLOCK. A wait on it costs the
    // thread a fraction of what a select costs (under Wine, a third).
    SharedEvent Arrivals() {
        if (!owner_) return nullptr;
        if (!owner_->arrivals) {
            ScopedKernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
            if (!event || WSAEventSelect(owner_->socket.get(), event.get(), FD_READ | FD_CLOSE) != 0) return nullptr;
            owner_->arrivals = std::move(event);
        }
        return SharedEvent(owner_, &owner_->arrivals);
    }

private:
    struct Connection {
        explicit Connection(ScopedSocket connected) : socket(std::move(connected)) {}
        ScopedKernelHandle arrivals;  // before the socket: closed after it, whose closing ends the association
        ScopedSocket socket;
    };
    std::shared_ptr<Connection> owner_;
};

struct FeedRecord {
    unsigned long long serial = 0;  // tells a reopened id from the feed a reader was started for
    int port = 0;
    FeedSocket socket;        // none while disconnected
    bool connecting = false;  // a connection attempt runs for it outside the lock
    // Made at the feed's first WaitCommand: a manual-reset event that
    // CloseFeed sets, so that a WaitCommand of another thread ends at once.
    SharedEvent doorbell;
};

// A port GetPort handed out (none of this for 10000), reserved twice: by a
// named mutex, which GetPort of every process of the system respects, and in
// the port space itself, which every program on the machine shares, also
// those that do not see our named objects (another Wine prefix's, say).
struct PortReservation {
    ScopedKernelHandle mutex;
    ScopedSocket listener;  // on kReservationHost at the port; invalid where that address is not to be had
};

// A panel RunScript started (or tried to): feeds to its port connect only
// to a listener of that process.
struct StartedPanel {
    ScopedKernelHandle process;  // invalid: none started, nothing may be connected to
};

CRITICAL_SECTION registryLock;  // initialised at load, deleted at unload

class DepthServer;

// The feed registry and what goes with it: made at first use (under the
// registry lock, as every use is) and never destroyed, since unloading the
// library runs under the loader lock, where closing sockets may deadlock. A
// feed still open at unload stays open until the process ends; CloseFeed is
// what closes one.
struct Registry {
    std::map<int, FeedRecord> feeds;
    std::map<int, PortReservation> reservedPorts;
    std::map<int, StartedPanel> panels;  // by port
    // ReadData's text per feed id: kept when the feed closes, so that an
    // address handed out never dangles; an id's next feed reuses it.
    std::map<int, FrameText> texts;
    std::map<int, std::shared_ptr<DepthServer>> depthServers;  // by the panel's port
};

Registry& TheRegistry() {
    static Registry* const registry = new Registry();
    return *registry;
}
std::map<int, FeedRecord>& Feeds() { return TheRegistry().feeds; }
std::map<int, PortReservation>& ReservedPorts() { return TheRegistry().reservedPorts; }
std::map<int, StartedPanel>& Panels() { return TheRegistry().panels; }

unsigned long long lastFeedSerial = 0;
const FrameText kNoText = {};  // ReadData's text for an id that is not open

class RegistryGuard {
public:
    RegistryGuard() { EnterCriticalSection(&registryLock); }
    ~RegistryGuard() { LeaveCriticalSection(&registryLock); }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;
};

FeedRecord* FindFeed(int id) {
    const auto found = Feeds().find(id);
    return found == Feeds().end() ? nullptr : &found->second;
}

// Under the registry lock: when RunScript started (or tried to start) the
// panel for `port`, a handle of that process of the caller's own (invalid
// when none was started: nothing may then be connected to); none when any
// listener will do.
std::optional<ScopedKernelHandle> ExpectedListener(int port) {
    const auto found = Panels().find(port);
    if (found == Panels().end()) return std::nullopt;
    HANDLE copy = nullptr;
    if (found->second.process)
        DuplicateHandle(GetCurrentProcess(), found->second.process.get(), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    return ScopedKernelHandle(copy);
}

bool IsLoopbackOrAny(DWORD address) { return address == htonl(INADDR_LOOPBACK) || address == htonl(INADDR_ANY); }

using GetExtendedTcpTableFn = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);

// iphlpapi's GetExtendedTcpTable, looked up at first use, so that loading
// the bridge needs no more system libraries than before; the library stays
// loaded to the end of the process. Null when it is missing.
GetExtendedTcpTableFn TcpTableReader() {
    static const auto reader = [] {
        const HMODULE library = LoadLibraryA("iphlpapi.dll");
        return library ? reinterpret_cast<GetExtendedTcpTableFn>(
                             reinterpret_cast<void*>(GetProcAddress(library, "GetExtendedTcpTable")))
                       : nullptr;
    }();
    return reader;
}

// The owners of the listeners on `port` of 127.0.0.1 (directly or on every
// address), from the system's TCP table; 0 where the system does not tell
// the owner. Empty when nothing listens there; none when the table cannot
// be read.
std::optional<std::vector<DWORD>> ListenersOn(int port) {
    const GetExtendedTcpTableFn reader = TcpTableReader();
    if (!reader) return std::nullopt;
    std::vector<DWORD> owners;
    std::vector<unsigned char> table;
    DWORD size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size);
        result = reader(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    if (result != NO_ERROR) return std::nullopt;
    if (table.empty()) return owners;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        if (IsLoopbackOrAny(row.dwLocalAddr) && ntohs(static_cast<u_short>(row.dwLocalPort)) == (port & 0xFFFF))
            owners.push_back(row.dwOwningPid);
    }
    return owners;
}

// True when `process` holds a socket bound to `port` of 127.0.0.1 (or of
// every address) that has no peer: its listener. Its handles are copied into
// this process one by one and looked at; handle values are given out from
// the lowest free one, so the walk ends after a run of unused values.
bool HoldsListenerOn(HANDLE process, int port) {
    constexpr int kUnusedRun = 256;
    int unused = 0;
    for (UINT_PTR value = 4; unused < kUnusedRun && value < 0x1000000; value += 4) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            ++unused;
            continue;
        }
        unused = 0;
        const ScopedKernelHandle owned(copy);
        const SOCKET socket = reinterpret_cast<SOCKET>(copy);
        sockaddr_in local = {}, peer = {};
        int localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            local.sin_family == AF_INET && IsLoopbackOrAny(local.sin_addr.s_addr) &&
            ntohs(local.sin_port) == (port & 0xFFFF) &&
            getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            return true;
    }
    return false;
}

// True when what listens on `port` is `process`'s. By the owners in the
// system's TCP table; where the table names no owner (Wine leaves them 0) or
// cannot be read, by the process's own sockets.
bool ListenedOnlyBy(int port, HANDLE process) {
    if (!process) return false;
    const std::optional<std::vector<DWORD>> owners = ListenersOn(port);
    if (!owners) return HoldsListenerOn(process, port);
    if (owners->empty()) return false;
    const DWORD processId = GetProcessId(process);
    bool named = false;
    for (const DWORD owner : *owners) {
        if (owner == 0) continue;
        if (owner != processId) return false;
        named = true;
    }
    return named || HoldsListenerOn(process, port);
}

// True when a connection attempt on `socket` has ended within `timeout`,
// made or failed: a failed one shows among the exceptions, not as writable,
// so a refused connection is known at once rather than after the timeout.
bool WaitConnectEnded(SOCKET socket, std::chrono::milliseconds timeout) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval wait = {static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
    return select(0, nullptr, &writable, &failed, &wait) > 0;
}

// A connection to 127.0.0.1:`port`, made without the registry lock: at most
// kConnectWait, then blocking again. With `listener`, only a connection to a
// listener of that process is made: another program's listener is not even
// connected to (a panel would see a client come and go), and the listener is
// looked up again once connected, so that one that changed in between is not
// taken for the one that accepted. Invalid on failure.
ScopedSocket ConnectTo(int port, const std::optional<ScopedKernelHandle>& listener) {
    if (listener && !ListenedOnlyBy(port, listener->get())) return ScopedSocket();
    ScopedSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket) return socket;
    // Records go out as they are sent: without it, a record sent right after
    // another waits for the acknowledgement of the first, which the panel's
    // side may delay by up to 200 ms.
    const BOOL noDelay = TRUE;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(kHost);
    address.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
    u_long nonBlocking = 1;
    if (ioctlsocket(socket.get(), FIONBIO, &nonBlocking) != 0) return ScopedSocket();
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK || !WaitConnectEnded(socket.get(), kConnectWait)) return ScopedSocket();
        int error = 0;
        int length = sizeof error;
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
            error != 0)
            return ScopedSocket();
    }
    nonBlocking = 0;
    if (ioctlsocket(socket.get(), FIONBIO, &nonBlocking) != 0) return ScopedSocket();
    if (listener && !ListenedOnlyBy(port, listener->get())) return ScopedSocket();
    return socket;
}

constexpr int kConnected = 0;
constexpr int kNotConnected = -2;

// Connects feed `id` when it is disconnected, without holding the registry
// lock while connecting; one attempt at a time per feed (another caller
// meanwhile finds it not connected). `serial` 0 takes whichever feed holds
// the id. kConnected, kNotConnected, or kNoSuchFeed when the feed is not
// (or no longer) open.
int EnsureConnected(int id, unsigned long long serial = 0) {
    int port = 0;
    std::optional<ScopedKernelHandle> listener;
    {
        RegistryGuard guard;
        FeedRecord* feed = FindFeed(id);
        if (!feed || (serial != 0 && feed->serial != serial)) return kNoSuchFeed;
        if (feed->socket) return kConnected;
        if (feed->connecting) return kNotConnected;
        feed->connecting = true;
        serial = feed->serial;
        port = feed->port;
        listener = ExpectedListener(port);
    }
    ScopedSocket socket = ConnectTo(port, listener);
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    if (!feed || feed->serial != serial) return kNoSuchFeed;  // closed meanwhile: the socket closes
    feed->connecting = false;
    if (!socket) return kNotConnected;
    feed->socket = std::move(socket);
    return kConnected;
}

// True when `socket` has data waiting or its peer has closed, within 20 microseconds.
bool IsReadable(SOCKET socket) { return WaitReadable(socket, std::chrono::microseconds(20)); }

// A manual-reset event for CloseFeed to set; none on failure.
SharedEvent MakeDoorbell() {
    ScopedKernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    return event ? std::make_shared<const ScopedKernelHandle>(std::move(event)) : nullptr;
}

// How a wait for a frame ended.
enum class Waited { kTimeout, kArrival, kDoorbell };

// Waits until `arrivals` or `doorbell` (either may be missing) is set, or
// `timeout` has passed; a set `arrivals` is reset, for the read that follows
// to tell whether a frame came (a read that leaves bytes behind sets it again).
Waited WaitArrival(const SharedEvent& arrivals, const SharedEvent& doorbell, std::chrono::nanoseconds timeout) {
    HANDLE events[2];
    DWORD count = 0;
    if (arrivals) events[count++] = arrivals->get();
    if (doorbell) events[count++] = doorbell->get();
    const long long micros = std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    const DWORD millis = static_cast<DWORD>((micros + 999) / 1000);
    if (count == 0) {
        Sleep(millis);
        return Waited::kTimeout;
    }
    const DWORD result = WaitForMultipleObjects(count, events, FALSE, millis);
    if (result >= WAIT_OBJECT_0 + count) return Waited::kTimeout;  // also WAIT_FAILED: the caller's bound ends it
    if (arrivals && result == WAIT_OBJECT_0) {
        ResetEvent(arrivals->get());
        return Waited::kArrival;
    }
    return Waited::kDoorbell;
}

bool IsPortInUse(int port) {
    ScopedSocket probe(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(kHost);
    address.sin_port = htons(static_cast<u_short>(port));
    return bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR;
}

// Takes `port`'s machine-wide reservation. Both halves are atomic tests and
// sets: the named mutex is created, and the reservation's socket binds and
// listens, by one process only of any that ask at once. None when another
// process (or this one) holds either half. Where the reservation's address
// cannot be bound at all, the mutex alone reserves.
std::optional<PortReservation> ReservePort(int port) {
    PortReservation reservation;
    const std::string name = "Global\\quorvexPort." + std::to_string(port);
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    reservation.mutex.reset(mutex);
    if (!mutex || existed) return std::nullopt;
    reservation.listener.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!reservation.listener) return std::nullopt;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(kReservationHost);
    address.sin_port = htons(static_cast<u_short>(port));
    // Listening, not only bound: a bound socket does not keep a second one
    // that asks for address reuse from binding too.
    if (bind(reservation.listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (WSAGetLastError() != WSAEADDRNOTAVAIL) return std::nullopt;  // another program's reservation
        reservation.listener.reset();
    } else if (listen(reservation.listener.get(), 1) != 0) {
        return std::nullopt;
    }
    return reservation;
}

enum class Frame { kNone, kText, kEnded };

// Reads one frame from a connected feed, under the registry lock, and only
// when select has found the socket readable: nobody else can read in
// between. A frame that came in part is read on until its 64 bytes are whole
// or kFrameWait has passed, so that the rest of a command never starts the
// next one. kText: `text` holds the bytes received with the last one replaced
// by the terminator. kEnded: the connection closed or failed (a frame cut by
// it is dropped) and the feed is disconnected. kNone: nothing waited.
Frame ReadFrame(FeedRecord& feed, FrameText& text) {
    text.fill('\0');
    if (!feed.socket || !IsReadable(feed.socket.get())) return Frame::kNone;
    const auto deadline = std::chrono::steady_clock::now() + kFrameWait;
    int received = 0;
    while (received < kFrameSize) {
        const int n = recv(feed.socket.get(), text.data() + received, kFrameSize - received, 0);
        const bool wouldBlock = n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;  // a socket WaitCommand waits on
        if (wouldBlock && received == 0) return Frame::kNone;
        if (wouldBlock) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero() || !WaitReadable(feed.socket.get(), left)) break;
            continue;
        }
        if (n <= 0) {  // peer closed or failed: disconnected
            feed.socket.reset();
            text.fill('\0');
            return Frame::kEnded;
        }
        received += n;
        if (received == kFrameSize) break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= left.zero() || !WaitReadable(feed.socket.get(), left)) break;
    }
    text[received - 1] = '\0';
    return Frame::kText;
}

struct ReaderStart {
    int feedId;
    unsigned long long serial;  // of the feed open under that id at RunThread; 0 when none was
    HMODULE module;             // a reference on this library, held until the thread ends
};

// Keeps one feed connected and writes what it reads to the data log, until
// the feed it was started for has been closed.
void ReadFeed(int id, unsigned long long serial) {
    // Text mode; others may read and write it. Without it, lines are dropped.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(kDataLogPath, "w"), std::fclose);
    if (log) {
        std::fprintf(log.get(), "%d\n", id);
        std::fflush(log.get());
    }
    if (serial == 0) return;  // no feed was open under the id
    FrameText text;
    for (;;) {
        if (EnsureConnected(id, serial) == kNoSuchFeed) break;  // closed (and maybe reopened)
        Frame read = Frame::kNone;
        {
            RegistryGuard guard;
            FeedRecord* feed = FindFeed(id);
            if (!feed || feed->serial != serial) break;
            read = ReadFrame(*feed, text);
        }
        if (read != Frame::kNone && log) {
            std::fputs(text.data(), log.get());
            std::fputc('\n', log.get());
            std::fflush(log.get());
        }
        Sleep(10);
    }
}

DWORD WINAPI ReaderThread(void* parameter) {
    HMODULE module = nullptr;
    {
        const std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(parameter));
        module = start->module;
        ReadFeed(start->feedId, start->serial);
    }  // all the reader owned is freed here: the call below does not return
    FreeLibraryAndExitThread(module, 0);
}

// This library's module, from an address inside it.
HMODULE ThisLibrary() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&TheRegistry), &module);
    return module;
}

// The path of `module`'s file (null: the host program's); empty when it does not fit.
std::string ModulePath(HMODULE module) {
    char path[1024] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
}

// The chart's local depth server: a listener on 127.0.0.1 at a port the
// system picks, served by a thread of its own that owns every socket of it.
// The expert advisor's SendDepth only puts changes into the queue and wakes
// the thread, so it never waits for the panel: a panel that does not read
// leaves its entries marked in the queue, not bytes piling up. One subscriber
// at a time: a new connection replaces the one before (a panel that starts
// again, or reconnects, gets the whole book at once; the old connection is
// closed). The thread holds a reference on this library while it runs.
class DepthServer {
public:
    // Where the thread ends up: Stop, then at most this long for it to close its sockets.
    static constexpr DWORD kStopWait = 2000;
    // Bytes taken from the queue for one send.
    static constexpr std::size_t kSendChunk = 16384;
    // A subscription is the symbol's first six characters and a zero byte;
    // a connection that sends more, or nothing within this time, is closed.
    static constexpr std::size_t kMaxSubscription = 32;
    static constexpr DWORD kSubscriptionWaitMs = 2000;

    // Listens and starts the thread; null when either fails.
    static std::shared_ptr<DepthServer> Start() {
        std::shared_ptr<DepthServer> server(new DepthServer());
        if (!server->wake_ || !server->listenerEvent_ || !server->clientEvent_) return nullptr;
        server->listener_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!server->listener_) return nullptr;
        // The panel sends its subscription's zero byte as urgent data: keep it in the stream.
        const BOOL on = TRUE;
        setsockopt(server->listener_.get(), SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&on), sizeof on);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr(kHost);
        int length = sizeof address;
        if (bind(server->listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(server->listener_.get(), 4) != 0 ||
            getsockname(server->listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            WSAEventSelect(server->listener_.get(), server->listenerEvent_.get(), FD_ACCEPT) != 0)
            return nullptr;
        server->port_ = ntohs(address.sin_port);
        auto start = std::make_unique<std::shared_ptr<DepthServer>>(server);
        HMODULE module = nullptr;
        if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ServerThread),
                                &module))
            return nullptr;
        server->module_ = module;
        server->thread_.reset(CreateThread(nullptr, 0, ServerThread, start.get(), 0, nullptr));
        if (!server->thread_) {
            FreeLibrary(module);
            return nullptr;
        }
        start.release();  // the thread frees it
        return server;
    }

    int Port() const { return port_; }

    // SendDepth's work: the changes go into the queue; the thread sends them.
    DepthQueue::Result Put(const std::string& text, int& changes) {
        bool wake = false;
        DepthQueue::Result result;
        {
            std::lock_guard<std::mutex> guard(lock_);
            result = queue_.Apply(text, &changes);
            wake = result == DepthQueue::Result::kTaken && changes > 0 && !wakePending_;
            if (wake) wakePending_ = true;
        }
        if (wake) SetEvent(wake_.get());  // once until the thread has looked: a burst costs one wake-up
        return result;
    }

    // Ends the thread and waits (bounded) until it has closed its sockets.
    void Stop() {
        stop_ = true;
        SetEvent(wake_.get());
        WaitForSingleObject(thread_.get(), kStopWait);
    }

private:
    DepthServer()
        : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
          listenerEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          clientEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

    static DWORD WINAPI ServerThread(void* parameter) {
        HMODULE module = nullptr;
        {
            const std::unique_ptr<std::shared_ptr<DepthServer>> server(
                static_cast<std::shared_ptr<DepthServer>*>(parameter));
            module = (*server)->module_;
            (*server)->Serve();
        }  // the server goes with its last owner, maybe here
        FreeLibraryAndExitThread(module, 0);
    }

    // The thread's loop: accepts, reads the subscription, sends what is
    // pending while the socket takes it, and waits for the next of these.
    void Serve() {
        ScopedSocket client;
        bool subscribed = false;
        std::string subscription;
        DWORD subscribeBy = 0;
        std::string out;  // taken from the queue, not yet all sent
        std::size_t outSent = 0;
        while (!stop_) {
            WSANETWORKEVENTS events;
            WSAEnumNetworkEvents(listener_.get(), listenerEvent_.get(), &events);  // resets the event
            for (;;) {  // the newest connection is the subscriber
                ScopedSocket accepted(accept(listener_.get(), nullptr, nullptr));
                if (!accepted) break;
                const BOOL on = TRUE;
                setsockopt(accepted.get(), SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&on), sizeof on);
                setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
                if (WSAEventSelect(accepted.get(), clientEvent_.get(), FD_READ | FD_WRITE | FD_CLOSE) != 0) continue;
                client = std::move(accepted);  // the one before closes
                subscribed = false;
                subscription.clear();
                subscribeBy = GetTickCount() + kSubscriptionWaitMs;
                out.clear();
                outSent = 0;
            }
            if (client) {
                WSAEnumNetworkEvents(client.get(), clientEvent_.get(), &events);
                if (!ReadFromClient(client.get(), subscribed, subscription) ||
                    (!subscribed && static_cast<LONG>(GetTickCount() - subscribeBy) >= 0)) {
                    client.reset();
                } else if (subscribed && !SendPending(client.get(), out, outSent)) {
                    client.reset();
                }
            }
            DWORD wait = 1000;  // bounded: every event also wakes it
            if (client && !subscribed)
                wait = std::min<DWORD>(wait, std::max<LONG>(0, subscribeBy - GetTickCount()) + 1);
            const HANDLE handles[3] = {wake_.get(), listenerEvent_.get(), clientEvent_.get()};
            WaitForMultipleObjects(client ? 3 : 2, handles, FALSE, wait);
        }
    }

    // Reads what the client sent: its subscription, up to the zero byte,
    // then nothing more is expected (and what comes is dropped). False when
    // the connection ended or broke the subscription's bounds.
    bool ReadFromClient(SOCKET client, bool& subscribed, std::string& subscription) {
        char bytes[256];
        for (;;) {
            const int n = recv(client, bytes, sizeof bytes, 0);
            if (n == 0) return false;
            if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK;
            for (int i = 0; i < n && !subscribed; ++i) {
                if (bytes[i] == '\0') {
                    subscribed = true;
                    std::lock_guard<std::mutex> guard(lock_);
                    queue_.Resubscribe();  // the whole book for the new subscriber
                } else if (subscription.size() >= kMaxSubscription) {
                    return false;
                } else {
                    subscription += bytes[i];
                }
            }
        }
    }

    // Sends what is pending until the socket takes no more (it then says
    // when it can, by its event); false when the connection failed.
    bool SendPending(SOCKET client, std::string& out, std::size_t& outSent) {
        for (;;) {
            if (outSent == out.size()) {
                out.clear();
                outSent = 0;
                std::lock_guard<std::mutex> guard(lock_);
                wakePending_ = false;
                queue_.Take(out, kSendChunk);
                if (out.empty()) return true;
            }
            const int n = send(client, out.data() + outSent, static_cast<int>(out.size() - outSent), 0);
            if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK;
            outSent += static_cast<std::size_t>(n);
        }
    }

    std::mutex lock_;  // guards queue_ and wakePending_
    DepthQueue queue_;
    bool wakePending_ = false;  // wake_ set and the thread has not taken from the queue since
    std::atomic<bool> stop_{false};
    ScopedKernelHandle wake_;           // auto-reset: changes to send, or Stop
    ScopedKernelHandle listenerEvent_;  // manual-reset: a connection waits
    ScopedKernelHandle clientEvent_;    // manual-reset: the subscriber's read, write and close
    ScopedSocket listener_;             // used by the thread alone once it runs
    int port_ = 0;
    HMODULE module_ = nullptr;  // the thread's reference on this library
    ScopedKernelHandle thread_;
};

// Takes the depth server of `port` out of the registry (under its lock);
// null when there is none. The caller stops it after leaving the lock.
std::shared_ptr<DepthServer> TakeDepthServer(int port) {
    const auto found = TheRegistry().depthServers.find(port);
    if (found == TheRegistry().depthServers.end()) return nullptr;
    std::shared_ptr<DepthServer> server = std::move(found->second);
    TheRegistry().depthServers.erase(found);
    return server;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        InitializeCriticalSection(&registryLock);
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&registryLock);
    }
    return TRUE;
}

extern "C" {

int __stdcall WSAStart() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : -1;
}

// The reservation is machine-wide: a port another process's GetPort handed
// out is skipped as long as that process holds it (until its CloseFeed, or
// its end), whether or not anything has bound it yet; so is a port whose
// reservation address another program holds.
int __stdcall GetPort() {
    RegistryGuard guard;
    for (int port = kFirstPort; port < kNoFreePort; ++port) {
        if (ReservedPorts().count(port)) continue;
        std::optional<PortReservation> reservation = ReservePort(port);
        if (!reservation || IsPortInUse(port)) continue;  // the reservation goes with it
        ReservedPorts()[port] = std::move(*reservation);
        return port;
    }
    ReservedPorts()[kNoFreePort];
    return kNoFreePort;
}

// Keeps the process it starts: feeds to `port` then connect only to a
// listener of that process (and to none when nothing could be started).
int __stdcall RunScript(int, int port, const char* symbol, int digits, int chartWindow, const char* depthHost,
                        int depthPort) {
    {
        RegistryGuard guard;
        Panels()[port] = StartedPanel();  // nothing may be connected to until the start is known
    }
    const auto parameters =
        PanelParameters(port, symbol ? symbol : "", digits, chartWindow, depthPort, depthHost ? depthHost : "");
    if (!parameters) return 0;  // too long to pass whole: the panel would misread a cut line
    const std::optional<std::string> folder = ChoosePanelFolder(
        ModulePath(nullptr), ModulePath(ThisLibrary()), [](const std::string& file) {
            const DWORD attributes = GetFileAttributesA(file.c_str());
            return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        });
    if (!folder) return 0;  // no panel to start: nothing may be connected to
    SHELLEXECUTEINFOA start = {};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    start.lpVerb = "open";
    start.lpFile = "QuorvexNew.exe";
    start.lpParameters = parameters->c_str();
    start.lpDirectory = folder->c_str();
    start.nShow = SW_SHOW;
    if (!ShellExecuteExA(&start)) return 0;
    StartedPanel panel;
    panel.process.reset(start.hProcess);
    RegistryGuard guard;
    Panels()[port] = std::move(panel);
    return 0;
}

int __stdcall GetRandomVal() {
    static LONG needsSeed = 1;
    if (InterlockedExchange(&needsSeed, 0)) std::srand(GetTickCount());
    return std::rand();
}

// Connects before it takes the lock to enter the feed. A port whose panel
// RunScript started is connected to only when that panel listens on it.
int __stdcall OpenFeed(int port) {
    std::optional<ScopedKernelHandle> listener;
    {
        RegistryGuard guard;
        listener = ExpectedListener(port);
    }
    ScopedSocket socket = ConnectTo(port, listener);
    if (!socket) return 0;
    RegistryGuard guard;
    int id = kFirstFeedId;
    while (Feeds().count(id)) ++id;
    FeedRecord& feed = Feeds()[id];
    feed.serial = ++lastFeedSerial;
    feed.port = port;
    feed.socket = std::move(socket);
    return id;
}

int __stdcall IsReadyToRead(int id) {
    if (EnsureConnected(id) == kNoSuchFeed) return 0;
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    return feed && feed->socket && IsReadable(feed->socket.get()) ? 1 : 0;
}

// Never waits for a command that is not coming: with nothing to read (a
// reader thread may have taken what IsReadyToRead saw) the text is empty and
// the connection stays as it is. The text is the feed's own, valid until the
// next ReadData of the same feed id.
const char* __stdcall ReadData(int id) {
    EnsureConnected(id);
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    if (!feed) return kNoText.data();
    FrameText& text = TheRegistry().texts[id];
    ReadFrame(*feed, text);
    return text.data();
}

// ReadData for callers that must tell "nothing yet" from "the panel closed":
// copies the command into `text` (at most `size` - 1 characters and a zero
// byte). 1: a command was read; 0: nothing waited; -3: the panel is gone (the
// connection ended and no new one could be made); -1: no such feed. A
// connection that ended while its panel still listens (the panel resets one
// that an order frame tore) is replaced at once, and the result is 0.
int __stdcall ReadCommand(int id, char* text, int size) {
    if (text && size > 0) text[0] = '\0';
    if (EnsureConnected(id) == kNoSuchFeed) return kNoSuchFeed;
    {
        RegistryGuard guard;
        FeedRecord* feed = FindFeed(id);
        if (!feed) return kNoSuchFeed;
        if (!feed->socket) return feed->connecting ? kNothingToRead : kPanelGone;  // another caller's attempt decides
        FrameText frame;
        const Frame read = ReadFrame(*feed, frame);
        if (read == Frame::kNone) return kNothingToRead;
        if (read == Frame::kText) {
            if (text && size > 0) {
                const std::size_t length = std::min(std::strlen(frame.data()), static_cast<std::size_t>(size - 1));
                std::memcpy(text, frame.data(), length);
                text[length] = '\0';
            }
            return kCommandRead;
        }
    }
    switch (EnsureConnected(id)) {  // the connection ended: is the panel still there?
    case kConnected: return kNothingToRead;
    case kNoSuchFeed: return kNoSuchFeed;
    default: return kPanelGone;
    }
}

// ReadCommand that waits: with nothing to read, it waits until a frame
// arrives (then reads it), the connection ends, the feed is closed by another
// thread, or `milliseconds` (at most kLongestCommandWaitMs) have passed, and
// returns what ReadCommand returns then (0 at the bound). It waits without
// the registry lock, so the other feeds and exports go on meanwhile.
int __stdcall WaitCommand(int id, char* text, int size, int milliseconds) {
    if (text && size > 0) text[0] = '\0';
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::clamp(milliseconds, 0, kLongestCommandWaitMs));
    for (;;) {
        SharedSocket socket;
        SharedEvent arrivals, doorbell;
        {
            RegistryGuard guard;
            FeedRecord* feed = FindFeed(id);
            if (!feed) return ReadCommand(id, text, size);
            if (!feed->doorbell) feed->doorbell = MakeDoorbell();
            socket = feed->socket.Share();
            arrivals = feed->socket.Arrivals();
            doorbell = feed->doorbell;
        }
        if (!socket) {  // disconnected: ReadCommand connects again, or says the panel is gone
            const int read = ReadCommand(id, text, size);
            if (read != kNothingToRead) return read;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= left.zero()) return socket ? ReadCommand(id, text, size) : kNothingToRead;
        if (!socket) {
            WaitArrival(nullptr, doorbell, std::min<std::chrono::steady_clock::duration>(left, kUnconnectedWaitStep));
            continue;
        }
        Waited waited = Waited::kArrival;
        if (arrivals) {
            waited = WaitArrival(arrivals, doorbell, left);
            if (waited == Waited::kTimeout) return kNothingToRead;
        } else if (!WaitReadable(socket->get(), std::min<std::chrono::steady_clock::duration>(left, kUnconnectedWaitStep))) {
            // No event to be had: select in slices, looking at the doorbell between them.
            if (WaitArrival(nullptr, doorbell, left.zero()) == Waited::kDoorbell) return ReadCommand(id, text, size);
            continue;
        }
        // A frame, the connection's end or the doorbell (the feed closed); ReadCommand tells which.
        const int read = ReadCommand(id, text, size);
        if (read != kNothingToRead || waited == Waited::kDoorbell) return read;
    }
}

int __stdcall SendData(const char* text, int id) {
    if (EnsureConnected(id) == kNoSuchFeed) return -1;
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    if (!feed) return -1;
    if (!feed->socket) return -4;
    const char* message = text ? text : "";
    const int length = static_cast<int>(std::strlen(message)) + 1;  // with its zero byte
    // A socket that WaitCommand waits on does not block: what did not fit goes
    // when there is room again, within kFrameWait.
    const auto deadline = std::chrono::steady_clock::now() + kFrameWait;
    for (int sent = 0; sent < length;) {
        const int n = send(feed->socket.get(), message + sent, length - sent, 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || left <= left.zero() ||
            !WaitWritable(feed->socket.get(), left))
            return -4;
    }
    return 0;
}

// Gives the port's reservation back; the panel RunScript started for it is
// forgotten once no feed to the port is left.
// The port's depth server closes with its last feed too.
int __stdcall CloseFeed(int id) {
    std::shared_ptr<DepthServer> depth;
    {
        RegistryGuard guard;
        FeedRecord* feed = FindFeed(id);
        if (!feed) return -1;
        const int port = feed->port;
        ReservedPorts().erase(port);
        if (feed->doorbell) SetEvent(feed->doorbell->get());  // a WaitCommand on another thread ends now
        Feeds().erase(id);                          // closes the socket once no WaitCommand holds it
        bool portInUse = false;
        for (const auto& entry : Feeds()) portInUse = portInUse || entry.second.port == port;
        if (!portInUse) {
            Panels().erase(port);
            depth = TakeDepthServer(port);
        }
    }
    if (depth) depth->Stop();  // outside the lock: it waits for the server's thread
    return 0;
}

// The local depth server of the chart whose panel has the link port `port`
// (GetPort's): its port on 127.0.0.1, the same one for every call until it
// is closed (by CloseDepth, or by CloseFeed of the port's last feed); -1 for
// a port outside 1..65535, -2 when no server could be started.
int __stdcall OpenDepth(int port) {
    if (port < 1 || port > 65535) return -1;
    {
        RegistryGuard guard;
        const auto found = TheRegistry().depthServers.find(port);
        if (found != TheRegistry().depthServers.end()) return found->second->Port();
    }
    std::shared_ptr<DepthServer> server = DepthServer::Start();  // without the lock: it makes a thread
    if (!server) return -2;
    std::shared_ptr<DepthServer> spare;
    int depthPort = 0;
    {
        RegistryGuard guard;
        std::shared_ptr<DepthServer>& held = TheRegistry().depthServers[port];
        if (held)
            spare = std::move(server);  // another thread's call was first: its server stays
        else
            held = std::move(server);
        depthPort = held->Port();
    }
    if (spare) spare->Stop();
    return depthPort;
}

// Hands changes to the depth server of `port`: lines "id;side;price;volume"
// (side 0 bid, 1 ask; price 0 or volume 0 removes the entry), each entry's
// newest value kept until the panel has it. Never waits for the panel. The
// number of changes taken; -1 when the port has no depth server, -2 when a
// line is not such a change, -3 when the book would exceed its 4,096 entries
// (-2 and -3 take nothing of the text).
int __stdcall SendDepth(int port, const char* text) {
    constexpr std::size_t kLongestText = 1 << 20;
    std::shared_ptr<DepthServer> server;
    {
        RegistryGuard guard;
        const auto found = TheRegistry().depthServers.find(port);
        if (found == TheRegistry().depthServers.end()) return -1;
        server = found->second;
    }
    if (!text) return -2;
    const std::size_t length = strnlen(text, kLongestText + 1);
    if (length > kLongestText) return -2;
    int changes = 0;
    switch (server->Put(std::string(text, length), changes)) {
        case DepthQueue::Result::kTaken:
            return changes;
        case DepthQueue::Result::kMalformed:
            return -2;
        default:
            return -3;
    }
}

// Ends the depth server of `port`: its listener and its subscriber's
// connection are closed when it returns. 0, or -1 when there is none.
int __stdcall CloseDepth(int port) {
    std::shared_ptr<DepthServer> server;
    {
        RegistryGuard guard;
        server = TakeDepthServer(port);
    }
    if (!server) return -1;
    server->Stop();
    return 0;
}

int __stdcall RunThread(int id) {
    auto start = std::make_unique<ReaderStart>(ReaderStart{id, 0, nullptr});
    {
        // Taken now: a close and reopen of the id before the thread's first
        // pass must not hand it the new feed.
        RegistryGuard guard;
        if (const FeedRecord* feed = FindFeed(id)) start->serial = feed->serial;
    }
    // The thread holds the library loaded while it runs: an unload under a
    // running reader would pull its code away.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ReaderThread),
                            &start->module))
        return 0;
    ScopedKernelHandle thread(CreateThread(nullptr, 0, ReaderThread, start.get(), 0, nullptr));
    if (!thread) {
        FreeLibrary(start->module);
        return 0;
    }
    start.release();  // the thread frees it
    return 0;
}

}  // extern "C"
