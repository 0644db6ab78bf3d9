#include "panel/widgets/edit.h"

#include <vector>

#include "panel/protocol/numbers.h"
#include "panel/protocol/order_commands.h"
#include "panel/widgets/edit_filter.h"
#include "panel/widgets/value_format.h"

namespace {

// The whole text of the native edit.
std::string EditText(HWND edit) {
    const int length = GetWindowTextLengthA(edit);
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    const int read = GetWindowTextA(edit, buffer.data(), length + 1);
    return std::string(buffer.data(), static_cast<std::size_t>(read > 0 ? read : 0));
}

}  // namespace

void CWinAPIEdit::SetText(const std::string& text) {
    if (nativeEdit_) SetWindowTextA(nativeEdit_, text.c_str());
}

void CWinAPIEdit::SetFont(int, int, int escapement, int orientation, int weight, const std::string& face) {
    font_.reset(CreateFontA(-13, 5, escapement, orientation, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_CHARACTER_PRECIS, CLIP_STROKE_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                            face.c_str()));
    if (nativeEdit_) SendMessageA(nativeEdit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
}

void CWinAPIEdit::OnCreated() {
    nativeEdit_ = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_RIGHT, leftMargin_, topMargin_,
                                  clientRect_.right - rightMargin_, clientRect_.bottom - bottomMargin_, window_,
                                  nullptr, nullptr, nullptr);
}

void CWinAPIEdit::SetValue(double value) {
    // A number too long for the field is not shown cut: the field keeps its text.
    const auto text = FormatValue(value, digits_);
    if (!text) return;
    value_ = value;
    SetText(*text);
}

void CWinAPIEdit::SetNumberStyle() {
    SetWindowLongA(nativeEdit_, GWL_STYLE, static_cast<LONG>(WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_RIGHT));
}

void CWinAPIEdit::SetEditMargins(int left, int top, int right, int bottom) {
    leftMargin_ = left;
    topMargin_ = top;
    rightMargin_ = right;
    bottomMargin_ = bottom;
}

void CWinAPIEdit::OnCommand(int id) {
    if (id != 0 && id != 1) return;
    if (const auto next = StepWithinBounds(ReadValue(), step_, minimum_, maximum_, id == 0)) SetValue(*next);
}

double CWinAPIEdit::ReadValue() {
    value_ = ReadReal(EditText(nativeEdit_).substr(0, kMaxValueText));
    return value_;
}

void CWinAPIEdit::Validate() {
    const std::string text = EditText(nativeEdit_);
    EditFilterResult result = FilterNumberText(text);
    if (result.accepted && text.size() > kMaxValueText) {
        // Longer than the field reads: refused whole, so that what is shown is what is sent.
        result.accepted = false;
        result.lastRejected = static_cast<int>(kMaxValueText);
    }
    if (result.accepted) {
        lastAcceptedValue_ = ReadReal(text);
        lastAcceptedText_ = text;
        return;
    }
    // Back to the last accepted number in the field's format, or, when that
    // format is too long for the field, to the text as it was accepted. The
    // nested change notification accepts either.
    if (FormatValue(lastAcceptedValue_, digits_)) SetValue(lastAcceptedValue_);
    else SetText(lastAcceptedText_);
    SendMessageA(nativeEdit_, EM_SETSEL, static_cast<WPARAM>(result.lastRejected), result.lastRejected);
}

LRESULT CWinAPIEdit::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        return 0;
    case WM_CTLCOLOREDIT:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        if (!patternBrush_ && bitmap_) patternBrush_.reset(CreatePatternBrush(bitmap_.get()));
        return reinterpret_cast<LRESULT>(patternBrush_ ? patternBrush_.get() : GetStockObject(WHITE_BRUSH));
    case WM_COMMAND:
        if (HIWORD(wParam) == EN_UPDATE && reinterpret_cast<HWND>(lParam) == nativeEdit_) Validate();
        return DefaultProc(window, message, wParam, lParam);
    default:
        return CWinAPILabel::WindowProc(window, message, wParam, lParam);  // the skin, then the (empty) text
    }
}
