/*
 * Turns the start line into typed values and derives the display precisions from its digits.
 * Parsing reports no errors itself, so CommandLineError has to judge the result before it is used.
 */
#include "panel/protocol/command_line.h"

#include <vector>

#include "panel/protocol/numbers.h"
#include "panel/protocol/split.h"

CommandLine ParseCommandLine(const std::string& line) {
    const std::vector<std::string> fields = Split(line, ' ');
    CommandLine result;
    result.fieldCount = static_cast<int>(fields.size());
    // Counts from 1. A missing field gives empty text, which ReadInt turns into 0.
    auto field = [&](std::size_t n) -> std::string { return n <= fields.size() ? fields[n - 1] : std::string(); };
    result.port = ReadInt(field(1));
    result.symbol = field(2);
    result.digits = ReadInt(field(3));
    result.chartWindow = ReadInt(field(4));
    if (fields.size() >= 6) {  // a fifth field alone is ignored
        result.depthPort = ReadInt(field(5));
        result.depthHost = field(6);
    }
    return result;
}

std::string CommandLineError(const CommandLine& line) {
    // Completeness comes first: a missing digits field reads as 0 and would pass the range check
    // below.
    if (!line.IsComplete()) return "usage: QuorvexNew port symbol digits chartWindow [depthPort depthHost]";
    if (line.digits < 0 || line.digits > kMaxDigits)
        return "QuorvexNew: digits must be 0 to " + std::to_string(kMaxDigits);
    return std::string();
}

// 2 becomes 3 and 4 becomes 5; 3 and 5 stay.
int PricePrecision(int digits) { return (digits == 2 || digits == 4) ? digits + 1 : digits; }

// Unlike PricePrecision, this also raises 0 to 1 and 1 to 2.
int SpreadDigits(int digits) { return (digits == 4 || digits <= 2) ? digits + 1 : digits; }

std::string PriceFormat(int pricePrecision) { return "%0." + std::to_string(pricePrecision) + "f"; }
