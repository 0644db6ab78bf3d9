/*
 * Runs an epoll loop on one thread that carries book changes from the depth sources to panels
 * connected over TCP. Source threads only put events on a locked queue and write to an eventfd;
 * the loop applies the events to the instruments' books, merges the changes into each session's
 * pending map and writes them as the sockets take them. While Run is going, sessions, instruments
 * and books belong to the loop thread and have no lock; the queue and the counts are shared and
 * have one each. Open must succeed before Run, and Stop ends Run from elsewhere.
 */
#include "gateway/gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gateway/panel_message.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxSubscription = 32;     // bytes before the zero byte: a panel sends at most 6
constexpr std::size_t kWriteChunk = 64 * 1024;   // formatted bytes handed to the socket at a time
constexpr int kSocketSendBuffer = 64 * 1024;      // per panel: a book of 2,000 entries fits whole
constexpr uint64_t kListenTag = 0;               // epoll data of the listening socket
constexpr uint64_t kWakeTag = 1;                 // ... of the eventfd; sessions use their serial (from 2)

// Sets the descriptor to -1, so closing twice does nothing. The destructor relies on this after
// Open has already closed the listener on a failed bind.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// Printable ASCII passes through and any other byte becomes "\x" and two hex digits, so a newline
// turns into "\x0a" and text from a panel or venue cannot start a log line of its own. The
// backslash is escaped as well ("\x5c"), which keeps a literal "\x0a" in the input
// distinguishable.
std::string EscapeForLog(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte such as 0xe9 would be negative and index before the start
        // of kHex. As unsigned it gives 14 and 9, thus "e9".
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            escaped += c;
        } else {
            escaped += "\\x";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        }
    }
    return escaped;
}

// Returns a line for the log in every case; on failure the process simply keeps its old limit. It
// has to run before Open to have an effect on the panel limit, which Open derives from the soft
// limit.
std::string RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("descriptor limit unknown: ") + std::strerror(errno);
    const rlim_t before = limit.rlim_cur;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return "descriptor limit " + std::to_string(before) + ", not raised: " + std::strerror(errno);
        return "descriptor limit raised from " + std::to_string(before) + " to " + std::to_string(limit.rlim_cur);
    }
    return "descriptor limit " + std::to_string(before) + " (the hard limit)";
}

// One connected panel, owned by `sessions_`. Its output waits in two stages: `pending` and `order`
// hold changes that newer ones can still replace, `out` holds bytes already formatted and fixed. A
// slow panel therefore accumulates at most one unformatted change per entry, however many updates
// arrive.
struct Gateway::Session {
    unsigned long long serial = 0;
    int fd = -1;  // owned
    std::string peer;
    std::string address;  // the peer's IP address
    bool subscribed = false;
    std::string symbol;
    int digits = 5;
    Instrument* instrument = nullptr;  // null until subscribed to a known symbol
    std::string inbox;                 // subscription bytes so far
    Clock::time_point subscribeDeadline;

    std::map<std::pair<int, int32_t>, PanelChange> pending;  // (side, id) -> latest unwritten change
    std::deque<std::pair<int, int32_t>> order;               // pending keys in first-change order
    std::string out;                                         // formatted bytes not yet taken by the socket
    std::size_t outOffset = 0;
    // Number of the next message to this panel; it advances only when a message is really
    // formatted.
    uint32_t seq = 0;
    bool watchingOut = false;                // EAGAIN: waits for EPOLLOUT before writing again
    // Kept apart from `watchingOut`: Run clears that flag to let Flush try again, while the
    // registration stays until Flush knows whether the socket is still full.
    bool outRegistered = false;              // EPOLLOUT is in the epoll set
    Clock::time_point stuckSince;            // when the socket last took a byte while data waited
    bool waiting = false;                    // data waits for the socket
};

// One per source and instrument name, shared by all symbols routed to it. With panels it is
// `upstream`; after the last one leaves it is also `lingering` until `lingerUntil`; after that it
// is neither, and stays in `instruments_` with an empty book for a later panel.
struct Gateway::Instrument {
    std::string source;
    std::string name;
    PanelBook book;
    // Not owned. Drop takes a session out before destroying it, so no pointer here dangles.
    std::set<Session*> sessions;
    bool upstream = false;  // subscribed at the source
    bool lingering = false;
    Clock::time_point lingerUntil;
};

