// What the MetaTrader 5 expert advisor does on every tick besides talking to
// the panel: sets the stops that positions still lack, places the limit
// orders of kept stop-limits the market has passed (symbols without the
// terminal's own stop-limits), and moves trailing and breakeven stops. A
// position keeps its ticket when part of it closes, and a pending order's
// position takes the order's ticket: the care follows the ticket.

// One attempt to set the selected position's stops (later ticks attempt it again): its answer.
int QpSendStopsOnce(QpState &s, QP_TICKET ticket, double stop, double profit)
{
   MqlTradeRequest request;
   MqlTradeResult result;
   QpNewRequest(s, request, TRADE_ACTION_SLTP, PositionGetString(POSITION_SYMBOL));
   request.position = ticket;
   request.sl = stop;
   request.tp = profit;
   ZeroMemory(result);
   OrderSend(request, result);
   int code = (int)result.retcode;
   return code == TRADE_RETCODE_NO_CHANGES ? TRADE_RETCODE_DONE : code;
}

// Positions that still lack the stops their command asked for: sent again
// (once per second at most) until they hold; a stop the trader set meanwhile stays.
void QpGuardStops(QpState &s)
{
   bool changed = false;
   for(int i = s.guarded - 1; i >= 0; i--)
   {
      QP_TICKET ticket = s.guard[i].ticket;
      if(!PositionSelectByTicket(ticket))
      {
         // Closed, or not loaded yet right after the terminal connected, or
         // opened a moment ago and not shown yet.
         if(QpOrdersSettled(s) && !QpOpenOnServer(ticket))
         {
            QpRemoveGuard(s, i);
            changed = true;
         }
         continue;
      }
      double stop = PositionGetDouble(POSITION_SL) != 0 ? PositionGetDouble(POSITION_SL) : s.guard[i].stopLoss;
      double profit = PositionGetDouble(POSITION_TP) != 0 ? PositionGetDouble(POSITION_TP) : s.guard[i].takeProfit;
      if(QpHasStops(stop, profit))
      {
         QpRemoveGuard(s, i);
         changed = true;
         continue;
      }
      if(!QpDue(s.guard[i].nextTry))
         continue;
      int error = QpSendStopsOnce(s, ticket, stop, profit);
      if(error == TRADE_RETCODE_DONE)
      {
         Print("QuorvexPanel: position " + QpTicketText(ticket) + " has its stops now" +
               QpStopsText(PositionGetString(POSITION_SYMBOL), stop, profit));
         QpRemoveGuard(s, i);
         changed = true;
         continue;
      }
      if(error != s.guard[i].reportedError)
         Print("QuorvexPanel: the stops of position " + QpTicketText(ticket) + " are still refused: " + QpErrorText(error));
      s.guard[i].reportedError = error;
      s.guard[i].nextTry = GetTickCount() + QP_BACKOFF_MS;
      if(!s.guard[i].alerted)
      {
         s.guard[i].alerted = true;
         Alert("QuorvexPanel: position " + QpTicketText(ticket) + " on " + PositionGetString(POSITION_SYMBOL) +
               " is open without the stops it was given (" + QpErrorText(error) + "); they are sent again until they hold");
      }
   }
   if(changed)
      QpSaveState(s);
}

// A limit order of a passed stop-limit that a lost answer hid: the open
// limit order of the side at its price and volume, with this expert
// advisor's magic number and not looked after yet. 0: none.
QP_TICKET QpFindLimitAt(QpState &s, int type, double price, double volume)
{
   for(int i = OrdersTotal() - 1; i >= 0; i--)
   {
      QP_TICKET order = OrderGetTicket(i);
      if(order == 0 || OrderGetString(ORDER_SYMBOL) != s.symbol || OrderGetInteger(ORDER_MAGIC) != s.magic)
         continue;
      if((int)OrderGetInteger(ORDER_TYPE) == type && MathAbs(OrderGetDouble(ORDER_PRICE_OPEN) - price) < QpPoint(s.symbol) / 2 &&
         MathAbs(OrderGetDouble(ORDER_VOLUME_CURRENT) - volume) < 0.000000001 && QpFindCare(s, order) < 0)
         return order;
   }
   return 0;
}

