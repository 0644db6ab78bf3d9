/*
 * Lets a test run real programs, talk to them over loopback TCP and look at their windows from
 * outside. A scratch folder is made first, a process started in it writes its standard output to a
 * file there, and the test polls that file, the sockets or the windows until a deadline passes.
 * The socket classes start Winsock themselves, through one static that lives until the program
 * ends. Failures come back as false, an empty string, an invalid socket or an empty optional, so
 * the test decides what they mean. The folder must outlive the process that uses it, because its
 * destructor deletes the tree.
 */
#include "tests/win32/support/harness.h"

#include <thread>
#include <vector>

#include "common/socket_wait.h"

namespace harness {

namespace {

// Windows Sockets, started once and held until the test program ends.
void StartWinsock() { static ScopedWinsock winsock; }

// Port 0 makes the system choose a free port at bind; FreePort and Listener then read the chosen
// number back with getsockname.
sockaddr_in Loopback(int port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}


}  // namespace

void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            // Descending into "." or ".." would recurse without end or leave the folder. In a
            // do-while, continue still evaluates FindNextFileA, so the walk goes on.
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else DeleteFileA(path.c_str());
        } while (FindNextFileA(find, &entry));
        // Closed before the removal below, since an open search handle can keep the folder from
        // going away.
        FindClose(find);
    }
    // Removes only an empty folder, hence the contents go first.
    RemoveDirectoryA(folder.c_str());
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep. A slow condition can overrun the timeout, as it is not
// interrupted.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int FreePort() {
    StartWinsock();
    ScopedSocket probe(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = Loopback(0);
    bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
    // The port is not reserved: the probe socket ends with this function, so that the program
    // under test can bind the number itself.
    return ntohs(address.sin_port);
}

// The name joins the process id and a counter, so parallel test programs and several folders in
// one test stay apart: process 4120 gets quorvex-4120-1, then quorvex-4120-2. CreateDirectoryA
// fails on a name left by an earlier run, and the loop moves on to the next number. GetTempPathA
// already ends its path with a backslash.
ScratchFolder::ScratchFolder() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    static LONG counter = 0;
    for (;;) {
        path_ = std::string(temp) + "quorvex-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(InterlockedIncrement(&counter));
        if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    }
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string ReadFileText(const std::string& path) {
    // Sharing for writing is needed because tests read output and logs while the running program
    // still has them open; without it the open would fail.
    ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return std::string();
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

Process::Process(const std::string& program, const std::string& arguments, const std::string& folder,
                 const std::string& outputFile) {
    // The TRUE makes the output handle inheritable; together with the TRUE passed to
    // CreateProcessA it lets the child write to the file. This side's handle closes when the
    // constructor ends, while the child keeps its own.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    ScopedFileHandle output(CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherit, CREATE_ALWAYS, 0, nullptr));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    // The quotes keep a program path with spaces together as the first argument.
    std::string commandLine = "\"" + program + "\" " + arguments;
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    PROCESS_INFORMATION info = {};
    // On failure the handle stays empty and the id 0, which is how Started() tells.
    if (CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                       &info)) {
        CloseHandle(info.hThread);
        process_.reset(info.hProcess);
        id_ = info.dwProcessId;
    }
}

Process::~Process() { Kill(); }  // a test that failed may have left it running

void Process::Kill() {
    if (!Running()) return;
    TerminateProcess(process_.get(), 99);
    // TerminateProcess only starts the ending. Waiting lets the process release its files before
    // the scratch folder is deleted.
    WaitForSingleObject(process_.get(), 5000);
}

