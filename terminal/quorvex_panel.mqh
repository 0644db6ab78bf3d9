// The expert advisor's logic, as QuorvexPanel.mq4 uses it: the records for
// the panel, the order commands carried out, and the care of every tick.
// The only file to include; it includes the rest once, in order: what is
// shared with the MetaTrader 5 expert advisor (qp_text, qp_state, qp_common,
// qp_panel) around MetaTrader 4's own trade layer (qp4_terminal, qp_orders, qp_care).

// A ticket as MetaTrader 4 numbers orders.
#define QP_TICKET int

#include "qp_text.mqh"
#include "qp_state.mqh"
#include "qp4_terminal.mqh"
#include "qp_common.mqh"
#include "qp_orders.mqh"
#include "qp_care.mqh"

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

#include "qp_panel.mqh"

bool QpInit(QpState &s, string symbol, int magic, int slippage, bool ownOrdersOnly)
{
   return QpInitOnChart(s, symbol, magic, slippage, ownOrdersOnly, (double)ChartGetInteger(0, CHART_WINDOW_HANDLE));
}
