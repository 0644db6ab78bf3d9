// What the expert advisor does on every tick besides talking to the panel:
// sets the stops that positions still lack, places the limit orders of kept
// stop-limits the market has passed, moves trailing stops and breakeven
// stops, and fires the loss prevention.

// Positions that still lack the stop-loss or take-profit their command asked
// for: sent again (once per second at most) until they hold; a stop the
// trader set meanwhile stays.
void QpGuardStops(QpState &s)
{
   bool changed = false;
   for(int i = s.guarded - 1; i >= 0; i--)
   {
      int ticket = s.guard[i].ticket;
      if(!OrderSelect(ticket, SELECT_BY_TICKET))
      {
         if(QpOrdersSettled(s))
         {
            QpRemoveGuard(s, i);
            changed = true;
         }
         continue;
      }
      if(OrderCloseTime() != 0)
      {
         // Partly closed: the rest needs them; closed: nothing more to do.
         int rest = QpFindRest(ticket, OrderType(), OrderOpenTime(), OrderOpenPrice());
         if(rest >= 0)
            s.guard[i].ticket = rest;
         else
            QpRemoveGuard(s, i);
         changed = true;
         continue;
      }
      double stop = OrderStopLoss() != 0 ? OrderStopLoss() : s.guard[i].stopLoss;
      double profit = OrderTakeProfit() != 0 ? OrderTakeProfit() : s.guard[i].takeProfit;
      if(QpHasStops(stop, profit))
      {
         QpRemoveGuard(s, i);
         changed = true;
         continue;
      }
      if(!QpDue(s.guard[i].nextTry) || IsTradeContextBusy())
         continue;
      if(OrderModify(ticket, OrderOpenPrice(), stop, profit, 0))
      {
         Print("QuorvexPanel: ticket " + IntegerToString(ticket) + " has its stops now" +
               QpStopsText(OrderSymbol(), stop, profit));
         QpRemoveGuard(s, i);
         changed = true;
         continue;
      }
      int error = GetLastError();
      if(error != s.guard[i].reportedError)
         Print("QuorvexPanel: the stops of ticket " + IntegerToString(ticket) + " are still refused: " +
               QpErrorText(error));
      s.guard[i].reportedError = error;
      s.guard[i].nextTry = GetTickCount() + QP_BACKOFF_MS;
      if(!s.guard[i].alerted)
      {
         s.guard[i].alerted = true;
         Alert("QuorvexPanel: ticket " + IntegerToString(ticket) + " on " + OrderSymbol() +
               " is open without the stops it was given (" + QpErrorText(error) + "); they are sent again until they hold");
      }
   }
   if(changed)
      QpSaveState(s);
}

// A limit order of a passed stop-limit that the market made and a lost
// answer hid: the open limit order of the side at its price and lots. -1: none.
int QpFindLimitAt(QpState &s, int type, double price, double lots)
{
   for(int i = OrdersTotal() - 1; i >= 0; i--)
   {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES) || OrderSymbol() != s.symbol || OrderMagicNumber() != s.magic)
         continue;
      if(OrderType() == type && MathAbs(OrderOpenPrice() - price) < QpPoint(s.symbol) / 2 &&
         MathAbs(OrderLots() - lots) < 0.000000001 && QpFindCare(s, OrderTicket()) < 0)
         return OrderTicket();
   }
   return -1;
}

