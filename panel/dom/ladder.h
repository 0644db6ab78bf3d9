#pragma once
// The depth-of-market ladder below the trading block: a header row, twelve
// price rows with the bid volume left and the ask volume right, and a footer
// with the totals. Two scroll cells move the split between ask and bid rows.
// The rows and the totals have no windows of their own: they are hosted in
// the ladder's window, so a refresh that changes many of them costs one
// window paint. The headers and the scroll cells are windows.
// The depth feed's thread only asks for a refresh; every refresh runs on the
// window thread, and requests that come while one is waiting fold into it.
// The refreshes of the feed and of the quotes are paced (RefreshPacer): at
// most about 30 a second, however fast the depth messages come; the books
// still take each at once. A refresh when none ran for an interval runs at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/dom/cell_images.h"
#include "panel/dom/depth_feed.h"
#include "panel/dom/ladder_cell.h"
#include "panel/dom/ladder_click.h"
#include "panel/dom/ladder_model.h"
#include "panel/dom/refresh_pacer.h"
#include "panel/widgets/button.h"
#include "panel/widgets/kept_frame.h"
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
    // Window thread only. An error on the way is reported by the "LOL" box.
    void Refresh();
    // Once a second: six seconds after the last scroll the split goes back
    // to 6/6, but not while the cursor is over the ladder.
    void ResetScroll();
    // The clock of the scroll times, in seconds since 1970: std::time unless
    // a test gives its own.
    void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
    // While disabled the ladder neither reads the depth feed nor follows the quotes.
    void SetFeedEnabled(bool enabled) { feed_.SetEnabled(enabled); }
    // The show/hide toggle: the feed follows the ladder's visibility, and a
    // ladder shown again takes the latest quote, `bid` and `ask`, which it
    // missed while hidden, before it refreshes. Window thread only.
    void SetShown(bool shown, double bid, double ask);
    bool FeedEnabled() const { return feed_.Enabled(); }

    // What the rows show, for a look from tests.
    const CDomPrice& PriceCell(int row) const { return priceCells_[row]; }
    const CLadderCell<CWinAPILabel>& BidVolumeCell(int row) const { return bidVolumeCells_[row]; }
    const CLadderCell<CWinAPILabel>& AskVolumeCell(int row) const { return askVolumeCells_[row]; }
    const CWinAPILabel& BidTotal() const { return bidTotal_; }
    const CWinAPILabel& AskTotal() const { return askTotal_; }
    const CWinAPIButton& UpperScrollCell() const { return upperCell_; }
    const CWinAPIButton& LowerScrollCell() const { return lowerCell_; }
    const LadderModel& Model() const { return model_; }
    // The frame's pixels, row by row (none before the first paint), and how
    // many cell faces are kept for copying: a look for tests.
    std::vector<uint32_t> FrameSnapshot() const;
    std::size_t KeptCellFaces() const { return cellImages_.Size(); }

    // Trading from the ladder. A click with Ctrl held on a volume cell
    // places the order LadderClickOrder gives for the price the row showed
    // on the screen when the button went down (not one that a refresh gave
    // it since, whose repaint is still due): the ladder keeps it and sends its order
    // receiver kOrderCommand, which takes it with TakeOrder. While the cursor
    // is over the ladder, Ctrl held marks the cell a click would trade on,
    // and the split does not go back to 6/6. The cells sit where
    // LadderCellBox puts them in the ladder's window.
    static constexpr int kOrderCommand = 100;  // no button sends it
    static constexpr UINT_PTR kHoverTimer = 1;  // on the ladder's window while the cursor is over it
    static constexpr COLORREF kBuyMark = 0x004F9E2E;   // the skin's green
    static constexpr COLORREF kSellMark = 0x003A34C8;  // the skin's red
    void SetOrderReceiver(CCommandReceiver* receiver) { orderReceiver_ = receiver; }
    std::optional<LadderOrder> TakeOrder() {
        std::optional<LadderOrder> order;
        order.swap(clickedOrder_);
        return order;
    }
    bool CursorOver() const { return cursorOver_; }

private:
    void RequestRefresh();  // feed thread
    void ShowView(const LadderView& view);
    // What the ladder shows: a line per row from the top, "price;bid volume;ask
    // volume" (the price with the symbol's digits; empty for a row without a
    // level), and a last line "bid total;ask total". The window's text.
    std::string ShownText() const;
    // Window thread: the feed's request, now or once the pacer allows it.
    void RunRequestedRefresh();
    // Draws the update region into the frame, then puts it on the screen in one blit.
    void Paint(HWND window);
    // The background where no hosted cell is, then the hosted cells, within
    // `area`. Into the frame (`pixels` set), a cell whose look was drawn
    // before is copied from its kept image.
    void DrawCells(HDC dc, const RECT& area, FramePixels pixels);
    struct HostedCell {
        CWinAPILabel& cell;
        int style;     // cells of one style look alike with equal texts
        bool marked;   // the inside price's mark
        bool armed;    // the frame of a Ctrl+click: drawn each time, never kept
        int priceRow;  // the row of a price cell, else -1
    };
    template <typename Visit>
    void ForEachHostedCell(Visit&& visit);

    CWinAPILabel bidHeader_, askHeader_;
    CWinAPILabel bidTotal_, askTotal_;
    CWinAPIButton upperCell_, lowerCell_;
    CHostedRedraws cellRedraws_;  // of the rows and totals, hosted in the ladder's window
    CLadderCell<CWinAPILabel> bidVolumeCells_[kLadderRows], askVolumeCells_[kLadderRows];
    CLadderCell<CDomPrice> priceCells_[kLadderRows];
    std::string depthHost_;
    int depthPort_ = 0;
    LadderModel model_;  // digits, current prices, the split: window thread only
    std::function<int64_t()> clock_;  // the scroll times' clock
    std::atomic<bool> refreshPending_{false};  // true from the feed's request until its refresh runs
    RefreshPacer pacer_;                       // window thread only

    // Trading from the ladder: window thread only.
    // The ladder window's button messages, at the cell under the point.
    void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LadderOrder> OrderAt(LadderCell cell) const;
    // The cursor is over `under` (null: it has left the ladder) at `cursor`, in screen coordinates.
    void TrackPointer(HWND under, POINT cursor);
    void OnHoverTick();
    CCommandReceiver* orderReceiver_ = nullptr;  // the controller; not owned
    LadderPress press_;
    std::optional<LadderOrder> clickedOrder_;  // between the release and TakeOrder
    bool cursorOver_ = false;
    // The price each row's cell last put on the screen, which a Ctrl+click
    // trades: input is handled before a repaint that is still due, and a
    // cell's price may already be the next one. 0 before its first paint.
    double paintedPrices_[kLadderRows] = {};

    CKeptFrame frame_;        // the ladder is drawn here, then blitted to the screen
    CellImages cellImages_;   // the hosted cells' faces, by look
    // The system's font smoothing settings that the kept faces were drawn
    // under. Looked at before each paint: a docked panel's windows are not
    // top-level, so the WM_SETTINGCHANGE of a change never reaches them.
    std::array<UINT, 4> facesSmoothing_{};
    void ForgetFacesOfOtherSmoothing();

    bool reportingError_ = false;  // the "LOL" box of a failed refresh is open
    DepthFeedClient feed_;  // last: its thread starts once everything above exists
};
