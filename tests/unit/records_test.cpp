/*
 * Follows incoming records through three stages: RecordAssembler cuts raw chunks into whole record
 * texts, ParseRecord turns a text into a typed Record with up to two numbers, and ApplyRecord puts
 * those numbers into PanelValues and answers with an action. A record ends at '#' or at a zero
 * byte, and an assembler carries the unfinished part from one Feed to the next. Independent cases
 * therefore start with a fresh assembler or fresh PanelValues.
 */
#include "panel/app/records.h"

#include <gtest/gtest.h>

namespace {

using Records = std::vector<std::string>;

// The length goes along with the pointer, so zero bytes inside the chunk reach the assembler.
Records FeedAll(RecordAssembler& assembler, const std::string& bytes) {
    return assembler.Feed(bytes.data(), bytes.size());
}

}  // namespace

// The explicit lengths keep the zero byte in each message; a std::string built from the literal
// alone would stop before it. Empty records vanish: the three '#' of the third case still give one
// record.
TEST(RecordAssembler, CutsAMessageIntoItsNonEmptyRecords) {
    const struct {
        std::string message;
        Records records;
    } cases[] = {
        {std::string("P;1.23456;1.23470#\0", 19), {"P;1.23456;1.23470"}},
        {std::string("N;-0.5#V;1.25#\0", 15), {"N;-0.5", "V;1.25"}},
        {std::string("#P;1.1;1.2##\0", 13), {"P;1.1;1.2"}},
        {std::string("P;1.1;1.2\0", 10), {"P;1.1;1.2"}},  // the zero byte ends the last record
        {std::string("CLOSE;anything#\0", 16), {"CLOSE;anything"}},
        {std::string("\0", 1), {}},
    };
    for (const auto& c : cases) {
        RecordAssembler assembler;
        EXPECT_EQ(FeedAll(assembler, c.message), c.records);
        // The closing zero byte leaves nothing pending, even when no '#' came before it.
        EXPECT_EQ(assembler.PendingSize(), 0u);
    }
}

TEST(RecordAssembler, HandlesEveryMessageOfAChunk) {
    RecordAssembler assembler;
    EXPECT_EQ(FeedAll(assembler, std::string("P;1.1;1.2#\0N;2#\0V;3\0", 20)), (Records{"P;1.1;1.2", "N;2", "V;3"}));
}

TEST(RecordAssembler, ReassemblesARecordCutByAChunkBoundary) {
    const std::string stream("P;1.23456;1.23470#\0N;-0.5#\0", 27);
    // Both chunks are non-empty for each cut from 1 to 26. At 17 the first chunk lacks only the
    // '#', so its record comes out of the second Feed; at 18 it comes out of the first, and the
    // second starts with the zero byte.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        RecordAssembler assembler;
        Records records = FeedAll(assembler, stream.substr(0, cut));
        const Records rest = FeedAll(assembler, stream.substr(cut));
        records.insert(records.end(), rest.begin(), rest.end());
        EXPECT_EQ(records, (Records{"P;1.23456;1.23470", "N;-0.5"})) << "cut at " << cut;
    }
}

TEST(RecordAssembler, DropsAnOverLongRecordAndResumesAtTheNextSeparator) {
    RecordAssembler assembler;
    const std::string junk(RecordAssembler::kMaxPendingRecord * 3, 'x');
    EXPECT_TRUE(FeedAll(assembler, junk).empty());
    // What is held stays within the limit although three times as much came without a separator.
    EXPECT_LE(assembler.PendingSize(), RecordAssembler::kMaxPendingRecord);
    EXPECT_TRUE(FeedAll(assembler, "still junk").empty());
    // "tail" still belongs to the dropped record; its '#' ends the dropping, and P;1;2 is
    // delivered.
    EXPECT_EQ(FeedAll(assembler, std::string("tail#P;1;2#\0", 12)), (Records{"P;1;2"}));

    // A record of exactly the limit still counts.
    const std::string longest(RecordAssembler::kMaxPendingRecord, 'y');
    EXPECT_EQ(FeedAll(assembler, longest + "#"), (Records{longest}));
}

