// What the shared logic asks of the MetaTrader 4 terminal: the symbol's
// prices and trading terms, the account, the connection, the texts of the
// terminal's error codes, and the deposits and withdrawals of its history.
// MetaTrader 5's answers to the same questions are in qp5_terminal.mqh.

double QpBid(string symbol)
{
   return MarketInfo(symbol, MODE_BID);
}

double QpAsk(string symbol)
{
   return MarketInfo(symbol, MODE_ASK);
}

// Points.
double QpStopLevel(string symbol)
{
   return MarketInfo(symbol, MODE_STOPLEVEL);
}

// Points.
double QpFreezeLevel(string symbol)
{
   return MarketInfo(symbol, MODE_FREEZELEVEL);
}

double QpMinLot(string symbol)
{
   return MarketInfo(symbol, MODE_MINLOT);
}

double QpLotStep(string symbol)
{
   return MarketInfo(symbol, MODE_LOTSTEP);
}

double QpBalance()
{
   return AccountBalance();
}

double QpEquity()
{
   return AccountEquity();
}

int QpAccountNumber()
{
   return AccountNumber();
}

bool QpConnected()
{
   return IsConnected();
}

#define QP_OP_BALANCE 6
#define QP_OP_CREDIT 7

double QpPoint(string symbol)
{
   return MarketInfo(symbol, MODE_POINT);
}

int QpDigits(string symbol)
{
   return (int)MarketInfo(symbol, MODE_DIGITS);
}

// Prices step by the tick size, which some symbols have larger than a point.
double QpTickSize(string symbol)
{
   double tick = MarketInfo(symbol, MODE_TICKSIZE);
   double point = QpPoint(symbol);
   return tick > point ? tick : point;
}

string QpErrorName(int error)
{
   if(error == ERR_SERVER_BUSY)
      return "trade server busy";
   if(error == ERR_NO_CONNECTION)
      return "no connection with the trade server";
   if(error == ERR_TOO_FREQUENT_REQUESTS || error == ERR_TOO_MANY_REQUESTS)
      return "too many requests";
   if(error == ERR_TRADE_TIMEOUT)
      return "trade timeout";
   if(error == ERR_INVALID_PRICE)
      return "invalid price";
   if(error == ERR_INVALID_STOPS)
      return "invalid stops";
   if(error == ERR_INVALID_TRADE_VOLUME)
      return "invalid volume";
   if(error == ERR_MARKET_CLOSED)
      return "market closed";
   if(error == ERR_TRADE_DISABLED)
      return "trade disabled";
   if(error == ERR_NOT_ENOUGH_MONEY)
      return "not enough money";
   if(error == ERR_PRICE_CHANGED)
      return "price changed";
   if(error == ERR_OFF_QUOTES)
      return "off quotes";
   if(error == ERR_BROKER_BUSY)
      return "broker busy";
   if(error == ERR_REQUOTE)
      return "requote";
   if(error == ERR_TRADE_MODIFY_DENIED)
      return "too close to the market to change (freeze level)";
   if(error == ERR_TRADE_CONTEXT_BUSY)
      return "trade context busy";
   if(error == ERR_TRADE_TOO_MANY_ORDERS)
      return "too many orders";
   if(error == ERR_TRADE_HEDGE_PROHIBITED)
      return "hedging prohibited";
   if(error == ERR_TRADE_PROHIBITED_BY_FIFO)
      return "prohibited by the FIFO rule";
   if(error == ERR_INVALID_TICKET)
      return "invalid ticket";
   if(error == ERR_TRADE_NOT_ALLOWED)
      return "automated trading is not allowed in the terminal";
   return "";
}

string QpErrorText(int error)
{
   string name = QpErrorName(error);
   if(name == "")
      return "error " + IntegerToString(error);
   return name + " (error " + IntegerToString(error) + ")";
}

// The deposits and withdrawals (balance and credit operations of the
// account history) since the last call, summed; those seen are remembered.
double QpBalanceOperations(QpState &s)
{
   double sum = 0;
   int latest = s.balanceTicket;
   for(int i = OrdersHistoryTotal() - 1; i >= 0; i--)
   {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_HISTORY))
         continue;
      int type = OrderType();
      if((type != QP_OP_BALANCE && type != QP_OP_CREDIT) || OrderTicket() <= s.balanceTicket)
         continue;
      sum += OrderProfit();
      if(OrderTicket() > latest)
         latest = OrderTicket();
   }
   s.balanceTicket = latest;
   return sum;
}
