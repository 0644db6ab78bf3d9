// What the expert advisor keeps: its settings, the stop-limit orders it
// holds itself, the trailing-stop and breakeven settings of each position
// it looks after, the loss prevention, and what it last told the panel.
// The kept part lives in terminal global variables, so that it survives a
// restart of the expert advisor or of the terminal.

#define QP_MAX_STOPLIMITS 32
#define QP_MAX_CARED 64
#define QP_MAX_GUARDED 64
#define QP_DEFAULT_TRAILING_STEP 3
#define QP_SIDE_BUY 1
#define QP_SIDE_SELL 2
#define QP_LOSS_NONE 0
#define QP_LOSS_TYPE_1 1
#define QP_LOSS_TYPE_2 2

// The seven fields of a buy, sell, pending or stop-limit command.
struct QpOrderPlan
{
   double price;
   double volume;
   double stopLoss;          // points from the fill, 0: none
   double takeProfit;        // points from the fill, 0: none
   double trailing;          // points, 0: none
   double breakeven;         // points, 0: none
   double breakevenPercent;  // of the breakeven distance, locked in as profit
};

// The structures below hold numbers only, so that an element is copied by
// plain assignment (no element of a structure array is passed by reference).

// A stop-limit order, held by the expert advisor until the market passes its price.
struct QpStopLimit
{
   int side;
   double price;
   double volume;
   double stopLoss;
   double takeProfit;
   double trailing;
   double breakeven;
   double breakevenPercent;
   int reportedError;  // not kept: the last transient refusal written to the journal
   uint nextTry;       // not kept: after a transient refusal, not before this tick count
};

// A ticket whose stop the expert advisor moves.
struct QpCare
{
   QP_TICKET ticket;
   double trailing;
   double breakeven;
   double breakevenPercent;
   bool breakevenDone;
   int reportedError;  // the last refusal written to the journal, so that it is written once
   uint nextTry;       // after a refusal, the stop is not sent again before this tick count
   int backoff;        // milliseconds until the next attempt after a refusal; doubles while refused
   int type;           // the position's kind, open time and price, once it is one (opened 0
   datetime opened;    // before): they find the rest of a part close also when the closed
   double openPrice;   // part is not in the terminal's history
};

// A position that still lacks the stop-loss or take-profit its command asked
// for: they are sent again on later ticks until they hold.
struct QpGuard
{
   QP_TICKET ticket;
   double stopLoss;    // the price, 0: none asked
   double takeProfit;  // the price, 0: none asked
   bool alerted;       // not kept: the trader was alerted once
   uint nextTry;       // not kept
   int reportedError;  // not kept
};

struct QpState
{
   string symbol;
   int magic;
   int slippage;
   bool ownOrdersOnly;  // commands act only on orders with this expert advisor's magic number
   int trailingStep;    // points: a trailing stop moves only by at least this much
   int account;         // the account the kept state belongs to; 0: none yet
   double chart;        // this chart's mark in the claim of the key
   bool claimed;        // this chart holds the key (no other chart uses it)
   string key;          // prefix of the global variables: "QP.<account>.<symbol>.<magic>."
   uint connectedSince; // tick count since when the terminal is connected, 0: not connected
   bool failed;         // the command being carried out did not do all it was asked
   QpStopLimit stopLimit[QP_MAX_STOPLIMITS];
   int stopLimits;
   QpCare care[QP_MAX_CARED];
   int cared;
   QpGuard guard[QP_MAX_GUARDED];
   int guarded;
   int lossType;
   double lossPercent;
   double peakEquity;  // type 2: the highest equity since it was switched on, less deposits since
   QP_TICKET balanceTicket;  // type 2: the latest balance operation already accounted for
   string balanceSeen;       // not kept: the balance and credit last seen
   uint balanceLookUntil;    // not kept: the history is looked through until then, 0: not now
   uint lossNextTry;   // not kept: after a firing that left positions open, not again before this
   string lossReported;  // not kept: the last such outcome written to the journal
   int savedStopLimits;
   int savedCared;
   int savedGuarded;
   string sentQuote;      // the last "P" record sent
   string sentPositions;  // the last "N" and "V" records sent
};

void QpRemoveStopLimit(QpState &s, int index)
{
   for(int i = index; i + 1 < s.stopLimits; i++)
      s.stopLimit[i] = s.stopLimit[i + 1];
   s.stopLimits--;
}

void QpRemoveCare(QpState &s, int index)
{
   for(int i = index; i + 1 < s.cared; i++)
      s.care[i] = s.care[i + 1];
   s.cared--;
}

