#pragma once
// The column of advanced order controls beside the main panel: pending,
// stop-limit, trailing-stop and breakeven, and loss-prevention settings.
// Its captioned buttons send their ids to the main window; its check boxes
// report to the panel itself, which keeps each pair exclusive.
#include "panel/protocol/order_commands.h"
#include "panel/widgets/button.h"
#include "panel/widgets/edit.h"
#include "panel/widgets/label.h"

class CExtraPanel : public CWinAPILabel, public CCommandReceiver {
public:
    // Builds the four sections.
    void OnCreated() override;
    // The exclusive toggles of the check box pairs.
    void OnCommand(int id) override;

    // Both before the panel's window is created.
    void SetReceiver(CCommandReceiver* receiver) { commandTarget_ = receiver; }
    void SetDigits(int digits) { digits_ = digits; }

    // The values the order commands need, read from the controls now.
    ExtraSnapshot Snapshot();

private:
    int digits_ = 5;
    CCommandReceiver* commandTarget_ = nullptr;  // the main window; not owned

    CWinAPIButton priceUp_, pendingPriceUp_, pendingPriceDown_, priceDown_, sendOrder_;
    CWinAPIButton breakevenUp_, breakevenDown_, trailingUp_, trailingDown_, percentUp_, percentDown_;
    CWinAPIButton limit_, stop_, deleteLimits_, deleteStops_, deletePendingsOnSymbol_, deletePendingsAll_;
    CWinAPIButton deleteStopLimitsBuy_, deleteStopLimitsSell_, deleteStopLimitsOnSymbol_, deleteStopLimitsAll_;
    CWinAPIButton update_, lossUp_, lossDown_;

    CWinAPIEdit stopLimitPrice_, breakevenDistance_, trailingDistance_, breakevenPercent_, pendingPrice_, lossPercent_;

    CWinAPICheckBox boxTrail_, boxBreakeven_, boxBuy_, boxSell_, boxLimit_, boxStop_, type1_, type2_;

    CWinAPILabel stopLimitTitle_, trailTitle_, pendingTitle_, lossTitle_;
};
