#pragma once
// The book behind the bridge's local depth server, and what its subscriber
// still has to be sent. Pure logic: the server thread takes messages from it,
// the expert advisor's calls put changes into it.
//
// The expert advisor hands over changes as text, one per line:
// "id;side;price;volume" (side 0 bid, 1 ask; price 0 or volume 0 removes the
// entry). The queue keeps the newest value of each entry (id and side) and
// the entries whose value the subscriber does not have yet, in the order they
// first changed. A subscriber that stops reading therefore costs one pending
// mark per entry, never a backlog: when it reads again it gets the book as it
// is now. A new subscriber gets the whole book, and a removal for every entry
// an earlier subscriber was sent that is not in the book now: the panel keeps
// its books across reconnections, so a level that went while it was away
// would otherwise stay on its ladder.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

class DepthQueue {
public:
    // Entries the book may hold (both sides): far more than any terminal's
    // depth. A text that would go beyond it is refused whole.
    static constexpr std::size_t kMaxEntries = 4096;
    // Characters of a price or a volume text: a message stays well within
    // the panel's 255 bytes.
    static constexpr std::size_t kMaxNumberText = 32;

    enum class Result { kTaken, kMalformed, kFull };

    // Applies every change of `text` (lines "id;side;price;volume", an empty
    // line or a last "\n" allowed), or none of them when one line is not such
    // a change (kMalformed: an id outside 1..2^31-1, a side other than 0 or
    // 1, a number that is not a finite number or longer than kMaxNumberText)
    // or when the book would hold more than kMaxEntries (kFull). `changes`
    // gets the number of lines taken.
    Result Apply(const std::string& text, int* changes = nullptr);

    // A new subscriber: the whole book is pending, and the removals of the
    // entries that went since an earlier subscriber had them.
    void Resubscribe();

    bool Pending() const { return !pending_.empty(); }
    std::size_t Entries() const { return book_.size(); }

    // Appends the messages "seq;id;side;price;volume" and a zero byte for
    // the pending entries, oldest first, while `out` stays within `maxBytes`
    // (at least one message when any is pending), and counts them as sent.
    // A removed entry goes as price 0 and volume 0. `seq` counts the
    // messages from 1, modulo 1,000,000.
    void Take(std::string& out, std::size_t maxBytes);

private:
    struct Key {
        int32_t id;
        int side;
        bool operator<(const Key& other) const { return side != other.side ? side < other.side : id < other.id; }
    };
    struct Level {
        std::string price, volume;
        bool operator==(const Level& other) const { return price == other.price && volume == other.volume; }
    };
    struct Change {
        Key key;
        Level level;
        bool removal;
    };

    static bool ReadChange(const std::string& line, Change& change);
    void MarkPending(const Key& key);
    void Forget(const Key& key);  // into gone_, within its bound
    void Unmark(const Key& key);

    std::map<Key, Level> book_;  // the newest value of every entry
    std::map<Key, Level> sent_;  // what the subscriber has been sent
    // Entries a subscriber was sent and then their removal: a later
    // subscriber may be the same panel, still showing them. At most
    // kMaxEntries (beyond that, the lowest key is given up).
    std::set<Key> gone_;
    // Entries whose newest value the subscriber lacks, by when they first
    // changed; each at most once, always in book_, sent_ or gone_, so bounded
    // by three times kMaxEntries.
    std::map<uint64_t, Key> pending_;
    std::map<Key, uint64_t> pendingSince_;
    uint64_t nextMark_ = 0;
    uint32_t seq_ = 0;
};