void QpRemoveGuard(QpState &s, int index)
{
   for(int i = index; i + 1 < s.guarded; i++)
      s.guard[i] = s.guard[i + 1];
   s.guarded--;
}

int QpFindCare(QpState &s, QP_TICKET ticket)
{
   for(int i = 0; i < s.cared; i++)
      if(s.care[i].ticket == ticket)
         return i;
   return -1;
}

string QpStopLimitKey(QpState &s, int index)
{
   return s.key + "sl." + IntegerToString(index) + ".";
}

string QpCareKey(QpState &s, int index)
{
   return s.key + "ct." + IntegerToString(index) + ".";
}

string QpGuardKey(QpState &s, int index)
{
   return s.key + "pr." + IntegerToString(index) + ".";
}

void QpSaveLossPrevention(QpState &s)
{
   if(!s.claimed)
      return;
   GlobalVariableSet(s.key + "lp.type", s.lossType);
   GlobalVariableSet(s.key + "lp.percent", s.lossPercent);
   GlobalVariableSet(s.key + "lp.peak", s.peakEquity);
   GlobalVariableSet(s.key + "lp.balance", (double)s.balanceTicket);
   GlobalVariablesFlush();
}

// Writes everything kept, then has the terminal write it to disk; entries
// that are gone since the last save are deleted. Nothing is written before
// this chart holds its key: another chart's state is never touched.
void QpSaveState(QpState &s)
{
   if(!s.claimed)
      return;
   GlobalVariableSet(s.key + "pr.n", s.guarded);
   for(int g = 0; g < s.guarded; g++)
   {
      string k = QpGuardKey(s, g);
      GlobalVariableSet(k + "ticket", (double)s.guard[g].ticket);
      GlobalVariableSet(k + "sl", s.guard[g].stopLoss);
      GlobalVariableSet(k + "tp", s.guard[g].takeProfit);
   }
   for(int h = s.guarded; h < s.savedGuarded; h++)
   {
      string k = QpGuardKey(s, h);
      GlobalVariableDel(k + "ticket");
      GlobalVariableDel(k + "sl");
      GlobalVariableDel(k + "tp");
   }
   s.savedGuarded = s.guarded;

   GlobalVariableSet(s.key + "sl.n", s.stopLimits);
   for(int i = 0; i < s.stopLimits; i++)
   {
      string k = QpStopLimitKey(s, i);
      GlobalVariableSet(k + "side", s.stopLimit[i].side);
      GlobalVariableSet(k + "price", s.stopLimit[i].price);
      GlobalVariableSet(k + "volume", s.stopLimit[i].volume);
      GlobalVariableSet(k + "sl", s.stopLimit[i].stopLoss);
      GlobalVariableSet(k + "tp", s.stopLimit[i].takeProfit);
      GlobalVariableSet(k + "ts", s.stopLimit[i].trailing);
      GlobalVariableSet(k + "be", s.stopLimit[i].breakeven);
      GlobalVariableSet(k + "bep", s.stopLimit[i].breakevenPercent);
   }
   for(int j = s.stopLimits; j < s.savedStopLimits; j++)
   {
      string k = QpStopLimitKey(s, j);
      GlobalVariableDel(k + "side");
      GlobalVariableDel(k + "price");
      GlobalVariableDel(k + "volume");
      GlobalVariableDel(k + "sl");
      GlobalVariableDel(k + "tp");
      GlobalVariableDel(k + "ts");
      GlobalVariableDel(k + "be");
      GlobalVariableDel(k + "bep");
   }
   s.savedStopLimits = s.stopLimits;

   GlobalVariableSet(s.key + "ct.n", s.cared);
   for(int m = 0; m < s.cared; m++)
   {
      string k = QpCareKey(s, m);
      GlobalVariableSet(k + "ticket", (double)s.care[m].ticket);
      GlobalVariableSet(k + "ts", s.care[m].trailing);
      GlobalVariableSet(k + "be", s.care[m].breakeven);
      GlobalVariableSet(k + "bep", s.care[m].breakevenPercent);
      GlobalVariableSet(k + "done", s.care[m].breakevenDone ? 1 : 0);
      GlobalVariableSet(k + "type", s.care[m].type);
      GlobalVariableSet(k + "opened", (double)s.care[m].opened);
      GlobalVariableSet(k + "price", s.care[m].openPrice);
   }
   for(int n = s.cared; n < s.savedCared; n++)
   {
      string k = QpCareKey(s, n);
      GlobalVariableDel(k + "ticket");
      GlobalVariableDel(k + "ts");
      GlobalVariableDel(k + "be");
      GlobalVariableDel(k + "bep");
      GlobalVariableDel(k + "done");
      GlobalVariableDel(k + "type");
      GlobalVariableDel(k + "opened");
      GlobalVariableDel(k + "price");
   }
   s.savedCared = s.cared;
   QpSaveLossPrevention(s);
}

