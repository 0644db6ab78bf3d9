#include "panel/dom/ladder.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "panel/protocol/numbers.h"
#include "panel/widgets/skin/skin_ids.h"

namespace {

constexpr UINT kRefreshMessage = WM_APP + 2;  // the books changed
constexpr UINT_PTR kPacedRefreshTimer = 0x5101;  // a paced refresh is due
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr COLORREF kHeaderGrey = 0x808080;
constexpr COLORREF kCellGrey = 0x6C6C6C;

// The hosted cells' styles (CellLook): a column's even and odd rows differ, and the totals.
constexpr int kBidVolumeStyle = 0, kPriceStyle = 2, kAskVolumeStyle = 4, kBidTotalStyle = 6, kAskTotalStyle = 7;

HFONT ArialFont(int height, int width, int weight) {
    return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_STROKE_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "arial");
}

// Changes a cell's text only when it differs, so that a refresh repaints only what moved.
void ShowText(CWinAPIControl& cell, const std::string& text) {
    if (cell.Text() != text) cell.SetText(text);
}

// What the system's text drawing takes from its settings: smoothing on or
// off, its kind, and ClearType's contrast and stripe order.
std::array<UINT, 4> FontSmoothing() {
    std::array<UINT, 4> settings{};
    BOOL on = FALSE;
    SystemParametersInfoA(SPI_GETFONTSMOOTHING, 0, &on, 0);
    settings[0] = on ? 1 : 0;
    SystemParametersInfoA(SPI_GETFONTSMOOTHINGTYPE, 0, &settings[1], 0);
    SystemParametersInfoA(SPI_GETFONTSMOOTHINGCONTRAST, 0, &settings[2], 0);
    SystemParametersInfoA(SPI_GETFONTSMOOTHINGORIENTATION, 0, &settings[3], 0);
    return settings;
}

}  // namespace

CDom::CDom(const std::string& depthHost, int depthPort)
    : depthHost_(depthHost),
      depthPort_(depthPort),
      clock_([] { return static_cast<int64_t>(std::time(nullptr)); }),
      feed_([this] { RequestRefresh(); }) {
    feed_.SetEndpoint(depthHost_, depthPort_);
}

CDom::~CDom() { feed_.Stop(); }

void CDom::RequestRefresh() {
    // Posted, never sent: the window thread joins this thread at shutdown.
    if (!refreshPending_.exchange(true)) PostMessageA(window_, kRefreshMessage, 0, 0);
}

LRESULT CDom::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRefreshMessage) {
        RunRequestedRefresh();
        return 0;
    }
    if (message == WM_TIMER && wParam == kPacedRefreshTimer) {
        KillTimer(window, kPacedRefreshTimer);
        RunRequestedRefresh();
        return 0;
    }
    if (message == WM_PAINT) {
        Paint(window);
        return 0;
    }
    if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH) {
        // The rows are drawn, not windows: their texts are the window's text,
        // for a screen reader or a program of another process (the system
        // carries this message across processes).
        const std::string text = ShownText();
        if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
        if (wParam == 0 || lParam == 0) return 0;
        const std::size_t copied = std::min<std::size_t>(text.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), text.data(), copied);
        reinterpret_cast<char*>(lParam)[copied] = '\0';
        return static_cast<LRESULT>(copied);
    }
    if (message == WM_SETTINGCHANGE) {  // font smoothing, say: the kept faces may no longer be what drawing gives
        cellImages_.Clear();
        InvalidateRect(window, nullptr, FALSE);
    }
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_CAPTURECHANGED)
        OnMouse(message, wParam, lParam);  // and on to the default: a press takes the focus from the edits
    if (message == WM_SETCURSOR) {  // sent up from the header and scroll cells too
        POINT cursor = {};
        GetCursorPos(&cursor);
        TrackPointer(reinterpret_cast<HWND>(wParam), cursor);
    }
    if (message == WM_TIMER && wParam == kHoverTimer) {
        OnHoverTick();
        return 0;
    }
    // The feed thread posts to window_: it ends before the handle goes. A
    // ladder without its window has nothing to show the feed on either.
    if (message == WM_DESTROY) {
        feed_.Stop();
        cellRedraws_.SetWindow(nullptr);  // the cells' late changes have no window to go to
    }
    return CWinAPILabel::WindowProc(window, message, wParam, lParam);
}

