// Built as C++14, with QuickFIX.
#include "tests/gateway/support/fake_venue.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <quickfix/Application.h>
#include <quickfix/MessageStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketAcceptor.h>
#include <quickfix/fix44/MarketDataIncrementalRefresh.h>
#include <quickfix/fix44/MarketDataRequest.h>
#include <quickfix/fix44/MarketDataRequestReject.h>
#include <quickfix/fix44/MarketDataSnapshotFullRefresh.h>

#include <condition_variable>
#include <mutex>

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. The
// socket is closed before returning, so the port is not reserved for the caller.
int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

namespace {

// A template because snapshots and incremental refreshes have distinct group types. Price and size
// are set as raw text, so the digits reach the wire exactly as the test wrote them, and an empty
// string leaves its tag out altogether.
template <typename Group>
void Fill(Group& group, const VenueEntry& entry, bool incremental) {
    if (incremental) group.setField(FIX::MDUpdateAction(entry.action));
    if (entry.type) group.setField(FIX::MDEntryType(entry.type));
    if (!entry.id.empty()) group.setField(FIX::MDEntryID(entry.id));
    if (!entry.refId.empty()) group.setField(FIX::MDEntryRefID(entry.refId));
    if (!entry.price.empty()) group.setField(FIX::FIELD::MDEntryPx, entry.price);
    if (!entry.size.empty()) group.setField(FIX::FIELD::MDEntrySize, entry.size);
}

}  // namespace

// QuickFIX calls these callbacks from its own thread while the test reads from another, so
// everything declared after the mutex is touched only under it. The session and port are set
// before the acceptor starts and need no lock.
struct FakeVenue::Impl : FIX::Application {
    FIX::SessionID session{"FIX.4.4", "VENUE", "QUORVEX"};
    FIX::MemoryStoreFactory store;
    std::unique_ptr<FIX::SocketAcceptor> acceptor;
    int port = 0;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<VenueRequest> requests;
    int logons = 0;
    // Holds true until one logon lacks ResetSeqNumFlag=Y, then stays false. With no logons it is
    // still true, so check it together with the logon count.
    bool everyReset = true;
    std::string password;

    void onCreate(const FIX::SessionID&) override {}
    void onLogon(const FIX::SessionID&) override {}
    void onLogout(const FIX::SessionID&) override {}
    void toAdmin(FIX::Message&, const FIX::SessionID&) override {}
    void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message& message, const FIX::SessionID&) throw(
        FIX::FieldNotFound, FIX::IncorrectDataFormat, FIX::IncorrectTagValue, FIX::RejectLogon) override {
        if (message.getHeader().getField(FIX::FIELD::MsgType) != FIX::MsgType_Logon) return;
        std::lock_guard<std::mutex> hold(lock);
        ++logons;
        everyReset = everyReset && message.isSetField(FIX::FIELD::ResetSeqNumFlag) &&
                     message.getField(FIX::FIELD::ResetSeqNumFlag) == "Y";
        // A logon without a password leaves the previous one in place.
        if (message.isSetField(FIX::FIELD::Password)) password = message.getField(FIX::FIELD::Password);
        changed.notify_all();
    }
    void fromApp(const FIX::Message& message, const FIX::SessionID&) throw(
        FIX::FieldNotFound, FIX::IncorrectDataFormat, FIX::IncorrectTagValue, FIX::UnsupportedMessageType) override {
        if (message.getHeader().getField(FIX::FIELD::MsgType) != FIX::MsgType_MarketDataRequest) return;
        // The request is filled before the lock is taken. If a required field is absent, getField
        // throws FieldNotFound and nothing is recorded. Only the first symbol of the group is
        // kept.
        VenueRequest request;
        request.id = message.getField(FIX::FIELD::MDReqID);
        request.type = message.getField(FIX::FIELD::SubscriptionRequestType)[0];
        if (message.groupCount(FIX::FIELD::NoRelatedSym) > 0)
            request.symbol = message.getGroupRef(1, FIX::FIELD::NoRelatedSym).getField(FIX::FIELD::Symbol);
        std::lock_guard<std::mutex> hold(lock);
        requests.push_back(request);
        changed.notify_all();
    }
};

