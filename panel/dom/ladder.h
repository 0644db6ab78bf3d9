#pragma once
// The depth-of-market ladder below the trading block: a header row, twelve
// price rows with the bid volume left and the ask volume right, and a footer
// with the totals. Two scroll cells move the split between ask and bid rows.
// The depth feed's thread only asks for a refresh; every refresh runs on the
// window thread, and requests that come while one is waiting fold into it.
// The feed's refreshes are paced (RefreshPacer): at most about 30 a second,
// however fast the depth messages come; the books still take each at once.
#include <atomic>
#include <string>

#include "panel/dom/depth_feed.h"
#include "panel/dom/ladder_model.h"
#include "panel/dom/refresh_pacer.h"
#include "panel/widgets/button.h"
#include "panel/widgets/label.h"

class CDom : public CWinAPILabel, public CCommandReceiver {
public:
    // The depth server of the panel's command line (port 0 or no host: none).
    CDom(const std::string& depthHost, int depthPort);
    ~CDom() override;  // stops the feed thread before anything else goes

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Builds the header, the rows and the footer.
    void OnCreated() override;
    // The scroll cells: 0 gives the asks a row more, 1 the bids.
    void OnCommand(int id) override;

    void SetSymbol(int digits, const std::string& symbol);
    void SetPrices(double bid, double ask);
    void Refresh();
    // Once a second: six seconds after the last scroll the split goes back to 6/6.
    void ResetScroll();
    // While disabled the ladder neither reads the depth feed nor follows the quotes.
    void SetFeedEnabled(bool enabled) { feed_.SetEnabled(enabled); }
    bool FeedEnabled() const { return feed_.Enabled(); }

    // What the rows show, for a look from tests.
    const CDomPrice& PriceCell(int row) const { return priceCells_[row]; }
    const CWinAPILabel& BidVolumeCell(int row) const { return bidVolumeCells_[row]; }
    const CWinAPILabel& AskVolumeCell(int row) const { return askVolumeCells_[row]; }
    const CWinAPILabel& BidTotal() const { return bidTotal_; }
    const CWinAPILabel& AskTotal() const { return askTotal_; }
    const CWinAPIButton& UpperScrollCell() const { return upperCell_; }
    const CWinAPIButton& LowerScrollCell() const { return lowerCell_; }
    const LadderModel& Model() const { return model_; }

private:
    void RequestRefresh();  // feed thread
    // Window thread: the feed's request, now or once the pacer allows it.
    void RunRequestedRefresh();

    CWinAPILabel bidHeader_, askHeader_;
    CWinAPILabel bidTotal_, askTotal_;
    CWinAPIButton upperCell_, lowerCell_;
    CWinAPILabel bidVolumeCells_[kLadderRows], askVolumeCells_[kLadderRows];
    CDomPrice priceCells_[kLadderRows];
    std::string depthHost_;
    int depthPort_ = 0;
    LadderModel model_;  // digits, current prices, the split: window thread only
    std::atomic<bool> refreshPending_{false};  // true from the feed's request until its refresh runs
    RefreshPacer pacer_;                       // window thread only
    DepthFeedClient feed_;  // last: its thread starts once everything above exists
};
