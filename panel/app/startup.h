#pragma once
#include <windows.h>

#include <string>

class CQuorvexWindow;

// Gives the controller its chart: symbol, digits, precisions and the chart caption.
void SetChart(int digits, CQuorvexWindow& panel, const std::string& symbol, HWND chart);
// Moves the panel between docked in the chart and floating on the desktop.
void ToggleDock(CQuorvexWindow& panel);
