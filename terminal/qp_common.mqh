// The expert advisor's decisions that do not depend on the terminal: the
// retry and backoff rules, prices on the tick grid, lots, the checks of a
// command's stops and prices, the care and guard lists, the kept stop-limits
// and the loss prevention's settings. Both expert advisors include it after
// their terminal's answers (qp4_terminal.mqh, qp5_terminal.mqh: QP_TICKET,
// QpBid, QpAsk, QpPoint, QpDigits, QpTickSize, QpStopLevel, QpMinLot,
// QpLotStep, QpEquity, QpConnected, QpErrorText, QpBalanceOperations).
//
// Written in the part of the language that MQL4, MQL5 and C++ have in common
// (scripts/check_mql_subset.sh).

// Order kinds, numbered as both terminals number them (OP_BUY ...,
// ORDER_TYPE_BUY ...).
#define QP_TYPE_BUY 0
#define QP_TYPE_SELL 1
#define QP_TYPE_BUYLIMIT 2
#define QP_TYPE_SELLLIMIT 3
#define QP_TYPE_BUYSTOP 4
#define QP_TYPE_SELLSTOP 5

#define QP_MAX_TICKETS 256
#define QP_CLOSE_ALL 0
#define QP_CLOSE_PROFITABLE 1
#define QP_CLOSE_LOSING 2
#define QP_CLOSE_SYMBOL 3

struct QpTickets
{
   QP_TICKET ticket[QP_MAX_TICKETS];
   int count;
};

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

// Milliseconds since a GetTickCount reading.
int QpElapsed(uint since)
{
   return (int)(GetTickCount() - since);
}

// A ticket for the journal. MetaTrader 5's are 64-bit numbers, which a
// double holds exactly up to 2^53 (and no conversion to a signed type is needed).
string QpTicketText(QP_TICKET ticket)
{
   return DoubleToString((double)ticket, 0);
}

// A ticket that cannot be selected is taken for gone only once the terminal
// has been connected for a while: right after a start its orders may not be
// loaded yet.
bool QpOrdersSettled(QpState &s)
{
   return QpConnected() && s.connectedSince != 0 && QpElapsed(s.connectedSince) >= QP_SETTLE_MS;
}

// The wait after one more refusal of a stop: doubling, at most the longest.
int QpNextBackoff(int backoff)
{
   if(backoff < QP_BACKOFF_MS)
      return QP_BACKOFF_MS;
   if(backoff >= QP_LONGEST_BACKOFF_MS / 2)
      return QP_LONGEST_BACKOFF_MS;
   return backoff * 2;
}

// The tick count has reached `when` (0: at once).
bool QpDue(uint when)
{
   return when == 0 || (int)(GetTickCount() - when) >= 0;
}

bool QpHasTicket(QpTickets &tickets, QP_TICKET ticket)
{
   for(int i = 0; i < tickets.count; i++)
      if(tickets.ticket[i] == ticket)
         return true;
   return false;
}

