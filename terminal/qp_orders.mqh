// The order commands carried out: market, pending and stop-limit orders,
// closing positions and deleting pending orders. Each function returns the
// outcome for the journal line; none of them talks to the panel.

#define QP_MAX_TICKETS 256
#define QP_CLOSE_ALL 0
#define QP_CLOSE_PROFITABLE 1
#define QP_CLOSE_LOSING 2
#define QP_CLOSE_SYMBOL 3

struct QpTickets
{
   int ticket[QP_MAX_TICKETS];
   int count;
};

// The selected order counts for the panel's commands.
bool QpInScope(QpState &s)
{
   return !s.ownOrdersOnly || OrderMagicNumber() == s.magic;
}

bool QpIsPosition(int type)
{
   return type == OP_BUY || type == OP_SELL;
}

bool QpIsBuyType(int type)
{
   return type == OP_BUY || type == OP_BUYLIMIT || type == OP_BUYSTOP;
}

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

// The price on the symbol's tick grid, to its digits.
double QpOnTick(string symbol, double price)
{
   double tick = QpTickSize(symbol);
   return NormalizeDouble(MathRound(price / tick) * tick, QpDigits(symbol));
}

// Market execution fills at the market whatever the price asked, and takes
// no stops with the order: they are set once it is filled.
bool QpMarketExecution(string symbol)
{
   int mode = (int)SymbolInfoInteger(symbol, SYMBOL_TRADE_EXEMODE);
   return mode == SYMBOL_TRADE_EXECUTION_MARKET || mode == SYMBOL_TRADE_EXECUTION_EXCHANGE;
}

// Milliseconds since a GetTickCount reading.
int QpElapsed(uint since)
{
   return (int)(GetTickCount() - since);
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

// Trade requests: each is tried at most QP_ATTEMPTS times within QP_RETRY_MS,
// QP_PAUSE_MS apart, and only again after a refusal that may pass.
#define QP_ATTEMPTS 4
#define QP_RETRY_MS 2000
#define QP_PAUSE_MS 200
#define QP_CONTEXT_WAIT_MS 50
#define QP_LOOK_MS 300
// A refused stop on a later tick: first after this long, then twice as long each time, at most the longest.
#define QP_BACKOFF_MS 1000
#define QP_LONGEST_BACKOFF_MS 60000
// The terminal's orders may not be loaded right after it connects: a ticket
// that cannot be found is taken for gone only this long after that.
#define QP_SETTLE_MS 60000

// Refusals that may pass: server or broker busy, no connection, too many or
// too frequent requests, trade timeout, price changed, off quotes, requote,
// trade context busy.
bool QpTransient(int error)
{
   return error == ERR_SERVER_BUSY || error == ERR_NO_CONNECTION || error == ERR_TOO_FREQUENT_REQUESTS ||
          error == ERR_TRADE_TIMEOUT || error == ERR_PRICE_CHANGED || error == ERR_OFF_QUOTES ||
          error == ERR_BROKER_BUSY || error == ERR_REQUOTE || error == ERR_TOO_MANY_REQUESTS ||
          error == ERR_TRADE_CONTEXT_BUSY;
}

// Answers after which the server may have carried the request out all the same.
bool QpMayBeDone(int error)
{
   return error == ERR_TRADE_TIMEOUT || error == ERR_NO_CONNECTION;
}

// Before a try: waits (within the request's time) for the trade context to be
// free, then takes the latest prices. False when the time is up.
bool QpReadyToTry(uint started)
{
   while(IsTradeContextBusy())
   {
      if(QpElapsed(started) >= QP_RETRY_MS)
         return false;
      Sleep(QP_CONTEXT_WAIT_MS);
   }
   RefreshRates();
   return true;
}

// After a refused try: true, after a pause, when it may be tried again.
bool QpTryAgain(int error, int attempt, uint started)
{
   if(!QpTransient(error) || attempt >= QP_ATTEMPTS || QpElapsed(started) + QP_PAUSE_MS > QP_RETRY_MS)
      return false;
   Sleep(QP_PAUSE_MS);
   return true;
}

void QpOpenTickets(QpTickets &tickets)
{
   tickets.count = 0;
   for(int i = 0; i < OrdersTotal() && tickets.count < QP_MAX_TICKETS; i++)
   {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES))
         continue;
      tickets.ticket[tickets.count] = OrderTicket();
      tickets.count++;
   }
}

bool QpHasTicket(QpTickets &tickets, int ticket)
{
   for(int i = 0; i < tickets.count; i++)
      if(tickets.ticket[i] == ticket)
         return true;
   return false;
}

