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

double QpPoint(string symbol)
{
   return MarketInfo(symbol, MODE_POINT);
}

int QpDigits(string symbol)
{
   return (int)MarketInfo(symbol, MODE_DIGITS);
}

string QpPriceText(string symbol, double price)
{
   return DoubleToString(price, QpDigits(symbol));
}

string QpLotText(double lots)
{
   return QpNumberText(lots, 2);
}

// Rounded down to the symbol's lot step.
double QpLotsDown(string symbol, double lots)
{
   double step = MarketInfo(symbol, MODE_LOTSTEP);
   if(step <= 0)
      step = 0.01;
   return NormalizeDouble(MathFloor(lots / step + 0.0000001) * step, 8);
}

string QpErrorText(int error)
{
   if(error == ERR_INVALID_PRICE)
      return "invalid price (error 129)";
   if(error == ERR_INVALID_STOPS)
      return "invalid stops (error 130)";
   if(error == ERR_INVALID_TRADE_VOLUME)
      return "invalid volume (error 131)";
   if(error == ERR_NOT_ENOUGH_MONEY)
      return "not enough money (error 134)";
   if(error == ERR_OFF_QUOTES)
      return "off quotes (error 136)";
   if(error == ERR_REQUOTE)
      return "requote (error 138)";
   if(error == ERR_INVALID_TICKET)
      return "invalid ticket (error 4108)";
   return "error " + IntegerToString(error);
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

bool QpPlanFits(QpOrderPlan &plan, string &problem)
{
   if(plan.stopLoss < 0 || plan.takeProfit < 0 || plan.trailing < 0 || plan.breakeven < 0)
   {
      problem = "refused: stop-loss, take-profit, trailing stop and breakeven must not be negative";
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
      return "; its trailing stop and breakeven are not looked after: already " + IntegerToString(QP_MAX_CARED) +
             " positions are";
   s.care[s.cared].ticket = ticket;
   s.care[s.cared].trailing = trailing;
   s.care[s.cared].breakeven = breakeven;
   s.care[s.cared].breakevenPercent = breakevenPercent;
   s.care[s.cared].breakevenDone = false;
   s.care[s.cared].reportedError = 0;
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

// The stop-loss and take-profit prices `stopLoss` and `takeProfit` points from `price`.
double QpStopPrice(string symbol, int buy, double price, double points)
{
   if(points <= 0)
      return 0;
   double distance = points * QpPoint(symbol);
   return NormalizeDouble(buy == 1 ? price - distance : price + distance, QpDigits(symbol));
}

double QpProfitPrice(string symbol, int buy, double price, double points)
{
   if(points <= 0)
      return 0;
   double distance = points * QpPoint(symbol);
   return NormalizeDouble(buy == 1 ? price + distance : price - distance, QpDigits(symbol));
}

// BUY and SELL: at the market, at most the slippage away from the price the
// panel showed (the current price when it showed none); stops follow from the fill.
string QpMarketOrder(QpState &s, int side, QpOrderPlan &plan)
{
   string problem = "";
   double lots = 0;
   if(!QpPlanFits(plan, problem) || !QpTradeLots(s, plan.volume, lots, problem))
      return problem;
   int type = side == QP_SIDE_BUY ? OP_BUY : OP_SELL;
   double market = MarketInfo(s.symbol, side == QP_SIDE_BUY ? MODE_ASK : MODE_BID);
   double asked = plan.price > 0 ? NormalizeDouble(plan.price, QpDigits(s.symbol)) : market;
   int ticket = OrderSend(s.symbol, type, lots, asked, s.slippage, 0, 0, "QuorvexPanel", s.magic);
   if(ticket < 0)
      return "refused: " + QpErrorText(GetLastError()) + "; asked " + QpPriceText(s.symbol, asked) + ", market " +
             QpPriceText(s.symbol, market);
   string outcome = (side == QP_SIDE_BUY ? "bought " : "sold ") + QpLotText(lots) + " " + s.symbol;
   double fill = asked;
   if(OrderSelect(ticket, SELECT_BY_TICKET))
      fill = OrderOpenPrice();
   outcome = outcome + " at " + QpPriceText(s.symbol, fill) + ", ticket " + IntegerToString(ticket);
   int buy = side == QP_SIDE_BUY ? 1 : 0;
   double stop = QpStopPrice(s.symbol, buy, fill, plan.stopLoss);
   double profit = QpProfitPrice(s.symbol, buy, fill, plan.takeProfit);
   if(stop > 0 || profit > 0)
   {
      if(OrderModify(ticket, fill, stop, profit, 0))
      {
         if(stop > 0)
            outcome = outcome + ", stop-loss " + QpPriceText(s.symbol, stop);
         if(profit > 0)
            outcome = outcome + ", take-profit " + QpPriceText(s.symbol, profit);
      }
      else
         outcome = outcome + "; its stops were refused: " + QpErrorText(GetLastError());
   }
   return outcome + QpTakeCare(s, ticket, plan.trailing, plan.breakeven, plan.breakevenPercent);
}

// The market's side for an order of this kind at `price`: "" when it is the right one.
string QpWrongSide(QpState &s, int type, double price)
{
   double bid = MarketInfo(s.symbol, MODE_BID);
   double ask = MarketInfo(s.symbol, MODE_ASK);
   bool right = true;
   string must = "";
   if(type == OP_BUYLIMIT)
   {
      right = price < ask;
      must = "below the ask " + QpPriceText(s.symbol, ask);
   }
   else if(type == OP_SELLLIMIT)
   {
      right = price > bid;
      must = "above the bid " + QpPriceText(s.symbol, bid);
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
   }
   if(right)
      return "";
   return "refused: the price " + QpPriceText(s.symbol, price) + " is on the wrong side of the market: a " +
          QpTypeName(type) + " goes " + must;
}

// LIMIT_ and STOP_: a pending order at the price, its stops measured from it.
string QpPendingOrder(QpState &s, int type, QpOrderPlan &plan)
{
   string problem = "";
   double lots = 0;
   if(!QpPlanFits(plan, problem) || !QpTradeLots(s, plan.volume, lots, problem))
      return problem;
   if(plan.price <= 0)
      return "refused: a pending order needs a price above 0";
   double price = NormalizeDouble(plan.price, QpDigits(s.symbol));
   string wrong = QpWrongSide(s, type, price);
   if(wrong != "")
      return wrong;
   int buy = (type == OP_BUYLIMIT || type == OP_BUYSTOP) ? 1 : 0;
   double stop = QpStopPrice(s.symbol, buy, price, plan.stopLoss);
   double profit = QpProfitPrice(s.symbol, buy, price, plan.takeProfit);
   int ticket = OrderSend(s.symbol, type, lots, price, s.slippage, stop, profit, "QuorvexPanel", s.magic);
   if(ticket < 0)
      return "refused: " + QpErrorText(GetLastError());
   return "placed a " + QpTypeName(type) + " of " + QpLotText(lots) + " " + s.symbol + " at " +
          QpPriceText(s.symbol, price) + ", ticket " + IntegerToString(ticket) +
          QpTakeCare(s, ticket, plan.trailing, plan.breakeven, plan.breakevenPercent);
}

// STOPLIMIT_: kept here until the market passes the price (QpTriggerStopLimits).
string QpKeepStopLimit(QpState &s, int side, QpOrderPlan &plan)
{
   string problem = "";
   double lots = 0;
   if(!QpPlanFits(plan, problem) || !QpTradeLots(s, plan.volume, lots, problem))
      return problem;
   if(plan.price <= 0)
      return "refused: a stop-limit order needs a price above 0";
   double price = NormalizeDouble(plan.price, QpDigits(s.symbol));
   // It waits where a stop order of its side would.
   string wrong = QpWrongSide(s, side == QP_SIDE_BUY ? OP_BUYSTOP : OP_SELLSTOP, price);
   if(wrong != "")
      return wrong;
   if(s.stopLimits >= QP_MAX_STOPLIMITS)
      return "refused: already " + IntegerToString(QP_MAX_STOPLIMITS) + " stop-limit orders are kept";
   QpCopyPlan(s.stopLimit[s.stopLimits], plan, side);
   s.stopLimit[s.stopLimits].price = price;
   s.stopLimit[s.stopLimits].volume = lots;
   s.stopLimits++;
   QpSaveState(s);
   return "kept a " + QpSideName(side) + " stop-limit of " + QpLotText(lots) + " " + s.symbol + " at " +
          QpPriceText(s.symbol, price) + ": a " + QpSideName(side) + " limit goes in once the market passes it";
}

// The open positions a close command names, newest first.
void QpPositionsToClose(QpState &s, int which, QpTickets &tickets)
{
   tickets.count = 0;
   for(int i = OrdersTotal() - 1; i >= 0 && tickets.count < QP_MAX_TICKETS; i--)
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
      tickets.ticket[tickets.count] = OrderTicket();
      tickets.count++;
   }
}

// After a part of `ticket` closed, its stop care goes to the ticket that holds the rest.
void QpFollowRemainder(QpState &s, int ticket)
{
   int index = QpFindCare(s, ticket);
   if(index < 0)
      return;
   string mark = "from #" + IntegerToString(ticket);
   for(int i = OrdersTotal() - 1; i >= 0; i--)
   {
      if(OrderSelect(i, SELECT_BY_POS, MODE_TRADES) && StringFind(OrderComment(), mark) >= 0)
      {
         s.care[index].ticket = OrderTicket();
         QpSaveState(s);
         return;
      }
   }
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
   double minLot = MarketInfo(symbol, MODE_MINLOT);
   double part = percent >= 100 ? lots : QpLotsDown(symbol, lots * percent / 100);
   if(lots - part < minLot - 0.000000001)
      part = lots;
   if(part < minLot - 0.000000001)
      return "ticket " + IntegerToString(ticket) + ": " + QpNumberText(percent, 0) + "% of " + QpLotText(lots) +
             " lots is below the minimum lot";
   double price = MarketInfo(symbol, OrderType() == OP_BUY ? MODE_BID : MODE_ASK);
   if(!OrderClose(ticket, part, price, s.slippage))
      return "ticket " + IntegerToString(ticket) + ": " + QpErrorText(GetLastError());
   closed = part;
   if(part < lots)
      QpFollowRemainder(s, ticket);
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
      if(OrderDelete(tickets.ticket[j]))
         done++;
      else
         failures = failures + "; ticket " + IntegerToString(tickets.ticket[j]) + ": " + QpErrorText(GetLastError());
   }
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
   s.lossType = type;
   s.lossPercent = percent;
   s.peakEquity = AccountEquity();
   QpSaveState(s);
   if(type == QP_LOSS_TYPE_1)
      return "loss prevention type 1: every position closes once their floating loss reaches " +
             QpNumberText(percent, 1) + "% of the balance";
   return "loss prevention type 2: every position closes once the equity falls " + QpNumberText(percent, 1) +
          "% below its highest value (now " + QpNumberText(s.peakEquity, 2) + ")";
}
