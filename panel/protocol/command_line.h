#pragma once
#include <cstdint>
#include <string>

// The panel's command line, written by the bridge as
// "port symbol digits chartWindow depthPort depthHost" with single blanks.
struct CommandLine {
    int fieldCount = 0;
    int32_t port = 0;
    std::string symbol;
    int32_t digits = 0;
    int32_t chartWindow = 0;   // a window handle, as the decimal number the bridge printed
    int32_t depthPort = 0;     // 0 unless the line has six fields
    std::string depthHost;     // empty unless the line has six fields

    // The panel needs at least port, symbol, digits and chart window.
    bool IsComplete() const { return fieldCount >= 4; }
};

CommandLine ParseCommandLine(const std::string& line);

// The most decimals a symbol's quotes may have. A double carries about 15
// significant digits; the price displays and the ladder's scale loop over
// the digits, so a wild value would freeze the panel, not just look odd.
constexpr int32_t kMaxDigits = 15;

// Why the panel cannot start with this line (a missing field, digits outside
// 0 to kMaxDigits), or empty when it can.
std::string CommandLineError(const CommandLine& line);

// Decimals shown on the bid and ask buttons: one more for 2 and 4 digits.
int PricePrecision(int digits);
// Digits of the spread display: one more for 4 digits or at most 2.
int SpreadDigits(int digits);
// The price buttons' number format, as "%%0.%df" yields it ("%0.5f").
std::string PriceFormat(int pricePrecision);
