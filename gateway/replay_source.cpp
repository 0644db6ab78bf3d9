/*
 * Plays a recorded text file of depth events to a sink, in the recording's timing or all at once.
 * MakeReplaySource checks the settings and parses the whole file before a source exists; Start
 * then runs Play on a thread of its own. Play waits for each line's time in WaitUntil, which also
 * answers queued subscriptions, and Deliver applies the event to the instrument's book and passes
 * it on if subscribed. The lock guards the stop flag, the request queue and the finished flag,
 * while the books and subscriptions are handled on the player thread.
 */
#include "gateway/replay_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// The carriage return counts as a blank, so files with CRLF line ends read the same as those with
// LF.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) break;
        std::size_t end = line.find_first_of(" \t\r", at);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

bool ReadTime(const std::string& word, long long& ms) {
    // Eighteen digits always fit a long long, and letting only digits through also rules out signs
    // and fractions.
    if (word.empty() || word.size() > 18) return false;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
    }
    auto result = std::from_chars(word.data(), word.data() + word.size(), ms);
    return result.ec == std::errc() && result.ptr == word.data() + word.size();
}

}  // namespace

// Goes on after a bad line, so that one run reports several faults. The good lines are returned
// even when there are errors; the caller decides whether to use them.
std::vector<ReplayLine> ParseReplay(const std::string& text, std::vector<std::string>& errors) {
    std::vector<ReplayLine> lines;
    std::size_t faults = 0;
    // Counts each fault but stores only the first kMaxReplayErrors; the closing line gives the
    // number of the rest.
    auto fault = [&](int number, const std::string& what) {
        if (++faults <= kMaxReplayErrors) errors.push_back("line " + std::to_string(number) + ": " + what);
    };
    long long previous = 0;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#') continue;  // blank or comment
        ReplayLine parsed;
        if (!ReadTime(words[0], parsed.atMs)) {
            fault(number, "\"" + words[0] + "\" is not a time in milliseconds");
            continue;
        }
        if (parsed.atMs > kMaxReplayMs) {
            fault(number, "time " + words[0] + " ms is past the longest recording (" + std::to_string(kMaxReplayMs) +
                              " ms, 30 days)");
            continue;
        }
        // Equal times are accepted, so several events can share a moment and play in file order.
        // Play relies on this order, since it waits for the lines one after another.
        if (parsed.atMs < previous) {
            fault(number, "time " + words[0] + " ms is earlier than the line before (" + std::to_string(previous) + ")");
            continue;
        }
        if (words.size() < 3) {
            fault(number, "needs an instrument and an event");
            continue;
        }
        parsed.event.instrument = words[1];
        const std::string& kind = words[2];
        UpstreamEntry entry;
        // The word count the event's form needs. Fields are read only when it matches, and a
        // mismatch is reported once, after the branches.
        std::size_t expected = 0;
        bool ok = true;
        if (kind == "reset") {
            parsed.event.kind = DepthEvent::Kind::Reset;
            expected = 3;
        } else if (kind == "upsert") {
            parsed.event.kind = DepthEvent::Kind::Upsert;
            expected = 7;
            if (words.size() == expected) {
                entry.key = words[3];
                // Any word but "bid" becomes an ask here; the check that follows rejects the line
                // unless the word really was "ask".
                entry.side = words[4] == "bid" ? BookSide::Bid : BookSide::Ask;
                ok = (words[4] == "bid" || words[4] == "ask") &&
                     ReadSettingNumber(words[5], 0, 1e15, entry.price) &&
                     ReadSettingNumber(words[6], 0, 1e15, entry.volume);
            }
            parsed.event.entries.push_back(entry);
        } else if (kind == "remove") {
            parsed.event.kind = DepthEvent::Kind::Remove;
            expected = 4;
            if (words.size() == expected) entry.key = words[3];
            parsed.event.entries.push_back(entry);
        } else if (kind == "stale") {
            parsed.event.kind = DepthEvent::Kind::Stale;
            // With no reason given there are 3 words against an expected 4, so the line fails;
            // with 6 words the expected count is 6 and it passes.
            expected = words.size() < 4 ? 4 : words.size();  // a reason of one word or more
            for (std::size_t i = 3; i < words.size(); ++i) parsed.event.reason += (i > 3 ? " " : "") + words[i];
        } else {
            fault(number, "unknown event \"" + kind + "\" (reset, upsert, remove or stale)");
            continue;
        }
        if (words.size() != expected || !ok) {
            static const std::map<std::string, std::string> forms = {
                {"reset", "<ms> <instrument> reset"},
                {"upsert", "<ms> <instrument> upsert <key> <bid|ask> <price> <volume>"},
                {"remove", "<ms> <instrument> remove <key>"},
                {"stale", "<ms> <instrument> stale <reason...>"},
            };
            fault(number, "not a valid " + kind + " event (" + forms.at(kind) + ")");
            continue;
        }
        // Moves on only for accepted lines, so one rejected line with a wrong time does not make
        // the following ones look early.
        previous = parsed.atMs;
        lines.push_back(std::move(parsed));
    }
    if (faults > kMaxReplayErrors)
        errors.push_back("... and " + std::to_string(faults - kMaxReplayErrors) + " more bad line(s)");
    return lines;
}

