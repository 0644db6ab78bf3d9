#pragma once
// One instrument's book as the panels see it: upstream entries mapped to the
// panel protocol's ids. Ids are positive, below 2^31, stable for as long as the
// upstream entry lives, and freed when it goes; each side numbers its own
// entries from 1 (the panel keeps one book per side), so ids stay short.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gateway/depth_events.h"

// One change as the panels receive it: volume 0 removes the entry.
struct PanelChange {
    BookSide side = BookSide::Bid;
    int32_t id = 0;
    double price = 0;
    double volume = 0;

    bool IsRemoval() const { return volume == 0; }
};

class PanelBook {
public:
    // Applies one source event and returns the changes the panels must see,
    // in order. A Reset is diffed against the current book, so that entries
    // which stay as they were cause no message (no flicker on a resync).
    std::vector<PanelChange> Apply(const DepthEvent& event);

    // The whole book as changes that build it from empty (for a new panel).
    std::vector<PanelChange> Snapshot() const;

    std::size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        BookSide side;
        int32_t id;
        double price;
        double volume;
    };

    std::vector<PanelChange> Upsert(const UpstreamEntry& entry);
    std::vector<PanelChange> Remove(const std::string& key);
    std::vector<PanelChange> Clear();
    int32_t TakeId(BookSide side);
    void FreeId(BookSide side, int32_t id);

    std::map<std::string, Entry> entries_;  // by upstream key
    std::set<int32_t> freeIds_[2];          // per side: freed ids below next_
    int32_t nextId_[2] = {1, 1};
};

// The upstream key of a price-level entry: side and price with the
// instrument's digits, so that the same level always gets the same id.
std::string PriceLevelKey(BookSide side, double price, int digits);
