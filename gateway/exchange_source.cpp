/*
 * Runs one WebSocket client on its own io_context thread and turns the exchange's book messages
 * into DepthEvents for the sink. MakeExchangeSource checks the settings; Start launches the
 * thread, and Subscribe, Unsubscribe and Stop post their work to it, so the books need no lock.
 * Connect opens a link, ReadNext passes each message to OnMessage, and a broken link goes through
 * Lost and a timer back to Connect. A pair listed in resyncSince_ is waiting for a snapshot: its
 * updates are skipped, and Tick withdraws its book if the wait grows too long.
 */
#include "gateway/exchange_source.h"

#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "gateway/kraken_book.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

bool ParseStreamAddress(const std::string& url, StreamAddress& address) {
    std::string rest;
    if (url.rfind("wss://", 0) == 0) {
        address.tls = true;
        rest = url.substr(6);
    } else if (url.rfind("ws://", 0) == 0) {
        address.tls = false;
        rest = url.substr(5);
    } else {
        return false;
    }
    std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    address.target = slash == std::string::npos ? "/" : rest.substr(slash);
    std::size_t colon = authority.rfind(':');
    address.host = authority.substr(0, colon);
    address.port = colon == std::string::npos ? (address.tls ? "443" : "80") : authority.substr(colon + 1);
    return !address.host.empty() && !address.port.empty();
}

namespace {

using Clock = std::chrono::steady_clock;

// The checked settings of one source; MakeExchangeSource fills them before the thread exists, and
// they do not change afterwards.
struct StreamSettings {
    StreamAddress address;
    int depth = 10;
    int resyncMs = 3000;
    int reconnectS = 2;
};

// One WebSocket connection, plain or over TLS; the source talks to it through
// this small interface, on the source's io_context thread.
class Link {
public:
    virtual ~Link() = default;
    // `done` gets an empty error once the link can carry messages, or the error of the step that
    // failed.
    virtual void Open(std::function<void(beast::error_code)> done) = 0;
    virtual void Read(beast::flat_buffer& buffer, std::function<void(beast::error_code)> done) = 0;
    // One write at a time: the next may start only after `done`, which is why the source queues
    // its texts in outbox_.
    virtual void Write(const std::string& text, std::function<void(beast::error_code)> done) = 0;
    virtual void Close() = 0;  // ends pending operations with an error
};

// The same steps for both transports: Stream is a bare TCP stream or a TLS stream over one, and
// only TlsHandshake differs between them.
template <typename Stream>
class StreamLink : public Link {
public:
    // `args` build the innermost stream: the io_context alone for plain TCP, the io_context and
    // the TLS context for wss.
    template <typename... Args>
    StreamLink(asio::io_context& io, const StreamAddress& address, Args&&... args)
        : resolver_(io), ws_(std::forward<Args>(args)...), address_(address) {}

    // Resolve, connect, TLS handshake, WebSocket handshake: each step starts in the handler of the
    // one before, and the first error ends the chain through `done`.
    void Open(std::function<void(beast::error_code)> done) override {
        resolver_.async_resolve(address_.host, address_.port, [this, done](beast::error_code error, tcp::resolver::results_type found) {
            if (error) return done(error);
            // One deadline of 10 seconds for the TCP connect and the TLS handshake together.
            beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
            beast::get_lowest_layer(ws_).async_connect(found, [this, done](beast::error_code error, const tcp::endpoint&) {
                if (error) return done(error);
                TlsHandshake([this, done](beast::error_code error) {
                    if (error) return done(error);
                    // The WebSocket layer has timeouts of its own from here on; the 10 second
                    // deadline, left in force, would cut a healthy connection.
                    beast::get_lowest_layer(ws_).expires_never();
                    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
                    ws_.async_handshake(address_.host, address_.target, done);
                });
            });
        });
    }
    void Read(beast::flat_buffer& buffer, std::function<void(beast::error_code)> done) override {
        ws_.async_read(buffer, [done](beast::error_code error, std::size_t) { done(error); });
    }
    void Write(const std::string& text, std::function<void(beast::error_code)> done) override {
        // async_write returns before the bytes are sent and its buffer only points at them, so the
        // handler holds the string until the write ends.
        auto owned = std::make_shared<std::string>(text);
        ws_.text(true);
        ws_.async_write(asio::buffer(*owned), [owned, done](beast::error_code error, std::size_t) { done(error); });
    }
    void Close() override {
        beast::error_code ignored;
        // The socket is cut without a WebSocket closing handshake. An error is ignored, since the
        // peer may have ended the connection first.
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }

private:
    void TlsHandshake(std::function<void(beast::error_code)> done);

