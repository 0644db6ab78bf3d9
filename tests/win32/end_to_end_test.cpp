// The whole chain: the terminal simulator runs the expert advisor's own
// event handlers (converted to C++) on its paper account; the expert
// advisor starts the real panel through the real bridge from the terminal
// folder, streams records, trades the panel's clicks and closes it. The
// 32-bit build runs these on MetaTrader 4; the 64-bit one on MetaTrader 5,
// on a netting and on a hedging account, with the 32-bit panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/win32/support/harness.h"
#include "tools/panel_driver.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}

// The records the panel handled, in order, without the quotes.
std::vector<std::string> PositionRecords(const std::string& log) {
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find("\r\n", at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind("P;", 0) != 0) records.push_back(line);
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return records;
}

const char kChartTitle[] = "1024: Demo account - fake terminal";

// The terminal the simulator plays, and what the expert advisor does there
// that differs between terminals and accounts.
struct Terminal {
    const char* name;
    const char* options;  // for the simulator: the account
    // After three buys and "Close All": the outcome and the account.
    const char* closedThreeBuys;
    const char* accountAfterThreeBuysClosed;
    // After two buys and a sell, as positions and orders stand.
    const char* accountAfterTwoBuysAndASell;
    // Where the alert sends the trader to look for the panel program.
    const char* panelFolderHint;
};

#if defined(_WIN64)
const Terminal kTerminals[] = {
    {"MetaTrader5Hedging", " --margin hedging", "CLOSE_ALL:100.00$ => closed 0.30 lots of 3 of 3 positions",
     ", 0 open positions, 0 pending orders, 6 trade requests (hedging)",
     ", 3 open positions, 0 pending orders, 3 trade requests (hedging)",
     "Is QuorvexNew.exe in the MQL5\\Libraries folder beside the bridge"},
    // One position per symbol: buys add to it, a sell takes from it, and one deal closes it.
    {"MetaTrader5Netting", " --margin netting", "CLOSE_ALL:100.00$ => closed 0.30 lots of 1 of 1 positions",
     ", 0 open positions, 0 pending orders, 4 trade requests (netting)",
     ", 1 open positions, 0 pending orders, 3 trade requests (netting)",
     "Is QuorvexNew.exe in the MQL5\\Libraries folder beside the bridge"},
};
#else
const Terminal kTerminals[] = {
    {"MetaTrader4", "", "CLOSE_ALL:100.00$ => closed 0.30 lots of 3 of 3 positions", ", 0 open orders, 6 trade requests",
     ", 3 open orders, 3 trade requests", "Is QuorvexNew.exe in the experts\\libraries folder"},
};
#endif

// Names the case in the test's listing.
void PrintTo(const Terminal& terminal, std::ostream* out) { *out << terminal.name; }

class EndToEnd : public ::testing::TestWithParam<Terminal> {
protected:
    // The simulator's command line with this terminal's account.
    std::string Options(const std::string& options) const { return options + GetParam().options; }
};

// True when the panel of `control` could not listen on the port its bridge chose
// ("Socket bind error."): another program's panel listens there, and the expert
// advisor that started it is linked to that one.
bool ItsPanelLostThePort(HWND control) {
    DWORD panelProcess = 0;
    if (control) GetWindowThreadProcessId(control, &panelProcess);
    return panelProcess != 0 && FindProcessWindow(panelProcess, "Socket bind error.") != nullptr;
}

