#pragma once
// A ladder shown in a test window of this process as the main layout shows
// it: its place, skin and feed on, quoting 1.1000 / 1.1002 with 4 digits.
#include "panel/dom/ladder.h"
#include "panel/widgets/skin/skin_ids.h"

inline void ShowLadder(CDom& ladder, HWND host, const std::string& symbol = "EURUSD") {
    ladder.SetSymbol(4, symbol);
    CreateControl(ladder, "domBG", 2, 2, 143, 248, host, 0, WS_CHILD | WS_VISIBLE, GetModuleHandleA(nullptr), nullptr,
                  true);
    ladder.SetBitmap(skin::kLadderPanel);
    ladder.SetFeedEnabled(true);
    ladder.SetPrices(1.1000, 1.1002);
}
