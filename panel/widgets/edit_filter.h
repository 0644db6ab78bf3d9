#pragma once
// What the numeric edit field lets the user type.
#include <string>

// A text the field can hold: digits, one '.', and a '-' only in front.
struct EditFilterResult {
    bool accepted = true;  // the text passed unchanged
    int lastRejected = 0;  // index of the last character that did not pass
};
EditFilterResult FilterNumberText(const std::string& text);

