//+------------------------------------------------------------------+
//| QuorvexPanel: starts the quick-order panel on this chart through |
//| quorbridge.dll, keeps it told of the quotes and the positions,   |
//| and carries out the order commands it sends.                     |
//| The logic lives in quorvex_panel.mqh; this file holds only what  |
//| is MQL4's own: inputs, imports and the event handlers.           |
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
input int    WaitStepMilliseconds = 2; // a timer event waits for commands, looking for quotes this often (0: no wait)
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

#define COMMANDS_PER_POLL 8
// A timer event waits for the panel's commands until this long before the
// next one is due, in steps of WaitStepMilliseconds, after each of which a
// quote that came meanwhile goes out (the terminal holds its tick events
// while a handler runs).
#define WAIT_MARGIN_MILLISECONDS 3
// At most this many periods more when timer events were lost meanwhile.
#define WAIT_LONGEST_PERIODS 8

QpState state;
QpTimerClock timerClock;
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

// ReadText that waits in the bridge for at most `milliseconds` for a command.
int WaitText(string &command, int milliseconds)
{
   uchar bytes[64];
   int read = WaitCommand(feed, bytes, 64, milliseconds);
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

// After the timer's poll: carries out each command as soon as it arrives,
// until shortly before the next timer event falls due (so that no timer event
// is lost and a click meanwhile waits at most about the margin), and handles
// each quote that came meanwhile within a step. Ends at once when the expert
// advisor is stopped.
void AwaitCommands(ulong until, int period)
{
   int goneOn = 0;
   while(feed != 0 && !IsStopped())
   {
      ulong now = GetMicrosecondCount();
      if(now + 1000 > until)
      {
         // Less than the bridge's millisecond left; but when the next timer
         // event fell due meanwhile it was lost, and the wait goes on.
         ulong further = QpWaitGoesOn(until, now, period, WAIT_MARGIN_MILLISECONDS);
         if(further == 0 || goneOn >= WAIT_LONGEST_PERIODS)
            break;
         until = further;
         goneOn++;
         continue;
      }
      int step = (int)MathMin(WaitStepMilliseconds, MathFloor((until - now) / 1000.0));
      string command = "";
      int read = WaitText(command, step);
      if(read < 0)
      {
         PanelGone();
         return;
      }
      if(read == 1)
         SendText(QpAnswer(state, command));
      if(RefreshRates())
         Poll();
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
   int period = PollMilliseconds > 0 ? PollMilliseconds : 20;
   ulong until = QpWaitEnd(timerClock, GetMicrosecondCount(), period, WAIT_MARGIN_MILLISECONDS);
   Poll();
   if(WaitStepMilliseconds > 0 && until > 0)
      AwaitCommands(until, period);
}
