/*
 * Keeps the book of each wanted instrument from FIX market data and returns, in a FixOutcome, the
 * DepthEvents and log lines each message leads to. Want must come first: it ties a request id to
 * an instrument, and OnSnapshot and OnIncremental skip instruments that are not wanted. A snapshot
 * replaces a book whole, while incremental entries edit it one by one. The public methods take
 * lock_ themselves; InstrumentLocked, KeyOf and Fault run with it already held.
 */
#include "gateway/fix_book.h"

#include <charconv>

namespace {

// In FIX, entry type 0 is a bid and 1 an offer; other types, such as trades, have no place in a
// book.
bool IsBookType(const FixField& type) {
    return type.set && (type.value == "0" || type.value == "1");
}

}  // namespace

// The characters are checked first because from_chars alone would also accept words such as "inf"
// and "nan". "-0.5" passes; "", "-", "+1", "1e5" and "1.2.3" do not. `value` changes only on
// success.
bool ReadFixDecimal(const std::string& text, double& value) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    bool digits = false, point = false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] >= '0' && text[j] <= '9')
            digits = true;
        else if (text[j] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digits) return false;
    double read = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), read, std::chars_format::fixed);
    // A number too large for a double reports an error here although its characters were all
    // valid.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    value = read;
    return true;
}

// Asking again for an instrument replaces its id: after qvx-1 comes qvx-2, and an entry that names
// only qvx-1 no longer finds an instrument.
std::string FixBooks::Want(const std::string& instrument) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::string id = "qvx-" + std::to_string(++requests_);
    auto old = wanted_.find(instrument);
    if (old != wanted_.end()) byRequest_.erase(old->second);
    wanted_[instrument] = id;
    byRequest_[id] = instrument;
    return id;
}

// Hands back the id of the request that was in force, so the caller can still name it; when
// nothing was wanted, `request` is left alone.
bool FixBooks::Unwant(const std::string& instrument, std::string& request) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = wanted_.find(instrument);
    if (found == wanted_.end()) return false;
    request = found->second;
    wanted_.erase(found);
    byRequest_.erase(request);  // a late refresh of it is ignored
    books_.erase(instrument);
    return true;
}

bool FixBooks::Wanted(const std::string& instrument) const {
    std::lock_guard<std::mutex> hold(lock_);
    return wanted_.count(instrument) != 0;
}

std::map<std::string, std::string> FixBooks::WantedRequests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return wanted_;
}

std::string FixBooks::InstrumentOf(const std::string& request) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = byRequest_.find(request);
    return found == byRequest_.end() ? std::string() : found->second;
}

// The caller holds lock_, which is not recursive, so InstrumentOf cannot be used in its place. A
// symbol in the message wins over the request id.
std::string FixBooks::InstrumentLocked(const FixField& symbol, const std::string& request) const {
    if (symbol.set) return symbol.value;
    auto found = byRequest_.find(request);
    return found == byRequest_.end() ? std::string() : found->second;
}

std::string FixBooks::KeyOf(const FixEntryFields& fields, const UpstreamEntry& entry) const {
    if (!levels_ && fields.id.set) return fields.id.value;
    // A level is its side and its price exactly: the shortest text that reads back as the number.
    char text[64];
    // Going through the number makes "1.10" and "1.1" the same level: a bid at either has the key
    // "b1.1".
    auto result = std::to_chars(text, text + sizeof text, entry.price);
    return std::string(entry.side == BookSide::Bid ? "b" : "a") + std::string(text, result.ptr);
}

// insert tells whether the kind is new, so a venue that repeats a fault in every message gets one
// line until NewSession. "number" is shared by snapshots and incrementals.
void FixBooks::Fault(FixOutcome& outcome, const std::string& kind, const std::string& line) {
    if (faultsLogged_.insert(kind).second) outcome.log.push_back(line + " (logged once per session)");
}

FixOutcome FixBooks::OnSnapshot(const std::string& request, const FixField& symbol,
                                const std::vector<FixEntryFields>& entries) {
    FixOutcome outcome;
    std::lock_guard<std::mutex> hold(lock_);
    const std::string instrument = InstrumentLocked(symbol, request);
    if (!wanted_.count(instrument)) return outcome;
    // Built aside and keyed, so an entry given twice counts once, with its last values. Nothing of
    // the old book carries over.
    std::map<std::string, UpstreamEntry> book;
    for (const FixEntryFields& fields : entries) {
        if (!IsBookType(fields.type) || !fields.price.set || !fields.size.set) continue;
        UpstreamEntry entry;
        entry.side = fields.type.value == "0" ? BookSide::Bid : BookSide::Ask;
        if (!ReadFixDecimal(fields.price.value, entry.price) || !ReadFixDecimal(fields.size.value, entry.volume)) {
            Fault(outcome, "number",
                  "venue sent an entry of " + instrument + " whose price or size is not a number: left out");
            continue;
        }
        entry.key = KeyOf(fields, entry);
        book[entry.key] = entry;
    }
    DepthEvent reset;
    reset.kind = DepthEvent::Kind::Reset;
    reset.instrument = instrument;
    for (const auto& entry : book) reset.entries.push_back(entry.second);
    // Moved only after its entries were copied into the event. A snapshot with no usable entry
    // still gives a Reset, with an empty book.
    books_[instrument] = std::move(book);
    outcome.events.push_back(std::move(reset));
    return outcome;
}

