#pragma once
// Inputs the gateway's fuzz targets share: numbers and decimal texts as
// sources send them, with the awkward ones mixed in.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

// A price or volume: raw doubles, decimals of any precision, and edge values.
inline double FuzzNumber(FuzzedDataProvider& in) {
    static const double kSpecial[] = {0,          -0.0,     std::nan(""), INFINITY,     -INFINITY, 1e-300, 5e-324,
                                      1e300,      0.000004, 0.000005,     0.0000049999, 0.125,     0.004,  1e-6,
                                      2147483647, 1e16,     1e18,         1e25,         -1,        0.1,    1.1};
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return in.ConsumeFloatingPoint<double>();
        case 1:
            return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kSpecial / sizeof kSpecial[0] - 1)];
        case 2:
            return static_cast<double>(in.ConsumeIntegralInRange<int64_t>(-10, 1000000000000ll)) /
                   std::pow(10.0, in.ConsumeIntegralInRange(0, 14));
        default:
            return in.ConsumeIntegralInRange(1, 200000) / 100000.0;
    }
}

// A decimal text as a venue or exchange may write it, or a text that is none.
inline std::string FuzzDecimalText(FuzzedDataProvider& in) {
    static const char* kTexts[] = {"1.1",
                                   "1.10",
                                   "01.1",
                                   "1.100000000001",
                                   "1.100000000002",
                                   "0",
                                   "0.0",
                                   "0.00000000",
                                   "nan",
                                   "inf",
                                   "1e5",
                                   "-1.1",
                                   "+1.1",
                                   " 1.1",
                                   "1.1 ",
                                   "",
                                   ".",
                                   "1.",
                                   ".5",
                                   "100.5",
                                   "100.50",
                                   "4294967295",
                                   "0.00000001",
                                   "99999999999999999999.5"};
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return kTexts[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kTexts / sizeof kTexts[0] - 1)];
        case 1: {
            static const char kChars[] = "0123456789.-+e n";
            std::string text;
            for (int n = in.ConsumeIntegralInRange(0, 12); n > 0; --n) text += kChars[in.ConsumeIntegralInRange(0, 15)];
            return text;
        }
        default: {
            std::string text = std::to_string(in.ConsumeIntegralInRange(0, 200));
            if (in.ConsumeBool()) {
                text += ".";
                for (int n = in.ConsumeIntegralInRange(1, 14); n > 0; --n)
                    text += static_cast<char>('0' + in.ConsumeIntegralInRange(0, 9));
            }
            return text;
        }
    }
}

// The digits of the symbols served from one book: one or two of 0 to 8.
inline std::set<int> FuzzDigits(FuzzedDataProvider& in) {
    std::set<int> digits{in.ConsumeIntegralInRange(0, 8)};
    if (in.ConsumeBool()) digits.insert(in.ConsumeIntegralInRange(0, 8));
    return digits;
}
