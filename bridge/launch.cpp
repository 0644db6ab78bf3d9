#include "bridge/launch.h"

std::string PanelFolder(const std::string& hostProgramPath) {
    const std::string::size_type slash = hostProgramPath.rfind('\\');
    const std::string folder = slash == std::string::npos ? hostProgramPath : hostProgramPath.substr(0, slash);
    return folder + "\\experts\\libraries";
}

std::optional<std::string> PanelParameters(int port, const std::string& symbol, int digits, int chartWindow,
                                           int depthPort, const std::string& depthHost, std::size_t capacity) {
    std::string line = std::to_string(port) + " " + symbol + " " + std::to_string(digits) + " " +
                       std::to_string(chartWindow) + " " + std::to_string(depthPort) + " " + depthHost;
    if (capacity == 0 || line.size() > capacity - 1) return std::nullopt;
    return line;
}
