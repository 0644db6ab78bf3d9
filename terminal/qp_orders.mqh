// The order commands carried out: market, pending and stop-limit orders,
// closing positions and deleting pending orders. Each function returns the
// outcome for the journal line; none of them talks to the panel.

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

// Market execution fills at the market whatever the price asked, and takes
// no stops with the order: they are set once it is filled.
bool QpMarketExecution(string symbol)
{
   int mode = (int)SymbolInfoInteger(symbol, SYMBOL_TRADE_EXEMODE);
   return mode == SYMBOL_TRADE_EXECUTION_MARKET || mode == SYMBOL_TRADE_EXECUTION_EXCHANGE;
}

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

// Before an attempt: waits (within the request's time) for the trade context to be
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

// After a refused attempt: true, after a pause, when it may be tried again.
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

// Sends an order. A market order is repriced at the market for each attempt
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

// STOPLIMIT_: MetaTrader 4 has no stop-limit orders: the expert advisor keeps them.
string QpStopLimitOrder(QpState &s, int side, QpOrderPlan &plan)
{
   return QpKeepStopLimit(s, side, plan);
}

// DELETE_STOPLIMITS_*: only the kept ones exist on MetaTrader 4.
string QpDeleteStopLimitOrders(QpState &s, int side)
{
   return QpDeleteStopLimits(s, side);
}

// DELETE_STOPLIMITS_ALL: each chart keeps those of its own symbol only, so
// the same as DELETE_STOPLIMITS_ON_SYMBOL.
string QpDeleteEveryStopLimitOrder(QpState &s)
{
   return QpDeleteStopLimits(s, 0);
}