// Hands a source's calls over to the loop. Its methods run on the source's own threads, so they
// touch only the queue, the eventfd and `log_`; the log function given to the gateway must
// therefore bear calls from several threads.
class Gateway::SourceSink : public DepthEventSink {
public:
    SourceSink(Gateway& gateway, std::string name) : gateway_(gateway), name_(std::move(name)) {}
    void OnDepthEvent(DepthEvent event) override {
        {
            std::lock_guard<std::mutex> hold(gateway_.queueLock_);
            gateway_.queue_.emplace_back(name_, std::move(event));
        }
        // Written after the event is queued, so the woken loop finds it. Several writes before the
        // loop reads merge into one wake-up, which is enough because HandleEvents takes the whole
        // queue.
        uint64_t one = 1;
        ssize_t written = write(gateway_.wakeFd_, &one, sizeof one);
        (void)written;  // a full counter already wakes the loop
    }
    void OnSourceLog(const std::string& line) override { gateway_.log_("source " + name_ + ": " + line); }

private:
    Gateway& gateway_;
    std::string name_;
};

Gateway::Gateway(GatewayConfig config, std::map<std::string, std::unique_ptr<DepthSource>> sources, Log log)
    : config_(std::move(config)),
      sources_(std::move(sources)),
      log_([log = std::move(log)](const std::string& line) { log(EscapeForLog(line)); }) {
    // Created here so that Stop has a descriptor to write to even before Open; a failure is
    // reported by Open. Being non-blocking, neither a write to a full counter nor a read of an
    // empty one can hold up a thread.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
}

// The sources stop first because their threads still write to `wakeFd_` and the queue. Were the
// descriptor closed earlier, a late write could land in whatever file had been given the same
// number.
Gateway::~Gateway() {
    for (auto& [name, source] : sources_) source->Stop();  // no event after this
    for (auto& [serial, session] : sessions_) CloseFd(session->fd);
    CloseFd(listenFd_);
    CloseFd(epollFd_);
    CloseFd(wakeFd_);
}

bool Gateway::Open(std::string& error) {
    if (wakeFd_ < 0 || epollFd_ < 0) {
        error = std::string("cannot create the loop: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(config_.port));
    if (!ReadIPv4Address(config_.address, address.sin_addr.s_addr)) {
        error = "listen address \"" + config_.address + "\" is not an IPv4 address";
        return false;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    // Allows binding again right after a restart, while old connections to the port are still in
    // TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Accepted sockets inherit it: the panel's subscription is sent out of band,
    // and without it Linux would take its last byte, the zero, out of the stream.
    setsockopt(listenFd_, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, config_.listenBacklog) != 0) {
        error = "cannot listen on " + config_.address + ":" + std::to_string(config_.port) + ": " + std::strerror(errno);
        CloseFd(listenFd_);
        return false;
    }
    // Reads back the port actually bound, which differs from the configured one when that is 0 and
    // the kernel chooses.
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);

    epoll_event listenEvent{};
    listenEvent.events = EPOLLIN;
    listenEvent.data.u64 = kListenTag;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &listenEvent);
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u64 = kWakeTag;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wakeEvent);

    // Started only once the listener is bound, so a failed Open leaves no source running. Moving
    // the unique_ptr afterwards does not move the sink itself, so the reference given to Start
    // stays valid.
    for (auto& [name, source] : sources_) {
        auto sink = std::make_unique<SourceSink>(*this, name);
        source->Start(*sink);
        sinks_[name] = std::move(sink);
    }
    // Panels never take the descriptors the sources and the loop need.
    rlimit limit{};
    // Stands for "no limit known" and still fits the int that `sessionLimit_` becomes.
    long long byDescriptors = 1LL << 30;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        byDescriptors = std::max(1LL, static_cast<long long>(limit.rlim_cur) - kReservedDescriptors);
    // The smaller of the configured maximum and the descriptors left over, where 0 or less in the
    // configuration means no maximum of its own. With 1024 descriptors and a maximum of 5000, the
    // limit is 1024 less the reserved ones.
    sessionLimit_ = static_cast<int>(config_.maxSessions > 0 ? std::min<long long>(config_.maxSessions, byDescriptors)
                                                              : std::min<long long>(byDescriptors, 1 << 30));
    log_("listening on " + config_.address + ":" + std::to_string(port_) + " for up to " +
         std::to_string(sessionLimit_) + " panel(s)" +
         (config_.maxSessionsPerAddress > 0 ? ", " + std::to_string(config_.maxSessionsPerAddress) + " per address"
                                            : std::string()));
    return true;
}

