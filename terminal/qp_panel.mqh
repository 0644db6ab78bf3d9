// The expert advisor's part that both terminals share: binding the kept
// state to the account, the records for the panel, reading an order command
// and handing it to the terminal's trade layer, the journal line and the
// answer, and the care of every tick. Each terminal's quorvex_panel*.mqh
// includes it last, after its trade layer (QpMarketOrder, QpPendingOrder,
// QpStopLimitOrder, QpClosePositions, QpDeletePending, QpDeleteStopLimitOrders, QpDeleteEveryStopLimitOrder, QpFloating, QpQuoteRecord,
// QpPositionRecords, QpGuardStops, QpTriggerStopLimits, QpCareForPositions,
// QpGuardLosses).

// Binds the kept state to the account logged in: forms the key, claims it
// for this chart and loads what it holds. Before any account is known
// (AccountNumber 0, right after a terminal start) nothing is bound: a later
// tick does it. False when another chart holds the key.
bool QpBindAccount(QpState &s)
{
   int account = QpAccountNumber();
   if(account == 0)
      return true;
   s.account = account;
   s.key = "QP." + IntegerToString(account) + "." + s.symbol + "." + IntegerToString(s.magic) + ".";
   if(!QpClaimKey(s))
   {
      Alert("QuorvexPanel: another chart of " + s.symbol + " on account " + IntegerToString(account) +
            " already runs this expert advisor with magic number " + IntegerToString(s.magic) +
            ": give this chart's expert advisor another MagicNumber");
      return false;
   }
   s.claimed = true;
   QpLoadState(s);
   if(s.stopLimits > 0 || s.cared > 0 || s.guarded > 0 || s.lossType != QP_LOSS_NONE)
      Print("QuorvexPanel: kept from before: " + IntegerToString(s.stopLimits) + " stop-limit orders, " +
            IntegerToString(s.cared) + " positions looked after, " + IntegerToString(s.guarded) +
            " positions still waiting for their stops, loss prevention type " + IntegerToString(s.lossType) +
            " at " + QpNumberText(s.lossPercent, 1) + "%");
   return true;
}

// `chart` marks this chart among those that run the expert advisor (its
// window handle in the terminal). False when the expert advisor must not run
// here: another chart uses the same account, symbol and magic number.
bool QpInitOnChart(QpState &s, string symbol, int magic, int slippage, bool ownOrdersOnly, double chart)
{
   s.symbol = symbol;
   s.magic = magic;
   s.slippage = slippage < 0 ? 0 : slippage;
   s.ownOrdersOnly = ownOrdersOnly;
   s.trailingStep = QP_DEFAULT_TRAILING_STEP;
   s.account = 0;
   s.chart = chart != 0 ? chart : -1;
   s.claimed = false;
   s.key = "";
   s.connectedSince = 0;
   s.failed = false;
   s.stopLimits = 0;
   s.cared = 0;
   s.guarded = 0;
   s.lossType = QP_LOSS_NONE;
   s.lossPercent = 0;
   s.peakEquity = 0;
   s.balanceTicket = 0;
   s.balanceSeen = "";
   s.balanceLookUntil = 0;
   s.lossNextTry = 0;
   s.lossReported = "";
   s.savedStopLimits = 0;
   s.savedCared = 0;
   s.savedGuarded = 0;
   s.sentQuote = "";
   s.sentPositions = "";
   return QpBindAccount(s);
}

// The trailing stop's step in points (at least 1).
void QpSetTrailingStep(QpState &s, int points)
{
   s.trailingStep = points < 1 ? 1 : points;
}

// When the expert advisor ends: another chart may use the key from now on.
void QpDeinit(QpState &s)
{
   QpReleaseKey(s);
}

// The records whose content changed since they were last returned (all of
// them the first time), in one text; "" when nothing changed.
string QpRecords(QpState &s)
{
   string records = "";
   if(QpAsk(s.symbol) > 0)
   {
      string quote = QpQuoteRecord(s);
      if(quote != s.sentQuote)
      {
         records = records + quote;
         s.sentQuote = quote;
      }
   }
   string positions = QpPositionRecords(s);
   if(positions != s.sentPositions)
   {
      records = records + positions;
      s.sentPositions = positions;
   }
   return records;
}

