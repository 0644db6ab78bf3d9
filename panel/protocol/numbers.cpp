#include "panel/protocol/numbers.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t ReadInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

double ReadReal(const std::string& text) {
    // The prefix rules are scanned here; the digits themselves go to
    // std::from_chars, which reads them correctly rounded however many there
    // are, and follows no locale.
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    const std::size_t begin = i;
    bool anyDigit = false;
    bool nonZero = false;   // a digit other than 0 was seen
    int64_t magnitude = 0;  // the value is 0.d... x 10^(magnitude + exponent), d the first non-zero digit
    bool pointSeen = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !pointSeen) {
            pointSeen = true;
            continue;
        }
        if (!IsDigit(c)) break;
        anyDigit = true;
        nonZero = nonZero || c != '0';
        if (!pointSeen && nonZero) ++magnitude;
        if (pointSeen && !nonZero) --magnitude;
    }
    if (!anyDigit) return 0.0;  // "", ".", "-" and the like
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool exponentNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponentNegative = text[j++] == '-';
        if (j < text.size() && IsDigit(text[j])) {  // else the "e" is not part of the number
            for (; j < text.size() && IsDigit(text[j]); ++j)
                if (exponent < 1000000000) exponent = exponent * 10 + (text[j] - '0');
            if (exponentNegative) exponent = -exponent;
            i = j;
        }
    }
    if (!nonZero) return negative ? -0.0 : 0.0;  // zero times any power of ten, "0e309" too

    double value = 0.0;
    const auto result = std::from_chars(text.data() + begin, text.data() + i, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

std::string FormatFixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 20) decimals = 20;
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    // The C library may follow the current locale; put the point back.
    for (char* p = buffer; *p; ++p)
        if (*p == ',') *p = '.';
    return buffer;
}
