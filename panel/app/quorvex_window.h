#pragma once
// The panel controller: the panel window, the receiver of every command id
// and the terminal link server.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/scoped_win.h"
#include "panel/app/records.h"
#include "panel/app/tcpip_server.h"
#include "panel/widgets/control.h"

class CQuorvexWindow : public CWinAPIControl, public CCommandReceiver, public CTCPIPServer {
public:
    CQuorvexWindow() = default;
    ~CQuorvexWindow() override;

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCreated() override;
    void OnCommand(int id) override;
    // On a connection thread: queues the bytes for the window thread.
    void OnReceive(const char* data, int length, SOCKET* socket) override;

    const PanelValues& Values() const { return values_; }
    bool Docked() const { return docked_; }

private:
    friend void SetChart(int digits, CQuorvexWindow& panel, const std::string& symbol, HWND chart);
    friend void ToggleDock(CQuorvexWindow& panel);

    // A receive of one connection, or (no bytes, ended) the end of it.
    struct Chunk {
        SOCKET connection;
        std::string bytes;
        bool ended;
    };

    // Window thread: handles every queued chunk, in arrival order.
    void HandleQueuedChunks();
    void HandleRecord(const std::string& text);

    bool busy_ = false;
    PanelValues values_;            // the state the price buttons and displays will show
    ScopedKernelHandle busyMutex_;  // this panel's handle on the machine-wide busy lock

    std::string symbol_;
    int digits_ = 0;
    HWND chartWindow_ = nullptr;
    std::string chartCaption_;  // the chart parent's caption at start-up
    bool docked_ = false;
    int pricePrecision_ = 5;
    std::string priceFormat_ = "%0.5f";
    int spreadDigits_ = 5;

    // Connection threads hand their bytes over here; one wake-up message is
    // posted (never sent: a join at shutdown would deadlock) while any wait.
    std::mutex inboxLock_;
    std::deque<Chunk> inbox_;
    std::atomic<bool> wakePosted_{false};
    std::map<SOCKET, RecordAssembler> assemblers_;  // window thread only; one per live connection
};
