// MetaTrader 5's trade layer: the order commands carried out through
// OrderSend with MqlTradeRequest and MqlTradeResult. Positions, pending
// orders and deals instead of MetaTrader 4's orders; the filling mode the
// symbol allows; stops in the request where the execution takes them, else
// set right after the fill; native stop-limit orders where the symbol takes
// them. The same rules as MetaTrader 4's trade layer (qp_orders.mqh): a
// bounded number of tries, again only after a refusal that may pass; after
// an answer that may hide a fill the account is looked through before
// anything is sent again; a position never silently without its stops.

// The selected position or order counts for the panel's commands.
bool QpPositionInScope(QpState &s)
{
   return !s.ownOrdersOnly || PositionGetInteger(POSITION_MAGIC) == s.magic;
}

bool QpOrderInScope(QpState &s)
{
   return !s.ownOrdersOnly || OrderGetInteger(ORDER_MAGIC) == s.magic;
}

bool QpIsBuyType(int type)
{
   return type == ORDER_TYPE_BUY || type == ORDER_TYPE_BUY_LIMIT || type == ORDER_TYPE_BUY_STOP ||
          type == ORDER_TYPE_BUY_STOP_LIMIT;
}

// Market and exchange execution fill at the market whatever the price asked.
bool QpMarketExecution(string symbol)
{
   int mode = (int)SymbolInfoInteger(symbol, SYMBOL_TRADE_EXEMODE);
   return mode == SYMBOL_TRADE_EXECUTION_MARKET || mode == SYMBOL_TRADE_EXECUTION_EXCHANGE;
}

// An exchange takes no stops with a deal, nor does a symbol whose order
// mode lacks them: they are set once the deal is done.
bool QpStopsWithDeal(string symbol)
{
   int orders = (int)SymbolInfoInteger(symbol, SYMBOL_ORDER_MODE);
   return (int)SymbolInfoInteger(symbol, SYMBOL_TRADE_EXEMODE) != SYMBOL_TRADE_EXECUTION_EXCHANGE &&
          (orders & SYMBOL_ORDER_SL) != 0 && (orders & SYMBOL_ORDER_TP) != 0;
}

// The filling mode the symbol allows (10030 for any other): all or nothing
// where it may, else what can be filled at once, else the rest stays as an
// order (request and instant execution only).
int QpFilling(string symbol)
{
   int flags = (int)SymbolInfoInteger(symbol, SYMBOL_FILLING_MODE);
   if((flags & SYMBOL_FILLING_FOK) != 0)
      return ORDER_FILLING_FOK;
   if((flags & SYMBOL_FILLING_IOC) != 0)
      return ORDER_FILLING_IOC;
   return ORDER_FILLING_RETURN;
}

// Refusals that may pass: requote, price changed, off quotes, too many
// requests, locked, timeout, no connection.
bool QpTransient(int error)
{
   return error == TRADE_RETCODE_REQUOTE || error == TRADE_RETCODE_PRICE_CHANGED || error == TRADE_RETCODE_PRICE_OFF ||
          error == TRADE_RETCODE_TOO_MANY_REQUESTS || error == TRADE_RETCODE_LOCKED || error == TRADE_RETCODE_TIMEOUT ||
          error == TRADE_RETCODE_CONNECTION;
}

// Answers after which the server may have carried the request out all the same.
bool QpMayBeDone(int error)
{
   return error == TRADE_RETCODE_TIMEOUT || error == TRADE_RETCODE_CONNECTION;
}

bool QpDone(int code)
{
   return code == TRADE_RETCODE_DONE || code == TRADE_RETCODE_PLACED || code == TRADE_RETCODE_DONE_PARTIAL;
}

// After a refused attempt: true, after a pause, when it may be tried again.
bool QpTryAgain(int error, int attempt, uint started)
{
   if(!QpTransient(error) || QpMayBeDone(error) || attempt >= QP_ATTEMPTS || QpElapsed(started) + QP_PAUSE_MS > QP_RETRY_MS)
      return false;
   Sleep(QP_PAUSE_MS);
   return true;
}

// The last day of the account's history: the deals a request just made are
// in it, and selecting it costs little however long the account's history is
// (the click to order time stays as it is).
bool QpSelectRecentHistory()
{
   return HistorySelect(TimeCurrent() - 86400, TimeCurrent() + 86400);
}