// Called from a signal handler too: no lock, only a lock-free flag and a
// write(2), both safe there. A lock taken here would deadlock a SIGTERM that
// came while the interrupted thread held it.
void Gateway::Stop() {
    stopRequested_.store(true);
    uint64_t one = 1;
    ssize_t written = write(wakeFd_, &one, sizeof one);
    (void)written;
}

// May be called from any thread. The session and subscription numbers are those of the end of the
// loop's last round, while the other counters move as things happen.
Gateway::Counts Gateway::GetCounts() {
    std::lock_guard<std::mutex> hold(countsLock_);
    return counts_;
}

// Each round serves the sockets first, then the queued events, then the timers, and last publishes
// the counts. It returns after Stop or when epoll_wait fails, having dropped every panel.
void Gateway::Run() {
    epoll_event events[64];
    for (;;) {
        if (stopRequested_.load()) break;
        int ready = epoll_wait(epollFd_, events, 64, NextTimeoutMs());
        // After a signal `ready` is -1, the loop over the events runs zero times, and the round
        // goes on to its timers and back to the stop flag.
        if (ready < 0 && errno != EINTR) {
            log_(std::string("epoll_wait: ") + std::strerror(errno));
            break;
        }
        for (int i = 0; i < ready; ++i) {
            uint64_t tag = events[i].data.u64;
            if (tag == kListenTag) {
                Accept();
            } else if (tag == kWakeTag) {
                uint64_t count;
                // Reading resets the counter; otherwise the level-triggered epoll would report it
                // for ever. It comes before HandleEvents empties the queue, so an event queued
                // after that raises the counter anew and is seen in the next round.
                ssize_t got = read(wakeFd_, &count, sizeof count);
                (void)got;
            } else {
                // Looked up by serial and not by descriptor: the kernel reuses a descriptor number
                // at once, and an old event could then reach a new panel.
                auto found = sessions_.find(tag);
                if (found == sessions_.end()) continue;  // dropped earlier in this round
                Session& session = *found->second;
                if (events[i].events & EPOLLOUT) {
                    // Flush returns at once while this is set, so it has to be cleared before the
                    // call.
                    session.watchingOut = false;
                    Flush(session);
                    if (sessions_.count(tag) == 0) continue;
                }
                // Hang-ups and errors take the same way, since recv then reports the end of the
                // stream or the error and ReadFrom drops the session.
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadFrom(session);
            }
        }
        HandleEvents();
        HandleTimers();
        std::lock_guard<std::mutex> hold(countsLock_);
        counts_.sessions = sessions_.size();
        std::size_t upstream = 0;
        for (const auto& [key, instrument] : instruments_) upstream += instrument->upstream ? 1 : 0;
        counts_.upstreamSubscriptions = upstream;
    }
    log_("stopping: " + std::to_string(sessions_.size()) + " panel(s) connected");
    // Collected first, because Drop erases from `sessions_` and would invalidate the iterator of a
    // loop over it.
    std::vector<Session*> all;
    for (auto& [serial, session] : sessions_) all.push_back(session.get());
    for (Session* session : all) Drop(*session, "the gateway stops");
}

