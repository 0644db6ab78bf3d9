/*
 * Keeps one instrument's book under short numeric ids and turns upstream depth events into the
 * changes that bring a panel to the same state. Apply picks the path: Upsert, Remove and Clear
 * edit the entries, take or give back ids, and return changes in sending order, while a Reset is
 * worked out as a difference and then run through Remove and Upsert. An entry is stored only after
 * its change, with the id it would get, has passed the message check at the book's digits.
 * Snapshot and Find only read.
 */
#include "gateway/panel_book.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "gateway/panel_message.h"

namespace {

int SideIndex(BookSide side) { return side == BookSide::Bid ? 0 : 1; }

// Entries with a price or volume the panel cannot show are removals.
bool Usable(const UpstreamEntry& entry) {
    return std::isfinite(entry.price) && std::isfinite(entry.volume) && entry.price > 0 && entry.volume > 0;
}

// A number for the log: the shortest text that reads back as it.
std::string Shortest(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("?");
}

}  // namespace

// Rounding to the digits lets nearly equal doubles share a key: a bid at 1.1 or 1.1000000001 with
// 5 digits gives "b1.10000". The leading letter keeps a bid and an ask at one price apart.
std::string PriceLevelKey(BookSide side, double price, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%c%.*f", side == BookSide::Bid ? 'b' : 'a', digits, price);
    return text;
}

bool PanelBook::Writable(const PanelChange& change) const {
    // More digits make the price text longer and fewer can round it to 0, so passing at one digit
    // count says nothing about the others.
    for (int digits : digits_) {
        if (!CanWritePanelChange(change, digits)) return false;
    }
    return true;
}

bool PanelBook::Find(const std::string& key, PanelChange& change) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    change = {found->second.side, found->second.id, found->second.price, found->second.volume};
    return true;
}

// Only looks: TakeId returns this same id as long as no id of the side is taken or freed in
// between.
int32_t PanelBook::NextId(BookSide side) const {
    const std::set<int32_t>& free = freeIds_[SideIndex(side)];
    return free.empty() ? nextId_[SideIndex(side)] : *free.begin();
}

int32_t PanelBook::TakeId(BookSide side) {
    std::set<int32_t>& free = freeIds_[SideIndex(side)];
    if (!free.empty()) {
        int32_t id = *free.begin();
        free.erase(free.begin());
        return id;
    }
    return nextId_[SideIndex(side)]++;  // at most one id per live entry: far below 2^31
}

// Lowers the high-water mark when the top id goes. With nextId_ at 5 and 3 already free, freeing 4
// brings the mark to 4, then 3 is the top and goes too, leaving the mark at 3 and the set empty.
void PanelBook::FreeId(BookSide side, int32_t id) {
    int i = SideIndex(side);
    if (id == nextId_[i] - 1) {
        --nextId_[i];
        // Keep the free set below the high-water mark, so it stays small.
        while (!freeIds_[i].empty() && *freeIds_[i].rbegin() == nextId_[i] - 1) {
            freeIds_[i].erase(std::prev(freeIds_[i].end()));
            --nextId_[i];
        }
    } else {
        freeIds_[i].insert(id);
    }
}

