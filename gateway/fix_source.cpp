// Built as C++14: QuickFIX's headers use exception specifications that C++17 removed.
#include "gateway/fix_source.h"

#include <quickfix/Application.h>
#include <quickfix/MessageStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketInitiator.h>
#include <quickfix/fix44/MarketDataIncrementalRefresh.h>
#include <quickfix/fix44/MarketDataRequest.h>
#include <quickfix/fix44/MarketDataRequestReject.h>
#include <quickfix/fix44/MarketDataSnapshotFullRefresh.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "gateway/fix_book.h"

#ifndef QUORVEX_DEPTHD_DICTIONARY
// A build may define this macro itself to put the dictionary elsewhere; this value applies only
// when it does not.
#define QUORVEX_DEPTHD_DICTIONARY "/usr/share/quorvex-depthd/FIX44-depth.xml"
#endif

std::string DefaultFixDictionary() { return QUORVEX_DEPTHD_DICTIONARY; }

namespace {

using Clock = std::chrono::steady_clock;

// MakeFixSource fills and range-checks these before a FixSource is built, so the code below uses
// them unchecked. `port` stays text because QuickFIX takes its settings as strings.
struct FixSettings {
    std::string host, port, sender, target, username, password, dictionary;
    int heartbeat = 30;
    int reconnect = 5;
    bool levels = false;  // price-keyed book
    int staleAfterMs = 3000;
};

// Gives an empty string for an absent field, since QuickFIX's getField throws FieldNotFound there
// and a log line should not end the handling of a message.
std::string Describe(const FIX::FieldMap& message, int tag) {
    return message.isSetField(tag) ? message.getField(tag) : std::string();
}

// Joins the two sides of the source: Subscribe and Unsubscribe come from the gateway, the FIX
// callbacks from QuickFIX's thread, and WatchForStale has a thread of its own. Wanted instruments
// and their entries live in `books_`, the session state under `lock_`, and what comes out goes to
// `sink_`.
class FixSource : public DepthSource, public FIX::Application {
public:
    // `books_` reads `settings_.levels`, not the parameter, which has been moved from by then.
    // This needs `settings_` to stay declared before `books_`.
    explicit FixSource(FixSettings settings) : settings_(std::move(settings)), books_(settings_.levels) {}
    // A std::thread that is still joinable when destroyed ends the process, so the watcher has to
    // be joined here if nobody called Stop.
    ~FixSource() override { Stop(); }

    // The sink has to live until Stop returns, because both threads started here call it. It is
    // stored first, as a callback may log as soon as the initiator runs.
    void Start(DepthEventSink& sink) override {
        sink_ = &sink;
        FIX::Dictionary session;
        session.setString("ConnectionType", "initiator");
        session.setString("SocketConnectHost", settings_.host);
        session.setString("SocketConnectPort", settings_.port);
        session.setString("HeartBtInt", std::to_string(settings_.heartbeat));
        session.setString("ReconnectInterval", std::to_string(settings_.reconnect));
        // Equal start and end times make the session span the whole day.
        session.setString("StartTime", "00:00:00");
        session.setString("EndTime", "00:00:00");
        session.setString("UseDataDictionary", "Y");
        session.setString("DataDictionary", settings_.dictionary);
        // Sequence numbers are kept in memory only and are lost with the process, so every session
        // starts from 1 again instead of asking for old messages. Old market data would be of no
        // use, as each logon requests new snapshots.
        session.setString("ResetOnLogon", "Y");
        session.setString("ResetOnLogout", "Y");
        session.setString("ResetOnDisconnect", "Y");
        session.setString("ValidateUserDefinedFields", "N");
        // The dictionary is a subset of FIX 4.4, so a venue may well send fields it does not list;
        // these must not cause a message to be rejected.
        session.setString("AllowUnknownMsgFields", "Y");
        session.setString("ValidateFieldsOutOfOrder", "N");
        session.setString("SocketNodelay", "Y");
        sessionId_ = FIX::SessionID("FIX.4.4", settings_.sender, settings_.target);
        FIX::SessionSettings all;
        FIX::Dictionary defaults;  // the initiator reads its reconnect interval from the defaults only
        defaults.setString("ReconnectInterval", std::to_string(settings_.reconnect));
        all.set(defaults);
        all.set(sessionId_, session);
        // No message log: the Logon carries the password.
        initiator_.reset(new FIX::SocketInitiator(*this, store_, all));
        initiator_->start();
        watcher_ = std::thread([this] { WatchForStale(); });
        Log("connecting to " + settings_.host + ":" + settings_.port + " as " + settings_.sender);
    }

