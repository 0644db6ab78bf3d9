// The settings file as the panel finds it at start: any bytes. Checks:
// - the store holds what a plain reading of the lines gives (headers, "#"
//   comments, key lines split at their first "=", the first of a key wins,
//   an over-long line costs only itself);
// - saving and loading again gives the same store, and saving that gives
//   the same text: the file is stable from the first save on;
// - every pair taken is written back as the very line it was read from;
// - a value the panel writes with its real number form reads back as the
//   value, to the ten digits it keeps.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "panel/protocol/numbers.h"
#include "panel/settings/settings_store.h"

namespace {

constexpr std::size_t kMaxLine = 4095;

struct PlainReading {
    std::map<std::string, SettingsStore::Section> sections;
    std::vector<std::string> takenLines;  // the key lines whose pairs were taken
};

PlainReading ReadPlainly(const std::string& content) {
    PlainReading reading;
    std::string section = "none";
    bool sectionLost = false;  // under a header too long to read: its keys are dropped with it
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        if (line.size() > kMaxLine) {  // an over-long line costs only itself, and a header its keys
            if (line[0] == '[') sectionLost = true;
            continue;
        }
        if (!line.empty() && line[0] == '[') {
            section = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
            sectionLost = false;
            continue;
        }
        if (line.empty() || line[0] == '#' || sectionLost) continue;
        const std::size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
        if (key.empty() || value.empty()) continue;
        if (!reading.sections[section].emplace(key, value).second) continue;  // the first of a key wins
        reading.takenLines.push_back(line);
    }
    return reading;
}

std::string ShowStore(const SettingsStore& store) {
    std::string text;
    for (const auto& [name, keys] : store.Sections()) {
        text += "[" + Show(name) + "]";
        for (const auto& [key, value] : keys) text += " " + Show(key) + "=" + Show(value);
        text += " ";
    }
    return text.substr(0, 2000);
}

void CheckRealForm(const uint8_t* data, size_t size) {
    if (size < sizeof(double)) return;
    double value;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value) || std::fabs(value) >= 1e308) return;  // ten digits of the largest round past it
    const std::string text = FormatSettingReal(value);
    const double back = ReadReal(text);
    FUZZ_CHECK(std::fabs(back - value) <= 5.000001e-10 * std::fabs(value) + 1e-300,
               Show(value) + " written as " + Show(text) + " reads back as " + Show(back));
    FUZZ_CHECK(text.find_first_of(",\n") == std::string::npos && text.find('.') != std::string::npos,
               "real form " + Show(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckRealForm(data, size);
    const std::string content(reinterpret_cast<const char*>(data), size);
    SettingsStore store;
    store.Parse(content);
    const PlainReading reading = ReadPlainly(content);

    for (const auto& [name, keys] : store.Sections())
        for (const auto& [key, value] : keys)
            FUZZ_CHECK(!key.empty() && !value.empty() && key[0] != '[' && key[0] != '#' &&
                           (name + key + value).find('\n') == std::string::npos && key.find('=') == std::string::npos,
                       "pair " + Show(key) + "=" + Show(value) + " in " + Show(name));
    FUZZ_CHECK(store.Sections() == reading.sections, "loaded " + ShowStore(store));

    const std::string saved = store.Serialise();
    std::set<std::string> savedLines;
    for (std::size_t start = 0; start < saved.size();) {
        const std::size_t end = saved.find('\n', start);
        savedLines.insert(saved.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : reading.takenLines) {
        FUZZ_CHECK(savedLines.count(line) == 1, "line " + Show(line.substr(0, 200)) + " not written back");
    }

    SettingsStore reloaded;
    reloaded.Parse(saved);
    FUZZ_CHECK(reloaded.Sections() == store.Sections(), "reloaded " + ShowStore(reloaded) + " saved from " + ShowStore(store));
    FUZZ_CHECK(reloaded.Serialise() == saved, "second save differs from the first");
    return 0;
}
