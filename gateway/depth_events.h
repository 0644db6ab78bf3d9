#pragma once
// What a market data source says about one instrument's book. Every source
// (FIX venue, recorded replay, exchange stream) speaks only these events.
#include <string>
#include <vector>

enum class BookSide { Bid = 0, Ask = 1 };

// One entry of an upstream book. `key` names it for the source: the venue's
// entry id for per-entry books, or side and price for price-level books.
struct UpstreamEntry {
    std::string key;
    BookSide side = BookSide::Bid;
    double price = 0;
    double volume = 0;
};

struct DepthEvent {
    enum class Kind {
        Reset,   // `entries` is the whole book now (a snapshot); anything else is gone
        Upsert,  // `entries` holds one entry, new or changed
        Remove,  // `entries` holds one entry whose key is gone (side, price unused)
        Stale,   // the source has no current book for this instrument; `reason` says why
    };
    Kind kind = Kind::Upsert;
    std::string instrument;
    std::vector<UpstreamEntry> entries;
    std::string reason;
};

// Where a source delivers its events. Sources may call it from any thread.
class DepthEventSink {
public:
    virtual ~DepthEventSink() = default;
    virtual void OnDepthEvent(DepthEvent event) = 0;
    // A line for the gateway's log (never a credential).
    virtual void OnSourceLog(const std::string& line) = 0;
};

// A market data source. Subscribe and Unsubscribe are called from the gateway's
// loop; the source answers a subscription with a Reset (its current book) and
// then changes, through the sink.
class DepthSource {
public:
    virtual ~DepthSource() = default;
    virtual void Start(DepthEventSink& sink) = 0;
    virtual void Subscribe(const std::string& instrument) = 0;
    virtual void Unsubscribe(const std::string& instrument) = 0;
    // Ends the source's threads; no event arrives after it returns.
    virtual void Stop() = 0;
};
