#pragma once
// One line of text in a box, laid out as DrawText lays out a single line
// (left, centred or right; top, centred or bottom; clipped to the box unless
// DT_NOCLIP), but from the font's advance widths, measured once per font.
// DrawText measures the font and the string again on every call, and under
// Wine that is most of what drawing a ladder cell costs.
//
// Other formats, and texts with characters outside printable ASCII or with
// an '&' that DrawText would take for a prefix, go to DrawText itself.
// Window thread only, like all painting.
#include <windows.h>

#include <string>

void DrawTextLine(HDC dc, const std::string& text, const RECT& box, UINT format);
