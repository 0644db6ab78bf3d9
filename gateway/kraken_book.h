#pragma once
// The exchange stream's book (the public book channel of the exchange's
// WebSocket API, version 1): price levels as the exchange's decimal strings,
// kept to the subscribed depth, and the CRC32 checksum of the top ten levels a
// side that every update carries. Pure logic: the stream source feeds it the
// messages' texts.
//
// Inputs are read exactly as the exchange defines them: prices and volumes are
// plain decimals ("45285.2", "0.00100000": digits, an optional point and
// digits), a level is keyed by its price's exact decimal value (so "1.10" and
// "1.1" are one level, and levels that differ in any decimal are two), and the
// checksum is the decimal text of a 32-bit value or such an integer as a JSON
// number. A book message that says anything else is Malformed: the source
// drops it and resynchronises.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gateway/depth_events.h"

// CRC32 (the zip polynomial) of `text`.
uint32_t Crc32(const std::string& text);

// A price or volume as the checksum takes it: the decimal point and the
// leading zeros dropped ("0.05000" -> "5000").
std::string ChecksumDigits(const std::string& decimal);

// A plain decimal's value as a canonical text: no leading zeros before the
// point, no trailing zeros after it ("0045.10" -> "45.1", "0.000" -> "0");
// empty when `text` is no plain decimal.
std::string CanonicalDecimal(const std::string& text);

// Orders canonical decimals by value.
struct DecimalLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
struct DecimalGreater {
    bool operator()(const std::string& a, const std::string& b) const { return DecimalLess()(b, a); }
};

// What one message of the stream is.
struct StreamMessage {
    enum class Kind { Other, Snapshot, Update, Subscribed, SubscribeError, Heartbeat, Malformed } kind = Kind::Other;
    std::string pair;
    struct Level {
        std::string price, volume;
    };
    std::vector<Level> asks, bids;  // in the order of the message
    bool hasChecksum = false;
    uint32_t checksum = 0;
    std::string error;  // SubscribeError; Malformed: what does not parse
    bool snapshot = false;  // Malformed: it was a snapshot (pair empty: the frame names none)
};

// Reads one text frame: Kind::Other for what the gateway does not use,
// Kind::Malformed for a book message, or text that is not JSON, that does not
// read exactly.
StreamMessage ParseStreamMessage(const std::string& text);

// The subscription and unsubscription texts for one pair.
std::string SubscribeText(const std::string& pair, int depth, bool subscribe = true);

class StreamBook {
public:
    explicit StreamBook(int depth = 10) : depth_(depth) {}

    // A snapshot replaces the book; the Reset event lists every level.
    DepthEvent ApplySnapshot(const StreamMessage& snapshot);
    // An update changes levels (volume 0 removes), trims the book to the
    // depth, and returns the events, in order. `checksumOk` says whether the
    // book now matches the update's checksum (true when it carries none).
    std::vector<DepthEvent> ApplyUpdate(const StreamMessage& update, bool& checksumOk);

    uint32_t Checksum() const;
    bool Empty() const { return asks_.empty() && bids_.empty(); }

    // Levels by canonical price, each with the exchange's strings.
    struct Level {
        std::string price, volume;
    };
    const std::map<std::string, Level, DecimalLess>& Asks() const { return asks_; }
    const std::map<std::string, Level, DecimalGreater>& Bids() const { return bids_; }

private:
    std::map<std::string, Level, DecimalLess> asks_;     // lowest first
    std::map<std::string, Level, DecimalGreater> bids_;  // highest first
    int depth_;
    std::string pair_;
};
