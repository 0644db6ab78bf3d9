#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "panel/protocol/numbers.h"
#include "panel/dom/ladder_model.h"

namespace {

using Rows = std::array<std::string, kLadderRows>;

// A row as "bid volume|price|ask volume", the price with 4 decimals and a "*" when marked.
Rows Describe(const LadderView& view) {
    Rows rows;
    for (int i = 0; i < kLadderRows; ++i) {
        const LadderRow& row = view.rows[i];
        rows[i] = row.bidVolume + "|" + FormatFixed(row.price, 4) + (row.marked ? "*" : "") + "|" + row.askVolume;
    }
    return rows;
}

const std::string kEmpty = "|0.0000|";

// Bid 1.1000, ask 1.1002, 4 digits; `askLevels` ask entries one point apart
// above the ask and `bidLevels` bid entries below the bid, level i with
// volume i (its text reads i / 10 M).
LadderModel Quoted() {
    LadderModel model;
    model.SetDigits(4);
    model.SetPrices(1.1000, 1.1002);
    return model;
}

DepthBooks Levels(int askLevels, int bidLevels) {
    DepthBooks books;
    for (int i = 1; i <= askLevels; ++i) books.asks[100 + i] = {1.1002 + i * 0.0001, double(i)};
    for (int i = 1; i <= bidLevels; ++i) books.bids[100 + i] = {1.1000 - i * 0.0001, double(i)};
    return books;
}

void ScrollTimes(LadderModel& model, int id, int times, int64_t now = 1000) {
    for (int i = 0; i < times; ++i) EXPECT_TRUE(model.Scroll(id, now));
}

}  // namespace

TEST(LadderModel, EmptyBooksShowOnlyTheCurrentPrices) {
    LadderModel model = Quoted();
    const LadderView view = model.Refresh(DepthBooks());
    Rows expected;
    expected.fill(kEmpty);
    expected[5] = "|1.1002*|1.0M";
    expected[6] = "1.0M|1.1000*|";
    EXPECT_EQ(Describe(view), expected);
    EXPECT_EQ(view.rows[5].price, 1.1002);
    EXPECT_EQ(view.rows[6].price, 1.1);
    EXPECT_EQ(view.bidTotal, "0.0K");
    EXPECT_EQ(view.askTotal, "0.0K");
    EXPECT_TRUE(view.upperCellDisabled);
    EXPECT_TRUE(view.lowerCellDisabled);
}

TEST(LadderModel, RoundsTheCurrentPricesAndStoresThemBack) {
    LadderModel model;
    model.SetDigits(4);
    model.SetPrices(1.23456, 1.23474);
    const LadderView view = model.Refresh(DepthBooks());
    EXPECT_EQ(model.Bid(), 1.2346);
    EXPECT_EQ(model.Ask(), 1.2347);
    EXPECT_EQ(view.rows[5].price, 1.2347);
    EXPECT_EQ(view.rows[6].price, 1.2346);
}

