#include "panel/app/startup.h"

#include "panel/app/command_line.h"
#include "panel/app/quorvex_window.h"

void SetChart(int digits, CQuorvexWindow& panel, const std::string& symbol, HWND chart) {
    panel.symbol_ = symbol;
    panel.chartWindow_ = chart;
    panel.digits_ = digits;
    panel.pricePrecision_ = PricePrecision(digits);
    panel.priceFormat_ = PriceFormat(panel.pricePrecision_);
    panel.spreadDigits_ = SpreadDigits(digits);
    char caption[128] = {};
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
    } else {
        ShowWindow(window, SW_HIDE);
        panel.SetStyle(WS_CHILD | WS_VISIBLE);
        SetParent(window, panel.ParentWindow());
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE);
        BringWindowToTop(GetParent(panel.chartWindow_));
        SetFocus(panel.chartWindow_);
    }
    ShowWindow(window, SW_SHOW);
    panel.docked_ = !panel.docked_;
}