// The newest deal of the recent history, 0: none.
QP_TICKET QpLastDeal()
{
   QP_TICKET last = 0;
   if(!QpSelectRecentHistory())
      return 0;
   for(int i = HistoryDealsTotal() - 1; i >= 0; i--)
   {
      QP_TICKET deal = HistoryDealGetTicket(i);
      if(deal > last)
         last = deal;
   }
   return last;
}

void QpOpenOrderTickets(QpTickets &tickets)
{
   tickets.count = 0;
   for(int i = 0; i < OrdersTotal() && tickets.count < QP_MAX_TICKETS; i++)
   {
      tickets.ticket[tickets.count] = OrderGetTicket(i);
      tickets.count++;
   }
}

// What a request whose answer was lost did, looked up in the account: true
// with `result` filled in when it shows.
bool QpLookUp(MqlTradeRequest &request, MqlTradeResult &result, QP_TICKET lastDeal, QpTickets &before)
{
   if(request.action == TRADE_ACTION_DEAL)
   {
      // A close whose position is gone is done.
      if(request.position != 0 && !PositionSelectByTicket(request.position))
         return true;
      if(!QpSelectRecentHistory())
         return false;
      int dealType = request.type == ORDER_TYPE_BUY ? DEAL_TYPE_BUY : DEAL_TYPE_SELL;
      for(int i = HistoryDealsTotal() - 1; i >= 0; i--)
      {
         QP_TICKET deal = HistoryDealGetTicket(i);
         if(deal <= lastDeal || HistoryDealGetString(deal, DEAL_SYMBOL) != request.symbol ||
            (ulong)HistoryDealGetInteger(deal, DEAL_MAGIC) != request.magic ||
            (int)HistoryDealGetInteger(deal, DEAL_TYPE) != dealType ||
            MathAbs(HistoryDealGetDouble(deal, DEAL_VOLUME) - request.volume) > 0.000000001)
            continue;
         result.deal = deal;
         result.order = (QP_TICKET)HistoryDealGetInteger(deal, DEAL_ORDER);
         result.price = HistoryDealGetDouble(deal, DEAL_PRICE);
         result.volume = request.volume;
         return true;
      }
      return false;
   }
   if(request.action == TRADE_ACTION_PENDING)
   {
      for(int j = OrdersTotal() - 1; j >= 0; j--)
      {
         QP_TICKET order = OrderGetTicket(j);
         if(QpHasTicket(before, order) || OrderGetString(ORDER_SYMBOL) != request.symbol ||
            (ulong)OrderGetInteger(ORDER_MAGIC) != request.magic || (int)OrderGetInteger(ORDER_TYPE) != request.type ||
            MathAbs(OrderGetDouble(ORDER_VOLUME_CURRENT) - request.volume) > 0.000000001)
            continue;
         result.order = order;
         result.price = OrderGetDouble(ORDER_PRICE_OPEN);
         result.volume = request.volume;
         return true;
      }
      return false;
   }
   if(request.action == TRADE_ACTION_SLTP)
   {
      double point = QpPoint(request.symbol);
      return PositionSelectByTicket(request.position) && MathAbs(PositionGetDouble(POSITION_SL) - request.sl) < point / 2 &&
             MathAbs(PositionGetDouble(POSITION_TP) - request.tp) < point / 2;
   }
   if(request.action == TRADE_ACTION_REMOVE)
      return !OrderSelect(request.order);
   return false;
}

