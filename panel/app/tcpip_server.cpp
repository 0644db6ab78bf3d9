#include "panel/app/tcpip_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/socket_wait.h"

namespace {

constexpr int kReceiveBufferSize = 512;
constexpr DWORD kPauseAfterReceiveMs = 100;
constexpr DWORD kPauseAfterAcceptMs = 300;
// After a failed accept: a pause that grows to a second, so a lasting failure is retried without spinning.
constexpr DWORD kAcceptRetryStepMs = 100;
constexpr DWORD kAcceptRetryMaxMs = 1000;

BOOL CALLBACK CloseThreadWindow(HWND window, LPARAM) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

void CTCPIPServer::OnStarted() {
    std::fputs("TCP/IP server started.", stdout);
}

void CTCPIPServer::OnClientConnected() {
    std::fputs("Client connected\n", stdout);
    std::fflush(stdout);
}

void CTCPIPServer::OnClientDisconnected() {
    std::fputs("Client disconnected.\n", stdout);
    std::fflush(stdout);
}

void CTCPIPServer::OnAccept(const char*) {}

CTCPIPServer::CTCPIPServer()
    : stopEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      listenerEnded_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CTCPIPServer::~CTCPIPServer() {
    Stop();
}

void CTCPIPServer::Start(const std::string& address, int port) {
    address_ = address;
    port_ = port;
    ResetEvent(stopEvent_.get());
    ResetEvent(listenerEnded_.get());
    listener_ = std::thread(&CTCPIPServer::ListenLoop, this);
}

bool CTCPIPServer::WaitForStop(DWORD milliseconds) const {
    return WaitForSingleObject(stopEvent_.get(), milliseconds) != WAIT_TIMEOUT;
}

SOCKET CTCPIPServer::AcceptConnection(SOCKET listening, sockaddr_in& peer) {
    int peerLength = sizeof peer;
    return accept(listening, reinterpret_cast<sockaddr*>(&peer), &peerLength);
}

void CTCPIPServer::ListenLoop() {
    listenerThreadId_ = GetCurrentThreadId();
    Listen();
    SetEvent(listenerEnded_.get());
}

void CTCPIPServer::Listen() {
    auto winsock = std::make_unique<ScopedWinsock>();
    if (!winsock->started()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        winsock_ = std::move(winsock);  // until Stop has joined every thread that uses a socket
    }

    ScopedSocket listening(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!listening) {
        MessageBoxA(nullptr, "dataSocket error", "dataSocket error", MB_OK);
        return;
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(address_.c_str());
    local.sin_port = htons(static_cast<u_short>(port_));
    if (bind(listening.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        MessageBoxA(nullptr, "Critical error was encoured. Plug-in will be closed.", "Socket bind error.", MB_OK);
        listening.reset();
        ExitProcess(0);  // another panel owns the port: end at once, nothing saved
    }
    if (listen(listening.get(), 1) == SOCKET_ERROR) {
        MessageBoxA(nullptr, "listen error", "listen error", MB_OK);
        return;
    }
    // Event-driven from here on (this also makes the socket non-blocking).
    ScopedKernelHandle acceptEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!acceptEvent || WSAEventSelect(listening.get(), acceptEvent.get(), FD_ACCEPT) == SOCKET_ERROR) return;
    if (WaitForStop(0)) return;
    OnStarted();

    DWORD failures = 0;
    while (!WaitForStop(0)) {
        sockaddr_in peer = {};
        const SOCKET accepted = AcceptConnection(listening.get(), peer);
        if (accepted == INVALID_SOCKET) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                failures = 0;
                const HANDLE events[2] = {acceptEvent.get(), stopEvent_.get()};
                WaitForMultipleObjects(2, events, FALSE, INFINITE);
                WSANETWORKEVENTS seen;
                WSAEnumNetworkEvents(listening.get(), acceptEvent.get(), &seen);  // resets acceptEvent
                continue;
            }
            // For example a connection reset while it waited in the backlog:
            // listening goes on; only Stop ends it.
            ++failures;
            if (WaitForStop(std::min(failures * kAcceptRetryStepMs, kAcceptRetryMaxMs))) break;
            continue;
        }
        failures = 0;
        // Order frames go out at once, not after the acknowledgement of the last one.
        const BOOL noDelay = TRUE;
        setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        OnAccept(inet_ntoa(peer.sin_addr));
        AddConnection(accepted);
        if (WaitForStop(kPauseAfterAcceptMs)) break;
    }
}

