/*
 * Walks the text with find, so "a,,b," cut at "," gives "a", an empty field and "b".
 */
#include "panel/protocol/split.h"

std::vector<std::string> Split(const std::string& text, char delimiter) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(delimiter, start);
        if (end == std::string::npos) break;
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // start equals the size after a closing delimiter.
    if (start < text.size()) fields.push_back(text.substr(start));
    return fields;
}
