// Two terminals on one machine, each a process with the bridge loaded, that
// start their expert advisors at the same instant: each must get a port of
// its own and reach the panel its own RunScript started, never the other's.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/win32/support/harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// What a stand-in terminal wrote: the port it used, its feed and the command
// its panel sent.
struct TerminalOutcome {
    int port = -1;
    int feed = -1;
    std::string command;
};

TerminalOutcome ReadOutcome(const std::string& path) {
    std::istringstream words(ReadFileText(path));
    TerminalOutcome outcome;
    std::string word;
    while (words >> word) {
        if (word == "port") words >> outcome.port;
        else if (word == "feed") words >> outcome.feed;
        else if (word == "command") words >> outcome.command;
    }
    return outcome;
}

// A terminal's folder with the stand-in as terminal.exe and as the panel.
class StandInTerminal {
public:
    StandInTerminal() {
        libraries_ = folder_.Path() + "\\experts\\libraries";
        const std::string probe = ProgramFolder() + "\\launch_probe.exe";
        ready_ = CreateDirectoryA((folder_.Path() + "\\experts").c_str(), nullptr) &&
                 CreateDirectoryA(libraries_.c_str(), nullptr) &&
                 CopyFileA(probe.c_str(), (folder_.Path() + "\\terminal.exe").c_str(), FALSE) &&
                 CopyFileA(probe.c_str(), (libraries_ + "\\QuorvexNew.exe").c_str(), FALSE);
    }
    bool Ready() const { return ready_; }
    void Forget(const std::string& tag) const {
        DeleteFileA(folder_.File(tag + ".terminal.txt").c_str());
        DeleteFileA((libraries_ + "\\" + tag + ".panel.txt").c_str());
    }
    // Starts the terminal; it goes on once `gate` is set.
    std::unique_ptr<Process> Start(const std::string& tag, int port, int waitSeconds, const std::string& readyName,
                                   const std::string& gateName) const {
        return std::make_unique<Process>(folder_.Path() + "\\terminal.exe",
                                         "terminal " + BridgeLibrary() + " " + tag + " " +
                                             std::to_string(port) + " " + std::to_string(waitSeconds) + " " +
                                             readyName + " " + gateName,
                                         folder_.Path(), folder_.File(tag + ".stdout.txt"));
    }
    TerminalOutcome Outcome(const std::string& tag) const { return ReadOutcome(folder_.File(tag + ".terminal.txt")); }
    std::string PanelHeard(const std::string& tag) const {
        return ReadFileText(libraries_ + "\\" + tag + ".panel.txt");
    }

private:
    ScratchFolder folder_;
    std::string libraries_;
    bool ready_ = false;
};

// Starts the terminals (each with its tag) at once, on `port` (0: GetPort's),
// each waiting at most `waitSeconds` for its panel, and waits for their ends.
void RunAtOnce(const std::vector<std::pair<const StandInTerminal*, std::string>>& terminals, int port, int waitSeconds,
               int round) {
    const std::string suffix = std::to_string(GetCurrentProcessId()) + "." + std::to_string(round);
    const std::string readyName = "Local\\quorvexTestReady." + suffix;
    const std::string gateName = "Local\\quorvexTestGate." + suffix;
    ScopedKernelHandle ready(CreateSemaphoreA(nullptr, 0, 16, readyName.c_str()));
    ScopedKernelHandle gate(CreateEventA(nullptr, TRUE, FALSE, gateName.c_str()));
    ASSERT_TRUE(ready && gate);
    std::vector<std::unique_ptr<Process>> processes;
    for (const auto& [terminal, tag] : terminals) {
        terminal->Forget(tag);
        processes.push_back(terminal->Start(tag, port, waitSeconds, readyName, gateName));
        ASSERT_TRUE(processes.back()->Started());
    }
    for (std::size_t i = 0; i < terminals.size(); ++i)
        ASSERT_EQ(WaitForSingleObject(ready.get(), 30000), WAIT_OBJECT_0) << "a terminal did not load the bridge";
    SetEvent(gate.get());
    for (auto& process : processes) EXPECT_EQ(process->WaitForExit(60s), std::optional<DWORD>(0));
}

TEST(Terminals, TwoStartedAtTheSameInstantGetTwoPortsAndEachReachesItsOwnPanel) {
    const StandInTerminal first, second;
    ASSERT_TRUE(first.Ready() && second.Ready());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunAtOnce({{&first, "A"}, {&second, "B"}}, 0, 20, round);
        const TerminalOutcome a = first.Outcome("A"), b = second.Outcome("B");
        EXPECT_GE(a.port, 2001);
        EXPECT_GE(b.port, 2001);
        EXPECT_NE(a.port, b.port);
        EXPECT_EQ(a.command, "FROM:A$");  // each feed reached its own panel...
        EXPECT_EQ(b.command, "FROM:B$");
        // ...and only its own terminal reached it (the panel writes it down as it hears it).
        EXPECT_TRUE(WaitUntil([&] { return first.PanelHeard("A") == "T;A#\nCLOSE#\n"; }, 10s)) << first.PanelHeard("A");
        EXPECT_TRUE(WaitUntil([&] { return second.PanelHeard("B") == "T;B#\nCLOSE#\n"; }, 10s))
            << second.PanelHeard("B");
        if (HasFailure()) break;
    }
}

TEST(Terminals, AFeedNeverConnectsToAListenerThatItsOwnRunScriptDidNotStart) {
    // Another program holds the port: the panel started for it cannot bind,
    // and the terminal must not take the other program's listener for it.
    const StandInTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    Listener other;
    RunAtOnce({{&terminal, "C"}}, other.Port(), 3, 0);
    EXPECT_EQ(terminal.Outcome("C").feed, 0);
    EXPECT_TRUE(WaitUntil([&] { return terminal.PanelHeard("C") == "bind failed\n"; }, 10s));
    EXPECT_FALSE(other.Accept(100ms).valid());
}

}  // namespace
