#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

// The panel's settings: sections of key = value texts behind "quorv.cfg".
// Names, keys and values are byte strings, compared byte by byte (unsigned),
// never trimmed. Only the window thread uses the store.
class SettingsStore {
public:
    using Section = std::map<std::string, std::string>;

    // The file format, without the file: what Load reads and Save writes.
    // Lines end with "\n"; Windows text mode turns that into CR LF. A line
    // over kMaxLine characters is dropped, alone: the lines after it count.
    static constexpr std::size_t kMaxLine = 4095;
    void Parse(const std::string& content);
    std::string Serialise() const;

    // Reads `path` into the store line by line, holding at most one line of
    // kMaxLine characters; a file that cannot be opened leaves the store as it is.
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
    // Where the lines read so far leave the next key line.
    struct ReadingState {
        std::string section = "none";
        bool sectionLost = false;  // after an over-long header: its keys have no section to go to
    };
    // One line of at most kMaxLine characters, without its line feed.
    void ReadLine(const std::string& line, ReadingState& state);
    // An over-long line, of which only the first character matters.
    static void DropLine(char first, ReadingState& state);

    std::map<std::string, Section> sections_;  // std::string compares as unsigned bytes
    // Keys that came from a line without "=" (key and value the whole line)
    // and still hold that value: saved back as the line they were.
    std::set<std::pair<std::string, std::string>> bareLines_;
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