// An open order that was not there `before` and is what the request would
// have made (symbol, magic number, kind or the position it filled to, lots): its ticket, else -1.
int QpFindNewOrder(QpState &s, QpTickets &before, int type, double lots)
{
   for(int i = OrdersTotal() - 1; i >= 0; i--)
   {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES) || QpHasTicket(before, OrderTicket()))
         continue;
      if(OrderSymbol() != s.symbol || OrderMagicNumber() != s.magic || MathAbs(OrderLots() - lots) > 0.000000001)
         continue;
      int found = OrderType();
      if(found == type || (QpIsPosition(found) && QpIsBuyType(found) == QpIsBuyType(type)))
         return OrderTicket();
   }
   return -1;
}

// Sends an order. A market order is repriced at the market for each try
// after the first, its stops moved with it, and goes only while the market is
// within the slippage of `shown` (0: at any price). The ticket, or -1 with the
// last refusal in `error`. After an answer that may hide a fill the open
// orders are looked through (three times, 300 ms apart): an order found is
// taken; when none shows, the order is not sent again (-1, the answer in
// `error`): a second order is worse than none.
int QpSend(QpState &s, int type, double lots, double price, double shown, double stop, double profit, int &error)
{
   error = 0;
   QpTickets before;
   QpOpenTickets(before);
   uint started = GetTickCount();
   double point = QpPoint(s.symbol);
   int attempt = 1;
   while(true)
   {
      if(!QpReadyToTry(started))
      {
         if(error == 0)
            error = ERR_TRADE_CONTEXT_BUSY;
         return -1;
      }
      double asked = price;
      double shift = 0;
      if(QpIsPosition(type) && attempt > 1)
      {
         asked = MarketInfo(s.symbol, type == OP_BUY ? MODE_ASK : MODE_BID);
         if(shown > 0 && MathAbs(asked - shown) > s.slippage * point + point / 2)
            return -1;  // the market left the slippage: the last refusal stands
         shift = asked - price;
      }
      double sendStop = stop > 0 ? QpOnTick(s.symbol, stop + shift) : 0;
      double sendProfit = profit > 0 ? QpOnTick(s.symbol, profit + shift) : 0;
      int ticket = OrderSend(s.symbol, type, lots, NormalizeDouble(asked, QpDigits(s.symbol)), s.slippage, sendStop,
                             sendProfit, "QuorvexPanel", s.magic);
      if(ticket >= 0)
         return ticket;
      error = GetLastError();
      if(QpMayBeDone(error))
      {
         for(int look = 0; look < 3; look++)
         {
            Sleep(QP_LOOK_MS);
            RefreshRates();
            int found = QpFindNewOrder(s, before, type, lots);
            if(found >= 0)
            {
               Print("QuorvexPanel: the server answered " + QpErrorText(error) + ", but ticket " +
                     IntegerToString(found) + " is the order: it is not sent again");
               return found;
            }
         }
         return -1;
      }
      if(!QpTryAgain(error, attempt, started))
         return -1;
      attempt++;
   }
}

// The outcome of an order whose answer was lost and that does not show: the
// trader is alerted, for the order may still show later.
string QpUnknownOutcome(QpState &s, string what, int error)
{
   string line = "the server's answer to the " + what + " was lost (" + QpErrorText(error) +
                 ") and no such order shows: it is not sent again, so that there is never a second one; " +
                 "look at the terminal's Trade tab";
   Alert("QuorvexPanel: " + s.symbol + ": " + line);
   return "refused: " + line;
}

// Closes `lots` of the ticket at the market. True when they closed (also
// when an answer that may hide a close did hide one).
bool QpClose(QpState &s, int ticket, double lots, int &error)
{
   error = 0;
   uint started = GetTickCount();
   int attempt = 1;
   while(true)
   {
      if(!QpReadyToTry(started))
      {
         if(error == 0)
            error = ERR_TRADE_CONTEXT_BUSY;
         return false;
      }
      if(!OrderSelect(ticket, SELECT_BY_TICKET) || OrderCloseTime() != 0)
      {
         if(attempt > 1 && QpMayBeDone(error))
            return true;  // the request before did close it
         error = ERR_INVALID_TICKET;
         return false;
      }
      double price = MarketInfo(OrderSymbol(), OrderType() == OP_BUY ? MODE_BID : MODE_ASK);
      if(OrderClose(ticket, lots, price, s.slippage))
         return true;
      error = GetLastError();
      if(QpMayBeDone(error))
      {
         Sleep(QP_PAUSE_MS);
         RefreshRates();
         if(OrderSelect(ticket, SELECT_BY_TICKET) && OrderCloseTime() != 0)
            return true;
      }
      if(!QpTryAgain(error, attempt, started))
         return false;
      attempt++;
   }
}

// The selected order has these stops already.
bool QpHasStops(double stop, double profit)
{
   double point = QpPoint(OrderSymbol());
   return MathAbs(OrderStopLoss() - stop) < point / 2 && MathAbs(OrderTakeProfit() - profit) < point / 2;
}

