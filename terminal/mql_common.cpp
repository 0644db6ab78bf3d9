// The terminal functions both terminals share (mql_common.h), on the terminal
// side of the current paper broker: journal, global variables, timer, clock,
// chart, texts and numbers, and the converted expert advisor's inputs.
#include "terminal/mql_common.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <map>

#include "panel/protocol/numbers.h"
#include "terminal/mql4_host.h"
#include "terminal/paper_broker.h"

// Chart id and sub-window are ignored, since the paper terminal has one chart. A property other
// than the window handle reads as 0.
long long ChartGetInteger(long long, int prop_id, int) {
    return prop_id == CHART_WINDOW_HANDLE ? CurrentBroker().ChartHandle() : 0;
}

// Names run from 1 to 63 characters; a name outside that stores nothing and gives 0. The 1 on
// success only means "not zero": it is not a time, although the return type is datetime.
datetime GlobalVariableSet(string name, double value) {
    if (name.empty() || name.size() > 63) return 0;
    CurrentBroker().Globals()[name] = value;
    return 1;
}
// Looks the name up with find, since operator[] would create the variable on a mere read. A
// missing one reads as 0, just like a stored 0; GlobalVariableCheck tells the two apart.
double GlobalVariableGet(string name) {
    const auto& globals = CurrentBroker().Globals();
    const auto found = globals.find(name);
    return found == globals.end() ? 0 : found->second;
}
bool GlobalVariableCheck(string name) { return CurrentBroker().Globals().count(name) != 0; }
bool GlobalVariableDel(string name) { return CurrentBroker().Globals().erase(name) != 0; }
// The paper terminal keeps every global for its session only: a temporary one is an ordinary one.
bool GlobalVariableTemp(string name) {
    if (name.empty() || name.size() > 63) return false;
    // emplace leaves an existing variable and its value alone, so asking again for a name already
    // in use does not reset it.
    CurrentBroker().Globals().emplace(name, 0.0);
    return true;
}
// Compare and set, usable as a lock: with the variable at 0, a first call (name, 1, 0) stores 1
// and gives true, a second finds 1 and gives false. The comparison is exact, and a missing
// variable is not created, so it has to be set beforehand.
bool GlobalVariableSetOnCondition(string name, double value, double check_value) {
    auto& globals = CurrentBroker().Globals();
    const auto found = globals.find(name);
    if (found == globals.end() || found->second != check_value) return false;
    found->second = value;
    return true;
}
void GlobalVariablesFlush() { CurrentBroker().GlobalsFlushed(); }

