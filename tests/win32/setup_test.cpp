// quorvex-setup.exe and its uninstaller against fake terminals, silently and
// on its terminals page: data folders below the Wine prefix's
// %APPDATA%\MetaQuotes\Terminal (two MetaTrader 4, one MetaTrader 5) and a
// portable MetaTrader 4, each program folder with a stand-in MetaEditor that
// records its command line. The prefix is the setup tests' own (ctest gives
// it), so that no other test's terminals or installed programs are in it.
// Every test starts and ends with none of them, no uninstaller and no
// registry key.
#include <windows.h>

#include <objidl.h>  // before gdiplus.h, which needs it and WIN32_LEAN_AND_MEAN leaves out
#include <gdiplus.h>
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/quorbridge_api.h"
#include "tests/win32/support/harness.h"
#include "tools/fake_terminal.h"

namespace {

using namespace std::chrono_literals;
using harness::ReadFileText;

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexPanel";
const char kPrefix[] = "QSETUPTEST";  // the fake data folders' names start with it

constexpr DWORD kInstalled = 0, kNoTerminal = 3, kInUse = 4, kNotWritten = 5, kNotCompiled = 6, kOldPanel = 7;

std::string ShellFolder(int id) {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::string TerminalRoot() { return ShellFolder(CSIDL_APPDATA) + "\\MetaQuotes\\Terminal"; }
std::string SetupHome() { return ShellFolder(CSIDL_LOCAL_APPDATA) + "\\Programs\\Quorvex Panel"; }
std::string BuildFolder() { return harness::ProgramFolder() + "\\.."; }
std::string Release() { return BuildFolder() + "\\release"; }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteFileText(const std::string& path, const std::string& text) {
    ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Files below `folder`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& relative = "") {
    std::vector<std::string> files;
    WIN32_FIND_DATAA entry;
    const std::string base = relative.empty() ? folder : folder + "\\" + relative;
    HANDLE find = FindFirstFileA((base + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = relative.empty() ? name : relative + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string& below : FilesBelow(folder, path)) files.push_back(below);
        } else {
            files.push_back(path);
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    std::sort(files.begin(), files.end());
    return files;
}

// A running program's file cannot be opened for writing.
bool OpenableForWriting(const std::string& path) {
    ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    return file.valid();
}

bool UninstallKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::string UninstallValue(const char* name) {
    char value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return "";
    return value;
}

// One check box of another process's window: its text and whether it is checked.
struct CheckBox {
    std::string text;
    bool checked = false;
};

BOOL CALLBACK CollectCheckBox(HWND child, LPARAM context) {
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    const auto style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
    if (lstrcmpiA(className, "Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX &&
        (style & WS_VISIBLE)) {
        char text[1024] = {};
        GetWindowTextA(child, text, sizeof text);
        reinterpret_cast<std::vector<CheckBox>*>(context)->push_back(
            {text, SendMessageA(child, BM_GETCHECK, 0, 0) == BST_CHECKED});
    }
    return TRUE;
}

std::vector<CheckBox> CheckBoxes(HWND window) {
    std::vector<CheckBox> boxes;
    EnumChildWindows(window, CollectCheckBox, reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

// Writes what the screen shows of `window` to a PNG file.
bool SaveScreenshot(HWND window, const std::wstring& path) {
    RECT rect = {};
    if (!GetWindowRect(window, &rect)) return false;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    ScopedMemoryDc memory(CreateCompatibleDC(screen));
    ScopedBitmap bitmap(CreateCompatibleBitmap(screen, width, height));
    bool copied = false;
    if (memory && bitmap) {
        ScopedSelect select(memory.get(), bitmap.get());
        copied = BitBlt(memory.get(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
    }
    ReleaseDC(nullptr, screen);
    if (!copied) return false;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool saved = false;
    {
        Gdiplus::Bitmap image(bitmap.get(), nullptr);
        const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        saved = image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

// One fake terminal: its data folder (below the terminal root, or its program
// folder when portable) and its program folder.
struct Terminal {
    Terminal(std::string terminalName, int mqlVersion, bool isPortable)
        : name(std::move(terminalName)), mql(mqlVersion), portable(isPortable) {}
    std::string name;  // the data folder's name, or the portable program folder's
    int mql = 4;       // 4 or 5
    bool portable = false;
    std::string data;
    std::string program;

    std::string Mql() const { return data + "\\MQL" + std::to_string(mql); }
    std::string Libraries() const { return Mql() + "\\Libraries"; }
    std::string Experts() const { return Mql() + "\\Experts"; }
    std::string Panel() const { return Libraries() + "\\QuorvexNew.exe"; }
    std::string Calls() const { return ReadFileText(program + "\\metaeditor_calls.txt"); }
};

class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        Clean();
        terminals_ = {{std::string(kPrefix) + "A4", 4, false},
                      {std::string(kPrefix) + "B4", 4, false},
                      {std::string(kPrefix) + "C5", 5, false},
                      {"Portable MT4", 4, true}};
        for (Terminal& terminal : terminals_) Make(terminal);
    }
    void TearDown() override { Clean(); }

    void Clean() {
        WIN32_FIND_DATAA entry;
        HANDLE find = FindFirstFileA((TerminalRoot() + "\\" + kPrefix + "*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do harness::RemoveTree(TerminalRoot() + "\\" + entry.cFileName);
            while (FindNextFileA(find, &entry));
            FindClose(find);
        }
        harness::RemoveTree(programs_.Path() + "\\terminals");
        harness::RemoveTree(SetupHome());
        RegDeleteKeyA(HKEY_CURRENT_USER, kUninstallKey);
    }

    void Make(Terminal& terminal) {
        const std::string programs = programs_.Path() + "\\terminals";
        CreateDirectoryA(programs.c_str(), nullptr);
        terminal.program = programs + "\\" + (terminal.portable ? terminal.name : terminal.name + " program");
        terminal.data = terminal.portable ? terminal.program : TerminalRoot() + "\\" + terminal.name;
        SHCreateDirectoryExA(nullptr, terminal.program.c_str(), nullptr);
        SHCreateDirectoryExA(nullptr, (terminal.Mql() + "\\Files").c_str(), nullptr);
        const std::string editor = terminal.mql == 5 ? "metaeditor64.exe" : "metaeditor.exe";
        CopyFileA((harness::ProgramFolder() + "\\metaeditor_standin.exe").c_str(),
                  (terminal.program + "\\" + editor).c_str(), FALSE);
        if (!terminal.portable) {
            // As the terminals write it: UTF-16 with a byte order mark.
            std::wstring origin(terminal.program.begin(), terminal.program.end());
            origin.insert(origin.begin(), L'\xFEFF');
            WriteFileText(terminal.data + "\\origin.txt",
                          std::string(reinterpret_cast<const char*>(origin.c_str()), origin.size() * 2));
        }
    }

    // Runs a program of the build (or `path`) with `arguments`; its exit code, or 99 when it did not end.
    DWORD Run(const std::string& path, const std::string& arguments) {
        harness::Process process(path, arguments, programs_.Path(), programs_.File("run.txt"));
        EXPECT_TRUE(process.Started()) << path;
        return process.WaitForExit(60s).value_or(99);
    }
    DWORD RunSetup(const std::string& arguments) { return Run(BuildFolder() + "\\quorvex-setup.exe", arguments); }
    std::string AllNamed() const {
        std::string names = "/TERMINALS=";
        for (const Terminal& terminal : terminals_) names += (terminal.portable ? terminal.data : terminal.name) + ";";
        return names;
    }
    // The uninstaller, run from a copy as Windows runs it, waiting for its end.
    DWORD RunUninstall(const std::string& arguments) {
        const std::string copy = programs_.File("uninstall-copy.exe");
        EXPECT_TRUE(CopyFileA((SetupHome() + "\\uninstall.exe").c_str(), copy.c_str(), FALSE));
        return Run(copy, arguments + " _?=" + SetupHome());
    }

    // The package's files for a terminal, relative to its MQL folder.
    static std::vector<std::string> PackageFiles(int mql) {
        const std::string root = Release() + "\\MQL" + std::to_string(mql);
        std::vector<std::string> files = FilesBelow(root);
        if (mql == 4) files.push_back("Libraries\\QuorvexNew.exe");  // the package has it in experts\libraries
        std::sort(files.begin(), files.end());
        return files;
    }
    static std::string PackageFile(int mql, const std::string& relative) {
        if (mql == 4 && relative == "Libraries\\QuorvexNew.exe")
            return ReadFileText(Release() + "\\experts\\libraries\\QuorvexNew.exe");
        return ReadFileText(Release() + "\\MQL" + std::to_string(mql) + "\\" + relative);
    }

    // Every package file is in the terminal with its bytes.
    void ExpectInstalled(const Terminal& terminal) {
        for (const std::string& relative : PackageFiles(terminal.mql)) {
            const std::string installed = ReadFileText(terminal.Mql() + "\\" + relative);
            EXPECT_FALSE(installed.empty()) << terminal.name << " lacks " << relative;
            EXPECT_EQ(installed, PackageFile(terminal.mql, relative)) << terminal.name << ": " << relative;
        }
    }

    harness::ScratchFolder programs_;
    std::vector<Terminal> terminals_;
};

TEST_F(Setup, SilentInstallPutsEachFileInItsTerminalAndCompilesIt) {
    // A fifth terminal that the command line does not name gets nothing.
    Terminal unnamed{std::string(kPrefix) + "D4", 4, false};
    Make(unnamed);
    ASSERT_EQ(RunSetup("/S " + AllNamed()), kInstalled);

    for (const Terminal& terminal : terminals_) {
        SCOPED_TRACE(terminal.name);
        ExpectInstalled(terminal);
        const std::string ex = terminal.mql == 5 ? "ex5" : "ex4";
        const std::string source = terminal.Experts() + "\\QuorvexPanel.mq" + std::to_string(terminal.mql);
        const std::string log = terminal.Experts() + "\\QuorvexPanel.log";
        // Only the package's files, the compiled expert advisor and MetaEditor's log.
        std::vector<std::string> expected = PackageFiles(terminal.mql);
        expected.push_back("Experts\\QuorvexPanel." + ex);
        expected.push_back("Experts\\QuorvexPanel.log");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesBelow(terminal.Mql()), expected);
        EXPECT_FALSE(Exists(terminal.data + "\\MQL" + std::to_string(9 - terminal.mql)));
        // The program folder gets nothing (the stand-in's record is its own).
        const std::string editor = terminal.mql == 5 ? "metaeditor64.exe" : "metaeditor.exe";
        const std::vector<std::string> programFiles = {editor, "metaeditor_calls.txt"};
        if (!terminal.portable) {
            EXPECT_EQ(FilesBelow(terminal.program), programFiles);
        }
        // Compiled once, by this terminal's own MetaEditor, with its folders.
        const std::string calls = terminal.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 1) << calls;
        EXPECT_NE(calls.find("\"" + terminal.program + "\\" + editor + "\""), std::string::npos) << calls;
        EXPECT_NE(calls.find("/compile:\"" + source + "\""), std::string::npos) << calls;
        EXPECT_NE(calls.find("/log:\"" + log + "\""), std::string::npos) << calls;
        EXPECT_NE(calls.find("/inc:\"" + terminal.Mql() + "\""), std::string::npos) << calls;
        EXPECT_EQ(calls.find("/portable") != std::string::npos, terminal.portable) << calls;
    }
    EXPECT_TRUE(FilesBelow(unnamed.data + "\\MQL4").empty());
    EXPECT_TRUE(unnamed.Calls().empty());

    // Listed in the user's installed programs, with a quiet uninstall.
    EXPECT_EQ(UninstallValue("DisplayName"), "Quorvex quick-order panel");
    EXPECT_EQ(UninstallValue("QuietUninstallString"), "\"" + SetupHome() + "\\uninstall.exe\" /S");
    EXPECT_TRUE(Exists(SetupHome() + "\\uninstall.exe"));
}

TEST_F(Setup, WithoutNamesEveryTerminalFoundIsInstalledAndDSlashNamesOne) {
    ASSERT_EQ(RunSetup("/S"), kInstalled);
    for (const Terminal& terminal : terminals_) {
        SCOPED_TRACE(terminal.name);
        if (terminal.portable) {
            EXPECT_TRUE(FilesBelow(terminal.Libraries()).empty());  // only found when named
        } else {
            ExpectInstalled(terminal);
        }
    }
    // /D= names the portable terminal's folder; no other terminal is compiled again.
    const Terminal& portable = terminals_[3];
    ASSERT_EQ(RunSetup("/S /D=" + portable.data), kInstalled);
    ExpectInstalled(portable);
    EXPECT_EQ(terminals_[0].Calls().size(), terminals_[0].Calls().find('\n') + 1);
}

TEST_F(Setup, AFolderThatIsNoTerminalsDataFolderInstallsNothing) {
    EXPECT_EQ(RunSetup("/S /TERMINALS=" + terminals_[0].name + ";" + kPrefix + "MISSING"), kNoTerminal);
    EXPECT_EQ(RunSetup("/S /D=" + programs_.Path()), kNoTerminal);
    for (const Terminal& terminal : terminals_) EXPECT_TRUE(FilesBelow(terminal.Libraries()).empty()) << terminal.name;
    EXPECT_FALSE(UninstallKeyExists());
}

TEST_F(Setup, AnUpgradeReplacesTheProgramsAndKeepsTheTradersFiles) {
    ASSERT_EQ(RunSetup("/S " + AllNamed()), kInstalled);
    const Terminal& terminal = terminals_[0];
    const std::string settings = "[EURUSD]\nvolume=0.30\n";
    const std::string records = "2026.01.02 10:00:00 BUY 0.30 EURUSD\n";
    ASSERT_TRUE(WriteFileText(terminal.Libraries() + "\\quorv.cfg", settings));
    ASSERT_TRUE(WriteFileText(terminal.Libraries() + "\\out.log", records));
    // What an older version left.
    ASSERT_TRUE(WriteFileText(terminal.Panel(), "an older panel"));
    ASSERT_TRUE(WriteFileText(terminal.Experts() + "\\qp_text.mqh", "// an older qp_text.mqh"));

    ASSERT_EQ(RunSetup("/S " + AllNamed()), kInstalled);
    ExpectInstalled(terminal);
    EXPECT_EQ(ReadFileText(terminal.Libraries() + "\\quorv.cfg"), settings);
    EXPECT_EQ(ReadFileText(terminal.Libraries() + "\\out.log"), records);
    // One uninstaller that knows each terminal once.
    ASSERT_EQ(RunUninstall("/S"), kInstalled);
    for (const Terminal& each : terminals_) EXPECT_FALSE(Exists(each.Panel())) << each.name;
}

TEST_F(Setup, UninstallRemovesWhatSetupCopiedAndKeepsTheTradersFiles) {
    struct Case {
        const char* arguments;
        bool settingsKept;
    };
    // A terminal that setup did not install into, with the panel installed by hand.
    Terminal byHand{std::string(kPrefix) + "D4", 4, false};
    Make(byHand);
    SHCreateDirectoryExA(nullptr, byHand.Experts().c_str(), nullptr);
    SHCreateDirectoryExA(nullptr, byHand.Libraries().c_str(), nullptr);
    const std::vector<std::string> handFiles = {"Experts\\QuorvexPanel.ex4", "Experts\\QuorvexPanel.mq4",
                                                "Libraries\\QuorvexNew.exe", "Libraries\\quorbridge.dll"};
    for (const std::string& file : handFiles) ASSERT_TRUE(WriteFileText(byHand.Mql() + "\\" + file, "by hand"));
    for (const Case& test : {Case{"/S", true}, Case{"/S /REMOVESETTINGS", false}}) {
        SCOPED_TRACE(test.arguments);
        ASSERT_EQ(RunSetup("/S " + AllNamed()), kInstalled);
        for (const Terminal& terminal : terminals_) {
            ASSERT_TRUE(WriteFileText(terminal.Libraries() + "\\quorv.cfg", "[EURUSD]\n"));
            ASSERT_TRUE(WriteFileText(terminal.Libraries() + "\\out.log", "records\n"));
            ASSERT_TRUE(WriteFileText(terminal.Experts() + "\\MyExpert.mq4", "// the trader's own\n"));
        }
        ASSERT_EQ(RunUninstall(test.arguments), kInstalled);
        for (const Terminal& terminal : terminals_) {
            SCOPED_TRACE(terminal.name);
            std::vector<std::string> left = {"Experts\\MyExpert.mq4", "Libraries\\out.log"};
            if (test.settingsKept) left.push_back("Libraries\\quorv.cfg");
            std::sort(left.begin(), left.end());
            EXPECT_EQ(FilesBelow(terminal.Mql()), left);
            EXPECT_TRUE(Exists(terminal.Mql() + "\\Files"));
            harness::RemoveTree(terminal.Experts());
            harness::RemoveTree(terminal.Libraries());
        }
        EXPECT_FALSE(UninstallKeyExists());
        EXPECT_FALSE(Exists(SetupHome()));
        EXPECT_EQ(FilesBelow(byHand.Mql()), handFiles);
    }
}

TEST_F(Setup, ARunningPanelMakesTheUpgradeFailWithNothingCopied) {
    ASSERT_EQ(RunSetup("/S " + AllNamed()), kInstalled);
    const Terminal& running = terminals_[0];
    // The terminal loads the installed bridge, which starts the panel beside
    // itself, docked into a chart of this process.
    FakeTerminal chart;
    const std::string host = running.program + "\\terminal.exe";
    ASSERT_TRUE(CopyFileA((harness::ProgramFolder() + "\\launch_probe.exe").c_str(), host.c_str(), FALSE));
    // The probe splits its command line at spaces: the path must hold none.
    ASSERT_EQ(running.Libraries().find(' '), std::string::npos) << running.Libraries();
    const std::string runScript = "run-script " + running.Libraries() + "\\quorbridge.dll " +
                                  std::to_string(harness::FreePort()) + " EURUSD 5 " +
                                  std::to_string(chart.ChartHandleNumber()) + " - 0";
    ASSERT_EQ(Run(host, runScript), 0u);
    ASSERT_TRUE(harness::WaitUntil([&] { return !OpenableForWriting(running.Panel()); }, 15s))
        << "the panel did not start from " << running.Libraries();

    // What the upgrade would replace, in the running terminal and in another.
    for (const Terminal* terminal : {&terminals_[0], &terminals_[2]})
        ASSERT_TRUE(WriteFileText(terminal->Experts() + "\\qp_text.mqh", "// an older qp_text.mqh"));
    EXPECT_EQ(RunSetup("/S " + AllNamed()), kInUse);
    for (const Terminal* terminal : {&terminals_[0], &terminals_[2]})
        EXPECT_EQ(ReadFileText(terminal->Experts() + "\\qp_text.mqh"), "// an older qp_text.mqh") << terminal->name;
    EXPECT_EQ(running.Calls().find('\n'), running.Calls().size() - 1);  // not compiled again

    // The chart's expert advisor removed, the panel ends and the upgrade goes through.
    chart.DestroyChart();
    ASSERT_TRUE(harness::WaitUntil([&] { return OpenableForWriting(running.Panel()); }, 15s));
    EXPECT_EQ(RunSetup("/S " + AllNamed()), kInstalled);
    ExpectInstalled(terminals_[0]);
    ExpectInstalled(terminals_[2]);
}

TEST_F(Setup, WhatCannotBeCompiledIsToldAndTheFilesStay) {
    struct Case {
        const char* what;
        bool editorThere;
        bool editorFails;
    };
    for (const Case& test : {Case{"MetaEditor missing", false, false}, Case{"the compile fails", true, true}}) {
        SCOPED_TRACE(test.what);
        Terminal& terminal = terminals_[1];
        const std::string editor = terminal.program + "\\metaeditor.exe";
        if (!test.editorThere) DeleteFileA(editor.c_str());
        if (test.editorFails) WriteFileText(terminal.program + "\\metaeditor_fails.txt", "");
        EXPECT_EQ(RunSetup("/S " + AllNamed()), kNotCompiled);
        ExpectInstalled(terminal);
        EXPECT_FALSE(Exists(terminal.Experts() + "\\QuorvexPanel.ex4"));
        // MetaEditor's log stays for the trader to read.
        EXPECT_EQ(Exists(terminal.Experts() + "\\QuorvexPanel.log"), test.editorThere);
        // The other terminals are compiled all the same.
        EXPECT_TRUE(Exists(terminals_[0].Experts() + "\\QuorvexPanel.ex4"));
        EXPECT_TRUE(Exists(terminals_[2].Experts() + "\\QuorvexPanel.ex5"));
        CopyFileA((harness::ProgramFolder() + "\\metaeditor_standin.exe").c_str(), editor.c_str(), FALSE);
        DeleteFileA((terminal.program + "\\metaeditor_fails.txt").c_str());
    }
}

TEST_F(Setup, AnOlderPanelInAProgramFolderIsToldAndLeftThere) {
    // Installed by hand as the MetaTrader 4 layout had it: the bridge starts this one first.
    const Terminal& terminal = terminals_[1];
    const std::string old = terminal.program + "\\experts\\libraries";
    SHCreateDirectoryExA(nullptr, old.c_str(), nullptr);
    ASSERT_TRUE(WriteFileText(old + "\\QuorvexNew.exe", "an older panel"));
    ASSERT_TRUE(WriteFileText(old + "\\quorv.cfg", "[EURUSD]\n"));
    EXPECT_EQ(RunSetup("/S " + AllNamed()), kOldPanel);
    for (const Terminal& each : terminals_) ExpectInstalled(each);
    EXPECT_EQ(FilesBelow(old), (std::vector<std::string>{"QuorvexNew.exe", "quorv.cfg"}));
    EXPECT_EQ(ReadFileText(old + "\\QuorvexNew.exe"), "an older panel");
}

TEST_F(Setup, AFileThatCannotBeWrittenFailsAndTheUninstallerRemovesWhatWasWritten) {
    // A folder where a source file should go: that file cannot be written.
    const Terminal& terminal = terminals_[1];
    SHCreateDirectoryExA(nullptr, (terminal.Experts() + "\\qp_text.mqh").c_str(), nullptr);
    EXPECT_EQ(RunSetup("/S " + AllNamed()), kNotWritten);
    EXPECT_TRUE(terminals_[2].Calls().empty());  // nothing compiled
    ASSERT_TRUE(Exists(SetupHome() + "\\uninstall.exe"));
    ASSERT_EQ(RunUninstall("/S"), kInstalled);
    for (const Terminal& each : terminals_) {
        SCOPED_TRACE(each.name);
        const std::vector<std::string> left = FilesBelow(each.Mql());
        EXPECT_TRUE(left.empty()) << left.front();
    }
    EXPECT_FALSE(UninstallKeyExists());
}

TEST_F(Setup, TheTerminalsPageShowsEachTerminalWithItsProgramFolder) {
    // The named terminals come checked, the others found unchecked; the
    // portable one is listed because it is named.
    const Terminal& portable = terminals_[3];
    harness::Process setup(BuildFolder() + "\\quorvex-setup.exe",
                           "/TERMINALS=" + terminals_[0].name + ";" + portable.data, programs_.Path(),
                           programs_.File("run.txt"));
    ASSERT_TRUE(setup.Started());
    HWND window = nullptr;
    std::vector<CheckBox> boxes;
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            window = harness::FindProcessWindow(setup.Id(), "Quorvex quick-order panel Setup");
            boxes = window ? CheckBoxes(window) : std::vector<CheckBox>();
            return boxes.size() >= terminals_.size();
        },
        30s))
        << "the terminals page did not come";
    ASSERT_EQ(boxes.size(), terminals_.size());
    // Each terminal's box names it (its program folder's name); beside it its
    // kind and its program folder.
    const std::vector<std::string> texts = harness::ChildTexts(window);
    for (const Terminal& terminal : terminals_) {
        SCOPED_TRACE(terminal.name);
        const std::string name = terminal.program.substr(terminal.program.rfind('\\') + 1);
        const auto box = std::find_if(boxes.begin(), boxes.end(), [&](const CheckBox& each) { return each.text == name; });
        ASSERT_NE(box, boxes.end()) << name;
        EXPECT_EQ(box->checked, &terminal == &terminals_[0] || &terminal == &portable) << name;
        const auto at = std::find(texts.begin(), texts.end(), name);
        ASSERT_LT(at + 2, texts.end());
        EXPECT_EQ(*(at + 1), "MT" + std::to_string(terminal.mql) + (terminal.portable ? " portable" : ""));
        EXPECT_EQ(*(at + 2), terminal.program);
    }

    // For the demo folder: what the trader sees.
    const std::string shots = BuildFolder() + "\\..\\demo\\setup";
    SHCreateDirectoryExA(nullptr, shots.c_str(), nullptr);
    SetForegroundWindow(window);
    std::this_thread::sleep_for(1s);  // drawn by its own process
    const std::string shot = shots + "\\terminals.png";
    EXPECT_TRUE(SaveScreenshot(window, std::wstring(shot.begin(), shot.end()))) << shot;
    setup.Kill();
}

// The first visible window of process `id` other than `except`: a dialog it opened.
struct OtherWindow {
    DWORD id;
    HWND except;
    HWND found;
};

BOOL CALLBACK MatchOtherWindow(HWND window, LPARAM context) {
    auto* query = reinterpret_cast<OtherWindow*>(context);
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (id == query->id && window != query->except && IsWindowVisible(window)) {
        query->found = window;
        return FALSE;
    }
    return TRUE;
}

struct ChildQuery {
    const char* className;
    const char* text;  // null: any
    HWND found;
};

BOOL CALLBACK MatchChild(HWND child, LPARAM context) {
    auto* query = reinterpret_cast<ChildQuery*>(context);
    char className[64] = {}, text[256] = {};
    GetClassNameA(child, className, sizeof className);
    GetWindowTextA(child, text, sizeof text);
    if (lstrcmpiA(className, query->className) == 0 && (!query->text || std::string(text) == query->text)) {
        query->found = child;
        return FALSE;
    }
    return TRUE;
}

// The first child of `window` of this class (and with this text, when given).
HWND FindChild(HWND window, const char* className, const char* text = nullptr) {
    ChildQuery query = {className, text, nullptr};
    EnumChildWindows(window, MatchChild, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// Another process's tree view, read through a buffer in that process (its
// messages carry pointers, which only that process can follow).
class RemoteTree {
public:
    RemoteTree(HWND tree, DWORD processId)
        : tree_(tree), process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId)) {
        if (process_) buffer_ = VirtualAllocEx(process_.get(), nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteTree() {
        if (buffer_) VirtualFreeEx(process_.get(), buffer_, 0, MEM_RELEASE);
    }
    RemoteTree(const RemoteTree&) = delete;
    RemoteTree& operator=(const RemoteTree&) = delete;

    bool Ready() const { return buffer_ != nullptr; }
    HTREEITEM Next(HTREEITEM item, UINT relation) const {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }
    std::string Text(HTREEITEM item) const {
        TVITEMW entry = {};
        entry.mask = TVIF_TEXT | TVIF_HANDLE;
        entry.hItem = item;
        entry.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer_) + sizeof entry);
        entry.cchTextMax = 260;
        wchar_t text[260] = {};
        if (!WriteProcessMemory(process_.get(), buffer_, &entry, sizeof entry, nullptr) ||
            !SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buffer_)) ||
            !ReadProcessMemory(process_.get(), entry.pszText, text, sizeof text - sizeof(wchar_t), nullptr))
            return "";
        const std::wstring wide = text;
        return std::string(wide.begin(), wide.end());
    }
    // The child of `item` (expanded first) whose text `matches`, or null.
    template <typename Match>
    HTREEITEM Child(HTREEITEM item, const Match& matches) const {
        SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        for (HTREEITEM child = Next(item, TVGN_CHILD); child; child = Next(child, TVGN_NEXT))
            if (matches(Text(child))) return child;
        return nullptr;
    }
    // Walks from the root to `path` ("C:\a\b"): the drive is found up to two
    // levels below the root (the desktop, the computer), then one folder a level.
    HTREEITEM Find(const std::string& path) const {
        HTREEITEM item = Next(nullptr, TVGN_ROOT);
        const std::string drive = "(" + path.substr(0, 2) + ")";
        const auto isDrive = [&](const std::string& text) { return text.find(drive) != std::string::npos; };
        HTREEITEM found = item ? Child(item, isDrive) : nullptr;
        for (HTREEITEM child = item ? Next(item, TVGN_CHILD) : nullptr; child && !found; child = Next(child, TVGN_NEXT))
            found = Child(child, isDrive);
        std::string::size_type start = 3;
        while (found && start < path.size()) {
            const std::string::size_type end = std::min(path.find('\\', start), path.size());
            const std::string name = path.substr(start, end - start);
            found = Child(found, [&](const std::string& text) { return lstrcmpiA(text.c_str(), name.c_str()) == 0; });
            start = end + 1;
        }
        return found;
    }
    bool Select(HTREEITEM item) const {
        return SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
    }

private:
    HWND tree_;
    ScopedKernelHandle process_;
    void* buffer_ = nullptr;
};

TEST_F(Setup, APortableTerminalIsAddedByBrowsingToItsFolder) {
    const Terminal& portable = terminals_[3];
    harness::Process setup(BuildFolder() + "\\quorvex-setup.exe", "", programs_.Path(), programs_.File("run.txt"));
    ASSERT_TRUE(setup.Started());
    HWND window = nullptr;
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            window = harness::FindProcessWindow(setup.Id(), "Quorvex quick-order panel Setup");
            return window && FindChild(window, "Button", "Add a portable terminal...");
        },
        30s));
    EXPECT_EQ(CheckBoxes(window).size(), terminals_.size() - 1);  // found without it
    PostMessageA(FindChild(window, "Button", "Add a portable terminal..."), BM_CLICK, 0, 0);
    OtherWindow browse = {setup.Id(), window, nullptr};
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            browse.found = nullptr;
            EnumWindows(MatchOtherWindow, reinterpret_cast<LPARAM>(&browse));
            return browse.found && FindChild(browse.found, "SysTreeView32");
        },
        15s))
        << "no folder dialog";
    {
        RemoteTree tree(FindChild(browse.found, "SysTreeView32"), setup.Id());
        ASSERT_TRUE(tree.Ready());
        const HTREEITEM folder = tree.Find(portable.data);
        ASSERT_TRUE(folder) << portable.data;
        ASSERT_TRUE(tree.Select(folder));
    }
    PostMessageA(FindChild(browse.found, "Button", "OK"), BM_CLICK, 0, 0);
    // The page again, with the portable terminal on it, checked.
    std::vector<CheckBox> boxes;
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            boxes = CheckBoxes(window);
            return boxes.size() == terminals_.size();
        },
        15s))
        << boxes.size();
    const auto box =
        std::find_if(boxes.begin(), boxes.end(), [](const CheckBox& each) { return each.text == "Portable MT4"; });
    ASSERT_NE(box, boxes.end());
    EXPECT_TRUE(box->checked);
    setup.Kill();
}

}  // namespace
