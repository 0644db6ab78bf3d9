// What the expert advisor does on every tick besides talking to the panel:
// places the limit orders of kept stop-limits the market has passed, moves
// trailing stops and breakeven stops, and fires the loss prevention.

// A buy stop-limit goes in once the ask is above its price (a sell one: the
// bid below), by more than the stop level, so that the limit order is valid.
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
      if(!passed)
         continue;
      int type = side == QP_SIDE_BUY ? OP_BUYLIMIT : OP_SELLLIMIT;
      int buy = side == QP_SIDE_BUY ? 1 : 0;
      double stop = QpStopPrice(s.symbol, buy, price, s.stopLimit[i].stopLoss);
      double profit = QpProfitPrice(s.symbol, buy, price, s.stopLimit[i].takeProfit);
      int ticket = OrderSend(s.symbol, type, s.stopLimit[i].volume, price, s.slippage, stop, profit, "QuorvexPanel",
                             s.magic);
      string line = "QuorvexPanel: the market passed the " + QpSideName(side) + " stop-limit at " +
                    QpPriceText(s.symbol, price) + ": ";
      if(ticket < 0)
         line = line + "its limit order was refused (" + QpErrorText(GetLastError()) + "); the stop-limit is dropped";
      else
         line = line + "placed a " + QpTypeName(type) + " of " + QpLotText(s.stopLimit[i].volume) + ", ticket " +
                IntegerToString(ticket) +
                QpTakeCare(s, ticket, s.stopLimit[i].trailing, s.stopLimit[i].breakeven,
                           s.stopLimit[i].breakevenPercent);
      Print(line);
      QpRemoveStopLimit(s, i);
      changed = true;
   }
   if(changed)
      QpSaveState(s);
}

// Moves the selected position's stop to `stop` when that is in its favour.
// 1: it moved; 0: the stop was already as good; -1: the server refused.
int QpMoveStop(QpState &s, int index, double stop, string why)
{
   int ticket = s.care[index].ticket;
   double current = OrderStopLoss();
   double point = QpPoint(OrderSymbol());
   bool better = OrderType() == OP_BUY ? (current == 0 || stop > current + point / 2)
                                        : (current == 0 || stop < current - point / 2);
   if(!better)
      return 0;
   if(OrderModify(ticket, OrderOpenPrice(), stop, OrderTakeProfit(), 0))
   {
      s.care[index].reportedError = 0;
      return 1;
   }
   int error = GetLastError();
   if(error != s.care[index].reportedError)
   {
      Print("QuorvexPanel: " + why + " of ticket " + IntegerToString(ticket) + " to " +
            QpPriceText(OrderSymbol(), stop) + " refused: " + QpErrorText(error));
      s.care[index].reportedError = error;
   }
   return -1;
}

// Breakeven once the position is its distance in profit: the stop goes to the
// open price plus the percentage of that distance (0: exactly the open price,
// negative: that much short of it). Trailing once the position is the trailing
// distance in profit: the stop follows the price at that distance, only ever
// in the position's favour.
void QpCareForPositions(QpState &s)
{
   bool changed = false;
   for(int i = s.cared - 1; i >= 0; i--)
   {
      int ticket = s.care[i].ticket;
      if(!OrderSelect(ticket, SELECT_BY_TICKET) || OrderCloseTime() != 0)
      {
         QpRemoveCare(s, i);  // closed or deleted: nothing more to look after
         changed = true;
         continue;
      }
      int type = OrderType();
      if(!QpIsPosition(type))
         continue;  // a pending order: its care starts once it fills
      string symbol = OrderSymbol();
      double point = QpPoint(symbol);
      int digits = QpDigits(symbol);
      double stopLevel = MarketInfo(symbol, MODE_STOPLEVEL);
      double opened = OrderOpenPrice();
      double price = MarketInfo(symbol, type == OP_BUY ? MODE_BID : MODE_ASK);
      double direction = type == OP_BUY ? 1 : -1;
      double gained = (price - opened) * direction / point;  // points in profit

      if(s.care[i].breakeven > 0 && !s.care[i].breakevenDone && gained >= s.care[i].breakeven - 0.000001)
      {
         double locked = s.care[i].breakeven * s.care[i].breakevenPercent / 100;
         double stop = NormalizeDouble(opened + direction * locked * point, digits);
         // The stop must stay the stop level away from the price; until then, wait.
         // A refusal is tried again on the next tick.
         if((price - stop) * direction >= stopLevel * point - point / 2 && QpMoveStop(s, i, stop, "breakeven") >= 0)
         {
            s.care[i].breakevenDone = true;
            changed = true;
            if(OrderSelect(ticket, SELECT_BY_TICKET))
               Print("QuorvexPanel: breakeven for ticket " + IntegerToString(ticket) + ": stop at " +
                     QpPriceText(symbol, OrderStopLoss()));
         }
      }
      if(s.care[i].trailing > 0 && s.care[i].trailing >= stopLevel && gained >= s.care[i].trailing - 0.000001)
      {
         if(!OrderSelect(ticket, SELECT_BY_TICKET))
            continue;
         double stop = NormalizeDouble(price - direction * s.care[i].trailing * point, digits);
         QpMoveStop(s, i, stop, "trailing stop");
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

// Type 1: once the floating loss of the positions reaches the percentage of
// the balance, they all close. Type 2: once the equity falls the percentage
// below the highest equity since it was switched on (or last fired), they
// all close. Both stay on afterwards.
void QpGuardLosses(QpState &s)
{
   if(s.lossType == QP_LOSS_NONE || !(s.lossPercent > 0))
      return;
   if(s.lossType == QP_LOSS_TYPE_1)
   {
      double floating = QpFloating(s);
      double limit = AccountBalance() * s.lossPercent / 100;
      if(floating < 0 && -floating >= limit - 0.000001)
      {
         string outcome = QpClosePositions(s, QP_CLOSE_ALL, 100);
         Print("QuorvexPanel: loss prevention type 1: the floating loss " + QpNumberText(floating, 2) + " reached " +
               QpNumberText(s.lossPercent, 1) + "% of the balance: " + outcome);
      }
      return;
   }
   double equity = AccountEquity();
   if(equity > s.peakEquity)
   {
      s.peakEquity = equity;
      QpSaveLossPrevention(s);
      return;
   }
   double lowest = s.peakEquity * (1 - s.lossPercent / 100);
   if(equity <= lowest + 0.000001 && QpFloating(s) != 0)
   {
      string closing = QpClosePositions(s, QP_CLOSE_ALL, 100);
      Print("QuorvexPanel: loss prevention type 2: the equity " + QpNumberText(equity, 2) + " fell " +
            QpNumberText(s.lossPercent, 1) + "% below its highest " + QpNumberText(s.peakEquity, 2) + ": " + closing);
      s.peakEquity = AccountEquity();
      QpSaveLossPrevention(s);
   }
}
