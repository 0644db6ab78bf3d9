#pragma once
#include <cstdint>
#include <map>
#include <string>

// The panel's settings: sections of key = value texts behind "quorv.cfg".
// Names, keys and values are byte strings, compared byte by byte (unsigned),
// never trimmed. Only the window thread uses the store.
class SettingsStore {
public:
    using Section = std::map<std::string, std::string>;

    // The file format, without the file: what Load reads and Save writes.
    // Lines end with "\n"; Windows text mode turns that into CR LF.
    void Parse(const std::string& content);
    std::string Serialise() const;

    // Reads `path` into the store; a file that cannot be opened leaves it as it is.
    void Load(const std::string& path);
    // Replaces `path` with the whole store; nothing is written when it cannot be opened.
    void Save(const std::string& path) const;

    // Getters take the key first, setters the section first. A getter adds
    // the section, empty, when it is missing; a missing key reads as 0.
    int32_t GetInt(const std::string& key, const std::string& section);
    double GetDouble(const std::string& key, const std::string& section);
    void SetInt(int32_t value, const std::string& section, const std::string& key);
    void SetDouble(double value, const std::string& section, const std::string& key);

    const std::map<std::string, Section>& Sections() const { return sections_; }

private:
    void Insert(const std::string& section, const std::string& key, const std::string& value);

    std::map<std::string, Section> sections_;  // std::string compares as unsigned bytes
};

// The real number form of stored values: 10 significant digits, fixed
// notation for exponents 0 to 10, else d.ddde+NNN; zeros at the end of the
// fraction go, the point stays ("1.", "0.1", "1.e-002").
std::string FormatSettingReal(double value);

// The process-wide store and the path of its file ("quorv.cfg" once the
// program has started), as the panel uses them.
SettingsStore& Settings();
std::string& SettingsPath();
void LoadSettings();
void SaveSettings();