void CTCPIPServer::AddConnection(SOCKET accepted) {
    auto link = std::make_shared<Link>();
    link->socket.reset(accepted);
    link->serial = ++lastSerial_;
    link->broken.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::lock_guard<std::mutex> guard(lock_);
    // Threads of connections that ended are joined here, so they do not pile up.
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->finished) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    client_ = link;  // an earlier connection goes on, but no longer gets orders
    connections_.emplace_back();
    ConnectionThread& connection = connections_.back();
    connection.thread = std::thread([this, link, &connection]() mutable {
        ConnectionLoop(std::move(link));
        connection.finished = true;
    });
}

void CTCPIPServer::ForgetClient(const std::shared_ptr<Link>& link) {
    std::lock_guard<std::mutex> guard(lock_);
    if (client_ == link) client_.reset();  // no order goes to a connection that ended
}

void CTCPIPServer::ConnectionLoop(std::shared_ptr<Link> link) {
    SOCKET socket = link->socket.get();  // what OnReceive is shown; owned by `link`
    const ConnectionSerial serial = link->serial;
    OnClientConnected();
    char buffer[kReceiveBufferSize];
    bool ended = false;
    {
        ScopedKernelHandle readEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        ended =
            !readEvent || !link->broken || WSAEventSelect(socket, readEvent.get(), FD_READ | FD_CLOSE) == SOCKET_ERROR;
        while (!ended && !WaitForStop(0)) {
            if (WaitForSingleObject(link->broken.get(), 0) == WAIT_OBJECT_0) {
                ended = true;  // a send tore a frame on it
                break;
            }
            const int received = recv(socket, buffer, sizeof buffer, 0);
            if (received > 0) {
                OnReceive(buffer, received, &socket, serial);
                if (WaitForStop(kPauseAfterReceiveMs)) break;
            } else if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
                const HANDLE events[3] = {readEvent.get(), stopEvent_.get(), link->broken.get()};
                WaitForMultipleObjects(3, events, FALSE, INFINITE);
                WSANETWORKEVENTS seen;
                WSAEnumNetworkEvents(socket, readEvent.get(), &seen);  // resets readEvent
            } else {
                ended = true;  // the peer closed, or the connection failed
            }
        }
    }
    ForgetClient(link);
    link.reset();  // closes the socket, unless a send still holds it for a moment
    OnClientDisconnected();
    if (ended) OnReceive(buffer, 0, nullptr, serial);
}

CTCPIPServer::ConnectionSerial CTCPIPServer::SendToClient(const char* data, int length) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> guard(lock_);
        link = client_;
    }
    if (!link || length <= 0) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendGraceMs);
    int sent = 0;
    while (sent < length) {
        const int result = send(link->socket.get(), data + sent, length - sent, 0);
        if (result > 0) {
            sent += result;
            continue;
        }
        if (result == 0 || WSAGetLastError() != WSAEWOULDBLOCK) break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        WaitWritable(link->socket.get(), left);  // a peer that does not read fills the buffers
    }
    if (sent == length) return link->serial;
    // Part of a frame went out: what follows on this connection would be read
    // out of step, so no later order goes there, and the connection ends so
    // that the expert advisor connects again rather than wait on it for good.
    if (sent > 0) Break(link);
    return 0;
}

void CTCPIPServer::Break(const std::shared_ptr<Link>& link) {
    ForgetClient(link);
    // Closed with a reset, not a graceful end: the rest of the torn frame
    // still queued for the peer is discarded rather than delivered.
    const linger reset = {1, 0};
    setsockopt(link->socket.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
    SetEvent(link->broken.get());
}

bool CTCPIPServer::HasClient() const {
    std::lock_guard<std::mutex> guard(lock_);
    return client_ != nullptr;
}

void CTCPIPServer::Stop() {
    SetEvent(stopEvent_.get());
    if (listener_.joinable()) {
        // A message box of the listening thread would hold the join: close it,
        // also one that opens while we wait.
        while (WaitForSingleObject(listenerEnded_.get(), 100) == WAIT_TIMEOUT) {
            if (const DWORD id = listenerThreadId_) EnumThreadWindows(id, CloseThreadWindow, 0);
        }
        listener_.join();
    }
    // The listening thread has ended: no connection is added any more.
    for (ConnectionThread& connection : connections_) connection.thread.join();
    std::lock_guard<std::mutex> guard(lock_);
    connections_.clear();
    client_.reset();
    winsock_.reset();  // last: every socket of the server is closed by now
}