void CDom::RunRequestedRefresh() {
    const int64_t delay = pacer_.DelayFor(SteadyClockMs());
    if (delay > 0) {
        // The feed posts no more requests meanwhile: refreshPending_ stays set.
        SetTimer(window_, kPacedRefreshTimer, static_cast<UINT>(delay), nullptr);
        return;
    }
    refreshPending_ = false;  // before the refresh: a change after it asks again
    Refresh();
}

template <typename Visit>
void CDom::ForEachHostedCell(Visit&& visit) {
    for (int i = 0; i < kLadderRows; ++i) {
        const int odd = i % 2;
        auto& bid = bidVolumeCells_[i];
        auto& price = priceCells_[i];
        auto& ask = askVolumeCells_[i];
        visit(HostedCell{bid, kBidVolumeStyle + odd, false, bid.ArmedMark().has_value(), -1});
        visit(HostedCell{price, kPriceStyle + odd, price.Marked(), price.ArmedMark().has_value(), i});
        visit(HostedCell{ask, kAskVolumeStyle + odd, false, ask.ArmedMark().has_value(), -1});
    }
    visit(HostedCell{bidTotal_, kBidTotalStyle, false, false, -1});
    visit(HostedCell{askTotal_, kAskTotalStyle, false, false, -1});
}

void CDom::ForgetFacesOfOtherSmoothing() {
    const std::array<UINT, 4> smoothing = FontSmoothing();
    if (smoothing == facesSmoothing_) return;
    cellImages_.Clear();
    facesSmoothing_ = smoothing;
}

void CDom::Paint(HWND window) {
    GetClientRect(window, &clientRect_);
    ForgetFacesOfOtherSmoothing();
    PaintThroughFrame(window, frame_, [this](HDC dc, const RECT& area, bool framed) {
        if (!framed) {
            DrawCells(dc, area, FramePixels{});
            return;
        }
        // The cells that the update touches are drawn whole into the frame, so
        // that their faces can be kept: the header and footer windows cover a
        // line of pixels of the first and last rows, which no update holds.
        RECT whole = area;
        ForEachHostedCell([&](const HostedCell& hosted) {
            RECT common;
            if (IntersectRect(&common, &hosted.cell.Place(), &area)) UnionRect(&whole, &whole, &hosted.cell.Place());
        });
        DrawCells(dc, whole, FramePixels{frame_.Bits(), frame_.Width(), frame_.Height()});
    });
}

void CDom::DrawCells(HDC dc, const RECT& area, FramePixels pixels) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    // The cells' faces cover their places: the background goes only around them.
    const int unclipped = SaveDC(dc);
    ForEachHostedCell([dc](const HostedCell& hosted) {
        const RECT& place = hosted.cell.Place();
        ExcludeClipRect(dc, place.left, place.top, place.right, place.bottom);
    });
    PaintBitmap(dc);
    RestoreDC(dc, unclipped);
    if (pixels.bits) GdiFlush();  // the frame's pixels are written and read directly below
    ForEachHostedCell([&](const HostedCell& hosted) {
        const RECT& place = hosted.cell.Place();
        if (!RectVisible(dc, &place)) return;
        // A cell that changed was invalidated whole: a paint that reaches it
        // at all puts its new price on the screen.
        if (hosted.priceRow >= 0) paintedPrices_[hosted.priceRow] = priceCells_[hosted.priceRow].Price();
        if (!pixels.bits || hosted.armed) {
            hosted.cell.PaintInHost(dc);
            return;
        }
        const CellLook look{hosted.style, hosted.marked, hosted.cell.Text()};
        const CellPlace at{place.left, place.top, place.right, place.bottom};
        if (cellImages_.CopyTo(look, pixels, at)) {
            hosted.cell.CountHostedPaint();
            return;
        }
        hosted.cell.PaintInHost(dc);
        RECT drawn;  // only a face drawn whole is kept
        if (IntersectRect(&drawn, &place, &area) && EqualRect(&drawn, &place)) {
            GdiFlush();
            cellImages_.Keep(look, pixels, at);
        }
    });
    RestoreDC(dc, saved);
}

