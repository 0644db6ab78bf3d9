#pragma once
#include <string>
#include <vector>

// Cuts `text` at every `delimiter`; the delimiter is dropped. A field may be
// empty; the text after the last delimiter is a field only when it is not.
std::vector<std::string> Split(const std::string& text, char delimiter);
