/*
 * Turns the gateway's sectioned key = value text into a GatewayConfig and collects every fault it
 * finds instead of stopping at the first. One pass over the lines stores values and reports faults
 * with their line number; checks that need the whole file, such as a symbol's source or the keys a
 * source type allows, follow after it, so sections may stand in any order. Loading from a path
 * adds one step to parsing: relative file names in source sections are tied to the configuration's
 * own folder.
 */
#include "gateway/config.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Also strips the carriage return that getline leaves on lines ending in CR LF. Text of blanks
// alone gives an empty string.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) return "";
    std::size_t end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

// Each source type and the keys its section may hold.
struct SourceType {
    const char* type;
    std::set<std::string> keys;
};
// A new source type or key must be entered here, or ParseGatewayConfig reports it as unknown.
const SourceType kSourceTypes[] = {
    {"replay", {"type", "file", "speed", "loop"}},
    {"fix",
     {"type", "host", "port", "sender_comp_id", "target_comp_id", "username", "password", "dictionary", "heartbeat_s",
      "reconnect_s", "stale_after_ms", "book"}},
    {"exchange", {"type", "url", "depth", "resync_ms", "reconnect_s"}},
};

// The pointer leads into the constant table, so it stays valid; null means the type is unknown, as
// it is for a section without a type line.
const SourceType* FindSourceType(const std::string& type) {
    for (const SourceType& known : kSourceTypes) {
        if (type == known.type) return &known;
    }
    return nullptr;
}

}  // namespace

