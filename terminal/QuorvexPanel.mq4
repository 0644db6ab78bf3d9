//+------------------------------------------------------------------+
//| QuorvexPanel: starts the quick-order panel on this chart through |
//| quorbridge.dll, keeps it told of the quotes and the positions,   |
//| and carries out the order commands it sends.                     |
//| The logic lives in quorvex_panel.mqh, the link to the panel in   |
//| qp_link.mqh (shared with the .mq5); this file holds only what is |
//| MQL4's own: inputs, imports, the start and the event handlers.   |
//+------------------------------------------------------------------+
#property copyright "Quorvex"
#property version   "1.00"
#property strict

#include "quorvex_panel.mqh"
#include "qp_wait.mqh"

input string DepthHost = "";          // depth-of-market feed host (empty: none)
input int    DepthPort = 0;           // depth-of-market feed port
input int    Slippage = 10;           // slippage in points
input int    MagicNumber = 20260101;  // magic number of the orders this expert advisor opens
input int    PollMilliseconds = 20;   // how often the panel's commands are looked for
input int    WaitStepMilliseconds = 3; // a timer event waits for commands, looking for quotes this often while they come (0: no wait)
input bool   OwnOrdersOnly = false;   // the panel's commands act only on this expert advisor's orders
input bool   RestartPanel = false;    // when the panel is closed, start a new one instead of stopping
input int    PanelWaitSeconds = 20;   // how long to wait for the panel to answer at the start
input int    TrailingStep = 3;        // points: a trailing stop moves by at least this much

#import "quorbridge.dll"
int WSAStart();
int GetPort();
int RunScript(int unused, int port, uchar &symbol[], int digits, int chartWindow, uchar &depthHost[], int depthPort);
int OpenFeed(int port);
int SendData(uchar &text[], int feedId);
int CloseFeed(int feedId);
int ReadCommand(int feedId, uchar &text[], int size);
int WaitCommand(int feedId, uchar &text[], int size, int milliseconds);
#import

QpState state;
int feed = 0;

// Starts the panel on this chart and connects to it; false after the wait.
bool StartPanel()
{
   if(WSAStart() != 0)
   {
      Alert("QuorvexPanel: Windows Sockets did not start");
      return false;
   }
   int port = GetPort();
   if(port >= 10000)
   {
      Alert("QuorvexPanel: no free local port between 2001 and 9999");
      return false;
   }
   uchar symbol[64];
   StringToCharArray(Symbol(), symbol);
   symbol[63] = 0;
   uchar host[256];
   StringToCharArray(DepthHost, host);
   host[255] = 0;
   RunScript(0, port, symbol, Digits(), (int)ChartGetInteger(0, CHART_WINDOW_HANDLE), host, DepthPort);
   int wait = PanelWaitSeconds > 0 ? PanelWaitSeconds : 20;
   uint started = GetTickCount();
   while(feed == 0 && !IsStopped() && (int)(GetTickCount() - started) < wait * 1000)
   {
      feed = OpenFeed(port);
      if(feed == 0)
         Sleep(100);
   }
   if(feed == 0)
   {
      Alert("QuorvexPanel: the panel did not answer on port " + IntegerToString(port) + " within " +
            IntegerToString(wait) + " s. Is QuorvexNew.exe in the experts\\libraries folder of the " +
            "terminal's program folder, and are DLL imports allowed?");
      return false;
   }
   Print("QuorvexPanel: the panel is connected on port " + IntegerToString(port) + ", feed " + IntegerToString(feed));
   state.sentQuote = "";
   state.sentPositions = "";
   return true;
}

// A quote came since the last look: RefreshRates takes it in.
bool QpQuoteCame()
{
   return RefreshRates();
}

// Nothing of this terminal's own on a timer event.
void QpTimerEvent()
{
}

#include "qp_link.mqh"

int OnInit()
{
   // Another chart of this symbol and account with the same magic number: not here.
   if(!QpInit(state, Symbol(), MagicNumber, Slippage, OwnOrdersOnly))
      return INIT_FAILED;
   QpSetTrailingStep(state, TrailingStep);
   if(!StartPanel())
   {
      QpDeinit(state);
      return INIT_FAILED;
   }
   EventSetMillisecondTimer(PollMilliseconds > 0 ? PollMilliseconds : 20);
   Poll();
   return INIT_SUCCEEDED;
}

void OnDeinit(const int reason)
{
   EventKillTimer();
   QpDeinit(state);
   if(feed != 0)
   {
      SendText("CLOSE#");
      CloseFeed(feed);
      feed = 0;
   }
   Print("QuorvexPanel: stopped (reason " + IntegerToString(reason) + ")");
}

void OnTick()
{
   TickEvent();
}

void OnTimer()
{
   PollAndWait();
}
