// Stands in for both ends of the bridge's panel launcher in tests.
//   launch_probe run-script DLL PORT SYMBOL DIGITS CHART HOST DEPTHPORT
//       plays the terminal: loads the bridge and calls RunScript (HOST "-" is empty).
//   launch_probe ARGUMENTS...  (copied to experts\libraries\QuorvexNew.exe)
//       plays the panel: writes its command line and working folder to "launch.txt".
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "panel/protocol/split.h"

namespace {

int RunScriptAsTerminal(const std::vector<std::string>& words) {
    if (words.size() != 8) return 2;
    HMODULE library = LoadLibraryA(words[1].c_str());
    quorbridge::Api api;
    if (!library || !api.Load(library)) return 3;
    const std::string host = words[6] == "-" ? "" : words[6];
    api.RunScript(0, std::atoi(words[2].c_str()), words[3].c_str(), std::atoi(words[4].c_str()),
                  std::atoi(words[5].c_str()), host.c_str(), std::atoi(words[7].c_str()));
    FreeLibrary(library);
    return 0;
}

int RecordAsPanel(const char* commandLine) {
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    std::FILE* file = std::fopen("launch.txt", "wb");
    if (!file) return 4;
    std::fprintf(file, "%s\n%s\n", commandLine, folder);
    std::fclose(file);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    const std::string line = commandLine ? commandLine : "";
    const std::vector<std::string> words = Split(line, ' ');
    if (!words.empty() && words[0] == "run-script") return RunScriptAsTerminal(words);
    return RecordAsPanel(line.c_str());
}