// The type is the whole text before the first ';', and case counts. A missing field makes a record
// malformed and leaves both numbers 0, as in "P;1.1"; text that is no number merely reads as 0, as
// in "P;abc;1.2". Surplus fields are ignored.
TEST(ParseRecord, RecognisesTheFiveTypesExactly) {
    const struct {
        const char* text;
        RecordType type;
        bool wellFormed;
        double first, second;
    } cases[] = {
        {"P;1.23456;1.23470", RecordType::Prices, true, 1.23456, 1.2347},
        {"P;1.1", RecordType::Prices, false, 0, 0},
        {"P;abc;1.2", RecordType::Prices, true, 0, 1.2},
        {"N;-0.5", RecordType::Net, true, -0.5, 0},
        {"N", RecordType::Net, false, 0, 0},
        {"V;1.25;extra", RecordType::Open, true, 1.25, 0},
        {"U", RecordType::Unlock, true, 0, 0},
        {"CLOSE", RecordType::Close, true, 0, 0},
        {"CLOSE;anything", RecordType::Close, true, 0, 0},
        {"close", RecordType::Other, true, 0, 0},
        {"X;1;2", RecordType::Other, true, 0, 0},
        {";P", RecordType::Other, true, 0, 0},
    };
    for (const auto& c : cases) {
        const Record record = ParseRecord(c.text);
        EXPECT_EQ(record.type, c.type) << c.text;
        EXPECT_EQ(record.wellFormed, c.wellFormed) << c.text;
        EXPECT_EQ(record.first, c.first) << c.text;
        EXPECT_EQ(record.second, c.second) << c.text;
    }
}

TEST(ApplyRecord, ChangesTheValuesTheRecordCarries) {
    PanelValues values;
    EXPECT_EQ(ApplyRecord(ParseRecord("P;1.23456;1.23470"), values), RecordAction::None);
    EXPECT_EQ(values.bid.price, 1.23456);
    EXPECT_EQ(values.ask.price, 1.2347);
    // The difference of two doubles need not be exactly 0.00014, hence the tolerance.
    EXPECT_NEAR(values.spread, 0.00014, 1e-12);

    ApplyRecord(ParseRecord("P;1.23460;1.23475"), values);
    EXPECT_EQ(values.bid.previous, 1.23456);
    EXPECT_EQ(values.ask.previous, 1.2347);

    ApplyRecord(ParseRecord("N;-0.5"), values);
    ApplyRecord(ParseRecord("V;1.25"), values);
    EXPECT_EQ(values.netPosition, -0.5);
    EXPECT_EQ(values.openPosition, 1.25);

    // Records without their fields leave everything as it was.
    const PanelValues before = values;
    // This record has a bid but no ask: the bid must not move to 9 on its own.
    ApplyRecord(ParseRecord("P;9"), values);
    ApplyRecord(ParseRecord("N"), values);
    EXPECT_EQ(values.bid.price, before.bid.price);
    EXPECT_EQ(values.netPosition, before.netPosition);

    EXPECT_EQ(ApplyRecord(ParseRecord("CLOSE;x"), values), RecordAction::ClosePanel);
    EXPECT_EQ(ApplyRecord(ParseRecord("U"), values), RecordAction::ReleaseBusyLock);
}

TEST(ApplyRecord, IgnoresARecordWhoseNumberIsBeyondTheRangeOfDoubles) {
    // Such a number reads as infinite: it would reach the price buttons, the
    // spread, the ladder and the next order command's text.
    for (const char* text : {"P;1e999;1.2", "P;1.1;-1e400", "N;-4E570", "V;1e309"}) {
        PanelValues values;
        ApplyRecord(ParseRecord("P;1.1;1.2"), values);
        ApplyRecord(ParseRecord("N;0.5"), values);
        ApplyRecord(ParseRecord("V;2"), values);
        const PanelValues before = values;
        // One number out of range spoils the whole record, even beside a good one. 1e309 lies just
        // past the largest double, about 1.8e308.
        EXPECT_FALSE(ParseRecord(text).wellFormed) << text;
        EXPECT_EQ(ApplyRecord(ParseRecord(text), values), RecordAction::None) << text;
        EXPECT_EQ(values.bid.price, before.bid.price) << text;
        // Applying the good bid 1.1 of the second text would leave the price equal; only the
        // previous price could show it.
        EXPECT_EQ(values.bid.previous, before.bid.previous) << text;
        EXPECT_EQ(values.ask.price, before.ask.price) << text;
        EXPECT_EQ(values.spread, before.spread) << text;
        EXPECT_EQ(values.netPosition, before.netPosition) << text;
        EXPECT_EQ(values.openPosition, before.openPosition) << text;
    }
}