// A kept buy stop-limit goes in once the ask is above its price (a sell one:
// the bid below) by more than the stop level, as a limit order at its price.
// A refusal that may pass keeps it for a later tick; a lasting one drops it
// with an alert. A lost answer is looked up before anything is sent again.
void QpTriggerStopLimits(QpState &s)
{
   double bid = QpBid(s.symbol);
   double ask = QpAsk(s.symbol);
   if(bid <= 0 || ask <= 0)
      return;
   double point = QpPoint(s.symbol);
   double gap = (QpStopLevel(s.symbol) + 0.5) * point;
   bool changed = false;
   for(int i = s.stopLimits - 1; i >= 0; i--)
   {
      int side = s.stopLimit[i].side;
      double price = s.stopLimit[i].price;
      bool passed = side == QP_SIDE_BUY ? ask - price > gap : price - bid > gap;
      if(!passed || !QpDue(s.stopLimit[i].nextTry))
         continue;
      int buy = side == QP_SIDE_BUY ? 1 : 0;
      double volume = s.stopLimit[i].volume;
      string line = "QuorvexPanel: the market passed the " + QpSideName(side) + " stop-limit at " +
                    QpPriceText(s.symbol, price) + ": ";
      MqlTradeRequest request;
      MqlTradeResult result;
      QpNewRequest(s, request, TRADE_ACTION_PENDING, s.symbol);
      request.type = side == QP_SIDE_BUY ? ORDER_TYPE_BUY_LIMIT : ORDER_TYPE_SELL_LIMIT;
      request.volume = volume;
      request.price = price;
      request.sl = QpStopPrice(s.symbol, buy, price, s.stopLimit[i].stopLoss);
      request.tp = QpProfitPrice(s.symbol, buy, price, s.stopLimit[i].takeProfit);
      bool placed = false;
      // The answer to the last attempt was lost: the limit order it may have made is looked for first.
      if(QpMayBeDone(s.stopLimit[i].reportedError))
      {
         result.order = QpFindLimitAt(s, request.type, price, volume);
         placed = result.order != 0;
      }
      if(!placed)
         placed = QpSendRequest(s, request, result, 0);
      int error = (int)result.retcode;
      if(!placed && (error == TRADE_RETCODE_INVALID_PRICE || error == TRADE_RETCODE_INVALID_STOPS))
      {
         // Refused as too near the market, which came back meanwhile: it waits to be passed again.
         if(!(side == QP_SIDE_BUY ? QpAsk(s.symbol) - price > gap : price - QpBid(s.symbol) > gap))
            continue;
      }
      if(!placed && QpMayBeDone(error))
      {
         // Never sent twice: kept, and looked for again on a later tick before anything is sent.
         if(error != s.stopLimit[i].reportedError)
            Alert(line + "the answer to its limit order was lost (" + QpErrorText(error) +
                  ") and no such order shows yet: it is looked for again before it is sent");
         s.stopLimit[i].reportedError = error;
         s.stopLimit[i].nextTry = GetTickCount() + QP_BACKOFF_MS;
         continue;
      }
      if(!placed && QpTransient(error))
      {
         if(error != s.stopLimit[i].reportedError)
            Print(line + "its limit order was refused (" + QpErrorText(error) + "); tried again on a later tick");
         s.stopLimit[i].reportedError = error;
         s.stopLimit[i].nextTry = GetTickCount() + QP_BACKOFF_MS;
         continue;
      }
      if(!placed)
      {
         line = line + "its limit order was refused (" + QpErrorText(error) + "); the stop-limit is dropped";
         Alert(line);
      }
      else
      {
         line = line + "placed a " + QpTypeName(request.type) + " of " + QpLotText(volume) + ", order " +
                QpTicketText(result.order) +
                QpTakeCare(s, result.order, s.stopLimit[i].trailing, s.stopLimit[i].breakeven,
                           s.stopLimit[i].breakevenPercent);
         Print(line);
      }
      QpRemoveStopLimit(s, i);
      changed = true;
   }
   if(changed)
      QpSaveState(s);
}

// Moves the selected position's stop to `stop` when that is in its favour by
// at least `step` points. 1: it moved; 0: the stop is as good already; 2: not
// now (frozen, or waiting after a refusal); -1: the server refused, tried
// again after a backoff.
int QpMoveStop(QpState &s, int index, double stop, double step, string why)
{
   QP_TICKET ticket = s.care[index].ticket;
   string symbol = PositionGetString(POSITION_SYMBOL);
   int type = (int)PositionGetInteger(POSITION_TYPE);
   double current = PositionGetDouble(POSITION_SL);
   double point = QpPoint(symbol);
   double least = (step > 1 ? step : 1) * point - point / 2;
   bool better = type == POSITION_TYPE_BUY ? (current == 0 || stop - current >= least)
                                           : (current == 0 || current - stop >= least);
   if(!better)
      return 0;
   if(!QpDue(s.care[index].nextTry))
      return 2;
   double freeze = QpFreezeLevel(symbol) * point;
   double market = type == POSITION_TYPE_BUY ? QpBid(symbol) : QpAsk(symbol);
   if(freeze > 0 && current != 0 && MathAbs(market - current) < freeze)
      return 2;
   int error = QpSendStopsOnce(s, ticket, stop, PositionGetDouble(POSITION_TP));
   if(error == TRADE_RETCODE_DONE)
   {
      s.care[index].reportedError = 0;
      s.care[index].backoff = 0;
      s.care[index].nextTry = 0;
      return 1;
   }
   if(error != s.care[index].reportedError)
   {
      Print("QuorvexPanel: " + why + " of position " + QpTicketText(ticket) + " to " + QpPriceText(symbol, stop) +
            " refused: " + QpErrorText(error) + "; tried again later");
      s.care[index].reportedError = error;
   }
   s.care[index].backoff = QpTransient(error) ? QP_BACKOFF_MS : QpNextBackoff(s.care[index].backoff);
   s.care[index].nextTry = GetTickCount() + s.care[index].backoff;
   return -1;
}

