/*
 * Runs each source event through two books side by side: a plain map that applies the event
 * literally, and the PanelBook under test. Every change PanelBook returns is written as message
 * text once per panel, read back field by field, and then applied to that panel's own books. After
 * the whole event the map, PanelBook and all panels are compared. The panels learn of the event
 * only through the message text, so an error in writing or reading shows up as a difference
 * between the books.
 */
#include "fuzz/panel_replay.h"

#include <charconv>
#include <cmath>

#include "fuzz/fuzz_check.h"
#include "gateway/panel_message.h"
#include "panel/protocol/numbers.h"
#include "panel/protocol/split.h"

namespace {

// The finite tests are needed besides the sign tests, since positive infinity would pass "> 0".
bool Usable(const UpstreamEntry& entry) {
    return std::isfinite(entry.price) && std::isfinite(entry.volume) && entry.price > 0 && entry.volume > 0;
}

// Without a precision, to_chars gives the fewest digits that read back as the same double. Should
// it fail, 400 nines stand in, longer than any room in a message, so Send skips its exact-volume
// check.
std::string ShortestFixed(double value) {
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string(400, '9');
}

std::string ShowEntry(const std::string& key, const UpstreamEntry& entry) {
    return Show(key) + (entry.side == BookSide::Bid ? " bid " : " ask ") + Show(entry.price) + " x " +
           Show(entry.volume);
}

}  // namespace

PanelReplay::PanelReplay(std::set<int> digits) : book_(digits) {
    for (int d : digits) {
        Panel panel;
        panel.digits = d;
        panels_.push_back(panel);
    }
}

// The map must take the event before Check runs, and all changes must be sent first, because a
// panel matches the book only once the event's last change has arrived.
void PanelReplay::Apply(const DepthEvent& event) {
    switch (event.kind) {
        case DepthEvent::Kind::Reset:
            source_.clear();
            // A key repeated within one event keeps its last entry.
            for (const UpstreamEntry& entry : event.entries) source_[entry.key] = entry;
            break;
        case DepthEvent::Kind::Upsert:
            for (const UpstreamEntry& entry : event.entries) source_[entry.key] = entry;
            break;
        case DepthEvent::Kind::Remove:
            for (const UpstreamEntry& entry : event.entries) source_.erase(entry.key);
            break;
        case DepthEvent::Kind::Stale:
            source_.clear();
            break;
    }
    std::vector<std::string> notes;
    const std::vector<PanelChange> changes = book_.Apply(event, &notes);
    for (const PanelChange& change : changes) {
        FUZZ_CHECK(change.id > 0, "id " + std::to_string(change.id));
        for (Panel& panel : panels_) Send(panel, change);
    }
    Check();
}

void PanelReplay::Send(Panel& panel, const PanelChange& change) {
    std::string out;
    const bool written = AppendPanelMessage(out, panel.seq++, change, panel.digits);
    FUZZ_CHECK(written, "the book sent a change that cannot be written: id " + std::to_string(change.id) + " " +
                            Show(change.price) + " x " + Show(change.volume) + " at " + std::to_string(panel.digits));
    // The only zero byte is the terminator at the end, which is cut off before the length is
    // measured.
    FUZZ_CHECK(!out.empty() && out.back() == '\0' && out.find('\0') == out.size() - 1, Show(out));
    const std::string text = out.substr(0, out.size() - 1);
    FUZZ_CHECK(text.size() <= kPanelMessageMax, Show(text));
    const std::vector<std::string> fields = Split(text, ';');
    FUZZ_CHECK(fields.size() == 5, Show(text));
    FUZZ_CHECK(ReadInt(fields[1]) == change.id, Show(text));
    const double price = ReadReal(fields[3]), volume = ReadReal(fields[4]);
    if (change.IsRemoval()) {
        FUZZ_CHECK(volume == 0, Show(text));
    } else {
        // The panel reads 0 as a removal: a level is never sent as 0.
        FUZZ_CHECK(price > 0 && volume > 0, "a change read as a removal: " + Show(text));
        FUZZ_CHECK(price == ReadReal(FormatDecimal(change.price, panel.digits)), Show(text));
        // The volume exactly as the source has it, where the room holds its shortest text.
        const std::size_t room = kPanelMessageMax - (text.size() - fields[0].size() - fields[4].size() + 1);
        if (ShortestFixed(change.volume).size() <= room)
            FUZZ_CHECK(volume == change.volume, Show(text) + " for " + Show(change.volume));
        // A shortened volume may be off by half a unit of its last written decimal: "12.35" has 5
        // - 2 - 1 = 2 decimals, so about 0.005. The small extras absorb floating-point error.
        std::size_t point = fields[4].find('.');
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(fields[4].size() - point - 1);
        FUZZ_CHECK(std::fabs(volume - change.volume) <= 0.5000001 * std::pow(10.0, -decimals) + 1e-12 * change.volume,
                   Show(text) + " for " + Show(change.volume));
    }
    FUZZ_CHECK(ApplyDepthMessage(text, panel.books), Show(text));
}

// Matching each held entry to the source and then comparing the counts proves both directions:
// nothing held is wrong, and nothing extra is held.
void PanelReplay::Check() const {
    // The book: the source's entries that can be shown and written, nothing else.
    std::size_t held = 0;
    for (const auto& [key, entry] : source_) {
        PanelChange kept;
        const bool found = book_.Find(key, kept);
        held += found ? 1 : 0;
        if (found) {
            FUZZ_CHECK(
                Usable(entry) && kept.side == entry.side && kept.price == entry.price && kept.volume == entry.volume,
                ShowEntry(key, entry) + " held as id " + std::to_string(kept.id));
            continue;
        }
        // Not held: it must be one that some id cannot carry (or no level at all).
        bool writable = Usable(entry);
        // Tried with the largest 32-bit id, whose ten digits leave the least room. An entry may be
        // absent if even one of the digits cannot carry it that way.
        for (int digits : book_.Digits())
            writable = writable && CanWritePanelChange({entry.side, 2147483647, entry.price, entry.volume}, digits);
        FUZZ_CHECK(!writable, "missing from the panels' book: " + ShowEntry(key, entry));
    }
    FUZZ_CHECK(held == book_.Size(), "the book holds entries the source does not have");

    // Every panel: the book's entries under their ids.
    const std::vector<PanelChange> snapshot = book_.Snapshot();
    // Ids are paired with their side, so a bid and an ask may share a number.
    std::set<std::pair<int, int32_t>> ids;
    for (const PanelChange& change : snapshot)
        FUZZ_CHECK(ids.insert({static_cast<int>(change.side), change.id}).second,
                   "id twice: " + std::to_string(change.id));
    for (const Panel& panel : panels_) {
        // Equal sizes, with every unique id of the snapshot found below, leave no place for a
        // stray entry in the panel.
        FUZZ_CHECK(panel.books.bids.size() + panel.books.asks.size() == snapshot.size(),
                   "the panel at " + std::to_string(panel.digits) + " digits has " +
                       std::to_string(panel.books.bids.size() + panel.books.asks.size()) + " entries, the book " +
                       std::to_string(snapshot.size()));
        for (const PanelChange& change : snapshot) {
            const DepthBook& side = change.side == BookSide::Bid ? panel.books.bids : panel.books.asks;
            auto found = side.find(change.id);
            FUZZ_CHECK(found != side.end(), "the panel lacks id " + std::to_string(change.id));
            FUZZ_CHECK(found->second.price == ReadReal(FormatDecimal(change.price, panel.digits)),
                       "id " + std::to_string(change.id) + ": the panel has " + Show(found->second.price));
        }
    }
}
