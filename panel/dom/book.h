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
struct DepthBooks {
    DepthBook bids;
    DepthBook asks;
};

// Applies one depth message "tag;id;side;price;volume[;...]": side 0 is the
// bid book, any other number the ask book (a side without a leading number
// reads 0). A price of 0 or a volume of 0 or less removes the entry (if any);
// otherwise the entry is set, or created. Returns false, changing nothing,
// for a message of fewer than five fields; true otherwise, removal or not.
bool ApplyDepthMessage(const std::string& text, DepthBooks& books);

// Puts the depth feed's byte stream back into messages: a zero byte ends a
// message, and a longer run than kMaxMessage without one is dropped.
class DepthMessageAssembler : public MessageAssembler {
public:
    static constexpr std::size_t kMaxMessage = 31;

    DepthMessageAssembler() : MessageAssembler(std::string(1, '\0'), kMaxMessage) {}
};
