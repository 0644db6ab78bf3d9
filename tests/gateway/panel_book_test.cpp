#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gateway/panel_book.h"
#include "gateway/panel_message.h"

namespace {

DepthEvent Event(DepthEvent::Kind kind, std::vector<UpstreamEntry> entries) {
    DepthEvent event;
    event.kind = kind;
    event.instrument = "X";
    event.entries = std::move(entries);
    return event;
}

UpstreamEntry Entry(std::string key, BookSide side, double price, double volume) {
    return {std::move(key), side, price, volume};
}

std::string Text(const std::vector<PanelChange>& changes) {
    std::string text;
    for (const PanelChange& change : changes) {
        text += (change.side == BookSide::Bid ? "b" : "a") + std::to_string(change.id) + "=" +
                FormatDecimal(change.price, 2) + "x" + FormatDecimal(change.volume, 1) + " ";
    }
    return text;
}

}  // namespace

TEST(PanelBook, IdsAreStablePerEntryNumberedPerSideAndFreedOnRemoval) {
    PanelBook book;
    using K = DepthEvent::Kind;
    struct Step {
        DepthEvent event;
        const char* changes;
    } steps[] = {
        {Event(K::Upsert, {Entry("e1", BookSide::Bid, 1.10, 5)}), "b1=1.10x5.0 "},
        {Event(K::Upsert, {Entry("e2", BookSide::Bid, 1.09, 3)}), "b2=1.09x3.0 "},
        {Event(K::Upsert, {Entry("e3", BookSide::Ask, 1.11, 4)}), "a1=1.11x4.0 "},  // each side from 1
        {Event(K::Upsert, {Entry("e1", BookSide::Bid, 1.10, 6)}), "b1=1.10x6.0 "},  // a change keeps its id
        {Event(K::Upsert, {Entry("e1", BookSide::Bid, 1.10, 6)}), ""},             // no change, no message
        {Event(K::Remove, {Entry("e1", BookSide::Bid, 0, 0)}), "b1=0.00x0.0 "},
        {Event(K::Remove, {Entry("nope", BookSide::Bid, 0, 0)}), ""},  // an unknown entry
        {Event(K::Upsert, {Entry("e4", BookSide::Bid, 1.08, 2)}), "b1=1.08x2.0 "},  // the freed id again
        {Event(K::Upsert, {Entry("e3", BookSide::Bid, 1.07, 1)}), "a1=0.00x0.0 b3=1.07x1.0 "},  // changed sides
        {Event(K::Upsert, {Entry("e2", BookSide::Bid, 1.09, 0)}), "b2=0.00x0.0 "},  // volume 0 removes
        {Event(K::Upsert, {Entry("e5", BookSide::Bid, std::nan(""), 1)}), ""},     // not a number: nothing
        {Event(K::Upsert, {Entry("e4", BookSide::Bid, std::numeric_limits<double>::infinity(), 1)}), "b1=0.00x0.0 "},
    };
    for (const Step& step : steps) EXPECT_EQ(Text(book.Apply(step.event)), step.changes) << Text(book.Snapshot());
}

TEST(PanelBook, AResetChangesOnlyWhatDiffersAndStaleEmptiesTheBook) {
    PanelBook book;
    using K = DepthEvent::Kind;
    book.Apply(Event(K::Reset, {Entry("a", BookSide::Bid, 1.0, 1), Entry("b", BookSide::Bid, 0.9, 2),
                                Entry("c", BookSide::Ask, 1.1, 3)}));
    // The new snapshot keeps a, changes c, drops b and adds d: b's id goes to d.
    EXPECT_EQ(Text(book.Apply(Event(K::Reset, {Entry("a", BookSide::Bid, 1.0, 1), Entry("c", BookSide::Ask, 1.1, 4),
                                               Entry("d", BookSide::Bid, 0.8, 5)}))),
              "b2=0.00x0.0 a1=1.10x4.0 b2=0.80x5.0 ");
    EXPECT_EQ(Text(book.Apply(Event(K::Stale, {}))), "b1=0.00x0.0 a1=0.00x0.0 b2=0.00x0.0 ");
    EXPECT_EQ(book.Size(), 0u);
}

TEST(PanelBook, InAResetTheLastEntryOfAKeyCountsEvenWhenItIsNoLevel) {
    PanelBook book;
    using K = DepthEvent::Kind;
    book.Apply(Event(K::Reset, {Entry("a", BookSide::Bid, 1.0, 1)}));
    EXPECT_EQ(Text(book.Apply(Event(K::Reset, {Entry("a", BookSide::Bid, 1.0, 2), Entry("a", BookSide::Bid, 1.0, 0)}))),
              "b1=0.00x0.0 ");
    EXPECT_EQ(book.Size(), 0u);
}