// Sets a ticket's stops (and a pending order's price). True when they hold.
bool QpModify(int ticket, double price, double stop, double profit, int &error)
{
   error = 0;
   uint started = GetTickCount();
   int attempt = 1;
   while(true)
   {
      if(!QpReadyToTry(started))
      {
         if(error == 0)
            error = ERR_TRADE_CONTEXT_BUSY;
         return false;
      }
      if(!OrderSelect(ticket, SELECT_BY_TICKET) || OrderCloseTime() != 0)
      {
         error = ERR_INVALID_TICKET;
         return false;
      }
      if(attempt > 1 && QpHasStops(stop, profit))
         return true;  // the request before did set them
      if(OrderModify(ticket, price, stop, profit, 0))
         return true;
      error = GetLastError();
      if(error == ERR_NO_RESULT)
         return true;  // they were so already
      if(!QpTryAgain(error, attempt, started))
         return false;
      attempt++;
   }
}

// Deletes a pending order. True when it is gone.
bool QpDelete(int ticket, int &error)
{
   error = 0;
   uint started = GetTickCount();
   int attempt = 1;
   while(true)
   {
      if(!QpReadyToTry(started))
      {
         if(error == 0)
            error = ERR_TRADE_CONTEXT_BUSY;
         return false;
      }
      if(!OrderSelect(ticket, SELECT_BY_TICKET) || OrderCloseTime() != 0)
      {
         if(attempt > 1 && QpMayBeDone(error))
            return true;
         error = ERR_INVALID_TICKET;
         return false;
      }
      if(OrderDelete(ticket))
         return true;
      error = GetLastError();
      if(!QpTryAgain(error, attempt, started))
         return false;
      attempt++;
   }
}

string QpPriceText(string symbol, double price)
{
   return DoubleToString(price, QpDigits(symbol));
}

string QpLotText(double lots)
{
   return QpNumberText(lots, 2);
}

// Rounded down to the symbol's lot step (a volume a billionth of a step short
// of one stays short of it).
double QpLotsDown(string symbol, double lots)
{
   double step = MarketInfo(symbol, MODE_LOTSTEP);
   if(step <= 0)
      step = 0.01;
   return NormalizeDouble(MathFloor(lots / step + 0.000000001) * step, 8);
}

string QpSideName(int side)
{
   return side == QP_SIDE_BUY ? "buy" : "sell";
}

string QpTypeName(int type)
{
   if(type == OP_BUY)
      return "buy";
   if(type == OP_SELL)
      return "sell";
   if(type == OP_BUYLIMIT)
      return "buy limit";
   if(type == OP_SELLLIMIT)
      return "sell limit";
   if(type == OP_BUYSTOP)
      return "buy stop";
   return "sell stop";
}

// The lots for a volume field; false with the reason when none can be traded.
bool QpTradeLots(QpState &s, double volume, double &lots, string &problem)
{
   lots = 0;
   if(volume <= 0)
   {
      problem = "refused: the volume must be above 0";
      return false;
   }
   lots = QpLotsDown(s.symbol, volume);
   double minLot = MarketInfo(s.symbol, MODE_MINLOT);
   if(lots < minLot - 0.000000001)
   {
      problem = "refused: " + QpNumberText(volume, 3) + " lots is below the minimum lot " + QpLotText(minLot);
      return false;
   }
   return true;
}

// The plan's distances are usable at this broker; false with the reason.
bool QpPlanFits(QpState &s, QpOrderPlan &plan, string &problem)
{
   if(plan.stopLoss < 0 || plan.takeProfit < 0 || plan.trailing < 0 || plan.breakeven < 0)
   {
      problem = "refused: stop-loss, take-profit, trailing stop and breakeven must not be negative";
      return false;
   }
   if(plan.price < 0)
   {
      problem = "refused: the price must not be negative (0: the market's)";
      return false;
   }
   double stopLevel = MarketInfo(s.symbol, MODE_STOPLEVEL);
   if(plan.trailing > 0 && plan.trailing < stopLevel)
   {
      problem = "refused: a trailing stop of " + QpNumberText(plan.trailing, 1) +
                " points is inside the broker's stop level of " + QpNumberText(stopLevel, 0) + " points";
      return false;
   }
   return true;
}

void QpReadPlan(QpNumbers &numbers, QpOrderPlan &plan)
{
   plan.price = numbers.value[0];
   plan.volume = numbers.value[1];
   plan.stopLoss = numbers.value[2];
   plan.takeProfit = numbers.value[3];
   plan.trailing = numbers.value[4];
   plan.breakeven = numbers.value[5];
   plan.breakevenPercent = numbers.value[6];
}