// Breakeven and trailing stop, as on MetaTrader 4 (qp_care.mqh). A ticket
// that is a pending order still waits; one that is neither a position nor an
// order is forgotten once the terminal's positions are surely loaded.
void QpCareForPositions(QpState &s)
{
   bool changed = false;
   for(int i = s.cared - 1; i >= 0; i--)
   {
      QP_TICKET ticket = s.care[i].ticket;
      if(!PositionSelectByTicket(ticket))
      {
         // A netting account's order that filled into the position open before: the care goes on with that one.
         QP_TICKET into = OrderSelect(ticket) ? 0 : QpPositionOfOrder(ticket);
         if(into != 0 && into != ticket && PositionSelectByTicket(into))
         {
            if(QpFindCare(s, into) < 0)
            {
               s.care[i].ticket = into;
               Print("QuorvexPanel: order " + QpTicketText(ticket) + " filled into position " + QpTicketText(into) +
                     ": its trailing stop and breakeven go on with that position");
            }
            else
            {
               QpRemoveCare(s, i);
               Print("QuorvexPanel: order " + QpTicketText(ticket) + " filled into position " + QpTicketText(into) +
                     ", whose own trailing stop and breakeven go on");
            }
            changed = true;
            continue;
         }
         // A filled pending order leaves the order list at once; its position may show a moment later.
         if(!OrderSelect(ticket) && QpOrdersSettled(s) && !QpOpenOnServer(ticket))
         {
            Print("QuorvexPanel: position " + QpTicketText(ticket) + " is closed: its care ends");
            QpRemoveCare(s, i);
            changed = true;
         }
         continue;
      }
      int type = (int)PositionGetInteger(POSITION_TYPE);
      if(s.care[i].opened != (datetime)PositionGetInteger(POSITION_TIME) || s.care[i].type != type)
      {
         s.care[i].type = type;
         s.care[i].opened = (datetime)PositionGetInteger(POSITION_TIME);
         s.care[i].openPrice = PositionGetDouble(POSITION_PRICE_OPEN);
         changed = true;
      }
      string symbol = PositionGetString(POSITION_SYMBOL);
      double point = QpPoint(symbol);
      double stopLevel = QpStopLevel(symbol);
      double opened = PositionGetDouble(POSITION_PRICE_OPEN);
      double price = type == POSITION_TYPE_BUY ? QpBid(symbol) : QpAsk(symbol);
      double direction = type == POSITION_TYPE_BUY ? 1 : -1;
      double gained = (price - opened) * direction / point;

      if(s.care[i].breakeven > 0 && !s.care[i].breakevenDone && gained >= s.care[i].breakeven - 0.000001)
      {
         double locked = s.care[i].breakeven * s.care[i].breakevenPercent / 100;
         double stop = QpOnTick(symbol, opened + direction * locked * point);
         int moved = (price - stop) * direction >= stopLevel * point - point / 2 ? QpMoveStop(s, i, stop, 1, "breakeven") : 2;
         if(moved == 0 || moved == 1)
         {
            s.care[i].breakevenDone = true;
            changed = true;
            if(PositionSelectByTicket(ticket))
               Print("QuorvexPanel: breakeven for position " + QpTicketText(ticket) + ": stop at " +
                     QpPriceText(symbol, PositionGetDouble(POSITION_SL)));
         }
      }
      if(s.care[i].trailing > 0 && s.care[i].trailing < stopLevel && s.care[i].reportedError != TRADE_RETCODE_INVALID_STOPS)
      {
         Print("QuorvexPanel: the trailing stop of position " + QpTicketText(ticket) + " (" +
               QpNumberText(s.care[i].trailing, 1) + " points) is inside the stop level of " +
               QpNumberText(stopLevel, 0) + " points now: it waits");
         s.care[i].reportedError = TRADE_RETCODE_INVALID_STOPS;
      }
      if(s.care[i].trailing > 0 && s.care[i].trailing >= stopLevel && gained >= s.care[i].trailing - 0.000001)
      {
         if(!PositionSelectByTicket(ticket))
            continue;
         double stop = QpOnTick(symbol, price - direction * s.care[i].trailing * point);
         QpMoveStop(s, i, stop, s.trailingStep, "trailing stop");
      }
   }
   if(changed)
      QpSaveState(s);
}