// Empty both when the process never started and when it is still running at the timeout.
std::optional<DWORD> Process::WaitForExit(std::chrono::milliseconds timeout) {
    if (!process_) return std::nullopt;
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

bool Process::Running() { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

TerminalFolder::TerminalFolder() {
    const std::string libraries = kLibraries;
    libraries_ = folder_.Path() + "\\" + libraries;
    // CreateDirectoryA makes one level at a time, so the parent comes first: "MQL5" out of
    // "MQL5\Libraries".
    CreateDirectoryA((folder_.Path() + "\\" + libraries.substr(0, libraries.find('\\'))).c_str(), nullptr);
    CreateDirectoryA(libraries_.c_str(), nullptr);
    const std::string bin = ProgramFolder();
    // The chain stops at the first copy that fails, and Ready() then returns false. Library()
    // builds on libraries_, which must be set by now.
    copied_ = CopyFileA((bin + "\\" + kSimulator).c_str(), Simulator().c_str(), FALSE) &&
              CopyFileA((bin + "\\QuorvexNew.exe").c_str(), Library("QuorvexNew.exe").c_str(), FALSE) &&
              CopyFileA(BridgeLibrary().c_str(), Library(kBridgeFile).c_str(), FALSE);
}

Panel::Panel(const std::string& arguments, const ScratchFolder& folder)
    : folder_(folder),
      process_(ProgramFolder() + "\\QuorvexNew.exe", arguments, folder.Path(), folder.File("stdout.txt")) {}

bool LinkClient::Connect(int port, std::chrono::milliseconds timeout) {
    StartWinsock();
    return WaitUntil(
        [&] {
            // Each try takes a fresh socket, as one whose connect failed should not be reused.
            // Only a connected one reaches socket_.
            ScopedSocket candidate(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
            sockaddr_in address = Loopback(port);
            if (connect(candidate.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
            socket_ = std::move(candidate);
            return true;
        },
        timeout);
}

bool LinkClient::SendBytes(const std::string& bytes) { return SendAll(socket_.get(), bytes); }

std::string LinkClient::Receive(std::size_t size, std::chrono::milliseconds timeout) {
    return ReceiveBytes(socket_.get(), size, timeout);
}

bool LinkClient::WaitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(socket_.get(), left)) return false;
        char buffer[64 * 1024];
        // Zero is an orderly close and a negative result a reset; both count as the end. Data
        // still queued is read away first, since it would hide the close behind it.
        if (recv(socket_.get(), buffer, sizeof buffer, 0) <= 0) return true;
    }
}

bool SendAll(SOCKET socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take fewer bytes than offered, so the loop goes on from where it stopped.
        const int n = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n == SOCKET_ERROR) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Listener::Listener() {
    StartWinsock();
    socket_.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = Loopback(0);
    bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // From here on the system queues connections, so a client on the same thread can connect
    // before Accept is called.
    listen(socket_.get(), 8);
    int length = sizeof address;
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

ScopedSocket Listener::Accept(std::chrono::milliseconds timeout) {
    if (!WaitReadable(socket_.get(), timeout)) return ScopedSocket();
    return ScopedSocket(accept(socket_.get(), nullptr, nullptr));
}

std::string ReceiveBytes(SOCKET socket, std::size_t size, std::chrono::milliseconds timeout) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (data.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (!WaitReadable(socket, left)) break;
        char buffer[256];
        // Never asks for more than is still missing, so later bytes stay in the socket for the
        // next call: a size of 600 is read in pieces of at most 256, 256 and 88.
        const int n = recv(socket, buffer, static_cast<int>(std::min(sizeof buffer, size - data.size())), 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

namespace {

// Carries the search terms into the EnumWindows callback and the match back out.
struct WindowQuery {
    DWORD processId;
    const std::string* title;
    HWND found;
};

BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM context) {
    auto* query = reinterpret_cast<WindowQuery*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (owner == query->processId && *query->title == title) {
        query->found = window;
        // FALSE ends the enumeration, so the first match wins.
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectChildText(HWND child, LPARAM context) {
    char text[512] = {};
    if (GetWindowTextA(child, text, sizeof text) > 0) reinterpret_cast<std::vector<std::string>*>(context)->push_back(text);
    return TRUE;
}

}  // namespace

HWND FindProcessWindow(DWORD processId, const std::string& title) {
    WindowQuery query = {processId, &title, nullptr};
    EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

bool IsDockedIn(HWND panel, HWND chart) {
    const auto style = static_cast<DWORD>(GetWindowLongA(panel, GWL_STYLE));
    // GetParent also returns the owner of a popup, so WS_CHILD has to be checked too. Both style
    // bits must be set; a null panel gives false.
    return panel && GetParent(panel) == chart && (style & (WS_CHILD | WS_VISIBLE)) == DWORD{WS_CHILD | WS_VISIBLE};
}

std::vector<std::string> ChildTexts(HWND window) {
    std::vector<std::string> texts;
    EnumChildWindows(window, CollectChildText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

}  // namespace harness
