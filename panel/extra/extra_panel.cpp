/*
 * Builds a column of order controls from one table and gathers their state for the order commands.
 * OnCreated walks the table, creates each child window, dresses it by its kind, and then gives the
 * numeric fields their digits, bounds and start values. Commands take three routes: an arrow
 * reports to the field it sits in, a check box to the panel's own OnCommand, and a captioned
 * button to the receiver set beforehand. Snapshot keeps no copy between calls; it reads the fields
 * and boxes when asked.
 */
#include "panel/extra/extra_panel.h"

#include <cmath>

#include "panel/widgets/skin/skin_ids.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kDarkGrey = RGB(70, 70, 70);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The kind picks the class a control is cast to in OnCreated. The cast is unchecked, so the kind
// must match the member's real type. Sizes come from the table, not from the kind.
enum class Kind { Title, CheckBox, Field, SmallField, Up, Down, SmallUp, SmallDown, WideButton, SmallButton };

// x and y are relative to the parent, so an arrow at 56, 2 lies inside its field. commandId is
// used only for check boxes, arrows and buttons; the 0 of a title or field has no effect.
struct Row {
    CWinAPIControl* control;
    Kind kind;
    const char* name;
    CWinAPIControl* parent;  // null: the extra panel
    int x, y, width, height;
    DWORD exStyle;
    const char* text;
    int commandId;
};

}  // namespace

