// What the expert advisor keeps: its settings, the stop-limit orders it
// holds itself, the trailing-stop and breakeven settings of each position
// it looks after, the loss prevention, and what it last told the panel.
// The kept part lives in terminal global variables, so that it survives a
// restart of the expert advisor or of the terminal.

#define QP_MAX_STOPLIMITS 32
#define QP_MAX_CARED 64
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
};

// A ticket whose stop the expert advisor moves.
struct QpCare
{
   int ticket;
   double trailing;
   double breakeven;
   double breakevenPercent;
   bool breakevenDone;
   int reportedError;  // the last refusal written to the journal, so that it is written once
};

struct QpState
{
   string symbol;
   int magic;
   int slippage;
   bool ownOrdersOnly;  // commands act only on orders with this expert advisor's magic number
   string key;          // prefix of the global variables
   QpStopLimit stopLimit[QP_MAX_STOPLIMITS];
   int stopLimits;
   QpCare care[QP_MAX_CARED];
   int cared;
   int lossType;
   double lossPercent;
   double peakEquity;  // type 2: the highest equity since it was switched on
   int savedStopLimits;
   int savedCared;
   string sentQuote;      // the last "P" record sent
   string sentPositions;  // the last "N" and "V" records sent
};

void QpCopyPlan(QpStopLimit &to, QpOrderPlan &from, int side)
{
   to.side = side;
   to.price = from.price;
   to.volume = from.volume;
   to.stopLoss = from.stopLoss;
   to.takeProfit = from.takeProfit;
   to.trailing = from.trailing;
   to.breakeven = from.breakeven;
   to.breakevenPercent = from.breakevenPercent;
}

void QpCopyStopLimit(QpStopLimit &to, QpStopLimit &from)
{
   to.side = from.side;
   to.price = from.price;
   to.volume = from.volume;
   to.stopLoss = from.stopLoss;
   to.takeProfit = from.takeProfit;
   to.trailing = from.trailing;
   to.breakeven = from.breakeven;
   to.breakevenPercent = from.breakevenPercent;
}

void QpCopyCare(QpCare &to, QpCare &from)
{
   to.ticket = from.ticket;
   to.trailing = from.trailing;
   to.breakeven = from.breakeven;
   to.breakevenPercent = from.breakevenPercent;
   to.breakevenDone = from.breakevenDone;
   to.reportedError = from.reportedError;
}

void QpRemoveStopLimit(QpState &s, int index)
{
   for(int i = index; i + 1 < s.stopLimits; i++)
      QpCopyStopLimit(s.stopLimit[i], s.stopLimit[i + 1]);
   s.stopLimits--;
}

void QpRemoveCare(QpState &s, int index)
{
   for(int i = index; i + 1 < s.cared; i++)
      QpCopyCare(s.care[i], s.care[i + 1]);
   s.cared--;
}

int QpFindCare(QpState &s, int ticket)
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

void QpSaveLossPrevention(QpState &s)
{
   GlobalVariableSet(s.key + "lp.type", s.lossType);
   GlobalVariableSet(s.key + "lp.percent", s.lossPercent);
   GlobalVariableSet(s.key + "lp.peak", s.peakEquity);
}

// Writes everything kept; entries that are gone since the last save are deleted.
void QpSaveState(QpState &s)
{
   QpSaveLossPrevention(s);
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
      GlobalVariableSet(k + "ticket", s.care[m].ticket);
      GlobalVariableSet(k + "ts", s.care[m].trailing);
      GlobalVariableSet(k + "be", s.care[m].breakeven);
      GlobalVariableSet(k + "bep", s.care[m].breakevenPercent);
      GlobalVariableSet(k + "done", s.care[m].breakevenDone ? 1 : 0);
   }
   for(int n = s.cared; n < s.savedCared; n++)
   {
      string k = QpCareKey(s, n);
      GlobalVariableDel(k + "ticket");
      GlobalVariableDel(k + "ts");
      GlobalVariableDel(k + "be");
      GlobalVariableDel(k + "bep");
      GlobalVariableDel(k + "done");
   }
   s.savedCared = s.cared;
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
   }
   s.savedStopLimits = s.stopLimits;

   s.cared = QpKeptCount(s.key + "ct.n", QP_MAX_CARED);
   for(int m = 0; m < s.cared; m++)
   {
      string k = QpCareKey(s, m);
      s.care[m].ticket = (int)GlobalVariableGet(k + "ticket");
      s.care[m].trailing = GlobalVariableGet(k + "ts");
      s.care[m].breakeven = GlobalVariableGet(k + "be");
      s.care[m].breakevenPercent = GlobalVariableGet(k + "bep");
      s.care[m].breakevenDone = GlobalVariableGet(k + "done") != 0;
      s.care[m].reportedError = 0;
   }
   s.savedCared = s.cared;
}
