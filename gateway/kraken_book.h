#pragma once
// The exchange stream's book (the public book channel of the exchange's
// WebSocket API, version 1): price levels as the exchange's decimal strings,
// kept to the subscribed depth, and the CRC32 checksum of the top ten levels a
// side that every update carries. Pure logic: the stream source feeds it the
// messages' texts.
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

// What one message of the stream is.
struct StreamMessage {
    enum class Kind { Other, Snapshot, Update, Subscribed, SubscribeError, Heartbeat } kind = Kind::Other;
    std::string pair;
    struct Level {
        std::string price, volume;
    };
    std::vector<Level> asks, bids;  // in the order of the message
    bool hasChecksum = false;
    uint32_t checksum = 0;
    std::string error;  // SubscribeError
};

// Reads one text frame; Kind::Other for what the gateway does not use, or
// for text that is not the stream's JSON.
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

private:
    // Levels by price (as a number, for order), each with its strings.
    struct Level {
        std::string price, volume;
    };
    std::map<double, Level> asks_;                          // lowest first
    std::map<double, Level, std::greater<double>> bids_;    // highest first
    int depth_;
    std::string pair_;
};
