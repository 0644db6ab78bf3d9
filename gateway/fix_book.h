#pragma once
// The books of the FIX venue source, kept from the fields of the venue's
// market data messages: which instruments are wanted under which MDReqID,
// and per instrument its entries (by MDEntryID, or by side and price with
// `levels`). Pure logic without QuickFIX (the source hands it the fields it
// read), guarded by its own lock; it returns the events to deliver rather than
// delivering them, so that nothing is called while the lock is held and no
// reference into its state outlives a call.
//
// Built as C++14 as well: the FIX source includes it.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gateway/depth_events.h"

struct FixField {
    bool set = false;
    std::string value;
};

// One entry of a refresh's NoMDEntries group, as the venue sent it.
struct FixEntryFields {
    FixField action;  // MDUpdateAction (279): 0 New, 1 Change, 2 Delete; incremental only
    FixField type;    // MDEntryType (269): 0 bid, 1 offer, others are no book entries
    FixField id;      // MDEntryID (278)
    FixField refId;   // MDEntryRefID (280)
    FixField symbol;  // Symbol (55)
    FixField price;   // MDEntryPx (270)
    FixField size;    // MDEntrySize (271)
};

// What a message did: the events for the sink, in order, and lines for the log.
struct FixOutcome {
    std::vector<DepthEvent> events;
    std::vector<std::string> log;
};

class FixBooks {
public:
    explicit FixBooks(bool levels) : levels_(levels) {}

    // A new subscription: returns its MDReqID.
    std::string Want(const std::string& instrument);
    // Ends one, emptying its book; false when it was not wanted.
    bool Unwant(const std::string& instrument, std::string& request);
    bool Wanted(const std::string& instrument) const;
    std::map<std::string, std::string> WantedRequests() const;   // instrument -> MDReqID
    std::string InstrumentOf(const std::string& request) const;  // empty when unknown

    // A full refresh (W): the Reset of its instrument, when wanted.
    FixOutcome OnSnapshot(const std::string& request, const FixField& symbol,
                          const std::vector<FixEntryFields>& entries);
    // An incremental refresh (X): New, Change and Delete of entries of wanted instruments.
    FixOutcome OnIncremental(const std::string& request, const std::vector<FixEntryFields>& entries);

    // Empties every book; returns the wanted instruments.
    std::vector<std::string> Clear();
    // A new session with the venue: its faults are logged again.
    void NewSession();

    // One instrument's book, by key (empty when it has none).
    std::map<std::string, UpstreamEntry> Book(const std::string& instrument) const;

private:
    std::string InstrumentLocked(const FixField& symbol, const std::string& request) const;
    std::string KeyOf(const FixEntryFields& fields, const UpstreamEntry& entry) const;
    // Logs a kind of fault once per session.
    void Fault(FixOutcome& outcome, const std::string& kind, const std::string& line);

    const bool levels_;
    mutable std::mutex lock_;  // guards everything below
    unsigned long requests_ = 0;
    std::map<std::string, std::string> wanted_;                          // instrument -> its MDReqID
    std::map<std::string, std::string> byRequest_;                       // MDReqID -> instrument
    std::map<std::string, std::map<std::string, UpstreamEntry>> books_;  // instrument -> key -> entry
    std::set<std::string> faultsLogged_;                                 // kinds logged this session
};

// A FIX price or size: an optional "-", digits with an optional "." and
// fraction (at least one digit); false for anything else ("nan", "1e5", " 1").
bool ReadFixDecimal(const std::string& text, double& value);
