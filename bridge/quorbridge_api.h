#pragma once
// The bridge's exports as the expert advisor sees them: loaded by name from
// the library, all stdcall. RunThread is exported only under its decorated name.
// ReadCommand: 1 a command was copied into `text`, 0 nothing waited, -3 the
// connection ended (the panel closed it), -1 no such feed. WaitCommand: the
// same, after waiting at most `milliseconds` (at most 500) for a command.
// OpenDepth: the port of the local depth server for the panel of link port
// `port`; SendDepth: changes "id;side;price;volume" per line for it (the
// count taken, or below 0); CloseDepth ends it (CloseFeed of the port's last
// feed does too).
#include <windows.h>

namespace quorbridge {

using WSAStartFn = int(__stdcall*)();
using GetPortFn = int(__stdcall*)();
using RunScriptFn = int(__stdcall*)(int unused, int port, const char* symbol, int digits, int chartWindow,
                                    const char* depthHost, int depthPort);
using GetRandomValFn = int(__stdcall*)();
using OpenFeedFn = int(__stdcall*)(int port);
using IsReadyToReadFn = int(__stdcall*)(int id);
using ReadDataFn = const char*(__stdcall*)(int id);
using SendDataFn = int(__stdcall*)(const char* text, int id);
using CloseFeedFn = int(__stdcall*)(int id);
using ReadCommandFn = int(__stdcall*)(int id, char* text, int size);
using WaitCommandFn = int(__stdcall*)(int id, char* text, int size, int milliseconds);
using RunThreadFn = int(__stdcall*)(int id);
using OpenDepthFn = int(__stdcall*)(int port);
using SendDepthFn = int(__stdcall*)(int port, const char* text);
using CloseDepthFn = int(__stdcall*)(int port);

constexpr const char kRunThreadExportName[] = "?RunThread@@YGHH@Z";

struct Api {
    WSAStartFn WSAStart = nullptr;
    GetPortFn GetPort = nullptr;
    RunScriptFn RunScript = nullptr;
    GetRandomValFn GetRandomVal = nullptr;
    OpenFeedFn OpenFeed = nullptr;
    IsReadyToReadFn IsReadyToRead = nullptr;
    ReadDataFn ReadData = nullptr;
    SendDataFn SendData = nullptr;
    CloseFeedFn CloseFeed = nullptr;
    ReadCommandFn ReadCommand = nullptr;
    WaitCommandFn WaitCommand = nullptr;
    RunThreadFn RunThread = nullptr;
    OpenDepthFn OpenDepth = nullptr;
    SendDepthFn SendDepth = nullptr;
    CloseDepthFn CloseDepth = nullptr;

    // Looks every export up in `library`; false when one is missing.
    bool Load(HMODULE library) {
        auto find = [library](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
        WSAStart = reinterpret_cast<WSAStartFn>(find("WSAStart"));
        GetPort = reinterpret_cast<GetPortFn>(find("GetPort"));
        RunScript = reinterpret_cast<RunScriptFn>(find("RunScript"));
        GetRandomVal = reinterpret_cast<GetRandomValFn>(find("GetRandomVal"));
        OpenFeed = reinterpret_cast<OpenFeedFn>(find("OpenFeed"));
        IsReadyToRead = reinterpret_cast<IsReadyToReadFn>(find("IsReadyToRead"));
        ReadData = reinterpret_cast<ReadDataFn>(find("ReadData"));
        SendData = reinterpret_cast<SendDataFn>(find("SendData"));
        CloseFeed = reinterpret_cast<CloseFeedFn>(find("CloseFeed"));
        ReadCommand = reinterpret_cast<ReadCommandFn>(find("ReadCommand"));
        WaitCommand = reinterpret_cast<WaitCommandFn>(find("WaitCommand"));
        RunThread = reinterpret_cast<RunThreadFn>(find(kRunThreadExportName));
        OpenDepth = reinterpret_cast<OpenDepthFn>(find("OpenDepth"));
        SendDepth = reinterpret_cast<SendDepthFn>(find("SendDepth"));
        CloseDepth = reinterpret_cast<CloseDepthFn>(find("CloseDepth"));
        return WSAStart && GetPort && RunScript && GetRandomVal && OpenFeed && IsReadyToRead && ReadData && SendData &&
               CloseFeed && ReadCommand && WaitCommand && RunThread && OpenDepth && SendDepth && CloseDepth;
    }
};

}  // namespace quorbridge
