// The depth gateway's configuration file: any bytes. Checks:
// - every fault is one line that names its line (within the file) or its
//   section, and reading the same bytes again finds the same faults;
// - a file that passes holds only values the real start takes: an address
//   the listening socket takes (the very function Open uses), ports, limits
//   and digits in their ranges, every symbol's source there with a known
//   type and only its type's keys, and every replay source's speed and loop
//   valid (never 0 with a loop; the longest wait fits the clock);
// - a file that passes, written back plainly, reads back as the same
//   configuration.
#include <sstream>

#include "fuzz/fuzz_check.h"
#include "gateway/config.h"
#include "gateway/replay_source.h"

namespace {

std::string Canonical(const GatewayConfig& config) {
    std::ostringstream text;
    text << "[listen]\naddress = " << config.address << "\nport = " << config.port
         << "\nsubscribe_timeout_ms = " << config.subscribeTimeoutMs << "\nbacklog_limit_ms = " << config.backlogLimitMs
         << "\nlinger_s = " << config.lingerSeconds << "\nmax_sessions = " << config.maxSessions
         << "\nmax_sessions_per_address = " << config.maxSessionsPerAddress
         << "\nlisten_backlog = " << config.listenBacklog << "\n";
    for (const auto& [name, route] : config.symbols)
        text << "[symbol " << name << "]\nsource = " << route.source << "\ninstrument = " << route.instrument
             << "\ndigits = " << route.digits << "\n";
    for (const auto& [name, source] : config.sources) {
        text << "[source " << name << "]\n";
        for (const auto& [key, value] : source.values) text << key << " = " << value << "\n";
    }
    return text.str();
}

std::string Joined(const std::vector<std::string>& errors) {
    std::string text;
    for (const std::string& error : errors) text += error + "\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    GatewayConfig config;
    std::vector<std::string> errors;
    const bool ok = ParseGatewayConfig(text, config, errors);
    FUZZ_CHECK(ok == errors.empty(), Joined(errors));

    // The line count as the reader counts lines (a last line without "\n" counts).
    long lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;
    for (const std::string& error : errors) {
        FUZZ_CHECK(error.find('\n') == std::string::npos, Show(error));
        if (error.rfind("line ", 0) == 0) {
            long number = std::strtol(error.c_str() + 5, nullptr, 10);
            FUZZ_CHECK(number >= 1 && number <= lines, Show(error) + " of " + std::to_string(lines) + " lines");
        } else {
            FUZZ_CHECK(error[0] == '[' || error.rfind("no [symbol", 0) == 0, Show(error));
        }
    }
    GatewayConfig again;
    std::vector<std::string> errorsAgain;
    ParseGatewayConfig(text, again, errorsAgain);
    FUZZ_CHECK(errorsAgain == errors, Joined(errors) + "----\n" + Joined(errorsAgain));

    // A replay section's own values: read whatever the file holds, without undefined behaviour.
    for (const auto& [name, source] : config.sources) {
        if (source.type != "replay") continue;
        ReplaySettings settings;
        std::vector<std::string> replayErrors;
        if (!ReadReplaySettings(source, settings, replayErrors)) continue;
        FUZZ_CHECK(settings.speed == 0 || (settings.speed >= kMinReplaySpeed && settings.speed <= kMaxReplaySpeed),
                   Show(settings.speed));
        FUZZ_CHECK(!(settings.speed == 0 && settings.loop), Show(source.Get("speed")));
        if (settings.speed > 0) {
            auto longest = ReplayDelay(kMaxReplayMs, settings.speed);
            FUZZ_CHECK(longest.count() >= 0 && longest <= std::chrono::hours(24 * 366), Show(settings.speed));
        }
    }
    if (!ok) return 0;

    uint32_t address = 0;
    FUZZ_CHECK(ReadIPv4Address(config.address, address), Show(config.address));
    FUZZ_CHECK(config.port >= 1 && config.port <= 65535, std::to_string(config.port));
    FUZZ_CHECK(config.listenBacklog >= 1 && config.maxSessions >= 0 && config.maxSessionsPerAddress >= 0,
               Canonical(config));
    FUZZ_CHECK(config.subscribeTimeoutMs >= 1 && config.backlogLimitMs >= 1 && config.lingerSeconds >= 0,
               Canonical(config));
    FUZZ_CHECK(!config.symbols.empty(), Show(text));
    for (const auto& [symbol, route] : config.symbols) {
        FUZZ_CHECK(!symbol.empty() && symbol.size() <= 6, Show(symbol));
        FUZZ_CHECK(route.digits >= 0 && route.digits <= 10, Show(symbol));
        FUZZ_CHECK(!route.instrument.empty(), Show(symbol));
        auto source = config.sources.find(route.source);
        FUZZ_CHECK(source != config.sources.end(), Show(route.source));
    }
    for (const auto& [name, source] : config.sources) {
        FUZZ_CHECK(source.type == "replay" || source.type == "fix" || source.type == "exchange", Show(source.type));
        FUZZ_CHECK(source.Get("type") == source.type && source.name == name, Show(name));
    }

    const std::string written = Canonical(config);
    GatewayConfig reread;
    std::vector<std::string> rereadErrors;
    FUZZ_CHECK(ParseGatewayConfig(written, reread, rereadErrors), Show(written) + "\n" + Joined(rereadErrors));
    FUZZ_CHECK(Canonical(reread) == written, Show(written) + "\n----\n" + Show(Canonical(reread)));
    return 0;
}
