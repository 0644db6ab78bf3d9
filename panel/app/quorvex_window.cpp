#include "panel/app/quorvex_window.h"

#include <cmath>
#include <limits>
#include <utility>

#include "panel/protocol/numbers.h"
#include "panel/app/startup.h"
#include "panel/settings/record_log.h"
#include "panel/settings/settings_store.h"
#include "panel/widgets/skin/skin_ids.h"

namespace {

constexpr UINT kLinkDataMessage = WM_APP + 1;  // chunks are waiting in the inbox
const char kRecordLogPath[] = "out.log";
const char kBusyLockName[] = "Global\\quorvexNew";

// A field's number cut toward zero, as the settings keep stop-loss and take-profit.
int32_t TruncateToInt(double value) {
    if (!(value > std::numeric_limits<int32_t>::min())) return value != value ? 0 : std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

}  // namespace

CQuorvexWindow::~CQuorvexWindow() {
    Stop();  // no link thread may touch the controller once it is being released
}

void CQuorvexWindow::OnCommand(int id) {
    switch (id) {
    case 0:
        PostQuitMessage(0);
        break;
    case 1:
        ToggleDock(*this);
        break;
    case 4:
    case 5:
        if (const auto next = StepVolume(volume_.ReadValue(), id == 4)) volume_.SetValue(*next);
        break;
    case 6:
    case 7:
        if (const auto next = StepPoints(stopLoss_.ReadValue(), id == 6)) stopLoss_.SetValue(*next);
        break;
    case 8:
    case 9:
        if (const auto next = StepPoints(takeProfit_.ReadValue(), id == 8)) takeProfit_.SetValue(*next);
        break;
    case 14:
        ToggleLadder();
        break;
    case CDom::kOrderCommand:  // an armed click on the ladder
        if (const auto order = dom_.TakeOrder()) SendOrderCommand(order->commandId, &*order);
        break;
    case 34:
    case 35:
        if (const auto next = StepClosePercent(percent_.ReadValue(), id == 34)) percent_.SetValue(*next);
        break;
    default:
        if (FindOrderCommand(id)) SendOrderCommand(id);
        break;
    }
    SaveValues();
}

void CQuorvexWindow::SaveValues() {
    Settings().SetDouble(volume_.ReadValue(), symbol_, "volume");
    Settings().SetInt(TruncateToInt(stopLoss_.ReadValue()), symbol_, "sl");
    Settings().SetInt(TruncateToInt(takeProfit_.ReadValue()), symbol_, "tp");
}

void CQuorvexWindow::LoadValues() {
    const double volume = Settings().GetDouble("volume", symbol_);
    volume_.SetValue(volume == 0 ? 0.1 : volume);
    stopLoss_.SetValue(Settings().GetInt("sl", symbol_));
    takeProfit_.SetValue(Settings().GetInt("tp", symbol_));
}

void CQuorvexWindow::SendOrderCommand(int id, const LadderOrder* fromLadder) {
    OrderValues values;
    values.extra = extra_.Snapshot();
    values.bid = bidButton_.Price();
    values.ask = askButton_.Price();
    values.volume = volume_.ReadValue();
    values.stopLoss = stopLoss_.ReadValue();
    values.takeProfit = takeProfit_.ReadValue();
    values.closePercent = percent_.ReadValue();
    values.tickCount = static_cast<int32_t>(GetTickCount());
    if (fromLadder) values = LadderOrderValues(*fromLadder, values);
    const auto text = OrderCommandText(id, values);
    if (!text) return;  // no side chosen: nothing at all happens
    if (busy_) return;
    // A text too long for its frame is refused before anything is locked.
    const auto frame = MakeOrderFrame(*text);
    if (!frame) return;

    // The lock decides here, not at the last busy poll: another panel may
    // have taken it since. A lock that exists already is that panel's
    // outstanding command: nothing is sent, and our handle goes at once so
    // that the lock still goes with that panel's answer. We are busy as for
    // any foreign command, without a look.
    HANDLE created = CreateMutexA(nullptr, FALSE, kBusyLockName);
    const bool foreignCommand = created && GetLastError() == ERROR_ALREADY_EXISTS;
    ScopedKernelHandle lock(created);
    busy_ = true;
    if (foreignCommand) return;
    ShowBusyLook(FindOrderCommand(id)->look);
    busyMutex_ = std::move(lock);
    busyConnection_ = SendToClient(frame->data(), static_cast<int>(frame->size()));
    // Not sent whole: no answer will come, so no panel on the machine may stay locked by it.
    if (!busyConnection_) busyMutex_.reset();
}

void CQuorvexWindow::ShowBusyLook(BusyLook look) {
    switch (look) {
    case BusyLook::AskButton:
        askButton_.SetBusyLook(true);
        askButton_.Redraw();
        break;
    case BusyLook::BidButton:
        bidButton_.SetBusyLook(true);
        bidButton_.Redraw();
        break;
    case BusyLook::PriceButtons:
        for (CPriceButton* button : {&bidButton_, &askButton_}) {
            button->SetBusyLook(true);
            button->Redraw();
        }
        break;
    case BusyLook::CloseAllButton:
        closeAll_.SetFaces(skin::kWideFieldPressed, skin::kWideFieldPressed, skin::kWideField);
        closeAll_.Redraw();
        break;
    }
}

void CQuorvexWindow::OnBusyPoll() {
    if (HANDLE existing = OpenMutexA(SYNCHRONIZE, FALSE, kBusyLockName)) {
        CloseHandle(existing);
        busy_ = true;  // this panel's command or another panel's: no look for the latter
        return;
    }
    if (!busy_) return;
    busy_ = false;
    closeAll_.SetFaces(skin::kWideField, skin::kWideFieldPressed, skin::kWideField);
    bidButton_.SetBusyLook(false);
    askButton_.SetBusyLook(false);
    for (CWinAPIControl* button : {static_cast<CWinAPIControl*>(&closeAll_), static_cast<CWinAPIControl*>(&bidButton_),
                                   static_cast<CWinAPIControl*>(&askButton_)})
        button->Redraw();
}

void CQuorvexWindow::Watchdog() {
    HWND top = nullptr;  // the terminal's main window: the chart's topmost ancestor
    for (HWND ancestor = GetParent(chartWindow_); ancestor; ancestor = GetParent(ancestor)) top = ancestor;
    const int number = top ? ReadInt(GetWindowTextString(top)) : 0;
    if (terminalNumber_ == 0) terminalNumber_ = number;
    else if (number != terminalNumber_) PostQuitMessage(0);

    if (GetWindowLongA(chartWindow_, GWL_STYLE) == 0) {
        PostQuitMessage(0);  // the chart window is gone
        return;
    }
    char caption[128] = {};
    GetWindowTextA(GetParent(chartWindow_), caption, sizeof caption);
    if (chartCaption_ != caption) PostQuitMessage(0);  // another symbol or time frame
}

void CQuorvexWindow::ToggleLadder() {
    if (!ladderShown_) showDom_.SetFaces(skin::kLadderShowShown, skin::kLadderShowPressed, skin::kLadderShowShown);
    else showDom_.SetFaces(skin::kLadderShowHidden, skin::kLadderShowPressed, skin::kLadderShowHidden);
    dom_.SetShown(!ladderShown_, values_.bid.price, values_.ask.price);
    ladderShown_ = !ladderShown_;
    Redraw();
    SetMainRegion();
    RECT below = {0, 149, clientRect_.right, clientRect_.bottom};
    InvalidateRect(window_, &below, FALSE);
}

void CQuorvexWindow::Start(const std::string& address, int port) {
    HWND window = Window();
    inbox_.Open([window] { PostMessageA(window, kLinkDataMessage, 0, 0); });
    CTCPIPServer::Start(address, port);
}

void CQuorvexWindow::OnReceive(const char* data, int length, SOCKET*, ConnectionSerial connection) {
    if (length > 0) inbox_.Push(LinkChunk{connection, std::string(data, static_cast<std::size_t>(length)), false});
    else inbox_.Push(LinkChunk{connection, std::string(), true});
}

void CQuorvexWindow::HandleQueuedChunks() {
    for (const LinkChunk& chunk : inbox_.Take()) {
        for (const std::string& record : linkRecords_.Handle(chunk)) HandleRecord(record);
        if (chunk.ended && chunk.connection == busyConnection_) {
            // The look clears at the next busy poll, once no panel holds the lock.
            busyMutex_.reset();
            busyConnection_ = 0;
        }
    }
}

void CQuorvexWindow::HandleRecord(const std::string& text) {
    const Record record = ParseRecord(text);
    switch (ApplyRecord(record, values_)) {
    case RecordAction::ClosePanel:
        PostMessageA(Window(), WM_CLOSE, 0, 0);  // posted: the records after it are handled first
        break;
    case RecordAction::ReleaseBusyLock:
        busyMutex_.reset();
        busyConnection_ = 0;
        break;
    case RecordAction::None:
        if (!record.wellFormed) break;
        if (record.type == RecordType::Prices) {
            bidButton_.SetPrice(values_.bid.price);
            askButton_.SetPrice(values_.ask.price);
            spread_.SetSpread(values_.spread);
            if (dom_.FeedEnabled()) dom_.SetPrices(values_.bid.price, values_.ask.price);
        } else if (record.type == RecordType::Net) {
            netPosition_.SetValue(values_.netPosition);
        } else if (record.type == RecordType::Open) {
            openPosition_.SetValue(values_.openPosition);
        }
        break;
    }
    AppendRecordLog(kRecordLogPath, text);
}

LRESULT CQuorvexWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETCURSOR:
        if (GetCursor() != Cursor()) SetCursor(Cursor());
        return 0;
    case WM_DESTROY:
        inbox_.Close();  // from here on no connection thread posts to this window
        return DefaultProc(window, message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, ClassBrush());
        EndPaint(window, &paint);
        return 0;
    }
    case WM_TIMER:
        switch (wParam) {
        case kWatchdogTimer: Watchdog(); break;
        case kBusyPollTimer: OnBusyPoll(); break;
        case kScrollResetTimer: dom_.ResetScroll(); break;
        case kStartupTimer: KillTimer(window, kStartupTimer); break;
        default: break;
        }
        return 0;
    case kLinkDataMessage:
        HandleQueuedChunks();
        return 0;
    default:
        return DefaultProc(window, message, wParam, lParam);
    }
}
