#pragma once
// A cell of the ladder's price rows: a label or price cell hosted in the
// ladder's window (it has none of its own) that draws the frame that marks
// it armed (a click with Ctrl would trade there).
#include <optional>

#include "panel/widgets/label.h"

// A frame of `colour`, two pixels wide, along the inside of `rect`.
void DrawArmedFrame(HDC dc, const RECT& rect, COLORREF colour);

template <typename Cell>
class CLadderCell : public Cell {
public:
    // The frame's colour while a Ctrl+click would trade here; none clears it.
    void SetArmedMark(std::optional<COLORREF> colour) {
        if (colour == mark_) return;
        mark_ = colour;
        this->Redraw();
    }
    std::optional<COLORREF> ArmedMark() const { return mark_; }

    void PaintText(HDC dc) override {
        Cell::PaintText(dc);
        if (mark_) DrawArmedFrame(dc, this->clientRect_, *mark_);
    }

private:
    std::optional<COLORREF> mark_;
};
