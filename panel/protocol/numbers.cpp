#include "panel/protocol/numbers.h"

#include <cmath>
#include <cstdio>
#include <limits>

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
    // Hand-rolled so that no C locale can change the decimal point: the digits
    // are gathered into a plain "C" form and scaled exactly once by pow10.
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string digits;  // significant digits, without the point
    int exponent = 0;    // decimal exponent applied to `digits`
    bool any = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        any = true;
        if (digits.size() < 40) digits += text[i]; else ++exponent;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            any = true;
            if (digits.size() < 40) { digits += text[i]; --exponent; }
        }
    }
    if (!any) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        if (j < text.size() && IsDigit(text[j])) {
            int value = 0;
            for (; j < text.size() && IsDigit(text[j]); ++j)
                if (value < 100000) value = value * 10 + (text[j] - '0');
            exponent += expNegative ? -value : value;
        }
    }
    // Exact integer mantissa where it fits, so that "1.23470" is the double
    // nearest to 1.2347; longer digit runs are rare and need no exactness.
    double mantissa = 0.0;
    for (char c : digits) mantissa = mantissa * 10.0 + (c - '0');
    double value;
    if (exponent < 0 && exponent >= -22) value = mantissa / std::pow(10.0, -exponent);
    else value = mantissa * std::pow(10.0, exponent);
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
