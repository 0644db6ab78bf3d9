#include "panel/app/quorvex_window.h"

#include "panel/settings/record_log.h"

namespace {

constexpr UINT kLinkDataMessage = WM_APP + 1;  // chunks are waiting in the inbox
const char kRecordLogPath[] = "out.log";

}  // namespace

CQuorvexWindow::~CQuorvexWindow() {
    Stop();  // no link thread may touch the controller once it is being released
}

void CQuorvexWindow::OnCreated() {}

void CQuorvexWindow::OnCommand(int) {}

void CQuorvexWindow::OnReceive(const char* data, int length, SOCKET* socket) {
    const SOCKET connection = socket ? *socket : INVALID_SOCKET;
    {
        std::lock_guard<std::mutex> guard(inboxLock_);
        if (length > 0) inbox_.push_back(Chunk{connection, std::string(data, static_cast<std::size_t>(length)), false});
        else inbox_.push_back(Chunk{connection, std::string(), true});
    }
    if (!wakePosted_.exchange(true)) PostMessageA(Window(), kLinkDataMessage, 0, 0);
}

void CQuorvexWindow::HandleQueuedChunks() {
    wakePosted_ = false;  // before taking the queue: a chunk queued after this posts again
    std::deque<Chunk> chunks;
    {
        std::lock_guard<std::mutex> guard(inboxLock_);
        chunks.swap(inbox_);
    }
    for (const Chunk& chunk : chunks) {
        if (chunk.ended) {
            assemblers_.erase(chunk.connection);  // an unfinished record of a closed connection is dropped
            continue;
        }
        for (const std::string& record : assemblers_[chunk.connection].Feed(chunk.bytes.data(), chunk.bytes.size()))
            HandleRecord(record);
    }
}

void CQuorvexWindow::HandleRecord(const std::string& text) {
    switch (ApplyRecord(ParseRecord(text), values_)) {
    case RecordAction::ClosePanel:
        PostMessageA(Window(), WM_CLOSE, 0, 0);  // posted: the records after it are handled first
        break;
    case RecordAction::ReleaseBusyLock:
        busyMutex_.reset();
        break;
    case RecordAction::None:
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
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, ClassBrush());
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 0;
    case WM_TIMER:
        return 0;
    case kLinkDataMessage:
        HandleQueuedChunks();
        return 0;
    default:
        return DefaultProc(window, message, wParam, lParam);
    }
}
