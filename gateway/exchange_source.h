#pragma once
// A public exchange stream as a depth source: the book channel of the
// exchange's WebSocket API (version 1), over TLS for wss:// addresses.
//
// Every subscribed pair gets a snapshot, then updates; each update's checksum
// is checked against the book kept here. A checksum mismatch, or a lost
// connection (a gap: the stream has no sequence numbers), starts a resync: the
// pair is subscribed again and its new snapshot is diffed against the old book
// by the gateway, so levels that did not change cause no message. A resync
// that takes longer than `resync_ms` empties the book until the snapshot comes.
//
// Keys of its [source NAME] section: url (wss://ws.example.com or
// ws://127.0.0.1:PORT/path), depth (10), resync_ms (3000), reconnect_s (2).
#include <memory>
#include <string>
#include <vector>

#include "gateway/config.h"
#include "gateway/depth_events.h"

std::unique_ptr<DepthSource> MakeExchangeSource(const SourceConfig& source, std::vector<std::string>& errors);

struct StreamAddress {
    bool tls = false;
    std::string host, port, target;
};
// Splits a ws:// or wss:// address; false when it is neither.
bool ParseStreamAddress(const std::string& url, StreamAddress& address);
