/*
 * Turns the text of a book feed into depth events for one pair. ParseStreamMessage sorts each text
 * by kind and checks its levels, and StreamBook applies the result: a snapshot replaces both sides
 * and yields one Reset, an update changes them and yields an Upsert or Remove per change. Levels
 * are keyed by canonical price but keep the strings as received, because the checksum is computed
 * from those digits. A snapshot has to be applied before the updates that build on it. Since
 * boost/json/src.hpp defines the library's functions here, no other translation unit may include
 * it.
 */
#include "gateway/kraken_book.h"

#include <boost/crc.hpp>
#include <boost/json/src.hpp>  // Boost.JSON built into this file (header-only)
#include <charconv>


namespace json = boost::json;

// The common CRC-32, as zip uses it, over the bytes of the text; an empty text gives 0.
uint32_t Crc32(const std::string& text) {
    boost::crc_32_type crc;
    crc.process_bytes(text.data(), text.size());
    return crc.checksum();
}

// Drops the point and the leading zeros but keeps trailing ones: "0.04210" becomes "4210" and
// "10.0500" becomes "100500". A zero value gives an empty string.
std::string ChecksumDigits(const std::string& decimal) {
    std::string digits;
    for (char c : decimal) {
        if (c == '.') continue;
        if (digits.empty() && c == '0') continue;
        digits += c;
    }
    return digits;
}

// Gives equal numbers one spelling, so that strings can serve as map keys and ids: "00120.4500"
// becomes "120.45", "0.000" becomes "0". Signs, exponents, a second point and a missing part on
// either side of the point ("5.", ".5") give an empty string, which callers take as unreadable.
std::string CanonicalDecimal(const std::string& text) {
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (whole.empty() || (point != std::string::npos && fraction.empty())) return "";
    for (char c : whole + fraction)
        if (c < '0' || c > '9') return "";
    // For a whole part of zeros only the search finds nothing, and the minimum then keeps its last
    // zero.
    std::string canonical = whole.substr(std::min(whole.find_first_not_of('0'), whole.size() - 1));
    const std::size_t last = fraction.find_last_not_of('0');
    if (last != std::string::npos) canonical += "." + fraction.substr(0, last + 1);
    return canonical;
}

// Needs canonical input. "9.5" sorts before "10" because its whole part is shorter, and "10"
// before "10.5" because it is a prefix. No double is involved, so close prices never merge through
// rounding.
bool DecimalLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t wholeA = std::min(a.find('.'), a.size()), wholeB = std::min(b.find('.'), b.size());
    if (wholeA != wholeB) return wholeA < wholeB;  // no leading zeros: the longer whole part is larger
    return a < b;  // the same length of whole part: digit by digit, then the longer fraction
}

namespace {

// A level's two strings, or false when the entry is no [price, volume, ...] of plain decimals.
bool ReadLevel(const json::value& entry, StreamMessage::Level& level) {
    if (!entry.is_array() || entry.as_array().size() < 2) return false;
    const json::array& fields = entry.as_array();
    if (!fields[0].is_string() || !fields[1].is_string()) return false;
    level = {std::string(fields[0].as_string()), std::string(fields[1].as_string())};
    const std::string price = CanonicalDecimal(level.price);
    // A price of zero is refused but a volume of zero passes, since in an update it means removal.
    return !price.empty() && price != "0" && !CanonicalDecimal(level.volume).empty();
}

// Appends a list of levels; false when it is no list, or one of them does not read.
bool ReadLevels(const json::value& list, std::vector<StreamMessage::Level>& levels) {
    // On failure the levels read so far stay in the list; the parser's malformed path clears them.
    if (!list.is_array()) return false;
    for (const json::value& entry : list.as_array()) {
        StreamMessage::Level level;
        if (!ReadLevel(entry, level)) return false;
        levels.push_back(level);
    }
    return true;
}

// The checksum: the decimal text of a 32-bit value ("0", no sign, no leading
// zero), or that integer as a JSON number.
bool ReadChecksum(const json::value& value, uint32_t& checksum) {
    if (value.is_uint64() || value.is_int64()) {
        // Boost.JSON may hold an integer as signed or unsigned, so both are checked against the
        // 32-bit range before the cast.
        const bool fits = value.is_uint64() ? value.as_uint64() <= 0xFFFFFFFFu
                                            : value.as_int64() >= 0 && value.as_int64() <= 0xFFFFFFFFll;
        if (fits) checksum = static_cast<uint32_t>(value.is_uint64() ? value.as_uint64() : value.as_int64());
        return fits;
    }
    if (!value.is_string()) return false;
    const json::string& text = value.as_string();
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; a ten-digit value
    // above that, such as 4294967296, is refused after the loop.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t read = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        read = read * 10 + static_cast<uint64_t>(c - '0');
    }
    if (read > 0xFFFFFFFFu) return false;
    checksum = static_cast<uint32_t>(read);
    return true;
}

