#include "panel/dom/ladder.h"

void CDom::OnCommand(int) {}

void CDom::SetSymbol(int digits, const std::string& symbol) {
    digits_ = digits;
    symbol_ = symbol.substr(0, 6);
}

void CDom::SetPrices(double bid, double ask) {
    bid_ = bid;
    ask_ = ask;
    Refresh();
}

void CDom::Refresh() {}

void CDom::ResetScroll() {}
