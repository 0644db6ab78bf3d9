/*
 * Ties the panel to a chart window and switches it between child window and desktop popup. Both
 * functions write the panel's private fields directly, as its friends. SetChart stores the chart
 * handle that ToggleDock needs for position and focus, so it must run first.
 */
#include "panel/app/startup.h"

#include "panel/protocol/command_line.h"
#include "panel/app/quorvex_window.h"
#include "panel/widgets/skin/skin_ids.h"

void SetChart(int digits, CQuorvexWindow& panel, const std::string& symbol, HWND chart) {
    panel.symbol_ = symbol;
    panel.chartWindow_ = chart;
    panel.digits_ = digits;
    panel.title_.SetText(symbol);
    const int precision = PricePrecision(digits);
    panel.bidButton_.SetDigits(precision);
    panel.askButton_.SetDigits(precision);
    panel.spread_.SetSpreadDigits(SpreadDigits(digits));
    panel.dom_.SetSymbol(digits, symbol);
    char caption[128] = {};
    // A caption over 127 characters is cut; if the call fails, the zeroed buffer leaves it empty.
    GetWindowTextA(GetParent(chart), caption, sizeof caption);
    panel.chartCaption_ = caption;
}

void ToggleDock(CQuorvexWindow& panel) {
    HWND window = panel.Window();
    if (panel.docked_) {
        RECT chart = {};
        GetWindowRect(panel.chartWindow_, &chart);
        ShowWindow(window, SW_HIDE);
        SetWindowPos(window, nullptr, chart.left - 10, chart.top - 10, 0, 0, SWP_NOSIZE);
        panel.SetStyle(WS_POPUP | WS_VISIBLE);
        SetParent(window, nullptr);
        panel.link_.SetFaces(skin::kLinkFloating, skin::kLinkFloating, skin::kLinkFloating);
    } else {
        ShowWindow(window, SW_HIDE);
        panel.SetStyle(WS_CHILD | WS_VISIBLE);
        SetParent(window, panel.ParentWindow());
        // Must follow SetParent: 0, 0 now means the parent's client corner, not the screen's.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE);
        BringWindowToTop(GetParent(panel.chartWindow_));
        SetFocus(panel.chartWindow_);
        panel.link_.SetFaces(skin::kLinkDocked, skin::kLinkDocked, skin::kLinkDocked);
    }
    ShowWindow(window, SW_SHOW);
    panel.docked_ = !panel.docked_;
}