// Logs the first line at once and only counts those that follow within kRepeatLogInterval. If 7
// were held back, the next line after the interval carries "and 7 more"; until such a line comes,
// the count stays unreported.
void Gateway::LogRepeated(Repeated& repeated, const std::string& line) {
    const Clock::time_point now = Clock::now();
    if (repeated.logged && now - repeated.at < kRepeatLogInterval) {
        ++repeated.leftOut;
        return;
    }
    std::string text = line;
    if (repeated.leftOut > 0)
        text += " (and " + std::to_string(repeated.leftOut) + " more like it in the last " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - repeated.at).count()) + " s)";
    log_(text);
    repeated.logged = true;
    repeated.at = now;
    repeated.leftOut = 0;
}

// Out of descriptors the listener stays readable: it is taken out of the
// epoll set for kAcceptBackOff instead of being tried again at once. The
// waiting connections stay queued in the kernel.
void Gateway::PauseAccepting() {
    epoll_event event{};
    // The listener stays registered with no events, so HandleTimers can switch it on again with a
    // plain modification.
    event.events = 0;
    event.data.u64 = kListenTag;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &event);
    acceptPaused_ = true;
    acceptResumes_ = Clock::now() + kAcceptBackOff;
}

// Takes connections until the kernel's queue is empty, the limit on descriptors is hit or another
// fault occurs. Panels over a limit are accepted and closed at once, so that they do not stay
// waiting in the queue.
void Gateway::Accept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED concerns only a connection that went away before it was accepted; the
            // next one may be fine.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            const int fault = errno;  // EMFILE, ENFILE, ENOBUFS, ENOMEM and the like
            {
                std::lock_guard<std::mutex> hold(countsLock_);
                ++counts_.acceptFaults;
            }
            LogRepeated(acceptFault_, std::string("accept: ") + std::strerror(fault) + ": new panels wait " +
                                          std::to_string(kAcceptBackOff.count()) + " ms at a time (" +
                                          std::to_string(sessions_.size()) + " connected)");
            PauseAccepting();
            return;
        }
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        const std::string address = text;
        const bool overTotal = static_cast<long long>(sessions_.size()) >= sessionLimit_;
        auto fromThere = sessionsByAddress_.find(address);
        const bool overAddress = config_.maxSessionsPerAddress > 0 && fromThere != sessionsByAddress_.end() &&
                                 fromThere->second >= config_.maxSessionsPerAddress;
        if (overTotal || overAddress) {
            close(fd);
            {
                std::lock_guard<std::mutex> hold(countsLock_);
                ++counts_.refusedSessions;
            }
            if (overTotal)
                LogRepeated(refusedTotal_, "refused a panel from " + address + ": " + std::to_string(sessions_.size()) +
                                               " panel(s) connected, the most served at once");
            else
                LogRepeated(refusedAddress_, "refused a panel from " + address + ": " +
                                                 std::to_string(config_.maxSessionsPerAddress) +
                                                 " panel(s) connected from there (max_sessions_per_address)");
            continue;
        }
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
        // Sends small updates right away instead of holding them until earlier data is
        // acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A fixed send buffer: a panel that stops reading holds at most this much
        // in the kernel (not the megabytes of autotuning), and is found backed up soon.
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketSendBuffer, sizeof kSocketSendBuffer);
        auto session = std::make_unique<Session>();
        // Serials double as epoll data, so they must not collide with kListenTag and kWakeTag.
        session->serial = ++nextSerial_;
        session->fd = fd;
        session->address = address;
        // Balanced by the decrement in Drop; refused connections never get this far and are not
        // counted.
        ++sessionsByAddress_[address];
        session->peer = address + ":" + std::to_string(ntohs(peer.sin_port));
        session->subscribeDeadline = Clock::now() + std::chrono::milliseconds(config_.subscribeTimeoutMs);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = session->serial;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);
        log_("panel " + std::to_string(session->serial) + " connected from " + session->peer);
        sessions_[session->serial] = std::move(session);
    }
}

