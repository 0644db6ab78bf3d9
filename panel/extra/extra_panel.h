#pragma once
// The column of advanced order controls beside the main panel. Its order
// buttons send their ids to the main window; the order commands read its
// values through Snapshot().
#include "panel/app/order_commands.h"
#include "panel/widgets/label.h"

class CExtraPanel : public CWinAPILabel, public CCommandReceiver {
public:
    void OnCommand(int id) override;
    void SetReceiver(CCommandReceiver* receiver) { receiver_ = receiver; }
    void SetDigits(int digits) { digits_ = digits; }
    // The values the order commands need, read from the controls now.
    ExtraSnapshot Snapshot();

private:
    CCommandReceiver* receiver_ = nullptr;  // the main window; not owned
    int digits_ = 5;
};
