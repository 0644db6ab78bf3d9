#pragma once
// A panel's depth feed client, as far as the gateway can tell: it sends its
// symbol and a zero byte (out of band, as the panel does, or in band), then
// rebuilds the two books from the zero-terminated messages it receives.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct FakePanel {
    // `receiveBuffer` (bytes, 0: the system's) is set before connecting, so the window stays that small.
    explicit FakePanel(int port, int receiveBuffer = 0);
    ~FakePanel();
    FakePanel(const FakePanel&) = delete;
    FakePanel& operator=(const FakePanel&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Subscribe(const std::string& symbol, bool outOfBand = true);
    // Reads what has arrived (waits up to `wait` for the first byte).
    // Returns false once the gateway has closed the connection.
    bool Pump(std::chrono::milliseconds wait = std::chrono::milliseconds(50));
    // Pumps until `done` holds or `timeout` passes.
    template <typename Done>
    bool PumpUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!Pump()) return done();
        }
        return true;
    }

    // side (0 bid, 1 ask) -> id -> "price;volume" as received.
    std::map<int, std::map<int32_t, std::string>> books;
    std::vector<std::string> messages;  // every message, in order
    bool closed = false;

    // The book as a sorted list of "side price volume", ids left out.
    std::vector<std::string> Levels() const;

    int fd_ = -1;

private:
    std::string pending_;
};

// A sorted "side price volume" list, as FakePanel::Levels gives it.
std::vector<std::string> LevelList(const std::vector<std::pair<int, std::pair<std::string, std::string>>>& entries);
