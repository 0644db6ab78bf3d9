#pragma once
// What the console tools share: their "--name value" options, the folder of
// the running program, and a clean stop on Ctrl-C.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

// Hands each "--name value" pair to `take`, which returns false for a name it
// does not know. False for a name without a value, or one that `take` refused.
inline bool ForEachOption(int argc, char** argv,
                          const std::function<bool(const std::string& name, const std::string& value)>& take) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || !take(argv[i], argv[i + 1])) return false;
    }
    return true;
}

// The folder of the running program, without its trailing backslash.
inline std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

// Set by Ctrl-C (or a console close) once StopOnConsoleControl has run.
inline std::atomic<bool>& StopRequested() {
    static std::atomic<bool> requested{false};
    return requested;
}

inline BOOL WINAPI RequestStop(DWORD) {
    StopRequested() = true;
    return TRUE;
}

inline void StopOnConsoleControl() { SetConsoleCtrlHandler(RequestStop, TRUE); }
