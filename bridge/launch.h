#pragma once
// How the bridge starts the panel: its folder below the terminal's, and the
// command line it gives it.
#include <optional>
#include <string>

// The folder of the panel program: the host program's folder (its path up
// to the last backslash) with "\experts\libraries" appended.
std::string PanelFolder(const std::string& hostProgramPath);

// The panel's command line, "port symbol digits chartWindow depthPort depthHost".
// None when it would not fit in `capacity - 1` characters: a shortened line
// would make the panel misread its fields, so the panel is not started.
std::optional<std::string> PanelParameters(int port, const std::string& symbol, int digits, int chartWindow,
                                           int depthPort, const std::string& depthHost, std::size_t capacity = 512);
