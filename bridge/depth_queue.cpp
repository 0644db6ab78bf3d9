/*
 * Turns lines of book changes into the messages one subscriber still lacks. Apply parses the whole
 * text before it touches the book, then marks or unmarks entries; Take works through the marks
 * from the oldest and reads each entry's value from the book at that moment. What was sent and
 * which removals went out is remembered per entry, so a later subscriber can be brought up to
 * date. Nothing here locks: the caller must keep calls from overlapping, as DepthServer does with
 * its mutex.
 */
#include "bridge/depth_queue.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

// Splits `text` at `separator` (an empty text gives one empty field).
std::vector<std::string> Fields(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

// A whole-text decimal number: optional "-", digits with an optional "." and
// fraction, an optional exponent. Nothing else, so that the panel reads what
// the expert advisor meant.
bool ReadNumber(const std::string& text, double& value) {
    if (text.empty() || text.size() > DepthQueue::kMaxNumberText) return false;
    if (text[0] == '+' || text.find_first_of(" \t") != std::string::npos) return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars stops at the first character it cannot use and also reads "inf" and "nan", so
    // both the end and the finite value are checked.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool ReadId(const std::string& text, int32_t& id) {
    // from_chars would accept a minus sign, hence the digit test; 2147483648 overflows int32_t and
    // fails below.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, id);
    return result.ec == std::errc() && result.ptr == end && id > 0;
}

}  // namespace

bool DepthQueue::ReadChange(const std::string& line, Change& change) {
    const std::vector<std::string> fields = Fields(line, ';');
    if (fields.size() != 4 || (fields[1] != "0" && fields[1] != "1")) return false;
    double price = 0, volume = 0;
    if (!ReadId(fields[0], change.key.id) || !ReadNumber(fields[2], price) || !ReadNumber(fields[3], volume))
        return false;
    change.key.side = fields[1] == "1" ? 1 : 0;
    change.removal = price == 0 || volume <= 0;  // as the panel takes them
    change.level = Level{fields[2], fields[3]};
    return true;
}

DepthQueue::Result DepthQueue::Apply(const std::string& text, int* changes) {
    if (changes) *changes = 0;
    std::vector<Change> read;
    for (std::string& line : Fields(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        Change change;
        if (!ReadChange(line, change)) return Result::kMalformed;
        read.push_back(std::move(change));
    }
    // Whether the entries still fit once every change is in: the last change of an entry decides.
    std::map<Key, bool> present;
    // Counting per key lets a full book swap entries: with 4096 held, one removal and one new id
    // give 4096 again and pass, in either order.
    for (const Change& change : read) present[change.key] = !change.removal;
    std::size_t size = book_.size();
    for (const auto& [key, stays] : present) {
        const bool held = book_.count(key) != 0;
        if (stays && !held) ++size;
        if (!stays && held) --size;
    }
    if (size > kMaxEntries) return Result::kFull;

    for (const Change& change : read) {
        // Marks depend on what the subscriber was sent, not on what the book held. Levels compare
        // as text, so "1.10" after a sent "1.1" goes out again.
        const auto sent = sent_.find(change.key);
        if (change.removal) {
            book_.erase(change.key);
            if (sent == sent_.end() && gone_.count(change.key) == 0)
                Unmark(change.key);  // no subscriber ever had it
            else
                MarkPending(change.key);
            continue;
        }
        book_[change.key] = change.level;
        if (sent != sent_.end() && sent->second == change.level)
            Unmark(change.key);  // back to what it has
        else
            MarkPending(change.key);
    }
    if (changes) *changes = static_cast<int>(read.size());
    return Result::kTaken;
}

void DepthQueue::Resubscribe() {
    // Must run before sent_ is cleared, which may be the last record that a subscriber was given
    // these entries.
    for (const auto& entry : sent_)
        if (book_.count(entry.first) == 0) Forget(entry.first);  // its removal had not gone yet
    sent_.clear();
    pending_.clear();
    pendingSince_.clear();
    for (const auto& entry : book_) MarkPending(entry.first);
    for (const Key& key : gone_)
        if (book_.count(key) == 0) MarkPending(key);
}

void DepthQueue::Take(std::string& out, std::size_t maxBytes) {
    while (!pending_.empty()) {
        const Key key = pending_.begin()->second;
        const auto entry = book_.find(key);
        // Numbers run from 1 to 1000000 and start again: seq_ 999999 gives 1000000, seq_ 1000000
        // gives 1.
        const std::string text =
            std::to_string(seq_ % 1000000 + 1) + ";" + std::to_string(key.id) + ";" + std::to_string(key.side) + ";" +
            (entry == book_.end() ? std::string("0;0") : entry->second.price + ";" + entry->second.volume);
        // Returning before any state changes keeps the entry's mark and leaves its number unused.
        if (!out.empty() && out.size() + text.size() + 1 > maxBytes) return;
        out += text;
        out += '\0';
        ++seq_;
        if (entry == book_.end()) {
            sent_.erase(key);
            Forget(key);
        } else {
            sent_[key] = entry->second;
            gone_.erase(key);
        }
        Unmark(key);
    }
}

void DepthQueue::Forget(const Key& key) {
    if (gone_.size() >= kMaxEntries && gone_.count(key) == 0) {
        // This is the lowest key, bids before asks, not the one forgotten first. Once it is in
        // none of the three containers its mark must go too, or pending_ could outgrow its bound.
        const Key oldest = *gone_.begin();
        gone_.erase(gone_.begin());
        if (book_.count(oldest) == 0 && sent_.count(oldest) == 0) Unmark(oldest);
    }
    gone_.insert(key);
}

void DepthQueue::MarkPending(const Key& key) {
    if (pendingSince_.count(key)) return;  // keeps its place: the newest value goes when its turn comes
    // Both maps change together: Unmark finds the mark by key here and erases pending_ with it.
    // Marks only rise, which gives the sending order.
    pendingSince_[key] = nextMark_;
    pending_[nextMark_++] = key;
}

void DepthQueue::Unmark(const Key& key) {
    const auto found = pendingSince_.find(key);
    if (found == pendingSince_.end()) return;
    pending_.erase(found->second);
    pendingSince_.erase(found);
}