// Looks after the ticket's stop when the plan asks for a trailing stop or breakeven.
string QpTakeCare(QpState &s, int ticket, double trailing, double breakeven, double breakevenPercent)
{
   if(trailing <= 0 && breakeven <= 0)
      return "";
   if(s.cared >= QP_MAX_CARED)
   {
      s.failed = true;
      return "; its trailing stop and breakeven are not looked after: already " + IntegerToString(QP_MAX_CARED) +
             " positions are";
   }
   s.care[s.cared].ticket = ticket;
   s.care[s.cared].trailing = trailing;
   s.care[s.cared].breakeven = breakeven;
   s.care[s.cared].breakevenPercent = breakevenPercent;
   s.care[s.cared].breakevenDone = false;
   s.care[s.cared].reportedError = 0;
   s.care[s.cared].nextTry = 0;
   s.care[s.cared].backoff = 0;
   s.care[s.cared].type = -1;
   s.care[s.cared].opened = 0;
   s.care[s.cared].openPrice = 0;
   s.cared++;
   QpSaveState(s);
   string what = "";
   if(trailing > 0)
      what = "trailing stop " + QpNumberText(trailing, 1) + " points";
   if(breakeven > 0)
   {
      if(what != "")
         what = what + ", ";
      what = what + "breakeven at " + QpNumberText(breakeven, 1) + " points locking " +
             QpNumberText(breakevenPercent, 1) + "%";
   }
   return "; looked after: " + what;
}

// The stop-loss and take-profit prices `points` from `price`, on the tick
// grid; 0 for no distance. A price at or below 0 stays so: QpStopsProblem refuses it.
double QpStopPrice(string symbol, int buy, double price, double points)
{
   if(points <= 0)
      return 0;
   double distance = points * QpPoint(symbol);
   double stop = buy == 1 ? price - distance : price + distance;
   return stop <= 0 ? stop : QpOnTick(symbol, stop);
}

double QpProfitPrice(string symbol, int buy, double price, double points)
{
   if(points <= 0)
      return 0;
   double distance = points * QpPoint(symbol);
   double profit = buy == 1 ? price + distance : price - distance;
   return profit <= 0 ? profit : QpOnTick(symbol, profit);
}

// "" when the broker can take these stops on an order of the side at `price`
// (a position's are measured from the price it closes at: a buy's from the
// bid), else the reason: a price at or below 0, the wrong side, or inside the stop level.
string QpStopsProblem(QpState &s, int buy, bool position, double price, double stop, double profit)
{
   double point = QpPoint(s.symbol);
   double level = MarketInfo(s.symbol, MODE_STOPLEVEL);
   double from = price;
   string what = "the order's price";
   if(position)
   {
      from = MarketInfo(s.symbol, buy == 1 ? MODE_BID : MODE_ASK);
      what = buy == 1 ? "the bid" : "the ask";
   }
   double least = level > 1 ? level : 1;
   if(stop != 0)
   {
      if(stop < 0)
         return "refused: that stop-loss would be below a price of 0";
      double distance = (buy == 1 ? from - stop : stop - from) / point;
      if(distance < least - 0.5)
         return "refused: the stop-loss " + QpPriceText(s.symbol, stop) + " is " + QpNumberText(distance, 0) +
                " points from " + what + " " + QpPriceText(s.symbol, from) + ": it must be at least " +
                QpNumberText(least, 0) + " (the broker's stop level, past the spread)";
   }
   if(profit != 0)
   {
      if(profit < 0)
         return "refused: that take-profit would be below a price of 0";
      double distance = (buy == 1 ? profit - from : from - profit) / point;
      if(distance < least - 0.5)
         return "refused: the take-profit " + QpPriceText(s.symbol, profit) + " is " + QpNumberText(distance, 0) +
                " points from " + what + " " + QpPriceText(s.symbol, from) + ": it must be at least " +
                QpNumberText(least, 0) + " (the broker's stop level)";
   }
   return "";
}

int QpFindGuard(QpState &s, int ticket)
{
   for(int i = 0; i < s.guarded; i++)
      if(s.guard[i].ticket == ticket)
         return i;
   return -1;
}

// The position still lacks the stops its command asked for: they are sent
// again on later ticks (QpGuardStops), and the trader is alerted once.
void QpKeepGuarding(QpState &s, int ticket, double stop, double profit, int error)
{
   s.failed = true;
   string what = "";
   if(stop > 0)
      what = "stop-loss " + QpPriceText(s.symbol, stop);
   if(profit > 0)
      what = what + (what == "" ? "" : ", ") + "take-profit " + QpPriceText(s.symbol, profit);
   Alert("QuorvexPanel: ticket " + IntegerToString(ticket) + " on " + s.symbol + " is open WITHOUT its " + what +
         " (" + QpErrorText(error) + "); they are sent again on every tick until they hold");
   int index = QpFindGuard(s, ticket);
   if(index < 0)
   {
      if(s.guarded >= QP_MAX_GUARDED)
         return;
      index = s.guarded;
      s.guarded++;
   }
   s.guard[index].ticket = ticket;
   s.guard[index].stopLoss = stop;
   s.guard[index].takeProfit = profit;
   s.guard[index].alerted = true;
   s.guard[index].nextTry = GetTickCount() + QP_BACKOFF_MS;
   s.guard[index].reportedError = error;
   QpSaveState(s);
}