// Sends a request. A deal is repriced at the market for each attempt after the
// first, its stops moved with it, and goes only while the market is within
// the slippage of `shown` (0: at any price). True when done; else the last
// answer is in result.retcode. After an answer that may hide a fill the
// account is looked through (three times, 300 ms apart): what shows is
// taken; when nothing shows, nothing is sent again: a second order is worse
// than none.
bool QpSendRequest(QpState &s, MqlTradeRequest &request, MqlTradeResult &result, double shown)
{
   uint started = GetTickCount();
   QP_TICKET lastDeal = QpLastDeal();
   QpTickets before;
   QpOpenOrderTickets(before);
   double point = QpPoint(request.symbol);
   double price = request.price;
   double stop = request.sl;
   double profit = request.tp;
   int attempt = 1;
   while(true)
   {
      if(request.action == TRADE_ACTION_DEAL && attempt > 1)
      {
         double market = request.type == ORDER_TYPE_BUY ? QpAsk(request.symbol) : QpBid(request.symbol);
         if(shown > 0 && MathAbs(market - shown) > s.slippage * point + point / 2)
            return false;  // the market left the slippage: the last refusal stands
         double shift = market - price;
         request.price = NormalizeDouble(market, QpDigits(request.symbol));
         if(stop > 0)
            request.sl = QpOnTick(request.symbol, stop + shift);
         if(profit > 0)
            request.tp = QpOnTick(request.symbol, profit + shift);
      }
      ZeroMemory(result);
      bool sent = OrderSend(request, result);
      int code = (int)result.retcode;
      if(sent && QpDone(code))
         return true;
      if(code == TRADE_RETCODE_NO_CHANGES && (request.action == TRADE_ACTION_SLTP || request.action == TRADE_ACTION_MODIFY))
         return true;  // they were so already
      if(QpMayBeDone(code))
      {
         for(int look = 0; look < 3; look++)
         {
            Sleep(QP_LOOK_MS);
            if(QpLookUp(request, result, lastDeal, before))
            {
               Print("QuorvexPanel: the server answered " + QpErrorText(code) + ", but the request shows as done" +
                     (result.order != 0 ? " (order " + QpTicketText(result.order) + ")" : "") +
                     ": it is not sent again");
               result.retcode = request.action == TRADE_ACTION_PENDING ? TRADE_RETCODE_PLACED : TRADE_RETCODE_DONE;
               return true;
            }
         }
         result.retcode = (uint)code;
         return false;
      }
      if(!QpTryAgain(code, attempt, started))
         return false;
      attempt++;
   }
}

// A request of the expert advisor, cleared and filled in with what all share.
void QpNewRequest(QpState &s, MqlTradeRequest &request, int action, string symbol)
{
   ZeroMemory(request);
   request.action = (ENUM_TRADE_REQUEST_ACTIONS)action;
   request.symbol = symbol;
   request.magic = (ulong)s.magic;
   request.deviation = (ulong)s.slippage;
   request.comment = "QuorvexPanel";
   request.type_filling = (ENUM_ORDER_TYPE_FILLING)QpFilling(symbol);
   request.type_time = ORDER_TIME_GTC;
}

// The outcome of a request whose answer was lost and that does not show: the
// trader is alerted, for it may still show later.
string QpUnknownOutcome(QpState &s, string what, int error)
{
   string line = "the server's answer to the " + what + " was lost (" + QpErrorText(error) +
                 ") and no such deal or order shows: it is not sent again, so that there is never a second one; " +
                 "look at the terminal's Trade tab";
   Alert("QuorvexPanel: " + s.symbol + ": " + line);
   return "refused: " + line;
}

// Sets a position's stops. True when they hold; else the answer in `error`.
bool QpSetStops(QpState &s, QP_TICKET ticket, double stop, double profit, int &error)
{
   error = 0;
   if(!PositionSelectByTicket(ticket))
   {
      error = TRADE_RETCODE_POSITION_CLOSED;
      return false;
   }
   MqlTradeRequest request;
   MqlTradeResult result;
   QpNewRequest(s, request, TRADE_ACTION_SLTP, PositionGetString(POSITION_SYMBOL));
   request.position = ticket;
   request.sl = stop;
   request.tp = profit;
   if(QpSendRequest(s, request, result, 0))
      return true;
   error = (int)result.retcode;
   return false;
}

// The selected position has these stops already.
bool QpHasStops(double stop, double profit)
{
   double point = QpPoint(PositionGetString(POSITION_SYMBOL));
   return MathAbs(PositionGetDouble(POSITION_SL) - stop) < point / 2 &&
          MathAbs(PositionGetDouble(POSITION_TP) - profit) < point / 2;
}

// The position a done deal went to: its position id (a hedging account's
// deal that the history does not show yet: its order's ticket, which numbers
// the position it opens); else a netting account's position of the symbol;
// 0 when none is known. `shown`: the terminal shows it, after a short,
// bounded wait, as it may show a new position a moment after the answer.
QP_TICKET QpDealPosition(QpState &s, MqlTradeResult &result, bool &shown)
{
   QP_TICKET position = 0;
   if(result.deal != 0 && QpSelectRecentHistory())
      position = (QP_TICKET)HistoryDealGetInteger(result.deal, DEAL_POSITION_ID);
   if(position == 0 && QpHedging())
      position = result.order;
   if(position == 0 && !QpHedging() && PositionSelect(s.symbol))
      position = (QP_TICKET)PositionGetInteger(POSITION_TICKET);
   shown = position != 0 && PositionSelectByTicket(position);
   for(int wait = 0; position != 0 && !shown && wait < 5; wait++)
   {
      Sleep(20);
      shown = PositionSelectByTicket(position);
   }
   return position;
}

