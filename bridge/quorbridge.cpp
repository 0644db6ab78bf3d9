// The terminal bridge: feeds to the panel, port allocation, the panel
// launcher and the feed reader threads. One critical section guards the
// registry, every feed's socket, the reserved ports and the read buffer.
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

// A feed's connection. Shared between the registry and a reader thread's
// current pass, so that closing a feed never pulls a socket from under a
// reader: the socket is closed when the last of them lets go.
using FeedSocket = std::shared_ptr<ScopedSocket>;

struct FeedRecord {
    unsigned long long serial = 0;  // tells a reopened id from the feed a reader was started for
    int port = 0;
    FeedSocket socket;  // null while disconnected
    sockaddr_in address = {};
    char host[32] = {};
};

CRITICAL_SECTION registryLock;  // initialised at load, deleted at unload
std::map<int, FeedRecord> feeds;
std::set<int> reservedPorts;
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
    const auto found = feeds.find(id);
    return found == feeds.end() ? nullptr : &found->second;
}

// 0 when connected (or already), -1 without a socket, -2 when the connection failed.
int ConnectFeed(FeedRecord& feed) {
    if (feed.socket) return 0;
    auto socket = std::make_shared<ScopedSocket>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket->valid()) return -1;
    feed.address = {};
    feed.address.sin_family = AF_INET;
    feed.address.sin_addr.s_addr = inet_addr(feed.host);
    feed.address.sin_port = htons(static_cast<u_short>(feed.port & 0xFFFF));
    if (connect(socket->get(), reinterpret_cast<const sockaddr*>(&feed.address), sizeof feed.address) != 0)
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

struct ReaderStart {
    int feedId;
    HMODULE module;  // a reference on this library, held until the thread ends
};

// Keeps one feed connected and writes what it reads to the data log; ends
// at its first pass after the feed has been closed.
DWORD WINAPI ReaderThread(void* parameter) {
    const std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(parameter));
    const int id = start->feedId;
    const HMODULE module = start->module;

    std::FILE* log = std::fopen(kDataLogPath, "w");  // text mode; others may read and write it
    if (log) {
        std::fprintf(log, "%d\n", id);
        std::fflush(log);
    }
    char buffer[kFrameSize];
    unsigned long long serial = 0;  // of the feed this reader serves, once seen
    for (;;) {
        FeedSocket socket;
        {
            RegistryGuard guard;
            FeedRecord* feed = FindFeed(id);
            if (!feed || (serial != 0 && feed->serial != serial)) break;  // closed (and maybe reopened)
            serial = feed->serial;
            ConnectFeed(*feed);
            socket = feed->socket;
        }
        if (socket && IsReadable(socket->get())) {
            std::memset(buffer, 0, sizeof buffer);
            const int received = recv(socket->get(), buffer, sizeof buffer, 0);
            if (received > 0) {
                buffer[received - 1] = '\0';
            } else {
                RegistryGuard guard;
                FeedRecord* feed = FindFeed(id);
                if (feed && feed->serial == serial && feed->socket == socket) feed->socket.reset();  // disconnected
            }
            if (log) {
                std::fputs(buffer, log);
                std::fputc('\n', log);
                std::fflush(log);
            }
        }
        socket.reset();
        Sleep(10);
    }
    if (log) std::fclose(log);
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
    while (port < kNoFreePort && (IsPortInUse(port) || reservedPorts.count(port))) ++port;
    reservedPorts.insert(port);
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
    while (feeds.count(id)) ++id;
    FeedRecord& feed = feeds[id];
    feed.serial = ++lastFeedSerial;
    feed.port = port;
    std::strcpy(feed.host, kHost);
    if (ConnectFeed(feed) != 0) {
        feeds.erase(id);
        return 0;
    }
    return id;
}

int __stdcall IsReadyToRead(int id) {
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    if (!feed) return 0;
    ConnectFeed(*feed);
    return feed->socket && IsReadable(feed->socket->get()) ? 1 : 0;
}

const char* __stdcall ReadData(int id) {
    RegistryGuard guard;
    std::memset(readBuffer, 0, sizeof readBuffer);
    FeedRecord* feed = FindFeed(id);
    if (!feed) return readBuffer;
    ConnectFeed(*feed);
    if (!feed->socket) return readBuffer;
    const int received = recv(feed->socket->get(), readBuffer, sizeof readBuffer, 0);
    if (received > 0) readBuffer[received - 1] = '\0';  // the last byte is always the terminator
    else feed->socket.reset();                          // peer closed or failed: disconnected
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
    return send(feed->socket->get(), message, length, 0) == SOCKET_ERROR ? -4 : 0;
}

int __stdcall CloseFeed(int id) {
    RegistryGuard guard;
    FeedRecord* feed = FindFeed(id);
    if (!feed) return -1;
    reservedPorts.erase(feed->port);
    feeds.erase(id);  // closes the socket, or leaves it to the reader pass that holds it
    return 0;
}

int __stdcall RunThread(int id) {
    auto start = std::make_unique<ReaderStart>(ReaderStart{id, nullptr});
    // The thread holds the library loaded while it runs: an unload under a
    // running reader would pull its code away.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ReaderThread),
                            &start->module))
        return 0;
    HANDLE thread = CreateThread(nullptr, 0, ReaderThread, start.get(), 0, nullptr);
    if (!thread) {
        FreeLibrary(start->module);
        return 0;
    }
    start.release();  // the thread frees it
    CloseHandle(thread);
    return 0;
}

}  // extern "C"