    // Does nothing on a second call, so an explicit Stop followed by the destructor is fine. It
    // also copes with a source that was never started, whose watcher is not joinable and whose
    // initiator is null.
    void Stop() override {
        {
            // The lock is released before the join, because the watcher needs it to wake up and
            // see `stopped_`.
            std::lock_guard<std::mutex> hold(lock_);
            if (stopped_) return;
            stopped_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable()) watcher_.join();
        // The forced stop does not wait for the venue to answer the logout. It may still call
        // onLogout, so `sink_` is in use until here.
        if (initiator_) initiator_->stop(true);
        initiator_.reset();
    }

    // The books are wanted first, the session read after: a logon in between
    // subscribes to them (onLogon sets the flag first and reads the books after).
    void Subscribe(const std::string& instrument) override {
        const std::string id = books_.Want(instrument);
        if (LoggedOn()) SendRequest(instrument, id, '1');
    }

    // Cancels under the MDReqID of the original request, which is how FIX names the subscription
    // to end. The book is given up first, so refreshes still on their way find the instrument no
    // longer wanted.
    void Unsubscribe(const std::string& instrument) override {
        std::string id;
        if (!books_.Unwant(instrument, id)) return;
        if (LoggedOn()) SendRequest(instrument, id, '2');
    }

    // FIX::Application
    void onCreate(const FIX::SessionID&) override {}
    void onLogon(const FIX::SessionID&) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            loggedOn_ = true;
        }
        books_.NewSession();
        // A copy, so requests are sent without holding the lock of the books. Each instrument
        // keeps its MDReqID from one session to the next.
        const std::map<std::string, std::string> again = books_.WantedRequests();
        Log("logged on; subscribing to " + std::to_string(again.size()) + " instrument(s)");
        for (const auto& entry : again) SendRequest(entry.first, entry.second, '1');
    }
    void onLogout(const FIX::SessionID&) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Only the first logout after a logon starts the clock. Otherwise a further logout 2 s
            // into a 3000 ms wait would move the end from 3 s to 5 s after the real drop.
            if (!loggedOn_) return;
            loggedOn_ = false;
            droppedAt_ = Clock::now();
            staleSent_ = false;
        }
        Log("logged out; books kept for " + std::to_string(settings_.staleAfterMs) + " ms");
    }
    // QuickFIX calls this for every outgoing administrative message, heartbeats included; only the
    // Logon may get the reset flag and the credentials.
    void toAdmin(FIX::Message& message, const FIX::SessionID&) override {
        if (message.getHeader().getField(FIX::FIELD::MsgType) != FIX::MsgType_Logon) return;
        message.setField(FIX::ResetSeqNumFlag(true));
        if (!settings_.username.empty()) message.setField(FIX::Username(settings_.username));
        if (!settings_.password.empty()) message.setField(FIX::Password(settings_.password));
    }
    void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message& message, const FIX::SessionID&) throw(
        FIX::FieldNotFound, FIX::IncorrectDataFormat, FIX::IncorrectTagValue, FIX::RejectLogon) override {
        const std::string type = message.getHeader().getField(FIX::FIELD::MsgType);
        if (type == FIX::MsgType_Logout && message.isSetField(FIX::FIELD::Text))
            Log("venue logs out: " + message.getField(FIX::FIELD::Text));
        if (type == FIX::MsgType_Reject)
            Log("venue rejected message " + Describe(message, FIX::FIELD::RefSeqNum) + ": " +
                Describe(message, FIX::FIELD::Text));
    }
    // Application messages of other types are ignored without a log line.
    void fromApp(const FIX::Message& message, const FIX::SessionID&) throw(
        FIX::FieldNotFound, FIX::IncorrectDataFormat, FIX::IncorrectTagValue, FIX::UnsupportedMessageType) override {
        const std::string type = message.getHeader().getField(FIX::FIELD::MsgType);
        if (type == FIX::MsgType_MarketDataSnapshotFullRefresh) OnSnapshot(message);
        else if (type == FIX::MsgType_MarketDataIncrementalRefresh) OnIncremental(message);
        else if (type == FIX::MsgType_MarketDataRequestReject) OnReject(message);
        else if (type == FIX::MsgType_BusinessMessageReject)
            Log("venue rejected a message: " + Describe(message, FIX::FIELD::Text));
    }

