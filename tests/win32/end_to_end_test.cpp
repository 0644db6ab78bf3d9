// The whole chain: the terminal simulator starts the real panel through the
// bridge from its own terminal folder, streams records and closes it.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/win32/support/harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

// A terminal folder: the simulator, and the panel and the bridge in experts\libraries.
class TerminalFolder {
public:
    TerminalFolder() {
        libraries_ = folder_.Path() + "\\experts\\libraries";
        CreateDirectoryA((folder_.Path() + "\\experts").c_str(), nullptr);
        CreateDirectoryA(libraries_.c_str(), nullptr);
        const std::string bin = ProgramFolder();
        copied_ = CopyFileA((bin + "\\terminal_sim.exe").c_str(), (folder_.Path() + "\\terminal_sim.exe").c_str(), FALSE) &&
                  CopyFileA((bin + "\\QuorvexNew.exe").c_str(), (libraries_ + "\\QuorvexNew.exe").c_str(), FALSE) &&
                  CopyFileA((bin + "\\quorbridge.dll").c_str(), (libraries_ + "\\quorbridge.dll").c_str(), FALSE);
    }
    bool Ready() const { return copied_; }
    std::string Simulator() const { return folder_.Path() + "\\terminal_sim.exe"; }
    const std::string& Path() const { return folder_.Path(); }
    std::string Library(const std::string& name) const { return libraries_ + "\\" + name; }
    std::string File(const std::string& name) const { return folder_.File(name); }

private:
    ScratchFolder folder_;
    std::string libraries_;
    bool copied_ = false;
};

TEST(EndToEnd, TheSimulatorsRecordsReachThePanelAndCloseEndsIt) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(), "--duration 3 --rate 10 --symbol GBPUSD --digits 5", terminal.Path(),
                      terminal.File("simulator.txt"));
    ASSERT_EQ(simulator.WaitForExit(60s), std::optional<DWORD>(0)) << ReadFileText(terminal.File("simulator.txt"));
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    EXPECT_NE(output.find("connected: feed 1000"), std::string::npos) << output;

    // The panel saves its settings only on its way out through the message loop.
    ASSERT_TRUE(WaitUntil([&] { return GetFileAttributesA(terminal.Library("quorv.cfg").c_str()) != INVALID_FILE_ATTRIBUTES; },
                          15s));
    const std::string log = ReadFileText(terminal.Library("out.log"));
    EXPECT_EQ(log.rfind("P;", 0), 0u) << log;
    EXPECT_NE(log.find("\r\nN;"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nV;"), std::string::npos) << log;
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 25);  // about 10 quotes a second for 3 s
    EXPECT_EQ(log.substr(log.size() - 7), "CLOSE\r\n");
}

}  // namespace
