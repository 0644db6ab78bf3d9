#pragma once
// The MetaTrader 5 terminal's own functions, types and constants that the
// MQL5 expert advisor's .mqh files and QuorvexPanel.mq5 use, with the
// terminal's signatures, so that the same files build as C++. Behind them
// stands the MetaTrader 5 paper broker (terminal/paper_broker5.h) for trading,
// and the paper terminal (terminal/paper_broker.h) for the journal, global
// variables, timer, chart and clock: whoever runs the logic installs both.
//
// Not part of the shared subset: this header may use anything C++ offers.
// The values of the constants are this stand-in's; MQL5 code uses their names.
#include <type_traits>
#include <vector>

#include "terminal/mql_common.h"


// Trade request actions.
#define TRADE_ACTION_DEAL 1
#define TRADE_ACTION_PENDING 5
#define TRADE_ACTION_SLTP 6
#define TRADE_ACTION_MODIFY 7
#define TRADE_ACTION_REMOVE 8

// Order kinds (numbered as MQL4's OP_ for the first six).
#define ORDER_TYPE_BUY 0
#define ORDER_TYPE_SELL 1
#define ORDER_TYPE_BUY_LIMIT 2
#define ORDER_TYPE_SELL_LIMIT 3
#define ORDER_TYPE_BUY_STOP 4
#define ORDER_TYPE_SELL_STOP 5
#define ORDER_TYPE_BUY_STOP_LIMIT 6
#define ORDER_TYPE_SELL_STOP_LIMIT 7
#define ORDER_FILLING_FOK 0
#define ORDER_FILLING_IOC 1
#define ORDER_FILLING_RETURN 2
#define ORDER_TIME_GTC 0
#define POSITION_TYPE_BUY 0
#define POSITION_TYPE_SELL 1
#define DEAL_TYPE_BUY 0
#define DEAL_TYPE_SELL 1
#define DEAL_TYPE_BALANCE 2
#define DEAL_TYPE_CREDIT 3
#define DEAL_ENTRY_IN 0
#define DEAL_ENTRY_OUT 1
#define DEAL_ENTRY_INOUT 2
#define DEAL_ENTRY_OUT_BY 3

// Symbol properties and their flags.
#define SYMBOL_BID 1
#define SYMBOL_ASK 2
#define SYMBOL_POINT 3
#define SYMBOL_DIGITS 4
#define SYMBOL_TRADE_STOPS_LEVEL 5
#define SYMBOL_TRADE_FREEZE_LEVEL 6
#define SYMBOL_VOLUME_MIN 7
#define SYMBOL_VOLUME_MAX 8
#define SYMBOL_VOLUME_STEP 9
#define SYMBOL_TRADE_TICK_SIZE 10
#define SYMBOL_TRADE_EXEMODE 11
#define SYMBOL_FILLING_MODE 12
#define SYMBOL_ORDER_MODE 13
#define SYMBOL_TRADE_CONTRACT_SIZE 14
#define SYMBOL_TICKS_BOOKDEPTH 15
#define SYMBOL_TRADE_EXECUTION_REQUEST 0
#define SYMBOL_TRADE_EXECUTION_INSTANT 1
#define SYMBOL_TRADE_EXECUTION_MARKET 2
#define SYMBOL_TRADE_EXECUTION_EXCHANGE 3
#define SYMBOL_FILLING_FOK 1
#define SYMBOL_FILLING_IOC 2
#define SYMBOL_ORDER_MARKET 1
#define SYMBOL_ORDER_LIMIT 2
#define SYMBOL_ORDER_STOP 4
#define SYMBOL_ORDER_STOP_LIMIT 8
#define SYMBOL_ORDER_SL 16
#define SYMBOL_ORDER_TP 32