// Time from the start of a round to a line: 1500 ms at speed 2 gives 1.5e9 / 2 = 750,000,000 ns.
std::chrono::nanoseconds ReplayDelay(long long atMs, double speed) {
    // Bounded before the conversion: a year at most, whatever the line and the speed.
    constexpr double kMaxNs = 365.0 * 24 * 3600 * 1e9;
    double ns = static_cast<double>(std::max(0LL, atMs)) * 1e6 / speed;
    // Written as a negated comparison because a NaN compares false with everything. Converting a
    // double outside the integer's range would be undefined behaviour.
    if (!(ns < kMaxNs)) ns = kMaxNs;  // also a NaN or a speed of 0
    return std::chrono::nanoseconds(static_cast<long long>(ns));
}

bool ReadReplaySettings(const SourceConfig& source, ReplaySettings& settings, std::vector<std::string>& errors) {
    // The list may already hold faults of other sources, so success means that this call added
    // none.
    const std::size_t before = errors.size();
    const std::string where = "[source " + source.name + "]: ";
    settings.file = source.Get("file");
    if (settings.file.empty()) errors.push_back(where + "needs the recording's file");
    const std::string loop = source.Get("loop", "false");
    if (loop == "true" || loop == "false") settings.loop = loop == "true";
    else errors.push_back(where + "loop must be true or false, not \"" + loop + "\"");
    const std::string speed = source.Get("speed", "1");
    if (!ReadSettingNumber(speed, 0, kMaxReplaySpeed, settings.speed) ||
        (settings.speed > 0 && settings.speed < kMinReplaySpeed)) {
        errors.push_back(where + "speed must be a number from 0.01 to 1000, or 0 (every line at once), not \"" +
                         speed + "\"");
    } else if (settings.speed == 0 && settings.loop) {
        errors.push_back(where + "speed 0 plays every line at once: it cannot loop");
    }
    return errors.size() == before;
}

// Returns null after any fault. With a file named, the recording is read and parsed even when
// another setting is wrong, so the faults of both show together.
std::unique_ptr<DepthSource> MakeReplaySource(const SourceConfig& source, std::vector<std::string>& errors) {
    ReplaySettings settings;
    bool ok = ReadReplaySettings(source, settings, errors);
    if (settings.file.empty()) return nullptr;
    std::ifstream file(settings.file, std::ios::binary);
    if (!file) {
        errors.push_back("[source " + source.name + "]: cannot read the recording \"" + settings.file + "\"");
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<std::string> lineErrors;
    std::vector<ReplayLine> lines = ParseReplay(text.str(), lineErrors);
    for (const std::string& error : lineErrors) errors.push_back(settings.file + ": " + error);
    if (!ok || !lineErrors.empty()) return nullptr;
    return std::make_unique<ReplaySource>(std::move(lines), settings.speed, settings.loop);
}

void ReplaySource::Start(DepthEventSink& sink) {
    // Set before the thread starts, because the player may use the sink at once. The sink must
    // stay alive until Stop has joined the player.
    sink_ = &sink;
    player_ = std::thread([this] { Play(); });
}

// Once this returns, the player sends no more events. The join happens outside the lock, which the
// player needs in order to see the flag. Must not be called from the player thread, such as from
// within the sink's callback, since a thread cannot join itself.
void ReplaySource::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (player_.joinable()) player_.join();
}

// Only queues the request. The player answers it between two lines, so the Reset with the current
// book cannot fall in the middle of another event's delivery.
void ReplaySource::Subscribe(const std::string& instrument) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.emplace_back(true, instrument);
    }
    wake_.notify_all();
}

