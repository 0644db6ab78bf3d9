/*
 * Prints a broken invariant to stderr and aborts, and turns texts and doubles into the printable
 * form its messages use.
 */
#include "fuzz/fuzz_check.h"

#include <cstring>

void FuzzFail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n==== invariant broken (%s:%d): %s\n==== %s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Show(const std::string& text) {
    std::string shown = "\"";
    // Taken as unsigned, a byte such as 0xff is written \xff; a negative char would be
    // sign-extended to eight hex digits.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown + "\"";
}

std::string Show(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