    tcp::resolver resolver_;
    websocket::stream<Stream> ws_;
    StreamAddress address_;
};

// Plain TCP has no handshake here, so `done` runs at once and Open goes straight on to the
// WebSocket handshake.
template <>
void StreamLink<beast::tcp_stream>::TlsHandshake(std::function<void(beast::error_code)> done) {
    done({});
}

template <>
void StreamLink<beast::ssl_stream<beast::tcp_stream>>::TlsHandshake(std::function<void(beast::error_code)> done) {
    // The exchange is checked: its certificate chain and its name (SNI sent).
    if (!SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), address_.host.c_str())) {
        return done(beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
    }
    // verify_peer, set on the context, checks the chain; this adds the check that the certificate
    // was issued for this host. Without it a valid certificate for another name would pass.
    ws_.next_layer().set_verify_callback(asio::ssl::host_name_verification(address_.host));
    ws_.next_layer().async_handshake(asio::ssl::stream_base::client, done);
}

class ExchangeSource : public DepthSource {
public:
    explicit ExchangeSource(StreamSettings settings)
        : settings_(std::move(settings)), tls_(asio::ssl::context::tls_client), retry_(io_), tick_(io_) {
        tls_.set_default_verify_paths();
        tls_.set_verify_mode(asio::ssl::verify_peer);
    }
    ~ExchangeSource() override { Stop(); }

    // The sink is set and the first work posted before the thread starts: handlers use sink_
    // without a check, and run() would return at once if it had nothing to do.
    void Start(DepthEventSink& sink) override {
        sink_ = &sink;
        asio::post(io_, [this] {
            Connect();
            Tick();
        });
        thread_ = std::thread([this] { io_.run(); });
    }

    // Works before the connection is open too: the pair is only noted then, and Connect's handler
    // subscribes to everything in wanted_.
    void Subscribe(const std::string& pair) override {
        asio::post(io_, [this, pair] {
            wanted_.insert(pair);
            StartResync(pair, false);
        });
    }

    // The pair's whole state goes first, so messages still on their way find it missing from
    // wanted_ and are dropped.
    void Unsubscribe(const std::string& pair) override {
        asio::post(io_, [this, pair] {
            wanted_.erase(pair);
            books_.erase(pair);
            resyncSince_.erase(pair);
            if (open_) Send(SubscribeText(pair, settings_.depth, false));
        });
    }

    // Does nothing before Start or on a second call, so the destructor can call it after an
    // explicit Stop.
    void Stop() override {
        if (!thread_.joinable()) return;
        asio::post(io_, [this] {
            // Set before the link is closed: the pending read then ends with an error, and Lost
            // must not arrange a reconnect for it.
            stopping_ = true;
            retry_.cancel();
            tick_.cancel();
            if (link_) link_->Close();
        });
        // Once the thread has ended no handler can reach the sink or the link, so the link can be
        // destroyed here.
        thread_.join();
        link_.reset();
    }

private:
    void Log(const std::string& line) { sink_->OnSourceLog(line); }
    void Emit(DepthEvent event) { sink_->OnDepthEvent(std::move(event)); }

    // Each attempt gets a fresh link, because a closed stream is not opened again. open_ stays
    // false until the WebSocket handshake is done, which holds back Send's callers.
    void Connect() {
        if (stopping_) return;
        const StreamAddress& address = settings_.address;
        if (address.tls)
            link_ = std::make_unique<StreamLink<beast::ssl_stream<beast::tcp_stream>>>(io_, address, io_, tls_);
        else
            link_ = std::make_unique<StreamLink<beast::tcp_stream>>(io_, address, io_);
        Log("connecting to " + std::string(address.tls ? "wss://" : "ws://") + address.host + ":" + address.port +
            address.target);
        link_->Open([this](beast::error_code error) {
            if (error) return Lost("cannot connect: " + error.message());
            open_ = true;
            Log("connected; subscribing to " + std::to_string(wanted_.size()) + " pair(s)");
            for (const std::string& pair : wanted_) StartResync(pair, false);
            ReadNext();
        });
    }

