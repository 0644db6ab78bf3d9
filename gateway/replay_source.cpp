#include "gateway/replay_source.h"

#include <chrono>
#include <cmath>
#include <sstream>

std::vector<ReplayLine> ParseReplay(const std::string& text, std::vector<std::string>& errors) {
    std::vector<ReplayLine> lines;
    std::istringstream input(text);
    std::string line;
    int number = 0;
    while (std::getline(input, line)) {
        ++number;
        std::istringstream words(line);
        ReplayLine parsed;
        std::string kind;
        if (!(words >> parsed.atMs)) {
            std::string first;
            std::istringstream again(line);
            if (!(again >> first) || first[0] == '#') continue;  // blank or comment
            errors.push_back("line " + std::to_string(number) + ": no time");
            continue;
        }
        if (!(words >> parsed.event.instrument >> kind)) {
            errors.push_back("line " + std::to_string(number) + ": needs an instrument and an event");
            continue;
        }
        UpstreamEntry entry;
        bool ok = true;
        if (kind == "reset") {
            parsed.event.kind = DepthEvent::Kind::Reset;
        } else if (kind == "upsert") {
            std::string side;
            ok = static_cast<bool>(words >> entry.key >> side >> entry.price >> entry.volume) &&
                 (side == "bid" || side == "ask") && std::isfinite(entry.price) && std::isfinite(entry.volume);
            entry.side = side == "bid" ? BookSide::Bid : BookSide::Ask;
            parsed.event.kind = DepthEvent::Kind::Upsert;
            parsed.event.entries.push_back(entry);
        } else if (kind == "remove") {
            ok = static_cast<bool>(words >> entry.key);
            parsed.event.kind = DepthEvent::Kind::Remove;
            parsed.event.entries.push_back(entry);
        } else if (kind == "stale") {
            parsed.event.kind = DepthEvent::Kind::Stale;
            std::getline(words >> std::ws, parsed.event.reason);
        } else {
            ok = false;
        }
        if (!ok || parsed.atMs < 0) {
            errors.push_back("line " + std::to_string(number) + ": not a valid " + kind + " event");
            continue;
        }
        lines.push_back(std::move(parsed));
    }
    return lines;
}

void ReplaySource::Start(DepthEventSink& sink) {
    sink_ = &sink;
    player_ = std::thread([this] { Play(); });
}

void ReplaySource::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (player_.joinable()) player_.join();
}

void ReplaySource::Subscribe(const std::string& instrument) {
    std::lock_guard<std::mutex> hold(lock_);
    subscribed_.insert(instrument);
    DepthEvent reset;
    reset.kind = DepthEvent::Kind::Reset;
    reset.instrument = instrument;
    for (const auto& [key, entry] : books_[instrument]) reset.entries.push_back(entry);
    sink_->OnDepthEvent(std::move(reset));
}

void ReplaySource::Unsubscribe(const std::string& instrument) {
    std::lock_guard<std::mutex> hold(lock_);
    subscribed_.erase(instrument);
}

std::vector<UpstreamEntry> ReplaySource::BookOf(const std::string& instrument) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<UpstreamEntry> entries;
    for (const auto& [key, entry] : books_[instrument]) entries.push_back(entry);
    return entries;
}

bool ReplaySource::Finished() {
    std::lock_guard<std::mutex> hold(lock_);
    return finished_;
}

void ReplaySource::Deliver(const DepthEvent& event) {
    auto& book = books_[event.instrument];
    switch (event.kind) {
        case DepthEvent::Kind::Reset:
        case DepthEvent::Kind::Stale: book.clear(); break;
        case DepthEvent::Kind::Upsert:
            for (const UpstreamEntry& entry : event.entries) {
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

void ReplaySource::Play() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> hold(lock_);
    do {
        const Clock::time_point start = Clock::now();
        for (const ReplayLine& line : lines_) {
            if (speed_ > 0) {
                auto due = start + std::chrono::microseconds(static_cast<long long>(line.atMs * 1000.0 / speed_));
                if (wake_.wait_until(hold, due, [this] { return stop_; })) return;
            }
            if (stop_) return;
            Deliver(line.event);
        }
        finished_ = true;
        if (loop_) {
            for (auto& [instrument, book] : books_) {
                DepthEvent reset;
                reset.kind = DepthEvent::Kind::Reset;
                reset.instrument = instrument;
                Deliver(reset);
            }
        }
    } while (loop_ && !stop_ && !lines_.empty());
    wake_.wait(hold, [this] { return stop_; });
}