string QpStopsText(string symbol, double stop, double profit)
{
   string text = "";
   if(stop > 0)
      text = text + ", stop-loss " + QpPriceText(symbol, stop);
   if(profit > 0)
      text = text + ", take-profit " + QpPriceText(symbol, profit);
   return text;
}

// After a fill: the stops `stopLoss` and `takeProfit` points from the fill.
// Those the order went in with stay when moving them to the fill is refused;
// a position without them is guarded until they hold.
string QpProtect(QpState &s, int ticket, int buy, double stopLoss, double takeProfit)
{
   if(stopLoss <= 0 && takeProfit <= 0)
      return "";
   if(!OrderSelect(ticket, SELECT_BY_TICKET))
      return "";
   double fill = OrderOpenPrice();
   double stop = QpStopPrice(s.symbol, buy, fill, stopLoss);
   double profit = QpProfitPrice(s.symbol, buy, fill, takeProfit);
   if(stop < 0)
      stop = 0;
   if(profit < 0)
      profit = 0;
   if(QpHasStops(stop, profit))
      return QpStopsText(s.symbol, stop, profit);
   double sentStop = OrderStopLoss();
   double sentProfit = OrderTakeProfit();
   int error = 0;
   if(QpModify(ticket, fill, stop, profit, error))
      return QpStopsText(s.symbol, stop, profit);
   bool hasAll = (stop == 0 || sentStop != 0) && (profit == 0 || sentProfit != 0);
   if(hasAll)
      return QpStopsText(s.symbol, sentStop, sentProfit) + " as sent with the order (moving them to the fill was refused: " +
             QpErrorText(error) + ")";
   QpKeepGuarding(s, ticket, stop, profit, error);
   return "; ITS STOPS ARE NOT SET YET (" + QpErrorText(error) + "): sent again on every tick until they hold";
}

// BUY and SELL: at the market, at most the slippage away from the price the
// panel showed (the current price when it showed none); stops follow from the
// fill. With instant execution the order carries its stops; with market
// execution they are set as soon as it is filled.
string QpMarketOrder(QpState &s, int side, QpOrderPlan &plan)
{
   string problem = "";
   double lots = 0;
   if(!QpPlanFits(s, plan, problem) || !QpTradeLots(s, plan.volume, lots, problem))
      return problem;
   int type = side == QP_SIDE_BUY ? OP_BUY : OP_SELL;
   int buy = side == QP_SIDE_BUY ? 1 : 0;
   double market = MarketInfo(s.symbol, side == QP_SIDE_BUY ? MODE_ASK : MODE_BID);
   double shown = plan.price > 0 ? NormalizeDouble(plan.price, QpDigits(s.symbol)) : 0;
   double asked = shown > 0 ? shown : market;
   bool marketExecution = QpMarketExecution(s.symbol);
   // Market execution fills at any price: the slippage is kept to here.
   double point = QpPoint(s.symbol);
   if(marketExecution && shown > 0 && MathAbs(market - shown) > s.slippage * point + point / 2)
      return "refused: the market " + QpPriceText(s.symbol, market) + " is " +
             QpNumberText(MathAbs(market - shown) / point, 0) + " points from the price shown " +
             QpPriceText(s.symbol, shown) + ", more than the slippage of " + IntegerToString(s.slippage);
   double from = marketExecution ? market : asked;
   double stop = QpStopPrice(s.symbol, buy, from, plan.stopLoss);
   double profit = QpProfitPrice(s.symbol, buy, from, plan.takeProfit);
   problem = QpStopsProblem(s, buy, true, from, stop, profit);
   if(problem != "")
      return problem;
   int error = 0;
   int ticket = QpSend(s, type, lots, asked, shown, marketExecution ? 0 : stop, marketExecution ? 0 : profit, error);
   if(ticket < 0 && QpMayBeDone(error))
      return QpUnknownOutcome(s, (side == QP_SIDE_BUY ? "buy of " : "sell of ") + QpLotText(lots), error);
   if(ticket < 0)
      return "refused: " + QpErrorText(error) + "; asked " + QpPriceText(s.symbol, asked) + ", market " +
             QpPriceText(s.symbol, MarketInfo(s.symbol, side == QP_SIDE_BUY ? MODE_ASK : MODE_BID));
   string outcome = (side == QP_SIDE_BUY ? "bought " : "sold ") + QpLotText(lots) + " " + s.symbol;
   double fill = asked;
   if(OrderSelect(ticket, SELECT_BY_TICKET))
      fill = OrderOpenPrice();
   outcome = outcome + " at " + QpPriceText(s.symbol, fill) + ", ticket " + IntegerToString(ticket);
   outcome = outcome + QpProtect(s, ticket, buy, plan.stopLoss, plan.takeProfit);
   return outcome + QpTakeCare(s, ticket, plan.trailing, plan.breakeven, plan.breakevenPercent);
}