void Print(string text) { CurrentBroker().Print(text); }
void Alert(string text) { CurrentBroker().Alert(text); }
bool PlaySound(string filename) {
    CurrentBroker().PlaySound(filename);
    return true;
}
// The broker gets the interval even when it is 0 or below, the value 0 being what EventKillTimer
// passes; the result then says that no timer was started.
bool EventSetMillisecondTimer(int milliseconds) {
    CurrentBroker().SetTimer(milliseconds);
    return milliseconds > 0;
}
void EventKillTimer() { CurrentBroker().SetTimer(0); }
// Only raises the request, which IsStopped then reports; the calling code runs on and has to
// return by itself.
void ExpertRemove() { CurrentBroker().RequestRemove(); }
bool IsStopped() { return CurrentBroker().RemoveRequested(); }
void Sleep(int milliseconds) { CurrentBroker().Sleep(milliseconds); }
uint GetTickCount() { return CurrentBroker().TickCount(); }
ulong GetMicrosecondCount() {
    // Fixed at the first call, which therefore gives about 0: use differences between two
    // readings. This is real time, so the broker's virtual sleeps do not move it, unlike
    // GetTickCount.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<ulong>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

double NormalizeDouble(double value, int digits) {
    if (!std::isfinite(value)) return value;
    // Digits outside 0 to 8 are pulled to the nearer end. With 3 digits 1.23456 becomes 1234.56,
    // rounds to 1235 and gives 1.235; halves round away from zero.
    const double scale = std::pow(10.0, std::clamp(digits, 0, 8));
    return std::round(value * scale) / scale;
}
string DoubleToString(double value, int digits) { return FormatFixed(value, std::clamp(digits, 0, 16)); }
string IntegerToString(long long number, int str_len, ushort fill_symbol) {
    string text = std::to_string(number);
    // Pads on the left up to str_len, so 42 with length 5 and fill '0' gives "00042". A longer
    // number is left whole, not cut.
    if (str_len > static_cast<int>(text.size())) text.insert(0, static_cast<std::size_t>(str_len) - text.size(), static_cast<char>(fill_symbol));
    return text;
}
double StringToDouble(string value) { return ReadReal(value); }
int StringToInteger(string value) { return ReadInt(value); }
int StringLen(string text) { return static_cast<int>(text.size()); }
int StringFind(string text, string match, int start) {
    // A start equal to the length is still a valid position, where nothing but an empty match can
    // be found.
    if (start < 0 || start > static_cast<int>(text.size())) return -1;
    const auto at = text.find(match, static_cast<std::size_t>(start));
    return at == string::npos ? -1 : static_cast<int>(at);
}
// As MQL4's: a length of 0 or below means the rest of the text.
string StringSubstr(string text, int start, int length) {
    if (start < 0 || start >= static_cast<int>(text.size())) return "";
    return length <= 0 ? text.substr(static_cast<std::size_t>(start))
                      : text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}
ushort StringGetCharacter(string text, int pos) {
    if (pos < 0 || pos >= static_cast<int>(text.size())) return 0;
    // The cast through uchar keeps bytes above 127 positive: 0xE9 gives 233, where a signed char
    // would widen to 65513.
    return static_cast<uchar>(text[static_cast<std::size_t>(pos)]);
}
double MathAbs(double value) { return std::fabs(value); }
double MathFloor(double value) { return std::floor(value); }
double MathCeil(double value) { return std::ceil(value); }
double MathRound(double value) { return std::round(value); }
double MathMax(double a, double b) { return std::max(a, b); }
double MathMin(double a, double b) { return std::min(a, b); }
double MathPow(double base, double exponent) { return std::pow(base, exponent); }

// As the terminal does: the text from `start`, `count` characters of it (-1:
// all and the terminating zero), cut to the array; the number of elements written.
int MqlStringToChars(const string& text, uchar* array, int size, int start, int count) {
    // `start` is a position in the array; the text itself is read from its first character. "abc"
    // into 8 elements at start 2 with count -1 fills elements 2 to 5, the last with the zero, and
    // returns 4.
    if (start < 0 || start >= size) return 0;
    const int available = size - start;
    int wanted = count < 0 ? static_cast<int>(text.size()) + 1 : std::min(count, static_cast<int>(text.size()));
    // The cut to the array may drop the terminating zero, and a count of 0 or more adds none.
    // Readers must therefore go by the returned number or by the array's size, as MqlCharsToString
    // does.
    wanted = std::min(wanted, available);
    for (int i = 0; i < wanted; ++i)
        array[start + i] = i < static_cast<int>(text.size()) ? static_cast<uchar>(text[static_cast<std::size_t>(i)]) : 0;
    return wanted;
}

string MqlCharsToString(const uchar* array, int size, int start, int count) {
    if (start < 0 || start >= size) return "";
    const int end = count < 0 ? size : std::min(size, start + count);
    string text;
    // Stops at the first zero even inside `count`, so a fixed-size buffer yields just its text;
    // without a zero the end bound stops it.
    for (int i = start; i < end && array[i] != 0; ++i) text += static_cast<char>(array[i]);
    return text;
}

namespace {

// Where one registered input lives. The pointers are not owned: the variables must outlive the
// last MqlSetInput. Registering sets the pointer of the variable's type, and the others stay null.
struct InputSlot {
    string* text = nullptr;
    int* integer = nullptr;
    double* real = nullptr;
    bool* flag = nullptr;
};

std::map<string, InputSlot>& Inputs() {
    // Local to the function, so the map exists by the first registration even if that runs in
    // another file's static initialiser.
    static std::map<string, InputSlot> inputs;
    return inputs;
}

}  // namespace

namespace {

std::function<bool()>& RefreshHook() {
    static std::function<bool()> refresh;
    return refresh;
}

}  // namespace

// Replaces the earlier hook; an empty function takes it away, after which MqlTakeHostQuote gives
// false.
void MqlSetRefreshRates(std::function<bool()> refresh) { RefreshHook() = std::move(refresh); }
// Without a host's hook quotes change only between handlers: none is newer.
bool MqlTakeHostQuote() { return RefreshHook() ? RefreshHook()() : false; }

bool MqlRegisterInput(const char* name, string& variable) { return Inputs()[name].text = &variable, true; }
bool MqlRegisterInput(const char* name, int& variable) { return Inputs()[name].integer = &variable, true; }
bool MqlRegisterInput(const char* name, double& variable) { return Inputs()[name].real = &variable, true; }
bool MqlRegisterInput(const char* name, bool& variable) { return Inputs()[name].flag = &variable, true; }

// Converts the text to the type the input was registered with. An unknown name gives false and
// changes nothing.
bool MqlSetInput(const string& name, const string& value) {
    const auto found = Inputs().find(name);
    if (found == Inputs().end()) return false;
    const InputSlot& slot = found->second;
    if (slot.text) *slot.text = value;
    if (slot.integer) *slot.integer = ReadInt(value);
    if (slot.real) *slot.real = ReadReal(value);
    // Only "true" and "1" switch a flag on; other texts, "TRUE" among them, switch it off.
    if (slot.flag) *slot.flag = value == "true" || value == "1";
    return true;
}
