#pragma once
// What a program that runs the converted expert advisor needs besides the
// paper broker: the expert advisor's event handlers, its inputs by name, and
// the imports that could not be resolved. Free of the terminal's names, so
// that it goes together with <windows.h>.
#include <functional>
#include <string>
#include <vector>

// The event handlers of QuorvexPanel.mq4, once converted (terminal/mq4_to_cpp.sh).
int OnInit();
void OnDeinit(const int reason);
void OnTick();
void OnTimer();

// Sets a registered input from its text; false for an unknown name.
bool MqlSetInput(const std::string& name, const std::string& value);

// What RefreshRates (and MQL5's SymbolInfoTick) does: a host whose quotes come
// in while a handler runs hands the newest to the broker and returns true when
// there was one. Without one (the default) RefreshRates returns false: quotes
// come only between handlers.
void MqlSetRefreshRates(std::function<bool()> refresh);

// The folder below the running program where the imports are looked for
// first: experts\libraries, or MQL5\Libraries for the MQL5 expert advisor.
const char* MqlLibrariesFolder();

// "library!function" for every import that could not be resolved.
const std::vector<std::string>& MqlImportFailures();