// Reads until the socket is empty, gathering bytes in `inbox` up to the zero byte that ends the
// symbol. The zero may come in a later call than the first bytes, which is why the inbox belongs
// to the session.
void Gateway::ReadFrom(Session& session) {
    char buffer[512];
    for (;;) {
        ssize_t got = recv(session.fd, buffer, sizeof buffer, 0);
        if (got == 0) return Drop(session, "the panel closed the connection");
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            return Drop(session, std::string("receive failed: ") + std::strerror(errno));
        }
        // Still read, though thrown away: unread bytes would make epoll report the socket in every
        // round, and the end of the connection behind them would go unnoticed.
        if (session.subscribed) continue;  // a panel sends nothing after its symbol
        // Stops at the zero byte, so whatever follows it in the same buffer is ignored.
        for (ssize_t i = 0; i < got && !session.subscribed; ++i) {
            if (buffer[i] == '\0') {
                std::string symbol = session.inbox;
                Subscribe(session, symbol);
                if (sessions_.count(session.serial) == 0) return;
            } else if (session.inbox.size() >= kMaxSubscription) {
                // 32 bytes followed by the zero are accepted; a 33rd byte other than zero ends the
                // session.
                return Drop(session, "no symbol within " + std::to_string(kMaxSubscription) + " bytes");
            } else {
                session.inbox += buffer[i];
            }
        }
    }
}

// Attaches a panel to the instrument its symbol is routed to. The first panel causes the upstream
// subscription and waits for the source's Reset; later ones get the book as it stands, followed by
// the same changes as the others.
void Gateway::Subscribe(Session& session, const std::string& symbol) {
    // Set for an unknown symbol too, so the subscribe deadline no longer applies; `instrument`
    // then stays null and nothing is sent.
    session.subscribed = true;
    session.symbol = symbol;
    auto route = config_.symbols.find(symbol);
    if (route == config_.symbols.end()) {
        // Kept open and idle: a closed connection would only be tried again.
        log_("panel " + std::to_string(session.serial) + " asked for \"" + symbol + "\", which is not configured");
        return;
    }
    session.digits = route->second.digits;
    auto key = std::make_pair(route->second.source, route->second.instrument);
    std::unique_ptr<Instrument>& slot = instruments_[key];
    if (!slot) {
        slot = std::make_unique<Instrument>();
        slot->source = key.first;
        slot->name = key.second;
        // Two symbols of one instrument with 3 and 5 digits give the set {3, 5}, whichever of them
        // a panel asked for first.
        std::set<int> digits;  // the book holds only what every symbol of the instrument can be sent
        for (const auto& [name, other] : config_.symbols)
            if (other.source == key.first && other.instrument == key.second) digits.insert(other.digits);
        slot->book = PanelBook(digits);
    }
    Instrument& instrument = *slot;
    instrument.sessions.insert(&session);
    // Cancels a countdown in progress. `upstream` is still true in that case, so the panel is
    // served from the book already held.
    instrument.lingering = false;
    session.instrument = &instrument;
    log_("panel " + std::to_string(session.serial) + " subscribed to " + symbol + " (" + key.first + " " + key.second +
         ")");
    if (!instrument.upstream) {
        instrument.upstream = true;
        log_("upstream subscription to " + key.second + " at " + key.first);
        sources_.at(key.first)->Subscribe(key.second);  // its book comes as a Reset
    } else {
        for (const PanelChange& change : instrument.book.Snapshot()) Enqueue(session, change);
        Flush(session);
    }
}

// A newer change replaces an unwritten one for the same entry but keeps its place in the order. If
// an entry goes to size 5 and then to 3 before the socket takes it, the panel gets one message,
// with 3.
void Gateway::Enqueue(Session& session, const PanelChange& change) {
    auto key = std::make_pair(static_cast<int>(change.side), change.id);
    auto [slot, added] = session.pending.insert_or_assign(key, change);
    (void)slot;
    if (added) session.order.push_back(key);
}

void Gateway::Watch(Session& session) {
    epoll_event event{};
    // The modification replaces the whole event set, so EPOLLIN has to be named again or the
    // panel's closing would be missed.
    event.events = EPOLLIN | (session.outRegistered ? static_cast<uint32_t>(EPOLLOUT) : 0u);
    event.data.u64 = session.serial;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, session.fd, &event);
}