    // The connection is gone: every pair resyncs once a new one is open.
    void Lost(const std::string& why) {
        if (stopping_) return;
        // Repeated failures are logged once: with the exchange down, the first attempt logs and
        // later ones stay quiet until a message has been read. Losing an open connection is logged
        // each time.
        if (open_ || !logged_lost_) Log("connection lost (" + why + "); again in " + std::to_string(settings_.reconnectS) + " s");
        logged_lost_ = true;
        open_ = false;
        writing_ = false;
        // Requests not yet sent belonged to the old connection; the next one subscribes anew from
        // wanted_.
        outbox_.clear();
        if (link_) link_->Close();
        // The old books are kept for now. A pair already waiting keeps its earlier start time, so
        // failed reconnects do not prolong the wait: with resync_ms at 3000, Tick empties a book
        // about 3 seconds after the gap began.
        for (const std::string& pair : wanted_)
            if (!resyncSince_.count(pair)) resyncSince_[pair] = Clock::now();
        // A failed read and a failed write can both lead here; setting the expiry again cancels
        // the earlier wait, so one of them reconnects.
        retry_.expires_after(std::chrono::seconds(settings_.reconnectS));
        retry_.async_wait([this](beast::error_code error) {
            if (!error) Connect();
        });
    }

    // One read is pending at a time, and the next starts after OnMessage returns, so buffer_ is
    // free to be cleared and messages are handled in order.
    void ReadNext() {
        buffer_.clear();
        link_->Read(buffer_, [this](beast::error_code error) {
            if (error) return Lost(error.message());
            logged_lost_ = false;
            OnMessage(beast::buffers_to_string(buffer_.data()));
            if (open_) ReadNext();
        });
    }

