#pragma once
// Drives a running panel from another process, as a user's clicks would:
// finds its windows by class name and posts mouse messages to them.
#include <windows.h>

#include <string>
#include <vector>

#include "panel/dom/ladder_click.h"

namespace panel_driver {

// The panel window docked in `chart`, or null.
HWND FindDockedPanel(HWND chart);
// Every descendant of `root` whose window class is `className`, in window order.
std::vector<HWND> FindControls(HWND root, const std::string& className);
// The first such descendant whose parent has class `parentClass` (empty: any).
HWND FindControl(HWND root, const std::string& className, const std::string& parentClass = "");
// A left click: button down, then up, posted, at (2, 2) of the control.
void Click(HWND control);
// The ladder's price rows have no windows: a point inside a cell, in the
// client coordinates of the ladder window ("domBG").
POINT LadderCellPoint(LadderCell cell);
std::string ClassName(HWND window);

}  // namespace panel_driver
