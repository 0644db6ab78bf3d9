#include "panel/settings/settings_store.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "panel/protocol/numbers.h"

namespace {

constexpr std::size_t kMaxLine = 4095;  // longer lines end the load

}  // namespace

void SettingsStore::Insert(const std::string& section, const std::string& key, const std::string& value) {
    sections_[section].emplace(key, value);  // the first occurrence of a key wins
}

void SettingsStore::Parse(const std::string& content) {
    std::string current = "none";
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const bool lastLine = end == std::string::npos;
        if (lastLine) end = content.size();
        if (end - start > kMaxLine) break;
        const std::string line = content.substr(start, end - start);
        start = end + 1;

        if (!line.empty() && line[0] == '[') {
            current = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
        const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
        if (!key.empty() && !value.empty()) Insert(current, key, value);
    }
}

std::string SettingsStore::Serialise() const {
    std::string out;
    for (const auto& [name, keys] : sections_) {
        out += "[" + name + "]\n";
        for (const auto& [key, value] : keys) out += key + "=" + value + "\n";
    }
    return out;
}

void SettingsStore::Load(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return;
    std::string content;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    std::fclose(file);
    Parse(content);
}

void SettingsStore::Save(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return;
    const std::string content = Serialise();
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

int32_t SettingsStore::GetInt(const std::string& key, const std::string& section) {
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
}

void SettingsStore::SetDouble(double value, const std::string& section, const std::string& key) {
    sections_[section][key] = FormatSettingReal(value);
}

std::string FormatSettingReal(double value) {
    if (!std::isfinite(value)) return value != value ? "nan" : (value < 0 ? "-inf" : "inf");
    // %.9e gives d.ddddddddde±X: the ten significant digits, rounded, and the
    // exponent of the form d.ddd x 10^X; the form 0.ddd x 10^e has e = X + 1.
    char scientific[64];
    std::snprintf(scientific, sizeof scientific, "%.9e", std::fabs(value));
    std::string text = scientific;
    const std::size_t ePos = text.find('e');
    const int x = std::atoi(text.c_str() + ePos + 1);
    const int e = value == 0.0 ? 1 : x + 1;

    std::string result;
    if (e >= 0 && e <= 10) {
        char fixed[64];
        std::snprintf(fixed, sizeof fixed, "%.*f", 10 - e, std::fabs(value));
        result = fixed;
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