// digits_ and commandTarget_ are read here once: setting them later would change neither the
// fields nor the buttons already built.
void CExtraPanel::OnCreated() {
    const DWORD top = WS_EX_TOPMOST;
    // A field must stand before its arrows, because its window is their parent and has to exist by
    // then. Sections need not follow screen order: Pending Orders comes third, but its y of 2 puts
    // it on top. Ids may repeat where the receivers differ: 1 is a down arrow for its field and
    // the TS box for the panel.
    const Row rows[] = {
        // StopLimit Order
        {&stopLimitTitle_, Kind::Title, "limitAndStops", nullptr, 2, 80, 143, 18, top, "StopLimit Order", 0},
        {&boxBuy_, Kind::CheckBox, "boxBuy", nullptr, 20, 100, 40, 13, top, "Buy", 4},
        {&boxSell_, Kind::CheckBox, "boxSell", nullptr, 100, 100, 40, 10, 0, "Sell", 3},
        {&stopLimitPrice_, Kind::Field, "price", nullptr, 2, 113, 71, 19, top, nullptr, 0},
        {&priceUp_, Kind::Up, "priceUp", &stopLimitPrice_, 56, 2, 9, 6, top, nullptr, 0},
        {&priceDown_, Kind::Down, "priceDown", &stopLimitPrice_, 56, 11, 9, 6, top, nullptr, 1},
        {&sendOrder_, Kind::WideButton, "sendStopLimit", nullptr, 74, 113, 71, 19, top, "Send Order", 36},
        {&deleteStopLimitsBuy_, Kind::SmallButton, "deleteLimits", nullptr, 2, 135, 34, 19, top, "Buy", 44},
        {&deleteStopLimitsSell_, Kind::SmallButton, "deleteStops", nullptr, 38, 135, 34, 19, top, "Sell", 45},
        {&deleteStopLimitsOnSymbol_, Kind::SmallButton, "deletePendings", nullptr, 74, 135, 34, 19, top, "Symb.", 46},
        {&deleteStopLimitsAll_, Kind::SmallButton, "deleteAllPendings", nullptr, 110, 135, 34, 19, top, "All", 47},
        // TrailStop and BreakEven
        {&trailTitle_, Kind::Title, "besl", nullptr, 2, 160, 143, 18, top, "TrailStop and BreakEven", 0},
        {&boxTrail_, Kind::CheckBox, "boxTrail", nullptr, 4, 188, 30, 13, top, "TS", 1},
        {&trailingDistance_, Kind::Field, "be", nullptr, 35, 185, 71, 19, top, nullptr, 0},
        {&trailingUp_, Kind::Up, "beUp", &trailingDistance_, 56, 2, 9, 6, top, nullptr, 0},
        {&trailingDown_, Kind::Down, "beDown", &trailingDistance_, 56, 11, 9, 6, top, nullptr, 1},
        {&boxBreakeven_, Kind::CheckBox, "boxBreakeven", nullptr, 4, 216, 30, 10, 0, "BE", 2},
        {&breakevenDistance_, Kind::Field, "be", nullptr, 35, 212, 71, 19, top, nullptr, 0},
        {&breakevenUp_, Kind::Up, "beUp", &breakevenDistance_, 56, 2, 9, 6, top, nullptr, 0},
        {&breakevenDown_, Kind::Down, "beDown", &breakevenDistance_, 56, 11, 9, 6, top, nullptr, 1},
        {&breakevenPercent_, Kind::SmallField, "percent", nullptr, 108, 212, 34, 19, top, nullptr, 0},
        {&percentUp_, Kind::SmallUp, "bdUp", &breakevenPercent_, 22, 2, 13, 7, top, nullptr, 0},
        {&percentDown_, Kind::SmallDown, "bdDown", &breakevenPercent_, 22, 11, 13, 7, top, nullptr, 1},
        // Pending Orders
        {&pendingTitle_, Kind::Title, "limitAndStops", nullptr, 2, 2, 143, 18, top, "Pending Orders", 0},
        {&boxLimit_, Kind::CheckBox, "boxLimit", nullptr, 20, 22, 40, 13, top, "Buy", 5},
        {&boxStop_, Kind::CheckBox, "boxStop", nullptr, 100, 22, 40, 10, 0, "Sell", 6},
        {&pendingPrice_, Kind::Field, "pendingPrice", nullptr, 2, 35, 71, 19, top, nullptr, 0},
        {&pendingPriceUp_, Kind::Up, "pendingPriceUp", &pendingPrice_, 56, 2, 9, 6, top, nullptr, 0},
        {&pendingPriceDown_, Kind::Down, "pendingPriceDown", &pendingPrice_, 56, 11, 9, 6, top, nullptr, 1},
        {&limit_, Kind::SmallButton, "sendStopLimit", nullptr, 74, 35, 34, 19, top, "Limit", 37},
        {&stop_, Kind::SmallButton, "sendStopLimit", nullptr, 110, 35, 34, 19, top, "Stop", 38},
        {&deleteLimits_, Kind::SmallButton, "deleteLimits", nullptr, 2, 57, 34, 19, top, "Limits", 40},
        {&deleteStops_, Kind::SmallButton, "deleteStops", nullptr, 38, 57, 34, 19, top, "Stops", 41},
        {&deletePendingsOnSymbol_, Kind::SmallButton, "deletePendings", nullptr, 74, 57, 34, 19, top, "Symb.", 42},
        {&deletePendingsAll_, Kind::SmallButton, "deleteAllPendings", nullptr, 110, 57, 34, 19, top, "All", 43},
        // Loss prevention
        {&lossTitle_, Kind::Title, "limitAndStops", nullptr, 2, 238, 143, 18, top, "Loss prevention", 0},
        {&type1_, Kind::CheckBox, "type1", nullptr, 20, 258, 50, 13, top, "Type1", 7},
        {&type2_, Kind::CheckBox, "type2", nullptr, 80, 258, 50, 13, 0, "Type2", 8},
        {&lossPercent_, Kind::Field, "lossPercent", nullptr, 2, 271, 71, 19, top, nullptr, 0},
        {&lossUp_, Kind::Up, "lossUp", &lossPercent_, 56, 2, 9, 6, top, nullptr, 0},
        {&lossDown_, Kind::Down, "lossDown", &lossPercent_, 56, 11, 9, 6, top, nullptr, 1},
        {&update_, Kind::WideButton, "uppdateLoss", nullptr, 74, 271, 71, 19, top, "Update", 39},
    };

    breakevenPercent_.SetEditMargins(0, 0, 10, 0);
    for (const Row& row : rows) {
        HWND parent = row.parent ? row.parent->Window() : window_;
        CreateControl(*row.control, row.name, row.x, row.y, row.width, row.height, parent, row.exStyle, kChild,
                      instance_, nullptr, true);
        switch (row.kind) {
        case Kind::Title: {
            auto* title = static_cast<CWinAPILabel*>(row.control);
            title->SetBitmap(skin::kSectionHeading);
            title->SetTextColour(kWhite);
            break;
        }
        case Kind::CheckBox: {
            auto* box = static_cast<CWinAPICheckBox*>(row.control);
            box->SetCheckFaces(skin::kCheckOff, skin::kCheckOn);
            // The caption starts 15 pixels from the left. Its height follows the row, as the boxes
            // are 10 or 13 pixels high.
            box->SetTextRect(15, 0, 50, row.height);
            box->SetTextFormat(DT_SINGLELINE | DT_VCENTER | DT_LEFT);
            box->SetTextColour(kBlack);
            box->SetBackgroundColour(kWhite);
            box->SetBackgroundMode(OPAQUE);
            box->SetCommandId(row.commandId);
            box->AddReceiver(this);
            break;
        }
        case Kind::Field:
        case Kind::SmallField: {
            auto* field = static_cast<CWinAPIEdit*>(row.control);
            field->SetBitmap(row.kind == Kind::Field ? skin::kWideField : skin::kSmallField);
            field->SetTextColour(kGrey);
            if (row.kind == Kind::Field) field->SetTextRect(0, 0, 59, 20);
            field->SetTextFormat(DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
            break;
        }
        case Kind::Up:
        case Kind::Down:
        case Kind::SmallUp:
        case Kind::SmallDown: {
            // An arrow's row must name an edit field as parent, because that parent also receives
            // the arrow's 0 (up) or 1 (down).
            auto* arrow = static_cast<CWinAPIButton*>(row.control);
            const bool up = row.kind == Kind::Up || row.kind == Kind::SmallUp;
            if (up) arrow->SetFaces(skin::kArrowUp, skin::kArrowUpPressed, skin::kArrowUp);
            else arrow->SetFaces(skin::kArrowDown, skin::kArrowDownPressed, skin::kArrowDown);
            arrow->SetAutoRepeat(true);
            arrow->SetCommandId(row.commandId);
            arrow->AddReceiver(static_cast<CWinAPIEdit*>(row.parent));  // the field steps itself
            break;
        }
        case Kind::WideButton:
        case Kind::SmallButton: {
            auto* button = static_cast<CWinAPIButton*>(row.control);
            if (row.kind == Kind::WideButton) button->SetFaces(skin::kWideField, skin::kWideFieldPressed, skin::kWideField);
            else button->SetFaces(skin::kSmallField, skin::kWideFieldPressed, skin::kSmallField);
            button->SetTextColour(kDarkGrey);
            button->SetCommandId(row.commandId);
            button->AddReceiver(commandTarget_);
            break;
        }
        }
        // Fields have no caption in the table but show numbers, so they need the font too; arrows
        // have neither and are passed over.
        if (row.text || row.kind == Kind::Field || row.kind == Kind::SmallField)
            row.control->SetFont(13, 5, 0, 0, 400, "tahoma");
        if (row.text) row.control->SetText(row.text);
    }

    // Ten units of the last digit: with digits_ at 5 this is 0.1 to the 4th power, 0.0001, so a
    // step leads from 1.00000 to 1.00010.
    const double priceStep = std::pow(0.1, digits_ - 1);
    // The distances and the breakeven percentage have one decimal but step by whole units. Only
    // the breakeven percentage has a minimum below zero.
    const struct {
        CWinAPIEdit* field;
        int digits;
        double value, minimum, maximum, step;
    } fields[] = {
        {&pendingPrice_, digits_, 1.0, 0, 100000, priceStep}, {&stopLimitPrice_, digits_, 1.0, 0, 100000, priceStep},
        {&trailingDistance_, 1, 10.0, 0, 1000, 1},            {&breakevenDistance_, 1, 10.0, 0, 1000, 1},
        {&breakevenPercent_, 1, 0.0, -100, 100, 1},            {&lossPercent_, 0, 50, 0, 200, 1},
    };
    for (const auto& f : fields) {
        f.field->SetDigits(f.digits);
        f.field->SetBounds(f.minimum, f.maximum, f.step);
        f.field->SetValue(f.value);
    }
}

// Keeps at most one box of a pair checked by clearing the partner of a box that reports itself
// checked. Checking the stop-limit Sell box sends 3, finds boxSell_ checked and clears boxBuy_.
// Unchecking a box leaves its partner alone, so both may be off. Ids 1 and 2, the TS and BE boxes,
// belong to no pair and can be on together.
void CExtraPanel::OnCommand(int id) {
    // Each pair is listed in both directions, so that either box finds its partner; a new pair
    // needs two entries.
    const struct {
        int id;
        CWinAPICheckBox* sender;
        CWinAPICheckBox* other;
    } pairs[] = {{3, &boxSell_, &boxBuy_},   {4, &boxBuy_, &boxSell_}, {5, &boxLimit_, &boxStop_},
                 {6, &boxStop_, &boxLimit_}, {7, &type1_, &type2_},    {8, &type2_, &type1_}};
    // The id tells which box reported but not its new state, so the box itself is asked.
    for (const auto& pair : pairs)
        if (pair.id == id && pair.sender->Checked()) pair.other->SetChecked(false);
}

ExtraSnapshot CExtraPanel::Snapshot() {
    ExtraSnapshot snapshot;
    snapshot.pendingPrice = pendingPrice_.ReadValue();
    // Despite their names, boxLimit_ is captioned Buy and boxStop_ Sell, so the arguments run buy,
    // sell, as they do for the stop-limit side below.
    snapshot.pendingSide = PendingSide(boxLimit_.Checked(), boxStop_.Checked());
    snapshot.lossPercent = lossPercent_.ReadValue();
    snapshot.lossType = LossType(type1_.Checked(), type2_.Checked());
    snapshot.stopLimitPrice = stopLimitPrice_.ReadValue();
    snapshot.stopLimitSide = StopLimitSide(boxBuy_.Checked(), boxSell_.Checked());
    // A cleared box gives 0 whatever its field shows: with 10.0 in the field and TS off, the
    // snapshot holds 0 while the field keeps its 10.0.
    snapshot.trailingDistance = boxTrail_.Checked() ? trailingDistance_.ReadValue() : 0;
    snapshot.breakevenDistance = boxBreakeven_.Checked() ? breakevenDistance_.ReadValue() : 0;
    // The percentage has no box of its own and follows BE, so a 0 here can mean either BE off or a
    // field set to 0.
    snapshot.breakevenPercent = boxBreakeven_.Checked() ? breakevenPercent_.ReadValue() : 0;
    return snapshot;
}
