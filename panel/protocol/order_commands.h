#pragma once
// The order commands: the texts the panel sends the terminal for its
// trading buttons, and the 64-byte frame each travels in.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

// What the extra panel's controls say when a command reads them.
struct ExtraSnapshot {
    double pendingPrice = 0;
    int pendingSide = 0;  // 0 none, 1 buy, 2 sell
    double lossPercent = 0;
    int lossType = 0;  // 0 none, 1, 2
    double stopLimitPrice = 0;
    int stopLimitSide = 0;  // 0 none, 1 buy, 2 sell
    double trailingDistance = 0;
    double breakevenDistance = 0;
    double breakevenPercent = 0;
};

// The snapshot's rules for the check box pairs: the pending side and the
// loss type go to the second box when both are checked, the stop-limit side to "Buy".
int PendingSide(bool buyChecked, bool sellChecked);
int LossType(bool type1Checked, bool type2Checked);
int StopLimitSide(bool buyChecked, bool sellChecked);

// Everything a command text may need, read at the moment of the click.
struct OrderValues {
    double bid = 0;
    double ask = 0;
    double volume = 0;
    double stopLoss = 0;
    double takeProfit = 0;
    double closePercent = 0;
    int32_t tickCount = 0;
    ExtraSnapshot extra;
};

// Which controls show that a command is outstanding.
enum class BusyLook { AskButton, BidButton, PriceButtons, CloseAllButton };

struct OrderCommandInfo {
    int id;
    BusyLook look;
};

// The command behind a command id, or none when the id sends no order.
std::optional<OrderCommandInfo> FindOrderCommand(int commandId);

// The text for a command id; none when the id sends no order or the
// command's side guard fails (a pending or stop-limit order without a side).
std::optional<std::string> OrderCommandText(int commandId, const OrderValues& values);

// Every command travels as one 64-byte frame: the text, zero bytes, and
// "#" in byte 63. None for a text over 63 characters.
constexpr std::size_t kOrderFrameSize = 64;
using OrderFrame = std::array<char, kOrderFrameSize>;
std::optional<OrderFrame> MakeOrderFrame(const std::string& text);

// The steppers of both panels: each starts from the number shown and gives
// the number to show, or none when the field keeps its text as it is. A value
// the user typed beyond where a step may go (below the down threshold, beyond
// a bound) is left alone: a step never moves a value against its direction.
std::optional<double> StepVolume(double volume, bool up);  // 0.01; down only from 0.02
std::optional<double> StepPoints(double points, bool up);  // stop-loss and take-profit: 1; down only from 1
std::optional<double> StepClosePercent(double percent, bool up);  // 10, within 10 to 100
// One `step` up or down, stopping at the bound it moves toward.
std::optional<double> StepWithinBounds(double value, double step, double minimum, double maximum, bool up);
