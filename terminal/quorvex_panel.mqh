// The expert advisor's logic, as QuorvexPanel.mq4 uses it: the records for
// the panel, the order commands carried out, and the care of every tick.
// The only file to include; it includes the rest once, in order.

#include "qp_text.mqh"
#include "qp_state.mqh"
#include "qp_orders.mqh"
#include "qp_care.mqh"

void QpInit(QpState &s, string symbol, int magic, int slippage, bool ownOrdersOnly)
{
   s.symbol = symbol;
   s.magic = magic;
   s.slippage = slippage < 0 ? 0 : slippage;
   s.ownOrdersOnly = ownOrdersOnly;
   s.key = "QP." + symbol + "." + IntegerToString(magic) + ".";
   s.stopLimits = 0;
   s.cared = 0;
   s.lossType = QP_LOSS_NONE;
   s.lossPercent = 0;
   s.peakEquity = 0;
   s.savedStopLimits = 0;
   s.savedCared = 0;
   s.sentQuote = "";
   s.sentPositions = "";
   QpLoadState(s);
   if(s.stopLimits > 0 || s.cared > 0 || s.lossType != QP_LOSS_NONE)
      Print("QuorvexPanel: kept from before: " + IntegerToString(s.stopLimits) + " stop-limit orders, " +
            IntegerToString(s.cared) + " positions looked after, loss prevention type " +
            IntegerToString(s.lossType) + " at " + QpNumberText(s.lossPercent, 1) + "%");
}

// "P;bid;ask#" with the symbol's digits.
string QpQuoteRecord(QpState &s)
{
   int digits = QpDigits(s.symbol);
   return "P;" + DoubleToString(MarketInfo(s.symbol, MODE_BID), digits) + ";" +
          DoubleToString(MarketInfo(s.symbol, MODE_ASK), digits) + "#";
}

// "N": the floating profit of the chart symbol's open positions, in the
// account's currency, one decimal. "V": their net volume in lots, buy minus
// sell, two decimals. Only the positions the commands act on count.
string QpPositionRecords(QpState &s)
{
   double profit = 0;
   double net = 0;
   for(int i = OrdersTotal() - 1; i >= 0; i--)
   {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES) || OrderSymbol() != s.symbol || !QpInScope(s))
         continue;
      int type = OrderType();
      if(!QpIsPosition(type))
         continue;
      profit += OrderProfit() + OrderSwap() + OrderCommission();
      net += type == OP_BUY ? OrderLots() : -OrderLots();
   }
   return "N;" + QpNumberText(profit, 1) + "#V;" + QpNumberText(net, 2) + "#";
}

// The records whose content changed since they were last returned (all of
// them the first time), in one text; "" when nothing changed.
string QpRecords(QpState &s)
{
   string records = "";
   if(MarketInfo(s.symbol, MODE_ASK) > 0)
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
   QpFields fields;
   QpSplitFields(StringSubstr(received, 0, end), fields);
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
      pending = OP_BUYLIMIT;
   if(name == "LIMIT_SELL")
      pending = OP_SELLLIMIT;
   if(name == "STOP_BUY")
      pending = OP_BUYSTOP;
   if(name == "STOP_SELL")
      pending = OP_SELLSTOP;
   if(side != 0 || pending >= 0)
   {
      if(!QpReadNumbers(fields, 7, numbers, problem))
         return problem;
      QpReadPlan(numbers, plan);
      if(pending >= 0)
         return QpPendingOrder(s, pending, plan);
      if(name == "BUY" || name == "SELL")
         return QpMarketOrder(s, side, plan);
      return QpKeepStopLimit(s, side, plan);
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
   if(name == "DELETE_STOPLIMITS_ON_SYMBOL" || name == "DELETE_STOPLIMITS_ALL")
      deletion = 6;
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
      return QpDeleteStopLimits(s, QP_SIDE_BUY);
   if(deletion == 5)
      return QpDeleteStopLimits(s, QP_SIDE_SELL);
   return QpDeleteStopLimits(s, 0);
}

// Carries out one order command as ReadData gave it and writes the outcome
// to the journal; returns that line. The caller answers "U" whatever it says.
string QpCarryOut(QpState &s, string received)
{
   // The outcome may quote the command's fields: the journal shows no raw bytes of either.
   string line = QpPrintable("QuorvexPanel: " + received + " => " + QpCarryOutText(s, received));
   Print(line);
   return line;
}

// What goes back to the panel for one order command: "U" (whatever the
// outcome: the panel must never stay busy), then the records it changed.
string QpAnswer(QpState &s, string received)
{
   QpCarryOut(s, received);
   return "U#" + QpRecords(s);
}

// Every tick and timer event, before the records go out.
void QpLookAfter(QpState &s)
{
   QpTriggerStopLimits(s);
   QpCareForPositions(s);
   QpGuardLosses(s);
}
