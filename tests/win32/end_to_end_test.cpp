// The whole chain: the terminal simulator starts the real panel through the
// bridge from its own terminal folder, streams records and closes it.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/win32/support/harness.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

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

TEST(EndToEnd, AnOrderGoesThroughTheBridgeAndTheAnswerFreesThePanel) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(), "--duration 7 --rate 5 --click-ask-every 2 --answer-delay 200",
                      terminal.Path(), terminal.File("simulator.txt"));
    ASSERT_EQ(simulator.WaitForExit(60s), std::optional<DWORD>(0));
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    // Three clicks, each answered: every one after the first needs the panel free again.
    std::size_t orders = 0, answers = 0;
    for (std::size_t at = 0; (at = output.find("order: BUY:", at)) != std::string::npos; ++at) ++orders;
    for (std::size_t at = 0; (at = output.find("answered: U", at)) != std::string::npos; ++at) ++answers;
    EXPECT_EQ(orders, 3u) << output;
    EXPECT_EQ(answers, 3u) << output;
    EXPECT_NE(output.find("order: BUY:1.1"), std::string::npos) << output;
    EXPECT_NE(output.find(":0.10:0.0:0.0:0.0:0.0:0.0$"), std::string::npos) << output;
}

TEST(EndToEnd, ThePanelEndsWhenItsTerminalDies) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(), "--duration 60", terminal.Path(), terminal.File("simulator.txt"));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileText(terminal.Library("out.log")).empty(); }, 30s));
    simulator.Kill();
    // It leaves through its message loop, which saves the settings.
    EXPECT_TRUE(WaitUntil([&] { return GetFileAttributesA(terminal.Library("quorv.cfg").c_str()) != INVALID_FILE_ATTRIBUTES; },
                          10s));
}

}  // namespace