// Clicks the close button of the simulator's panel once the panel has handled a
// record. On failure, says what the panel and the simulator showed.
::testing::AssertionResult ClickThePanelsCloseButton(Process& simulator, TerminalFolder& terminal) {
    HWND closeButton = nullptr;
    bool lostThePort = false;
    const bool found = WaitUntil(
        [&] {
            HWND main = FindProcessWindow(simulator.Id(), kChartTitle);
            closeButton = main ? panel_driver::FindControl(main, "closeButton") : nullptr;
            lostThePort = ItsPanelLostThePort(closeButton);
            return lostThePort || (closeButton != nullptr && !ReadFileText(terminal.Library("out.log")).empty());
        },
        30s);
    if (found && !lostThePort) {
        panel_driver::Click(closeButton);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (lostThePort)
        failure << "the simulator's panel could not listen on its port (\"Socket bind error.\"): the bridge gave "
                   "that port to another terminal too, whose panel listens there";
    else if (!closeButton)
        failure << "no panel docked in the simulator's chart within 30 s";
    else
        failure << "the simulator's panel handled no record within 30 s";
    return failure << "\n--- simulator\n" << ReadFileText(terminal.File("simulator.txt"));
}

TEST_P(EndToEnd, TheSimulatorsRecordsReachThePanelAndCloseEndsIt) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(), Options("--duration 3 --rate 10 --symbol GBPUSD --digits 5"), terminal.Path(),
                      terminal.File("simulator.txt"));
    ASSERT_EQ(simulator.WaitForExit(60s), std::optional<DWORD>(0)) << ReadFileText(terminal.File("simulator.txt"));
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    EXPECT_NE(output.find("the panel is connected on port"), std::string::npos) << output;
    EXPECT_NE(output.find(", feed 1000"), std::string::npos) << output;

    // The panel saves its settings only on its way out through the message loop.
    ASSERT_TRUE(WaitUntil([&] { return GetFileAttributesA(terminal.Library("quorv.cfg").c_str()) != INVALID_FILE_ATTRIBUTES; },
                          15s));
    const std::string log = ReadFileText(terminal.Library("out.log"));
    EXPECT_EQ(log.rfind("P;", 0), 0u) << log;
    EXPECT_NE(log.find("\r\nN;"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nV;"), std::string::npos) << log;
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 25);  // about 10 quotes a second for 3 s
    // What the expert advisor's strings became on the way: single bytes, exactly the records.
    for (const std::string& record : PositionRecords(log)) {
        const bool known = record == "CLOSE" || record == "N;0.0" || record == "V;0.00";
        EXPECT_TRUE(known) << "[" << record << "]";
    }
    const std::regex quote("P;1\\.[0-9]{5};1\\.[0-9]{5}");
    for (std::size_t at = 0; (at = log.find("P;", at)) != std::string::npos; at += 2)
        EXPECT_TRUE(std::regex_match(log.substr(at, log.find("\r\n", at) - at), quote)) << log.substr(at, 40);
    EXPECT_EQ(log.substr(log.size() - 7), "CLOSE\r\n");
}

// Three clicks on the ask button buy three times on the paper account (each
// click needs the panel free again, so each was answered); the panel shows
// the position's "N" and "V"; "Close All" at 100% closes it all.
TEST_P(EndToEnd, ClicksOnThePanelTradeOnThePaperAccountAndItsPositionReachesThePanel) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(),
                      Options("--duration 5.95 --rate 5 --click-ask-every 1.5 --close-all-at 5 --answer-delay 100 --symbol GBPUSD"),
                      terminal.Path(), terminal.File("simulator.txt"));
    ASSERT_EQ(simulator.WaitForExit(90s), std::optional<DWORD>(0)) << ReadFileText(terminal.File("simulator.txt"));
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    EXPECT_EQ(Count(output, "clicking the ask button"), 3u) << output;
    EXPECT_EQ(Count(output, ":0.10:0.0:0.0:0.0:0.0:0.0$ => bought 0.10 GBPUSD at "), 3u) << output;
    EXPECT_NE(output.find(GetParam().closedThreeBuys), std::string::npos) << output;
    EXPECT_NE(output.find("account: balance 99"), std::string::npos) << output;  // the spreads were paid
    // Three buys and what closed them.
    EXPECT_NE(output.find(GetParam().accountAfterThreeBuysClosed), std::string::npos) << output;

    ASSERT_TRUE(WaitUntil([&] { return GetFileAttributesA(terminal.Library("quorv.cfg").c_str()) != INVALID_FILE_ATTRIBUTES; },
                          15s));
    const std::vector<std::string> records = PositionRecords(ReadFileText(terminal.Library("out.log")));
    // Each "U" comes with the new position: V counts up, then drops to nothing.
    std::vector<std::string> volumes;
    bool lossShown = false;
    for (const std::string& record : records) {
        if (record.rfind("V;", 0) == 0 && (volumes.empty() || volumes.back() != record)) volumes.push_back(record);
        if (record.rfind("N;-", 0) == 0) lossShown |= std::atof(record.c_str() + 2) < 0;  // the spread, as a loss
    }
    const std::vector<std::string> expected = {"V;0.00", "V;0.10", "V;0.20", "V;0.30", "V;0.00"};
    EXPECT_EQ(volumes, expected);
    EXPECT_TRUE(lossShown);
    EXPECT_EQ(Count(ReadFileText(terminal.Library("out.log")), "U\r\n"), 4u);
    EXPECT_EQ(records.back(), "CLOSE");
}

// The panel's close button: the expert advisor sees the link go, says so and
// stops, and the simulator with it, long before its 60 seconds.
TEST_P(EndToEnd, WhenThePanelIsClosedTheExpertAdvisorSaysSoAndStops) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(), Options("--duration 60"), terminal.Path(), terminal.File("simulator.txt"));
    ASSERT_TRUE(ClickThePanelsCloseButton(simulator, terminal));
    ASSERT_EQ(simulator.WaitForExit(20s), std::optional<DWORD>(0)) << ReadFileText(terminal.File("simulator.txt"));
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    EXPECT_NE(output.find("the panel was closed; the expert advisor stops"), std::string::npos) << output;
    EXPECT_NE(output.find("the expert advisor stopped: the panel is gone"), std::string::npos) << output;
}

