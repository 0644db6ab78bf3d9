// What the shared logic asks of the MetaTrader 5 terminal: the symbol's
// prices and trading terms, the account, the connection, the texts of the
// trade server's return codes, and the deposits and withdrawals of its
// history. MetaTrader 4's answers to the same questions are in qp4_terminal.mqh.

double QpBid(string symbol)
{
   return SymbolInfoDouble(symbol, SYMBOL_BID);
}

double QpAsk(string symbol)
{
   return SymbolInfoDouble(symbol, SYMBOL_ASK);
}

double QpPoint(string symbol)
{
   return SymbolInfoDouble(symbol, SYMBOL_POINT);
}

int QpDigits(string symbol)
{
   return (int)SymbolInfoInteger(symbol, SYMBOL_DIGITS);
}

// Prices step by the tick size, which some symbols have larger than a point.
double QpTickSize(string symbol)
{
   double tick = SymbolInfoDouble(symbol, SYMBOL_TRADE_TICK_SIZE);
   double point = QpPoint(symbol);
   return tick > point ? tick : point;
}

// Points.
double QpStopLevel(string symbol)
{
   return (double)SymbolInfoInteger(symbol, SYMBOL_TRADE_STOPS_LEVEL);
}

// Points.
double QpFreezeLevel(string symbol)
{
   return (double)SymbolInfoInteger(symbol, SYMBOL_TRADE_FREEZE_LEVEL);
}

double QpMinLot(string symbol)
{
   return SymbolInfoDouble(symbol, SYMBOL_VOLUME_MIN);
}

double QpLotStep(string symbol)
{
   return SymbolInfoDouble(symbol, SYMBOL_VOLUME_STEP);
}

double QpBalance()
{
   return AccountInfoDouble(ACCOUNT_BALANCE);
}

double QpEquity()
{
   return AccountInfoDouble(ACCOUNT_EQUITY);
}

int QpAccountNumber()
{
   return (int)AccountInfoInteger(ACCOUNT_LOGIN);
}

bool QpConnected()
{
   return TerminalInfoInteger(TERMINAL_CONNECTED) != 0;
}

// A hedging account keeps every deal's position apart; a netting one holds
// one position per symbol that deals add to, reduce or turn.
bool QpHedging()
{
   return AccountInfoInteger(ACCOUNT_MARGIN_MODE) == ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
}

string QpErrorName(int error)
{
   if(error == TRADE_RETCODE_REQUOTE)
      return "requote";
   if(error == TRADE_RETCODE_REJECT)
      return "request rejected";
   if(error == TRADE_RETCODE_CANCEL)
      return "request canceled by the trader";
   if(error == TRADE_RETCODE_ERROR)
      return "request processing error";
   if(error == TRADE_RETCODE_TIMEOUT)
      return "request timed out";
   if(error == TRADE_RETCODE_INVALID)
      return "invalid request";
   if(error == TRADE_RETCODE_INVALID_VOLUME)
      return "invalid volume";
   if(error == TRADE_RETCODE_INVALID_PRICE)
      return "invalid price";
   if(error == TRADE_RETCODE_INVALID_STOPS)
      return "invalid stops";
   if(error == TRADE_RETCODE_TRADE_DISABLED)
      return "trade disabled";
   if(error == TRADE_RETCODE_MARKET_CLOSED)
      return "market closed";
   if(error == TRADE_RETCODE_NO_MONEY)
      return "not enough money";
   if(error == TRADE_RETCODE_PRICE_CHANGED)
      return "price changed";
   if(error == TRADE_RETCODE_PRICE_OFF)
      return "off quotes";
   if(error == TRADE_RETCODE_TOO_MANY_REQUESTS)
      return "too many requests";
   if(error == TRADE_RETCODE_NO_CHANGES)
      return "no changes";
   if(error == TRADE_RETCODE_SERVER_DISABLES_AT)
      return "automated trading is disabled by the server";
   if(error == TRADE_RETCODE_CLIENT_DISABLES_AT)
      return "automated trading is not allowed in the terminal";
   if(error == TRADE_RETCODE_LOCKED)
      return "request locked for processing";
   if(error == TRADE_RETCODE_FROZEN)
      return "too close to the market to change (freeze level)";
   if(error == TRADE_RETCODE_INVALID_FILL)
      return "filling mode not allowed for the symbol";
   if(error == TRADE_RETCODE_CONNECTION)
      return "no connection with the trade server";
   if(error == TRADE_RETCODE_LIMIT_ORDERS)
      return "too many pending orders";
   if(error == TRADE_RETCODE_INVALID_ORDER)
      return "order type not allowed for the symbol";
   if(error == TRADE_RETCODE_POSITION_CLOSED)
      return "the position is closed already";
   return "";
}

string QpErrorText(int error)
{
   string name = QpErrorName(error);
   if(name == "")
      return "return code " + IntegerToString(error);
   return name + " (" + IntegerToString(error) + ")";
}

// How long the history is still looked through after the balance or the
// credit moved, in case its deal shows there later than in the account.
#define QP_BALANCE_SETTLE_MS 5000

// The deposits and withdrawals (balance and credit deals of the account
// history) since the last call, summed; those seen are remembered. This runs
// on every tick, and selecting the history costs as much as the account is
// old: it is looked through only for a while after the balance or the credit
// moved (an operation booked with an older time, while the terminal was
// offline, moves them as well).
double QpBalanceOperations(QpState &s)
{
   double sum = 0;
   QP_TICKET latest = s.balanceTicket;
   string seen = DoubleToString(AccountInfoDouble(ACCOUNT_BALANCE), 8) + "/" +
                 DoubleToString(AccountInfoDouble(ACCOUNT_CREDIT), 8);
   if(seen != s.balanceSeen)
   {
      s.balanceSeen = seen;
      s.balanceLookUntil = GetTickCount() + QP_BALANCE_SETTLE_MS;
      if(s.balanceLookUntil == 0)
         s.balanceLookUntil = 1;
   }
   else if(s.balanceLookUntil == 0 || (int)(GetTickCount() - s.balanceLookUntil) >= 0)
   {
      s.balanceLookUntil = 0;
      return 0;
   }
   if(!HistorySelect(0, TimeCurrent() + 86400))
      return 0;
   for(int i = HistoryDealsTotal() - 1; i >= 0; i--)
   {
      QP_TICKET deal = HistoryDealGetTicket(i);
      int type = (int)HistoryDealGetInteger(deal, DEAL_TYPE);
      if((type != DEAL_TYPE_BALANCE && type != DEAL_TYPE_CREDIT) || deal <= s.balanceTicket)
         continue;
      sum += HistoryDealGetDouble(deal, DEAL_PROFIT);
      if(deal > latest)
         latest = deal;
   }
   s.balanceTicket = latest;
   return sum;
}
