// The terminal's market book turned into the ladder's changes
// (terminal/qp_depth.mqh): what changed since the panel was last told, with
// ids stable per side and price level, and the whole book after a reset.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "panel/dom/book.h"
#include "terminal/mql5_terminal.h"
#include "terminal/quorvex_panel5.mqh"

namespace {

struct Level {
    int side;  // 0 bid, 1 ask
    double price;
    double volume;
};
using Book = std::vector<Level>;

QpBookLevels Reading(const Book& book) {
    static QpBookLevels levels;  // large: not on the stack
    QpBookClear(levels);
    for (const Level& level : book) QpBookAdd(levels, level.side, level.price, level.volume);
    return levels;
}

std::string Changes(QpDepth& depth, const Book& book) {
    QpBookLevels levels = Reading(book);
    return QpDepthChanges(depth, levels);
}

struct Case {
    const char* what;
    Book before;
    Book after;
    std::string changes;  // from `before` to `after`
};

TEST(DepthChanges, OnlyWhatChangedGoesWithIdsStablePerSideAndPrice) {
    const Case cases[] = {
        {"the first book: every level, ids from 1 on each side",
         {},
         {{1, 1.10030, 3}, {1, 1.10020, 4}, {0, 1.10010, 5}, {0, 1.10000, 0.25}},
         "1;0;1.10010;5\n2;0;1.10000;0.25\n1;1;1.10030;3\n2;1;1.10020;4\n"},
        {"nothing changed", {{0, 1.1, 5}, {1, 1.2, 6}}, {{1, 1.2, 6}, {0, 1.1, 5}}, ""},
        {"an empty book, and it stays so", {}, {}, ""},
        {"a new level takes the smallest free id of its side",
         {{0, 1.10010, 5}, {0, 1.10000, 5}},
         {{0, 1.10020, 2}, {0, 1.10010, 5}, {0, 1.10000, 5}},
         "3;0;1.10020;2\n"},
        {"a changed volume", {{0, 1.1, 5}, {1, 1.2, 6}}, {{0, 1.1, 5}, {1, 1.2, 7.5}}, "1;1;1.20000;7.5\n"},
        {"a removed level", {{0, 1.1, 5}, {0, 1.0, 6}}, {{0, 1.0, 6}}, "1;0;0;0\n"},
        {"a level that went frees its id for the new one, removal first",
         {{1, 1.2, 5}, {1, 1.3, 6}},
         {{1, 1.4, 1}, {1, 1.3, 6}},
         "1;1;0;0\n1;1;1.40000;1\n"},
        {"a price that went from the bids to the asks",
         {{0, 1.1, 5}, {1, 1.2, 6}},
         {{1, 1.2, 6}, {1, 1.1, 5}},
         "1;0;0;0\n2;1;1.10000;5\n"},
        {"the book emptied", {{0, 1.1, 5}, {1, 1.2, 6}}, {}, "1;0;0;0\n1;1;0;0\n"},
        {"records of one price (at the symbol's digits) add up; prices and volumes of 0 or less are no level",
         {},
         {{0, 1.100001, 2}, {0, 1.100004, 3}, {0, 0, 5}, {0, 1.09, 0}, {1, 1.2, -1}},
         "1;0;1.10000;5\n"},
    };
    for (const Case& c : cases) {
        QpDepth depth;
        QpDepthReset(depth, 5);
        Changes(depth, c.before);
        EXPECT_EQ(Changes(depth, c.after), c.changes) << c.what;
    }
}

TEST(DepthChanges, AResetGivesTheWholeBookAgain) {
    QpDepth depth;
    QpDepthReset(depth, 2);
    Changes(depth, {{0, 99.5, 10}, {1, 99.75, 20}});
    Changes(depth, {{0, 99.5, 10}, {0, 99.25, 1}, {1, 99.75, 20}});
    QpDepthReset(depth, 2);  // a new panel, or a new depth server: it has nothing
    EXPECT_EQ(Changes(depth, {{0, 99.5, 10}, {0, 99.25, 1}, {1, 99.75, 20}}),
              "1;0;99.50;10\n2;0;99.25;1\n1;1;99.75;20\n");
}

TEST(DepthChanges, OfABookDeeperThanItsBoundTheLevelsNearestTheSpreadAreKept) {
    Book book;
    for (int i = 0; i < QP_BOOK_LEVELS + 20; ++i) {
        book.push_back({1, 2.0 - i * 0.001, 1});  // the asks as the terminal lists them, highest first
        book.push_back({0, 0.9 - i * 0.001, 1});
    }
    QpDepth depth;
    QpDepthReset(depth, 3);
    Changes(depth, book);
    ASSERT_EQ(depth.bids.count, QP_BOOK_LEVELS);
    ASSERT_EQ(depth.asks.count, QP_BOOK_LEVELS);
    for (int i = 0; i < QP_BOOK_LEVELS; ++i) {
        EXPECT_GE(depth.bids.points[i], 900 - (QP_BOOK_LEVELS - 1));  // points of 0.001
        EXPECT_LE(depth.asks.points[i], 2000 - 20);
    }
}

// The panel's own books, fed with every change of a long run of random books,
// hold each book as it is: no level left behind, none missing, no volume
// wrong, whatever came and went.
TEST(DepthChanges, ThePanelsBooksFollowTheTerminalsThroughAThousandBooks) {
    std::mt19937 random(25);
    std::uniform_int_distribution<int> tick(0, 40), count(0, 25), lots(1, 50);
    QpDepth depth;
    QpDepthReset(depth, 5);
    DepthBooks panel;
    for (int round = 0; round < 1000; ++round) {
        Book book;
        const int n = count(random);
        for (int i = 0; i < n; ++i) {
            const int at = tick(random);  // the two sides overlap in prices, so levels cross over
            book.push_back({at < 20 + (round % 5) ? 0 : 1, 1.1 + at * 0.00001, lots(random) / 4.0});
        }
        const std::string changes = Changes(depth, book);
        std::size_t start = 0;
        int seq = 0;
        while (start < changes.size()) {
            const std::size_t end = changes.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            ASSERT_TRUE(ApplyDepthMessage(std::to_string(++seq) + ";" + changes.substr(start, end - start), panel));
            start = end + 1;
        }
        // The book as the panel should show it: per side and price, the volumes added up.
        std::map<std::pair<bool, long>, double> expected, shown;
        for (const Level& level : book) expected[{level.side != 0, std::lround(level.price * 1e5)}] += level.volume;
        for (const auto& entry : panel.bids)
            shown[{false, std::lround(entry.second.price * 1e5)}] += entry.second.volume;
        for (const auto& entry : panel.asks)
            shown[{true, std::lround(entry.second.price * 1e5)}] += entry.second.volume;
        ASSERT_EQ(shown, expected) << "round " << round;
        ASSERT_EQ(panel.bids.size() + panel.asks.size(), expected.size()) << "a price shown twice, round " << round;
    }
}

}  // namespace