string QpCarryOutText(QpState &s, string received)
{
   int end = StringFind(received, "$");
   if(end < 0)
      return "refused: the command is cut short (no \"$\")";
   if(!s.claimed)
      return "refused: the expert advisor has no account's state yet (not logged in, or another chart uses its key)";
   QpFields fields;
   QpSplitFields(end > 0 ? StringSubstr(received, 0, end) : "", fields);
   if(fields.overflow)
      return "refused: too many fields";
   string name = fields.item[0];
   QpNumbers numbers;
   string problem = "";
   QpOrderPlan plan;

   int side = 0;
   if(name == "BUY" || name == "STOPLIMIT_BUY")
      side = QP_SIDE_BUY;
   if(name == "SELL" || name == "STOPLIMIT_SELL")
      side = QP_SIDE_SELL;
   int pending = -1;
   if(name == "LIMIT_BUY")
      pending = QP_TYPE_BUYLIMIT;
   if(name == "LIMIT_SELL")
      pending = QP_TYPE_SELLLIMIT;
   if(name == "STOP_BUY")
      pending = QP_TYPE_BUYSTOP;
   if(name == "STOP_SELL")
      pending = QP_TYPE_SELLSTOP;
   if(side != 0 || pending >= 0)
   {
      if(!QpReadNumbers(fields, 7, numbers, problem))
         return problem;
      QpReadPlan(numbers, plan);
      if(pending >= 0)
         return QpPendingOrder(s, pending, plan);
      if(name == "BUY" || name == "SELL")
         return QpMarketOrder(s, side, plan);
      return QpStopLimitOrder(s, side, plan);
   }

   int which = -1;
   if(name == "CLOSE_ALL")
      which = QP_CLOSE_ALL;
   if(name == "CLOSE_P")
      which = QP_CLOSE_PROFITABLE;
   if(name == "CLOSE_L")
      which = QP_CLOSE_LOSING;
   if(name == "CLOSE_SYMBOL")
      which = QP_CLOSE_SYMBOL;
   if(which >= 0)
   {
      if(!QpReadNumbers(fields, 1, numbers, problem))
         return problem;
      return QpClosePositions(s, which, numbers.value[0]);
   }

   int loss = -1;
   if(name == "TYPE_NONE")
      loss = QP_LOSS_NONE;
   if(name == "TYPE_1")
      loss = QP_LOSS_TYPE_1;
   if(name == "TYPE_2")
      loss = QP_LOSS_TYPE_2;
   if(loss >= 0)
   {
      if(!QpReadNumbers(fields, 2, numbers, problem))
         return problem;
      return QpSetLossPrevention(s, loss, numbers.value[0]);
   }

   // The rest carry only the panel's tick count.
   int deletion = -1;
   if(name == "DELETE_LIMITS")
      deletion = 0;
   if(name == "DELETE_STOPS")
      deletion = 1;
   if(name == "DELETE_PENDINGS_ON_SYMBOL")
      deletion = 2;
   if(name == "DELETE_PENDINGS_ALL")
      deletion = 3;
   if(name == "DELETE_STOPLIMITS_BUY")
      deletion = 4;
   if(name == "DELETE_STOPLIMITS_SELL")
      deletion = 5;
   if(name == "DELETE_STOPLIMITS_ON_SYMBOL")
      deletion = 6;
   if(name == "DELETE_STOPLIMITS_ALL")
      deletion = 7;
   if(deletion < 0)
      return "refused: unknown command \"" + QpPrintable(name) + "\"";
   if(!QpReadNumbers(fields, 1, numbers, problem))
      return problem;
   if(deletion == 0)
      return QpDeletePending(s, true, false, false);
   if(deletion == 1)
      return QpDeletePending(s, false, true, false);
   if(deletion == 2)
      return QpDeletePending(s, true, true, false);
   if(deletion == 3)
      return QpDeletePending(s, true, true, true);
   if(deletion == 4)
      return QpDeleteStopLimitOrders(s, QP_SIDE_BUY);
   if(deletion == 5)
      return QpDeleteStopLimitOrders(s, QP_SIDE_SELL);
   if(deletion == 6)
      return QpDeleteStopLimitOrders(s, 0);
   return QpDeleteEveryStopLimitOrder(s);
}

