/*
 * Works out where the panel program lies and which command line it gets, as plain string work; the
 * one look at the disk goes through the caller's exists function.
 */
#include "bridge/launch.h"

namespace {

const char kPanelProgram[] = "QuorvexNew.exe";

// Only a backslash separates: "C:\MT\terminal.exe" gives "C:\MT", and a path without one comes
// back whole.
std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

}  // namespace

std::string PanelFolder(const std::string& hostProgramPath) {
    return FolderOf(hostProgramPath) + "\\experts\\libraries";
}

std::string LibraryFolder(const std::string& libraryPath) { return FolderOf(libraryPath); }

std::optional<std::string> ChoosePanelFolder(const std::string& hostProgramPath, const std::string& libraryPath,
                                             const std::function<bool(const std::string& file)>& exists) {
    for (const std::string& folder : {PanelFolder(hostProgramPath), LibraryFolder(libraryPath)}) {
        if (exists(folder + "\\" + kPanelProgram)) return folder;
    }
    return std::nullopt;
}

std::optional<std::string> PanelParameters(int port, const std::string& symbol, int digits, int chartWindow,
                                           int depthPort, const std::string& depthHost, std::size_t capacity) {
    std::string line = std::to_string(port) + " " + symbol + " " + std::to_string(digits) + " " +
                       std::to_string(chartWindow) + " " + std::to_string(depthPort) + " " + depthHost;
    // Zero is tested first because capacity - 1 would wrap to a huge value; with 512, a line of
    // 511 characters passes and one of 512 does not.
    if (capacity == 0 || line.size() > capacity - 1) return std::nullopt;
    return line;
}
