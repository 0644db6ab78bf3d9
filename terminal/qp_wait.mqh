// When the expert advisor's timer events fall due, learnt from when they
// come, and so how long a timer event may wait for the panel's commands.
// The terminal makes a timer event every period but does not queue one while
// another is queued or being handled: a wait that runs past the next event's
// time loses that event, and with it a period of waiting. Events come late by
// a varying time (the thread is busy, or woken late); the earliest of them
// tell where the period's start is.

// What is known of the timer; all zero at the start.
struct QpTimerClock
{
   ulong due;  // when the last handled event fell due, in microseconds (0: none yet)
};

// How much later than the last estimate an event may be taken to fall due:
// so that a timer whose period is a little longer than asked is followed.
#define QP_TIMER_CREEP_MICROS 200

// Called when a timer event starts, at `now` (GetMicrosecondCount): the time
// by which its wait must end, `marginMs` before the next event falls due
// (`periodMs` apart). 0 when there is no time to wait.
ulong QpWaitEnd(QpTimerClock &c, ulong now, int periodMs, int marginMs)
{
   if(periodMs <= marginMs || periodMs <= 0)
      return 0;
   ulong period = (ulong)periodMs * 1000;
   ulong due = c.due + period;
   if(c.due == 0 || now + period < due || now > due + 4 * period)
      due = now;  // the first event, or one out of all step: counted from now
   else
   {
      // Events that fell due while a handler ran were not queued.
      while(due + period / 2 <= now)
         due = due + period;
      if(now < due)
         due = now;  // earlier than thought: the period starts earlier
      else if(now - due > QP_TIMER_CREEP_MICROS)
         due = due + QP_TIMER_CREEP_MICROS;
      else
         due = now;
   }
   c.due = due;
   return due + period - (ulong)marginMs * 1000;
}

// Called when a timer event's wait that was to end at `until` is about to
// end, at `now`: 0 when it ends, or when it is to end instead. When the
// next event fell due already (the margin before it was overrun), the
// terminal did not queue it, and no other event comes before the one after:
// the wait goes on to the margin before the first event still to come.
ulong QpWaitGoesOn(ulong until, ulong now, int periodMs, int marginMs)
{
   if(periodMs <= marginMs || periodMs <= 0)
      return 0;
   ulong nextDue = until + (ulong)marginMs * 1000;
   if(now < nextDue)
      return 0;
   ulong period = (ulong)periodMs * 1000;
   while(until <= now + 1000)
      until = until + period;
   return until;
}

// Where a timer event's wait that would end at `firstEnd` (QpWaitEnd) ends
// instead: at the margin before the event about `stretchMs` after it began.
// The terminal does not queue the events that fall due meanwhile; the wait
// does their work itself, each at its time (QpNextDue). A handler that ends
// leaves a gap until the next event comes (the margin, and how late the
// event is), in which a command waits: one such gap in `stretchMs` instead
// of one in every period.
ulong QpStretchEnd(ulong firstEnd, int periodMs, int stretchMs)
{
   if(periodMs <= 0 || stretchMs <= periodMs)
      return firstEnd;
   return firstEnd + (ulong)(stretchMs / periodMs - 1) * (ulong)periodMs * 1000;
}

// The first time after `now` on the grid of `due` plus whole periods: when
// the next timer event, one the wait keeps from coming, falls due. Those
// that fell due while a command was carried out are passed over, as the
// terminal passes them over.
ulong QpNextDue(ulong due, ulong now, int periodMs)
{
   if(periodMs <= 0)
      return now + 1;
   ulong period = (ulong)periodMs * 1000;
   if(due > now)
      return due;
   return due + ((now - due) / period + 1) * period;
}

// How long a wait's steps may last at `now`, in milliseconds, and so how
// late it may see a quote: `stepMs` while quotes come (the last one was taken
// at `quoteSeen`, less than `quietMs` before) or while a quote may set an
// order or a stop's move off (`watched`); on a quiet market a timer period,
// so that a wait over a market that sends nothing wakes no more often than
// the terminal's timer events would.
int QpQuoteStep(int stepMs, int periodMs, ulong now, ulong quoteSeen, int quietMs, bool watched)
{
   if(watched || now < quoteSeen + (ulong)quietMs * 1000 || periodMs <= stepMs)
      return stepMs;
   return periodMs;
}

// How long the next step of a wait may last at `now`, in whole milliseconds:
// at most `stepMs`, and over by `until` (the wait's end, or the time of the
// timer's work that is due next). 0 when less than a millisecond is left.
int QpStepMilliseconds(ulong now, ulong until, int stepMs)
{
   if(now + 1000 > until)
      return 0;
   ulong left = (until - now) / 1000;
   if(left < (ulong)stepMs)
      return (int)left;
   return stepMs;
}

// Called when a timer event's wait ends as planned, at `end`, the margin
// before an event falls due: the events the wait kept from coming are
// counted as handled, so that the next one is placed on the timer's grid
// rather than taken for the start of a new one.
void QpWaitEnded(QpTimerClock &c, ulong end, int periodMs, int marginMs)
{
   ulong next = end + (ulong)marginMs * 1000;
   ulong period = (ulong)periodMs * 1000;
   if(periodMs > 0 && c.due != 0 && next > c.due + period)
      c.due = next - period;
}