// With --restart-panel 1 a new panel takes the closed one's place, and the
// quotes go on from then: the ticks missed while it started are not sent in a burst.
TEST_P(EndToEnd, AClosedPanelCanBeReplacedWithoutABurstOfQuotes) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(), Options("--duration 8 --rate 20 --restart-panel 1"), terminal.Path(),
                      terminal.File("simulator.txt"));
    ASSERT_TRUE(ClickThePanelsCloseButton(simulator, terminal));
    ASSERT_EQ(simulator.WaitForExit(60s), std::optional<DWORD>(0)) << ReadFileText(terminal.File("simulator.txt"));
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    EXPECT_NE(output.find("the panel was closed; starting a new one"), std::string::npos) << output;
    EXPECT_EQ(Count(output, "the panel is connected on port"), 2u) << output;
    // 20 a second: 50 ms apart at the closest, also right after the new panel started.
    const std::size_t at = output.find("quotes: ");
    ASSERT_NE(at, std::string::npos) << output;
    const std::size_t apart = output.find("at least ", at);
    ASSERT_NE(apart, std::string::npos) << output;
    EXPECT_GE(std::atoi(output.c_str() + apart + 9), 45) << output;
}

// Without the panel program the expert advisor waits its bounded time for an
// answer, then tells the trader what to check, and does not start.
TEST_P(EndToEnd, WithoutThePanelProgramTheExpertAdvisorAlertsAndDoesNotStart) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    ASSERT_TRUE(DeleteFileA(terminal.Library("QuorvexNew.exe").c_str()));
    // A short wait: while it lasts, another panel on this machine could take the port.
    Process simulator(terminal.Simulator(), Options("--duration 60 --panel-wait 3"), terminal.Path(),
                      terminal.File("simulator.txt"));
    ASSERT_EQ(simulator.WaitForExit(60s), std::optional<DWORD>(1)) << ReadFileText(terminal.File("simulator.txt"));
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    EXPECT_NE(output.find("Alert: QuorvexPanel: the panel did not answer on port"), std::string::npos) << output;
    EXPECT_NE(output.find(" within 3 s."), std::string::npos) << output;
    EXPECT_NE(output.find(GetParam().panelFolderHint), std::string::npos) << output;
    EXPECT_NE(output.find("the expert advisor did not start"), std::string::npos) << output;
}

TEST_P(EndToEnd, ThePanelEndsWhenItsTerminalDies) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(), Options("--duration 60"), terminal.Path(), terminal.File("simulator.txt"));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileText(terminal.Library("out.log")).empty(); }, 30s));
    simulator.Kill();
    // It leaves through its message loop, which saves the settings.
    EXPECT_TRUE(WaitUntil([&] { return GetFileAttributesA(terminal.Library("quorv.cfg").c_str()) != INVALID_FILE_ATTRIBUTES; },
                          10s));
}

// Two buys and a sell: the panel shows the net volume on every account; a
// hedging account keeps three positions, a netting one the one left.
TEST_P(EndToEnd, ASellAfterTwoBuysLeavesTheNetVolumeOnThePanel) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(terminal.Simulator(),
                      Options("--duration 4.4 --rate 5 --click-ask-every 1.5 --click-bid-at 3.8 --answer-delay 100 --symbol GBPUSD"),
                      terminal.Path(), terminal.File("simulator.txt"));
    ASSERT_EQ(simulator.WaitForExit(90s), std::optional<DWORD>(0)) << ReadFileText(terminal.File("simulator.txt"));
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    EXPECT_EQ(Count(output, ":0.10:0.0:0.0:0.0:0.0:0.0$ => bought 0.10 GBPUSD at "), 2u) << output;
    EXPECT_EQ(Count(output, ":0.10:0.0:0.0:0.0:0.0:0.0$ => sold 0.10 GBPUSD at "), 1u) << output;
    EXPECT_NE(output.find(GetParam().accountAfterTwoBuysAndASell), std::string::npos) << output;

    ASSERT_TRUE(WaitUntil([&] { return GetFileAttributesA(terminal.Library("quorv.cfg").c_str()) != INVALID_FILE_ATTRIBUTES; },
                          15s));
    std::vector<std::string> volumes;
    for (const std::string& record : PositionRecords(ReadFileText(terminal.Library("out.log"))))
        if (record.rfind("V;", 0) == 0 && (volumes.empty() || volumes.back() != record)) volumes.push_back(record);
    const std::vector<std::string> expected = {"V;0.00", "V;0.10", "V;0.20", "V;0.10"};
    EXPECT_EQ(volumes, expected);
}

INSTANTIATE_TEST_SUITE_P(Terminals, EndToEnd, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<Terminal>& info) { return std::string(info.param.name); });

}  // namespace
