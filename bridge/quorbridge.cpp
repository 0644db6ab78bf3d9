// The terminal bridge: feeds to the panel, port allocation, the panel
// launcher and the feed reader threads. One critical section guards the
// registry, every feed's socket, the reserved ports and the read buffer.
// Every read of a feed's socket happens under it, and only after select has
// found the socket readable, so no export and no reader ever waits in recv.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bridge/launch.h"
#include "common/scoped_win.h"
#include "common/socket_wait.h"

namespace {

constexpr int kFirstFeedId = 1000;
constexpr int kFirstPort = 2001;
constexpr int kNoFreePort = 10000;
constexpr int kFrameSize = 64;
const char kHost[] = "127.0.0.1";
const char kDataLogPath[] = "C:\\data.csv";

struct FeedRecord {
    unsigned long long serial = 0;  // tells a reopened id from the feed a reader was started for
    int port = 0;
    ScopedSocket socket;  // invalid while disconnected
    sockaddr_in address = {};
    char host[32] = {};
};

CRITICAL_SECTION registryLock;  // initialised at load, deleted at unload

// The feed registry and the reserved ports: made at first use (under the
// registry lock, as every use is) and never destroyed, since unloading the
// library runs under the loader lock, where closing sockets may deadlock. A
// feed still open at unload stays open until the process ends; CloseFeed is
// what closes one.
struct Registry {
    std::map<int, FeedRecord> feeds;
    std::set<int> reservedPorts;
};

Registry& TheRegistry() {
    static Registry* const registry = new Registry();
    return *registry;
}
std::map<int, FeedRecord>& Feeds() { return TheRegistry().feeds; }
std::set<int>& ReservedPorts() { return TheRegistry().reservedPorts; }

unsigned long long lastFeedSerial = 0;
char readBuffer[kFrameSize];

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

// 0 when connected (or already), -1 without a socket, -2 when the connection failed.
// The socket stays blocking.
int ConnectFeed(FeedRecord& feed) {
    if (feed.socket) return 0;
    ScopedSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket) return -1;
    // Records go out as they are sent: without it, a record sent right after
    // another waits for the acknowledgement of the first, which the panel's
    // side may delay by up to 200 ms.
    const BOOL noDelay = TRUE;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    feed.address = {};
    feed.address.sin_family = AF_INET;
    feed.address.sin_addr.s_addr = inet_addr(feed.host);
    feed.address.sin_port = htons(static_cast<u_short>(feed.port & 0xFFFF));
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&feed.address), sizeof feed.address) != 0)
        return -2;  // the socket closes with its owner
    feed.socket = std::move(socket);
    return 0;
}

// True when `socket` has data waiting or its peer has closed, within 20 microseconds.
bool IsReadable(SOCKET socket) { return WaitReadable(socket, std::chrono::microseconds(20)); }

bool IsPortInUse(int port) {
    ScopedSocket probe(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(kHost);
    address.sin_port = htons(static_cast<u_short>(port));
    return bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR;
}

// One read of at most one frame from a connected feed, under the registry
// lock, and only when select has found the socket readable: nobody else can
// read in between, so the recv returns at once. A closed or failed
// connection disconnects the feed. False when nothing was read; otherwise
// `buffer` holds the text (the last byte received replaced by the terminator,
// empty for a closed connection).
bool ReadFrame(FeedRecord& feed, char (&buffer)[kFrameSize]) {
    std::memset(buffer, 0, sizeof buffer);
    if (!feed.socket || !IsReadable(feed.socket.get())) return false;
    const int received = recv(feed.socket.get(), buffer, sizeof buffer, 0);
    if (received > 0) buffer[received - 1] = '\0';
    else feed.socket.reset();  // peer closed or failed: disconnected
    return true;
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
    char buffer[kFrameSize];
    for (;;) {
        bool read = false;
        {
            RegistryGuard guard;
            FeedRecord* feed = FindFeed(id);
            if (!feed || feed->serial != serial) break;  // closed (and maybe reopened)
            ConnectFeed(*feed);
            read = ReadFrame(*feed, buffer);
        }
        if (read && log) {
            std::fputs(buffer, log.get());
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

int __stdcall GetPort() {
    RegistryGuard guard;
    int port = kFirstPort;
    while (port < kNoFreePort && (IsPortInUse(port) || ReservedPorts().count(port))) ++port;
    ReservedPorts().insert(port);
    return port;
}

int __stdcall RunScript(int, int port, const char* symbol, int digits, int chartWindow, const char* depthHost,
                        int depthPort) {
    char hostPath[512] = {};
    GetModuleFileNameA(nullptr, hostPath, sizeof hostPath);
    const std::string folder = PanelFolder(hostPath);
    const auto parameters =
        PanelParameters(port, symbol ? symbol : "", digits, chartWindow, depthPort, depthHost ? depthHost : "");
    if (!parameters) return 0;  // too long to pass whole: the panel would misread a cut line
    ShellExecuteA(nullptr, "open", "QuorvexNew.exe", parameters->c_str(), folder.c_str(), SW_SHOW);
    return 0;
}

int __stdcall GetRandomVal() {
    static LONG needsSeed = 1;
    if (InterlockedExchange(&needsSeed, 0)) std::srand(GetTickCount());
    return std::rand();
}

int __stdcall OpenFeed(int port) {
    RegistryGuard guard;
    int id = kFirstFeedId;
    while (Feeds().count(id)) ++id;
    FeedRecord& feed = Feeds()[id];
    feed.serial = ++lastFeedSerial;
    feed.port = port;
    std::strcpy(feed.host, kHost);
    if (ConnectFeed(feed) != 0) {
        Feeds().erase(id);
        return 0;
    }
    return id;
}

int __stdcall IsReadyToRead(int id) {
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    if (!feed) return 0;
    ConnectFeed(*feed);
    return feed->socket && IsReadable(feed->socket.get()) ? 1 : 0;
}

// Never waits: with nothing to read (a reader thread may have taken what
// IsReadyToRead saw) the text is empty and the connection stays as it is.
const char* __stdcall ReadData(int id) {
    RegistryGuard guard;
    std::memset(readBuffer, 0, sizeof readBuffer);
    FeedRecord* feed = FindFeed(id);
    if (!feed) return readBuffer;
    ConnectFeed(*feed);
    ReadFrame(*feed, readBuffer);
    return readBuffer;
}

int __stdcall SendData(const char* text, int id) {
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    if (!feed) return -1;
    ConnectFeed(*feed);
    if (!feed->socket) return -4;
    const char* message = text ? text : "";
    const int length = static_cast<int>(std::strlen(message)) + 1;  // with its zero byte
    return send(feed->socket.get(), message, length, 0) == SOCKET_ERROR ? -4 : 0;
}

int __stdcall CloseFeed(int id) {
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    if (!feed) return -1;
    ReservedPorts().erase(feed->port);
    Feeds().erase(id);  // closes the socket: nobody else holds it outside the lock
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
