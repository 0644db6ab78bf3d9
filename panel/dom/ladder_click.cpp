#include "panel/dom/ladder_click.h"

#include <cmath>

#include "panel/dom/ladder_model.h"

namespace {

// The command ids of the Limit and Stop buttons, whose texts a ladder order uses.
constexpr int kLimitCommand = 37;
constexpr int kStopCommand = 38;
constexpr int kBuy = 1;
constexpr int kSell = 2;
constexpr int kFieldDecimals = 5;  // the price field of the order texts

// A price in units of the last digit, so that prices compare as shown.
double Units(double price, double scale) { return std::floor(price * scale + 0.5); }

}  // namespace

std::optional<LadderOrder> LadderClickOrder(LadderColumn column, double rowPrice, double bid, double ask, int digits) {
    if (column == LadderColumn::Price) return std::nullopt;
    if (!(rowPrice > 0) || !(bid > 0) || !(ask > 0)) return std::nullopt;  // no level, or no quotes yet
    if (!std::isfinite(rowPrice) || !std::isfinite(bid) || !std::isfinite(ask)) return std::nullopt;
    const double scale = DigitsScale(digits);
    const double price = RoundToScale(rowPrice, scale);
    if (digits > kFieldDecimals && Units(RoundToDigits(price, kFieldDecimals), scale) != Units(price, scale))
        return std::nullopt;  // the text would carry another price than the one shown
    const double at = Units(price, scale);
    const double bidAt = Units(bid, scale);
    const double askAt = Units(ask, scale);
    if (at == bidAt || at == askAt) return std::nullopt;
    if (column == LadderColumn::BidVolume) return LadderOrder{at < askAt ? kLimitCommand : kStopCommand, kBuy, price};
    return LadderOrder{at > bidAt ? kLimitCommand : kStopCommand, kSell, price};
}

OrderValues LadderOrderValues(const LadderOrder& order, OrderValues values) {
    values.extra.pendingSide = order.side;
    values.extra.pendingPrice = order.price;
    return values;
}