// The server holds the position `ticket` although the terminal does not
// show it (yet): the deals of the recent history bring more volume in to it
// than out of it. A position closed, or a pending order deleted without a
// fill, has none left.
bool QpOpenOnServer(QP_TICKET ticket)
{
   if(ticket == 0 || !QpSelectRecentHistory())
      return false;
   double volume = 0;
   for(int i = 0; i < HistoryDealsTotal(); i++)
   {
      QP_TICKET deal = HistoryDealGetTicket(i);
      if(deal == 0 || (QP_TICKET)HistoryDealGetInteger(deal, DEAL_POSITION_ID) != ticket)
         continue;
      int entry = (int)HistoryDealGetInteger(deal, DEAL_ENTRY);
      double lots = HistoryDealGetDouble(deal, DEAL_VOLUME);
      if(entry == DEAL_ENTRY_IN)
         volume += lots;
      else if(entry == DEAL_ENTRY_INOUT)
         volume = lots - volume;  // a netting position turned: the rest is open the other way
      else if(entry == DEAL_ENTRY_OUT || entry == DEAL_ENTRY_OUT_BY)
         volume -= lots;
   }
   return volume > 0.000000001;
}

// The position that the order `order` filled into, from its deal among the
// recent ones; 0 when none shows. A pending order's position takes the
// order's ticket, except on a netting account where the symbol's position
// was open already: the order then adds to that one, which keeps its own.
QP_TICKET QpPositionOfOrder(QP_TICKET order)
{
   if(order == 0 || !QpSelectRecentHistory())
      return 0;
   for(int i = HistoryDealsTotal() - 1; i >= 0; i--)
   {
      QP_TICKET deal = HistoryDealGetTicket(i);
      if(deal != 0 && (QP_TICKET)HistoryDealGetInteger(deal, DEAL_ORDER) == order)
         return (QP_TICKET)HistoryDealGetInteger(deal, DEAL_POSITION_ID);
   }
   return 0;
}

// After a fill at `fill`: the stops `stopLoss` and `takeProfit` points from
// it. Those the deal went in with stay when moving them is refused; a
// position without them is guarded until they hold.
string QpProtect(QpState &s, QP_TICKET ticket, int buy, double fill, double stopLoss, double takeProfit)
{
   if(stopLoss <= 0 && takeProfit <= 0)
      return "";
   if(!PositionSelectByTicket(ticket))
      return "";
   double stop = QpStopPrice(s.symbol, buy, fill, stopLoss);
   double profit = QpProfitPrice(s.symbol, buy, fill, takeProfit);
   if(stop < 0)
      stop = 0;
   if(profit < 0)
      profit = 0;
   if(QpHasStops(stop, profit))
      return QpStopsText(s.symbol, stop, profit);
   double sentStop = PositionGetDouble(POSITION_SL);
   double sentProfit = PositionGetDouble(POSITION_TP);
   int error = 0;
   if(QpSetStops(s, ticket, stop, profit, error))
      return QpStopsText(s.symbol, stop, profit);
   bool hasAll = (stop == 0 || sentStop != 0) && (profit == 0 || sentProfit != 0);
   if(hasAll)
      return QpStopsText(s.symbol, sentStop, sentProfit) + " as sent with the order (moving them to the fill was refused: " +
             QpErrorText(error) + ")";
   QpKeepGuarding(s, ticket, stop, profit, error);
   return "; ITS STOPS ARE NOT SET YET (" + QpErrorText(error) + "): sent again on every tick until they hold";
}

