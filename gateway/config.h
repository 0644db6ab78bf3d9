#pragma once
// The gateway's one configuration file, INI style:
//
//   [listen]
//   address = 127.0.0.1        ; where panels connect (an IPv4 address)
//   port = 7001
//   subscribe_timeout_ms = 5000  ; a panel must name its symbol within this
//   backlog_limit_ms = 10000   ; a panel that stays backed up this long is dropped
//   linger_s = 30              ; an upstream subscription outlives its last panel this long
//   max_sessions = 0           ; panels served at once (0: as many as the descriptors allow)
//   max_sessions_per_address = 0  ; panels served at once from one IP address (0: no limit)
//   listen_backlog = 1024      ; connections the kernel queues before the gateway takes them
//
//   [symbol EURUSD]            ; the panel's symbol (its first six characters)
//   source = venue             ; a [source NAME] section
//   instrument = EUR/USD       ; the source's name for it
//   digits = 5                 ; decimals of the prices sent to the panel
//
//   [source venue]
//   type = replay | fix | exchange
//   ...                        ; the type's own keys; `password` and other
//                              ; credentials are never logged or printed
//
// "#" or ";" starts a comment line; a blank or a tab and "#" end a value and start a comment.
// A section or a key given twice is a fault, and so is a key the section's
// kind (or the source's type) does not know. A relative `file` or
// `dictionary` of a source is read from the configuration file's folder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SymbolRoute {
    std::string source;
    std::string instrument;
    int digits = 5;
};

struct SourceConfig {
    std::string name;
    std::string type;
    std::map<std::string, std::string> values;  // every key of the section

    // The value of `key`, or `fallback`.
    std::string Get(const std::string& key, const std::string& fallback = "") const;
};

struct GatewayConfig {
    std::string address = "127.0.0.1";
    int port = 0;
    int subscribeTimeoutMs = 5000;
    int backlogLimitMs = 10000;
    int lingerSeconds = 30;
    int maxSessions = 0;             // 0: as many as the descriptor limit allows
    int maxSessionsPerAddress = 0;   // 0: no limit per address
    int listenBacklog = 1024;
    std::map<std::string, SymbolRoute> symbols;  // by panel symbol
    std::map<std::string, SourceConfig> sources;  // by name
};

// Reads and checks a configuration text, in one pass: every fault is found,
// one line per fault into `errors` (with the line number where it has one);
// a credential's value never appears in an error. Returns errors.empty().
// The checks of a source's own values (a replay's speed, a FIX venue's port)
// are MakeSources', which --check and the real start both run.
bool ParseGatewayConfig(const std::string& text, GatewayConfig& config, std::vector<std::string>& errors);
// Reads the file and parses it; a relative `file` or `dictionary` of a
// source is made relative to the file's folder.
bool LoadGatewayConfig(const std::string& path, GatewayConfig& config, std::vector<std::string>& errors);

// A whole decimal integer from `low` to `high`; false, leaving `value` alone, otherwise.
bool ReadSettingInt(const std::string& text, int low, int high, int& value);
// A plain finite decimal number ("1", "0.5", "2e3"; no sign, no blank) from
// `low` to `high`; false, leaving `value` alone, otherwise.
bool ReadSettingNumber(const std::string& text, double low, double high, double& value);
// A dotted IPv4 address, as the listening socket takes it (network byte order).
bool ReadIPv4Address(const std::string& text, uint32_t& networkOrder);

// Whether a key's value is a secret that must never be logged or printed.
bool IsCredentialKey(const std::string& key);
