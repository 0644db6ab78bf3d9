// The depth feed's byte stream: messages put back together from receives of
// any size, applied to the two books, each followed by a ladder refresh,
// with quotes and scroll commands in between. Checks:
// - the assembly as for the link (every well-formed message exactly once,
//   bounded tail);
// - the books hold exactly what a plain reading of the messages gives, and
//   never an entry with a non-finite, zero price or a volume of 0 or less;
// - the ladder's levels are those of a plain aggregation of the books
//   (rounded prices, entries beyond the quotes counted at them, nearest
//   levels first), its totals cover every entry, its texts are numbers,
//   and the row split stays within its bounds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <functional>
#include <map>

#include "fuzz/assembly_check.h"
#include "panel/dom/book.h"
#include "panel/dom/ladder_model.h"
#include "panel/protocol/numbers.h"
#include "panel/protocol/split.h"

namespace {

// A number field: mostly prices and volumes as a server writes them, else
// any text of number characters.
std::string NumberText(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) {
        const char* forms[] = {"%.5f", "%.1f", "%.0f", "%g"};
        char text[64];
        std::snprintf(text, sizeof text, forms[in.ConsumeIntegralInRange(0, 3)],
                      in.ConsumeIntegralInRange(-5, 300000) / 100000.0 * in.ConsumeIntegralInRange(1, 1000));
        return text;
    }
    static const char kChars[] = "0123456789.-+eE ";
    std::string text;
    for (int n = in.ConsumeIntegralInRange(0, 10); n > 0; --n) text += kChars[in.ConsumeIntegralInRange(0, 15)];
    return text;
}

std::string MessageBody(FuzzedDataProvider& in) {
    return ";" + std::to_string(in.ConsumeIntegralInRange(-2, 40)) + ";" +
           std::to_string(in.ConsumeIntegralInRange(0, 2)) + ";" + NumberText(in) + ";" + NumberText(in);
}

bool Near(double a, double b) {
    if (a == b) return true;
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

std::string ShowBook(const DepthBook& book) {
    std::string text;
    for (const auto& [id, entry] : book) text += std::to_string(id) + ":" + Show(entry.price) + "/" + Show(entry.volume) + " ";
    return text;
}

bool SameBook(const DepthBook& a, const DepthBook& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.price != j->second.price || i->second.volume != j->second.volume)
            return false;
    return true;
}

// The ladder's levels of one side as the plain algorithm gives them: a map
// from rounded price to summed volume, the current price first with 0.
template <typename Nearer>
std::vector<DepthLevel> ReferenceLevels(const DepthBook& book, double current, double scale) {
    auto round = [scale](double x) { return std::floor(x * scale + 0.5) / scale; };
    std::map<double, double, Nearer> levels;
    levels[round(current)] += 0;
    const Nearer nearer;
    for (const auto& item : book) {
        const double p = round(item.second.price);
        levels[nearer(round(current), p) ? p : round(current)] += item.second.volume;  // beyond the quote: at it
    }
    std::vector<DepthLevel> list;
    for (const auto& [price, volume] : levels) list.push_back(DepthLevel{price, volume});
    return list;
}

double ReferenceScale(int digits) {
    double s = 1;
    for (int i = 0; i < digits; ++i) s *= 10;
    return std::floor(s + 0.5);
}

// Prices this far below 2^53 units keep distinct rounded prices distinct.
bool Sane(double price, double scale) { return std::fabs(price) * scale < 1e15; }

