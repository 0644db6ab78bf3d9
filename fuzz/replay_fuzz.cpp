// The depth gateway's replay recordings: any bytes. Checks:
// - each line that is neither blank nor a comment is either played or named
//   in exactly one fault (up to the bound on faults, then one more line
//   counts the rest), and each fault names a line of the file;
// - a played line has a time from 0 to kMaxReplayMs, never earlier than the
//   line before, one word for its instrument, finite prices and volumes of
//   0 or more, and as many entries as its kind has;
// - the wait before each line, at the slowest, a middle and the fastest
//   speed, is never negative, never shrinks from one line to the next and
//   fits the clock (no overflow in the conversion: UBSan stops the run);
// - the played lines, written back plainly, read back the same.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "fuzz/fuzz_check.h"
#include "gateway/replay_source.h"

namespace {

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Written(const std::vector<ReplayLine>& lines) {
    std::string text;
    for (const ReplayLine& line : lines) {
        text += std::to_string(line.atMs) + " " + line.event.instrument + " ";
        const DepthEvent& event = line.event;
        switch (event.kind) {
            case DepthEvent::Kind::Reset:
                text += "reset";
                break;
            case DepthEvent::Kind::Upsert: {
                const UpstreamEntry& entry = event.entries.at(0);
                text += "upsert " + entry.key + (entry.side == BookSide::Bid ? " bid " : " ask ") +
                        Number(entry.price) + " " + Number(entry.volume);
                break;
            }
            case DepthEvent::Kind::Remove:
                text += "remove " + event.entries.at(0).key;
                break;
            case DepthEvent::Kind::Stale:
                text += "stale " + event.reason;
                break;
        }
        text += "\n";
    }
    return text;
}

bool IsWord(const std::string& word) {
    return !word.empty() && word.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    const std::vector<ReplayLine> lines = ParseReplay(text, errors);

    // The lines that are events, by a plain reading: not blank, not starting with "#".
    std::size_t events = 0, count = 0;
    std::istringstream input(text);
    std::string line;
    while (std::getline(input, line)) {
        ++count;
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] != '#') ++events;
    }
    if (errors.size() <= kMaxReplayErrors) {
        FUZZ_CHECK(lines.size() + errors.size() == events, std::to_string(lines.size()) + " played, " +
                                                               std::to_string(errors.size()) + " faults, " +
                                                               std::to_string(events) + " events");
    } else {
        FUZZ_CHECK(errors.size() == kMaxReplayErrors + 1 && errors.back().rfind("... and ", 0) == 0, errors.back());
        FUZZ_CHECK(lines.size() + kMaxReplayErrors < events, std::to_string(events));
    }
    for (std::size_t i = 0; i < errors.size() && i < kMaxReplayErrors; ++i) {
        FUZZ_CHECK(errors[i].rfind("line ", 0) == 0 && errors[i].find('\n') == std::string::npos, Show(errors[i]));
        long number = std::strtol(errors[i].c_str() + 5, nullptr, 10);
        FUZZ_CHECK(number >= 1 && static_cast<std::size_t>(number) <= count, Show(errors[i]));
    }

    long long previous = 0;
    for (const ReplayLine& played : lines) {
        FUZZ_CHECK(played.atMs >= previous && played.atMs <= kMaxReplayMs, std::to_string(played.atMs));
        previous = played.atMs;
        const DepthEvent& event = played.event;
        FUZZ_CHECK(IsWord(event.instrument), Show(event.instrument));
        const bool oneEntry = event.kind == DepthEvent::Kind::Upsert || event.kind == DepthEvent::Kind::Remove;
        FUZZ_CHECK(event.entries.size() == (oneEntry ? 1u : 0u), Show(event.instrument));
        for (const UpstreamEntry& entry : event.entries) {
            FUZZ_CHECK(IsWord(entry.key), Show(entry.key));
            FUZZ_CHECK(std::isfinite(entry.price) && entry.price >= 0, Show(entry.price));
            FUZZ_CHECK(std::isfinite(entry.volume) && entry.volume >= 0, Show(entry.volume));
        }
        if (event.kind == DepthEvent::Kind::Stale) FUZZ_CHECK(!event.reason.empty(), Show(event.instrument));
    }

    for (double speed : {kMinReplaySpeed, 1.0, kMaxReplaySpeed}) {
        std::chrono::nanoseconds before{0};
        for (const ReplayLine& played : lines) {
            const auto delay = ReplayDelay(played.atMs, speed);
            FUZZ_CHECK(delay >= before && delay <= std::chrono::hours(24 * 366),
                       std::to_string(played.atMs) + " at speed " + Show(speed));
            before = delay;
        }
    }

    const std::string written = Written(lines);
    std::vector<std::string> rereadErrors;
    const std::vector<ReplayLine> reread = ParseReplay(written, rereadErrors);
    FUZZ_CHECK(rereadErrors.empty(), Show(written) + "\n" + (rereadErrors.empty() ? "" : rereadErrors[0]));
    FUZZ_CHECK(Written(reread) == written, Show(written) + "\n----\n" + Show(Written(reread)));
    return 0;
}
