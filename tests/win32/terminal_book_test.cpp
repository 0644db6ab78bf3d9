// The ladder fed from the terminal's own market depth, the whole chain: the
// 64-bit terminal simulator gives the chart's symbol a market book and
// changes it; the MQL5 expert advisor's own handlers turn each book event into
// the changes for the 64-bit bridge's local depth server; the real panel,
// started by the expert advisor, subscribes to it and shows the book on its
// ladder, read here through the ladder window's text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "panel/dom/book.h"
#include "panel/dom/ladder_model.h"
#include "panel/protocol/numbers.h"
#include "tests/win32/support/harness.h"
#include "tools/panel_driver.h"

using namespace harness;
using namespace std::chrono_literals;

namespace {

const char kChartTitle[] = "1024: Demo account - fake terminal";
constexpr int kDigits = 5;

// What the simulator printed once its changes were done: its book and last quote.
struct FinalBook {
    DepthBooks books;
    double bid = 0, ask = 0;
    int changes = 0;
};

bool ReadFinalBook(const std::string& output, FinalBook& book) {
    std::istringstream lines(output);
    std::string line;
    int id = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string head, side, price, volume;
        words >> head >> side;
        if (head != "book:") continue;
        if (side == "done,") {
            std::string changes, quote, bid, ask;
            words >> changes >> quote >> quote >> bid >> ask;
            book.changes = std::atoi(changes.c_str());
            book.bid = ReadReal(bid);
            book.ask = ReadReal(ask);
            return true;
        }
        words >> price >> volume;
        DepthUpdate update;
        update.id = ++id;
        update.ask = side == "ask";
        update.price = ReadReal(price);
        update.volume = ReadReal(volume);
        ApplyDepthUpdate(update, book.books);
    }
    return false;
}

// The ladder window's text for that book and quote: its rows from the top,
// "price;bid;ask", then "bid total;ask total", as the ladder's model makes them.
std::string LadderText(const FinalBook& book) {
    LadderModel model;
    model.SetDigits(kDigits);
    model.SetPrices(book.bid, book.ask);
    const LadderView view = model.Refresh(book.books);
    std::string text;
    for (const LadderRow& row : view.rows)
        text += (row.price > 0 ? FormatFixed(row.price, kDigits) : std::string()) + ";" + row.bidVolume + ";" +
                row.askVolume + "\n";
    return text + view.bidTotal + ";" + view.askTotal;
}

// The ladder's text, read from the panel's process.
std::string ShownText(HWND ladder) {
    char text[2048] = {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(ladder, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                             &length))
        return "";
    return text;
}

TEST(TerminalBook, TheLadderShowsTheTerminalsBookAfterABurstOfAThousandChanges) {
    TerminalFolder terminal;
    ASSERT_TRUE(terminal.Ready());
    Process simulator(
        terminal.Simulator(),
        "--duration 60 --rate 4 --symbol EURUSD --digits 5 --book 10 --book-rate 1000 --book-changes 1000",
        terminal.Path(), terminal.File("simulator.txt"));
    FinalBook book;
    ASSERT_TRUE(WaitUntil([&] { return ReadFinalBook(ReadFileText(terminal.File("simulator.txt")), book); }, 60s))
        << ReadFileText(terminal.File("simulator.txt"));
    EXPECT_EQ(book.changes, 1000);
    EXPECT_GE(book.books.bids.size(), 5u);
    EXPECT_GE(book.books.asks.size(), 5u);
    const std::string output = ReadFileText(terminal.File("simulator.txt"));
    EXPECT_EQ(output.find("has no market depth"), std::string::npos) << output;

    HWND ladder = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            HWND main = FindProcessWindow(simulator.Id(), kChartTitle);
            return (ladder = main ? panel_driver::FindControl(main, "domBG") : nullptr) != nullptr;
        },
        20s));
    const std::string expected = LadderText(book);
    std::string shown;
    EXPECT_TRUE(WaitUntil([&] { return (shown = ShownText(ladder)) == expected; }, 10s))
        << "the ladder shows\n"
        << shown << "\nthe terminal's book\n"
        << expected << "\n--- simulator\n"
        << output;
    simulator.Kill();
}

}  // namespace
