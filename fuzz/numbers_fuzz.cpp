// Number reading and writing of protocol and settings texts: any bytes.
// - ReadInt is atoi's reading saturated at 32 bits.
// - ReadReal takes the longest prefix of the form [space][sign]digits[.digits]
//   [e[sign]digits] and reads it as the C library does: exactly when the
//   digits fit a double and the exponent is small (so "1.23470" is the
//   double nearest 1.2347), else within 1e-14; never NaN; infinite only
//   when the number is beyond the largest double.
// - FormatFixed writes the digits of "%0.Nf" with a ".", which the C
//   library reads back as the value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "panel/protocol/numbers.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct NumberPrefix {
    std::string text;    // the prefix that counts, from the start of the text
    std::string digits;  // its digits before the exponent, without the point
    long long exponent = 0;  // the value of its exponent part (saturated)
    std::size_t fractionDigits = 0;
};

NumberPrefix ScanNumber(const std::string& text) {
    NumberPrefix number;
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) number.digits += text[i];
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++number.fractionDigits) number.digits += text[i];
    }
    if (number.digits.empty()) return NumberPrefix();
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
        if (j < text.size() && IsDigit(text[j])) {
            for (; j < text.size() && IsDigit(text[j]); ++j)
                if (number.exponent < 1000000000) number.exponent = number.exponent * 10 + (text[j] - '0');
            if (negative) number.exponent = -number.exponent;
            end = j;
        }
    }
    number.text = text.substr(0, end);
    return number;
}

void CheckReadInt(const std::string& text) {
    const long long wide = std::strtoll(text.c_str(), nullptr, 10);
    const int32_t expected = static_cast<int32_t>(wide < INT32_MIN ? INT32_MIN : wide > INT32_MAX ? INT32_MAX : wide);
    FUZZ_CHECK(ReadInt(text) == expected, "ReadInt(" + Show(text.substr(0, 200)) + ") = " + std::to_string(ReadInt(text)));
}

void CheckReadReal(const std::string& text) {
    const double value = ReadReal(text);
    const NumberPrefix number = ScanNumber(text);
    const double expected = number.text.empty() ? 0.0 : std::strtod(number.text.c_str(), nullptr);
    const std::string what = "ReadReal(" + Show(text.substr(0, 200)) + ") = " + Show(value) + ", not " + Show(expected);

    const std::size_t leadingZeros = number.digits.find_first_not_of('0');
    const bool allZeros = leadingZeros == std::string::npos;
    const long long scale = number.exponent - static_cast<long long>(number.fractionDigits);
    FUZZ_CHECK(!std::isnan(value), what);
    if (std::isinf(expected)) {
        FUZZ_CHECK(value == expected, what);
    } else if (std::fabs(expected) < DBL_MIN) {
        FUZZ_CHECK(std::fabs(value - expected) <= DBL_MIN, what);  // zero and the subnormal range
    } else {
        FUZZ_CHECK(std::fabs(value - expected) <= 1e-14 * std::fabs(expected), what);
    }
    // Up to 15 significant digits and a power of ten up to 22 are exact
    // doubles: one correctly rounded operation gives the nearest double.
    if (!allZeros) {
        const std::string significant = number.digits.substr(leadingZeros);
        if (significant.size() <= 15 && scale >= -22 && scale <= 22)
            FUZZ_CHECK(value == expected, "not the nearest double: " + what);
    }
}

void CheckFormatFixed(double value, int decimals) {
    const std::string text = FormatFixed(value, decimals);
    if (!std::isfinite(value)) return;
    std::size_t i = text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    bool form = i < text.size() && IsDigit(text[i]);
    for (; i < text.size(); ++i) form = form && (IsDigit(text[i]) || i == point);
    form = form && (decimals == 0 ? point == std::string::npos : point != std::string::npos && text.size() - point - 1 == static_cast<std::size_t>(decimals));
    FUZZ_CHECK(form, "FormatFixed(" + Show(value) + ", " + std::to_string(decimals) + ") = " + Show(text));
    const double back = std::strtod(text.c_str(), nullptr);  // the C library reads what we write
    FUZZ_CHECK(std::fabs(back - value) <= 0.5000001 * std::pow(10.0, -decimals) + 1e-14 * std::fabs(value),
               "FormatFixed(" + Show(value) + ", " + std::to_string(decimals) + ") = " + Show(text) + " reads " + Show(back));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckReadInt(text);
    CheckReadReal(text);
    if (size >= sizeof(double) + 1) {
        double value;
        std::memcpy(&value, data, sizeof value);
        CheckFormatFixed(value, data[sizeof value] % 21);
    }
    return 0;
}
