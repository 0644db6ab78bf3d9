//+------------------------------------------------------------------+
//| QuorvexPanel for MetaTrader 5: starts the quick-order panel on   |
//| this chart through the 64-bit bridge, keeps it told of the       |
//| quotes and the positions, and carries out its order commands.    |
//| The logic lives in quorvex_panel5.mqh, the link to the panel in  |
//| qp_link.mqh (shared with the .mq4); this file holds only what is |
//| MQL5's own: inputs, imports, the start and the event handlers.   |
//+------------------------------------------------------------------+
#property copyright "Quorvex"
#property version   "1.00"

#include "quorvex_panel5.mqh"
#include "qp_wait.mqh"

// Where the ladder's volumes come from.
enum QpDepthSource
{
   DEPTH_TERMINAL = 0,  // this terminal's market depth (else the depth server, if any)
   DEPTH_SERVER = 1,    // the depth server at DepthHost and DepthPort
   DEPTH_NONE = 2       // none
};

input QpDepthSource DepthSource = DEPTH_TERMINAL; // depth of market: the terminal's own, a depth server, or none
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

// The 64-bit bridge: its name is written here only.
#import "quorbridge64.dll"
int WSAStart();
int GetPort();
int RunScript(int unused, int port, uchar &symbol[], int digits, int chartWindow, uchar &depthHost[], int depthPort);
int OpenFeed(int port);
int SendData(uchar &text[], int feedId);
int CloseFeed(int feedId);
int ReadCommand(int feedId, uchar &text[], int size);
int WaitCommand(int feedId, uchar &text[], int size, int milliseconds);
int OpenDepth(int port);
int SendDepth(int port, uchar &text[]);
int CloseDepth(int port);
#import

QpState state;
int feed = 0;
long quoteTime = 0;  // time_msc of the last quote QpQuoteCame saw
bool bookAdded = false;  // MarketBookAdd of the chart's symbol holds, released at the end
int depthLink = 0;       // the link port whose local depth server the book goes to (0: none)
QpDepth depth;           // the book as the panel was last told it
bool depthRefused = false;  // a SendDepth refusal is written to the journal once

// The terminal's book of the chart's symbol when DepthSource asks for it:
// true when the symbol has one (its contract details show a depth of market)
// and it could be subscribed.
bool AddBook()
{
   if(DepthSource != DEPTH_TERMINAL)
      return false;
   if(SymbolInfoInteger(Symbol(), SYMBOL_TICKS_BOOKDEPTH) <= 0 || !MarketBookAdd(Symbol()))
   {
      Print("QuorvexPanel: " + Symbol() + " has no market depth in this terminal; " +
            (DepthHost != "" ? "the ladder's volumes come from the depth server " + DepthHost + ":" +
                                  IntegerToString(DepthPort) : "the ladder shows no volumes"));
      return false;
   }
   Print("QuorvexPanel: the ladder shows this terminal's market depth of " + Symbol());
   return true;
}

// Hands `changes` (lines "id;side;price;volume") to the local depth server,
// in texts of whole lines that fit the byte array.
void SendDepthText(string changes)
{
   uchar bytes[16384];
   int length = StringLen(changes);
   int start = 0;
   while(start < length)
   {
      int end = length;
      if(end - start > 16000)
      {
         end = start + 16000;
         while(end > start && StringGetCharacter(changes, end - 1) != '\n')
            end--;
      }
      StringToCharArray(StringSubstr(changes, start, end - start), bytes);
      bytes[16383] = 0;
      int taken = SendDepth(depthLink, bytes);
      if(taken < 0 && taken != -1 && !depthRefused)
      {
         depthRefused = true;
         Print("QuorvexPanel: the bridge refused the market depth (" + IntegerToString(taken) + ")");
      }
      start = end;
   }
}

// The chart's book as it is now, to the panel: what changed since it was last told.
void SendBook()
{
   if(depthLink == 0)
      return;
   MqlBookInfo book[];
   if(!MarketBookGet(Symbol(), book))
      return;
   QpBookLevels levels;
   QpBookClear(levels);
   int records = ArraySize(book);
   for(int i = 0; i < records; i++)
   {
      int side = book[i].type == BOOK_TYPE_BUY ? 0 : book[i].type == BOOK_TYPE_SELL ? 1 : -1;
      double volume = book[i].volume_real > 0 ? book[i].volume_real : (double)book[i].volume;
      if(side >= 0)
         QpBookAdd(levels, side, book[i].price, volume);
   }
   string changes = QpDepthChanges(depth, levels);
   if(changes != "")
      SendDepthText(changes);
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
   // The terminal's book goes through a depth server of the bridge's own, on this machine.
   string depthHost = DepthSource == DEPTH_NONE ? "" : DepthHost;
   int depthPort = DepthSource == DEPTH_NONE ? 0 : DepthPort;
   depthLink = 0;
   if(bookAdded)
   {
      int local = OpenDepth(port);
      if(local > 0)
      {
         depthLink = port;
         depthHost = "127.0.0.1";
         depthPort = local;
         QpDepthReset(depth, Digits());
      }
      else
         Print("QuorvexPanel: the bridge could not serve the market depth (" + IntegerToString(local) + ")");
   }
   uchar host[256];
   StringToCharArray(depthHost, host);
   host[255] = 0;
   // A window handle has 32 significant bits also in a 64-bit process.
   long chart = ChartGetInteger(0, CHART_WINDOW_HANDLE);
   RunScript(0, port, symbol, Digits(), (int)chart, host, depthPort);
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
      if(depthLink != 0)
         CloseDepth(depthLink);
      depthLink = 0;
      Alert("QuorvexPanel: the panel did not answer on port " + IntegerToString(port) + " within " +
            IntegerToString(wait) + " s. Is QuorvexNew.exe in the MQL5\\Libraries folder beside the " +
            "bridge, and are DLL imports allowed?");
      return false;
   }
   Print("QuorvexPanel: the panel is connected on port " + IntegerToString(port) + ", feed " + IntegerToString(feed));
   state.sentQuote = "";
   state.sentPositions = "";
   SendBook();  // the book as it is: the panel has it once it subscribes
   return true;
}

// A quote came since the last look: MQL5 has no RefreshRates, but the
// symbol's current prices carry the time they came, to the millisecond.
bool QpQuoteCame()
{
   MqlTick tick;
   if(!SymbolInfoTick(Symbol(), tick) || tick.time_msc == quoteTime)
      return false;
   quoteTime = tick.time_msc;
   return true;
}

// The market book on each timer event too: the terminal holds its book
// events while a handler runs, and a timer event's handler waits for commands
// for about half a second, so the book goes to the panel at least once a
// period, as it is then (MarketBookGet), only what changed.
void QpTimerEvent()
{
   SendBook();
}

#include "qp_link.mqh"

void ReleaseBook()
{
   if(bookAdded)
      MarketBookRelease(Symbol());
   bookAdded = false;
}

int OnInit()
{
   // Another chart of this symbol and account with the same magic number: not here.
   if(!QpInit(state, Symbol(), MagicNumber, Slippage, OwnOrdersOnly))
      return INIT_FAILED;
   QpSetTrailingStep(state, TrailingStep);
   bookAdded = AddBook();
   if(!StartPanel())
   {
      ReleaseBook();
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
      CloseFeed(feed);  // the local depth server closes with it
      feed = 0;
   }
   depthLink = 0;
   ReleaseBook();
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

// Comes for every symbol that any program of the terminal subscribed: only the chart's counts.
void OnBookEvent(const string &symbol)
{
   if(symbol == Symbol())
      SendBook();
}
