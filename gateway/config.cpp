#include "gateway/config.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) return "";
    std::size_t end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

const char* const kSourceTypes[] = {"replay", "fix", "exchange"};

}  // namespace

bool ReadSettingInt(const std::string& text, int low, int high, int& value) {
    int parsed = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    if (parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

std::string SourceConfig::Get(const std::string& key, const std::string& fallback) const {
    auto found = values.find(key);
    return found == values.end() ? fallback : found->second;
}

bool IsCredentialKey(const std::string& key) {
    for (const char* word : {"password", "secret", "token", "key"}) {
        if (key.find(word) != std::string::npos) return true;
    }
    return false;
}

bool ParseGatewayConfig(const std::string& text, GatewayConfig& config, std::vector<std::string>& errors) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    enum class Section { None, Listen, Symbol, Source, Unknown } section = Section::None;
    std::string name;
    auto fault = [&](const std::string& what) { errors.push_back("line " + std::to_string(number) + ": " + what); };

    while (std::getline(lines, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                fault("a section header must end with ]");
                section = Section::Unknown;
                continue;
            }
            std::string header = Trim(line.substr(1, line.size() - 2));
            std::size_t blank = header.find(' ');
            std::string kind = header.substr(0, blank);
            name = blank == std::string::npos ? "" : Trim(header.substr(blank));
            if (kind == "listen" && name.empty()) {
                section = Section::Listen;
            } else if (kind == "symbol" && !name.empty()) {
                if (name.size() > 6) fault("panel symbol \"" + name + "\" is longer than the six characters a panel sends");
                section = Section::Symbol;
                config.symbols[name];
            } else if (kind == "source" && !name.empty()) {
                section = Section::Source;
                config.sources[name].name = name;
            } else {
                fault("unknown section [" + header + "]");
                section = Section::Unknown;
            }
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            fault("expected key = value");
            continue;
        }
        std::string key = Trim(line.substr(0, equals));
        std::string value = line.substr(equals + 1);
        std::size_t comment = value.find(" #");
        if (comment != std::string::npos) value.erase(comment);  // a blank and "#" start a comment
        value = Trim(value);
        switch (section) {
            case Section::None: fault("\"" + key + "\" stands before any section"); break;
            case Section::Unknown: break;
            case Section::Listen: {
                bool ok = true;
                if (key == "address") config.address = value;
                else if (key == "port") ok = ReadSettingInt(value, 1, 65535, config.port);
                else if (key == "subscribe_timeout_ms") ok = ReadSettingInt(value, 1, 600000, config.subscribeTimeoutMs);
                else if (key == "backlog_limit_ms") ok = ReadSettingInt(value, 1, 600000, config.backlogLimitMs);
                else if (key == "linger_s") ok = ReadSettingInt(value, 0, 86400, config.lingerSeconds);
                else fault("unknown key \"" + key + "\" in [listen]");
                if (!ok) fault("bad value for \"" + key + "\"");
                break;
            }
            case Section::Symbol: {
                SymbolRoute& route = config.symbols[name];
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
                source.values[key] = value;
                break;
            }
        }
    }

    if (config.port == 0) errors.push_back("[listen] needs a port");
    for (const auto& [sourceName, source] : config.sources) {
        bool known = false;
        for (const char* type : kSourceTypes) known = known || source.type == type;
        if (!known) errors.push_back("[source " + sourceName + "] has no known type (replay, fix or exchange)");
    }
    for (const auto& [symbol, route] : config.symbols) {
        if (route.instrument.empty()) errors.push_back("[symbol " + symbol + "] needs an instrument");
        if (config.sources.count(route.source) == 0)
            errors.push_back("[symbol " + symbol + "] names source \"" + route.source + "\", which has no section");
    }
    if (config.symbols.empty()) errors.push_back("no [symbol ...] section: the gateway would serve nothing");
    return errors.empty();
}

bool LoadGatewayConfig(const std::string& path, GatewayConfig& config, std::vector<std::string>& errors) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        errors.push_back("cannot read " + path);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseGatewayConfig(text.str(), config, errors);
}
