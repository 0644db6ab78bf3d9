#pragma once
// The depth feed: a TCP client of the outside depth server, run by a thread
// of its own, that folds the server's depth messages into the two books.
//
// Threads: the feed thread writes the books under booksLock_ and then calls
// the books-changed callback; the window thread reads them through ReadBooks
// and calls the setters. The feed thread never blocks in a socket call: it
// waits for its socket's events and for wake_ together, so Stop, SetEnabled
// and SetEndpoint reach it at once, whatever it is doing. A host name is
// looked up on a thread of its own, which the feed thread can leave behind:
// a slow resolver never holds up Stop or a hidden ladder.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/scoped_win.h"
#include "panel/dom/book.h"
#include "panel/dom/depth_endpoint.h"
#include "panel/dom/ladder_model.h"

class DepthFeedClient {
public:
    // Runs on the feed thread, outside the books' lock, after every receive
    // that applied at least one depth message. It must not block: the panel
    // posts one refresh message to its window (and skips that while one is
    // pending), never sends one, since Stop joins the feed thread.
    using BooksChanged = std::function<void()>;
    // Looks up a host name's IPv4 address; may block for as long as the
    // resolver takes. Runs on a lookup thread that may outlive the client, so
    // it must own whatever it uses. Dotted addresses never come here.
    using HostResolver = std::function<bool(const std::string& host, in_addr& address)>;
    static bool ResolveWithWinsock(const std::string& host, in_addr& address);  // gethostbyname

    // Starts the feed thread, idle: it connects once enabled with an endpoint.
    explicit DepthFeedClient(BooksChanged onBooksChanged = BooksChanged(),
                             HostResolver resolver = &DepthFeedClient::ResolveWithWinsock);
    ~DepthFeedClient();  // Stop()
    DepthFeedClient(const DepthFeedClient&) = delete;
    DepthFeedClient& operator=(const DepthFeedClient&) = delete;

    // The depth server for the next connection attempt (MakeDepthEndpoint);
    // an open connection stays. Without an endpoint nothing is attempted.
    void SetEndpoint(const std::string& host, int32_t port);
    // The symbol whose first six characters the next connection subscribes to.
    void SetSymbol(const std::string& symbol);
    // While disabled the feed neither connects nor reads; an open connection
    // stays open and what the server sends waits in it. Once SetEnabled(false)
    // has returned, nothing more is read, and no new connection subscribes:
    // an attempt under way is given up and its socket closed.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // Ends the feed thread: signals it, and joins it once it has closed its
    // socket; a name lookup under way is left to end by itself. Idempotent;
    // the callback never runs after Stop returns.
    void Stop();

    // Runs `reader(const DepthBooks&)` under the books' lock and returns its
    // result: the books are consistent for the whole call. Keep it short.
    template <typename Reader>
    auto ReadBooks(Reader&& reader) const {
        std::lock_guard<std::mutex> guard(booksLock_);
        return reader(static_cast<const DepthBooks&>(books_));
    }
    // The books' half of a ladder refresh (LadderModel::ReadLevels) under the lock.
    PlacedBooks ReadLevels(LadderModel& model) const {
        return ReadBooks([&model](const DepthBooks& books) { return model.ReadLevels(books); });
    }

    // No receive starts before `steadyMs` (SteadyClockMs): the ladder has just
    // drawn, and a receive before its next refresh may run would only wait
    // for it with the books changed. Any thread; a later call replaces it.
    // A connection that has not sent a zero byte is never held: its sends
    // are its messages, and a held receive would merge them.
    void HoldReadsUntil(int64_t steadyMs) { readsHeldUntil_ = steadyMs; }

    // What the feed did so far, for diagnostics and tests.
    bool Connected() const { return connected_; }
    bool Connecting() const { return connecting_; }  // an attempt is under way
    unsigned ConnectionAttempts() const { return attempts_; }

private:
    enum class Receipt { Data, Full, Nothing, Lost, Disabled };  // Full: the receive filled its buffer
    struct Lookup;

    void Run();
    // One attempt: a connected socket, or an invalid one on failure, on
    // Stop, or when the feed was disabled meanwhile. A lookup that was left
    // unfinished is kept in `lookup` for the next attempt at the same host.
    ScopedSocket Connect(const DepthEndpoint& endpoint, std::shared_ptr<Lookup>& lookup);
    // The host's address; false on failure, Stop or disabling.
    bool FindAddress(const std::string& host, std::shared_ptr<Lookup>& lookup, in_addr& address);
    // True while the attempt may go on: neither stopped nor disabled.
    bool Wanted() const { return !stop_ && enabled_; }
    // One receive on the connected socket, folded into the books.
    Receipt ReceiveOnce(SOCKET socket, DepthMessageAssembler& assembler);
    // Waits for wake_ (and the socket's events when `withSocket`) at most `milliseconds`.
    void Wait(bool withSocket, DWORD milliseconds);

    const BooksChanged onBooksChanged_;
    const HostResolver resolver_;

    mutable std::mutex booksLock_;  // guards books_
    DepthBooks books_;

    std::mutex settingsLock_;  // guards endpoint_ and symbol_
    DepthEndpoint endpoint_;
    std::string symbol_;
    std::mutex readLock_;  // held around the enabled check and each receive
    std::atomic<bool> enabled_{false};
    std::atomic<bool> stop_{false};

    std::atomic<bool> connected_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<unsigned> attempts_{0};
    std::atomic<int64_t> readsHeldUntil_{0};

    ScopedKernelHandle wake_;         // auto-reset: set by every setter and by Stop
    ScopedKernelHandle socketEvent_;  // manual-reset: the socket's connect, read and close events
    ScopedKernelHandle finished_;     // set when the feed thread is about to end
    std::atomic<DWORD> threadId_{0};  // to close a message box of the feed thread at Stop
    std::thread thread_;              // last: starts once everything above exists
};
