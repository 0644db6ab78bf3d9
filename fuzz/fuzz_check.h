#pragma once
// What the fuzz targets share. A broken invariant prints what broke and
// aborts, so that libFuzzer keeps the input as a reproducer.
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] void FuzzFail(const char* file, int line, const char* condition, const std::string& detail);

// The detail is built only when the check fails.
#define FUZZ_CHECK(condition, detail)                                    \
    do {                                                                 \
        if (!(condition)) FuzzFail(__FILE__, __LINE__, #condition, (detail)); \
    } while (0)

// A text with every byte outside printable ASCII written as \xNN, quoted.
std::string Show(const std::string& text);
std::string Show(double value);  // shortest exact form ("%.17g")