// The market's side for an order of this kind at `price`: "" when it is the
// right one and at least the stop level away.
string QpWrongSide(QpState &s, int type, double price)
{
   double bid = MarketInfo(s.symbol, MODE_BID);
   double ask = MarketInfo(s.symbol, MODE_ASK);
   bool right = true;
   string must = "";
   double from = ask;
   if(type == OP_BUYLIMIT)
   {
      right = price < ask;
      must = "below the ask " + QpPriceText(s.symbol, ask);
   }
   else if(type == OP_SELLLIMIT)
   {
      right = price > bid;
      must = "above the bid " + QpPriceText(s.symbol, bid);
      from = bid;
   }
   else if(type == OP_BUYSTOP)
   {
      right = price > ask;
      must = "above the ask " + QpPriceText(s.symbol, ask);
   }
   else
   {
      right = price < bid;
      must = "below the bid " + QpPriceText(s.symbol, bid);
      from = bid;
   }
   if(!right)
      return "refused: the price " + QpPriceText(s.symbol, price) + " is on the wrong side of the market: a " +
             QpTypeName(type) + " goes " + must;
   double point = QpPoint(s.symbol);
   double level = MarketInfo(s.symbol, MODE_STOPLEVEL);
   double distance = MathAbs(price - from) / point;
   if(distance < level - 0.5)
      return "refused: the price " + QpPriceText(s.symbol, price) + " is " + QpNumberText(distance, 0) +
             " points from the market: a " + QpTypeName(type) + " must be at least the broker's stop level of " +
             QpNumberText(level, 0) + " points away";
   return "";
}

// LIMIT_ and STOP_: a pending order at the price, its stops measured from it.
string QpPendingOrder(QpState &s, int type, QpOrderPlan &plan)
{
   string problem = "";
   double lots = 0;
   if(!QpPlanFits(s, plan, problem) || !QpTradeLots(s, plan.volume, lots, problem))
      return problem;
   if(plan.price <= 0)
      return "refused: a pending order needs a price above 0";
   double price = QpOnTick(s.symbol, plan.price);
   string wrong = QpWrongSide(s, type, price);
   if(wrong != "")
      return wrong;
   int buy = QpIsBuyType(type) ? 1 : 0;
   double stop = QpStopPrice(s.symbol, buy, price, plan.stopLoss);
   double profit = QpProfitPrice(s.symbol, buy, price, plan.takeProfit);
   problem = QpStopsProblem(s, buy, false, price, stop, profit);
   if(problem != "")
      return problem;
   int error = 0;
   int ticket = QpSend(s, type, lots, price, 0, stop, profit, error);
   if(ticket < 0 && QpMayBeDone(error))
      return QpUnknownOutcome(s, QpTypeName(type) + " of " + QpLotText(lots), error);
   if(ticket < 0)
      return "refused: " + QpErrorText(error);
   return "placed a " + QpTypeName(type) + " of " + QpLotText(lots) + " " + s.symbol + " at " +
          QpPriceText(s.symbol, price) + ", ticket " + IntegerToString(ticket) +
          QpTakeCare(s, ticket, plan.trailing, plan.breakeven, plan.breakevenPercent);
}

