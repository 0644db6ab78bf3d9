#pragma once
// How the controls turn numbers into the texts they show. Every text fits
// the 15 characters the displays have room for.
#include <optional>
#include <string>

constexpr std::size_t kMaxValueText = 15;

// `value` with `digits` decimals, or none when that takes more than
// `capacity` characters (a cut number would show a wrong value).
std::optional<std::string> FormatValue(double value, int digits, std::size_t capacity = kMaxValueText);

// Shown instead of a value that does not fit its display.
constexpr const char kValueDoesNotFit[] = "---";

// Inserts thousands separators before the decimal point: 1234567.5 ->
// 1,234,567.5; texts without a point are left alone.
std::string GroupThousands(const std::string& text);

// The spread display: ask - bid in units of 10^(1 - digits), one decimal
// ("1.2" for 0.00012 with 5 digits), at most 7 characters.
std::string SpreadText(double rawSpread, int spreadDigits);

// A price text cut to at most `digits` decimals.
std::string CutToDecimals(const std::string& text, int digits);

// The three parts a price is drawn in: the last digit, the two pip digits
// before it and the head before them. None for texts under 5 characters.
struct PriceParts {
    std::string head;
    std::string pips;
    std::string last;
};
std::optional<PriceParts> SplitPrice(const std::string& text);

// What a price display draws of its text: none for an empty text or no
// digits; else the text is cut to `digits` decimals (kept so) and split.
std::optional<PriceParts> PricePartsToDraw(std::string& text, int digits);
