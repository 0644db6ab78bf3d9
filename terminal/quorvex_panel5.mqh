// The expert advisor's logic, as QuorvexPanel.mq5 uses it: the records for
// the panel, the order commands carried out, and the care of every tick.
// The only file to include; it includes the rest once, in order: what is
// shared with the MetaTrader 4 expert advisor (qp_text, qp_state, qp_common,
// qp_panel) around MetaTrader 5's own trade layer (qp5_terminal, qp5_orders, qp5_care),
// and the terminal's market book turned into the ladder's changes (qp_depth).

// A ticket as MetaTrader 5 numbers positions, orders and deals: 64 bits.
#define QP_TICKET ulong

#include "qp_text.mqh"
#include "qp_state.mqh"
#include "qp5_terminal.mqh"
#include "qp_common.mqh"
#include "qp5_orders.mqh"
#include "qp5_care.mqh"
#include "qp_panel.mqh"
#include "qp_depth.mqh"

bool QpInit(QpState &s, string symbol, int magic, int slippage, bool ownOrdersOnly)
{
   return QpInitOnChart(s, symbol, magic, slippage, ownOrdersOnly, (double)ChartGetInteger(0, CHART_WINDOW_HANDLE));
}