void ReplaySource::Unsubscribe(const std::string& instrument) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.emplace_back(false, instrument);
    }
    wake_.notify_all();
}

// Becomes true after the first pass through the lines; later rounds of a loop do not set it back.
bool ReplaySource::Finished() {
    std::lock_guard<std::mutex> hold(lock_);
    return finished_;
}

void ReplaySource::Answer(const std::pair<bool, std::string>& request) {
    const std::string& instrument = request.second;
    if (!request.first) {
        subscribed_.erase(instrument);
        return;
    }
    subscribed_.insert(instrument);
    DepthEvent reset;
    reset.kind = DepthEvent::Kind::Reset;
    reset.instrument = instrument;
    // An instrument not seen so far gets an empty book here, and its subscriber an empty Reset.
    // Subscribing again sends the current book again.
    for (const auto& [key, entry] : books_[instrument]) reset.entries.push_back(entry);
    sink_->OnDepthEvent(std::move(reset));
}

// Returns true once the time is due and false on a stop. With `forever`, only a stop ends it.
bool ReplaySource::WaitUntil(std::chrono::steady_clock::time_point due, bool forever) {
    for (;;) {
        std::deque<std::pair<bool, std::string>> requests;
        {
            std::unique_lock<std::mutex> hold(lock_);
            auto woken = [this] { return stop_ || !requests_.empty(); };
            if (forever) wake_.wait(hold, woken);
            else if (due > std::chrono::steady_clock::now()) wake_.wait_until(hold, due, woken);
            // A stop comes before queued requests, which then stay unanswered.
            if (stop_) return false;
            // Taking the whole queue lets the sink be called without the lock, so Subscribe and
            // Unsubscribe are not held up by a slow sink.
            requests.swap(requests_);
        }
        for (const auto& request : requests) Answer(request);
        // An empty queue means the wait ended by time. After answering requests the time may still
        // lie ahead, and the loop waits for what is left.
        if (!forever && (requests.empty() || std::chrono::steady_clock::now() >= due)) return true;
    }
}

// The book is kept up to date whether or not anyone is subscribed, so that a late subscriber's
// Reset shows the state at that moment.
void ReplaySource::Deliver(const DepthEvent& event) {
    auto& book = books_[event.instrument];
    switch (event.kind) {
        case DepthEvent::Kind::Reset:
        case DepthEvent::Kind::Stale: book.clear(); break;
        case DepthEvent::Kind::Upsert:
            for (const UpstreamEntry& entry : event.entries) {
                // A price or volume of 0 takes the level out, in line with how PanelBook treats
                // such an entry.
                if (entry.price > 0 && entry.volume > 0) book[entry.key] = entry;
                else book.erase(entry.key);
            }
            break;
        case DepthEvent::Kind::Remove:
            for (const UpstreamEntry& entry : event.entries) book.erase(entry.key);
            break;
    }
    if (subscribed_.count(event.instrument)) sink_->OnDepthEvent(event);
}

// The player takes the lock only to look for a stop or a subscription between
// two lines, so Subscribe, Unsubscribe and Stop are answered at once however
// fast it plays.
void ReplaySource::Play() {
    using Clock = std::chrono::steady_clock;
    const bool atOnce = !(speed_ > 0);
    do {
        // Line times are measured from the start of the round, not from the line before, so small
        // delays do not add up.
        const Clock::time_point start = Clock::now();
        for (const ReplayLine& line : lines_) {
            if (!WaitUntil(atOnce ? Clock::time_point() : start + ReplayDelay(line.atMs, speed_))) return;
            Deliver(line.event);
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            finished_ = true;
        }
        if (loop_ && !atOnce) {
            // The minimum keeps a loop over an empty or very short recording from spinning without
            // a pause.
            Clock::time_point end = start + kMinLoopRound;
            if (!lines_.empty()) end = std::max(end, start + ReplayDelay(lines_.back().atMs, speed_));
            if (!WaitUntil(end)) return;
            // Empties the books and tells subscribers, so levels left from the last round do not
            // linger in the next. Deliver looks up a key that already exists, so it inserts
            // nothing into the map being walked.
            for (auto& [instrument, book] : books_) {
                DepthEvent reset;
                reset.kind = DepthEvent::Kind::Reset;
                reset.instrument = instrument;
                Deliver(reset);
            }
        }
    } while (loop_ && !atOnce);
    WaitUntil({}, /*forever=*/true);  // answers subscriptions until the stop
}