// Writes as much as the socket takes, and returns with `watchingOut` set if something is left. A
// send error drops the session, so a caller must look it up again before using it.
void Gateway::Flush(Session& session) {
    if (session.watchingOut) return;  // the socket is full: EPOLLOUT calls again
    unsigned long long sent = 0;
    bool progressed = false;
    bool full = false;
    for (;;) {
        // New changes are formatted only when the earlier bytes are all gone. Until then they stay
        // in `pending`, where newer ones can replace them, and a message sent by halves is not
        // disturbed.
        if (session.outOffset == session.out.size()) {
            session.out.clear();
            session.outOffset = 0;
            // Tested before each message, so the buffer can pass kWriteChunk by part of one
            // message.
            while (session.out.size() < kWriteChunk && !session.order.empty()) {
                auto key = session.order.front();
                session.order.pop_front();
                auto found = session.pending.find(key);
                if (found == session.pending.end()) continue;
                // The book sends only what can be written; should a change not be, the
                // panel loses the entry rather than keep its old level.
                if (AppendPanelMessage(session.out, session.seq, found->second, session.digits) ||
                    AppendPanelMessage(session.out, session.seq, {found->second.side, found->second.id, 0, 0},
                                       session.digits)) {
                    ++session.seq;
                    ++sent;
                }
                // Removed together with its key in `order`, so the next change of this entry is
                // queued afresh.
                session.pending.erase(found);
            }
            if (session.out.empty()) break;
        }
        // MSG_NOSIGNAL makes a connection closed by the peer show up as EPIPE, not as a SIGPIPE
        // that would end the process.
        ssize_t wrote = send(session.fd, session.out.data() + session.outOffset, session.out.size() - session.outOffset,
                             MSG_NOSIGNAL);
        if (wrote > 0) {
            // send may take only a part: of 100 bytes it takes 60, and the next call starts at 60
            // with the remaining 40.
            session.outOffset += static_cast<std::size_t>(wrote);
            progressed = true;
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            full = true;
            break;
        }
        return Drop(session, std::string("send failed: ") + std::strerror(errno));
    }
    session.watchingOut = full;
    // Registered only while data waits. An idle socket is nearly always writable, and EPOLLOUT
    // left on would wake the loop without end.
    if (full != session.outRegistered) {
        session.outRegistered = full;
        Watch(session);
    }
    // Backed up: data waits and the socket has taken nothing since `stuckSince`.
    if (full && (progressed || !session.waiting)) session.stuckSince = Clock::now();
    session.waiting = full;
    if (sent) {
        std::lock_guard<std::mutex> hold(countsLock_);
        counts_.messagesSent += sent;
    }
}

// Destroys the session, so the caller's reference dangles once this returns. The instrument's
// upstream subscription is not ended here but left to linger, which spares a new snapshot when a
// panel reconnects soon.
void Gateway::Drop(Session& session, const std::string& reason) {
    log_("panel " + std::to_string(session.serial) + " disconnected: " + reason);
    // Null for a panel that sent no symbol yet or asked for an unknown one.
    if (Instrument* instrument = session.instrument) {
        instrument->sessions.erase(&session);
        if (instrument->sessions.empty() && instrument->upstream) {
            instrument->lingering = true;
            instrument->lingerUntil = Clock::now() + std::chrono::seconds(config_.lingerSeconds);
        }
    }
    CloseFd(session.fd);  // closing also takes it out of the epoll set
    auto byAddress = sessionsByAddress_.find(session.address);
    // The entry goes with the last panel from its address, so the map does not grow with every
    // address ever seen.
    if (byAddress != sessionsByAddress_.end() && --byAddress->second <= 0) sessionsByAddress_.erase(byAddress);
    sessions_.erase(session.serial);
}

