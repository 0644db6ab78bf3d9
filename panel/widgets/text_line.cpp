#include "panel/widgets/text_line.h"

#include <cstring>
#include <deque>

#include "common/scoped_win.h"
#include "panel/widgets/kept_frame.h"

namespace {

constexpr char kFirst = ' ';
constexpr char kLast = '~';
constexpr int kMeasured = kLast - kFirst + 1;
constexpr size_t kLongest = 256;  // longer lines (none of the controls' texts) go to DrawText

// The formats laid out here: a single line, placed in the box, maybe unclipped.
constexpr UINT kLaidOut = DT_SINGLELINE | DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_NOCLIP | DT_NOPREFIX;

// A font the controls draw with, by its description: its advance widths,
// and a copy of it kept selected in a device context of its own for the
// life of the process. The system keeps the rendered glyphs of a font while a
// device context holds it, but (under Wine) of only a handful of fonts that
// none holds; the panel's paints take turns with more fonts than that, so
// without the keeper every price button paint rendered its digits again.
struct FontWidths {
    LOGFONTA font;
    int height = 0;
    int widths[kMeasured] = {};
    // Declared in this order so that the keeper's device context goes first,
    // and the font is deleted unselected.
    ScopedFont keptFont;
    CKeptFrame keeper;  // 1 x 1, 32-bit: like the frames and windows the font is drawn into
};

// Keeps a copy of the entry's font selected in its keeper. Nothing kept if a
// handle cannot be made: drawing is the same, only slower under Wine.
void KeepSelected(FontWidths& entry, HDC like) {
    ScopedFont font(CreateFontIndirectA(&entry.font));
    HDC keeper = font ? entry.keeper.Get(like, 1, 1) : nullptr;
    if (!keeper) return;
    SelectObject(keeper, font.get());
    entry.keptFont = std::move(font);
}

bool SameFont(const LOGFONTA& a, const LOGFONTA& b) {
    return std::memcmp(&a, &b, offsetof(LOGFONTA, lfFaceName)) == 0 &&
           std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

// The advance widths of the font selected into `dc`, measured on its first use.
const FontWidths* WidthsOf(HDC dc) {
    static std::deque<FontWidths> fonts;  // a few per panel: one per font the controls draw with
    LOGFONTA font;
    if (GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof font, &font) != sizeof font) return nullptr;
    for (const FontWidths& known : fonts)
        if (SameFont(known.font, font)) return &known;

    char all[kMeasured];
    for (int i = 0; i < kMeasured; ++i) all[i] = static_cast<char>(kFirst + i);
    int ends[kMeasured];
    SIZE size;
    if (!GetTextExtentExPointA(dc, all, kMeasured, 0, nullptr, ends, &size)) return nullptr;
    FontWidths& measured = fonts.emplace_back();
    measured.font = font;
    measured.height = size.cy;
    for (int i = 0; i < kMeasured; ++i) measured.widths[i] = ends[i] - (i ? ends[i - 1] : 0);
    KeepSelected(measured, dc);
    return &measured;
}

bool LaidOutHere(const std::string& text, UINT format) {
    if ((format & ~kLaidOut) || !(format & DT_SINGLELINE) || text.size() > kLongest) return false;
    for (char c : text) {
        if (c < kFirst || c > kLast) return false;
        if (c == '&' && !(format & DT_NOPREFIX)) return false;
    }
    return true;
}

}  // namespace

void DrawTextLine(HDC dc, const std::string& text, const RECT& box, UINT format) {
    // DrawText places the line for the default alignment: another one goes to it as well.
    const bool here = LaidOutHere(text, format) && GetTextAlign(dc) == (TA_LEFT | TA_TOP | TA_NOUPDATECP);
    const FontWidths* font = here ? WidthsOf(dc) : nullptr;
    if (!font) {
        RECT rect = box;
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
        return;
    }
    int advances[kLongest];
    const int length = static_cast<int>(text.size());
    int width = 0;
    for (int i = 0; i < length; ++i) width += advances[i] = font->widths[text[i] - kFirst];
    // Where DrawText puts the line, to the pixel.
    int x = box.left;
    int y = box.top;
    if (format & DT_CENTER)
        x = (box.left + box.right - width) / 2;
    else if (format & DT_RIGHT)
        x = box.right - width;
    if (format & DT_VCENTER)
        y = box.top + (box.bottom - box.top) / 2 - font->height / 2;
    else if (format & DT_BOTTOM)
        y = box.bottom - font->height;
    ExtTextOutA(dc, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, &box, text.data(), static_cast<UINT>(length),
                advances);
}
