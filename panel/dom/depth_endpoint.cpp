/*
 * Builds the feed's connection target and its first bytes as plain values, without touching a
 * socket.
 */
#include "panel/dom/depth_endpoint.h"

DepthEndpoint MakeDepthEndpoint(const std::string& host, int32_t port) {
    DepthEndpoint endpoint;
    if (host.size() > DepthEndpoint::kMaxHost) return endpoint;
    endpoint.host = host;
    // 65536 masks to 0, which Usable rejects; 65537 masks to 1.
    endpoint.port = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
    return endpoint;
}

std::string SubscriptionBytes(const std::string& symbol) {
    std::string bytes = symbol.substr(0, kSubscriptionSymbolLength);
    bytes += '\0';
    return bytes;
}