// A deal done whose position the terminal does not show (a hedging
// account's deal always opens one; a netting one's that did not close the net
// position opens it or adds to it): never passed over in silence. With its
// ticket known it is looked after as if it showed: the stops the deal could
// not take are guarded, and they and its trailing stop and breakeven are set
// once it shows (QpGuardStops and QpCareForPositions wait for a position the
// server holds). The trader is alerted once.
string QpPositionNotShown(QpState &s, QP_TICKET position, int buy, double fill, MqlTradeRequest &request,
                          QpOrderPlan &plan, string outcome)
{
   s.failed = true;
   bool stopsSent = request.sl != 0 || request.tp != 0;
   if(position == 0)
   {
      string lost = outcome + ", but its position does not show in the terminal: " +
                    (stopsSent ? "its stops went with the deal, its trailing stop and breakeven are not set"
                               : "its stops, trailing stop and breakeven are not set") +
                    "; look at the terminal's Trade tab";
      Alert("QuorvexPanel: " + lost);
      return lost;
   }
   string line = outcome + ", position " + QpTicketText(position) + ", which does not show in the terminal yet";
   double stop = stopsSent ? 0 : QpStopPrice(s.symbol, buy, fill, plan.stopLoss);
   double profit = stopsSent ? 0 : QpProfitPrice(s.symbol, buy, fill, plan.takeProfit);
   if(stop < 0)
      stop = 0;
   if(profit < 0)
      profit = 0;
   string waits = "its care starts once it shows";
   if(stopsSent)
      line = line + "; its stops went with the deal";
   else if((stop > 0 || profit > 0) && QpAddGuard(s, position, stop, profit, 0, 0))
   {
      line = line + "; ITS STOPS ARE NOT SET YET: sent once it shows, until they hold";
      waits = "it is open WITHOUT its stops, sent once it shows until they hold";
   }
   else if(stop > 0 || profit > 0)
   {
      line = line + "; ITS STOPS ARE NOT SET: already " + IntegerToString(QP_MAX_GUARDED) + " positions wait for theirs";
      waits = "its stops are NOT SET; look at the terminal's Trade tab";
   }
   Alert("QuorvexPanel: " + s.symbol + ": position " + QpTicketText(position) +
         " does not show in the terminal yet; " + waits);
   return line + QpTakeCare(s, position, plan.trailing, plan.breakeven, plan.breakevenPercent);
}

// BUY and SELL: a deal at the market, at most the slippage away from the
// price the panel showed (the current price when it showed none); stops
// follow from the fill.
string QpMarketOrder(QpState &s, int side, QpOrderPlan &plan)
{
   string problem = "";
   double lots = 0;
   if(!QpPlanFits(s, plan, problem) || !QpTradeLots(s, plan.volume, lots, problem))
      return problem;
   int type = side == QP_SIDE_BUY ? ORDER_TYPE_BUY : ORDER_TYPE_SELL;
   int buy = side == QP_SIDE_BUY ? 1 : 0;
   double market = side == QP_SIDE_BUY ? QpAsk(s.symbol) : QpBid(s.symbol);
   double shown = plan.price > 0 ? NormalizeDouble(plan.price, QpDigits(s.symbol)) : 0;
   double asked = shown > 0 ? shown : market;
   bool marketExecution = QpMarketExecution(s.symbol);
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
   // On a netting account a deal of the whole net position's volume against it
   // closes it: then no position is left to show. Any other deal leaves one.
   bool closesNet = false;
   if(!QpHedging() && PositionSelect(s.symbol))
      closesNet = (int)PositionGetInteger(POSITION_TYPE) != (buy == 1 ? POSITION_TYPE_BUY : POSITION_TYPE_SELL) &&
                  MathAbs(PositionGetDouble(POSITION_VOLUME) - lots) < 0.000000001;
   MqlTradeRequest request;
   MqlTradeResult result;
   QpNewRequest(s, request, TRADE_ACTION_DEAL, s.symbol);
   request.type = (ENUM_ORDER_TYPE)type;
   request.volume = lots;
   request.price = NormalizeDouble(asked, QpDigits(s.symbol));
   if(QpStopsWithDeal(s.symbol))
   {
      request.sl = stop;
      request.tp = profit;
   }
   if(!QpSendRequest(s, request, result, shown))
   {
      int error = (int)result.retcode;
      if(QpMayBeDone(error))
         return QpUnknownOutcome(s, (side == QP_SIDE_BUY ? "buy of " : "sell of ") + QpLotText(lots), error);
      return "refused: " + QpErrorText(error) + "; asked " + QpPriceText(s.symbol, request.price) + ", market " +
             QpPriceText(s.symbol, side == QP_SIDE_BUY ? QpAsk(s.symbol) : QpBid(s.symbol));
   }
   double fill = result.price > 0 ? result.price : asked;
   string outcome = (side == QP_SIDE_BUY ? "bought " : "sold ") + QpLotText(lots) + " " + s.symbol + " at " +
                    QpPriceText(s.symbol, fill);
   bool showing = false;
   QP_TICKET position = QpDealPosition(s, result, showing);
   if(!showing && closesNet)
      return outcome + ", deal " + QpTicketText(result.deal) + ": the net position is closed";
   if(!showing)
      return QpPositionNotShown(s, position, buy, fill, request, plan, outcome + ", order " + QpTicketText(result.order));
   outcome = outcome + ", position " + QpTicketText(position);
   outcome = outcome + QpProtect(s, position, buy, fill, plan.stopLoss, plan.takeProfit);
   return outcome + QpTakeCare(s, position, plan.trailing, plan.breakeven, plan.breakevenPercent);
}

