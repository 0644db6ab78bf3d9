/*
 * Builds the text for a trading button from a command id and a snapshot of values, and packs
 * finished text into a frame. kCommands holds each id's text form, names and busy look;
 * FindOrderCommand and OrderCommandText both search it through Find, so they agree on which ids
 * exist. The texts differ by Form, which OrderCommandText switches on. The side functions and
 * steppers are plain calculations, and nothing here keeps state between calls.
 */
#include "panel/protocol/order_commands.h"

#include <algorithm>

#include "panel/protocol/numbers.h"

namespace {

// How a command's text is made.
enum class Form {
    AtAsk,           // NAME:price:volume:sl:tp:trailing:breakeven:percent$ at the ask
    AtBid,           // the same at the bid
    Pending,         // the same at the pending price, side from the pending boxes
    StopLimit,       // the same at the stop-limit price, side from the stop-limit boxes
    ClosePercent,    // NAME:percent$
    LossPrevention,  // TYPE_NONE:0.0:tick$, TYPE_1:percent:tick$, TYPE_2:percent:tick$
    TickOnly,        // NAME:tick$
};

// A Pending or StopLimit row needs both names: OrderCommandText passes sellName to TradeText for
// the sell side, and a std::string must not be built from null.
struct Command {
    int id;
    Form form;
    const char* name;      // the buy side's for two-sided forms
    const char* sellName;  // two-sided forms only
    BusyLook look;
};

// Ids must be unique, as Find stops at the first match. The name "TYPE" is not used for the loss
// prevention text; its prefixes are spelled out in OrderCommandText.
constexpr Command kCommands[] = {
    {11, Form::AtAsk, "BUY", nullptr, BusyLook::AskButton},
    {10, Form::AtBid, "SELL", nullptr, BusyLook::BidButton},
    {38, Form::Pending, "STOP_BUY", "STOP_SELL", BusyLook::PriceButtons},
    {37, Form::Pending, "LIMIT_BUY", "LIMIT_SELL", BusyLook::PriceButtons},
    {36, Form::StopLimit, "STOPLIMIT_BUY", "STOPLIMIT_SELL", BusyLook::PriceButtons},
    {33, Form::ClosePercent, "CLOSE_L", nullptr, BusyLook::CloseAllButton},
    {32, Form::ClosePercent, "CLOSE_P", nullptr, BusyLook::CloseAllButton},
    {3, Form::ClosePercent, "CLOSE_SYMBOL", nullptr, BusyLook::CloseAllButton},
    {2, Form::ClosePercent, "CLOSE_ALL", nullptr, BusyLook::CloseAllButton},
    {39, Form::LossPrevention, "TYPE", nullptr, BusyLook::PriceButtons},
    {40, Form::TickOnly, "DELETE_LIMITS", nullptr, BusyLook::PriceButtons},
    {41, Form::TickOnly, "DELETE_STOPS", nullptr, BusyLook::PriceButtons},
    {42, Form::TickOnly, "DELETE_PENDINGS_ON_SYMBOL", nullptr, BusyLook::PriceButtons},
    {43, Form::TickOnly, "DELETE_PENDINGS_ALL", nullptr, BusyLook::PriceButtons},
    {44, Form::TickOnly, "DELETE_STOPLIMITS_BUY", nullptr, BusyLook::PriceButtons},
    {45, Form::TickOnly, "DELETE_STOPLIMITS_SELL", nullptr, BusyLook::PriceButtons},
    {46, Form::TickOnly, "DELETE_STOPLIMITS_ON_SYMBOL", nullptr, BusyLook::PriceButtons},
    {47, Form::TickOnly, "DELETE_STOPLIMITS_ALL", nullptr, BusyLook::PriceButtons},
};

const Command* Find(int id) {
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands), [id](const Command& c) { return c.id == id; });
    return found == std::end(kCommands) ? nullptr : found;
}

// With price 1.1, volume 0.1, stop loss 20, take profit 30 and zeros elsewhere, "BUY" gives
// "BUY:1.10000:0.10:20.0:30.0:0.0:0.0:0.0$". Field order and decimals are part of the format.
std::string TradeText(const char* name, double price, const OrderValues& v) {
    return std::string(name) + ":" + FormatFixed(price, 5) + ":" + FormatFixed(v.volume, 2) + ":" +
           FormatFixed(v.stopLoss, 1) + ":" + FormatFixed(v.takeProfit, 1) + ":" +
           FormatFixed(v.extra.trailingDistance, 1) + ":" + FormatFixed(v.extra.breakevenDistance, 1) + ":" +
           FormatFixed(v.extra.breakevenPercent, 1) + "$";
}

}  // namespace