private:
    void Log(const std::string& line) {
        if (sink_) sink_->OnSourceLog(line);
    }

    bool LoggedOn() {
        std::lock_guard<std::mutex> hold(lock_);
        return loggedOn_;
    }

    // Delivers what the books made of a message; no lock is held here.
    void Deliver(FixOutcome outcome) {
        for (const std::string& line : outcome.log) Log(line);
        for (DepthEvent& event : outcome.events) {
            // An instrument unsubscribed meanwhile (perhaps by the sink itself) gets nothing more.
            if (!books_.Wanted(event.instrument)) continue;
            sink_->OnDepthEvent(std::move(event));
        }
    }

    // Keeps "absent" apart from "present", which an empty string alone could not do; the books
    // decide what a missing field means.
    static FixField FieldOf(const FIX::FieldMap& fields, int tag) {
        FixField field;
        field.set = fields.isSetField(tag);
        if (field.set) field.value = fields.getField(tag);
        return field;
    }

    static std::vector<FixEntryFields> EntriesOf(const FIX::Message& message) {
        std::vector<FixEntryFields> entries;
        const int count = message.groupCount(FIX::FIELD::NoMDEntries);
        // QuickFIX numbers the entries of a group from 1. A message without the group has a count
        // of 0 and gives an empty list.
        for (int i = 1; i <= count; ++i) {
            const FIX::FieldMap& group = message.getGroupRef(i, FIX::FIELD::NoMDEntries);
            FixEntryFields entry;
            entry.action = FieldOf(group, FIX::FIELD::MDUpdateAction);
            entry.type = FieldOf(group, FIX::FIELD::MDEntryType);
            entry.id = FieldOf(group, FIX::FIELD::MDEntryID);
            entry.refId = FieldOf(group, FIX::FIELD::MDEntryRefID);
            entry.symbol = FieldOf(group, FIX::FIELD::Symbol);
            entry.price = FieldOf(group, FIX::FIELD::MDEntryPx);
            entry.size = FieldOf(group, FIX::FIELD::MDEntrySize);
            entries.push_back(entry);
        }
        return entries;
    }

    // `type` is the SubscriptionRequestType: '1' asks for a snapshot followed by updates, '2' ends
    // that subscription. A MarketDepth of 0 means the full book.
    void SendRequest(const std::string& instrument, const std::string& id, char type) {
        FIX44::MarketDataRequest request(FIX::MDReqID(id), FIX::SubscriptionRequestType(type), FIX::MarketDepth(0));
        request.set(FIX::MDUpdateType(1));  // incremental
        FIX44::MarketDataRequest::NoMDEntryTypes types;
        types.set(FIX::MDEntryType(FIX::MDEntryType_BID));
        request.addGroup(types);
        // addGroup copies the group, so the same object can be changed and added again for the
        // offers.
        types.set(FIX::MDEntryType(FIX::MDEntryType_OFFER));
        request.addGroup(types);
        FIX44::MarketDataRequest::NoRelatedSym symbol;
        symbol.set(FIX::Symbol(instrument));
        request.addGroup(symbol);
        try {
            // The session can end between the caller's LoggedOn check and this call. A
            // subscription missed that way is sent again by onLogon, as the instrument is still
            // wanted.
            FIX::Session::sendToTarget(request, sessionId_);
        } catch (const FIX::SessionNotFound&) {
            Log("cannot send the market data request for " + instrument + ": no session");
        }
    }

    void OnSnapshot(const FIX::Message& message) {
        Deliver(books_.OnSnapshot(Describe(message, FIX::FIELD::MDReqID), FieldOf(message, FIX::FIELD::Symbol),
                                  EntriesOf(message)));
    }

    void OnIncremental(const FIX::Message& message) {
        Deliver(books_.OnIncremental(Describe(message, FIX::FIELD::MDReqID), EntriesOf(message)));
    }

    // A request that is not known, for instance one cancelled meanwhile, is only logged. For a
    // known one the sink gets a Stale event, but the instrument stays wanted and is requested
    // again at the next logon.
    void OnReject(const FIX::Message& message) {
        const std::string request = Describe(message, FIX::FIELD::MDReqID);
        const std::string instrument = books_.InstrumentOf(request);
        std::string reason = "reason " + Describe(message, FIX::FIELD::MDReqRejReason);
        if (message.isSetField(FIX::FIELD::Text)) reason += ": " + message.getField(FIX::FIELD::Text);
        Log("venue rejected the market data request " + request + " for " +
            (instrument.empty() ? std::string("an unknown instrument") : instrument) + " (" + reason + ")");
        if (instrument.empty()) return;
        DepthEvent stale;
        stale.kind = DepthEvent::Kind::Stale;
        stale.instrument = instrument;
        stale.reason = "subscription rejected, " + reason;
        sink_->OnDepthEvent(std::move(stale));
    }

    // After a drop, the books go empty once `staleAfterMs` passes without a logon.
    void WatchForStale() {
        // The lock is held from the test of `stopped_` until wait_for releases it, so a Stop in
        // between cannot go unnoticed.
        std::unique_lock<std::mutex> hold(lock_);
        while (!stopped_) {
            wake_.wait_for(hold, std::chrono::milliseconds(250));
            // A `droppedAt_` still at its default means there has been no logon yet, hence no book
            // to empty. `staleSent_` limits this to one round of Stale events per drop; onLogout
            // clears it.
            if (stopped_ || loggedOn_ || staleSent_ || droppedAt_ == Clock::time_point()) continue;
            // Checked about every 250 ms, so with 3000 ms the events go out some 3000 to 3250 ms
            // after the drop.
            if (Clock::now() - droppedAt_ < std::chrono::milliseconds(settings_.staleAfterMs)) continue;
            staleSent_ = true;
            // Released because `books_` must not be called with `lock_` held, and because the sink
            // is foreign code that may call back into this source.
            hold.unlock();
            const std::vector<std::string> instruments = books_.Clear();
            for (const std::string& instrument : instruments) {
                DepthEvent stale;
                stale.kind = DepthEvent::Kind::Stale;
                stale.instrument = instrument;
                stale.reason = "no session with the venue for " + std::to_string(settings_.staleAfterMs) + " ms";
                sink_->OnDepthEvent(std::move(stale));
            }
            hold.lock();
        }
    }

    FixSettings settings_;
    DepthEventSink* sink_ = nullptr;
    FIX::MemoryStoreFactory store_;
    FIX::SessionID sessionId_;
    std::unique_ptr<FIX::SocketInitiator> initiator_;
    std::thread watcher_;

    FixBooks books_;  // its own lock; never called with lock_ held

    std::mutex lock_;  // guards everything below
    std::condition_variable wake_;
    bool stopped_ = false;
    bool loggedOn_ = false;
    bool staleSent_ = false;
    Clock::time_point droppedAt_;
};

}  // namespace

