#pragma once
// The terminal's own functions, types and constants that the expert
// advisor's shared .mqh files use, with the terminal's signatures, so that
// the same files build as C++. Behind them stands the paper broker
// (terminal/paper_broker.h): whoever runs the logic installs one first.
//
// Not part of the shared subset: this header may use anything C++ offers.
// It must not be included together with <windows.h>: Sleep and
// GetTickCount here are the terminal's, not the system's.
#include <string>

#include "terminal/mql4_host.h"
#include "terminal/mql_common.h"

// Trade operations.
#define OP_BUY 0
#define OP_SELL 1
#define OP_BUYLIMIT 2
#define OP_SELLLIMIT 3
#define OP_BUYSTOP 4
#define OP_SELLSTOP 5

// OrderSelect.
#define SELECT_BY_POS 0
#define SELECT_BY_TICKET 1
#define MODE_TRADES 0
#define MODE_HISTORY 1

// MarketInfo.
#define MODE_BID 9
#define MODE_ASK 10
#define MODE_POINT 11
#define MODE_DIGITS 12
#define MODE_SPREAD 13
#define MODE_STOPLEVEL 14
#define MODE_LOTSIZE 15
#define MODE_MINLOT 23
#define MODE_LOTSTEP 24
#define MODE_MAXLOT 25
#define MODE_TICKSIZE 17
#define MODE_TRADEALLOWED 22
#define MODE_FREEZELEVEL 33

// SymbolInfoInteger.
#define SYMBOL_TRADE_EXEMODE 33
#define SYMBOL_TRADE_EXECUTION_REQUEST 0
#define SYMBOL_TRADE_EXECUTION_INSTANT 1
#define SYMBOL_TRADE_EXECUTION_MARKET 2
#define SYMBOL_TRADE_EXECUTION_EXCHANGE 3

// Error codes of GetLastError.
#define ERR_NO_ERROR 0
#define ERR_NO_RESULT 1
#define ERR_COMMON_ERROR 2
#define ERR_INVALID_TRADE_PARAMETERS 3
#define ERR_SERVER_BUSY 4
#define ERR_NO_CONNECTION 6
#define ERR_TOO_FREQUENT_REQUESTS 8
#define ERR_TRADE_TIMEOUT 128
#define ERR_INVALID_PRICE 129
#define ERR_INVALID_STOPS 130
#define ERR_INVALID_TRADE_VOLUME 131
#define ERR_MARKET_CLOSED 132
#define ERR_TRADE_DISABLED 133
#define ERR_NOT_ENOUGH_MONEY 134
#define ERR_PRICE_CHANGED 135
#define ERR_OFF_QUOTES 136
#define ERR_BROKER_BUSY 137
#define ERR_REQUOTE 138
#define ERR_TOO_MANY_REQUESTS 141
#define ERR_TRADE_MODIFY_DENIED 145
#define ERR_TRADE_CONTEXT_BUSY 146
#define ERR_TRADE_TOO_MANY_ORDERS 148
#define ERR_TRADE_HEDGE_PROHIBITED 149
#define ERR_TRADE_PROHIBITED_BY_FIFO 150
#define ERR_TRADE_NOT_ALLOWED 4109
#define ERR_INVALID_TICKET 4108
#define ERR_UNKNOWN_SYMBOL 4106
#define ERR_GLOBAL_VARIABLE_NOT_FOUND 4058

// Trading.
int OrderSend(string symbol, int cmd, double volume, double price, int slippage, double stoploss, double takeprofit,
              string comment = "", int magic = 0, datetime expiration = 0, color arrow_color = clrNONE);
bool OrderSelect(int index, int select, int pool = MODE_TRADES);
bool OrderClose(int ticket, double lots, double price, int slippage, color arrow_color = clrNONE);
bool OrderModify(int ticket, double price, double stoploss, double takeprofit, datetime expiration,
                 color arrow_color = clrNONE);
bool OrderDelete(int ticket, color arrow_color = clrNONE);
int OrdersTotal();
int OrdersHistoryTotal();
int OrderTicket();
int OrderType();
double OrderLots();
double OrderOpenPrice();
double OrderClosePrice();
double OrderStopLoss();
double OrderTakeProfit();
double OrderProfit();
double OrderSwap();
double OrderCommission();
int OrderMagicNumber();
string OrderSymbol();
string OrderComment();
datetime OrderOpenTime();
datetime OrderCloseTime();
int GetLastError();
bool IsTradeContextBusy();
bool IsTradeAllowed();
bool IsConnected();
// True when newer quotes came in since the handler started (or since the last
// call) and are now what MarketInfo reports; the host says (see mql4_host.h).
bool RefreshRates();

// Market and account.
double MarketInfo(string symbol, int type);
double AccountBalance();
double AccountEquity();
int AccountNumber();
long long SymbolInfoInteger(string name, int prop_id);
string Symbol();
int Digits();
double Point();
