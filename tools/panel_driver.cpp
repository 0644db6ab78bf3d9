/*
 * Each search walks the live windows again and nothing is cached, so a handle is only as fresh as
 * the call that returned it. FindControls gathers the matches through the Collect callback, and
 * FindControl filters that list by the parent's class and takes the first. ClassName serves both
 * as their single way of comparing windows.
 */
#include "tools/panel_driver.h"

namespace panel_driver {

namespace {

struct Search {
    const std::string* className;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    if (ClassName(window) == *search->className) search->found.push_back(window);
    return TRUE;
}

}  // namespace

std::string ClassName(HWND window) {
    // When the call fails, as for a window that has just gone, the zeroed buffer makes the result
    // an empty string.
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

HWND FindDockedPanel(HWND chart) { return FindWindowExA(chart, nullptr, "Quorvex plug-in", nullptr); }

std::vector<HWND> FindControls(HWND root, const std::string& className) {
    Search search{&className, {}};
    // The enumeration finishes before this call returns, so Collect can safely write through a
    // pointer to the local `search`.
    EnumChildWindows(root, Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindControl(HWND root, const std::string& className, const std::string& parentClass) {
    for (HWND control : FindControls(root, className))
        if (parentClass.empty() || ClassName(GetParent(control)) == parentClass) return control;
    return nullptr;
}

void Click(HWND control) {
    PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

POINT LadderCellPoint(LadderCell cell) {
    const LadderBox box = LadderCellBox(cell);
    // Whole-number halves: a box at x 10 with width 25 gives x 22.
    return POINT{box.x + box.width / 2, box.y + box.height / 2};
}

}  // namespace panel_driver
