#pragma once
// A FIX 4.4 market data venue for the gateway's tests: a QuickFIX acceptor on
// loopback that records what the gateway asks and sends what the test says.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A loopback port that nothing listens on at the moment of the call.
int FreeLoopbackPort();

struct VenueRequest {
    std::string id;      // MDReqID
    std::string symbol;
    char type = 0;       // 1 subscribe, 2 unsubscribe
};

struct VenueEntry {
    char action = '0';   // incremental only: 0 New, 1 Change, 2 Delete
    char type = '0';     // 0 bid, 1 offer, 2 trade ...; the NUL character: none
    std::string id;      // MDEntryID, empty: none
    std::string refId;   // MDEntryRefID, empty: none
    std::string price;   // empty: none
    std::string size;    // empty: none
};

class FakeVenue {
public:
    // Listens on a free loopback port as VENUE, for the initiator QUORVEX.
    explicit FakeVenue(const std::string& dictionary);
    ~FakeVenue();
    int Port() const;

    // Waits until `count` requests have come; returns them all.
    std::vector<VenueRequest> WaitForRequests(std::size_t count, std::chrono::milliseconds timeout);
    int Logons() const;
    bool EveryLogonResetSequence() const;
    std::string LastPassword() const;

    void SendSnapshot(const std::string& request, const std::string& symbol, const std::vector<VenueEntry>& entries);
    void SendIncremental(const std::string& request, const std::vector<VenueEntry>& entries);
    void SendReject(const std::string& request, char reason, const std::string& text);
    // Ends the session at once, as a venue that drops the line does.
    void Drop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
