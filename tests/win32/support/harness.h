#pragma once
// What a test needs to play the terminal for a real panel process: a free
// port, a scratch folder, the panel started there, and the link's client end.
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/scoped_win.h"
#include "tools/console_tool.h"

namespace harness {

// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// A loopback port that nothing listens on at the moment of the call.
int FreePort();

// The folder of the running test program (where QuorvexNew.exe lies too).
using ::ProgramFolder;

// The bridge's file name in this build, and its path beside the test program.
constexpr const char kBridgeFile[] = QUORVEX_BRIDGE_FILE;
inline std::string BridgeLibrary() { return ProgramFolder() + "\\" + kBridgeFile; }

// Removes a folder with everything below it.
void RemoveTree(const std::string& folder);

// A new empty folder, removed with its files at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

std::string ReadFileText(const std::string& path);  // empty when missing

// A program started with a command line in a working folder, its standard
// output (and error) in a file there. Killed at the end if still running.
class Process {
public:
    Process(const std::string& program, const std::string& arguments, const std::string& folder,
            const std::string& outputFile);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return process_.valid(); }
    DWORD Id() const { return id_; }
    // The exit code once the process has ended within `timeout`.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout);
    bool Running();
    // Ends it at once, as a crash would.
    void Kill();

private:
    ScopedKernelHandle process_;
    DWORD id_ = 0;
};

// The panel program in a scratch folder.
class Panel {
public:
    Panel(const std::string& arguments, const ScratchFolder& folder);
    Process& process() { return process_; }
    const Process& process() const { return process_; }
    std::string Output() const { return ReadFileText(folder_.File("stdout.txt")); }
    std::string RecordLog() const { return ReadFileText(folder_.File("out.log")); }

private:
    const ScratchFolder& folder_;
    Process process_;
};

// The terminal's end of the link.
class LinkClient {
public:
    // Connects to 127.0.0.1:`port`, retrying until `timeout` passes.
    bool Connect(int port, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Sends raw bytes in one call.
    bool SendBytes(const std::string& bytes);
    // Sends one message as the bridge does: the text and a zero byte.
    bool SendText(const std::string& text) { return SendBytes(text + std::string(1, '\0')); }
    void Close() { socket_.reset(); }
    bool Connected() const { return socket_.valid(); }
    // Up to `size` bytes, waiting at most `timeout`; empty on time-out or close.
    std::string Receive(std::size_t size, std::chrono::milliseconds timeout);
    // Reads and drops what comes until the panel ends the connection (closed
    // or reset); false when it is still open after `timeout`.
    bool WaitForEnd(std::chrono::milliseconds timeout);

private:
    ScopedSocket socket_;
};

// A top-level window of process `processId` with this exact title, or null.
HWND FindProcessWindow(DWORD processId, const std::string& title);
// The panel window sits in `chart` as a shown child: the last step of its start-up,
// so once it holds, every control exists.
bool IsDockedIn(HWND panel, HWND chart);
// The titles of a window's children that have one (a message box: its text).
std::vector<std::string> ChildTexts(HWND window);

// A loopback listener on a port of its own, playing the peer of a client under test.
class Listener {
public:
    Listener();  // listens on 127.0.0.1 at a free port
    int Port() const { return port_; }
    // The next connection, or an invalid socket after `timeout`.
    ScopedSocket Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Stops listening: connections to the port are refused from now on.
    void Close() { socket_.reset(); }

private:
    ScopedSocket socket_;
    int port_ = 0;
};

// Up to `size` bytes from `socket`, waiting at most `timeout`; less on close.
std::string ReceiveBytes(SOCKET socket, std::size_t size, std::chrono::milliseconds timeout);
bool SendAll(SOCKET socket, const std::string& bytes);

// A terminal's folder with this build's terminal simulator, and the panel and
// the bridge where a trader installs them: the 32-bit build plays MetaTrader 4
// (terminal_sim.exe, experts\libraries), the 64-bit one a MetaTrader 5 data
// folder (terminal_sim5.exe, MQL5\Libraries).
class TerminalFolder {
public:
    TerminalFolder();
    bool Ready() const { return copied_; }
    std::string Simulator() const { return folder_.Path() + "\\" + kSimulator; }
    const std::string& Path() const { return folder_.Path(); }
    std::string Library(const std::string& name) const { return libraries_ + "\\" + name; }
    std::string File(const std::string& name) const { return folder_.File(name); }

private:
#if defined(_WIN64)
    static constexpr const char* kSimulator = "terminal_sim5.exe";
    static constexpr const char* kLibraries = "MQL5\\Libraries";
#else
    static constexpr const char* kSimulator = "terminal_sim.exe";
    static constexpr const char* kLibraries = "experts\\libraries";
#endif
    ScratchFolder folder_;
    std::string libraries_;
    bool copied_ = false;
};

}  // namespace harness