// Account, terminal and program properties.
#define ACCOUNT_LOGIN 1
#define ACCOUNT_MARGIN_MODE 2
#define ACCOUNT_BALANCE 3
#define ACCOUNT_EQUITY 4
#define ACCOUNT_CREDIT 5
#define ACCOUNT_MARGIN_MODE_RETAIL_NETTING 0
#define ACCOUNT_MARGIN_MODE_EXCHANGE 1
#define ACCOUNT_MARGIN_MODE_RETAIL_HEDGING 2
#define TERMINAL_CONNECTED 1
#define TERMINAL_TRADE_ALLOWED 2
#define MQL_TRADE_ALLOWED 1

// Position, order and deal properties.
#define POSITION_TICKET 1
#define POSITION_TYPE 2
#define POSITION_MAGIC 3
#define POSITION_TIME 4
#define POSITION_VOLUME 5
#define POSITION_PRICE_OPEN 6
#define POSITION_SL 7
#define POSITION_TP 8
#define POSITION_PROFIT 9
#define POSITION_SWAP 10
#define POSITION_SYMBOL 11
#define POSITION_COMMENT 12
#define ORDER_TICKET 1
#define ORDER_TYPE 2
#define ORDER_MAGIC 3
#define ORDER_TIME_SETUP 4
#define ORDER_VOLUME_CURRENT 5
#define ORDER_PRICE_OPEN 6
#define ORDER_SL 7
#define ORDER_TP 8
#define ORDER_PRICE_STOPLIMIT 9
#define ORDER_SYMBOL 11
#define ORDER_COMMENT 12
#define DEAL_TICKET 1
#define DEAL_TYPE 2
#define DEAL_MAGIC 3
#define DEAL_TIME 4
#define DEAL_VOLUME 5
#define DEAL_PRICE 6
#define DEAL_ORDER 7
#define DEAL_POSITION_ID 8
#define DEAL_PROFIT 9
#define DEAL_ENTRY 10
#define DEAL_SYMBOL 11
#define DEAL_COMMISSION 12
#define DEAL_SWAP 13

// Trade server return codes.
#define TRADE_RETCODE_REQUOTE 10004
#define TRADE_RETCODE_REJECT 10006
#define TRADE_RETCODE_CANCEL 10007
#define TRADE_RETCODE_PLACED 10008
#define TRADE_RETCODE_DONE 10009
#define TRADE_RETCODE_DONE_PARTIAL 10010
#define TRADE_RETCODE_ERROR 10011
#define TRADE_RETCODE_TIMEOUT 10012
#define TRADE_RETCODE_INVALID 10013
#define TRADE_RETCODE_INVALID_VOLUME 10014
#define TRADE_RETCODE_INVALID_PRICE 10015
#define TRADE_RETCODE_INVALID_STOPS 10016
#define TRADE_RETCODE_TRADE_DISABLED 10017
#define TRADE_RETCODE_MARKET_CLOSED 10018
#define TRADE_RETCODE_NO_MONEY 10019
#define TRADE_RETCODE_PRICE_CHANGED 10020
#define TRADE_RETCODE_PRICE_OFF 10021
#define TRADE_RETCODE_TOO_MANY_REQUESTS 10024
#define TRADE_RETCODE_NO_CHANGES 10025
#define TRADE_RETCODE_SERVER_DISABLES_AT 10026
#define TRADE_RETCODE_CLIENT_DISABLES_AT 10027
#define TRADE_RETCODE_LOCKED 10028
#define TRADE_RETCODE_FROZEN 10029
#define TRADE_RETCODE_INVALID_FILL 10030
#define TRADE_RETCODE_CONNECTION 10031
#define TRADE_RETCODE_LIMIT_ORDERS 10033
#define TRADE_RETCODE_INVALID_ORDER 10035
#define TRADE_RETCODE_POSITION_CLOSED 10036

// MQL5's enumerations of the request's fields; the .mqh files cast an int to them.
typedef int ENUM_TRADE_REQUEST_ACTIONS;
typedef int ENUM_ORDER_TYPE;
typedef int ENUM_ORDER_TYPE_FILLING;
typedef int ENUM_ORDER_TYPE_TIME;

