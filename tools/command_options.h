#pragma once
// The tools' command lines: "--name value" pairs, each handed to `take`,
// which returns false for a name it does not know. False for a name
// without a value, or one that `take` refused.
#include <functional>
#include <string>

inline bool ForEachOption(int argc, char** argv,
                          const std::function<bool(const std::string& name, const std::string& value)>& take) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || !take(argv[i], argv[i + 1])) return false;
    }
    return true;
}
