#pragma once
// The panel controller: the panel window, the receiver of every command id
// and the terminal link server.
#include <string>

#include "common/scoped_win.h"
#include "panel/protocol/order_commands.h"
#include "panel/app/link_inbox.h"
#include "panel/app/records.h"
#include "panel/app/tcpip_server.h"
#include "panel/dom/ladder.h"
#include "panel/extra/extra_panel.h"
#include "panel/widgets/button.h"
#include "panel/widgets/edit.h"
#include "panel/widgets/label.h"

class CQuorvexWindow : public CWinAPIControl, public CCommandReceiver, public CTCPIPServer {
public:
    // The depth server of the command line goes to the ladder's feed.
    CQuorvexWindow(const std::string& depthHost, int depthPort) : dom_(depthHost, depthPort) {}
    ~CQuorvexWindow() override;

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Lays out the panel's controls, starts its timers, loads its values.
    void OnCreated() override;
    // The command id dispatch; afterwards volume, stop-loss and take-profit are saved.
    void OnCommand(int id) override;
    // On a connection thread: queues the bytes for the window thread.
    void OnReceive(const char* data, int length, SOCKET* socket, ConnectionSerial connection) override;
    // Starts the terminal link server (in place of the server's own Start):
    // its records reach the panel window, which must exist by now.
    void Start(const std::string& address, int port);

    bool Docked() const { return docked_; }

    // The link server's port. The link starts listening as soon as the panel
    // window exists, before its controls are laid out (about two thirds of
    // the start-up): records that come meanwhile wait in the inbox until the
    // message loop runs, so they are handled in the same place as before.
    void SetLinkPort(int port) { linkPort_ = port; }
    // Starts the link once; later calls do nothing.
    void StartLink() {
        if (linkStarted_) return;
        linkStarted_ = true;
        Start("127.0.0.1", linkPort_);
    }

    static constexpr UINT_PTR kWatchdogTimer = 100002;
    static constexpr UINT_PTR kBusyPollTimer = 100003;
    static constexpr UINT_PTR kScrollResetTimer = 100004;
    static constexpr UINT_PTR kStartupTimer = 100005;  // stops itself at its first expiry

private:
    friend void SetChart(int digits, CQuorvexWindow& panel, const std::string& symbol, HWND chart);
    friend void ToggleDock(CQuorvexWindow& panel);

    // Window thread: handles every queued chunk, in arrival order.
    void HandleQueuedChunks();
    void HandleRecord(const std::string& text);

    // `fromLadder`: the side and price of an armed click on the ladder.
    void SendOrderCommand(int id, const LadderOrder* fromLadder = nullptr);
    void ShowBusyLook(BusyLook look);
    void OnBusyPoll();
    void Watchdog();
    void ToggleLadder();
    void SetMainRegion();
    void SaveValues();
    void LoadValues();

    bool busy_ = false;
    CWinAPIButton closeButton_;
    CWinAPIButton showDom_;
    CPriceButton bidButton_;
    CPriceButton askButton_;
    CWinAPILabel background_, sysMenu_, tpText_, slText_;
    CDom dom_;
    CLabelWithValue netPosition_;
    CLabelWithValue openPosition_;
    CWinAPIEdit stopLoss_, takeProfit_, volume_, percent_;
    CSpread spread_;
    ScopedKernelHandle busyMutex_;  // this panel's handle on the machine-wide busy lock
    CWinAPIButton closeAll_, volumeUp_, volumeDown_, stopLossUp_, stopLossDown_, takeProfitUp_, takeProfitDown_;
    CWinAPIButton closeSymbol_, closeProfit_, closeLoss_, percentUp_, percentDown_, link_;
    CWinApiMovingTitle title_;
    CExtraPanel extra_;
    bool ladderShown_ = false;
    std::string symbol_;
    int digits_ = 0;
    HWND chartWindow_ = nullptr;
    std::string chartCaption_;  // the chart parent's caption at start-up
    bool docked_ = false;
    int terminalNumber_ = 0;  // of the terminal's main window title, once read
    int linkPort_ = 0;
    bool linkStarted_ = false;

    PanelValues values_;  // what the last records carried

    // The connection that carried the outstanding order command (0: none, or
    // not sent). When it ends no "U" can come on it, so the busy lock goes.
    ConnectionSerial busyConnection_ = 0;

    // Connection threads hand their bytes over here; one wake-up message is
    // posted (never sent: a join at shutdown would deadlock) while any wait.
    // Closed at WM_DESTROY: connection threads never read the window handle.
    LinkInbox inbox_;
    LinkRecords linkRecords_;  // window thread only
};
