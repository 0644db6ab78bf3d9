#pragma once
// The depth-of-market ladder below the trading block.
#include <string>

#include "panel/widgets/label.h"

class CDom : public CWinAPILabel, public CCommandReceiver {
public:
    void OnCommand(int id) override;

    void SetSymbol(int digits, const std::string& symbol);
    void SetPrices(double bid, double ask);
    void Refresh();
    void ResetScroll();
    void SetFeedEnabled(bool enabled) { feedEnabled_ = enabled; }
    bool FeedEnabled() const { return feedEnabled_; }

private:
    bool feedEnabled_ = false;
    int digits_ = 0;
    std::string symbol_;
    double bid_ = 0;
    double ask_ = 0;
};
