//+------------------------------------------------------------------+
//| QuorvexPanel for MetaTrader 5: starts the quick-order panel on   |
//| this chart through the 64-bit bridge, keeps it told of the       |
//| quotes and the positions, and carries out its order commands.    |
//| The logic lives in quorvex_panel5.mqh; this file holds only what |
//| is MQL5's own: inputs, imports and the event handlers.           |
//+------------------------------------------------------------------+
#property copyright "Quorvex"
#property version   "1.00"

#include "quorvex_panel5.mqh"

input string DepthHost = "";          // depth-of-market feed host (empty: none)
input int    DepthPort = 0;           // depth-of-market feed port
input int    Slippage = 10;           // slippage in points
input int    MagicNumber = 20260101;  // magic number of the orders this expert advisor opens
input int    PollMilliseconds = 20;   // how often the panel's commands are looked for
input bool   OwnOrdersOnly = false;   // the panel's commands act only on this expert advisor's orders
input bool   RestartPanel = false;    // when the panel is closed, start a new one instead of stopping
input int    PanelWaitSeconds = 20;   // how long to wait for the panel to answer at the start
input int    TrailingStep = 3;        // points: a trailing stop moves by at least this much

// The 64-bit bridge: its name is written here only.
#import "quorbridge64.dll"
int WSAStart();
int GetPort();
int RunScript(int unused, int port, uchar &symbol[], int digits, int chartWindow, uchar &depthHost[], int depthPort);
int OpenFeed(int port);
int SendData(uchar &text[], int feedId);
int CloseFeed(int feedId);
int ReadCommand(int feedId, uchar &text[], int size);
#import

#define COMMANDS_PER_POLL 8

QpState state;
int feed = 0;

// The bridge takes single-byte texts: the string goes over as bytes.
int SendText(string text)
{
   uchar bytes[512];
   StringToCharArray(text, bytes);
   bytes[511] = 0;
   return SendData(bytes, feed);
}

// The panel's next command, copied by the bridge into `command`: 1 when one
// was read, 0 when none waits, below 0 when the panel closed the link.
int ReadText(string &command)
{
   uchar bytes[64];
   int read = ReadCommand(feed, bytes, 64);
   bytes[63] = 0;
   command = read == 1 ? CharArrayToString(bytes) : "";
   return read;
}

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
   // A window handle has 32 significant bits also in a 64-bit process.
   long chart = ChartGetInteger(0, CHART_WINDOW_HANDLE);
   RunScript(0, port, symbol, Digits(), (int)chart, host, DepthPort);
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
            IntegerToString(wait) + " s. Is QuorvexNew.exe in the MQL5\\Libraries folder beside the " +
            "bridge, and are DLL imports allowed?");
      return false;
   }
   Print("QuorvexPanel: the panel is connected on port " + IntegerToString(port) + ", feed " + IntegerToString(feed));
   state.sentQuote = "";
   state.sentPositions = "";
   return true;
}

// The panel closed the link: say so, then start a new one or stop.
void PanelGone()
{
   CloseFeed(feed);
   feed = 0;
   if(RestartPanel)
   {
      Print("QuorvexPanel: the panel was closed; starting a new one");
      if(StartPanel())
         return;
   }
   Print("QuorvexPanel: the panel was closed; the expert advisor stops (attach it again for a new panel)");
   ExpertRemove();
}

void Poll()
{
   QpLookAfter(state);
   if(feed == 0)
      return;
   string records = QpRecords(state);
   if(records != "")
      SendText(records);
   for(int handled = 0; handled < COMMANDS_PER_POLL && feed != 0; handled++)
   {
      string command = "";
      int read = ReadText(command);
      if(read == 0)
         break;
      if(read < 0)
      {
         PanelGone();
         return;
      }
      SendText(QpAnswer(state, command));
   }
}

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
   Poll();
}

void OnTimer()
{
   Poll();
}