// STOPLIMIT_: kept here until the market passes the price (QpTriggerStopLimits).
string QpKeepStopLimit(QpState &s, int side, QpOrderPlan &plan)
{
   string problem = "";
   double lots = 0;
   if(!QpPlanFits(s, plan, problem) || !QpTradeLots(s, plan.volume, lots, problem))
      return problem;
   if(plan.price <= 0)
      return "refused: a stop-limit order needs a price above 0";
   double price = QpOnTick(s.symbol, plan.price);
   // It waits where a stop order of its side would.
   string wrong = QpWrongSide(s, side == QP_SIDE_BUY ? OP_BUYSTOP : OP_SELLSTOP, price);
   if(wrong != "")
      return wrong;
   int buy = side == QP_SIDE_BUY ? 1 : 0;
   problem = QpStopsProblem(s, buy, false, price, QpStopPrice(s.symbol, buy, price, plan.stopLoss),
                            QpProfitPrice(s.symbol, buy, price, plan.takeProfit));
   if(problem != "")
      return problem;
   if(s.stopLimits >= QP_MAX_STOPLIMITS)
      return "refused: already " + IntegerToString(QP_MAX_STOPLIMITS) + " stop-limit orders are kept";
   int index = s.stopLimits;
   s.stopLimit[index].side = side;
   s.stopLimit[index].price = price;
   s.stopLimit[index].volume = lots;
   s.stopLimit[index].stopLoss = plan.stopLoss;
   s.stopLimit[index].takeProfit = plan.takeProfit;
   s.stopLimit[index].trailing = plan.trailing;
   s.stopLimit[index].breakeven = plan.breakeven;
   s.stopLimit[index].breakevenPercent = plan.breakevenPercent;
   s.stopLimit[index].reportedError = 0;
   s.stopLimit[index].nextTry = 0;
   s.stopLimits++;
   QpSaveState(s);
   return "kept a " + QpSideName(side) + " stop-limit of " + QpLotText(lots) + " " + s.symbol + " at " +
          QpPriceText(s.symbol, price) + ": a " + QpSideName(side) + " limit goes in once the market passes it";
}

// The open positions a close command names, oldest first (FIFO accounts refuse any other order).
void QpPositionsToClose(QpState &s, int which, QpTickets &tickets)
{
   tickets.count = 0;
   datetime opened[QP_MAX_TICKETS];
   for(int i = 0; i < OrdersTotal() && tickets.count < QP_MAX_TICKETS; i++)
   {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES) || !QpIsPosition(OrderType()) || !QpInScope(s))
         continue;
      double profit = OrderProfit() + OrderSwap() + OrderCommission();
      if(which == QP_CLOSE_PROFITABLE && !(profit > 0))
         continue;
      if(which == QP_CLOSE_LOSING && !(profit < 0))
         continue;
      if(which == QP_CLOSE_SYMBOL && OrderSymbol() != s.symbol)
         continue;
      // Into its place by open time, then ticket.
      int at = tickets.count;
      datetime time = OrderOpenTime();
      int ticket = OrderTicket();
      while(at > 0 && (opened[at - 1] > time || (opened[at - 1] == time && tickets.ticket[at - 1] > ticket)))
      {
         opened[at] = opened[at - 1];
         tickets.ticket[at] = tickets.ticket[at - 1];
         at--;
      }
      opened[at] = time;
      tickets.ticket[at] = ticket;
      tickets.count++;
   }
}

// The open rest of `ticket` after a part of it closed, whoever closed it: the
// position of the same kind, open time and price whose comment is exactly
// "from #<ticket>". -1 when there is none.
int QpFindRest(int ticket, int type, datetime opened, double price)
{
   string mark = "from #" + IntegerToString(ticket);
   for(int i = OrdersTotal() - 1; i >= 0; i--)
   {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES))
         continue;
      if(OrderComment() == mark && OrderType() == type && OrderOpenTime() == opened &&
         MathAbs(OrderOpenPrice() - price) < QpPoint(OrderSymbol()) / 2)
         return OrderTicket();
   }
   return -1;
}

// After a part of `ticket` closed, its care and guard go to the ticket that holds the rest.
void QpFollowRemainder(QpState &s, int ticket, int type, datetime opened, double price)
{
   int care = QpFindCare(s, ticket);
   int guard = QpFindGuard(s, ticket);
   if(care < 0 && guard < 0)
      return;
   int rest = QpFindRest(ticket, type, opened, price);
   if(rest < 0)
      return;
   if(care >= 0)
      s.care[care].ticket = rest;
   if(guard >= 0)
      s.guard[guard].ticket = rest;
   QpSaveState(s);
}

// Closes `percent` of one position's lots (rounded down to the lot step; a
// rest below the minimum lot goes too). "" when it closed, else the reason.
string QpClosePart(QpState &s, int ticket, double percent, double &closed)
{
   closed = 0;
   if(!OrderSelect(ticket, SELECT_BY_TICKET))
      return "ticket " + IntegerToString(ticket) + " is gone";
   string symbol = OrderSymbol();
   double lots = OrderLots();
   int type = OrderType();
   datetime opened = OrderOpenTime();
   double price = OrderOpenPrice();
   double minLot = MarketInfo(symbol, MODE_MINLOT);
   double part = percent >= 100 ? lots : QpLotsDown(symbol, lots * percent / 100);
   if(lots - part < minLot - 0.000000001)
      part = lots;
   if(part < minLot - 0.000000001)
      return "ticket " + IntegerToString(ticket) + ": " + QpNumberText(percent, 0) + "% of " + QpLotText(lots) +
             " lots is below the minimum lot";
   int error = 0;
   if(!QpClose(s, ticket, part, error))
      return "ticket " + IntegerToString(ticket) + ": " + QpErrorText(error);
   closed = part;
   if(part < lots)
      QpFollowRemainder(s, ticket, type, opened, price);
   return "";
}