// The box tested first wins, so with both checked this gives 2 while StopLimitSide gives 1.
int PendingSide(bool buyChecked, bool sellChecked) { return sellChecked ? 2 : buyChecked ? 1 : 0; }
int LossType(bool type1Checked, bool type2Checked) { return type2Checked ? 2 : type1Checked ? 1 : 0; }
int StopLimitSide(bool buyChecked, bool sellChecked) { return buyChecked ? 1 : sellChecked ? 2 : 0; }

std::optional<OrderCommandInfo> FindOrderCommand(int commandId) {
    const Command* command = Find(commandId);
    if (!command) return std::nullopt;
    return OrderCommandInfo{command->id, command->look};
}

std::optional<std::string> OrderCommandText(int commandId, const OrderValues& values) {
    const Command* command = Find(commandId);
    if (!command) return std::nullopt;
    const std::string tick = std::to_string(values.tickCount);
    switch (command->form) {
    case Form::AtAsk:
        return TradeText(command->name, values.ask, values);
    case Form::AtBid:
        return TradeText(command->name, values.bid, values);
    case Form::Pending:
        // No side means no text even though the id is known, so a result from FindOrderCommand
        // does not promise one here.
        if (values.extra.pendingSide == 0) return std::nullopt;
        return TradeText(values.extra.pendingSide == 1 ? command->name : command->sellName, values.extra.pendingPrice,
                         values);
    case Form::StopLimit:
        if (values.extra.stopLimitSide == 0) return std::nullopt;
        return TradeText(values.extra.stopLimitSide == 1 ? command->name : command->sellName,
                         values.extra.stopLimitPrice, values);
    case Form::ClosePercent:
        // A percent of 50 gives "CLOSE_ALL:50.00$" for id 2.
        return std::string(command->name) + ":" + FormatFixed(values.closePercent, 2) + "$";
    case Form::LossPrevention:
        // The type 0 text has a fixed "0.0" and ignores lossPercent. Type 2 with 5 percent and
        // tick count 1234 gives "TYPE_2:5.0:1234$".
        if (values.extra.lossType == 0) return "TYPE_NONE:0.0:" + tick + "$";
        return std::string(values.extra.lossType == 1 ? "TYPE_1:" : "TYPE_2:") +
               FormatFixed(values.extra.lossPercent, 1) + ":" + tick + "$";
    case Form::TickOnly:
        return std::string(command->name) + ":" + tick + "$";
    }
    return std::nullopt;
}

std::optional<OrderFrame> MakeOrderFrame(const std::string& text) {
    // 63 characters fill bytes 0 to 62 and leave byte 63 for the "#". Longer text is refused, not
    // cut, so a shortened command cannot go out.
    if (text.size() > kOrderFrameSize - 1) return std::nullopt;
    OrderFrame frame{};  // zero bytes after the text
    std::copy(text.begin(), text.end(), frame.begin());
    frame[kOrderFrameSize - 1] = '#';
    return frame;
}

std::optional<double> StepVolume(double volume, bool up) {
    if (up) return volume + 0.01;
    // Stepping down from 0.02 gives 0.01; from 0.01 it gives none, so a step down does not reach
    // zero.
    if (volume >= 0.02) return volume - 0.01;
    return std::nullopt;
}

std::optional<double> StepPoints(double points, bool up) {
    if (up) return points + 1;
    // 1 steps down to 0, while 0.5 gives none instead of a negative distance.
    if (points >= 1) return points - 1;
    return std::nullopt;
}

std::optional<double> StepClosePercent(double percent, bool up) { return StepWithinBounds(percent, 10, 10, 100, up); }

std::optional<double> StepWithinBounds(double value, double step, double minimum, double maximum, bool up) {
    if (up) {
        // Written as a negated comparison so that NaN also gives none. With step 10 and maximum
        // 100, 95 goes up to 100 and 100 gives none.
        if (!(value < maximum)) return std::nullopt;
        return std::min(value + step, maximum);
    }
    // Only the bound in the step's direction counts: with step 10 and bounds 10 to 100, 120 goes
    // down to 110, not to 100.
    if (!(value > minimum)) return std::nullopt;
    return std::max(value - step, minimum);
}