int QpKeptCount(string name, int most)
{
   int count = (int)GlobalVariableGet(name);
   if(count < 0)
      return 0;
   if(count > most)
      return most;
   return count;
}

void QpLoadState(QpState &s)
{
   s.lossType = (int)GlobalVariableGet(s.key + "lp.type");
   if(s.lossType != QP_LOSS_TYPE_1 && s.lossType != QP_LOSS_TYPE_2)
      s.lossType = QP_LOSS_NONE;
   s.lossPercent = GlobalVariableGet(s.key + "lp.percent");
   s.peakEquity = GlobalVariableGet(s.key + "lp.peak");
   s.balanceTicket = (QP_TICKET)GlobalVariableGet(s.key + "lp.balance");

   s.stopLimits = QpKeptCount(s.key + "sl.n", QP_MAX_STOPLIMITS);
   for(int i = 0; i < s.stopLimits; i++)
   {
      string k = QpStopLimitKey(s, i);
      s.stopLimit[i].side = (int)GlobalVariableGet(k + "side");
      s.stopLimit[i].price = GlobalVariableGet(k + "price");
      s.stopLimit[i].volume = GlobalVariableGet(k + "volume");
      s.stopLimit[i].stopLoss = GlobalVariableGet(k + "sl");
      s.stopLimit[i].takeProfit = GlobalVariableGet(k + "tp");
      s.stopLimit[i].trailing = GlobalVariableGet(k + "ts");
      s.stopLimit[i].breakeven = GlobalVariableGet(k + "be");
      s.stopLimit[i].breakevenPercent = GlobalVariableGet(k + "bep");
      s.stopLimit[i].reportedError = 0;
      s.stopLimit[i].nextTry = 0;
   }
   s.savedStopLimits = s.stopLimits;

   s.cared = QpKeptCount(s.key + "ct.n", QP_MAX_CARED);
   for(int m = 0; m < s.cared; m++)
   {
      string k = QpCareKey(s, m);
      s.care[m].ticket = (QP_TICKET)GlobalVariableGet(k + "ticket");
      s.care[m].trailing = GlobalVariableGet(k + "ts");
      s.care[m].breakeven = GlobalVariableGet(k + "be");
      s.care[m].breakevenPercent = GlobalVariableGet(k + "bep");
      s.care[m].breakevenDone = GlobalVariableGet(k + "done") != 0;
      s.care[m].reportedError = 0;
      s.care[m].nextTry = 0;
      s.care[m].backoff = 0;
      s.care[m].type = (int)GlobalVariableGet(k + "type");
      s.care[m].opened = (datetime)GlobalVariableGet(k + "opened");
      s.care[m].openPrice = GlobalVariableGet(k + "price");
   }
   s.savedCared = s.cared;

   s.guarded = QpKeptCount(s.key + "pr.n", QP_MAX_GUARDED);
   for(int g = 0; g < s.guarded; g++)
   {
      string k = QpGuardKey(s, g);
      s.guard[g].ticket = (QP_TICKET)GlobalVariableGet(k + "ticket");
      s.guard[g].stopLoss = GlobalVariableGet(k + "sl");
      s.guard[g].takeProfit = GlobalVariableGet(k + "tp");
      s.guard[g].alerted = false;
      s.guard[g].nextTry = 0;
      s.guard[g].reportedError = 0;
   }
   s.savedGuarded = s.guarded;
}

// The key of this account, symbol and magic number is held by one chart at a
// time: a temporary global variable (gone when the terminal ends) holds the
// mark of the chart that uses it. False when another chart holds it.
bool QpClaimKey(QpState &s)
{
   string name = s.key + "chart";
   if(!GlobalVariableCheck(name))
      GlobalVariableTemp(name);
   if(GlobalVariableSetOnCondition(name, s.chart, 0))
      return true;
   // Held already by this very chart (its expert advisor ended without letting go).
   return GlobalVariableGet(name) == s.chart;
}

// Lets go of the key when this chart held it.
void QpReleaseKey(QpState &s)
{
   if(!s.claimed)
      return;
   GlobalVariableSetOnCondition(s.key + "chart", 0, s.chart);
   s.claimed = false;
}
