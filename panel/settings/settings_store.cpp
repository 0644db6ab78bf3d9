/*
 * Keeps settings in memory as sections of key and value texts, and moves them to and from a text
 * file. Parse cuts lines from a string and Load reads them character by character, but both hand
 * them to ReadLine or DropLine, with ReadingState carrying the current section along. Neither
 * clears the store first. Setters change memory only, so Save must follow for the file to change,
 * and SettingsPath has to be filled before LoadSettings or SaveSettings.
 */
#include "panel/settings/settings_store.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "panel/protocol/numbers.h"

namespace {

// unique_ptr does not call its deleter for a null pointer, so a failed fopen does not reach
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;  // owns the stream; closed on every path

}  // namespace

void SettingsStore::ReadLine(const std::string& line, ReadingState& state) {
    if (!line.empty() && line[0] == '[') {
        // Only the name is noted here; the section itself is added when its first key is stored.
        state.section = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
        state.sectionLost = false;
        return;
    }
    // Lines starting with "#" are not stored, so the next Save writes the file without them.
    if (line.empty() || line[0] == '#' || state.sectionLost) return;
    // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c".
    const std::size_t eq = line.find('=');
    const bool bare = eq == std::string::npos;
    const std::string key = bare ? line : line.substr(0, eq);
    const std::string value = bare ? line : line.substr(eq + 1);
    if (key.empty() || value.empty()) return;
    // emplace leaves an existing value alone, so loading over a filled store keeps what it already
    // holds. The bare mark is set only on a real insertion; otherwise Serialise would write the
    // key alone and lose its other value.
    if (sections_[state.section].emplace(key, value).second && bare)  // the first occurrence of a key wins
        bareLines_.emplace(state.section, key);
}

void SettingsStore::DropLine(char first, ReadingState& state) {
    // The keys under a header too long to read must not land in the section before it.
    if (first == '[') state.sectionLost = true;
}

void SettingsStore::Parse(const std::string& content) {
    ReadingState state;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();  // a last line without a line feed
        if (end - start <= kMaxLine) ReadLine(content.substr(start, end - start), state);
        else DropLine(content[start], state);
        start = end + 1;
    }
}

// The maps are sorted, so sections and keys come out in byte order, not in the order they were
// read. Keys read before any header come out under "[none]".
std::string SettingsStore::Serialise() const {
    std::string out;
    for (const auto& [name, keys] : sections_) {
        out += "[" + name + "]\n";
        for (const auto& [key, value] : keys)
            out += bareLines_.count({name, key}) ? key + "\n" : key + "=" + value + "\n";
    }
    return out;
}

void SettingsStore::Load(const std::string& path) {
    const File file(std::fopen(path.c_str(), "r"));
    if (!file) return;
    ReadingState state;
    std::string line;
    bool tooLong = false;  // the current line has passed kMaxLine: the rest of it is skipped
    for (;;) {
        const int c = std::getc(file.get());  // a read error ends the file as its end does
        if (c == EOF || c == '\n') {
            if (!tooLong && (c == '\n' || !line.empty())) ReadLine(line, state);
            if (c == EOF) break;
            line.clear();
            tooLong = false;
        } else if (tooLong) {
            continue;
        } else if (line.size() == kMaxLine) {
            // Reached by character 4096 of a line, so a line of exactly 4095 still counts. The
            // header check must come before line is cleared, and tooLong makes it happen once per
            // line.
            DropLine(line[0], state);
            tooLong = true;
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
}

void SettingsStore::Save(const std::string& path) const {
    // Opening with "w" empties the file at once, before the new content is written.
    const File file(std::fopen(path.c_str(), "w"));
    if (!file) return;
    const std::string content = Serialise();
    std::fwrite(content.data(), 1, content.size(), file.get());
}

int32_t SettingsStore::GetInt(const std::string& key, const std::string& section) {
    // operator[] adds a missing section, which is why the getters are not const; Serialise then
    // writes its header too.
    const Section& keys = sections_[section];
    const auto found = keys.find(key);
    return found == keys.end() ? 0 : ReadInt(found->second);
}

double SettingsStore::GetDouble(const std::string& key, const std::string& section) {
    const Section& keys = sections_[section];
    const auto found = keys.find(key);
    return found == keys.end() ? 0.0 : ReadReal(found->second);
}

void SettingsStore::SetInt(int32_t value, const std::string& section, const std::string& key) {
    sections_[section][key] = std::to_string(value);
    // Without this, Serialise would write a formerly bare key as the key alone and drop the new
    // value.
    bareLines_.erase({section, key});
}

void SettingsStore::SetDouble(double value, const std::string& section, const std::string& key) {
    sections_[section][key] = FormatSettingReal(value);
    bareLines_.erase({section, key});
}

// 1234.5 has X = 3 and e = 4, so it is printed with 6 decimals as "1234.500000" and trimmed to
// "1234.5". 0.01 has X = -2 and e = -1, outside 0 to 10, and becomes "1.e-002".
std::string FormatSettingReal(double value) {
    if (!std::isfinite(value)) return value != value ? "nan" : (value < 0 ? "-inf" : "inf");
    // %.9e gives d.ddddddddde±X: the ten significant digits, rounded, and the
    // exponent of the form d.ddd x 10^X; the form 0.ddd x 10^e has e = X + 1.
    char scientific[64];
    std::snprintf(scientific, sizeof scientific, "%.9e", std::fabs(value));
    std::string text = scientific;
    const std::size_t ePos = text.find('e');
    // The exponent is taken from the rounded text, so 9.9999999999 counts as 10, with X = 1.
    const int x = std::atoi(text.c_str() + ePos + 1);
    const int e = value == 0.0 ? 1 : x + 1;

    std::string result;
    if (e >= 0 && e <= 10) {
        char fixed[64];
        std::snprintf(fixed, sizeof fixed, "%.*f", 10 - e, std::fabs(value));
        result = fixed;
        // With e = 10 no decimals are printed, so 1234567890 needs its point added here.
        if (result.find_first_of(".,") == std::string::npos) result += '.';
    } else {
        char exponent[16];
        std::snprintf(exponent, sizeof exponent, "e%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
        result = text.substr(0, ePos) + exponent;
    }
    for (char& c : result)
        if (c == ',') c = '.';  // a locale's decimal comma
    // Trailing zeros of the fraction go; the point stays.
    const std::size_t point = result.find('.');
    if (point != std::string::npos) {
        const std::size_t fractionEnd = result.find('e') == std::string::npos ? result.size() : result.find('e');
        // Stopping just after the point keeps it and protects the zeros of the whole part:
        // "100.0000000" becomes "100.".
        std::size_t cut = fractionEnd;
        while (cut > point + 1 && result[cut - 1] == '0') --cut;
        result.erase(cut, fractionEnd - cut);
    }
    return (value < 0 ? "-" : "") + result;
}

SettingsStore& Settings() {
    static SettingsStore store;
    return store;
}

std::string& SettingsPath() {
    static std::string path;
    return path;
}

void LoadSettings() { Settings().Load(SettingsPath()); }

void SaveSettings() { Settings().Save(SettingsPath()); }
