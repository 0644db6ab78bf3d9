// The expert advisor's link to the panel, as QuorvexPanel.mq4 and
// QuorvexPanel.mq5 both use it: records out, commands in, and the wait for
// commands after each timer event. Included by each after its inputs, its
// imports of the bridge, the globals `state` and `feed`, StartPanel,
// QpQuoteCame (true when a quote came since it was last asked: each terminal
// tells that in its own way) and QpTimerEvent (what the terminal's own layer
// does on each timer event besides the link's work).

#define COMMANDS_PER_POLL 8
// A timer event waits for the panel's commands for about this long, in
// steps of WaitStepMilliseconds, after each of which a quote that came
// meanwhile goes out (the terminal holds its tick events while a handler
// runs), and does the work of each timer event that falls due meanwhile (the
// terminal does not queue those while a handler runs) at its time.
#define WAIT_STRETCH_MILLISECONDS 500
// It ends this long before the next timer event is due.
#define WAIT_MARGIN_MILLISECONDS 3
// At most this many periods more when the event at its end was lost meanwhile.
#define WAIT_LONGEST_PERIODS 8
// After this long without a quote the market is quiet, and the wait looks
// for the next one once a period only (unless a quote may set an order off).
#define WAIT_QUIET_MILLISECONDS 1000

QpTimerClock timerClock;
ulong quoteSeen = 0;  // GetMicrosecondCount when the last quote was taken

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

// Stop-limits, trailing stops, breakeven and loss prevention looked after,
// and the records that changed sent: what each tick and timer event does
// before it reads commands.
void LookAfter()
{
   QpLookAfter(state);
   if(feed == 0)
      return;
   string records = QpRecords(state);
   if(records != "")
      SendText(records);
}

// What a timer event does besides reading commands, also for each one that
// falls due during the wait for commands.
void TimerWork()
{
   LookAfter();
   QpTimerEvent();
}

void Poll()
{
   LookAfter();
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

// A tick event: a quote came (so the wait looks for the next one every
// step), and the poll.
void TickEvent()
{
   quoteSeen = GetMicrosecondCount();
   Poll();
}

// After the timer's poll: carries out each command as soon as it arrives,
// for about WAIT_STRETCH_MILLISECONDS, and looks after each quote that came
// meanwhile within a step (a period on a quiet market) and the work of each
// timer event that falls due meanwhile at its time. Ends shortly before a
// timer event falls due (`until` is the first such end), so that the
// terminal sends that one, and at once when the expert advisor is stopped.
void AwaitCommands(ulong until, int period)
{
   ulong end = QpStretchEnd(until, period, WAIT_STRETCH_MILLISECONDS);
   ulong work = until + WAIT_MARGIN_MILLISECONDS * 1000;  // when the next event's work is due
   int goneOn = 0;
   while(feed != 0 && !IsStopped())
   {
      ulong now = GetMicrosecondCount();
      if(work < end && now + 1000 > work)
      {
         TimerWork();  // the work of an event the terminal does not send
         work = QpNextDue(work, now + 1000, period);
         continue;
      }
      int stepMs = QpQuoteStep(WaitStepMilliseconds, period, now, quoteSeen, WAIT_QUIET_MILLISECONDS,
                               QpWatchesQuotes(state));
      int step = QpStepMilliseconds(now, work < end ? work : end, stepMs);
      if(step == 0)
      {
         // The end; but when the next timer event fell due meanwhile it was
         // lost, and the wait does its work and goes on.
         ulong further = QpWaitGoesOn(end, now, period, WAIT_MARGIN_MILLISECONDS);
         if(further == 0)
         {
            QpWaitEnded(timerClock, end, period, WAIT_MARGIN_MILLISECONDS);
            break;
         }
         if(goneOn >= WAIT_LONGEST_PERIODS)
            break;
         TimerWork();
         end = further;
         goneOn++;
         continue;
      }
      string command = "";
      int read = WaitText(command, step);
      if(read < 0)
      {
         PanelGone();
         return;
      }
      if(read == 1)
         SendText(QpAnswer(state, command));
      if(QpQuoteCame())
      {
         quoteSeen = GetMicrosecondCount();
         LookAfter();
      }
   }
}

// The timer's work: the poll, then the wait for commands.
void PollAndWait()
{
   int period = PollMilliseconds > 0 ? PollMilliseconds : 20;
   ulong until = QpWaitEnd(timerClock, GetMicrosecondCount(), period, WAIT_MARGIN_MILLISECONDS);
   Poll();
   QpTimerEvent();
   if(WaitStepMilliseconds > 0 && until > 0)
      AwaitCommands(until, period);
}