struct MqlTradeRequest {
    ENUM_TRADE_REQUEST_ACTIONS action;
    ulong magic;
    ulong order;
    string symbol;
    double volume;
    double price;
    double stoplimit;
    double sl;
    double tp;
    ulong deviation;
    ENUM_ORDER_TYPE type;
    ENUM_ORDER_TYPE_FILLING type_filling;
    ENUM_ORDER_TYPE_TIME type_time;
    datetime expiration;
    string comment;
    ulong position;
    ulong position_by;
};

struct MqlTradeResult {
    uint retcode;
    ulong deal;
    ulong order;
    double volume;
    double price;
    double bid;
    double ask;
    string comment;
    uint request_id;
    int retcode_external;
};

// A symbol's current prices and when they came, as SymbolInfoTick fills them.
struct MqlTick {
    datetime time;
    double bid;
    double ask;
    double last;
    ulong volume;
    long long time_msc;
    uint flags;
    double volume_real;
};

// Market depth: one record of a symbol's book.
#define BOOK_TYPE_SELL 1
#define BOOK_TYPE_BUY 2
#define BOOK_TYPE_SELL_MARKET 3
#define BOOK_TYPE_BUY_MARKET 4
typedef int ENUM_BOOK_TYPE;
struct MqlBookInfo {
    ENUM_BOOK_TYPE type;
    double price;
    long long volume;
    double volume_real;
};

// An MQL5 array declared without a size ("MqlBookInfo book[];"), as
// terminal/mq5_to_cpp.sh writes it: the terminal sizes it.
template <typename T>
using MqlArray = std::vector<T>;
template <typename T>
int ArraySize(const MqlArray<T>& array) {
    return static_cast<int>(array.size());
}

// An input of an enumeration of the expert advisor's own, settable by its number.
template <typename Enum, typename = typename std::enable_if<std::is_enum<Enum>::value>::type>
bool MqlRegisterInput(const char* name, Enum& variable) {
    static_assert(sizeof(Enum) == sizeof(int), "an input enumeration is stored as an int");
    return MqlRegisterInput(name, reinterpret_cast<int&>(variable));
}

// Trading.
bool OrderSend(MqlTradeRequest& request, MqlTradeResult& result);
int PositionsTotal();
ulong PositionGetTicket(int index);
bool PositionSelectByTicket(ulong ticket);
bool PositionSelect(string symbol);
long long PositionGetInteger(int property);
double PositionGetDouble(int property);
string PositionGetString(int property);
int OrdersTotal();
ulong OrderGetTicket(int index);
bool OrderSelect(ulong ticket);
long long OrderGetInteger(int property);
double OrderGetDouble(int property);
string OrderGetString(int property);
bool HistorySelect(datetime from, datetime to);
int HistoryDealsTotal();
ulong HistoryDealGetTicket(int index);
long long HistoryDealGetInteger(ulong ticket, int property);
double HistoryDealGetDouble(ulong ticket, int property);
string HistoryDealGetString(ulong ticket, int property);
int GetLastError();
void ResetLastError();
datetime TimeCurrent();

// Market, account, terminal.
double SymbolInfoDouble(string name, int property);
bool SymbolInfoTick(string name, MqlTick& tick);
long long SymbolInfoInteger(string name, int property);
double AccountInfoDouble(int property);
long long AccountInfoInteger(int property);
int TerminalInfoInteger(int property);
int MQLInfoInteger(int property);
string Symbol();
int Digits();
double Point();

// Market depth, on the stand-in's books (terminal/mql5_book.h).
bool MarketBookAdd(string symbol);
bool MarketBookRelease(string symbol);
bool MarketBookGet(string symbol, MqlArray<MqlBookInfo>& book);

// Clears a structure, as the terminal's ZeroMemory does for its request and result.
void ZeroMemory(MqlTradeRequest& request);
void ZeroMemory(MqlTradeResult& result);
