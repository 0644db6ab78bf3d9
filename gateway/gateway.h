#pragma once
// The depth gateway: serves panels their symbol's book in the panel's depth
// protocol, from the configured sources. One thread runs the loop (accepts,
// subscriptions, fan-out, writes, timers); sources deliver their events from
// their own threads through a queue that wakes the loop.
//
// Per panel session the gateway keeps, for each side and id, only the latest
// change not yet written (conflation, not a queue), so a slow panel costs at
// most one entry per book entry and never holds the others back; a panel whose
// socket takes no byte for `backlogLimitMs` while data waits is disconnected
// (when it reconnects it gets a fresh book).
//
// Every line goes to the log through EscapeForLog, the sources' lines too:
// a panel's or a venue's bytes never make a line of their own. A condition
// that can repeat without end (out of descriptors, a panel refused) is logged
// once per kRepeatLogInterval with a count of the others.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gateway/config.h"
#include "gateway/depth_events.h"
#include "gateway/panel_book.h"

// `text` with every byte outside printable ASCII, and the backslash, written
// as \xNN: a line of the log stays one line and plain text.
std::string EscapeForLog(const std::string& text);

// Raises the soft limit of open descriptors to the hard limit (each panel
// takes one); returns a line for the log saying what the limit is.
std::string RaiseDescriptorLimit();

constexpr std::chrono::seconds kRepeatLogInterval{10};
// Descriptors kept for the sources, the log and the loop: panels get the rest.
constexpr int kReservedDescriptors = 64;
// Out of descriptors, the listener rests this long before it accepts again.
constexpr std::chrono::milliseconds kAcceptBackOff{100};

class Gateway {
public:
    using Log = std::function<void(const std::string&)>;

    // `sources` by the names the configuration's symbols use.
    Gateway(GatewayConfig config, std::map<std::string, std::unique_ptr<DepthSource>> sources, Log log);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Binds and listens (port 0 in the configuration: any free port) and starts
    // the sources. Returns false with `error` set when it cannot.
    bool Open(std::string& error);
    int Port() const { return port_; }

    // Runs the loop until Stop.
    void Run();
    // From any thread, or a signal handler: the loop ends at once.
    void Stop();

    // Counts for tests and the benchmark; read them from the loop's thread or after Run.
    struct Counts {
        std::size_t sessions = 0;
        std::size_t upstreamSubscriptions = 0;
        unsigned long long messagesSent = 0;
        unsigned long long backedUpDisconnects = 0;
        unsigned long long refusedSessions = 0;  // over max_sessions or max_sessions_per_address
        unsigned long long acceptFaults = 0;     // accept failed (out of descriptors and the like)
    };
    Counts GetCounts();

private:
    struct Session;
    struct Instrument;
    class SourceSink;

    void Accept();
    void ReadFrom(Session& session);
    void Subscribe(Session& session, const std::string& symbol);
    void Flush(Session& session);
    void Drop(Session& session, const std::string& reason);
    void HandleEvents();
    void HandleTimers();
    int NextTimeoutMs() const;
    void Watch(Session& session);
    void Enqueue(Session& session, const PanelChange& change);
    void PauseAccepting();

    // A line that may repeat without end: logged at once, then at most once per
    // kRepeatLogInterval with the count of those left out.
    struct Repeated {
        bool logged = false;
        std::chrono::steady_clock::time_point at;
        unsigned long long leftOut = 0;
    };
    void LogRepeated(Repeated& repeated, const std::string& line);

    GatewayConfig config_;
    std::map<std::string, std::unique_ptr<DepthSource>> sources_;
    std::map<std::string, std::unique_ptr<SourceSink>> sinks_;
    Log log_;

    int listenFd_ = -1;  // owned
    int epollFd_ = -1;   // owned
    int wakeFd_ = -1;    // owned: eventfd that the sources and Stop write
    int port_ = 0;
    int sessionLimit_ = 0;  // max_sessions, bounded by the descriptor limit
    bool acceptPaused_ = false;
    std::chrono::steady_clock::time_point acceptResumes_;
    Repeated acceptFault_, refusedTotal_, refusedAddress_;
    std::map<std::string, int> sessionsByAddress_;  // IP address -> sessions

    unsigned long long nextSerial_ = 1;
    std::map<unsigned long long, std::unique_ptr<Session>> sessions_;  // by serial
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Instrument>> instruments_;  // (source, instrument)

    std::mutex queueLock_;  // guards queue_
    std::deque<std::pair<std::string, DepthEvent>> queue_;  // (source, event)
    std::atomic<bool> stopRequested_{false};  // lock-free: Stop runs in a signal handler
    static_assert(std::atomic<bool>::is_always_lock_free);

    std::mutex countsLock_;
    Counts counts_;
};