// Carries out one order command as ReadData gave it and writes the outcome
// to the journal; returns that line. The caller answers "U" whatever it says.
// A click that placed or closed nothing, or did only part of it, also
// sounds in the terminal; a position left without its stops raises an alert
// (QpGuardStops).
string QpCarryOut(QpState &s, string received)
{
   s.failed = false;
   string outcome = QpCarryOutText(s, received);
   // The outcome may quote the command's fields: the journal shows no raw bytes of either.
   string line = QpPrintable("QuorvexPanel: " + received + " => " + outcome);
   Print(line);
   if(s.failed || StringFind(outcome, "refused") == 0)
      PlaySound("timeout.wav");
   return line;
}

// What goes back to the panel for one order command: "U" (whatever the
// outcome: the panel must never stay busy), then the records it changed.
string QpAnswer(QpState &s, string received)
{
   QpCarryOut(s, received);
   return "U#" + QpRecords(s);
}

// Type 1: once the floating loss of the positions reaches the percentage of
// the balance, they all close. Type 2: once the equity falls the percentage
// below the highest equity since it was switched on (or last fired), they
// all close; a deposit raises that highest value by its amount and a
// withdrawal lowers it, so that only trading moves the equity against it.
// Both stay on afterwards. A firing that could not close everything is
// repeated at most once a second, and its outcome written only when it changes.
void QpFireLossPrevention(QpState &s, string why)
{
   s.failed = false;
   string outcome = QpClosePositions(s, QP_CLOSE_ALL, 100);
   s.lossNextTry = s.failed ? GetTickCount() + QP_BACKOFF_MS : 0;
   if(!s.failed || outcome != s.lossReported)
      Print("QuorvexPanel: " + why + ": " + outcome);
   s.lossReported = s.failed ? outcome : "";
   s.failed = false;
}

void QpGuardLosses(QpState &s)
{
   if(s.lossType == QP_LOSS_NONE || !(s.lossPercent > 0) || !QpDue(s.lossNextTry))
      return;
   if(s.lossType == QP_LOSS_TYPE_1)
   {
      double floating = QpFloating(s);
      double limit = QpBalance() * s.lossPercent / 100;
      if(floating < 0 && -floating >= limit - 0.000001)
         QpFireLossPrevention(s, "loss prevention type 1: the floating loss " + QpNumberText(floating, 2) +
                                    " reached " + QpNumberText(s.lossPercent, 1) + "% of the balance");
      return;
   }
   double moved = QpBalanceOperations(s);
   if(moved != 0)
   {
      s.peakEquity += moved;
      Print("QuorvexPanel: loss prevention type 2: a deposit or withdrawal of " + QpNumberText(moved, 2) +
            " moves the highest equity to " + QpNumberText(s.peakEquity, 2));
      QpSaveLossPrevention(s);
   }
   double equity = QpEquity();
   if(equity > s.peakEquity)
   {
      s.peakEquity = equity;
      QpSaveLossPrevention(s);
      return;
   }
   double lowest = s.peakEquity * (1 - s.lossPercent / 100);
   if(equity <= lowest + 0.000001 && QpFloating(s) != 0)
   {
      QpFireLossPrevention(s, "loss prevention type 2: the equity " + QpNumberText(equity, 2) + " fell " +
                                 QpNumberText(s.lossPercent, 1) + "% below its highest " +
                                 QpNumberText(s.peakEquity, 2));
      s.peakEquity = QpEquity();
      QpSaveLossPrevention(s);
   }
}

// True when a quote may set an order or a stop's move off: a stop-limit
// waits for its price, a stop trails or goes to breakeven, or loss
// prevention is on.
bool QpWatchesQuotes(QpState &s)
{
   return s.claimed && (s.stopLimits > 0 || s.cared > 0 || s.lossType != QP_LOSS_NONE);
}

// Every tick and timer event, before the records go out.
void QpLookAfter(QpState &s)
{
   if(!QpConnected())
      s.connectedSince = 0;
   else if(s.connectedSince == 0)
      s.connectedSince = GetTickCount() | 1;
   if(s.account == 0 && !QpBindAccount(s))
      ExpertRemove();
   if(!s.claimed)
      return;
   QpGuardStops(s);
   QpTriggerStopLimits(s);
   QpCareForPositions(s);
   QpGuardLosses(s);
}