// Places a pending order of the kind at `price` (a stop-limit: triggered at
// `price`, its limit at `limit`); its stops measured from where it fills.
string QpPlacePending(QpState &s, int type, double lots, double price, double limit, QpOrderPlan &plan)
{
   int buy = QpIsBuyType(type) ? 1 : 0;
   double from = limit > 0 ? limit : price;
   double stop = QpStopPrice(s.symbol, buy, from, plan.stopLoss);
   double profit = QpProfitPrice(s.symbol, buy, from, plan.takeProfit);
   string problem = QpStopsProblem(s, buy, false, from, stop, profit);
   if(problem != "")
      return problem;
   MqlTradeRequest request;
   MqlTradeResult result;
   QpNewRequest(s, request, TRADE_ACTION_PENDING, s.symbol);
   request.type = (ENUM_ORDER_TYPE)type;
   request.volume = lots;
   request.price = price;
   request.stoplimit = limit;
   request.sl = stop;
   request.tp = profit;
   string name = limit > 0 ? QpSideName(buy == 1 ? QP_SIDE_BUY : QP_SIDE_SELL) + " stop-limit" : QpTypeName(type);
   if(!QpSendRequest(s, request, result, 0))
   {
      int error = (int)result.retcode;
      if(QpMayBeDone(error))
         return QpUnknownOutcome(s, name + " of " + QpLotText(lots), error);
      return "refused: " + QpErrorText(error);
   }
   string outcome = "placed a " + name + " of " + QpLotText(lots) + " " + s.symbol + " at " + QpPriceText(s.symbol, from);
   if(limit > 0)
      outcome = outcome + " (it goes in once the market reaches " + QpPriceText(s.symbol, price) + ")";
   // A pending order's position takes the order's ticket once it fills.
   return outcome + ", order " + QpTicketText(result.order) +
          QpTakeCare(s, result.order, plan.trailing, plan.breakeven, plan.breakevenPercent);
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
   return QpPlacePending(s, type, lots, price, 0, plan);
}

// STOPLIMIT_: the terminal's own stop-limit order where the symbol takes
// them: it triggers once the market passes the price by more than the stop
// level, and its limit is at the price, as a kept one would place it.
// Otherwise kept by the expert advisor as on MetaTrader 4.
string QpStopLimitOrder(QpState &s, int side, QpOrderPlan &plan)
{
   if(((int)SymbolInfoInteger(s.symbol, SYMBOL_ORDER_MODE) & SYMBOL_ORDER_STOP_LIMIT) == 0)
      return QpKeepStopLimit(s, side, plan);
   string problem = "";
   double lots = 0;
   if(!QpPlanFits(s, plan, problem) || !QpTradeLots(s, plan.volume, lots, problem))
      return problem;
   if(plan.price <= 0)
      return "refused: a stop-limit order needs a price above 0";
   double price = QpOnTick(s.symbol, plan.price);
   string wrong = QpWrongSide(s, side == QP_SIDE_BUY ? QP_TYPE_BUYSTOP : QP_TYPE_SELLSTOP, price);
   if(wrong != "")
      return wrong;
   double gap = (QpStopLevel(s.symbol) + 1) * QpPoint(s.symbol);
   double trigger = QpOnTick(s.symbol, side == QP_SIDE_BUY ? price + gap : price - gap);
   return QpPlacePending(s, side == QP_SIDE_BUY ? ORDER_TYPE_BUY_STOP_LIMIT : ORDER_TYPE_SELL_STOP_LIMIT, lots,
                         trigger, price, plan);
}

