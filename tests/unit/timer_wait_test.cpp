// How long a timer event of the expert advisor waits for commands
// (terminal/qp_wait.mqh): until the margin before an event falls due, which
// it learns from when the events come, late by a varying time, some lost
// while a handler ran, from a timer a little slower than asked; the events
// that fall due while it waits are the wait's to do, at their times; and
// how long each step of the wait may last.
#include <gtest/gtest.h>

#include "terminal/mql4_terminal.h"
#include "terminal/qp_wait.mqh"

namespace {

constexpr int kPeriodMs = 20;
constexpr int kMarginMs = 3;
constexpr ulong kPeriod = 20000;  // microseconds
constexpr ulong kMargin = 3000;
constexpr ulong kStart = 5000000;  // GetMicrosecondCount at the first event

TEST(TimerWait, TheFirstEventWaitsUntilTheMarginBeforeThePeriodEnds) {
    QpTimerClock clock = {};
    EXPECT_EQ(QpWaitEnd(clock, kStart, kPeriodMs, kMarginMs), kStart + kPeriod - kMargin);
}

TEST(TimerWait, ThereIsNoWaitWhenThePeriodIsNoLongerThanTheMargin) {
    QpTimerClock clock = {};
    EXPECT_EQ(QpWaitEnd(clock, kStart, kMarginMs, kMarginMs), 0u);
    EXPECT_EQ(QpWaitEnd(clock, kStart, 0, kMarginMs), 0u);
}

struct TimerCase {
    const char* name;
    ulong period;            // the timer's own period, microseconds
    ulong lateness[8];       // how late the events come, in turn
    int lostEvery;           // every n-th event is lost (0: none)
    ulong longestShortfall;  // how much earlier than the margin a wait may end
};

// Whatever the case, no wait runs past the next event's time (that event
// would be lost), and none ends much earlier than the margin before it.
TEST(TimerWait, NoWaitRunsIntoTheNextEventAndNoneEndsMuchEarlier) {
    const TimerCase cases[] = {
        {"punctual", kPeriod, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"late by up to 2.5 ms", kPeriod, {1500, 300, 2500, 800, 2000, 1200, 600, 2400}, 0, 2500},
        {"late, every fifth lost", kPeriod, {1500, 300, 2500, 800, 2000, 1200, 600, 2400}, 5, 2500},
        {"a timer 0.5% slow", kPeriod + 100, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 500},
        {"0.5% slow and late", kPeriod + 100, {1500, 300, 2500, 800, 2000, 1200, 600, 2400}, 0, 3000},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        QpTimerClock clock = {};
        for (int k = 0; k < 2000; ++k) {
            if (c.lostEvery > 0 && k % c.lostEvery == c.lostEvery - 1) continue;
            const ulong due = kStart + k * c.period;
            const ulong end = QpWaitEnd(clock, due + c.lateness[k % 8], kPeriodMs, kMarginMs);
            const ulong nextDue = due + c.period;
            if (k < 50) continue;  // learning
            ASSERT_LT(end, nextDue) << "event " << k;
            ASSERT_GE(end + kMargin + c.longestShortfall, nextDue) << "event " << k;
        }
    }
}

TEST(TimerWait, AfterALongPauseTheEventsAreCountedFromTheNextOne) {
    QpTimerClock clock = {};
    QpWaitEnd(clock, kStart, kPeriodMs, kMarginMs);
    const ulong later = kStart + 10 * kPeriod + 7000;  // off the old period
    EXPECT_EQ(QpWaitEnd(clock, later, kPeriodMs, kMarginMs), later + kPeriod - kMargin);
}

TEST(TimerWait, AWaitThatRanIntoTheNextEventGoesOnToTheOneAfter) {
    const ulong until = kStart + kPeriod - kMargin;  // the next event falls due at kStart + kPeriod
    EXPECT_EQ(QpWaitGoesOn(until, until - 500, kPeriodMs, kMarginMs), 0u);   // in time: it ends
    EXPECT_EQ(QpWaitGoesOn(until, until + 2000, kPeriodMs, kMarginMs), 0u);  // before the event: it ends
    EXPECT_EQ(QpWaitGoesOn(until, until + kMargin, kPeriodMs, kMarginMs), until + kPeriod);  // the event was lost
    // A command that took two periods: on to the margin before the first event still to come.
    EXPECT_EQ(QpWaitGoesOn(until, until + 2 * kPeriod + 100, kPeriodMs, kMarginMs), until + 3 * kPeriod);
    EXPECT_EQ(QpWaitGoesOn(until, until + kMargin, kMarginMs, kMarginMs), 0u);
}

TEST(TimerWait, AWaitStretchesOverWholePeriodsToTheMarginBeforeAnEvent) {
    const ulong firstEnd = kStart + kPeriod - kMargin;
    EXPECT_EQ(QpStretchEnd(firstEnd, kPeriodMs, 500), firstEnd + 24 * kPeriod);  // 25 periods in all
    EXPECT_EQ(QpStretchEnd(firstEnd, kPeriodMs, 510), firstEnd + 24 * kPeriod);  // whole periods only
    EXPECT_EQ(QpStretchEnd(firstEnd, kPeriodMs, kPeriodMs), firstEnd);          // no longer than one period
    EXPECT_EQ(QpStretchEnd(firstEnd, 700, 500), firstEnd);
    EXPECT_EQ(QpStretchEnd(firstEnd, 0, 500), firstEnd);
}

TEST(TimerWait, TheNextEventsWorkIsDueOnTheTimersGridAfterNow) {
    const ulong due = kStart + kPeriod;
    const struct {
        ulong now;
        ulong next;
    } cases[] = {
        {due - 5000, due},                   // still to come
        {due, due + kPeriod},                // due now: the one after
        {due + 100, due + kPeriod},          // just passed
        {due + 3 * kPeriod + 1, due + 4 * kPeriod},  // a command took three periods: those are passed over
    };
    for (const auto& c : cases) EXPECT_EQ(QpNextDue(due, c.now, kPeriodMs), c.next) << c.now - kStart;
    EXPECT_GT(QpNextDue(due, due + 7, 0), due + 7);  // no period: never in the past
}

TEST(TimerWait, AStepEndsByTheNextWorkOrTheEndInWholeMilliseconds) {
    const ulong until = kStart + 10000;
    const struct {
        ulong now;
        int stepMs;
        int expected;
    } cases[] = {
        {kStart, 2, 2},           // a whole step
        {until - 1500, 2, 1},     // cut to what is left, rounded down
        {until - 999, 2, 0},      // less than a millisecond: none
        {until, 2, 0},
        {until + 4000, 2, 0},     // past it
        {kStart, 500, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QpStepMilliseconds(c.now, until, c.stepMs), c.expected) << c.now - kStart << " " << c.stepMs;
}

TEST(TimerWait, AQuietMarketIsLookedAtOncePerPeriodUnlessAQuoteMaySetSomethingOff) {
    const ulong seen = kStart;
    const struct {
        ulong now;
        bool watched;
        int stepMs;
        int expected;
    } cases[] = {
        {seen, false, 3, 3},                  // a quote just came
        {seen + 999999, false, 3, 3},         // the last moment before the market is quiet
        {seen + 1000000, false, 3, kPeriodMs},
        {seen + 60000000, true, 3, 3},        // long quiet, but a quote may set an order off
        {seen + 60000000, false, 50, 50},     // a step longer than the period stays
        {seen - 5, false, 3, 3},              // taken after now: not quiet
    };
    for (const auto& c : cases)
        EXPECT_EQ(QpQuoteStep(c.stepMs, kPeriodMs, c.now, seen, 1000, c.watched), c.expected)
            << c.now - seen << " " << c.watched << " " << c.stepMs;
}

// Handlers that start one stretch apart, their events late by up to 5.4 ms,
// more than the margin (and the ones in between never sent): each stretch
// still ends before the event that the terminal then sends falls due, and
// not much earlier.
TEST(TimerWait, AStretchThatEndedKeepsTheNextEventOnTheTimersGrid) {
    const ulong lateness[8] = {1500, 300, 4500, 800, 2000, 1200, 600, 5400};
    QpTimerClock clock = {};
    ulong due = kStart;
    for (int k = 0; k < 200; ++k) {
        const ulong end = QpStretchEnd(QpWaitEnd(clock, due + lateness[k % 8], kPeriodMs, kMarginMs), kPeriodMs, 500);
        QpWaitEnded(clock, end, kPeriodMs, kMarginMs);
        const ulong nextDue = QpNextDue(due, end, kPeriodMs);  // the first event the terminal sends again
        if (k >= 10) {  // learning
            ASSERT_LT(end, nextDue) << "stretch " << k;
            ASSERT_GE(end + kMargin + 2500, nextDue) << "stretch " << k;
            ASSERT_GE(nextDue - due, 24 * kPeriod) << "stretch " << k;
        }
        due = nextDue;
    }
}

}  // namespace