void CheckSide(const SideLevels& side, const std::vector<DepthLevel>& reference, const DepthBook& book,
               const char* name) {
    const std::string what = std::string(name) + " levels of " + ShowBook(book);
    const std::size_t kept = std::min<std::size_t>(reference.size(), SideLevels::kCapacity);
    FUZZ_CHECK(side.count == static_cast<int>(kept), std::to_string(side.count) + " " + what);
    for (std::size_t i = 0; i < kept; ++i) {
        FUZZ_CHECK(side.levels[i].price == reference[i].price && Near(side.levels[i].volume, reference[i].volume),
                   "level " + std::to_string(i) + " " + Show(side.levels[i].price) + "/" + Show(side.levels[i].volume) +
                       ", expected " + Show(reference[i].price) + "/" + Show(reference[i].volume) + ", " + what);
    }
    double total = 0;
    for (const auto& item : book) total += item.second.volume;
    FUZZ_CHECK(Near(side.total, total), "total " + Show(side.total) + " of " + what);
}

// "%0.1fM" or "%0.1fK" of a volume, which is never negative.
bool IsVolumeText(const std::string& text) {
    const std::size_t n = text.size();
    if (n < 4 || (text[n - 1] != 'M' && text[n - 1] != 'K') || text[n - 3] != '.') return false;
    for (std::size_t i = 0; i < n - 1; ++i)
        if (i != n - 3 && !(text[i] >= '0' && text[i] <= '9')) return false;
    return true;
}

