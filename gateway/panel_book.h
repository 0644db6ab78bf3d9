#pragma once
// One instrument's book as the panels see it: upstream entries mapped to the
// panel protocol's ids. Ids are positive, below 2^31, stable for as long as the
// upstream entry lives, and freed when it goes; each side numbers its own
// entries from 1 (the panel keeps one book per side), so ids stay short.
//
// The book holds only entries that every panel of the instrument can be sent
// (at each of the digits its symbols have): an entry whose change cannot be
// written in the panel's 31 bytes, or whose price is 0 at the digits, leaves
// the book, with a removal for the panels and a note for the log, and its id
// is freed; it comes back as a new entry once it can be written again.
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
    // `digits`: the decimals of the prices of every symbol served from this book.
    explicit PanelBook(std::set<int> digits = {5}) : digits_(std::move(digits)) {}

    // Applies one source event and returns the changes the panels must see,
    // in order. A Reset is diffed against the current book, so that entries
    // which stay as they were cause no message (no flicker on a resync).
    // Entries that cannot be written add a line each to `notes` (once, until
    // they can be written again or go).
    std::vector<PanelChange> Apply(const DepthEvent& event, std::vector<std::string>* notes = nullptr);

    // The whole book as changes that build it from empty (for a new panel).
    std::vector<PanelChange> Snapshot() const;

    std::size_t Size() const { return entries_.size(); }
    const std::set<int>& Digits() const { return digits_; }
    // The entry of an upstream key as the panels have it; false when the book has none.
    bool Find(const std::string& key, PanelChange& change) const;

private:
    struct Entry {
        BookSide side;
        int32_t id;
        double price;
        double volume;
    };

    std::vector<PanelChange> Upsert(const UpstreamEntry& entry, std::vector<std::string>* notes);
    std::vector<PanelChange> Remove(const std::string& key);
    std::vector<PanelChange> Clear();
    bool Writable(const PanelChange& change) const;
    int32_t NextId(BookSide side) const;
    int32_t TakeId(BookSide side);
    void FreeId(BookSide side, int32_t id);

    std::set<int> digits_;
    std::map<std::string, Entry> entries_;  // by upstream key
    std::set<std::string> unwritable_;      // upstream keys left out because they cannot be written
    std::set<int32_t> freeIds_[2];          // per side: freed ids below next_
    int32_t nextId_[2] = {1, 1};
};

// The upstream key of a price-level entry: side and price with the
// instrument's digits, so that the same level always gets the same id.
std::string PriceLevelKey(BookSide side, double price, int digits);