// The whole text must be one number within low and high, both included: "12x" stops early at the x
// and "" does not parse, so both fail. On failure value keeps what it had, which leaves a default
// in place.
bool ReadSettingInt(const std::string& text, int low, int high, int& value) {
    int parsed = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    if (parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool ReadSettingNumber(const std::string& text, double low, double high, double& value) {
    // Refuses every minus sign up front, so "-0" fails even where low is 0.
    if (text.empty() || text[0] == '-') return false;
    double parsed = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    // from_chars also reads "inf" and "nan", and a nan would slip through both range comparisons,
    // since they are false for it.
    if (!std::isfinite(parsed) || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool ReadIPv4Address(const std::string& text, uint32_t& networkOrder) {
    in_addr address{};
    // inet_pton stops at the first zero byte, so without this search an address followed by a zero
    // and more text would be accepted.
    if (text.find('\0') != std::string::npos || inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    networkOrder = address.s_addr;
    return true;
}

// The fallback stands in only for an absent key; a key given with nothing after the = yields the
// empty string.
std::string SourceConfig::Get(const std::string& key, const std::string& fallback) const {
    auto found = values.find(key);
    return found == values.end() ? fallback : found->second;
}

// Matches the words anywhere in the name and in lower case only, so any name that merely contains
// "key" counts as well.
bool IsCredentialKey(const std::string& key) {
    for (const char* word : {"password", "secret", "token", "key"}) {
        if (key.find(word) != std::string::npos) return true;
    }
    return false;
}

// Returns true when this call added no error; entries already in errors do not count. On false,
// config still holds whatever could be read, so the caller must look at the result before using
// it.
bool ParseGatewayConfig(const std::string& text, GatewayConfig& config, std::vector<std::string>& errors) {
    const std::size_t errorsBefore = errors.size();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // None and Unknown differ in what follows: a key before any header is a fault of its own,
    // while keys under a bad header are skipped because the header was already reported.
    enum class Section { None, Listen, Symbol, Source, Unknown } section = Section::None;
    std::string name;
    auto fault = [&](const std::string& what) { errors.push_back("line " + std::to_string(number) + ": " + what); };

    std::map<std::string, int> sectionLines;                   // "symbol EURUSD" -> its header's line
    std::map<std::string, std::map<std::string, int>> keyLines;  // the same -> key -> its line
    std::string sectionId;
    std::map<std::string, std::map<std::string, int>> sourceKeyLines;  // source -> key -> line

    while (std::getline(lines, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            section = Section::Unknown;  // until the header proves good
            if (line.back() != ']') {
                fault("a section header must end with ]");
                continue;
            }
            // The line starts with [ and ends with ], so it has at least two characters and the
            // length cannot wrap. "[ symbol  EURUSD ]" gives the kind "symbol" and the name
            // "EURUSD".
            std::string header = Trim(line.substr(1, line.size() - 2));
            std::size_t blank = header.find_first_of(" \t");
            std::string kind = header.substr(0, blank);
            name = blank == std::string::npos ? "" : Trim(header.substr(blank));
            Section found = Section::Unknown;
            if (kind == "listen" && name.empty()) found = Section::Listen;
            else if (kind == "symbol" && !name.empty()) found = Section::Symbol;
            else if (kind == "source" && !name.empty()) found = Section::Source;
            if (found == Section::Unknown) {
                fault("unknown section [" + header + "]");
                continue;
            }
            sectionId = name.empty() ? kind : kind + " " + name;
            // emplace leaves an existing entry alone, so first->second is still the earlier
            // header's line for the message.
            auto [first, added] = sectionLines.emplace(sectionId, number);
            if (!added) {
                // Its keys are skipped: they would only repeat the first section's.
                fault("[" + sectionId + "] is given twice (first on line " + std::to_string(first->second) + ")");
                continue;
            }
            section = found;
            if (section == Section::Symbol) {
                if (name.size() > 6) fault("panel symbol \"" + name + "\" is longer than the six characters a panel sends");
                // Creates the route even if no key follows, so that the checks after the loop can
                // report what an empty section lacks.
                config.symbols[name];
            } else if (section == Section::Source) {
                config.sources[name].name = name;
            }
            continue;
        }
        // Splits at the first =, so a value may contain more of them.
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            fault("expected key = value");
            continue;
        }
        std::string key = Trim(line.substr(0, equals));
        std::string value = line.substr(equals + 1);
        // A # with no blank before it belongs to the value: "ab#c # note" becomes "ab#c".
        std::size_t comment = value.find(" #");
        if (comment == std::string::npos) comment = value.find("\t#");
        if (comment != std::string::npos) value.erase(comment);  // a blank and "#" start a comment
        value = Trim(value);
        if (section == Section::None) {
            fault("\"" + key + "\" stands before any section");
            continue;
        }
        if (section == Section::Unknown) continue;  // its header's fault is reported
        if (key.empty()) {
            fault("a key is missing before =");
            continue;
        }
        // The first value of a repeated key stays in force; the later one is reported and dropped.
        auto [first, added] = keyLines[sectionId].emplace(key, number);
        if (!added) {
            fault("\"" + key + "\" is given twice in [" + sectionId + "] (first on line " + std::to_string(first->second) +
                  ")");
            continue;
        }
        switch (section) {
            case Section::None:
            case Section::Unknown: break;
            case Section::Listen: {
                bool ok = true;
                bool known = true;
                if (key == "address") {
                    // Converted only to test it; the configuration keeps the address as text.
                    uint32_t address = 0;
                    ok = ReadIPv4Address(value, address);
                    if (ok) config.address = value;
                } else if (key == "port") ok = ReadSettingInt(value, 1, 65535, config.port);
                else if (key == "subscribe_timeout_ms") ok = ReadSettingInt(value, 1, 600000, config.subscribeTimeoutMs);
                else if (key == "backlog_limit_ms") ok = ReadSettingInt(value, 1, 600000, config.backlogLimitMs);
                else if (key == "linger_s") ok = ReadSettingInt(value, 0, 86400, config.lingerSeconds);
                else if (key == "max_sessions") ok = ReadSettingInt(value, 0, 1000000, config.maxSessions);
                else if (key == "max_sessions_per_address")
                    ok = ReadSettingInt(value, 0, 1000000, config.maxSessionsPerAddress);
                else if (key == "listen_backlog") ok = ReadSettingInt(value, 1, 65535, config.listenBacklog);
                else known = false;
                if (!known) fault("unknown key \"" + key + "\" in [listen]");
                else if (!ok && key == "address") fault("address \"" + value + "\" is not an IPv4 address");
                else if (!ok) fault("bad value for \"" + key + "\"");
                break;
            }
            case Section::Symbol: {
                SymbolRoute& route = config.symbols[name];
                // Whether that source exists is not checked yet, as its section may come further
                // down.
                if (key == "source") route.source = value;
                else if (key == "instrument") route.instrument = value;
                else if (key == "digits") {
                    if (!ReadSettingInt(value, 0, 10, route.digits)) fault("digits must be 0 to 10");
                } else fault("unknown key \"" + key + "\" in [symbol " + name + "]");
                break;
            }
            case Section::Source: {
                SourceConfig& source = config.sources[name];
                if (key == "type") source.type = value;
                // Stored without judging the key, because the type line that decides which keys
                // are allowed may still follow. The line number is kept for that later check.
                source.values[key] = value;
                sourceKeyLines[name][key] = number;
                break;
            }
        }
    }

    // The reader above accepts nothing below 1, so a 0 here was never replaced by a port from the
    // file.
    if (config.port == 0) errors.push_back("[listen] needs a port");
    for (const auto& [sourceName, source] : config.sources) {
        const SourceType* type = FindSourceType(source.type);
        if (!type) {
            errors.push_back("[source " + sourceName + "] has no known type (replay, fix or exchange)");
            // Without a known type there is no set of keys to hold this section's keys against.
            continue;
        }
        for (const auto& [key, keyLine] : sourceKeyLines[sourceName]) {
            // A key known to another type is still a fault here: "loop" suits a replay source but
            // is reported for a fix one.
            if (type->keys.count(key) == 0)
                errors.push_back("line " + std::to_string(keyLine) + ": unknown key \"" + key + "\" for a " +
                                 source.type + " source");
        }
    }
    for (const auto& [symbol, route] : config.symbols) {
        if (route.instrument.empty()) errors.push_back("[symbol " + symbol + "] needs an instrument");
        if (config.sources.count(route.source) == 0)
            errors.push_back("[symbol " + symbol + "] names source \"" + route.source + "\", which has no section");
    }
    if (config.symbols.empty()) errors.push_back("no [symbol ...] section: the gateway would serve nothing");
    return errors.size() == errorsBefore;
}

bool LoadGatewayConfig(const std::string& path, GatewayConfig& config, std::vector<std::string>& errors) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        errors.push_back("cannot read " + path);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // The paths below are adjusted even when parsing failed; the result is only handed back at the
    // end.
    bool ok = ParseGatewayConfig(text.str(), config, errors);
    std::size_t slash = path.rfind('/');
    // A path without a slash lies in the working folder, where relative names already lead to the
    // right place.
    if (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash + 1);
        for (auto& [name, source] : config.sources) {
            for (const char* key : {"file", "dictionary"}) {
                auto found = source.values.find(key);
                // Absolute and empty values stay as they are. With the configuration at
                // /etc/q/a.conf, "x.xml" becomes "/etc/q/x.xml".
                if (found != source.values.end() && !found->second.empty() && found->second[0] != '/')
                    found->second = folder + found->second;
            }
        }
    }
    return ok;
}
