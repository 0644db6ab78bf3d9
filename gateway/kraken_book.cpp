#include "gateway/kraken_book.h"

#include <boost/crc.hpp>
#include <boost/json/src.hpp>  // Boost.JSON built into this file (header-only)
#include <cstdlib>

#include "gateway/panel_book.h"

namespace json = boost::json;

uint32_t Crc32(const std::string& text) {
    boost::crc_32_type crc;
    crc.process_bytes(text.data(), text.size());
    return crc.checksum();
}

std::string ChecksumDigits(const std::string& decimal) {
    std::string digits;
    for (char c : decimal) {
        if (c == '.') continue;
        if (digits.empty() && c == '0') continue;
        digits += c;
    }
    return digits;
}

namespace {

std::vector<StreamMessage::Level> Levels(const json::value& list) {
    std::vector<StreamMessage::Level> levels;
    if (!list.is_array()) return levels;
    for (const json::value& entry : list.as_array()) {
        if (!entry.is_array() || entry.as_array().size() < 2) continue;
        const json::array& fields = entry.as_array();
        if (!fields[0].is_string() || !fields[1].is_string()) continue;
        levels.push_back({std::string(fields[0].as_string()), std::string(fields[1].as_string())});
    }
    return levels;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string KeyOf(BookSide side, const std::string& price) { return PriceLevelKey(side, Number(price), 10); }

UpstreamEntry Entry(BookSide side, const std::string& price, const std::string& volume) {
    return {KeyOf(side, price), side, Number(price), Number(volume)};
}

}  // namespace

StreamMessage ParseStreamMessage(const std::string& text) {
    StreamMessage message;
    json::error_code error;
    json::value root = json::parse(text, error);
    if (error) return message;
    if (root.is_object()) {
        const json::object& object = root.as_object();
        const json::value* event = object.if_contains("event");
        if (!event || !event->is_string()) return message;
        if (event->as_string() == "heartbeat") message.kind = StreamMessage::Kind::Heartbeat;
        if (event->as_string() == "subscriptionStatus") {
            const json::value* status = object.if_contains("status");
            const json::value* pair = object.if_contains("pair");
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
    if (!parts.back().is_string() || !parts[parts.size() - 2].is_string()) return message;
    if (std::string(parts[parts.size() - 2].as_string()).rfind("book", 0) != 0) return message;
    message.pair = std::string(parts.back().as_string());
    for (std::size_t i = 1; i + 2 < parts.size(); ++i) {
        if (!parts[i].is_object()) continue;
        const json::object& book = parts[i].as_object();
        if (const json::value* as = book.if_contains("as")) {
            message.kind = StreamMessage::Kind::Snapshot;
            message.asks = Levels(*as);
        }
        if (const json::value* bs = book.if_contains("bs")) {
            message.kind = StreamMessage::Kind::Snapshot;
            message.bids = Levels(*bs);
        }
        if (const json::value* a = book.if_contains("a")) {
            message.kind = StreamMessage::Kind::Update;
            for (auto& level : Levels(*a)) message.asks.push_back(level);
        }
        if (const json::value* b = book.if_contains("b")) {
            message.kind = StreamMessage::Kind::Update;
            for (auto& level : Levels(*b)) message.bids.push_back(level);
        }
        if (const json::value* c = book.if_contains("c"); c && c->is_string()) {
            message.hasChecksum = true;
            message.checksum = static_cast<uint32_t>(std::strtoul(std::string(c->as_string()).c_str(), nullptr, 10));
        }
    }
    return message;
}

std::string SubscribeText(const std::string& pair, int depth, bool subscribe) {
    json::object request;
    request["event"] = subscribe ? "subscribe" : "unsubscribe";
    request["pair"] = json::array{json::value(pair)};
    request["subscription"] = json::object{{"name", "book"}, {"depth", depth}};
    return json::serialize(request);
}

DepthEvent StreamBook::ApplySnapshot(const StreamMessage& snapshot) {
    asks_.clear();
    bids_.clear();
    pair_ = snapshot.pair;
    for (const auto& level : snapshot.asks) asks_[Number(level.price)] = {level.price, level.volume};
    for (const auto& level : snapshot.bids) bids_[Number(level.price)] = {level.price, level.volume};
    while (static_cast<int>(asks_.size()) > depth_) asks_.erase(std::prev(asks_.end()));
    while (static_cast<int>(bids_.size()) > depth_) bids_.erase(std::prev(bids_.end()));
    DepthEvent reset;
    reset.kind = DepthEvent::Kind::Reset;
    reset.instrument = pair_;
    for (const auto& [price, level] : asks_) reset.entries.push_back(Entry(BookSide::Ask, level.price, level.volume));
    for (const auto& [price, level] : bids_) reset.entries.push_back(Entry(BookSide::Bid, level.price, level.volume));
    return reset;
}

std::vector<DepthEvent> StreamBook::ApplyUpdate(const StreamMessage& update, bool& checksumOk) {
    std::vector<DepthEvent> events;
    auto emit = [&](DepthEvent::Kind kind, BookSide side, const std::string& price, const std::string& volume) {
        DepthEvent event;
        event.kind = kind;
        event.instrument = update.pair;
        event.entries.push_back(Entry(side, price, volume));
        events.push_back(std::move(event));
    };
    auto apply = [&](auto& book, BookSide side, const std::vector<StreamMessage::Level>& levels) {
        for (const auto& level : levels) {
            const double price = Number(level.price);
            if (Number(level.volume) == 0) {
                if (book.erase(price)) emit(DepthEvent::Kind::Remove, side, level.price, level.volume);
            } else {
                book[price] = {level.price, level.volume};
                emit(DepthEvent::Kind::Upsert, side, level.price, level.volume);
            }
        }
        // Levels pushed past the depth: the stream sends no removal for them.
        while (static_cast<int>(book.size()) > depth_) {
            auto last = std::prev(book.end());
            emit(DepthEvent::Kind::Remove, side, last->second.price, "0");
            book.erase(last);
        }
    };
    apply(asks_, BookSide::Ask, update.asks);
    apply(bids_, BookSide::Bid, update.bids);
    checksumOk = !update.hasChecksum || Checksum() == update.checksum;
    return events;
}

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