    // Texts leave in the order they were queued, which keeps an unsubscribe ahead of the subscribe
    // that follows it. The first starts the chain; WriteNext goes on until outbox_ is empty.
    void Send(const std::string& text) {
        outbox_.push_back(text);
        if (!writing_) WriteNext();
    }
    void WriteNext() {
        if (outbox_.empty() || !open_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        std::string text = outbox_.front();
        outbox_.pop_front();
        link_->Write(text, [this](beast::error_code error) {
            if (error) return Lost("send failed: " + error.message());
            WriteNext();
        });
    }

    // Asks for a new snapshot of `pair`; its updates are ignored until it comes.
    void StartResync(const std::string& pair, bool unsubscribeFirst) {
        // The wait counts from the first request, so asking again does not put off the moment Tick
        // empties the book.
        if (!resyncSince_.count(pair)) resyncSince_[pair] = Clock::now();
        if (!open_) return;
        if (unsubscribeFirst) Send(SubscribeText(pair, settings_.depth, false));
        Send(SubscribeText(pair, settings_.depth, true));
    }

    void OnMessage(const std::string& text) {
        StreamMessage message = ParseStreamMessage(text);
        if (message.kind == StreamMessage::Kind::Malformed && message.pair.empty()) {
            // It may have been an update of any pair: every book is taken again.
            Log("unreadable message (" + message.error + "): resynchronising every pair");
            for (const std::string& pair : wanted_) Resync(pair, false);
            return;
        }
        if (!wanted_.count(message.pair)) return;
        switch (message.kind) {
            case StreamMessage::Kind::Malformed:
                Log("unreadable message for " + message.pair + " (" + message.error + "): resynchronising");
                // An unreadable snapshot was the answer being waited for, so it must be asked for
                // again; an unreadable update matters only if no resync is running.
                Resync(message.pair, message.snapshot);
                break;
            case StreamMessage::Kind::SubscribeError:
                Log("the exchange refused the subscription to " + message.pair + ": " + message.error);
                break;
            case StreamMessage::Kind::Snapshot: {
                // try_emplace leaves an existing book in place, so a book with content here means
                // a resync and not a first snapshot.
                auto found = books_.try_emplace(message.pair, settings_.depth).first;
                const bool resynced = resyncSince_.count(message.pair) && !found->second.Empty();
                // From here the pair's updates count again. It comes after the test above, which
                // needs the entry.
                resyncSince_.erase(message.pair);
                if (resynced) Log("resynchronised " + message.pair + " from a new snapshot");
                Emit(found->second.ApplySnapshot(message));
                break;
            }
            case StreamMessage::Kind::Update: {
                if (resyncSince_.count(message.pair)) break;  // the book waits for its snapshot
                auto found = books_.find(message.pair);
                if (found == books_.end()) break;
                bool checksumOk = true;
                std::vector<DepthEvent> events = found->second.ApplyUpdate(message, checksumOk);
                // The book stays in books_, but the pair now waits for a snapshot, so later
                // updates are not applied to it.
                if (!checksumOk) {
                    Log("checksum mismatch on " + message.pair + ": resynchronising");
                    StartResync(message.pair, true);
                    break;  // the events of a book that went wrong are not passed on
                }
                for (DepthEvent& event : events) Emit(std::move(event));
                break;
            }
            default: break;
        }
    }

    // A book that may have missed a message is taken again from a new snapshot;
    // updates during a resync are ignored anyway, so only a snapshot that did
    // not read asks again then.
    void Resync(const std::string& pair, bool snapshot) {
        if (resyncSince_.count(pair) && !snapshot) return;
        StartResync(pair, true);
    }

    // Four times a second: resyncs that take too long empty their books.
    void Tick() {
        const Clock::time_point now = Clock::now();
        for (auto& [pair, since] : resyncSince_) {
            if (now - since < std::chrono::milliseconds(settings_.resyncMs) || staleSent_.count(pair)) continue;
            auto found = books_.find(pair);
            // With no book, or an empty one, there is nothing to withdraw and no Stale is sent.
            if (found == books_.end() || found->second.Empty()) continue;
            staleSent_.insert(pair);
            books_.erase(found);
            DepthEvent stale;
            stale.kind = DepthEvent::Kind::Stale;
            stale.instrument = pair;
            stale.reason = "no snapshot for " + std::to_string(settings_.resyncMs) + " ms";
            Emit(std::move(stale));
        }
        // Pairs whose wait is over are forgotten, so that their next long resync is reported
        // again.
        for (auto sent = staleSent_.begin(); sent != staleSent_.end();)
            sent = resyncSince_.count(*sent) ? std::next(sent) : staleSent_.erase(sent);
        tick_.expires_after(std::chrono::milliseconds(250));
        tick_.async_wait([this](beast::error_code error) {
            if (!error) Tick();
        });
    }

    StreamSettings settings_;
    DepthEventSink* sink_ = nullptr;
    asio::io_context io_;
    asio::ssl::context tls_;
    asio::steady_timer retry_, tick_;
    // Declared after io_ and tls_, which its streams use, so it is destroyed before them.
    std::unique_ptr<Link> link_;
    std::thread thread_;

    // Only the io_context's thread touches these.
    bool stopping_ = false;
    // True from the WebSocket handshake until Lost; requests are sent only while it is set.
    bool open_ = false;
    bool writing_ = false;
    bool logged_lost_ = false;
    beast::flat_buffer buffer_;
    std::deque<std::string> outbox_;
    // What the gateway asked for. It outlives connections, and each new one subscribes from it.
    std::set<std::string> wanted_;
    std::map<std::string, StreamBook> books_;
    // When each waiting pair's wait began; being listed here is what makes a pair ignore updates.
    std::map<std::string, Clock::time_point> resyncSince_;
    std::set<std::string> staleSent_;
};

}  // namespace

// Reports every bad setting at once instead of stopping at the first. `errors` may already hold
// other sources' faults, so only its growth since entry decides whether nullptr is returned.
std::unique_ptr<DepthSource> MakeExchangeSource(const SourceConfig& source, std::vector<std::string>& errors) {
    const std::string where = "[source " + source.name + "]: ";
    const std::size_t before = errors.size();
    StreamSettings settings;
    if (!ParseStreamAddress(source.Get("url"), settings.address))
        errors.push_back(where + "url must be a ws:// or wss:// address");
    const std::string depth = source.Get("depth", "10");
    // The range check alone would let through values such as 50, so the allowed depths are
    // compared one by one.
    if (!ReadSettingInt(depth, 10, 1000, settings.depth) ||
        (settings.depth != 10 && settings.depth != 25 && settings.depth != 100 && settings.depth != 500 &&
         settings.depth != 1000))
        errors.push_back(where + "depth must be 10, 25, 100, 500 or 1000");
    if (!ReadSettingInt(source.Get("resync_ms", "3000"), 100, 600000, settings.resyncMs))
        errors.push_back(where + "resync_ms must be 100 to 600000");
    if (!ReadSettingInt(source.Get("reconnect_s", "2"), 1, 3600, settings.reconnectS))
        errors.push_back(where + "reconnect_s must be 1 to 3600");
    if (errors.size() != before) return nullptr;
    return std::make_unique<ExchangeSource>(settings);
}