// The price on the symbol's tick grid, to its digits.
double QpOnTick(string symbol, double price)
{
   double tick = QpTickSize(symbol);
   return NormalizeDouble(MathRound(price / tick) * tick, QpDigits(symbol));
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
   double step = QpLotStep(symbol);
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
   if(type == QP_TYPE_BUY)
      return "buy";
   if(type == QP_TYPE_SELL)
      return "sell";
   if(type == QP_TYPE_BUYLIMIT)
      return "buy limit";
   if(type == QP_TYPE_SELLLIMIT)
      return "sell limit";
   if(type == QP_TYPE_BUYSTOP)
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
   double minLot = QpMinLot(s.symbol);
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
   double stopLevel = QpStopLevel(s.symbol);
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
string QpTakeCare(QpState &s, QP_TICKET ticket, double trailing, double breakeven, double breakevenPercent)
{
   if(trailing <= 0 && breakeven <= 0)
      return "";
   // A ticket looked after already (a netting account's position that a deal
   // added to) takes the new settings: one entry per ticket.
   int index = QpFindCare(s, ticket);
   if(index < 0)
   {
      if(s.cared >= QP_MAX_CARED)
      {
         s.failed = true;
         return "; its trailing stop and breakeven are not looked after: already " + IntegerToString(QP_MAX_CARED) +
                " positions are";
      }
      index = s.cared;
      s.cared++;
   }
   s.care[index].ticket = ticket;
   s.care[index].trailing = trailing;
   s.care[index].breakeven = breakeven;
   s.care[index].breakevenPercent = breakevenPercent;
   s.care[index].breakevenDone = false;
   s.care[index].reportedError = 0;
   s.care[index].nextTry = 0;
   s.care[index].backoff = 0;
   s.care[index].type = -1;
   s.care[index].opened = 0;
   s.care[index].openPrice = 0;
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
   double level = QpStopLevel(s.symbol);
   double from = price;
   string what = "the order's price";
   if(position)
   {
      from = (buy == 1 ? QpBid(s.symbol) : QpAsk(s.symbol));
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

int QpFindGuard(QpState &s, QP_TICKET ticket)
{
   for(int i = 0; i < s.guarded; i++)
      if(s.guard[i].ticket == ticket)
         return i;
   return -1;
}

// Guards a position's stops (QpGuardStops) from the tick count `nextTry` (0:
// at once); the caller has told the trader. False when the list is full.
bool QpAddGuard(QpState &s, QP_TICKET ticket, double stop, double profit, int error, uint nextTry)
{
   int index = QpFindGuard(s, ticket);
   if(index < 0)
   {
      if(s.guarded >= QP_MAX_GUARDED)
         return false;
      index = s.guarded;
      s.guarded++;
   }
   s.guard[index].ticket = ticket;
   s.guard[index].stopLoss = stop;
   s.guard[index].takeProfit = profit;
   s.guard[index].alerted = true;
   s.guard[index].nextTry = nextTry;
   s.guard[index].reportedError = error;
   QpSaveState(s);
   return true;
}

// The position still lacks the stops its command asked for: they are sent
// again on later ticks (QpGuardStops), and the trader is alerted once.
void QpKeepGuarding(QpState &s, QP_TICKET ticket, double stop, double profit, int error)
{
   s.failed = true;
   string what = "";
   if(stop > 0)
      what = "stop-loss " + QpPriceText(s.symbol, stop);
   if(profit > 0)
      what = what + (what == "" ? "" : ", ") + "take-profit " + QpPriceText(s.symbol, profit);
   Alert("QuorvexPanel: ticket " + QpTicketText(ticket) + " on " + s.symbol + " is open WITHOUT its " + what +
         " (" + QpErrorText(error) + "); they are sent again on every tick until they hold");
   QpAddGuard(s, ticket, stop, profit, error, GetTickCount() + QP_BACKOFF_MS);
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

// The market's side for an order of this kind at `price`: "" when it is the
// right one and at least the stop level away.
string QpWrongSide(QpState &s, int type, double price)
{
   double bid = QpBid(s.symbol);
   double ask = QpAsk(s.symbol);
   bool right = true;
   string must = "";
   double from = ask;
   if(type == QP_TYPE_BUYLIMIT)
   {
      right = price < ask;
      must = "below the ask " + QpPriceText(s.symbol, ask);
   }
   else if(type == QP_TYPE_SELLLIMIT)
   {
      right = price > bid;
      must = "above the bid " + QpPriceText(s.symbol, bid);
      from = bid;
   }
   else if(type == QP_TYPE_BUYSTOP)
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
   double level = QpStopLevel(s.symbol);
   double distance = MathAbs(price - from) / point;
   if(distance < level - 0.5)
      return "refused: the price " + QpPriceText(s.symbol, price) + " is " + QpNumberText(distance, 0) +
             " points from the market: a " + QpTypeName(type) + " must be at least the broker's stop level of " +
             QpNumberText(level, 0) + " points away";
   return "";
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
   string wrong = QpWrongSide(s, side == QP_SIDE_BUY ? QP_TYPE_BUYSTOP : QP_TYPE_SELLSTOP, price);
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
   if(type == QP_LOSS_TYPE_1 && percent > 100)
      return "refused: type 1's loss percentage must be at most 100";
   if(type == QP_LOSS_TYPE_2 && percent >= 100)
      return "refused: type 2's loss percentage must be below 100 (the equity cannot fall by all of it)";
   s.lossType = type;
   s.lossPercent = percent;
   s.peakEquity = QpEquity();
   QpBalanceOperations(s);  // the deposits and withdrawals so far are in the equity already
   QpSaveState(s);
   if(type == QP_LOSS_TYPE_1)
      return "loss prevention type 1: every position closes once their floating loss reaches " +
             QpNumberText(percent, 1) + "% of the balance";
   return "loss prevention type 2: every position closes once the equity falls " + QpNumberText(percent, 1) +
          "% below its highest value (now " + QpNumberText(s.peakEquity, 2) + ")";
}
