#pragma once
// The two depth books and the depth messages that change them. Pure logic:
// the feed thread applies messages, the window thread reads the books.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "panel/protocol/message_assembler.h"

struct DepthEntry {
    double price = 0;
    double volume = 0;  // shown divided by 10, as millions
};

// Entry id (the server's, never interpreted) to entry, in ascending id order.
using DepthBook = std::map<int32_t, DepthEntry>;

// Never cleared while the panel runs, not even across reconnections.
// Every price and volume in them is a finite number.
struct DepthBooks {
    DepthBook bids;
    DepthBook asks;
};

// The fields of one depth message, read.
struct DepthUpdate {
    int32_t id = 0;
    bool ask = false;  // side 0 is the bid book, any other number the ask book
    double price = 0;
    double volume = 0;
};

// Applies one update: a price of 0 or a volume of 0 or less removes the
// entry (if any); otherwise the entry is set, or created. An update whose
// price or volume is not a finite number changes nothing and returns false;
// every other returns true, removal or not.
bool ApplyDepthUpdate(const DepthUpdate& update, DepthBooks& books);

// Applies one depth message "tag;id;side;price;volume[;...]" (a side without
// a leading number reads 0). Returns false, changing nothing, for a message
// of fewer than five fields or one that ApplyDepthUpdate refuses.
bool ApplyDepthMessage(const std::string& text, DepthBooks& books);

// Cuts the depth feed's byte stream of one connection into messages. Servers
// come in two kinds: those that end every message with a zero byte, and
// those that send each message in a send of its own without one. Until a
// zero byte has been seen on the connection, every receive is one whole
// message; from the first zero byte on, zero bytes end messages, a receive
// may carry several, and a message cut by a receive boundary is joined again.
// A message longer than kMaxMessage is dropped in either form, so what is
// kept stays bounded whatever the server sends. One per connection.
class DepthMessageAssembler {
public:
    // Far more than the five fields of a message need; later fields are ignored.
    static constexpr std::size_t kMaxMessage = 255;

    // The bytes of one receive; returns the messages they complete, in order,
    // without their zero bytes. Empty messages are left out.
    std::vector<std::string> Feed(const char* data, std::size_t length);

    // Bytes of a zero-terminated message that is still open.
    std::size_t PendingSize() const { return terminated_.PendingSize(); }
    // Whether the connection has sent a zero byte. Before it, the sends are
    // the framing: a reader that let two of them pile up in one receive
    // would take them for one message.
    bool ZeroTerminated() const { return zeroSeen_; }

private:
    bool zeroSeen_ = false;
    MessageAssembler terminated_{std::string(1, '\0'), kMaxMessage};
};
