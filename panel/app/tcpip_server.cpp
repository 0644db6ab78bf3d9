#include "panel/app/tcpip_server.h"

#include <cstdio>

namespace {

constexpr int kReceiveBufferSize = 512;
constexpr unsigned kPauseAfterReceiveMs = 100;
constexpr unsigned kPauseAfterAcceptMs = 300;

BOOL CALLBACK CloseThreadWindow(HWND window, LPARAM) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

void CTCPIPServer::OnStarted() { std::fputs("TCP/IP server started.", stdout); }

void CTCPIPServer::OnClientConnected() {
    std::fputs("Client connected\n", stdout);
    std::fflush(stdout);
}

void CTCPIPServer::OnClientDisconnected() {
    std::fputs("Client disconnected.\n", stdout);
    std::fflush(stdout);
}

void CTCPIPServer::OnAccept(const char*) {}

CTCPIPServer::~CTCPIPServer() { Stop(); }

void CTCPIPServer::Start(const std::string& address, int port) {
    address_ = address;
    port_ = port;
    stop_ = false;
    listener_ = std::thread(&CTCPIPServer::ListenLoop, this);
}

bool CTCPIPServer::WaitForStop(unsigned milliseconds) {
    std::unique_lock<std::mutex> guard(lock_);
    return stopSignal_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return stop_.load(); });
}

void CTCPIPServer::ListenLoop() {
    listenerThreadId_ = GetCurrentThreadId();
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    winsockStarted_ = true;

    SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listening == INVALID_SOCKET) {
        MessageBoxA(nullptr, "dataSocket error", "dataSocket error", MB_OK);
        return;
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(address_.c_str());
    local.sin_port = htons(static_cast<u_short>(port_));
    if (bind(listening, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        MessageBoxA(nullptr, "Critical error was encoured. Plug-in will be closed.", "Socket bind error.", MB_OK);
        closesocket(listening);
        ExitProcess(0);  // another panel owns the port: end at once, nothing saved
    }
    if (listen(listening, 1) == SOCKET_ERROR) {
        MessageBoxA(nullptr, "listen error", "listen error", MB_OK);
        closesocket(listening);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stop_) {
            closesocket(listening);
            return;
        }
        listenSocket_ = listening;
    }
    OnStarted();

    while (!stop_) {
        sockaddr_in peer = {};
        int peerLength = sizeof peer;
        SOCKET accepted = accept(listening, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (accepted == INVALID_SOCKET) break;  // also how Stop wakes this thread
        // Order frames go out at once, not after the acknowledgement of the last one.
        const BOOL noDelay = TRUE;
        setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        OnAccept(inet_ntoa(peer.sin_addr));
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) {
                closesocket(accepted);
                break;
            }
            // Threads of connections that ended are joined here, so they do not pile up.
            for (auto it = connections_.begin(); it != connections_.end();) {
                if (it->finished) {
                    it->thread.join();
                    it = connections_.erase(it);
                } else {
                    ++it;
                }
            }
            liveSockets_.insert(accepted);
            clientSocket_ = accepted;  // an earlier connection goes on, but no longer gets orders
            connections_.emplace_back();
            Connection& connection = connections_.back();
            connection.thread = std::thread([this, accepted, &connection] {
                ConnectionLoop(accepted);
                connection.finished = true;
            });
        }
        if (WaitForStop(kPauseAfterAcceptMs)) break;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (listenSocket_ != INVALID_SOCKET) {
        closesocket(listenSocket_);
        listenSocket_ = INVALID_SOCKET;
    }
}

bool CTCPIPServer::ReleaseConnection(SOCKET socket) {
    std::lock_guard<std::mutex> guard(lock_);
    SOCKET expected = socket;
    clientSocket_.compare_exchange_strong(expected, INVALID_SOCKET);  // no order goes to a closed socket
    if (liveSockets_.erase(socket) == 0) return false;
    closesocket(socket);
    return true;
}

void CTCPIPServer::ConnectionLoop(SOCKET socket) {
    OnClientConnected();
    char buffer[kReceiveBufferSize];
    while (!stop_) {
        const int received = recv(socket, buffer, sizeof buffer, 0);
        if (received == 0 || received == SOCKET_ERROR) {
            ReleaseConnection(socket);
            OnClientDisconnected();
            OnReceive(buffer, 0, &socket);
            return;
        }
        OnReceive(buffer, received, &socket);
        if (WaitForStop(kPauseAfterReceiveMs)) break;
    }
    ReleaseConnection(socket);
    OnClientDisconnected();
}

bool CTCPIPServer::SendToClient(const char* data, int length) {
    std::lock_guard<std::mutex> guard(lock_);  // the socket cannot be closed during the send
    const SOCKET client = clientSocket_;
    if (client == INVALID_SOCKET) return false;
    return send(client, data, length, 0) == length;
}

void CTCPIPServer::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
        if (listenSocket_ != INVALID_SOCKET) {
            closesocket(listenSocket_);  // wakes accept
            listenSocket_ = INVALID_SOCKET;
        }
        for (SOCKET socket : liveSockets_) {
            shutdown(socket, SD_BOTH);  // wakes recv
            closesocket(socket);
        }
        liveSockets_.clear();
        clientSocket_ = INVALID_SOCKET;
    }
    stopSignal_.notify_all();
    if (listener_.joinable()) {
        // A message box of the listening thread would hold the join: close it.
        if (const DWORD id = listenerThreadId_) EnumThreadWindows(id, CloseThreadWindow, 0);
        listener_.join();
    }
    for (Connection& connection : connections_) connection.thread.join();
    connections_.clear();
    if (winsockStarted_) {
        WSACleanup();
        winsockStarted_ = false;
    }
}
