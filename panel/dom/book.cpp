#include "panel/dom/book.h"

#include <cmath>
#include <cstring>

#include "panel/protocol/numbers.h"
#include "panel/protocol/split.h"

bool ApplyDepthUpdate(const DepthUpdate& update, DepthBooks& books) {
    // Checked here, not by the number reader: whatever it makes of "0e999"
    // or "nan", a NaN entry would never go and a NaN volume would spoil the
    // side's total for good.
    if (!std::isfinite(update.price) || !std::isfinite(update.volume)) return false;
    DepthBook& book = update.ask ? books.asks : books.bids;
    if (update.price == 0 || update.volume <= 0) {
        book.erase(update.id);
    } else {
        DepthEntry& entry = book[update.id];
        entry.price = update.price;
        entry.volume = update.volume;
    }
    return true;
}

bool ApplyDepthMessage(const std::string& text, DepthBooks& books) {
    const std::vector<std::string> fields = Split(text, ';');
    if (fields.size() < 5) return false;
    DepthUpdate update;
    update.id = ReadInt(fields[1]);
    update.ask = ReadInt(fields[2]) != 0;
    update.price = ReadReal(fields[3]);
    update.volume = ReadReal(fields[4]);
    return ApplyDepthUpdate(update, books);
}

std::vector<std::string> DepthMessageAssembler::Feed(const char* data, std::size_t length) {
    if (length == 0) return {};
    if (!zeroSeen_) {
        if (std::memchr(data, '\0', length) == nullptr) {
            if (length > kMaxMessage) return {};
            return {std::string(data, length)};
        }
        zeroSeen_ = true;  // this receive and every later one: zero-byte framing
    }
    return terminated_.Feed(data, length);
}