std::vector<uint32_t> CDom::FrameSnapshot() const {
    if (!frame_.Bits()) return {};
    GdiFlush();
    return std::vector<uint32_t>(frame_.Bits(), frame_.Bits() + static_cast<size_t>(frame_.Width()) * frame_.Height());
}

void CDom::OnCreated() {
    feed_.SetEndpoint(depthHost_, depthPort_);
    // The rows meet the header and footer windows on a line of pixels: a
    // change in a row neither invalidates nor paints over them.
    SetStyle(static_cast<DWORD>(GetWindowLongA(window_, GWL_STYLE)) | WS_CLIPCHILDREN);
    auto create = [this](CWinAPIControl& control, const std::string& name, int x, int y, int width) {
        CreateControl(control, name, x, y, width, 17, window_, WS_EX_TOPMOST, kChild, instance_, nullptr, true);
    };
    cellRedraws_.SetWindow(window_);
    auto host = [this](CWinAPIControl& control, const LadderBox& box) {
        CreateHostedControl(control, cellRedraws_, box.x, box.y, box.width, box.height, instance_);
    };
    auto style = [](CWinAPILabel& cell, int bitmap, COLORREF colour, UINT format, const char* text) {
        cell.SetBitmap(bitmap);
        cell.SetFont(13, 5, 0, 0, 400, "tahoma");
        cell.SetTextFormat(format);
        cell.SetTextColour(colour);
        if (text) cell.SetText(text);
    };
    auto label = [&](CWinAPILabel& cell, const std::string& name, int x, int y, int width, int bitmap,
                     COLORREF colour, UINT format, const char* text) {
        create(cell, name, x, y, width);
        style(cell, bitmap, colour, format, text);
    };
    auto scrollCell = [&](CWinAPIButton& cell, int x, int y, int width, int face, int id) {
        create(cell, "domCenterTop", x, y, width);
        cell.SetFaces(face, face, face);
        cell.SetCommandId(id);
        cell.AddReceiver(this);
    };
    const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    const UINT rightAligned = DT_SINGLELINE | DT_RIGHT;

    label(bidHeader_, "domBid", 1, 1, 30, skin::kLadderWhiteCell, kHeaderGrey, centred, "Bid ");
    scrollCell(upperCell_, 31, 1, 81, skin::kLadderWhitePrice, 0);
    label(askHeader_, "domAsk", 112, 1, 30, skin::kLadderWhiteCell, kHeaderGrey, centred, "Ask");
    for (int i = 0; i < kLadderRows; ++i) {
        const bool even = i % 2 == 0;
        const int sideFace = even ? skin::kLadderLightCell : skin::kLadderWhiteCell;
        const int priceFace = even ? skin::kLadderLightPrice : skin::kLadderWhitePrice;
        host(bidVolumeCells_[i], LadderCellBox({i, LadderColumn::BidVolume}));
        style(bidVolumeCells_[i], sideFace, kCellGrey, rightAligned, nullptr);
        CDomPrice& price = priceCells_[i];
        host(price, LadderCellBox({i, LadderColumn::Price}));
        price.SetBitmap(priceFace);
        price.SetMarkedBitmap(priceFace);
        price.SetFont(14, 6, 0, 0, 600, "arial");
        price.SetPartFonts(ArialFont(14, 6, 400), ArialFont(13, 6, 400));
        price.SetTextColour(kCellGrey);
        host(askVolumeCells_[i], LadderCellBox({i, LadderColumn::AskVolume}));
        style(askVolumeCells_[i], sideFace, kCellGrey, rightAligned, nullptr);
    }
    host(bidTotal_, LadderBox{1, 220, 35, 17});
    style(bidTotal_, skin::kLadderLightCell, kHeaderGrey, centred, nullptr);
    host(askTotal_, LadderBox{107, 220, 35, 17});
    style(askTotal_, skin::kLadderLightCell, kHeaderGrey, centred, nullptr);
    scrollCell(lowerCell_, 36, 220, 71, skin::kLadderLightPrice, 1);
}

