// The exchange stream's book: snapshots and updates (levels in any decimal
// form, checksums right, wrong, as text or as a JSON number, or no number at
// all) and raw frames, handled as the stream source does: a message that does
// not read is dropped and the pair resynchronised, as is a book whose
// checksum does not match. Checks:
// - a message that reads holds only plain decimals, with a checksum that is
//   the exact 32-bit value of the frame's text;
// - the book stays within its depth, keyed by canonical decimals in price
//   order, and while in sync, the events replayed give exactly the book;
// - the events pass the panel checks of fuzz/panel_replay.h.
#include "fuzz/fuzz_check.h"
#include "fuzz/gateway_fuzz_input.h"
#include "fuzz/panel_replay.h"
#include "gateway/kraken_book.h"

namespace {

std::string Levels(FuzzedDataProvider& in) {
    std::string text = "[";
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        if (text.size() > 1) text += ",";
        const int form = in.ConsumeIntegralInRange(0, 9);
        if (form == 0)
            text += "[" + std::to_string(in.ConsumeIntegralInRange(0, 200)) + ",\"1\"]";  // a number
        else if (form == 1)
            text += "[\"" + FuzzDecimalText(in) + "\"]";  // one field
        else
            text += "[\"" + FuzzDecimalText(in) + "\",\"" + FuzzDecimalText(in) + "\",\"1534614248.123678\"]";
    }
    return text + "]";
}

std::string Checksum(FuzzedDataProvider& in, const StreamBook& book, const std::string& side,
                     const std::string& levels) {
    // The checksum the book will have once the update is applied.
    StreamBook after = book;
    bool ignored;
    after.ApplyUpdate(ParseStreamMessage("[1,{\"" + side + "\":" + levels + "},\"book-10\",\"XBT/USD\"]"), ignored);
    uint32_t right = after.Checksum();
    switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0:
            return std::to_string(right);  // as a JSON number
        case 1:
            return "\"" + std::to_string(right + 1) + "\"";  // wrong
        case 2:
            return "\"0" + std::to_string(right) + "\"";  // a leading zero
        case 3:
            return "\"" + std::to_string(right + 4294967296ull) + "\"";
        case 4:
            return "\"" + in.ConsumeRandomLengthString(12) + "\"";
        default:
            return "\"" + std::to_string(right) + "\"";
    }
}

// The decimal text of a checksum field as the frame has it, when it is a JSON string or integer.
bool ChecksumText(const std::string& frame, std::string& text) {
    const std::size_t at = frame.find("\"c\":");
    if (at == std::string::npos) return false;
    std::size_t begin = at + 4, end = begin;
    const bool quoted = begin < frame.size() && frame[begin] == '"';
    if (quoted)
        end = frame.find('"', ++begin);
    else
        end = frame.find_first_not_of("0123456789", begin);
    if (end == std::string::npos) return false;
    text = frame.substr(begin, end - begin);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int depth = in.ConsumeBool() ? 10 : 25;
    StreamBook book(depth);
    PanelReplay replay(FuzzDigits(in));
    bool haveBook = false, resyncing = false;
    while (in.remaining_bytes() > 0) {
        std::string frame;
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0:
                frame = in.ConsumeRandomLengthString(200);
                break;
            case 1:
                frame = "[42,{\"as\":" + Levels(in) + ",\"bs\":" + Levels(in) + "},\"book-10\",\"XBT/USD\"]";
                break;
            default: {
                const std::string side = in.ConsumeBool() ? "a" : "b";
                const std::string levels = Levels(in);
                frame = "[42,{\"" + side + "\":" + levels + ",\"c\":" + Checksum(in, book, side, levels) +
                        "},\"book-10\",\"XBT/USD\"]";
            }
        }
        const StreamMessage message = ParseStreamMessage(frame);
        if (message.kind == StreamMessage::Kind::Snapshot || message.kind == StreamMessage::Kind::Update) {
            for (const auto* side : {&message.asks, &message.bids})
                for (const StreamMessage::Level& level : *side) {
                    FUZZ_CHECK(!CanonicalDecimal(level.price).empty() && CanonicalDecimal(level.price) != "0",
                               "a price that is no level: " + Show(level.price));
                    FUZZ_CHECK(!CanonicalDecimal(level.volume).empty(),
                               "a volume that is no decimal: " + Show(level.volume));
                }
            std::string text;
            if (message.hasChecksum && ChecksumText(frame, text))
                FUZZ_CHECK(std::to_string(message.checksum) == text,
                           "checksum " + Show(text) + " read as " + std::to_string(message.checksum));
        }
        switch (message.kind) {
            case StreamMessage::Kind::Snapshot:
                replay.Apply(book.ApplySnapshot(message));
                haveBook = true;
                resyncing = false;
                break;
            case StreamMessage::Kind::Update: {
                if (!haveBook || resyncing) break;
                bool ok = true;
                std::vector<DepthEvent> events = book.ApplyUpdate(message, ok);
                if (!ok) {
                    resyncing = true;  // the events of a book that went wrong are not passed on
                    break;
                }
                for (const DepthEvent& event : events) replay.Apply(event);
                break;
            }
            case StreamMessage::Kind::Malformed:
                resyncing = haveBook;
                break;
            default:
                break;
        }
        FUZZ_CHECK(static_cast<int>(book.Asks().size()) <= depth && static_cast<int>(book.Bids().size()) <= depth,
                   "deeper than the depth");
        std::map<std::string, UpstreamEntry> held;
        auto walk = [&](const auto& levels, BookSide side, const char* letter, int order) {
            double last = order > 0 ? 0 : INFINITY;
            for (const auto& [price, level] : levels) {
                FUZZ_CHECK(CanonicalDecimal(price) == price && CanonicalDecimal(level.price) == price, Show(price));
                const double value = std::strtod(price.c_str(), nullptr);
                FUZZ_CHECK(order > 0 ? value >= last : value <= last, "out of price order at " + Show(price));
                last = value;
                held[letter + price] = {letter + price, side, value, std::strtod(level.volume.c_str(), nullptr)};
            }
        };
        walk(book.Asks(), BookSide::Ask, "a", 1);
        walk(book.Bids(), BookSide::Bid, "b", -1);
        if (!haveBook || resyncing) continue;
        const std::map<std::string, UpstreamEntry>& told = replay.Source();
        FUZZ_CHECK(told.size() == held.size(), "the events say " + std::to_string(told.size()) +
                                                   " levels, the book has " + std::to_string(held.size()));
        for (const auto& [key, entry] : held) {
            auto found = told.find(key);
            FUZZ_CHECK(found != told.end() && found->second.side == entry.side && found->second.price == entry.price &&
                           found->second.volume == entry.volume,
                       "level " + Show(key) + " differs");
        }
    }
    return 0;
}
