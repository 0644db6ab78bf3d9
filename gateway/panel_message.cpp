#include "gateway/panel_message.h"

#include <charconv>
#include <cmath>

std::string FormatDecimal(double value, int decimals) {
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "0";
    return std::string(text, result.ptr);
}

namespace {

// Whether a fixed-point text says 0 ("0", "0.000").
bool IsZeroText(const std::string& text) { return text.find_first_not_of("0.-") == std::string::npos; }

// The volume as the shortest fixed-point text that reads back as the same
// number ("0.125", "0.000001", "12"); empty when it is too long for any message.
std::string ShortestVolume(double volume) {
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, volume, std::chars_format::fixed);
    if (result.ec != std::errc() || static_cast<std::size_t>(result.ptr - text) > kPanelMessageMax) return "";
    return std::string(text, result.ptr);
}

// The volume rounded to `decimals` decimals, trailing zeros dropped.
std::string RoundedVolume(double volume, int decimals) {
    std::string text = FormatDecimal(volume, decimals);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

int Decimals(const std::string& text) {
    std::size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// The message text for `seq`, or empty when the change cannot be written.
std::string MessageText(uint32_t seq, const PanelChange& change, int digits) {
    if (change.IsRemoval()) {
        std::string text = std::to_string(seq % 1000) + ";" + std::to_string(change.id) +
                           (change.side == BookSide::Bid ? ";0;" : ";1;") + "0;0";
        return text;  // at most 3 + 1 + 10 + 3 + 3 bytes
    }
    if (!std::isfinite(change.price) || !std::isfinite(change.volume) || change.price <= 0 || change.volume <= 0)
        return "";
    const std::string price = FormatDecimal(change.price, digits);
    if (IsZeroText(price)) return "";  // the panel would read a removal
    const std::string tail =
        ";" + std::to_string(change.id) + (change.side == BookSide::Bid ? ";0;" : ";1;") + price + ";";
    const std::string shortest = ShortestVolume(change.volume);
    if (shortest.empty()) return "";
    // The volume's precision matters more than the sequence number's digits.
    for (int decimals = Decimals(shortest); decimals >= 0; --decimals) {
        const std::string volume = decimals == Decimals(shortest) ? shortest : RoundedVolume(change.volume, decimals);
        if (IsZeroText(volume)) return "";  // fewer decimals say 0 too
        for (uint32_t modulus : {1000u, 10u}) {
            std::string text = std::to_string(seq % modulus) + tail + volume;
            if (text.size() <= kPanelMessageMax) return text;
        }
    }
    return "";
}

}  // namespace

bool AppendPanelMessage(std::string& out, uint32_t seq, const PanelChange& change, int digits) {
    const std::string text = MessageText(seq, change, digits);
    if (text.empty()) return false;
    out += text;
    out += '\0';
    return true;
}

bool CanWritePanelChange(const PanelChange& change, int digits) {
    return !MessageText(0, change, digits).empty();  // seq 0 is one digit whatever the modulus
}