FakeVenue::FakeVenue(const std::string& dictionary) : impl_(new Impl) {
    impl_->port = FreeLoopbackPort();
    FIX::Dictionary settings;
    settings.setString("ConnectionType", "acceptor");
    settings.setString("SocketAcceptHost", "127.0.0.1");
    settings.setString("SocketAcceptPort", std::to_string(impl_->port));
    // Equal start and end times make the session run around the clock, so a test works at any
    // hour.
    settings.setString("StartTime", "00:00:00");
    settings.setString("EndTime", "00:00:00");
    settings.setString("UseDataDictionary", "Y");
    settings.setString("DataDictionary", dictionary);
    // Both resets start the sequence numbers again at 1 for a new connection, so a gateway that
    // reconnects with fresh numbers is accepted.
    settings.setString("ResetOnLogon", "Y");
    settings.setString("ResetOnDisconnect", "Y");
    FIX::SessionSettings all;
    all.set(impl_->session, settings);
    impl_->acceptor.reset(new FIX::SocketAcceptor(*impl_, impl_->store, all));
    // The port is listening once start returns, so a test can point the gateway at Port() right
    // after construction.
    impl_->acceptor->start();
}

// The acceptor must stop before impl_ is destroyed, because its thread calls into Impl and uses
// the mutex there. Passing true skips the wait for sessions to log out.
FakeVenue::~FakeVenue() { impl_->acceptor->stop(true); }

int FakeVenue::Port() const { return impl_->port; }

std::vector<VenueRequest> FakeVenue::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(impl_->lock);
    // The predicate is tested before sleeping, so requests that came earlier count. On a timeout
    // the list is shorter than `count`, which the caller has to check; otherwise it holds every
    // request since construction, not just the new ones.
    impl_->changed.wait_for(hold, timeout, [&] { return impl_->requests.size() >= count; });
    return impl_->requests;
}

int FakeVenue::Logons() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->logons;
}

bool FakeVenue::EveryLogonResetSequence() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->everyReset;
}

std::string FakeVenue::LastPassword() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->password;
}

void FakeVenue::SendSnapshot(const std::string& request, const std::string& symbol,
                             const std::vector<VenueEntry>& entries) {
    FIX44::MarketDataSnapshotFullRefresh message;
    message.set(FIX::MDReqID(request));
    message.set(FIX::Symbol(symbol));
    for (const VenueEntry& entry : entries) {
        FIX44::MarketDataSnapshotFullRefresh::NoMDEntries group;
        // A snapshot entry has no update action, so entry.action is ignored here.
        Fill(group, entry, false);
        message.addGroup(group);
    }
    // sendToTarget finds the session by its id and fills in the header's company ids and sequence
    // number.
    FIX::Session::sendToTarget(message, impl_->session);
}

void FakeVenue::SendIncremental(const std::string& request, const std::vector<VenueEntry>& entries) {
    FIX44::MarketDataIncrementalRefresh message;
    message.set(FIX::MDReqID(request));
    for (const VenueEntry& entry : entries) {
        FIX44::MarketDataIncrementalRefresh::NoMDEntries group;
        // Here the action is written for each entry, so one message can mix new, changed and
        // deleted entries.
        Fill(group, entry, true);
        message.addGroup(group);
    }
    FIX::Session::sendToTarget(message, impl_->session);
}

void FakeVenue::SendReject(const std::string& request, char reason, const std::string& text) {
    FIX44::MarketDataRequestReject message(FIX::MDReqID{request});
    message.set(FIX::MDReqRejReason(reason));
    message.set(FIX::Text(text));
    FIX::Session::sendToTarget(message, impl_->session);
}

void FakeVenue::Drop() {
    // The connection closes without a Logout exchange. The acceptor keeps listening, so the
    // gateway can log on again and Logons() then counts one more.
    if (FIX::Session* session = FIX::Session::lookupSession(impl_->session)) session->disconnect();
}