// Applies the queued events in their order of arrival, which the incremental changes depend on,
// and then writes to the panels concerned.
void Gateway::HandleEvents() {
    std::deque<std::pair<std::string, DepthEvent>> events;
    {
        // Swapping keeps the lock short: the sources can queue further events while these are
        // worked off.
        std::lock_guard<std::mutex> hold(queueLock_);
        events.swap(queue_);
    }
    if (events.empty()) return;
    // Panels to write to after the whole batch. Writing only then lets several changes of one
    // entry merge and fill fewer, larger sends.
    std::set<Session*> touched;
    for (auto& [source, event] : events) {
        auto found = instruments_.find({source, event.instrument});
        if (found == instruments_.end() || !found->second->upstream) continue;  // after an unsubscribe
        Instrument& instrument = *found->second;
        if (event.kind == DepthEvent::Kind::Stale) {
            log_(event.instrument + " at " + source + " is stale (" + event.reason + "): its book is emptied");
        } else if (event.kind == DepthEvent::Kind::Reset) {
            log_("snapshot of " + event.instrument + " at " + source + ": " + std::to_string(event.entries.size()) +
                 " entries");
        }
        std::vector<std::string> notes;
        for (const PanelChange& change : instrument.book.Apply(event, &notes)) {
            for (Session* session : instrument.sessions) {
                Enqueue(*session, change);
                touched.insert(session);
            }
        }
        for (const std::string& note : notes) log_(event.instrument + " at " + source + ": " + note);
    }
    for (Session* session : touched) {
        unsigned long long serial = session->serial;
        if (sessions_.count(serial)) Flush(*session);
    }
}

// Does whatever is due by now: accepting again, dropping late and backed-up panels, and ending
// lingering subscriptions. A deadline added here has to be added to NextTimeoutMs as well, or the
// loop may sleep past it.
void Gateway::HandleTimers() {
    const Clock::time_point now = Clock::now();
    if (acceptPaused_ && now >= acceptResumes_) {
        acceptPaused_ = false;
        epoll_event event{};
        // Connections that queued up during the pause are reported by the next epoll_wait, since
        // the listener is level-triggered.
        event.events = EPOLLIN;
        event.data.u64 = kListenTag;
        epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &event);
    }
    // Gathered first because Drop erases from the map being walked. The else below puts a session
    // in one list at most, so none is dropped twice.
    std::vector<Session*> late, stuck;
    for (auto& [serial, session] : sessions_) {
        if (!session->subscribed && now >= session->subscribeDeadline) late.push_back(session.get());
        else if (session->waiting && now - session->stuckSince >= std::chrono::milliseconds(config_.backlogLimitMs))
            stuck.push_back(session.get());
    }
    for (Session* session : late) Drop(*session, "no symbol within " + std::to_string(config_.subscribeTimeoutMs) + " ms");
    for (Session* session : stuck) {
        {
            std::lock_guard<std::mutex> hold(countsLock_);
            ++counts_.backedUpDisconnects;
        }
        Drop(*session, "backed up for " + std::to_string(config_.backlogLimitMs) + " ms");
    }
    for (auto& [key, instrument] : instruments_) {
        if (instrument->lingering && instrument->sessions.empty() && now >= instrument->lingerUntil) {
            instrument->lingering = false;
            instrument->upstream = false;
            // An empty book for the same digits, so a later panel cannot be shown entries from
            // before the gap.
            instrument->book = PanelBook(instrument->book.Digits());
            log_("upstream subscription to " + key.second + " at " + key.first + " ended: no panel for " +
                 std::to_string(config_.lingerSeconds) + " s");
            sources_.at(key.first)->Unsubscribe(key.second);
        }
    }
}

// Milliseconds until the nearest deadline, or -1 to wait without limit when there is none; queued
// events and Stop wake the loop through the eventfd regardless.
int Gateway::NextTimeoutMs() const {
    Clock::time_point next = acceptPaused_ ? acceptResumes_ : Clock::time_point::max();
    for (const auto& [serial, session] : sessions_) {
        if (!session->subscribed) next = std::min(next, session->subscribeDeadline);
        else if (session->waiting) next = std::min(next, session->stuckSince + std::chrono::milliseconds(config_.backlogLimitMs));
    }
    for (const auto& [key, instrument] : instruments_) {
        if (instrument->lingering) next = std::min(next, instrument->lingerUntil);
    }
    if (next == Clock::time_point::max()) return -1;
    // The cast cuts off fractions, so one is added: with 0.4 ms left it gives 1, not a 0 that
    // would spin until the deadline.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
    // A deadline already past must give 0, because epoll_wait takes a negative timeout as "for
    // ever". The cap of 60000 also keeps the value within an int.
    return wait < 0 ? 0 : static_cast<int>(std::min<long long>(wait, 60000));
}
