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

// The volume with at most `decimals` decimals, trailing zeros dropped.
std::string FormatVolume(double volume, int decimals) {
    std::string text = FormatDecimal(volume, decimals);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

}  // namespace

bool AppendPanelMessage(std::string& out, uint32_t seq, const PanelChange& change, int digits) {
    const std::string tail = ";" + std::to_string(change.id) + (change.side == BookSide::Bid ? ";0;" : ";1;") +
                             (change.IsRemoval() ? "0" : FormatDecimal(change.price, digits)) + ";";
    // The volume's precision matters more than the sequence number's digits.
    for (int decimals = 2; decimals >= 0; --decimals) {
        std::string volume = change.IsRemoval() ? "0" : FormatVolume(change.volume, decimals);
        if (!change.IsRemoval() && volume == "0") volume = decimals == 2 ? "0.01" : "1";  // a tiny volume still shows
        for (uint32_t modulus : {1000u, 10u}) {
            std::string text = std::to_string(seq % modulus) + tail + volume;
            if (text.size() <= kPanelMessageMax) {
                out += text;
                out += '\0';
                return true;
            }
        }
    }
    return false;
}