void CheckView(const LadderView& view, const LadderLevels& levels, const LadderSplit& split) {
    for (const std::string* text : {&view.bidTotal, &view.askTotal})
        FUZZ_CHECK(IsVolumeText(*text), "total text " + Show(*text));
    const int askRows = split.AskRows();
    double last = INFINITY;
    for (int r = 0; r < kLadderRows; ++r) {
        const LadderRow& row = view.rows[r];
        FUZZ_CHECK(!std::isnan(row.price), "row " + std::to_string(r) + " price");
        for (const std::string* text : {&row.bidVolume, &row.askVolume})
            FUZZ_CHECK(text->empty() || IsVolumeText(*text), "row text " + Show(*text));
        if (r == askRows) last = INFINITY;  // the bid rows begin
        if (row.price != 0) {
            FUZZ_CHECK(row.price < last, "row " + std::to_string(r) + " out of order: " + Show(row.price));
            last = row.price;
        }
        if (row.marked)
            FUZZ_CHECK(row.price == (r < askRows ? levels.ask : levels.bid), "marked row " + std::to_string(r));
        FUZZ_CHECK(r < askRows ? row.bidVolume.empty() : row.askVolume.empty(), "volume on the wrong side");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int digits = input.ConsumeIntegralInRange(0, 8);
    const std::string separators(1, '\0');
    const std::size_t bound = DepthMessageAssembler::kMaxMessage;
    // A book of many levels around a price, built cheaply, so that the
    // ladder's 32 kept levels fill up and entries compete for them.
    std::string bulk;
    const double tick = 1 / ReferenceScale(digits);
    const double base = 1 + input.ConsumeIntegralInRange(0, 100) * tick;
    const double stepTicks = input.ConsumeIntegralInRange(1, 6) / 2.0;  // half ticks round together
    uint32_t random = input.ConsumeIntegral<uint32_t>();
    for (int k = input.ConsumeIntegralInRange(0, 90); k > 0; --k) {
        random = random * 1664525u + 1013904223u;
        const double price = base + (static_cast<int>((random >> 10) % 64) - 32) * stepTicks * tick;
        char text[64];
        std::snprintf(text, sizeof text, "B;%d;%u;%.*f;%.1f", k % 60, (random >> 8) & 1u, digits + 1, price,
                      1 + (random >> 20) % 50 / 10.0);
        bulk += text;
        bulk += '\0';
    }
    AssemblyStream stream = BuildAssemblyStream(input, separators, bound, MessageBody);
    stream.bytes.insert(0, bulk);

    // A zero byte first: from there on every framing the client may use
    // before its first zero byte agrees that a zero byte ends a message.
    DepthMessageAssembler assembler;
    FUZZ_CHECK(assembler.Feed("", 1).empty(), "a lone zero byte gave a message");
    const std::vector<std::string> messages = CheckAssembly(assembler, input, stream, separators, bound);

    DepthBooks books;
    DepthBooks expected;
    LadderModel ladder;
    ladder.SetDigits(digits);
    ladder.SetPrices(base - input.ConsumeIntegralInRange(0, 40) * tick, base + input.ConsumeIntegralInRange(0, 40) * tick);
    const double scale = ReferenceScale(digits);
    int64_t now = 1000;
    for (const std::string& message : messages) {
        // Between messages: new quotes, scroll commands, the scroll reset.
        const int op = input.ConsumeIntegralInRange(0, 3);
        switch (op) {
        case 0: {
            const double bid = ReadReal(NumberText(input));
            const double ask = ReadReal(NumberText(input));
            if (std::isfinite(bid) && std::isfinite(ask)) ladder.SetPrices(bid, ask);
            break;
        }
        case 1: {
            const int id = input.ConsumeIntegralInRange(0, 2);
            FUZZ_CHECK(ladder.Scroll(id, now) == (id != 2), "scroll " + std::to_string(id));
            const int rows = ladder.RowSplit().AskRows();
            FUZZ_CHECK(rows >= -19 && rows <= 31 && rows + ladder.RowSplit().BidRows() == kLadderRows,
                       "split " + std::to_string(rows));
            break;
        }
        case 2:
            now += input.ConsumeIntegralInRange(0, 8);
            ladder.ResetScroll(now);
            if (now - ladder.RowSplit().LastScrollTime() >= 6)
                FUZZ_CHECK(ladder.RowSplit().AskRows() == 6, "split not reset");
            break;
        default:
            break;
        }

        const std::vector<std::string> fields = Split(message, ';');
        const bool applied = ApplyDepthMessage(message, books);
        if (fields.size() < 5) {
            FUZZ_CHECK(!applied, "message of " + std::to_string(fields.size()) + " fields applied: " + Show(message));
        } else {
            const int32_t id = ReadInt(fields[1]);
            DepthBook& book = ReadInt(fields[2]) == 0 ? expected.bids : expected.asks;
            const double price = ReadReal(fields[3]);
            const double volume = ReadReal(fields[4]);
            if (!std::isfinite(price) || !std::isfinite(volume)) {
                // ignored: the books never hold a number that is not finite
            } else if (price == 0 || volume <= 0) {
                book.erase(id);
            } else {
                book[id] = DepthEntry{price, volume};
            }
        }
        for (const DepthBook* book : {&books.bids, &books.asks})
            for (const auto& item : *book)
                FUZZ_CHECK(std::isfinite(item.second.price) && item.second.price != 0 &&
                               std::isfinite(item.second.volume) && item.second.volume > 0,
                           "book entry " + std::to_string(item.first) + " after " + Show(message));
        FUZZ_CHECK(SameBook(books.bids, expected.bids) && SameBook(books.asks, expected.asks),
                   "books after " + Show(message) + ": bids " + ShowBook(books.bids) + " asks " + ShowBook(books.asks));

        // The ladder after a few messages of a long stream, and after its last.
        if (!applied || (messages.size() > 8 && op != 3 && &message != &messages.back())) continue;
        const double bid = ladder.Bid();
        const double ask = ladder.Ask();
        const LadderLevels levels = FoldLevels(ladder.ReadLevels(books));
        bool sane = Sane(bid, scale) && Sane(ask, scale);
        for (const DepthBook* book : {&books.bids, &books.asks})
            for (const auto& item : *book) sane = sane && Sane(item.second.price, scale);
        if (!sane) continue;  // absurd prices: rounding can no longer tell them apart
        CheckSide(levels.bids, ReferenceLevels<std::greater<double>>(books.bids, bid, scale), books.bids, "bid");
        CheckSide(levels.asks, ReferenceLevels<std::less<double>>(books.asks, ask, scale), books.asks, "ask");
        CheckView(ladder.View(levels), levels, ladder.RowSplit());
    }
    return 0;
}
