#pragma once
// How the bridge starts the panel: its folder below the terminal's, and the
// command line it gives it.
#include <functional>
#include <optional>
#include <string>

// The folder of the panel program: the host program's folder (its path up
// to the last backslash) with "\experts\libraries" appended.
std::string PanelFolder(const std::string& hostProgramPath);

// The folder of the bridge library itself (its path up to the last
// backslash), where a terminal without experts\libraries (MetaTrader 5 keeps
// its libraries in the data folder's MQL5\Libraries) finds the panel.
std::string LibraryFolder(const std::string& libraryPath);

// The folder to start "QuorvexNew.exe" from: the host program's
// experts\libraries when the panel is there (the MetaTrader 4 layout, looked
// at first), otherwise the bridge library's own folder when it is there. None
// when neither holds it. `exists` tells whether a file is there.
std::optional<std::string> ChoosePanelFolder(const std::string& hostProgramPath, const std::string& libraryPath,
                                             const std::function<bool(const std::string& file)>& exists);

// The panel's command line, "port symbol digits chartWindow depthPort depthHost".
// None when it would not fit in `capacity - 1` characters: a shortened line
// would make the panel misread its fields, so the panel is not started.
std::optional<std::string> PanelParameters(int port, const std::string& symbol, int digits, int chartWindow,
                                           int depthPort, const std::string& depthHost, std::size_t capacity = 512);
