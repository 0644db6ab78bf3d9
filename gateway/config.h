#pragma once
// The gateway's one configuration file, INI style:
//
//   [listen]
//   address = 127.0.0.1        ; where panels connect
//   port = 7001
//   subscribe_timeout_ms = 5000  ; a panel must name its symbol within this
//   backlog_limit_ms = 10000   ; a panel that stays backed up this long is dropped
//   linger_s = 30              ; an upstream subscription outlives its last panel this long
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
// "#" or ";" starts a comment line; " #" ends a value and starts a comment.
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
    std::map<std::string, SymbolRoute> symbols;  // by panel symbol
    std::map<std::string, SourceConfig> sources;  // by name
};

// Reads and checks a configuration text. On a fault returns false and puts
// one line per fault into `errors` (with the line number); a credential's
// value never appears in an error.
bool ParseGatewayConfig(const std::string& text, GatewayConfig& config, std::vector<std::string>& errors);
bool LoadGatewayConfig(const std::string& path, GatewayConfig& config, std::vector<std::string>& errors);

// A whole decimal integer from `low` to `high`; false, leaving `value` alone, otherwise.
bool ReadSettingInt(const std::string& text, int low, int high, int& value);

// Whether a key's value is a secret that must never be logged or printed.
bool IsCredentialKey(const std::string& key);
