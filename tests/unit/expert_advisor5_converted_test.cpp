// QuorvexPanel.mq5 itself, turned into C++ by terminal/mq5_to_cpp.sh, its
// event handlers run on the MetaTrader 5 paper broker against a stand-in of
// the 64-bit bridge: the panel is started with the chart's symbol and
// window, quotes and positions go out, commands are carried out and
// answered, and the end is told to the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "terminal/mql4_host.h"
#include "terminal/mql5_book.h"
#include "terminal/paper_broker.h"
#include "terminal/paper_broker5.h"

namespace {

struct FakeBridge {
    std::set<std::string> libraries;
    std::string symbol;
    int chart = 0;
    int opens = 0;
    int closes = 0;
    std::vector<std::string> sent;
    std::deque<std::string> commands;
    int readResult = 1;  // what ReadCommand answers once the commands are read: 0, or -3 for a closed panel
    int waits = 0;                  // WaitCommand calls
    int longestWait = 0;            // the longest any WaitCommand call was asked to wait, ms
    std::deque<std::function<void()>> arrivals;  // what happens while each next WaitCommand waits
    std::string depthHost;  // RunScript's depth feed fields
    int depthPort = 0;
    std::vector<int> depthOpened, depthClosed;  // OpenDepth's and CloseDepth's link ports
    std::vector<std::string> depthSent;         // SendDepth's texts
};

FakeBridge& Bridge() {
    static FakeBridge bridge;
    return bridge;
}

int WSAStartFake() {
    return 0;
}
int GetPortFake() {
    return 2345;
}
int RunScriptFake(int, int, unsigned char* symbol, int, int chart, unsigned char* depthHost, int depthPort) {
    Bridge().symbol = reinterpret_cast<const char*>(symbol);
    Bridge().chart = chart;
    Bridge().depthHost = reinterpret_cast<const char*>(depthHost);
    Bridge().depthPort = depthPort;
    return 1;
}
constexpr int kLocalDepthPort = 50123;
int OpenDepthFake(int port) {
    Bridge().depthOpened.push_back(port);
    return kLocalDepthPort;
}
int SendDepthFake(int, unsigned char* text) {
    Bridge().depthSent.emplace_back(reinterpret_cast<const char*>(text));
    return 1;
}
int CloseDepthFake(int port) {
    Bridge().depthClosed.push_back(port);
    return 0;
}
int OpenFeedFake(int) {
    return ++Bridge().opens >= 2 ? 7 : 0;
}  // the panel answers on the second try
int SendDataFake(unsigned char* text, int) {
    Bridge().sent.emplace_back(reinterpret_cast<const char*>(text));
    return 1;
}
int CloseFeedFake(int) {
    ++Bridge().closes;
    return 0;
}
int ReadCommandFake(int, unsigned char* text, int size) {
    FakeBridge& bridge = Bridge();
    if (bridge.commands.empty()) return bridge.readResult == 1 ? 0 : bridge.readResult;
    const std::string command = bridge.commands.front();
    bridge.commands.pop_front();
    std::memset(text, 0, static_cast<std::size_t>(size));
    std::memcpy(text, command.data(), std::min(command.size(), static_cast<std::size_t>(size - 1)));
    return 1;
}

// As the bridge: a command that waits or arrives within `milliseconds` is
// read at once, otherwise the wait runs out.
int WaitCommandFake(int feed, unsigned char* text, int size, int milliseconds) {
    FakeBridge& bridge = Bridge();
    ++bridge.waits;
    bridge.longestWait = std::max(bridge.longestWait, milliseconds);
    if (!bridge.arrivals.empty()) {
        const std::function<void()> arrival = bridge.arrivals.front();
        bridge.arrivals.pop_front();
        arrival();
    }
    if (bridge.commands.empty() && bridge.readResult == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return ReadCommandFake(feed, text, size);
}

}  // namespace

// The converted expert advisor's imports resolve here.
void* MqlImport(const char* library, const char* function) {
    Bridge().libraries.insert(library);
    const std::string name = function;
    if (name == "WSAStart") return reinterpret_cast<void*>(&WSAStartFake);
    if (name == "GetPort") return reinterpret_cast<void*>(&GetPortFake);
    if (name == "RunScript") return reinterpret_cast<void*>(&RunScriptFake);
    if (name == "OpenFeed") return reinterpret_cast<void*>(&OpenFeedFake);
    if (name == "SendData") return reinterpret_cast<void*>(&SendDataFake);
    if (name == "CloseFeed") return reinterpret_cast<void*>(&CloseFeedFake);
    if (name == "ReadCommand") return reinterpret_cast<void*>(&ReadCommandFake);
    if (name == "WaitCommand") return reinterpret_cast<void*>(&WaitCommandFake);
    if (name == "OpenDepth") return reinterpret_cast<void*>(&OpenDepthFake);
    if (name == "SendDepth") return reinterpret_cast<void*>(&SendDepthFake);
    if (name == "CloseDepth") return reinterpret_cast<void*>(&CloseDepthFake);
    return nullptr;
}

namespace {

// An account with EURUSD quoted 1.10000 / 1.10010, hedging or netting, the
// terminal's and the trade server's paper sides made current for as long as
// it lives.
struct EurusdAccount {
    PaperBroker terminal;
    PaperBroker5 broker;
    PaperBroker* terminalBefore = nullptr;
    PaperBroker5* brokerBefore = nullptr;
    explicit EurusdAccount(bool hedging) {
        terminal.SetVirtualTime(true);
        broker.SetHedging(hedging);
        broker.AddSymbol("EURUSD", PaperSymbol5{});
        broker.SetQuote("EURUSD", 1.10000, 1.10010);
        terminalBefore = SetCurrentBroker(&terminal);
        brokerBefore = SetCurrentBroker5(&broker);
    }
    ~EurusdAccount() {
        SetCurrentBroker5(brokerBefore);
        SetCurrentBroker(terminalBefore);
    }
};

TEST(ConvertedExpertAdvisor5, RunsItsOwnHandlersOnThePaperBrokerThroughTheBridge) {
    EurusdAccount account(true);
    PaperBroker& terminal = account.terminal;
    PaperBroker5& broker = account.broker;
    terminal.SetChartHandle(4242);
    ASSERT_TRUE(MqlSetInput("MagicNumber", "999"));

    ASSERT_EQ(OnInit(), INIT_SUCCEEDED);
    EXPECT_EQ(Bridge().libraries, std::set<std::string>{"quorbridge64.dll"});
    EXPECT_EQ(Bridge().symbol, "EURUSD");
    EXPECT_EQ(Bridge().chart, 4242);
    EXPECT_EQ(Bridge().opens, 2);
    EXPECT_EQ(terminal.TimerMilliseconds(), 20);
    ASSERT_FALSE(Bridge().sent.empty());
    EXPECT_EQ(Bridge().sent[0], "P;1.10000;1.10010#N;0.0#V;0.00#");

    Bridge().commands.push_back("BUY:1.10010:0.10:0.0:0.0:0.0:0.0:0.0$");
    Bridge().commands.push_back("NOT_A_COMMAND:1$");
    OnTimer();
    ASSERT_EQ(broker.Positions().size(), 1u);
    EXPECT_EQ(broker.Positions()[0].magic, 999u);
    ASSERT_GE(Bridge().sent.size(), 3u);
    EXPECT_EQ(Bridge().sent[1].substr(0, 2), "U#");
    EXPECT_NE(Bridge().sent[1].find("V;0.10#"), std::string::npos) << Bridge().sent[1];
    EXPECT_EQ(Bridge().sent[2], "U#");  // refused, still answered

    // While the timer event waits in the bridge, a quote comes in one step and
    // a command in the next: the quote goes out after its step, and the
    // command is carried out and answered, both within that event.
    const std::size_t sentBefore = Bridge().sent.size();
    Bridge().arrivals.push_back([&broker] { broker.SetQuote("EURUSD", 1.10020, 1.10030); });
    Bridge().arrivals.push_back([] { Bridge().commands.push_back("SELL:1.10020:0.10:0.0:0.0:0.0:0.0:0.0$"); });
    OnTimer();
    EXPECT_TRUE(Bridge().arrivals.empty());
    EXPECT_EQ(broker.Positions().size(), 2u);
    ASSERT_GE(Bridge().sent.size(), sentBefore + 2);
    EXPECT_EQ(Bridge().sent[sentBefore].rfind("P;1.10020;1.10030#", 0), 0u)
        << "the quote did not go out before the command came: " << Bridge().sent[sentBefore];
    EXPECT_EQ(Bridge().sent[sentBefore + 1].substr(0, 2), "U#") << "the command was not answered";
    ASSERT_TRUE(MqlSetInput("WaitStepMilliseconds", "0"));  // no wait: the bridge is not asked
    const int waits = Bridge().waits;
    OnTimer();
    EXPECT_EQ(Bridge().waits, waits);
    ASSERT_TRUE(MqlSetInput("WaitStepMilliseconds", "3"));

    // No command comes: the event waits for about half a second (the
    // terminal's events in between are its to do), in steps of at most 3 ms
    // after a quote; a stop asked for meanwhile ends it after that step.
    OnTick();
    Bridge().longestWait = 0;
    auto started = std::chrono::steady_clock::now();
    OnTimer();
    const auto lasted = std::chrono::steady_clock::now() - started;
    EXPECT_GE(lasted, std::chrono::milliseconds(400));
    EXPECT_LT(lasted, std::chrono::milliseconds(1500));
    EXPECT_EQ(Bridge().longestWait, 3);
    const int wantsBefore = Bridge().waits;
    Bridge().arrivals.push_back([] {});
    Bridge().arrivals.push_back([&terminal] { terminal.RequestRemove(); });
    started = std::chrono::steady_clock::now();
    OnTimer();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    EXPECT_EQ(Bridge().waits, wantsBefore + 2);
    terminal.ClearRemoveRequest();

    Bridge().readResult = -3;  // the panel closed its link: the expert advisor removes itself
    OnTimer();
    EXPECT_TRUE(terminal.RemoveRequested());
    OnDeinit(REASON_REMOVE);
    EXPECT_EQ(Bridge().closes, 1);  // the link was closed once, not again at the end
    EXPECT_EQ(terminal.TimerMilliseconds(), 0);
}

// The chart's symbol has a book in the terminal: the panel's depth feed is
// the bridge's local depth server, which gets the whole book at the start and
// then what each book event of the chart's symbol changed.
TEST(ConvertedExpertAdvisor5, FeedsTheTerminalsBookToTheLadderThroughTheBridge) {
    Bridge() = FakeBridge();
    EurusdAccount account(false);
    PaperBroker& terminal = account.terminal;
    MarketBooks5 books;
    books.SetDepth("EURUSD", 10);
    books.SetBook("EURUSD", {{BOOK_TYPE_SELL, 1.10020, 3, 0}, {BOOK_TYPE_SELL, 1.10010, 0, 1.5},
                             {BOOK_TYPE_BUY, 1.10000, 4, 0}, {BOOK_TYPE_BUY_MARKET, 1.09990, 9, 0}});
    books.SetDepth("GBPUSD", 10);
    MarketBooks5* booksBefore = SetCurrentMarketBooks(&books);
    ASSERT_TRUE(MqlSetInput("DepthHost", "depth.example"));
    ASSERT_TRUE(MqlSetInput("DepthPort", "7000"));
    ASSERT_TRUE(MqlSetInput("WaitStepMilliseconds", "0"));

    ASSERT_EQ(OnInit(), INIT_SUCCEEDED);
    EXPECT_EQ(books.Subscriptions("EURUSD"), 1);
    EXPECT_EQ(Bridge().depthOpened, std::vector<int>{2345});  // the server of the chart's link port
    EXPECT_EQ(Bridge().depthHost, "127.0.0.1");
    EXPECT_EQ(Bridge().depthPort, kLocalDepthPort);
    // The volume as the terminal gives it (volume_real when it has one); orders at market are no level.
    EXPECT_EQ(Bridge().depthSent, std::vector<std::string>{"1;0;1.10000;4\n1;1;1.10020;3\n2;1;1.10010;1.5\n"});

    Bridge().depthSent.clear();
    books.SetBook("EURUSD", {{BOOK_TYPE_SELL, 1.10020, 5, 0}, {BOOK_TYPE_BUY, 1.10000, 4, 0}});
    books.SetBook("GBPUSD", {{BOOK_TYPE_BUY, 1.25, 1, 0}});
    OnBookEvent("GBPUSD");  // another program's symbol: not looked at
    EXPECT_TRUE(Bridge().depthSent.empty());
    OnBookEvent("EURUSD");
    OnBookEvent("EURUSD");  // nothing changed since
    EXPECT_EQ(Bridge().depthSent, std::vector<std::string>{"2;1;0;0\n1;1;1.10020;5\n"});

    // A timer event waits for commands for about half a second, and the
    // terminal holds the book events meanwhile: the book still reaches the
    // panel within a few periods of its change, during that wait.
    ASSERT_TRUE(MqlSetInput("WaitStepMilliseconds", "3"));
    Bridge().depthSent.clear();
    std::vector<std::string> sentDuringTheWait;
    Bridge().arrivals.push_back([&books] { books.SetBook("EURUSD", {{BOOK_TYPE_SELL, 1.10020, 7, 0}}); });
    for (int step = 0; step < 40; ++step) Bridge().arrivals.push_back([] {});  // 3 ms each: 6 periods of 20 ms
    Bridge().arrivals.push_back([&] { sentDuringTheWait = Bridge().depthSent; });
    Bridge().arrivals.push_back([&terminal] { terminal.RequestRemove(); });  // ends the wait
    OnTimer();
    terminal.ClearRemoveRequest();
    EXPECT_EQ(sentDuringTheWait, std::vector<std::string>{"1;0;0;0\n1;1;1.10020;7\n"});
    ASSERT_TRUE(MqlSetInput("WaitStepMilliseconds", "0"));

    OnDeinit(REASON_REMOVE);
    EXPECT_EQ(books.Subscriptions("EURUSD"), 0);  // released
    EXPECT_EQ(Bridge().closes, 1);  // the feed, and the depth server with it
    SetCurrentMarketBooks(booksBefore);
    ASSERT_TRUE(MqlSetInput("WaitStepMilliseconds", "2"));
}

// Which feed the panel gets: the terminal's book only when the symbol has one
// and DepthSource asks for it; the depth server's inputs otherwise.
TEST(ConvertedExpertAdvisor5, DepthSourceChoosesTheLaddersFeed) {
    struct Case {
        const char* source;
        int depth;  // the symbol's book levels a side (0: it has no book)
        const char* host;
        int port;
        int subscriptions;
    };
    const Case cases[] = {
        {"0", 10, "127.0.0.1", kLocalDepthPort, 1},
        {"0", 0, "depth.example", 7000, 0},  // no book: the depth server's inputs, as before
        {"1", 10, "depth.example", 7000, 0},
        {"2", 10, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DepthSource ") + c.source + ", depth " + std::to_string(c.depth));
        Bridge() = FakeBridge();
        EurusdAccount account(false);
        MarketBooks5 books;
        books.SetDepth("EURUSD", c.depth);
        books.SetBook("EURUSD", {{BOOK_TYPE_BUY, 1.1, 1, 0}});
        MarketBooks5* booksBefore = SetCurrentMarketBooks(&books);
        ASSERT_TRUE(MqlSetInput("DepthSource", c.source));
        ASSERT_TRUE(MqlSetInput("DepthHost", "depth.example"));
        ASSERT_TRUE(MqlSetInput("DepthPort", "7000"));
        ASSERT_EQ(OnInit(), INIT_SUCCEEDED);
        EXPECT_EQ(Bridge().depthHost, c.host);
        EXPECT_EQ(Bridge().depthPort, c.port);
        EXPECT_EQ(books.Subscriptions("EURUSD"), c.subscriptions);
        books.SetBook("EURUSD", {{BOOK_TYPE_BUY, 1.1, 2, 0}});
        OnBookEvent("EURUSD");
        EXPECT_EQ(Bridge().depthSent.size(), c.subscriptions == 1 ? 2u : 0u);  // the book at the start, its change
        OnDeinit(REASON_REMOVE);
        EXPECT_EQ(books.Subscriptions("EURUSD"), 0);
        SetCurrentMarketBooks(booksBefore);
    }
    ASSERT_TRUE(MqlSetInput("DepthSource", "0"));
}

// While quotes come, a timer event's wait looks for the next one every step;
// after a second without any it looks once a period, as often as the
// terminal's timer events would come, unless a quote may set something off,
// such as a trailing stop.
TEST(ConvertedExpertAdvisor5, OnAQuietMarketTheWaitLooksForQuotesOncePerPeriod) {
    Bridge() = FakeBridge();
    EurusdAccount account(true);
    PaperBroker5& broker = account.broker;
    ASSERT_TRUE(MqlSetInput("WaitStepMilliseconds", "3"));
    ASSERT_EQ(OnInit(), INIT_SUCCEEDED);

    Bridge().arrivals.push_back([&broker] { broker.SetQuote("EURUSD", 1.10020, 1.10030); });
    OnTimer();  // about half a second, right after a quote
    EXPECT_EQ(Bridge().longestWait, 3);
    OnTimer();  // a second after it by its end
    Bridge().longestWait = 0;
    OnTimer();
    EXPECT_GE(Bridge().longestWait, 10) << "no quote for a second, and the wait still woke every step";

    // Still quiet, but a trailing stop moves with the next quote.
    Bridge().commands.push_back("BUY:1.10030:0.10:0.0:0.0:20.0:0.0:0.0$");
    Bridge().longestWait = 0;
    OnTimer();
    ASSERT_EQ(broker.Positions().size(), 1u);
    EXPECT_EQ(Bridge().longestWait, 3);

    OnDeinit(REASON_REMOVE);
}

}  // namespace
