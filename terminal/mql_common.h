#pragma once
// The functions, types and constants that MQL4 and MQL5 share, as the
// terminals declare them, for the expert advisors' shared .mqh files built as
// C++ (mql4_terminal.h and mql5_terminal.h include it). Behind them stands
// the terminal side of the paper broker (terminal/paper_broker.h): the
// journal, the global variables, the timer, the chart and the clock.
//
// Not part of the shared subset: this header may use anything C++ offers.
// It must not be included together with <windows.h>: Sleep and
// GetTickCount here are the terminal's, not the system's.
#include <string>

typedef std::string string;
typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
// The 64-bit unsigned number of both languages; the C library of Linux has its own "ulong" of that size.
#if defined(__linux__)
#include <sys/types.h>
#else
typedef unsigned long long ulong;
#endif
static_assert(sizeof(ulong) == 8, "MQL's ulong has 64 bits");
typedef long long datetime;
typedef unsigned int color;

#define clrNONE 0xFFFFFFFFu
#define CP_ACP 0
#define EMPTY_VALUE 0x7FFFFFFF

// OnInit results and OnDeinit reasons.
#define INIT_SUCCEEDED 0
#define INIT_FAILED 1
#define REASON_PROGRAM 0
#define REASON_REMOVE 1
#define REASON_CHARTCLOSE 4
#define REASON_ACCOUNT 6
#define REASON_INITFAILED 8

// Chart properties.
#define CHART_WINDOW_HANDLE 104

long long ChartGetInteger(long long chart_id, int prop_id, int sub_window = 0);

// Terminal global variables: numbers kept by the terminal across restarts.
datetime GlobalVariableSet(string name, double value);
double GlobalVariableGet(string name);
bool GlobalVariableCheck(string name);
bool GlobalVariableDel(string name);
bool GlobalVariableTemp(string name);
bool GlobalVariableSetOnCondition(string name, double value, double check_value);
void GlobalVariablesFlush();

// Journal, events, time.
void Print(string text);
void Alert(string text);
bool PlaySound(string filename);
bool EventSetMillisecondTimer(int milliseconds);
void EventKillTimer();
void ExpertRemove();
bool IsStopped();
void Sleep(int milliseconds);
uint GetTickCount();
ulong GetMicrosecondCount();

// Numbers and texts.
double NormalizeDouble(double value, int digits);
string DoubleToString(double value, int digits = 8);
string IntegerToString(long long number, int str_len = 0, ushort fill_symbol = ' ');
double StringToDouble(string value);
int StringToInteger(string value);
int StringLen(string text);
int StringFind(string text, string match, int start = 0);
string StringSubstr(string text, int start, int length = -1);
ushort StringGetCharacter(string text, int pos);
double MathAbs(double value);
double MathFloor(double value);
double MathCeil(double value);
double MathRound(double value);
double MathMax(double a, double b);
double MathMin(double a, double b);
double MathPow(double base, double exponent);

// Texts to and from single-byte arrays, as they cross to a library.
int MqlStringToChars(const string& text, uchar* array, int size, int start, int count);
string MqlCharsToString(const uchar* array, int size, int start, int count);

template <int N>
int StringToCharArray(const string& text, uchar (&array)[N], int start = 0, int count = -1, uint codepage = CP_ACP) {
    (void)codepage;
    return MqlStringToChars(text, array, N, start, count);
}

template <int N>
string CharArrayToString(const uchar (&array)[N], int start = 0, int count = -1, uint codepage = CP_ACP) {
    (void)codepage;
    return MqlCharsToString(array, N, start, count);
}

// For the converted expert advisor: its inputs by name, and its imported
// library functions (resolved where the host says; see mql4_imports).
bool MqlRegisterInput(const char* name, string& variable);
bool MqlRegisterInput(const char* name, int& variable);
bool MqlRegisterInput(const char* name, double& variable);
bool MqlRegisterInput(const char* name, bool& variable);
void* MqlImport(const char* library, const char* function);

// A quote that came in while a handler runs, if the host has one (see
// MqlSetRefreshRates in mql4_host.h): handed to the broker, then true. MQL4's
// RefreshRates and MQL5's SymbolInfoTick take it, as a terminal's would; MQL5's
// MarketBookGet too, since the host's book changes meanwhile as well.
bool MqlTakeHostQuote();

template <typename Function>
Function MqlImportAs(const char* library, const char* function) {
    return reinterpret_cast<Function>(MqlImport(library, function));
}