TEST(PanelMessage, FitsThePanelsThirtyOneBytes) {
    struct Case {
        uint32_t seq;
        PanelChange change;
        int digits;
        const char* text;  // null: cannot be said
    } cases[] = {
        {7, {BookSide::Bid, 17, 1.2345, 2.5}, 5, "7;17;0;1.23450;2.5"},
        {1234, {BookSide::Ask, 3, 110.0, 12}, 3, "234;3;1;110.000;12"},
        {0, {BookSide::Ask, 3, 0, 0}, 5, "0;3;1;0;0"},  // a removal
        // Volumes keep the source's precision: the shortest decimal that reads back as the same number.
        {0, {BookSide::Bid, 1, 1.5, 0.001}, 2, "0;1;0;1.50;0.001"},
        {5, {BookSide::Bid, 1, 1.5, 0.125}, 2, "5;1;0;1.50;0.125"},
        {5, {BookSide::Ask, 2, 1.5, 0.004}, 2, "5;2;1;1.50;0.004"},
        {5, {BookSide::Ask, 2, 1.5, 0.000001}, 2, "5;2;1;1.50;0.000001"},
        {5, {BookSide::Ask, 2, 43210.5, 1.23456789}, 1, "5;2;1;43210.5;1.23456789"},
        {999, {BookSide::Bid, 2147483647, 1.23456, 12345.67}, 5, "9;2147483647;0;1.23456;12345.67"},  // seq shrinks
        // Beyond the 31 bytes the volume is rounded to the decimals that fit.
        {999, {BookSide::Bid, 2147483647, 12345.6789, 1234.567}, 4, "9;2147483647;0;12345.6789;1235"},
        {999, {BookSide::Bid, 2147483647, 1.23456, 0.123456789}, 5, "9;2147483647;0;1.23456;0.123457"},
        // What the panel would misread is not written at all.
        {999, {BookSide::Bid, 2147483647, 1e15, 1}, 5, nullptr},                    // too long
        {0, {BookSide::Bid, 1, 0.000004, 1}, 5, nullptr},                           // the price says 0: a removal
        {0, {BookSide::Bid, 1, 0.001, 1}, 2, nullptr},
        {999, {BookSide::Bid, 2147483647, 12345.6789, 0.00001}, 4, nullptr},        // the volume rounds to 0
        {0, {BookSide::Bid, 1, 1.5, 1e25}, 2, nullptr},
        {0, {BookSide::Bid, 1, 0.000006, 1}, 5, "0;1;0;0.00001;1"},                 // rounds to a price
    };
    for (const Case& c : cases) {
        std::string out = "x";
        bool said = AppendPanelMessage(out, c.seq, c.change, c.digits);
        EXPECT_EQ(CanWritePanelChange(c.change, c.digits), c.text != nullptr) << Text({c.change});
        if (!c.text) {
            EXPECT_FALSE(said) << out;
            EXPECT_EQ(out, "x");
            continue;
        }
        ASSERT_TRUE(said) << c.text;
        EXPECT_EQ(out, std::string("x") + c.text + std::string(1, '\0'));
        EXPECT_LE(out.size() - 2, kPanelMessageMax);
    }
}

TEST(PanelBook, AnEntryThatCannotBeWrittenIsRemovedLoggedOnceAndItsIdFreed) {
    PanelBook book({2, 5});  // two symbols of the instrument: 2 and 5 digits
    using K = DepthEvent::Kind;
    struct Step {
        DepthEvent event;
        const char* changes;
        std::size_t notes;
    } steps[] = {
        {Event(K::Upsert, {Entry("e1", BookSide::Bid, 1.5, 5)}), "b1=1.50x5.0 ", 0},
        {Event(K::Upsert, {Entry("e2", BookSide::Bid, 1.4, 1)}), "b2=1.40x1.0 ", 0},
        // A change to a price the panel cannot be sent: the old level goes, id 1 is free.
        {Event(K::Upsert, {Entry("e1", BookSide::Bid, 1e18, 5)}), "b1=0.00x0.0 ", 1},
        {Event(K::Upsert, {Entry("e1", BookSide::Bid, 2e18, 5)}), "", 0},  // logged once
        {Event(K::Upsert, {Entry("e3", BookSide::Bid, 1.3, 2)}), "b1=1.30x2.0 ", 0},  // the freed id
        // 0 at two digits, which the panel would read as a removal; never added.
        {Event(K::Upsert, {Entry("e4", BookSide::Ask, 0.001, 2)}), "", 1},
        {Event(K::Upsert, {Entry("e4", BookSide::Ask, 0.002, 2)}), "", 0},
        // It can be written again: a new entry.
        {Event(K::Upsert, {Entry("e1", BookSide::Bid, 1.6, 5)}), "b3=1.60x5.0 ", 0},
        {Event(K::Remove, {Entry("e4", BookSide::Ask, 0, 0)}), "", 0},
        {Event(K::Upsert, {Entry("e4", BookSide::Ask, 0.001, 2)}), "", 1},  // gone and back: logged again
        // A snapshot with an entry that cannot be written leaves it out too.
        {Event(K::Reset, {Entry("e1", BookSide::Bid, 1.6, 5), Entry("e2", BookSide::Bid, 1.4, 1e25),
                          Entry("e3", BookSide::Bid, 1.3, 2)}),
         "b2=0.00x0.0 ", 1},
    };
    for (const Step& step : steps) {
        std::vector<std::string> notes;
        EXPECT_EQ(Text(book.Apply(step.event, &notes)), step.changes) << Text(book.Snapshot());
        EXPECT_EQ(notes.size(), step.notes) << (notes.empty() ? "" : notes[0]);
    }
    EXPECT_EQ(book.Size(), 2u);
}