// A buy stop-limit goes in once the ask is above its price (a sell one: the
// bid below), by more than the stop level, so that the limit order is valid.
// A refusal that may pass keeps it for a later tick; a lasting one drops it
// with an alert.
void QpTriggerStopLimits(QpState &s)
{
   double bid = MarketInfo(s.symbol, MODE_BID);
   double ask = MarketInfo(s.symbol, MODE_ASK);
   if(bid <= 0 || ask <= 0)
      return;
   double point = QpPoint(s.symbol);
   double gap = (MarketInfo(s.symbol, MODE_STOPLEVEL) + 0.5) * point;
   bool changed = false;
   for(int i = s.stopLimits - 1; i >= 0; i--)
   {
      int side = s.stopLimit[i].side;
      double price = s.stopLimit[i].price;
      bool passed = side == QP_SIDE_BUY ? ask - price > gap : price - bid > gap;
      if(!passed || !QpDue(s.stopLimit[i].nextTry))
         continue;
      int type = side == QP_SIDE_BUY ? OP_BUYLIMIT : OP_SELLLIMIT;
      int buy = side == QP_SIDE_BUY ? 1 : 0;
      double volume = s.stopLimit[i].volume;
      string line = "QuorvexPanel: the market passed the " + QpSideName(side) + " stop-limit at " +
                    QpPriceText(s.symbol, price) + ": ";
      int ticket = -1;
      int error = 0;
      if(QpMayBeDone(s.stopLimit[i].reportedError))
         ticket = QpFindLimitAt(s, type, price, volume);
      if(ticket < 0)
      {
         double stop = QpStopPrice(s.symbol, buy, price, s.stopLimit[i].stopLoss);
         double profit = QpProfitPrice(s.symbol, buy, price, s.stopLimit[i].takeProfit);
         ticket = QpSend(s, type, volume, price, 0, stop, profit, error);
      }
      // Refused as too near the market, which came back meanwhile: it waits to be passed again.
      if(ticket < 0 && (error == ERR_INVALID_STOPS || error == ERR_INVALID_PRICE))
      {
         RefreshRates();
         double nowBid = MarketInfo(s.symbol, MODE_BID);
         double nowAsk = MarketInfo(s.symbol, MODE_ASK);
         if(!(side == QP_SIDE_BUY ? nowAsk - price > gap : price - nowBid > gap))
            continue;
      }
      if(ticket < 0 && QpTransient(error))
      {
         if(error != s.stopLimit[i].reportedError)
            Print(line + "its limit order was refused (" + QpErrorText(error) + "); tried again on a later tick");
         s.stopLimit[i].reportedError = error;
         s.stopLimit[i].nextTry = GetTickCount() + QP_BACKOFF_MS;
         continue;
      }
      if(ticket < 0)
      {
         line = line + "its limit order was refused (" + QpErrorText(error) + "); the stop-limit is dropped";
         Alert(line);
      }
      else
      {
         line = line + "placed a " + QpTypeName(type) + " of " + QpLotText(volume) + ", ticket " +
                IntegerToString(ticket) +
                QpTakeCare(s, ticket, s.stopLimit[i].trailing, s.stopLimit[i].breakeven,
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
// now (frozen, busy, or waiting after a refusal); -1: the server refused, tried
// again after a backoff.
int QpMoveStop(QpState &s, int index, double stop, double step, string why)
{
   int ticket = s.care[index].ticket;
   string symbol = OrderSymbol();
   double current = OrderStopLoss();
   double point = QpPoint(symbol);
   double least = (step > 1 ? step : 1) * point - point / 2;
   bool better = OrderType() == OP_BUY ? (current == 0 || stop - current >= least)
                                        : (current == 0 || current - stop >= least);
   if(!better)
      return 0;
   if(!QpDue(s.care[index].nextTry))
      return 2;
   // A stop within the freeze level of the market cannot be changed: wait.
   double freeze = MarketInfo(symbol, MODE_FREEZELEVEL) * point;
   double market = MarketInfo(symbol, OrderType() == OP_BUY ? MODE_BID : MODE_ASK);
   if(freeze > 0 && current != 0 && MathAbs(market - current) < freeze)
      return 2;
   if(IsTradeContextBusy())
      return 2;
   if(OrderModify(ticket, OrderOpenPrice(), stop, OrderTakeProfit(), 0))
   {
      s.care[index].reportedError = 0;
      s.care[index].backoff = 0;
      s.care[index].nextTry = 0;
      return 1;
   }
   int error = GetLastError();
   if(error != s.care[index].reportedError)
   {
      Print("QuorvexPanel: " + why + " of ticket " + IntegerToString(ticket) + " to " + QpPriceText(symbol, stop) +
            " refused: " + QpErrorText(error) + "; tried again later");
      s.care[index].reportedError = error;
   }
   // A refusal that may pass is tried again soon; a lasting one ever later.
   s.care[index].backoff = QpTransient(error) ? QP_BACKOFF_MS : QpNextBackoff(s.care[index].backoff);
   s.care[index].nextTry = GetTickCount() + s.care[index].backoff;
   return -1;
}

// Breakeven once the position is its distance in profit: the stop goes to the
// open price plus the percentage of that distance (0: exactly the open price,
// negative: that much short of it). Trailing once the position is the trailing
// distance in profit: the stop follows the price at that distance, only ever
// in the position's favour and by at least the trailing step. A ticket that
// closed in part hands its care to the rest; one that closed is forgotten;
// one that cannot be found is kept while the terminal's orders may not be loaded.
void QpCareForPositions(QpState &s)
{
   bool changed = false;
   for(int i = s.cared - 1; i >= 0; i--)
   {
      int ticket = s.care[i].ticket;
      if(!OrderSelect(ticket, SELECT_BY_TICKET))
      {
         if(QpOrdersSettled(s))
         {
            // Closed, and not in the history the terminal shows: its rest, if any, by what was noted.
            int kept = s.care[i].opened != 0 ? QpFindRest(ticket, s.care[i].type, s.care[i].opened, s.care[i].openPrice) : -1;
            if(kept >= 0)
               s.care[i].ticket = kept;
            else
            {
               Print("QuorvexPanel: ticket " + IntegerToString(ticket) + " is not in the terminal: its care ends");
               QpRemoveCare(s, i);
            }
            changed = true;
         }
         continue;
      }
      if(OrderCloseTime() != 0)
      {
         int rest = QpIsPosition(OrderType()) ? QpFindRest(ticket, OrderType(), OrderOpenTime(), OrderOpenPrice()) : -1;
         if(rest >= 0)
            s.care[i].ticket = rest;
         else
            QpRemoveCare(s, i);  // closed or deleted: nothing more to look after
         changed = true;
         continue;
      }
      int type = OrderType();
      if(!QpIsPosition(type))
         continue;  // a pending order: its care starts once it fills
      if(s.care[i].opened != OrderOpenTime() || s.care[i].type != type)
      {
         s.care[i].type = type;
         s.care[i].opened = OrderOpenTime();
         s.care[i].openPrice = OrderOpenPrice();
         changed = true;
      }
      string symbol = OrderSymbol();
      double point = QpPoint(symbol);
      double stopLevel = MarketInfo(symbol, MODE_STOPLEVEL);
      double opened = OrderOpenPrice();
      double price = MarketInfo(symbol, type == OP_BUY ? MODE_BID : MODE_ASK);
      double direction = type == OP_BUY ? 1 : -1;
      double gained = (price - opened) * direction / point;  // points in profit

      if(s.care[i].breakeven > 0 && !s.care[i].breakevenDone && gained >= s.care[i].breakeven - 0.000001)
      {
         double locked = s.care[i].breakeven * s.care[i].breakevenPercent / 100;
         double stop = QpOnTick(symbol, opened + direction * locked * point);
         // The stop must stay the stop level away from the price; until then, wait.
         // A refusal is tried again after a backoff.
         int moved = (price - stop) * direction >= stopLevel * point - point / 2 ? QpMoveStop(s, i, stop, 1, "breakeven") : 2;
         if(moved == 0 || moved == 1)
         {
            s.care[i].breakevenDone = true;
            changed = true;
            if(OrderSelect(ticket, SELECT_BY_TICKET))
               Print("QuorvexPanel: breakeven for ticket " + IntegerToString(ticket) + ": stop at " +
                     QpPriceText(symbol, OrderStopLoss()));
         }
      }
      if(s.care[i].trailing > 0 && s.care[i].trailing < stopLevel && s.care[i].reportedError != ERR_INVALID_STOPS)
      {
         // The broker raised its stop level past the distance: said once; it acts again once the level allows.
         Print("QuorvexPanel: the trailing stop of ticket " + IntegerToString(ticket) + " (" +
               QpNumberText(s.care[i].trailing, 1) + " points) is inside the stop level of " +
               QpNumberText(stopLevel, 0) + " points now: it waits");
         s.care[i].reportedError = ERR_INVALID_STOPS;
      }
      if(s.care[i].trailing > 0 && s.care[i].trailing >= stopLevel && gained >= s.care[i].trailing - 0.000001)
      {
         if(!OrderSelect(ticket, SELECT_BY_TICKET))
            continue;
         double stop = QpOnTick(symbol, price - direction * s.care[i].trailing * point);
         QpMoveStop(s, i, stop, s.trailingStep, "trailing stop");
      }
   }
   if(changed)
      QpSaveState(s);
}

// The floating result of every position the commands act on.
double QpFloating(QpState &s)
{
   double floating = 0;
   for(int i = OrdersTotal() - 1; i >= 0; i--)
   {
      if(OrderSelect(i, SELECT_BY_POS, MODE_TRADES) && QpIsPosition(OrderType()) && QpInScope(s))
         floating += OrderProfit() + OrderSwap() + OrderCommission();
   }
   return floating;
}
