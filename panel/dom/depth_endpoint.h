#pragma once
// Where the depth feed connects and what it sends first. Pure logic.
#include <cstddef>
#include <cstdint>
#include <string>

// The depth feed server named on the panel's command line.
struct DepthEndpoint {
    // The host buffer holds 31 characters and a terminator.
    static constexpr std::size_t kMaxHost = 31;

    std::string host;  // a host name or a dotted address
    uint16_t port = 0;

    // Without an endpoint the feed never tries to connect.
    bool Usable() const { return port != 0 && !host.empty(); }
};

// The endpoint for the command line's depth port and host. Only the port's
// low 16 bits count; when they are 0 there is no endpoint. A host longer than
// kMaxHost is refused, which leaves no endpoint either: cut to 31 characters
// it would name some other machine, so no connection is ever attempted.
DepthEndpoint MakeDepthEndpoint(const std::string& host, int32_t port);

// Characters of the symbol that the subscription carries.
constexpr std::size_t kSubscriptionSymbolLength = 6;

// The subscription sent after every connection: the symbol's first six
// characters and one zero byte.
std::string SubscriptionBytes(const std::string& symbol);