// CLOSE_ALL, CLOSE_P, CLOSE_L, CLOSE_SYMBOL, and the loss prevention's closing.
string QpClosePositions(QpState &s, int which, double percent)
{
   if(!(percent > 0) || percent > 100)
      return "refused: the percentage must be above 0 and at most 100";
   QpTickets tickets;
   QpPositionsToClose(s, which, tickets);
   if(tickets.count == 0)
      return "no position to close";
   int done = 0;
   double lots = 0;
   string failures = "";
   for(int i = 0; i < tickets.count; i++)
   {
      double closed = 0;
      string problem = QpClosePart(s, tickets.ticket[i], percent, closed);
      if(problem == "")
      {
         done++;
         lots += closed;
      }
      else
         failures = failures + "; " + problem;
   }
   if(done < tickets.count)
      s.failed = true;
   return "closed " + QpLotText(lots) + " lots of " + IntegerToString(done) + " of " +
          IntegerToString(tickets.count) + " positions" + failures;
}

// DELETE_LIMITS, DELETE_STOPS (the chart symbol's), DELETE_PENDINGS_ON_SYMBOL, DELETE_PENDINGS_ALL.
string QpDeletePending(QpState &s, bool limits, bool stops, bool anySymbol)
{
   QpTickets tickets;
   tickets.count = 0;
   for(int i = OrdersTotal() - 1; i >= 0 && tickets.count < QP_MAX_TICKETS; i--)
   {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES) || !QpInScope(s))
         continue;
      int type = OrderType();
      bool isLimit = type == OP_BUYLIMIT || type == OP_SELLLIMIT;
      bool isStop = type == OP_BUYSTOP || type == OP_SELLSTOP;
      if(!((limits && isLimit) || (stops && isStop)))
         continue;
      if(!anySymbol && OrderSymbol() != s.symbol)
         continue;
      tickets.ticket[tickets.count] = OrderTicket();
      tickets.count++;
   }
   if(tickets.count == 0)
      return "no pending order to delete";
   int done = 0;
   string failures = "";
   for(int j = 0; j < tickets.count; j++)
   {
      int error = 0;
      if(QpDelete(tickets.ticket[j], error))
         done++;
      else
         failures = failures + "; ticket " + IntegerToString(tickets.ticket[j]) + ": " + QpErrorText(error);
   }
   if(done < tickets.count)
      s.failed = true;
   return "deleted " + IntegerToString(done) + " of " + IntegerToString(tickets.count) + " pending orders" + failures;
}

// DELETE_STOPLIMITS_*: `side` 0 removes both sides. The kept stop-limits are
// this chart's, so ON_SYMBOL and ALL remove the same ones.
string QpDeleteStopLimits(QpState &s, int side)
{
   int removed = 0;
   for(int i = s.stopLimits - 1; i >= 0; i--)
   {
      if(side != 0 && s.stopLimit[i].side != side)
         continue;
      QpRemoveStopLimit(s, i);
      removed++;
   }
   if(removed == 0)
      return "no stop-limit order to delete";
   QpSaveState(s);
   return "deleted " + IntegerToString(removed) + " stop-limit orders";
}

#define QP_OP_BALANCE 6
#define QP_OP_CREDIT 7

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

// TYPE_NONE, TYPE_1, TYPE_2.
string QpSetLossPrevention(QpState &s, int type, double percent)
{
   if(type == QP_LOSS_NONE)
   {
      s.lossType = QP_LOSS_NONE;
      s.lossPercent = 0;
      QpSaveState(s);
      return "loss prevention off";
   }
   if(!(percent > 0))
      return "refused: the loss percentage must be above 0";
   if(type == QP_LOSS_TYPE_1 && percent > 100)
      return "refused: type 1's loss percentage must be at most 100";
   if(type == QP_LOSS_TYPE_2 && percent >= 100)
      return "refused: type 2's loss percentage must be below 100 (the equity cannot fall by all of it)";
   s.lossType = type;
   s.lossPercent = percent;
   s.peakEquity = AccountEquity();
   QpBalanceOperations(s);  // the deposits and withdrawals so far are in the equity already
   QpSaveState(s);
   if(type == QP_LOSS_TYPE_1)
      return "loss prevention type 1: every position closes once their floating loss reaches " +
             QpNumberText(percent, 1) + "% of the balance";
   return "loss prevention type 2: every position closes once the equity falls " + QpNumberText(percent, 1) +
          "% below its highest value (now " + QpNumberText(s.peakEquity, 2) + ")";
}