double Number(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return value;
}

// The id is the side's letter and the canonical price, so "5541.30000" and "5541.3" on the bid
// side both give "b5541.3", while an ask at that price has its own id. The doubles are only
// carried in the event; the book itself is keyed by strings.
UpstreamEntry Entry(BookSide side, const std::string& canonicalPrice, const std::string& volume) {
    return {(side == BookSide::Bid ? "b" : "a") + canonicalPrice, side, Number(canonicalPrice), Number(volume)};
}

}  // namespace

StreamMessage ParseStreamMessage(const std::string& text) {
    StreamMessage message;
    json::error_code error;
    json::value root = json::parse(text, error);
    if (error) {
        message.kind = StreamMessage::Kind::Malformed;  // which pair it was for is not known
        message.error = "not JSON";
        return message;
    }
    if (root.is_object()) {
        const json::object& object = root.as_object();
        const json::value* event = object.if_contains("event");
        if (!event || !event->is_string()) return message;
        if (event->as_string() == "heartbeat") message.kind = StreamMessage::Kind::Heartbeat;
        if (event->as_string() == "subscriptionStatus") {
            const json::value* status = object.if_contains("status");
            const json::value* pair = object.if_contains("pair");
            // The pair is kept whatever the status, so a refused subscription can be matched to
            // its pair.
            if (pair && pair->is_string()) message.pair = std::string(pair->as_string());
            if (status && status->is_string() && status->as_string() == "subscribed") {
                message.kind = StreamMessage::Kind::Subscribed;
            } else if (status && status->is_string() && status->as_string() == "error") {
                message.kind = StreamMessage::Kind::SubscribeError;
                const json::value* why = object.if_contains("errorMessage");
                if (why && why->is_string()) message.error = std::string(why->as_string());
            }
        }
        return message;
    }
    // [channelID, {book}, ({book},) "book-N", "PAIR"]
    if (!root.is_array() || root.as_array().size() < 4) return message;
    const json::array& parts = root.as_array();
    if (!parts[parts.size() - 2].is_string()) return message;
    if (std::string(parts[parts.size() - 2].as_string()).rfind("book", 0) != 0) return message;
    // From here on it is a book message: what does not read makes it Malformed.
    auto malformed = [&message](const char* why) {
        // The snapshot flag must be taken before the kind is overwritten. The pair stays as far as
        // it was read, and levels and checksum are emptied so that no half-read message can be
        // applied.
        message.snapshot = message.kind == StreamMessage::Kind::Snapshot;
        message.kind = StreamMessage::Kind::Malformed;
        message.error = why;
        message.asks.clear();
        message.bids.clear();
        message.hasChecksum = false;
        return message;
    };
    if (!parts.back().is_string()) return malformed("no pair");
    message.pair = std::string(parts.back().as_string());
    // The first element and the last two are not book parts. Four elements give one part and five
    // give two, as when asks and bids come separately; their levels are appended to the same
    // message.
    for (std::size_t i = 1; i + 2 < parts.size(); ++i) {
        if (!parts[i].is_object()) return malformed("a part that is no object");
        const json::object& book = parts[i].as_object();
        bool ok = true;
        if (const json::value* as = book.if_contains("as")) {
            // Set before the levels are read, so that a bad level is still reported as belonging
            // to a snapshot.
            message.kind = StreamMessage::Kind::Snapshot;
            ok = ok && ReadLevels(*as, message.asks);
        }
        if (const json::value* bs = book.if_contains("bs")) {
            message.kind = StreamMessage::Kind::Snapshot;
            ok = ok && ReadLevels(*bs, message.bids);
        }
        if (const json::value* a = book.if_contains("a")) {
            if (message.kind == StreamMessage::Kind::Snapshot) return malformed("a snapshot with updates");
            message.kind = StreamMessage::Kind::Update;
            ok = ok && ReadLevels(*a, message.asks);
        }
        if (const json::value* b = book.if_contains("b")) {
            if (message.kind == StreamMessage::Kind::Snapshot) return malformed("a snapshot with updates");
            message.kind = StreamMessage::Kind::Update;
            ok = ok && ReadLevels(*b, message.bids);
        }
        if (!ok) return malformed("a level that is no pair of plain decimals");
        if (const json::value* c = book.if_contains("c")) {
            if (!ReadChecksum(*c, message.checksum)) return malformed("a checksum that is no 32-bit decimal");
            message.hasChecksum = true;
        }
    }
    // Reached when no part had a list of levels, for instance only a checksum. An empty list does
    // count, so a snapshot of an empty book is accepted.
    if (message.kind == StreamMessage::Kind::Other) return malformed("no levels");
    return message;
}

