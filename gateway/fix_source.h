#pragma once
// A FIX 4.4 market data venue as a depth source (QuickFIX initiator).
//
// Per subscribed instrument one MarketDataRequest (35=V: snapshot and
// incremental updates, full depth, bids and offers). A full refresh (W) is a
// Reset; incremental refreshes (X) carry New, Change and Delete. With
// `book = entries` the venue names its entries by MDEntryID (a Change may move
// an entry to a new id through MDEntryRefID); with `book = levels` entries are
// keyed by side and price. A MarketDataRequestReject (Y) is logged with its
// reason and leaves that instrument's book empty. Every logon resets the
// sequence numbers and subscribes again; after a drop the books are kept for
// `stale_after_ms` (default 3000), then emptied until a new snapshot comes.
//
// Keys of its [source NAME] section: host, port, sender_comp_id,
// target_comp_id, and optionally username, password (sent in the Logon only,
// never logged), heartbeat_s (30), reconnect_s (5), book (entries),
// stale_after_ms (3000), dictionary (the FIX 4.4 subset shipped beside the
// gateway).
#include <memory>
#include <string>
#include <vector>

#include "gateway/config.h"
#include "gateway/depth_events.h"

std::unique_ptr<DepthSource> MakeFixSource(const SourceConfig& source, const GatewayConfig& config,
                                           std::vector<std::string>& errors);

// Where the FIX 4.4 subset is when the configuration names none.
std::string DefaultFixDictionary();