// Events come out in the order of the entries, since a later entry may build on an earlier one of
// the same message.
FixOutcome FixBooks::OnIncremental(const std::string& request, const std::vector<FixEntryFields>& entries) {
    FixOutcome outcome;
    auto emit = [&outcome](DepthEvent::Kind kind, const std::string& instrument, const UpstreamEntry& entry) {
        DepthEvent event;
        event.kind = kind;
        event.instrument = instrument;
        event.entries.push_back(entry);
        outcome.events.push_back(std::move(event));
    };
    std::lock_guard<std::mutex> hold(lock_);
    for (const FixEntryFields& fields : entries) {
        const std::string instrument = InstrumentLocked(fields.symbol, request);
        if (!wanted_.count(instrument)) continue;
        const std::string& action = fields.action.value;
        if (!fields.action.set || (action != "0" && action != "1" && action != "2")) {
            Fault(outcome, "action",
                  "venue sent MDUpdateAction \"" + action +
                      "\", which FIX 4.4 does not define: such entries are ignored");
            continue;
        }
        std::map<std::string, UpstreamEntry>& book = books_[instrument];  // used within this lock only
        // A Change or Delete may leave out what the entry already has: start from it.
        UpstreamEntry entry;
        std::string previous;
        bool known = false;
        if (!levels_) {
            // The id the entry had until now: the reference id if the venue gives one, otherwise
            // its own id.
            previous = fields.refId.set ? fields.refId.value : fields.id.value;
            auto found = book.find(previous);
            known = found != book.end();
            if (known) entry = found->second;
        }
        if ((fields.price.set && !ReadFixDecimal(fields.price.value, entry.price)) ||
            (fields.size.set && !ReadFixDecimal(fields.size.value, entry.volume))) {
            Fault(
                outcome, "number",
                "venue sent an entry of " + instrument + " whose price or size is not a number: the entry is dropped");
            // The old values can no longer be relied on, so a known entry is taken out and not
            // left at its former price.
            if (known && book.erase(previous)) {
                UpstreamEntry gone;
                gone.key = previous;
                emit(DepthEvent::Kind::Remove, instrument, gone);
            }
            continue;
        }
        if (fields.type.set) {
            if (!IsBookType(fields.type)) continue;  // trades, indices...: not book entries
            entry.side = fields.type.value == "0" ? BookSide::Bid : BookSide::Ask;
        } else if (!known) {
            continue;  // no side to put it on
        }
        entry.key = KeyOf(fields, entry);
        if (action == "2") {  // Delete
            UpstreamEntry gone = entry;
            // A price level is found by side and price, a venue entry by the id it had before.
            gone.key = levels_ ? entry.key : previous;
            if (book.erase(gone.key)) emit(DepthEvent::Kind::Remove, instrument, gone);
            continue;  // an unknown entry: nothing to take away
        }
        // Example: a Change with id B that refers to A gives a Remove of A, then an Upsert of B.
        // Without the Remove the entry would stand in the book twice.
        if (action == "1" && !levels_ && !previous.empty() && previous != entry.key && book.erase(previous)) {
            UpstreamEntry gone;  // the entry moves to its new id
            gone.key = previous;
            emit(DepthEvent::Kind::Remove, instrument, gone);
        }
        // A Change of an unknown entry is taken as a new one if it is complete. With price levels
        // `known` is never set, so price and size are both required there.
        if (!known && (!fields.price.set || !fields.size.set)) continue;  // a new entry needs a price and a size
        book[entry.key] = entry;
        emit(DepthEvent::Kind::Upsert, instrument, entry);
    }
    return outcome;
}

// Empties the books but keeps the requests, and returns the instruments still wanted so the caller
// can deal with each of them.
std::vector<std::string> FixBooks::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    books_.clear();
    std::vector<std::string> instruments;
    for (const auto& entry : wanted_) instruments.push_back(entry.first);
    return instruments;
}

void FixBooks::NewSession() {
    std::lock_guard<std::mutex> hold(lock_);
    faultsLogged_.clear();
}

// Returns a copy, because the lock is released on return and another thread may then change the
// book.
std::map<std::string, UpstreamEntry> FixBooks::Book(const std::string& instrument) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = books_.find(instrument);
    return found == books_.end() ? std::map<std::string, UpstreamEntry>() : found->second;
}
