#pragma once
// The terminal link server: listens on one local address and port, runs one
// thread per accepted connection and hands everything received to OnReceive.
//
// Threads: the listening thread and each connection thread wait on their
// socket's events and on the stop event together, so Stop reaches them at
// once. A connection's socket is shared by its thread and a send in
// progress: it is closed when the last of them lets go, so its handle value
// cannot be handed to a new connection while it is still in use.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/scoped_win.h"

class CTCPIPServer {
public:
    // Numbers the accepted connections from 1 upward; never reused while the
    // server lives, whereas the system hands a closed socket's handle value to
    // the next socket at once. Per-connection state is keyed by it.
    using ConnectionSerial = std::uint64_t;

    CTCPIPServer();
    CTCPIPServer(const CTCPIPServer&) = delete;
    CTCPIPServer& operator=(const CTCPIPServer&) = delete;

    // Virtual slots, in this order. All run on the server's threads.
    // `socket` is the connection's socket; the call with length 0 reports the
    // end of connection `connection` (its socket is gone: `socket` is null).
    virtual void OnReceive(const char* data, int length, SOCKET* socket, ConnectionSerial connection) = 0;
    virtual void OnStarted();
    virtual void OnClientConnected();
    virtual void OnClientDisconnected();
    virtual void OnAccept(const char* address);
    virtual ~CTCPIPServer();  // stops and joins every thread

    // Starts the listening thread on `address`:`port`.
    void Start(const std::string& address, int port);
    // Ends every thread of the server: signals the stop event and joins. No
    // hook runs after Stop returns. Idempotent.
    void Stop();

    // Sends `data` whole on the most recently accepted connection that is
    // still open, waiting at most kSendGraceMs for a peer that does not read.
    // Returns the serial of the connection that took every byte, 0 when there
    // was none or not all of it went out. A connection that took only part
    // of it would read what follows out of step: it is reset (what is still
    // queued of the frame never goes out) and ends, so that its peer sees the
    // end and connects again. Reception never waits for a send.
    ConnectionSerial SendToClient(const char* data, int length);
    bool HasClient() const;

    static constexpr unsigned kSendGraceMs = 250;

protected:
    // One `accept` on the non-blocking listening socket: a failure other than
    // WSAEWOULDBLOCK is retried after a pause, and only Stop ends listening.
    virtual SOCKET AcceptConnection(SOCKET listening, sockaddr_in& peer);

private:
    struct Link {
        ConnectionSerial serial = 0;
        ScopedSocket socket;        // closed with the last reference
        ScopedKernelHandle broken;  // manual-reset: set when a send tore a frame; ends the connection
    };
    struct ConnectionThread {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void ListenLoop();
    void Listen();
    void AddConnection(SOCKET accepted);
    void ConnectionLoop(std::shared_ptr<Link> link);
    // Waits up to `milliseconds`; returns true once Stop has begun.
    bool WaitForStop(DWORD milliseconds) const;
    void ForgetClient(const std::shared_ptr<Link>& link);
    // No more on `link`: its connection thread ends it, and the close resets it.
    void Break(const std::shared_ptr<Link>& link);

    std::string address_;
    int port_ = 0;
    ScopedKernelHandle stopEvent_;            // manual-reset: set by Stop, cleared by Start
    ScopedKernelHandle listenerEnded_;        // manual-reset: set when the listening thread is about to end
    std::atomic<DWORD> listenerThreadId_{0};  // to close a message box it shows at Stop
    std::unique_ptr<ScopedWinsock> winsock_;  // taken by the listening thread; given back by Stop, after every thread
    std::thread listener_;
    ConnectionSerial lastSerial_ = 0;  // listening thread only

    mutable std::mutex lock_;       // guards everything below; never held during a socket call that waits
    std::shared_ptr<Link> client_;  // the newest live connection: orders go there
    std::list<ConnectionThread> connections_;
};
