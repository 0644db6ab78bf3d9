#pragma once
#include <cstdint>
#include <string>

// Number reading and writing for protocol and settings texts. "." is always
// the decimal point, whatever the user's regional settings say.

// Leading decimal integer as atoi reads it: optional white space and sign,
// then digits up to the first other character; 0 when there are none.
// Values beyond 32 bits saturate instead of overflowing.
int32_t ReadInt(const std::string& text);

// Leading real number: optional white space and sign, digits with an
// optional "." and fraction, an optional exponent; the longest valid prefix
// counts, 0 when there is none.
double ReadReal(const std::string& text);

// Fixed-point text with `decimals` decimals ("%0.<decimals>f"), no grouping.
std::string FormatFixed(double value, int decimals);
