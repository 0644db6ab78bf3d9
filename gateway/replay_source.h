#pragma once
// A source that plays a recorded file of normalized book events, for demos
// and tests. One event a line, words separated by blanks, blank lines and
// "#" comment lines skipped:
//
//   <ms> <instrument> reset                              the book is empty now
//   <ms> <instrument> upsert <key> <bid|ask> <price> <volume>
//   <ms> <instrument> remove <key>
//   <ms> <instrument> stale <reason...>
//
// <ms> is the time from the start of the recording: digits only, never
// earlier than the line before, at most kMaxReplayMs. Price and volume are
// plain decimal numbers, 0 or more. A line with anything else (another word,
// a word missing or too many) is a fault. The source keeps every
// instrument's book as the recording goes (it plays the venue), answers a
// subscription with that book as a Reset, and forwards the changes of
// subscribed instruments. With `loop`, the recording starts again after its
// last line (each instrument reset first); a round takes at least
// kMinLoopRound, however short the recording or fast the speed.
//
// Its section's keys: `file` (the recording), `speed` (2 plays twice as
// fast; 0, only without `loop`, plays every line at once) and `loop`
// (true or false).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/config.h"
#include "gateway/depth_events.h"

constexpr long long kMaxReplayMs = 30LL * 24 * 3600 * 1000;  // a recording of 30 days at most
constexpr double kMinReplaySpeed = 0.01;
constexpr double kMaxReplaySpeed = 1000;
constexpr std::chrono::milliseconds kMinLoopRound{1000};

struct ReplayLine {
    long long atMs = 0;
    DepthEvent event;  // Reset here carries no entries: the book empties
};

// Parses a recording. Bad lines go to `errors` (with their numbers) and are
// skipped; after kMaxReplayErrors of them one more line says how many followed.
constexpr std::size_t kMaxReplayErrors = 20;
std::vector<ReplayLine> ParseReplay(const std::string& text, std::vector<std::string>& errors);

// When a line recorded at `atMs` plays after the start of a round, at `speed` (above 0).
std::chrono::nanoseconds ReplayDelay(long long atMs, double speed);

struct ReplaySettings {
    std::string file;
    double speed = 1;
    bool loop = false;
};
// Reads a replay section's values (not the file); one line per fault into `errors`.
bool ReadReplaySettings(const SourceConfig& source, ReplaySettings& settings, std::vector<std::string>& errors);

class ReplaySource : public DepthSource {
public:
    // `speed` 2 plays twice as fast; 0 plays every line at once (not with `loop`).
    ReplaySource(std::vector<ReplayLine> lines, double speed, bool loop)
        : lines_(std::move(lines)), speed_(speed), loop_(loop) {}
    ~ReplaySource() override { Stop(); }

    void Start(DepthEventSink& sink) override;
    // Neither waits for the player: it answers between two lines.
    void Subscribe(const std::string& instrument) override;
    void Unsubscribe(const std::string& instrument) override;
    void Stop() override;

    // True once every line has been played once.
    bool Finished();

private:
    void Play();
    // Answers subscriptions until `due` (or, `forever`, until the stop); false: stop.
    bool WaitUntil(std::chrono::steady_clock::time_point due, bool forever = false);
    void Answer(const std::pair<bool, std::string>& request);
    void Deliver(const DepthEvent& event);

    std::vector<ReplayLine> lines_;
    double speed_;
    bool loop_;
    DepthEventSink* sink_ = nullptr;

    std::mutex lock_;  // guards the four below, never held while playing
    std::condition_variable wake_;
    bool stop_ = false;
    bool finished_ = false;
    std::deque<std::pair<bool, std::string>> requests_;  // (subscribe, instrument), for the player

    // The player thread's own.
    std::set<std::string> subscribed_;
    std::map<std::string, std::map<std::string, UpstreamEntry>> books_;  // instrument -> key -> entry
    std::thread player_;
};

// The source a [source NAME] section of type replay describes, with its
// recording read; null, with one line per fault in `errors`, when it cannot be.
std::unique_ptr<DepthSource> MakeReplaySource(const SourceConfig& source, std::vector<std::string>& errors);