TEST(RoundToDigits, RoundsHalfUpByFloor) {
    const struct {
        double x;
        int digits;
        double rounded;
    } cases[] = {
        {1.23456, 4, 1.2346}, {1.23449, 4, 1.2345}, {1.10005, 5, 1.10005}, {-1.25, 1, -1.2},  // half up, also below 0
        {2.5, 0, 3},          {2.4, -2, 2},         {123.456, 2, 123.46},  {0, 5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundToDigits(c.x, c.digits), c.rounded) << c.x << " " << c.digits;
}

TEST(LadderModel, EntriesBeyondTheCurrentPriceCountAtIt) {
    LadderModel model = Quoted();
    DepthBooks books;
    books.bids[1] = {1.1005, 5};  // above the bid
    books.bids[2] = {1.1000, 2};  // at the bid
    books.asks[1] = {1.0990, 3};  // below the ask
    books.asks[2] = {1.1003, 4};
    Rows expected;
    expected.fill(kEmpty);
    expected[4] = "|1.1003|0.4M";
    expected[5] = "|1.1002*|0.3M";
    expected[6] = "0.7M|1.1000*|";
    EXPECT_EQ(Describe(model.Refresh(books)), expected);
}

TEST(LadderModel, EntriesThatRoundTogetherFormOneLevel) {
    LadderModel model = Quoted();
    DepthBooks books;
    books.bids[1] = {1.09951, 2};
    books.bids[7] = {1.09949, 3};  // both 1.0995
    books.bids[3] = {1.09939, 1};  // 1.0994
    books.asks[4] = {1.10045, 0.5};
    books.asks[5] = {1.10054, 0.25};  // both 1.1005
    Rows expected;
    expected.fill(kEmpty);
    expected[4] = "|1.1005|75.0K";
    expected[5] = "|1.1002*|1.0M";
    expected[6] = "1.0M|1.1000*|";
    expected[7] = "0.5M|1.0995|";
    expected[8] = "0.1M|1.0994|";
    const LadderView view = model.Refresh(books);
    EXPECT_EQ(Describe(view), expected);
    EXPECT_EQ(view.bidTotal, "0.6M");
    EXPECT_EQ(view.askTotal, "75.0K");
}

TEST(LadderModel, ScrollingMovesTheSplit) {
    const DepthBooks books = Levels(40, 40);
    const struct {
        int id;
        int times;
        int askRows;
        Rows rows;
    } cases[] = {
        // Seven up: ask levels 12 down to 1, the current ask out of view, no bid row.
        {0, 7, 13, {"|1.1014|1.2M", "|1.1013|1.1M", "|1.1012|1.0M", "|1.1011|0.9M", "|1.1010|0.8M", "|1.1009|0.7M",
                    "|1.1008|0.6M", "|1.1007|0.5M", "|1.1006|0.4M", "|1.1005|0.3M", "|1.1004|0.2M", "|1.1003|0.1M"}},
        // Seven down: bid levels 1 to 12.
        {1, 7, -1, {"0.1M|1.0999|", "0.2M|1.0998|", "0.3M|1.0997|", "0.4M|1.0996|", "0.5M|1.0995|", "0.6M|1.0994|",
                    "0.7M|1.0993|", "0.8M|1.0992|", "0.9M|1.0991|", "1.0M|1.0990|", "1.1M|1.0989|", "1.2M|1.0988|"}},
        // At the limits: levels 30 down to 19, and 19 to 30.
        {0, 30, 31, {"|1.1032|3.0M", "|1.1031|2.9M", "|1.1030|2.8M", "|1.1029|2.7M", "|1.1028|2.6M", "|1.1027|2.5M",
                     "|1.1026|2.4M", "|1.1025|2.3M", "|1.1024|2.2M", "|1.1023|2.1M", "|1.1022|2.0M", "|1.1021|1.9M"}},
        {1, 30, -19, {"1.9M|1.0981|", "2.0M|1.0980|", "2.1M|1.0979|", "2.2M|1.0978|", "2.3M|1.0977|", "2.4M|1.0976|",
                      "2.5M|1.0975|", "2.6M|1.0974|", "2.7M|1.0973|", "2.8M|1.0972|", "2.9M|1.0971|", "3.0M|1.0970|"}},
        // Three up: asks in rows 0 to 8, bids in 9 to 11.
        {0, 3, 9, {"|1.1010|0.8M", "|1.1009|0.7M", "|1.1008|0.6M", "|1.1007|0.5M", "|1.1006|0.4M", "|1.1005|0.3M",
                   "|1.1004|0.2M", "|1.1003|0.1M", "|1.1002*|1.0M", "1.0M|1.1000*|", "0.1M|1.0999|", "0.2M|1.0998|"}},
    };
    for (const auto& c : cases) {
        LadderModel model = Quoted();
        ScrollTimes(model, c.id, c.times);
        EXPECT_EQ(model.RowSplit().AskRows(), c.askRows);
        EXPECT_EQ(model.RowSplit().BidRows(), kLadderRows - c.askRows);
        const LadderView view = model.Refresh(books);
        EXPECT_EQ(Describe(view), c.rows) << c.id << " x" << c.times;
        // At a limit the cell toward it is disabled although more levels exist.
        EXPECT_EQ(view.upperCellDisabled, c.askRows == 31);
        EXPECT_EQ(view.lowerCellDisabled, c.askRows == -19);
    }
}

TEST(LadderSplit, AScrollAtTheLimitOnlyTakesTheTime) {
    LadderSplit split;
    for (int i = 0; i < 25; ++i) split.Scroll(0, 1000);
    EXPECT_EQ(split.AskRows(), 31);
    EXPECT_TRUE(split.Scroll(0, 1003));  // the ladder still refreshes
    EXPECT_EQ(split.AskRows(), 31);
    EXPECT_EQ(split.BidRows(), -19);
    EXPECT_EQ(split.LastScrollTime(), 1003);

    for (int i = 0; i < 50; ++i) split.Scroll(1, 1004);
    EXPECT_EQ(split.BidRows(), 31);
    EXPECT_EQ(split.AskRows(), -19);

    // Other ids do nothing at all.
    EXPECT_FALSE(split.Scroll(2, 2000));
    EXPECT_FALSE(split.Scroll(-1, 2000));
    EXPECT_EQ(split.LastScrollTime(), 1004);
    EXPECT_EQ(split.BidRows(), 31);
}

TEST(LadderSplit, ResetsSixWholeSecondsAfterTheLastScroll) {
    const struct {
        std::vector<int64_t> scrolls;  // times of scroll-ups
        int64_t tick;
        bool reset;
        int askRows;
    } cases[] = {
        {{1000}, 1005, false, 7},
        {{1000}, 1006, true, 6},
        {{1000}, 1100, true, 6},
        {{1000, 1004}, 1006, false, 8},  // the second scroll starts the count again
        {{1000, 1004}, 1009, false, 8},
        {{1000, 1004}, 1010, true, 6},
        {{1000}, 990, false, 7},  // a clock set back: no reset
        {{}, 5000, false, 6},      // already 6/6
    };
    for (const auto& c : cases) {
        LadderSplit split;
        for (int64_t time : c.scrolls) split.Scroll(0, time);
        EXPECT_EQ(split.ResetIfIdle(c.tick), c.reset) << c.tick;
        EXPECT_EQ(split.AskRows(), c.askRows) << c.tick;
    }
    // Down, then back: the reset restores 6/6 from either side.
    LadderSplit split;
    split.Scroll(1, 100);
    split.Scroll(1, 101);
    EXPECT_TRUE(split.ResetIfIdle(107));
    EXPECT_EQ(split.BidRows(), 6);
}

TEST(LadderModel, TotalsCoverEveryLevelOfASide) {
    LadderModel model = Quoted();
    DepthBooks books;
    for (int i = 1; i <= 60; ++i) books.bids[i] = {1.1000 - i * 0.0001, 1};  // 60 levels, 6 in view
    for (int i = 1; i <= 45; ++i) books.asks[i] = {1.1002 + i * 0.0001, 2};
    books.asks[99] = {1.0, 0.5};  // counted at the ask
    const LadderView view = model.Refresh(books);
    EXPECT_EQ(view.bidTotal, "6.0M");
    EXPECT_EQ(view.askTotal, "9.1M");
}

// A total is the sum of the side's levels in list order, each level summed
// in the book's id order; summed entry by entry in id order instead, these
// books land on the other side of a rounding boundary.
TEST(LadderModel, ATotalSumsTheLevelsInListOrder) {
    const struct {
        double near, far, nearAgain;  // volumes of ids 1, 2, 3; ids 1 and 3 share a level
        std::string total;
    } cases[] = {
        {0.1, 0.1, 1.3, "0.2M"},  // (0.1 + 1.3) + 0.1 = 1.5000000000000002; id order: 1.5
        {0.1, 0.1, 4.3, "0.4M"},  // (0.1 + 4.3) + 0.1 = 4.499999999999999; id order: 4.5
    };
    for (const auto& c : cases) {
        LadderModel model = Quoted();
        DepthBooks books;
        books.bids[1] = {1.0990, c.near};
        books.bids[2] = {1.0980, c.far};
        books.bids[3] = {1.0990, c.nearAgain};
        books.asks[1] = {1.1012, c.near};  // the mirror image on the ask side
        books.asks[2] = {1.1022, c.far};
        books.asks[3] = {1.1012, c.nearAgain};
        const LadderView view = model.Refresh(books);
        EXPECT_EQ(view.bidTotal, c.total) << c.nearAgain;
        EXPECT_EQ(view.askTotal, c.total) << c.nearAgain;
    }
}

TEST(VolumeText, DividesByTenAndShowsAMarkedEmptyLevelAsTen) {
    const struct {
        double volume;
        bool marked;
        const char* text;
    } cases[] = {
        {25, false, "2.5M"}, {25, true, "2.5M"}, {1, false, "0.1M"}, {1, true, "0.1M"},
        {0.5, false, "50.0K"}, {0.5, true, "50.0K"}, {0, true, "1.0M"}, {0, false, ""},
        {0.999, false, "99.9K"}, {12345, false, "1234.5M"},
    };
    for (const auto& c : cases) EXPECT_EQ(VolumeText(c.volume, c.marked), c.text) << c.volume << " " << c.marked;

    const struct {
        double volume;
        const char* text;
    } totals[] = {{0, "0.0K"}, {0.5, "50.0K"}, {1, "0.1M"}, {25, "2.5M"}};
    for (const auto& c : totals) EXPECT_EQ(TotalText(c.volume), c.text) << c.volume;
}

TEST(LadderModel, AScrollCellIsDisabledWithoutALevelToScrollTo) {
    // Three ask levels besides the current ask: four entries in the ask list.
    const DepthBooks books = Levels(3, 20);
    const struct {
        int downs;  // scroll-downs from 6/6
        bool upperDisabled;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {6, false}, {7, false}};
    // A = 6 - downs: A = 4 has no entry at index 4, A = 3 has one; A <= 0 is never disabled.
    for (const auto& c : cases) {
        LadderModel model = Quoted();
        ScrollTimes(model, 1, c.downs);
        EXPECT_EQ(model.Refresh(books).upperCellDisabled, c.upperDisabled) << "A = " << model.RowSplit().AskRows();
    }

    // A level priced at 0.00001 or less is no level to scroll to.
    LadderModel model;
    model.SetDigits(5);
    DepthBooks cheap;
    for (int i = 1; i <= 6; ++i) cheap.asks[i] = {i * 0.000001, 1};  // all round to the ask, 0
    cheap.asks[7] = {0.00001, 1};
    EXPECT_TRUE(model.Refresh(cheap).upperCellDisabled);
}

TEST(NextScrollCellState, OnlyADisabledCellReturnsToNormal) {
    const struct {
        int current;
        bool disabled;
        int next;
    } cases[] = {
        {kCellNormal, false, kCellNormal},     {kCellNormal, true, kCellDisabled},
        {kCellPressed, false, kCellPressed},   {kCellPressed, true, kCellDisabled},
        {kCellDisabled, false, kCellNormal},   {kCellDisabled, true, kCellDisabled},
    };
    for (const auto& c : cases) EXPECT_EQ(NextScrollCellState(c.current, c.disabled), c.next);
}

// The aggregation keeps only the nearest levels of each side; its levels
// and totals must agree, to the last bit, with building the whole price map,
// whatever the id order.
TEST(AggregateLevels, AgreesWithTheWholePriceMap) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> points(-20, 120);
    std::uniform_int_distribution<int> tenths(1, 50);
    for (int round = 0; round < 20; ++round) {
        DepthBooks books;
        for (int id = 0; id < 300; ++id) {
            books.bids[id] = {1.1000 - points(random) * 0.0001 + 0.00003, tenths(random) / 10.0};
            books.asks[id] = {1.1002 + points(random) * 0.0001 - 0.00003, tenths(random) / 10.0};
        }
        const LadderLevels levels = AggregateLevels(books, 1.1000, 1.1002, 4);

        std::map<double, double> bids{{1.1000, 0}}, asks{{1.1002, 0}};
        for (const auto& item : books.bids)
            bids[std::min(RoundToDigits(item.second.price, 4), 1.1)] += item.second.volume;
        for (const auto& item : books.asks)
            asks[std::max(RoundToDigits(item.second.price, 4), 1.1002)] += item.second.volume;
        auto bid = bids.rbegin();
        auto ask = asks.begin();
        for (int i = 0; i < SideLevels::kCapacity; ++i, ++bid, ++ask) {
            ASSERT_EQ(levels.bids.At(i).price, bid->first) << i;
            ASSERT_EQ(levels.bids.At(i).volume, bid->second) << i;
            ASSERT_EQ(levels.asks.At(i).price, ask->first) << i;
            ASSERT_EQ(levels.asks.At(i).volume, ask->second) << i;
        }
        double bidTotal = 0, askTotal = 0;  // over the whole lists, in list order
        for (auto level = bids.rbegin(); level != bids.rend(); ++level) bidTotal += level->second;
        for (const auto& level : asks) askTotal += level.second;
        EXPECT_EQ(levels.bids.total, bidTotal);
        EXPECT_EQ(levels.asks.total, askTotal);
    }
}

// Prices that are not numbers (a quote gone wrong, digits past any scale)
// still give a view: no level compares equal to them, and the fold ends.
TEST(AggregateLevels, EndsForACurrentPriceThatIsNotANumber) {
    DepthBooks books = Levels(3, 3);
    for (int digits : {4, 400}) {
        const LadderLevels levels = AggregateLevels(books, std::nan(""), std::nan(""), digits);
        EXPECT_GE(levels.bids.count, 1) << digits;
        EXPECT_GE(levels.asks.count, 1) << digits;
    }
}