// Returns no change when the panels already have the entry as it is, and up to two when it changes
// sides: the removal under the old id, then the addition.
std::vector<PanelChange> PanelBook::Upsert(const UpstreamEntry& entry, std::vector<std::string>* notes) {
    if (!Usable(entry)) return Remove(entry.key);
    std::vector<PanelChange> changes;
    auto found = entries_.find(entry.key);
    if (found != entries_.end() && found->second.side != entry.side) {
        changes = Remove(entry.key);  // an entry that changed sides is a new one on the other side
        found = entries_.end();
    }
    // The id's length counts towards the message size, so the check needs the real id before it is
    // taken; a refused entry then uses none up.
    const int32_t id = found == entries_.end() ? NextId(entry.side) : found->second.id;
    if (!Writable({entry.side, id, entry.price, entry.volume})) {
        // The panels must not keep the old level: the entry goes until it can be written.
        if (found != entries_.end()) {
            std::vector<PanelChange> gone = Remove(entry.key);
            changes.insert(changes.end(), gone.begin(), gone.end());
        }
        // The insert succeeds only for a key not yet marked, which limits the note to the first
        // refusal. The key is marked even when the caller passes no notes.
        if (unwritable_.insert(entry.key).second && notes) {
            notes->push_back("entry " + entry.key + " (" + (entry.side == BookSide::Bid ? "bid " : "ask ") +
                             Shortest(entry.price) + " x " + Shortest(entry.volume) +
                             ") cannot be written in a panel's 31-byte message: the panels see it removed");
        }
        return changes;
    }
    unwritable_.erase(entry.key);
    if (found == entries_.end()) {
        Entry added{entry.side, TakeId(entry.side), entry.price, entry.volume};
        entries_.emplace(entry.key, added);
        changes.push_back({added.side, added.id, added.price, added.volume});
        return changes;
    }
    Entry& kept = found->second;
    // An exact comparison is enough here: a repeated entry carries the same doubles and must cause
    // no message.
    if (kept.price == entry.price && kept.volume == entry.volume) return changes;
    kept.price = entry.price;
    kept.volume = entry.volume;
    changes.push_back({kept.side, kept.id, kept.price, kept.volume});
    return changes;
}

// Also drops the unwritable mark, so a key that comes back and still cannot be written is noted
// again. An unknown key gives no change.
std::vector<PanelChange> PanelBook::Remove(const std::string& key) {
    unwritable_.erase(key);
    auto found = entries_.find(key);
    if (found == entries_.end()) return {};
    Entry gone = found->second;
    entries_.erase(found);
    FreeId(gone.side, gone.id);
    return {PanelChange{gone.side, gone.id, 0, 0}};
}

std::vector<PanelChange> PanelBook::Clear() {
    std::vector<PanelChange> changes;
    for (const auto& [key, entry] : entries_) changes.push_back({entry.side, entry.id, 0, 0});
    entries_.clear();
    unwritable_.clear();
    for (auto& free : freeIds_) free.clear();
    // Numbering restarts at 1, so the returned removals must reach the panels before any later
    // addition reuses their ids.
    nextId_[0] = nextId_[1] = 1;
    return changes;
}

std::vector<PanelChange> PanelBook::Apply(const DepthEvent& event, std::vector<std::string>* notes) {
    std::vector<PanelChange> changes;
    auto append = [&changes](std::vector<PanelChange> more) {
        changes.insert(changes.end(), more.begin(), more.end());
    };
    switch (event.kind) {
        case DepthEvent::Kind::Upsert:
            for (const UpstreamEntry& entry : event.entries) append(Upsert(entry, notes));
            break;
        case DepthEvent::Kind::Remove:
            for (const UpstreamEntry& entry : event.entries) append(Remove(entry.key));
            break;
        case DepthEvent::Kind::Stale: append(Clear()); break;
        case DepthEvent::Kind::Reset: {
            // Removals first, so that their ids are free for the new entries.
            std::map<std::string, const UpstreamEntry*> wanted;
            for (const UpstreamEntry& entry : event.entries) wanted[entry.key] = &entry;  // the last of a key counts
            // Unusable entries count as absent, so a level the book still holds under such a key
            // is removed below.
            for (auto entry = wanted.begin(); entry != wanted.end();)
                entry = Usable(*entry->second) ? std::next(entry) : wanted.erase(entry);
            // The keys are collected first because Remove erases from entries_, which would
            // invalidate the iterator of a loop over it.
            std::vector<std::string> gone;
            for (const auto& [key, entry] : entries_) {
                auto next = wanted.find(key);
                if (next == wanted.end() || next->second->side != entry.side) gone.push_back(key);
            }
            for (const std::string& key : gone) append(Remove(key));
            // Marks of keys still wanted stay, so a resync does not repeat their notes.
            for (auto key = unwritable_.begin(); key != unwritable_.end();)
                key = wanted.count(*key) ? std::next(key) : unwritable_.erase(key);
            for (const auto& [key, entry] : wanted) append(Upsert(*entry, notes));
            break;
        }
    }
    return changes;
}

std::vector<PanelChange> PanelBook::Snapshot() const {
    std::vector<PanelChange> changes;
    changes.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) changes.push_back({entry.side, entry.id, entry.price, entry.volume});
    return changes;
}
