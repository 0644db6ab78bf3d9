#pragma once
// A cell of the ladder's price rows: a label or price cell that hands its
// button messages to the ladder and draws the frame that marks it armed
// (a click with Ctrl would trade there).
#include <optional>

#include "panel/dom/ladder_click.h"
#include "panel/widgets/label.h"

// Gets the button messages of the ladder's cells.
class LadderMouseSink {
public:
    virtual void OnCellMouse(LadderCell cell, HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~LadderMouseSink() = default;
};

// A frame of `colour`, two pixels wide, along the inside of `rect`.
void DrawArmedFrame(HDC dc, const RECT& rect, COLORREF colour);

template <typename Cell>
class CLadderCell : public Cell {
public:
    void SetMouseSink(LadderMouseSink* sink, LadderCell cell) {
        sink_ = sink;
        cell_ = cell;
    }
    // The frame's colour while a Ctrl+click would trade here; none clears it.
    void SetArmedMark(std::optional<COLORREF> colour) {
        if (colour == mark_) return;
        mark_ = colour;
        this->Redraw();
    }
    std::optional<COLORREF> ArmedMark() const { return mark_; }

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (sink_ && (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_CAPTURECHANGED))
            sink_->OnCellMouse(cell_, window, message, wParam, lParam);
        return Cell::WindowProc(window, message, wParam, lParam);
    }
    void PaintText(HDC dc) override {
        Cell::PaintText(dc);
        if (mark_) DrawArmedFrame(dc, this->clientRect_, *mark_);
    }

private:
    LadderMouseSink* sink_ = nullptr;  // the ladder, which owns the cell
    LadderCell cell_;
    std::optional<COLORREF> mark_;
};
