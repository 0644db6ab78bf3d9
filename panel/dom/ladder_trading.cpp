// Trading from the ladder: armed clicks, the mark under the cursor, and the
// split held while the cursor is over the ladder.
#include "panel/dom/ladder.h"

namespace {

constexpr UINT kHoverPollMs = 50;  // Ctrl and the cursor send the ladder nothing while it lacks the focus

bool CtrlDown() { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }

}  // namespace

void DrawArmedFrame(HDC dc, const RECT& rect, COLORREF colour) {
    ScopedBrush brush(CreateSolidBrush(colour));
    RECT edge = rect;
    FrameRect(dc, &edge, brush.get());
    InflateRect(&edge, -1, -1);
    FrameRect(dc, &edge, brush.get());
}

std::optional<LadderOrder> CDom::OrderAt(LadderCell cell) const {
    if (cell.row < 0 || cell.row >= kLadderRows) return std::nullopt;
    if (!FeedEnabled()) return std::nullopt;  // hidden: the rows no longer follow the market
    return LadderClickOrder(cell.column, paintedPrices_[cell.row], model_.Bid(), model_.Ask(), model_.Digits());
}

void CDom::OnMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    // Captured, the release comes here wherever the cursor is: off the rows it is on no cell.
    const LadderCell cell = LadderCellAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    switch (message) {
    case WM_LBUTTONDOWN: {
        const bool ctrl = (wParam & MK_CONTROL) != 0;
        const std::optional<LadderOrder> order = ctrl ? OrderAt(cell) : std::nullopt;
        if (order) SetCapture(window_);
        press_.Press(cell, order);
        break;
    }
    case WM_LBUTTONUP:
        clickedOrder_ = press_.Release(cell, (wParam & MK_CONTROL) != 0);
        if (GetCapture() == window_) ReleaseCapture();
        if (clickedOrder_ && orderReceiver_) orderReceiver_->OnCommand(kOrderCommand);
        clickedOrder_.reset();  // not taken: it does not wait for a later command
        break;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != window_) press_.Cancel();
        break;
    default:
        break;
    }
}

void CDom::TrackPointer(HWND under, POINT cursor) {
    const bool over = under && (under == window_ || IsChild(window_, under));
    if (over && !cursorOver_) SetTimer(window_, kHoverTimer, kHoverPollMs, nullptr);
    if (!over && cursorOver_) KillTimer(window_, kHoverTimer);
    cursorOver_ = over;
    LadderCell pointed;
    if (under == window_ && CtrlDown()) {
        ScreenToClient(window_, &cursor);
        pointed = LadderCellAt(cursor.x, cursor.y);
    }
    const std::optional<LadderOrder> order = OrderAt(pointed);
    const CHostedRedraws::Batch batch(cellRedraws_);
    for (int i = 0; i < kLadderRows; ++i) {
        const bool here = order && pointed.row == i;
        bidVolumeCells_[i].SetArmedMark(here && pointed.column == LadderColumn::BidVolume ? std::optional(kBuyMark)
                                                                                            : std::nullopt);
        askVolumeCells_[i].SetArmedMark(here && pointed.column == LadderColumn::AskVolume ? std::optional(kSellMark)
                                                                                            : std::nullopt);
    }
}

void CDom::OnHoverTick() {
    POINT cursor = {};
    GetCursorPos(&cursor);
    TrackPointer(WindowFromPoint(cursor), cursor);
}

void CDom::ResetScroll() {
    if (cursorOver_) return;  // never move the rows under the cursor: the next tick after it leaves resets
    if (model_.ResetScroll(clock_())) Refresh();
}
