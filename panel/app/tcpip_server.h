#pragma once
// The terminal link server: listens on one local address and port, runs one
// thread per accepted connection and hands everything received to OnReceive.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class CTCPIPServer {
public:
    CTCPIPServer() = default;
    CTCPIPServer(const CTCPIPServer&) = delete;
    CTCPIPServer& operator=(const CTCPIPServer&) = delete;

    // Virtual slots, in this order. All run on the server's threads.
    // `socket` is the connection's socket; on the call with length 0 that
    // reports the end of a connection it names the connection that ended
    // (already closed), so per-connection state can be dropped.
    virtual void OnReceive(const char* data, int length, SOCKET* socket) = 0;
    virtual void OnStarted();
    virtual void OnClientConnected();
    virtual void OnClientDisconnected();
    virtual void OnAccept(const char* address);
    virtual ~CTCPIPServer();  // stops and joins every thread

    // Starts the listening thread on `address`:`port`.
    void Start(const std::string& address, int port);
    // Ends every thread of the server: closes the sockets that block them,
    // sets the stop flag and joins. No hook runs after Stop returns.
    void Stop();

    // Sends on the most recently accepted connection, if it is still open.
    // Returns false when there is none or `send` failed.
    bool SendToClient(const char* data, int length);
    bool HasClient() const { return clientSocket_.load() != INVALID_SOCKET; }

private:
    void ListenLoop();
    void ConnectionLoop(SOCKET socket);
    // Waits up to `milliseconds`; returns true once the stop flag is set.
    bool WaitForStop(unsigned milliseconds);
    // Closes `socket` if this caller is the one that takes it out of the live set.
    bool ReleaseConnection(SOCKET socket);

    struct Connection {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    std::atomic<bool> stop_{false};
    std::string address_;
    int port_ = 0;
    std::atomic<SOCKET> clientSocket_{INVALID_SOCKET};  // the newest live connection

    std::thread listener_;
    std::atomic<DWORD> listenerThreadId_{0};  // to close a message box it shows at Stop
    bool winsockStarted_ = false;             // by the listening thread; cleaned up by Stop

    std::mutex lock_;  // guards everything below, and every send on the client socket
    std::condition_variable stopSignal_;
    SOCKET listenSocket_ = INVALID_SOCKET;
    std::set<SOCKET> liveSockets_;      // open connection sockets; whoever erases one closes it
    std::list<Connection> connections_;
};
