#pragma once
// A source that plays a recorded file of normalized book events, for demos
// and tests. One event a line, blank lines and "#" comments skipped:
//
//   <ms> <instrument> reset                              the book is empty now
//   <ms> <instrument> upsert <key> <bid|ask> <price> <volume>
//   <ms> <instrument> remove <key>
//   <ms> <instrument> stale <reason...>
//
// <ms> is the time from the start of the recording. The source keeps every
// instrument's book as the recording goes (it plays the venue), answers a
// subscription with that book as a Reset, and forwards the changes of
// subscribed instruments. With `loop`, the recording starts again after its
// last line (each instrument reset first).
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/depth_events.h"

struct ReplayLine {
    long long atMs = 0;
    DepthEvent event;  // Reset here carries no entries: the book empties
};

// Parses a recording. Bad lines go to `errors` (with their numbers) and are skipped.
std::vector<ReplayLine> ParseReplay(const std::string& text, std::vector<std::string>& errors);

class ReplaySource : public DepthSource {
public:
    // `speed` 2 plays twice as fast; 0 plays every line at once.
    ReplaySource(std::vector<ReplayLine> lines, double speed, bool loop)
        : lines_(std::move(lines)), speed_(speed), loop_(loop) {}
    ~ReplaySource() override { Stop(); }

    void Start(DepthEventSink& sink) override;
    void Subscribe(const std::string& instrument) override;
    void Unsubscribe(const std::string& instrument) override;
    void Stop() override;

    // The book the recording has built for `instrument` so far (for tests).
    std::vector<UpstreamEntry> BookOf(const std::string& instrument);
    // True once every line has been played once.
    bool Finished();

private:
    void Play();
    void Deliver(const DepthEvent& event);  // lock_ held

    std::vector<ReplayLine> lines_;
    double speed_;
    bool loop_;
    DepthEventSink* sink_ = nullptr;

    std::mutex lock_;  // guards everything below
    std::condition_variable wake_;
    bool stop_ = false;
    bool finished_ = false;
    std::set<std::string> subscribed_;
    std::map<std::string, std::map<std::string, UpstreamEntry>> books_;  // instrument -> key -> entry
    std::thread player_;
};
