// The FIX venue source's message handling, without a network: subscriptions,
// unsubscriptions, full and incremental refreshes with any fields (unknown
// MDUpdateActions, MDEntryRefID moves, missing sides, prices that are no
// numbers), new sessions and stale books, in any order, per-entry or by level.
// Checks:
// - events come only for wanted instruments, and replayed they give exactly
//   the source's book (no entry from an unknown action, no NaN, levels keyed
//   by their exact price);
// - a fault of a kind is logged at most once per session;
// - each instrument's events pass the panel checks of fuzz/panel_replay.h.
#include <map>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "fuzz/gateway_fuzz_input.h"
#include "fuzz/panel_replay.h"
#include "gateway/fix_book.h"

namespace {

const char* kInstruments[] = {"EUR/USD", "USD/JPY", "GBP/USD"};

FixField Field(FuzzedDataProvider& in, std::initializer_list<const char*> values) {
    FixField field;
    field.set = in.ConsumeIntegralInRange(0, 4) != 0;
    if (!field.set) return field;
    const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, values.size());
    field.value = pick == values.size() ? in.ConsumeRandomLengthString(8) : *(values.begin() + pick);
    return field;
}

FixField Number(FuzzedDataProvider& in) {
    FixField field;
    field.set = in.ConsumeIntegralInRange(0, 5) != 0;
    if (field.set) field.value = FuzzDecimalText(in);
    return field;
}

std::vector<FixEntryFields> Entries(FuzzedDataProvider& in, bool incremental) {
    std::vector<FixEntryFields> entries;
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        FixEntryFields entry;
        if (incremental) entry.action = Field(in, {"0", "1", "2", "3", "5", ""});
        entry.type = Field(in, {"0", "1", "2", "0", "1"});
        entry.id = Field(in, {"e1", "e2", "e3", "e4"});
        if (in.ConsumeIntegralInRange(0, 3) == 0) entry.refId = Field(in, {"e1", "e2", "e3", "e4"});
        if (in.ConsumeIntegralInRange(0, 5) == 0)
            entry.symbol = Field(in, {"EUR/USD", "USD/JPY", "GBP/USD", "XAU/USD"});
        entry.price = Number(in);
        entry.size = Number(in);
        entries.push_back(entry);
    }
    return entries;
}

struct Session {
    std::map<std::string, int> faults;  // log lines by their first words, this session
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool levels = in.ConsumeBool();
    const std::set<int> digits = FuzzDigits(in);
    FixBooks books(levels);
    std::map<std::string, std::string> wanted;                    // instrument -> request
    std::map<std::string, std::unique_ptr<PanelReplay>> replays;  // the wanted instruments' panels
    std::map<std::string, int> faults;                            // kinds logged this session

    auto deliver = [&](const FixOutcome& outcome) {
        for (const std::string& line : outcome.log) {
            const std::string kind = line.find("MDUpdateAction") != std::string::npos ? "action" : "number";
            FUZZ_CHECK(++faults[kind] == 1, "logged twice in one session: " + Show(line));
        }
        for (const DepthEvent& event : outcome.events) {
            auto replay = replays.find(event.instrument);
            FUZZ_CHECK(replay != replays.end(), "an event for " + Show(event.instrument) + ", which is not wanted");
            replay->second->Apply(event);
        }
    };

    while (in.remaining_bytes() > 0) {
        const std::string instrument = kInstruments[in.ConsumeIntegralInRange(0, 2)];
        std::string request = wanted.count(instrument) ? wanted[instrument] : "qvx-0";
        if (in.ConsumeIntegralInRange(0, 9) == 0) request = in.ConsumeRandomLengthString(6);
        switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0:
                wanted[instrument] = books.Want(instrument);
                if (!replays.count(instrument)) replays[instrument] = std::make_unique<PanelReplay>(digits);
                break;
            case 1: {
                std::string gone;
                FUZZ_CHECK(books.Unwant(instrument, gone) == (wanted.count(instrument) != 0), instrument);
                wanted.erase(instrument);
                replays.erase(instrument);
                break;
            }
            case 2: {
                FixField symbol;
                if (in.ConsumeBool()) symbol = {true, kInstruments[in.ConsumeIntegralInRange(0, 2)]};
                deliver(books.OnSnapshot(request, symbol, Entries(in, false)));
                break;
            }
            case 3:
                faults.clear();
                books.NewSession();
                break;
            case 4:
                for (const std::string& name : books.Clear()) {
                    DepthEvent stale;
                    stale.kind = DepthEvent::Kind::Stale;
                    stale.instrument = name;
                    replays.at(name)->Apply(stale);
                }
                break;
            default: {
                const std::vector<FixEntryFields> entries = Entries(in, true);
                const FixOutcome outcome = books.OnIncremental(request, entries);
                bool known = false;
                for (const FixEntryFields& entry : entries)
                    known = known || (entry.action.set && (entry.action.value == "0" || entry.action.value == "1" ||
                                                           entry.action.value == "2"));
                FUZZ_CHECK(known || outcome.events.empty(), "an unknown action was applied");
                deliver(outcome);
            }
        }
        // What the events say is what the source holds.
        for (const auto& [name, replay] : replays) {
            const std::map<std::string, UpstreamEntry> book = books.Book(name);
            const std::map<std::string, UpstreamEntry>& told = replay->Source();
            FUZZ_CHECK(book.size() == told.size(), name + ": the source holds " + std::to_string(book.size()) +
                                                       " entries, its events say " + std::to_string(told.size()));
            for (const auto& [key, entry] : book) {
                auto found = told.find(key);
                FUZZ_CHECK(found != told.end() && found->second.side == entry.side &&
                               found->second.price == entry.price && found->second.volume == entry.volume,
                           name + ": entry " + Show(key) + " differs");
                FUZZ_CHECK(std::isfinite(entry.price) && std::isfinite(entry.volume), Show(key));
            }
        }
    }
    return 0;
}