std::string SubscribeText(const std::string& pair, int depth, bool subscribe) {
    json::object request;
    request["event"] = subscribe ? "subscribe" : "unsubscribe";
    request["pair"] = json::array{json::value(pair)};
    request["subscription"] = json::object{{"name", "book"}, {"depth", depth}};
    return json::serialize(request);
}

// Nothing of the earlier book survives. When a price occurs twice on a side, the later level wins.
// Trimming takes levels from the end of each map, so both maps must be sorted with the best price
// first.
DepthEvent StreamBook::ApplySnapshot(const StreamMessage& snapshot) {
    asks_.clear();
    bids_.clear();
    pair_ = snapshot.pair;
    // A snapshot lists no empty levels; one with volume 0 is left out.
    for (const auto& level : snapshot.asks) {
        const std::string price = CanonicalDecimal(level.price);
        if (!price.empty() && CanonicalDecimal(level.volume) != "0") asks_[price] = {level.price, level.volume};
    }
    for (const auto& level : snapshot.bids) {
        const std::string price = CanonicalDecimal(level.price);
        if (!price.empty() && CanonicalDecimal(level.volume) != "0") bids_[price] = {level.price, level.volume};
    }
    while (static_cast<int>(asks_.size()) > depth_) asks_.erase(std::prev(asks_.end()));
    while (static_cast<int>(bids_.size()) > depth_) bids_.erase(std::prev(bids_.end()));
    // Built after trimming, so it lists exactly the levels the book now holds; with none left it
    // has no entries.
    DepthEvent reset;
    reset.kind = DepthEvent::Kind::Reset;
    reset.instrument = pair_;
    for (const auto& [price, level] : asks_) reset.entries.push_back(Entry(BookSide::Ask, price, level.volume));
    for (const auto& [price, level] : bids_) reset.entries.push_back(Entry(BookSide::Bid, price, level.volume));
    return reset;
}

// Changes the book in place and returns one event per change, in the order applied, asks before
// bids. The events are returned even when the checksum differs, so the caller must look at
// checksumOk.
std::vector<DepthEvent> StreamBook::ApplyUpdate(const StreamMessage& update, bool& checksumOk) {
    std::vector<DepthEvent> events;
    // `price` canonical.
    auto emit = [&](DepthEvent::Kind kind, BookSide side, const std::string& price, const std::string& volume) {
        DepthEvent event;
        event.kind = kind;
        event.instrument = update.pair;
        event.entries.push_back(Entry(side, price, volume));
        events.push_back(std::move(event));
    };
    auto apply = [&](auto& book, BookSide side, const std::vector<StreamMessage::Level>& levels) {
        for (const auto& level : levels) {
            const std::string price = CanonicalDecimal(level.price);
            const std::string volume = CanonicalDecimal(level.volume);
            if (price.empty() || volume.empty()) continue;  // ParseStreamMessage lets none through
            if (volume == "0") {
                // Removing a price the book does not hold yields no event.
                if (book.erase(price)) emit(DepthEvent::Kind::Remove, side, price, level.volume);
            } else {
                // Both strings are replaced even for a known price, because the checksum needs the
                // latest spelling.
                book[price] = {level.price, level.volume};
                emit(DepthEvent::Kind::Upsert, side, price, level.volume);
            }
        }
        // Levels pushed past the depth: the stream sends no removal for them.
        while (static_cast<int>(book.size()) > depth_) {
            // Trimming waits until the whole side is applied. With depth 10 and a full side, an
            // update that adds one level and then removes another passes through 11 and ends at
            // 10, so nothing is lost. A new level beyond the depth gets an Upsert and then a
            // Remove.
            auto last = std::prev(book.end());
            // Emitted before the erase, which would destroy the price being read.
            emit(DepthEvent::Kind::Remove, side, last->first, "0");
            book.erase(last);
        }
    };
    apply(asks_, BookSide::Ask, update.asks);
    apply(bids_, BookSide::Bid, update.bids);
    // Compared only once both sides are applied and trimmed, as the checksum covers the two
    // together. An update without one counts as matching.
    checksumOk = !update.hasChecksum || Checksum() == update.checksum;
    return events;
}

// Joins price and volume digits of up to ten asks, then up to ten bids, each from the start of its
// map, and hashes the result. The received strings are used because trailing zeros count: "0.0420"
// adds "420" but "0.042" adds "42".
uint32_t StreamBook::Checksum() const {
    std::string text;
    int count = 0;
    for (auto level = asks_.begin(); level != asks_.end() && count < 10; ++level, ++count)
        text += ChecksumDigits(level->second.price) + ChecksumDigits(level->second.volume);
    count = 0;
    for (auto level = bids_.begin(); level != bids_.end() && count < 10; ++level, ++count)
        text += ChecksumDigits(level->second.price) + ChecksumDigits(level->second.volume);
    return Crc32(text);
}