void CDom::SetSymbol(int digits, const std::string& symbol) {
    model_.SetDigits(digits);
    for (CDomPrice& cell : priceCells_) cell.SetDigits(digits);
    cellImages_.Clear();  // the digits decide how a price is drawn
    feed_.SetSymbol(symbol);
}

void CDom::SetPrices(double bid, double ask) {
    const int digits = model_.Digits();
    // The rows show the rounded prices: a quote that leaves them both as they were changes nothing.
    const bool moved = RoundToDigits(bid, digits) != RoundToDigits(model_.Bid(), digits) ||
                       RoundToDigits(ask, digits) != RoundToDigits(model_.Ask(), digits);
    model_.SetPrices(bid, ask);
    if (!moved) return;
    // Paced like the feed's refreshes: while depth streams, the quote shows
    // with the next of them, so the ladder draws at most about 30 times a second.
    refreshPending_ = true;  // the feed's requests meanwhile fold into this one
    RunRequestedRefresh();
}

void CDom::SetShown(bool shown, double bid, double ask) {
    SetFeedEnabled(shown);
    // Hidden, the rows leave the screen; shown, they are on it again once
    // painted: a Ctrl+click before that trades nothing.
    for (double& price : paintedPrices_) price = 0;
    if (shown) model_.SetPrices(bid, ask);  // the rows and a Ctrl+click's limit or stop go by it
    Refresh();
    if (shown && window_) InvalidateRect(window_, nullptr, FALSE);
}

void CDom::Refresh() {
    const int64_t now = SteadyClockMs();
    pacer_.Refreshed(now);
    // The feed's next receive waits for the next refresh that may run, so
    // that the refresh it asks for runs at once, not on a timer.
    feed_.HoldReadsUntil(now + RefreshPacer::kIntervalMs);
    try {
        ShowView(model_.View(feed_.ReadLevels(model_)));  // the books' lock only while reading them
    } catch (...) {
        // Out of memory, for instance: the cells keep what they had reached.
        // The box runs a message loop, which may refresh again: one box at a time.
        if (reportingError_) return;
        reportingError_ = true;
        MessageBoxA(nullptr, "LOL", "LOL", MB_OK);
        reportingError_ = false;
    }
}

void CDom::ShowView(const LadderView& view) {
    const CHostedRedraws::Batch batch(cellRedraws_);  // one invalidation for all the cells that change
    for (int i = 0; i < kLadderRows; ++i) {
        const LadderRow& row = view.rows[i];
        CDomPrice& cell = priceCells_[i];
        if (cell.Marked() != row.marked || cell.Price() != row.price || cell.Text().empty()) cell.SetPrice(row.marked, row.price);
        ShowText(bidVolumeCells_[i], row.bidVolume);
        ShowText(askVolumeCells_[i], row.askVolume);
    }
    ShowText(bidTotal_, view.bidTotal);
    ShowText(askTotal_, view.askTotal);
    const struct {
        CWinAPIButton* cell;
        bool disabled;
    } cells[] = {{&upperCell_, view.upperCellDisabled}, {&lowerCell_, view.lowerCellDisabled}};
    for (const auto& c : cells) {
        const int state = NextScrollCellState(c.cell->State(), c.disabled);
        if (state != c.cell->State()) {
            c.cell->SetState(state);
            c.cell->Redraw();
        }
    }
}

std::string CDom::ShownText() const {
    std::string text;
    for (int i = 0; i < kLadderRows; ++i) {
        const double price = priceCells_[i].Price();
        text += (price > 0 ? FormatFixed(price, model_.Digits()) : std::string()) + ";" + bidVolumeCells_[i].Text() +
                ";" + askVolumeCells_[i].Text() + "\n";
    }
    return text + bidTotal_.Text() + ";" + askTotal_.Text();
}

void CDom::OnCommand(int id) {
    if (model_.Scroll(id, clock_())) Refresh();
}
