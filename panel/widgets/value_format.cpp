/*
 * Turns numbers into fixed-point text and then works on that text alone. A value that is not
 * finite or too long gives no text, and the spread display shows dashes for it. A price text is
 * cut first and then split into the parts to draw.
 */
#include "panel/widgets/value_format.h"

#include <cmath>

#include "panel/protocol/numbers.h"

std::optional<std::string> FormatValue(double value, int digits, std::size_t capacity) {
    if (!std::isfinite(value)) return std::nullopt;
    std::string text = FormatFixed(value, digits);
    if (text.size() > capacity) return std::nullopt;
    return text;
}

std::string GroupThousands(const std::string& text) {
    std::string grouped = text;
    std::string::size_type point = grouped.find('.');
    if (point == std::string::npos) return grouped;
    // A minus sign takes one place, and no comma may directly follow it: -123.45 stays, -1234.5
    // becomes -1,234.5.
    const std::string::size_type limit = (!grouped.empty() && grouped[0] == '-') ? 4 : 3;
    while (point > limit) {
        grouped.insert(point - 3, 1, ',');
        point -= 3;
    }
    return grouped;
}

std::string SpreadText(double rawSpread, int spreadDigits) {
    double spread = rawSpread;
    if (spreadDigits == 0) {
        spread /= 10;
    } else {
        // One digit leaves the value alone; 5 digits multiply by 10 four times, 0.00012 to 1.2.
        for (int i = 1; i < spreadDigits; ++i) spread *= 10;
        for (int i = 1; i > spreadDigits; --i) spread /= 10;
    }
    return FormatValue(spread, 1, 7).value_or(kValueDoesNotFit);
}

std::string CutToDecimals(const std::string& text, int digits) {
    const std::string::size_type point = text.find('.');
    if (point == std::string::npos || digits < 0) return text;
    // Cuts without rounding: 1.23456 at 4 digits gives 1.2345.
    const std::string::size_type keep = point + static_cast<std::string::size_type>(digits) + 1;
    return text.size() > keep ? text.substr(0, keep) : text;
}

std::optional<PriceParts> SplitPrice(const std::string& text) {
    if (text.size() < 5) return std::nullopt;
    const std::size_t n = text.size();
    return PriceParts{text.substr(0, n - 3), text.substr(n - 3, 2), text.substr(n - 1)};
}

std::optional<PriceParts> PricePartsToDraw(std::string& text, int digits) {
    if (text.empty() || digits == 0) return std::nullopt;
    // The caller's text stays cut even when it is then too short to split.
    text = CutToDecimals(text, digits);
    return SplitPrice(text);
}