// Collects every fault of the section rather than stopping at the first, so the user sees them all
// at once. Returns null if it added any; the source it returns is not connected until Start.
std::unique_ptr<DepthSource> MakeFixSource(const SourceConfig& source, const GatewayConfig&,
                                           std::vector<std::string>& errors) {
    const std::string where = "[source " + source.name + "]: ";
    // `errors` may already hold faults of other sections, so only growth beyond this size counts
    // against this source.
    const std::size_t before = errors.size();
    FixSettings settings;
    settings.host = source.Get("host");
    settings.port = source.Get("port");
    settings.sender = source.Get("sender_comp_id");
    settings.target = source.Get("target_comp_id");
    settings.username = source.Get("username");
    settings.password = source.Get("password");
    settings.dictionary = source.Get("dictionary", DefaultFixDictionary());
    // Serves the range check only; the text form is what goes to QuickFIX.
    int port = 0;
    if (settings.host.empty()) errors.push_back(where + "needs a host");
    if (!ReadSettingInt(settings.port, 1, 65535, port)) errors.push_back(where + "needs a port from 1 to 65535");
    if (settings.sender.empty() || settings.target.empty())
        errors.push_back(where + "needs sender_comp_id and target_comp_id");
    if (!ReadSettingInt(source.Get("heartbeat_s", "30"), 1, 3600, settings.heartbeat))
        errors.push_back(where + "heartbeat_s must be 1 to 3600");
    if (!ReadSettingInt(source.Get("reconnect_s", "5"), 1, 3600, settings.reconnect))
        errors.push_back(where + "reconnect_s must be 1 to 3600");
    if (!ReadSettingInt(source.Get("stale_after_ms", "3000"), 0, 600000, settings.staleAfterMs))
        errors.push_back(where + "stale_after_ms must be 0 to 600000");
    const std::string book = source.Get("book", "entries");
    if (book != "entries" && book != "levels") errors.push_back(where + "book must be entries or levels");
    settings.levels = book == "levels";
    // Opened just to see that it can be read, so a wrong path shows up as a configuration error
    // and not later in Start.
    if (!std::ifstream(settings.dictionary)) errors.push_back(where + "cannot read the dictionary " + settings.dictionary);
    if (errors.size() != before) return nullptr;
    return std::unique_ptr<DepthSource>(new FixSource(settings));
}
