// Stands in for both ends of the bridge's panel launcher in tests.
//   launch_probe run-script DLL PORT SYMBOL DIGITS CHART HOST DEPTHPORT
//       plays the terminal: loads the bridge and calls RunScript (HOST "-" is empty).
//   launch_probe terminal DLL TAG PORT WAIT_S READY GATE
//       plays a terminal's expert advisor: loads the bridge, starts Windows
//       Sockets, releases the semaphore READY once and waits for the event
//       GATE (so that several terminals go on at the same instant), then
//       GetPort (PORT 0) or PORT, RunScript with the symbol "listen:TAG",
//       OpenFeed for at most WAIT_S seconds, sends "T;TAG#", reads the
//       panel's command and sends "CLOSE#". It writes "TAG.terminal.txt":
//       "port P feed F command C".
//   launch_probe ARGUMENTS...  (copied to experts\libraries\QuorvexNew.exe)
//       plays the panel. With the symbol "listen:TAG" it listens on the port
//       as the panel does, answers each connection's first record (a "T"
//       record; a connection that starts otherwise is closed) with the
//       frame "FROM:TAG$" and writes what it heard to "TAG.panel.txt" (or
//       "bind failed"), until a "CLOSE#" record or 30 s. Otherwise it writes
//       its command line and working folder to "launch.txt".
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "common/scoped_win.h"
#include "common/socket_wait.h"
#include "panel/protocol/split.h"

namespace {

using namespace std::chrono_literals;

const char kListenPrefix[] = "listen:";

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

bool WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return true;
}

int PlayTerminal(const std::vector<std::string>& words) {
    if (words.size() != 7) return 2;
    const std::string tag = words[2];
    HMODULE library = LoadLibraryA(words[1].c_str());
    quorbridge::Api api;
    if (!library || !api.Load(library) || api.WSAStart() != 0) return 3;
    ScopedKernelHandle ready(OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, words[5].c_str()));
    ScopedKernelHandle gate(OpenEventA(SYNCHRONIZE, FALSE, words[6].c_str()));
    if (!ready || !gate) return 4;
    ReleaseSemaphore(ready.get(), 1, nullptr);
    if (WaitForSingleObject(gate.get(), 30000) != WAIT_OBJECT_0) return 5;

    const int port = std::atoi(words[3].c_str()) != 0 ? std::atoi(words[3].c_str()) : api.GetPort();
    const std::string symbol = kListenPrefix + tag;
    api.RunScript(0, port, symbol.c_str(), 5, 0, "", 0);
    const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(words[4].c_str()));
    int feed = 0;
    while ((feed = api.OpenFeed(port)) == 0 && std::chrono::steady_clock::now() < waitEnd) Sleep(50);
    std::string command;
    if (feed != 0) {
        api.SendData(("T;" + tag + "#").c_str(), feed);
        char text[64] = {};
        const auto readEnd = std::chrono::steady_clock::now() + 10s;
        int read = 0;
        while ((read = api.ReadCommand(feed, text, sizeof text)) == 0 && std::chrono::steady_clock::now() < readEnd)
            Sleep(10);
        command = read == 1 ? text : "(" + std::to_string(read) + ")";
        api.SendData("CLOSE#", feed);
        api.CloseFeed(feed);
    }
    const bool written = WriteText(tag + ".terminal.txt", "port " + std::to_string(port) + " feed " +
                                                              std::to_string(feed) + " command " + command);
    FreeLibrary(library);
    return written ? 0 : 6;
}

// One zero-terminated record from `socket`, within `timeout`; empty when none came.
std::string ReceiveRecord(SOCKET socket, std::chrono::milliseconds timeout) {
    std::string record;
    const auto end = std::chrono::steady_clock::now() + timeout;
    char byte = 0;
    while (WaitReadable(socket, end - std::chrono::steady_clock::now()) && recv(socket, &byte, 1, 0) == 1) {
        if (byte == '\0') return record;
        record += byte;
    }
    return "";
}

int PlayListeningPanel(int port, const std::string& tag) {
    const std::string log = tag + ".panel.txt";
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 7;
    ScopedSocket server(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (!server || bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(server.get(), SOMAXCONN) != 0)
        return WriteText(log, "bind failed\n") ? 8 : 9;
    std::string heard;
    const std::string frame = "FROM:" + tag + "$" + std::string(63 - 6 - tag.size(), '\0') + "#";
    const auto end = std::chrono::steady_clock::now() + 30s;
    bool closed = false;
    while (!closed && WaitReadable(server.get(), end - std::chrono::steady_clock::now())) {
        ScopedSocket link(accept(server.get(), nullptr, nullptr));
        if (!link) continue;
        for (bool first = true;; first = false) {
            const std::string record = ReceiveRecord(link.get(), first ? 2s : 10s);
            // A client that does not start with a "T" record is not a stand-in
            // terminal (another program's expert advisor on the machine): let go.
            if (record.empty() || (first && record.rfind("T;", 0) != 0)) break;
            heard += record + "\n";
            WriteText(log, heard);
            if (first) send(link.get(), frame.data(), static_cast<int>(frame.size()), 0);
            if (record == "CLOSE#") {
                closed = true;
                break;
            }
        }
    }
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
    if (!words.empty() && words[0] == "terminal") return PlayTerminal(words);
    if (words.size() >= 2 && words[1].rfind(kListenPrefix, 0) == 0)
        return PlayListeningPanel(std::atoi(words[0].c_str()), words[1].substr(sizeof kListenPrefix - 1));
    return RecordAsPanel(line.c_str());
}