// The open positions a close command names, oldest first (FIFO accounts
// refuse any other order). On a netting account each symbol has one.
void QpPositionsToClose(QpState &s, int which, QpTickets &tickets)
{
   tickets.count = 0;
   datetime opened[QP_MAX_TICKETS];
   for(int i = 0; i < PositionsTotal() && tickets.count < QP_MAX_TICKETS; i++)
   {
      QP_TICKET ticket = PositionGetTicket(i);
      if(ticket == 0 || !QpPositionInScope(s))
         continue;
      double profit = PositionGetDouble(POSITION_PROFIT) + PositionGetDouble(POSITION_SWAP);
      if(which == QP_CLOSE_PROFITABLE && !(profit > 0))
         continue;
      if(which == QP_CLOSE_LOSING && !(profit < 0))
         continue;
      if(which == QP_CLOSE_SYMBOL && PositionGetString(POSITION_SYMBOL) != s.symbol)
         continue;
      int at = tickets.count;
      datetime time = (datetime)PositionGetInteger(POSITION_TIME);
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

// Closes `percent` of one position's volume (rounded down to the lot step;
// a rest below the minimum lot goes too) with a deal against it. The
// position keeps its ticket, and with it its care. "" when it closed, else the reason.
string QpClosePart(QpState &s, QP_TICKET ticket, double percent, double &closed)
{
   closed = 0;
   if(!PositionSelectByTicket(ticket))
      return "position " + QpTicketText(ticket) + " is gone";
   string symbol = PositionGetString(POSITION_SYMBOL);
   double lots = PositionGetDouble(POSITION_VOLUME);
   int type = (int)PositionGetInteger(POSITION_TYPE);
   double minLot = QpMinLot(symbol);
   double part = percent >= 100 ? lots : QpLotsDown(symbol, lots * percent / 100);
   if(lots - part < minLot - 0.000000001)
      part = lots;
   if(part < minLot - 0.000000001)
      return "position " + QpTicketText(ticket) + ": " + QpNumberText(percent, 0) + "% of " + QpLotText(lots) +
             " lots is below the minimum lot";
   MqlTradeRequest request;
   MqlTradeResult result;
   QpNewRequest(s, request, TRADE_ACTION_DEAL, symbol);
   request.position = ticket;
   request.type = type == POSITION_TYPE_BUY ? ORDER_TYPE_SELL : ORDER_TYPE_BUY;
   request.volume = part;
   request.price = type == POSITION_TYPE_BUY ? QpBid(symbol) : QpAsk(symbol);
   request.magic = (ulong)PositionGetInteger(POSITION_MAGIC);
   if(!QpSendRequest(s, request, result, 0))
      return "position " + QpTicketText(ticket) + ": " + QpErrorText((int)result.retcode);
   closed = part;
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

// Removes a pending order. True when it is gone.
bool QpRemoveOrder(QpState &s, QP_TICKET ticket, int &error)
{
   error = 0;
   if(!OrderSelect(ticket))
   {
      error = TRADE_RETCODE_INVALID_ORDER;
      return false;
   }
   MqlTradeRequest request;
   MqlTradeResult result;
   QpNewRequest(s, request, TRADE_ACTION_REMOVE, OrderGetString(ORDER_SYMBOL));
   request.order = ticket;
   if(QpSendRequest(s, request, result, 0))
      return true;
   error = (int)result.retcode;
   return false;
}

// Removes the pending orders of the kinds: limits, stops, stop-limits; of
// the chart symbol unless `anySymbol`.
string QpRemovePending(QpState &s, bool limits, bool stops, bool stopLimits, bool anySymbol, string what)
{
   QpTickets tickets;
   tickets.count = 0;
   for(int i = OrdersTotal() - 1; i >= 0 && tickets.count < QP_MAX_TICKETS; i--)
   {
      QP_TICKET ticket = OrderGetTicket(i);
      if(ticket == 0 || !QpOrderInScope(s))
         continue;
      int type = (int)OrderGetInteger(ORDER_TYPE);
      bool isLimit = type == ORDER_TYPE_BUY_LIMIT || type == ORDER_TYPE_SELL_LIMIT;
      bool isStop = type == ORDER_TYPE_BUY_STOP || type == ORDER_TYPE_SELL_STOP;
      bool isStopLimit = (type == ORDER_TYPE_BUY_STOP_LIMIT && stopLimits && what != "sell") ||
                         (type == ORDER_TYPE_SELL_STOP_LIMIT && stopLimits && what != "buy");
      if(!((limits && isLimit) || (stops && isStop) || isStopLimit))
         continue;
      if(!anySymbol && OrderGetString(ORDER_SYMBOL) != s.symbol)
         continue;
      tickets.ticket[tickets.count] = ticket;
      tickets.count++;
   }
   if(tickets.count == 0)
      return "";
   int done = 0;
   string failures = "";
   for(int j = 0; j < tickets.count; j++)
   {
      int error = 0;
      if(QpRemoveOrder(s, tickets.ticket[j], error))
         done++;
      else
         failures = failures + "; order " + QpTicketText(tickets.ticket[j]) + ": " + QpErrorText(error);
   }
   if(done < tickets.count)
      s.failed = true;
   return "deleted " + IntegerToString(done) + " of " + IntegerToString(tickets.count) + " pending orders" + failures;
}

// DELETE_LIMITS, DELETE_STOPS (the chart symbol's), DELETE_PENDINGS_ON_SYMBOL,
// DELETE_PENDINGS_ALL (stop-limit orders too).
string QpDeletePending(QpState &s, bool limits, bool stops, bool anySymbol)
{
   string outcome = QpRemovePending(s, limits, stops, limits && stops, anySymbol, "");
   return outcome == "" ? "no pending order to delete" : outcome;
}

// The terminal's stop-limit orders of the chart symbol (of every symbol with
// `anySymbol`) and the kept ones, which are this chart's; `side` 0: both sides.
string QpDeleteBothStopLimitKinds(QpState &s, int side, bool anySymbol)
{
   string native = QpRemovePending(s, false, false, true, anySymbol, side == QP_SIDE_BUY ? "buy" : side == QP_SIDE_SELL ? "sell" : "");
   string kept = QpDeleteStopLimits(s, side);
   if(native == "")
      return kept;
   return kept == "no stop-limit order to delete" ? native : native + "; " + kept;
}

// DELETE_STOPLIMITS_BUY, _SELL, _ON_SYMBOL: the chart symbol's.
string QpDeleteStopLimitOrders(QpState &s, int side)
{
   return QpDeleteBothStopLimitKinds(s, side, false);
}

// DELETE_STOPLIMITS_ALL: the terminal's stop-limit orders of every symbol, as
// DELETE_PENDINGS_ALL (every chart sees them), and this chart's kept ones.
string QpDeleteEveryStopLimitOrder(QpState &s)
{
   return QpDeleteBothStopLimitKinds(s, 0, true);
}

// "P;bid;ask#" with the symbol's digits.
string QpQuoteRecord(QpState &s)
{
   int digits = QpDigits(s.symbol);
   return "P;" + DoubleToString(QpBid(s.symbol), digits) + ";" + DoubleToString(QpAsk(s.symbol), digits) + "#";
}

// "N": the floating profit (profit and swap) of the chart symbol's open
// positions, one decimal. "V": their net volume in lots, two decimals.
string QpPositionRecords(QpState &s)
{
   double profit = 0;
   double net = 0;
   for(int i = PositionsTotal() - 1; i >= 0; i--)
   {
      if(PositionGetTicket(i) == 0 || PositionGetString(POSITION_SYMBOL) != s.symbol || !QpPositionInScope(s))
         continue;
      profit += PositionGetDouble(POSITION_PROFIT) + PositionGetDouble(POSITION_SWAP);
      double volume = PositionGetDouble(POSITION_VOLUME);
      net += PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY ? volume : -volume;
   }
   return "N;" + QpNumberText(profit, 1) + "#V;" + QpNumberText(net, 2) + "#";
}

// The floating result of every position the commands act on.
double QpFloating(QpState &s)
{
   double floating = 0;
   for(int i = PositionsTotal() - 1; i >= 0; i--)
   {
      if(PositionGetTicket(i) != 0 && QpPositionInScope(s))
         floating += PositionGetDouble(POSITION_PROFIT) + PositionGetDouble(POSITION_SWAP);
   }
   return floating;
}
