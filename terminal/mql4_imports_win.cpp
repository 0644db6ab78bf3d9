// The converted expert advisor's #import functions, found in the real
// libraries: first in the libraries folder below the running program (where
// the terminal simulator keeps the bridge: experts\libraries, or MQL5\Libraries
// for the MQL5 expert advisor, built with QUORVEX_MQL5), then where Windows looks.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "common/scoped_win.h"
#include "terminal/mql4_host.h"

namespace {

struct LibraryTraits {
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { FreeLibrary(h); }
};
using ScopedLibrary = ScopedHandle<LibraryTraits>;

std::vector<std::string>& Failures() {
    static std::vector<std::string> failures;
    return failures;
}

// Loaded once each and kept to the end of the program, as the terminal keeps them.
HMODULE Library(const std::string& name) {
    static std::map<std::string, ScopedLibrary> libraries;
    auto found = libraries.find(name);
    if (found != libraries.end()) return found->second.get();
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    folder = folder.substr(0, folder.find_last_of('\\'));
    ScopedLibrary library(LoadLibraryA((folder + "\\" + MqlLibrariesFolder() + "\\" + name).c_str()));
    if (!library) library.reset(LoadLibraryA(name.c_str()));
    const HMODULE handle = library.get();
    libraries.emplace(name, std::move(library));
    return handle;
}

}  // namespace

const char* MqlLibrariesFolder() {
#if defined(QUORVEX_MQL5)
    return "MQL5\\Libraries";  // a MetaTrader 5 data folder's
#else
    return "experts\\libraries";
#endif
}

void* MqlImport(const char* library, const char* function) {
    const HMODULE module = Library(library);
    void* address = module ? reinterpret_cast<void*>(GetProcAddress(module, function)) : nullptr;
    if (!address) Failures().push_back(std::string(library) + "!" + function);
    return address;
}

const std::vector<std::string>& MqlImportFailures() { return Failures(); }
