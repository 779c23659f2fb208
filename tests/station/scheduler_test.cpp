/*
 * Drives RecordScheduler on a FastClock while RecordingStationUi collects its panels and log
 * lines, and checks when readouts start. Harness builds the scheduler on that UI and keeps the
 * label and caption callbacks' texts. tickAt jumps the clock and ticks once; tickFor and
 * runsBetween let time pass tick by tick and list the moments a readout started, skipping the
 * run's length. Case tables cover the first record time, period and start texts, Stop and resume,
 * clocks set back or forward, summer time in Europe/Prague, and the station-log line naming missed
 * record times.
 */
#include "station/scheduler.h"

#include "common/clock.h"
#include "fast_clock.h"
#include "qt_print.h"
#include "recording_station_ui.h"
#include "time_zone_scope.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <stdexcept>

using namespace test_support;
using namespace station;

namespace {

// Lists as one text, so a failure shows them readably.
std::string texts(const QStringList &list)
{
    // Compared as one string, two lists that differ are both printed in full by the failed
    // EXPECT_EQ.
    return ("{" + list.join(" | ") + "}").toStdString();
}

// Every moment the tests build is in 2026, in local time.
QDateTime at(int day, int month, int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(h, m, s, ms));
}

struct Harness {
    FastClock clock;
    RecordingStationUi ui;
    // ui is declared above scheduler, so it is built before its address is handed over here.
    RecordScheduler scheduler{&ui};
    QString label;
    QString caption;

    Harness()
    {
        scheduler.onNextRecordLabel = [this](const QString &text) { label = text; };
        scheduler.onTableCaption = [this](const QString &text) { caption = text; };
    }
    // Both flags false is the plain timer path; FlagsAreTestedInOrder shows what the flags do.
    RecordScheduler::TickAction tickAt(const QDateTime &moment)
    {
        clock.setNow(moment);
        return scheduler.RecordTimerTimer(false, false);
    }
    QString next() const { return scheduler.nextRecordLabel(); }

    // Time passing as it does: the wall clock and the process's own clock move together,
    // one tick a second (runs take runSeconds, the timer is off meanwhile). The run times
    // as "d.M.yyyy hh:mm:ss", which the rows of each run carry.
    QStringList tickFor(int seconds, int runSeconds = 0)
    {
        QStringList runs;
        // The clock moves before each tick, so the first tick falls a second after the start. From
        // 10:26:30 with a one-minute period, the record at 10:27:00 is due only after its second,
        // so the run is listed as 10:27:01.
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1000);
            if (scheduler.RecordTimerTimer(false, false) == RecordScheduler::TickAction::StartReadout) {
                runs << clock.now().toString("d.M.yyyy hh:mm:ss");
                // The run's length is skipped without ticks; the long long factor keeps the
                // product from overflowing int.
                clock.advance(runSeconds * 1000LL);
            }
        }
        return runs;
    }
};

struct FirstRecordCase {
    const char *what;
    const char *period;
    const char *points;      // blank-separated, may be empty
    QDateTime started;
    const char *firstRecord;
};

// Without points, record times are whole periods counted from midnight and strictly after the
// start: 7 hours from 22:00 gives 0, 7, 14, 21, then 28, that is 04:00 next day; a start exactly
// on 10:15:00 goes on to 10:30:00. Points replace the period: the next point by time of day, "8"
// as 08:00, letters and 24:00:00 as midnight.
const FirstRecordCase kFirstRecordCases[] = {
    {"hourly, started mid-hour", "1:00:00", "", at(10, 3, 10, 20, 5), "10.3.2026 11:00:00"},
    {"quarter, a second before", "0:15:00", "", at(10, 3, 10, 14, 59), "10.3.2026 10:15:00"},
    {"quarter, exactly on it", "0:15:00", "", at(10, 3, 10, 15, 0), "10.3.2026 10:30:00"},
    {"one day is the coming midnight", "24:00:00", "", at(10, 3, 10, 0, 0), "11.3.2026 00:00:00"},
    {"period not dividing the day", "7:00:00", "", at(10, 3, 22, 0, 0), "11.3.2026 04:00:00"},
    {"leading zeros in the period", "01:00:00", "", at(10, 3, 23, 59, 59), "11.3.2026 00:00:00"},
    {"hours and minutes only", "0:30", "", at(10, 3, 8, 10, 0), "10.3.2026 08:30:00"},
    {"points, all of today past", "1:00:00", "06:00:00 18:00:00", at(10, 3, 20, 0, 0), "11.3.2026 06:00:00"},
    {"points, next one today", "1:00:00", "06:00:00 18:00:00", at(10, 3, 7, 0, 0), "10.3.2026 18:00:00"},
    {"points in any order", "1:00:00", "18:00:00 06:00:00", at(10, 3, 5, 0, 0), "10.3.2026 06:00:00"},
    {"points in any order, next day", "1:00:00", "18:00:00 06:00:00", at(10, 3, 19, 0, 0), "11.3.2026 06:00:00"},
    {"short point", "1:00:00", "8", at(10, 3, 7, 0, 0), "10.3.2026 08:00:00"},
    {"point of letters is midnight", "1:00:00", "abc 12:00:00", at(10, 3, 13, 0, 0), "11.3.2026 00:00:00"},
    {"a point 24:00:00 is midnight", "1:00:00", "24:00:00", at(10, 3, 13, 0, 0), "11.3.2026 00:00:00"},
    {"end of month", "24:00:00", "", at(31, 3, 12, 0, 0), "1.4.2026 00:00:00"},
};

TEST(RecordScheduler, FirstRecordAlignsToMidnightOrNextPoint)
{
    for (const FirstRecordCase &c : kFirstRecordCases) {
        Harness h;
        const QString points = QString::fromLatin1(c.points);
        h.scheduler.setSchedule(QString::fromLatin1(c.period),
                                points.split(' ', Qt::SkipEmptyParts));
        // The first tick only plans the record and starts no run; the label callback gets the same
        // text as nextRecordLabel.
        EXPECT_EQ(h.tickAt(c.started), RecordScheduler::TickAction::Nothing) << c.what;
        EXPECT_EQ(h.next(), QString::fromLatin1(c.firstRecord)) << c.what;
        EXPECT_EQ(h.label, QString::fromLatin1(c.firstRecord)) << c.what;
    }
}

// Drives the timer every stepSeconds and lists the moments at which runs started; each
// run takes runSeconds (the timer is off meanwhile).
QStringList runsBetween(Harness &h, const QDateTime &from, const QDateTime &to, int runSeconds = 0,
                        int stepSeconds = 1)
{
    QStringList runs;
    // After a run, the loop skips runSeconds and then steps again: a 40-second run at 11:00:01
    // resumes ticking at 11:00:42.
    for (QDateTime t = from; t <= to; t = t.addSecs(stepSeconds)) {
        if (h.tickAt(t) == RecordScheduler::TickAction::StartReadout) {
            runs << t.toString("d.M.yyyy hh:mm:ss");
            t = t.addSecs(runSeconds);
        }
    }
    return runs;
}

// The window reschedules only when the schedule really changed: the points count by their
// time of day, whatever their order or repeats.
TEST(RecordScheduler, SetScheduleTellsWhetherTheScheduleChanged)
{
    // The return value says whether anything changed; points are compared as a set of times of
    // day, so 18:00, 06:00 equals 06:00, 18:00, 06:00, while dropping one point counts as a
    // change.
    RecordScheduler scheduler;
    EXPECT_TRUE(scheduler.setSchedule("1:00:00", QStringList()));
    EXPECT_FALSE(scheduler.setSchedule("1:00:00", QStringList()));
    EXPECT_TRUE(scheduler.setSchedule("0:05:00", QStringList()));
    EXPECT_TRUE(scheduler.setSchedule("0:05:00", QStringList({"18:00:00", "06:00:00"})));
    EXPECT_FALSE(scheduler.setSchedule("0:05:00", QStringList({"06:00:00", "18:00:00", "06:00:00"})));
    EXPECT_TRUE(scheduler.setSchedule("0:05:00", QStringList({"06:00:00"})));
}

TEST(RecordScheduler, HourlyRecordsKeepTheirPhaseAfterLongRuns)
{
    Harness h;
    h.scheduler.setSchedule("1:00:00", QStringList());
    // The next record time is fixed before each run, so 40-second runs leave the next due at
    // 12:00:00, not 40 seconds later.
    const QStringList runs = runsBetween(h, at(10, 3, 10, 20, 5), at(10, 3, 14, 30, 0), 40);
    EXPECT_EQ(runs, QStringList({"10.3.2026 11:00:01", "10.3.2026 12:00:01", "10.3.2026 13:00:01",
                                 "10.3.2026 14:00:01"}));
    EXPECT_EQ(h.next(), "10.3.2026 15:00:00");
}

TEST(RecordScheduler, RunLongerThanThePeriodStartsTheNextAtOnce)
{
    // The following record time is fixed before each run, so a 7-minute run with a
    // 5-minute period finds it due when it ends; the phase of the period stays.
    Harness h;
    h.scheduler.setSchedule("0:05:00", QStringList());
    const QStringList runs = runsBetween(h, at(10, 3, 10, 0, 30), at(10, 3, 10, 19, 30), 7 * 60);
    // At 10:12:02 only 10:10:00 had passed, so the run starts and the next time stays on the
    // period, 10:15:00; the run ending at 10:19:02 finds that due too.
    EXPECT_EQ(runs, QStringList({"10.3.2026 10:05:01", "10.3.2026 10:12:02", "10.3.2026 10:19:03"}));
    EXPECT_EQ(h.next(), "10.3.2026 10:20:00");
}

TEST(RecordScheduler, MissedRecordTimesContinueFromNow)
{
    Harness h;
    h.scheduler.setSchedule("1:00:00", QStringList());
    h.tickAt(at(10, 3, 14, 30, 0));
    EXPECT_EQ(h.next(), "10.3.2026 15:00:00");
    // The computer slept from 14:30 to 17:10: one run, then the schedule counts from now.
    EXPECT_EQ(h.tickAt(at(10, 3, 17, 10, 1)), RecordScheduler::TickAction::StartReadout);
    // With 15:00, 16:00 and 17:00 all passed, the next time is now plus the period: 17:10:01 + 1
    // h.
    EXPECT_EQ(h.next(), "10.3.2026 18:10:01");
    EXPECT_EQ(h.ui.panels[5], "Recording is in progress...");
    EXPECT_EQ(h.tickAt(at(10, 3, 17, 10, 45)), RecordScheduler::TickAction::Nothing);
}

TEST(RecordScheduler, PointsAcrossMidnight)
{
    Harness h;
    h.scheduler.setSchedule("1:00:00", QStringList({"06:00:00", "18:00:00"}));
    // With ten-second steps from 20:00:00, the first tick past 06:00:00 is 06:00:10.
    const QStringList runs = runsBetween(h, at(10, 3, 20, 0, 0), at(12, 3, 7, 0, 0), 30, 10);
    EXPECT_EQ(runs, QStringList({"11.3.2026 06:00:10", "11.3.2026 18:00:10", "12.3.2026 06:00:10"}));

    Harness late;
    late.scheduler.setSchedule("1:00:00", QStringList({"02:00:00", "22:00:00"}));
    const QStringList lateRuns = runsBetween(late, at(10, 3, 21, 0, 0), at(11, 3, 23, 0, 0), 0, 10);
    // Points on both sides of midnight: 22:00 still lies ahead of 21:00 that day, then 02:00
    // follows on the next.
    EXPECT_EQ(lateRuns, QStringList({"10.3.2026 22:00:10", "11.3.2026 02:00:10", "11.3.2026 22:00:10"}));
}

TEST(RecordScheduler, RecordTimeIsDueOnlyAfterItsSecond)
{
    Harness h;
    h.tickAt(at(10, 3, 10, 0, 0));
    h.clock.setNow(at(10, 3, 10, 7, 59, 999));
    EXPECT_FALSE(h.scheduler.IsDue("10.3.2026", "10:08:00"));
    h.clock.setNow(at(10, 3, 10, 8, 0, 0));
    // The clock exactly on the record second is not enough; one millisecond past it is.
    EXPECT_FALSE(h.scheduler.IsDue("10.3.2026", "10:08:00"));
    h.clock.setNow(at(10, 3, 10, 8, 0, 1));
    EXPECT_TRUE(h.scheduler.IsDue("10.3.2026", "10:08:00"));
    EXPECT_TRUE(h.scheduler.IsDue("9.3.2026", "23:59:59"));
    EXPECT_FALSE(h.scheduler.IsDue("10.03.2026", "10:08:01"));
    // An empty date text throws rather than giving false.
    EXPECT_THROW(h.scheduler.IsDue("", "10:00:00"), std::exception);
}

TEST(RecordScheduler, WaitingShowsTimeAndNextRecord)
{
    Harness h;
    h.scheduler.setSchedule("0:15:00", QStringList());
    // The first tick plans 09:15:00; the second shows the clock and that record as "hh:mm:ss
    // d.M.yyyy".
    h.tickAt(at(1, 3, 9, 5, 0));
    EXPECT_EQ(h.tickAt(at(1, 3, 9, 5, 1)), RecordScheduler::TickAction::Nothing);
    EXPECT_EQ(h.ui.panels[5], "Actual time 09:05:01 1.3.2026 | Record in 09:15:00 1.3.2026");
}

TEST(RecordScheduler, InvalidPeriodNeverStartsARun)
{
    // Each text is refused: zero length, over 24 hours, empty, letters, 60 minutes, a sign, four
    // fields.
    for (const char *period : {"0:00:00", "00:00", "25:00:00", "", "abc", "1:60:00", "-1:00:00", "1:00:00:00"}) {
        Harness h;
        h.scheduler.setSchedule(QString::fromLatin1(period), QStringList());
        const QStringList runs = runsBetween(h, at(10, 3, 10, 0, 0), at(10, 3, 10, 2, 0));
        EXPECT_TRUE(runs.isEmpty()) << period;
        // The error shows on panels 4 and 5 and in scheduleError, and no record time is planned.
        EXPECT_EQ(h.ui.panels[4], "Error in record period") << period;
        EXPECT_EQ(h.ui.panels[5], "Error in record period") << period;
        EXPECT_EQ(h.scheduler.scheduleError(), "Error in record period") << period;
        EXPECT_TRUE(h.scheduler.NextRecordTime().isEmpty()) << period;

        // Valid settings end it.
        h.scheduler.setSchedule("0:05:00", QStringList());
        // The new period's first tick at 10:03:00 plans 10:05:00, which runs at 10:05:01, and the
        // error is gone.
        EXPECT_EQ(runsBetween(h, at(10, 3, 10, 3, 0), at(10, 3, 10, 5, 30)),
                  QStringList({"10.3.2026 10:05:01"})) << period;
        EXPECT_TRUE(h.scheduler.scheduleError().isEmpty());
    }
}

TEST(RecordScheduler, PeriodBrokenAfterStartStopsAutomaticRuns)
{
    Harness h;
    h.scheduler.setSchedule("0:10:00", QStringList());
    h.tickAt(at(10, 3, 10, 0, 0));
    EXPECT_EQ(h.next(), "10.3.2026 10:10:00");
    h.scheduler.setSchedule("0:00:00", QStringList());
    // The 10:10:00 already planned passes in this span, yet no run starts once the period is
    // broken.
    EXPECT_TRUE(runsBetween(h, at(10, 3, 10, 9, 0), at(10, 3, 10, 15, 0)).isEmpty());
    EXPECT_EQ(h.ui.panels[5], "Error in record period");
}

TEST(RecordScheduler, PeriodTexts)
{
    EXPECT_EQ(RecordScheduler::PeriodMs("1:00:00"), 3600000);
    EXPECT_EQ(RecordScheduler::PeriodMs(" 0:00:30 "), 30000);
    // 24:00:00 is the largest period accepted.
    EXPECT_EQ(RecordScheduler::PeriodMs("24:00:00"), 86400000);
    EXPECT_EQ(RecordScheduler::PeriodMs("23:59:59"), 86399000);
    // The two-field text 24:00 gives 0 here, while 0:30 is accepted in the first-record table.
    EXPECT_EQ(RecordScheduler::PeriodMs("24:00"), 0);
    EXPECT_EQ(RecordScheduler::PeriodMs("1"), 0);
    EXPECT_EQ(RecordScheduler::PeriodMs("1:+5"), 0);
}

TEST(RecordScheduler, StartMustBeAFullDateAndTime)
{
    struct Case { const char *start; bool used; const char *next; };
    const Case cases[] = {
        {"10.3.2026 10:30:00", true, "10.3.2026 10:30:00"},
        {" 10.03.2026  8:05:07 ", true, "10.3.2026 08:05:07"},
        {"10.3.2026", false, ""},
        {"10:30:00", false, ""},
        {"10.3.2026 10:30", false, ""},
        {"31.2.2026 10:00:00", false, ""},
        {"10.3.2026 24:00:00", false, ""},
        {"", false, ""},
        {"garbage", false, ""},
    };
    for (const Case &c : cases) {
        Harness h;
        EXPECT_EQ(h.scheduler.setStart(QString::fromLatin1(c.start)), c.used) << c.start;
        EXPECT_EQ(h.scheduler.NextRecordTime().isEmpty(), !c.used) << c.start;
        if (c.used) {
            EXPECT_EQ(h.next(), QString::fromLatin1(c.next)) << c.start;
        }
    }
}

TEST(RecordScheduler, StartInThePastRunsOnceThenFollowsThePeriod)
{
    Harness h;
    h.scheduler.setSchedule("1:00:00", QStringList());
    ASSERT_TRUE(h.scheduler.setStart("10.3.2026 09:30:00"));
    // A start already past is due at the first tick, and the next record keeps the start's phase:
    // 09:30:00 + 1 h.
    EXPECT_EQ(h.tickAt(at(10, 3, 10, 0, 0)), RecordScheduler::TickAction::StartReadout);
    EXPECT_EQ(h.next(), "10.3.2026 10:30:00");
    // An ignored start lets the first tick compute the schedule.
    Harness g;
    g.scheduler.setSchedule("1:00:00", QStringList());
    g.scheduler.setStart("10.3.2026");
    // A refused start plans nothing, so the first tick plans 11:00:00 from midnight and starts no
    // run.
    EXPECT_EQ(g.tickAt(at(10, 3, 10, 0, 0)), RecordScheduler::TickAction::Nothing);
    EXPECT_EQ(g.next(), "10.3.2026 11:00:00");
}

TEST(RecordScheduler, RescheduleComputesAnewAtTheNextTick)
{
    Harness h;
    h.scheduler.setSchedule("1:00:00", QStringList());
    h.tickAt(at(10, 3, 10, 0, 0));
    EXPECT_EQ(h.next(), "10.3.2026 11:00:00");
    h.scheduler.setSchedule("0:20:00", QStringList());
    h.tickAt(at(10, 3, 10, 0, 1));
    EXPECT_EQ(h.next(), "10.3.2026 11:00:00");   // a new period alone waits for the record
    h.scheduler.Reschedule();
    h.tickAt(at(10, 3, 10, 0, 2));
    // After Reschedule, the next tick plans from the new 20-minute period: 10:20:00 follows
    // 10:00:02.
    EXPECT_EQ(h.next(), "10.3.2026 10:20:00");
}

TEST(RecordScheduler, FlagsAreTestedInOrder)
{
    Harness h;
    h.scheduler.setSchedule("0:01:00", QStringList());
    h.tickAt(at(10, 3, 10, 0, 30));
    h.clock.setNow(at(10, 3, 10, 1, 5));
    // At 10:01:05 the 10:01:00 record is due, yet a true first flag gives Nothing.
    EXPECT_EQ(h.scheduler.RecordTimerTimer(true, true), RecordScheduler::TickAction::Nothing);
    h.scheduler.buttonStopClick();
    // While paused by Stop, a true second flag gives CloseWindow; with both false the paused tick
    // gives Nothing.
    EXPECT_EQ(h.scheduler.RecordTimerTimer(false, true), RecordScheduler::TickAction::CloseWindow);
    EXPECT_EQ(h.scheduler.RecordTimerTimer(false, false), RecordScheduler::TickAction::Nothing);
    h.scheduler.timerStartTimer();
    // The resume timer ends the pause, and the record still due starts at once.
    EXPECT_EQ(h.scheduler.RecordTimerTimer(false, false), RecordScheduler::TickAction::StartReadout);
}

TEST(RecordScheduler, StopPausesUntilTheResumeTimerFires)
{
    Harness h;
    h.scheduler.setSchedule("0:05:00", QStringList());
    h.tickAt(at(10, 3, 14, 0, 30));
    EXPECT_EQ(h.next(), "10.3.2026 14:05:00");

    // Stop pressed during a run at 14:03: the first Stop starts the resume timer.
    EXPECT_TRUE(h.scheduler.buttonStopClick());
    EXPECT_TRUE(h.scheduler.PauseFlag());
    EXPECT_EQ(h.caption, "Stopping, wait please...");
    EXPECT_EQ(h.ui.panels[5], "");
    EXPECT_EQ(h.ui.repaints, 1);

    // Paused through 14:05; the timer fires at 14:08 and the due run starts at once.
    EXPECT_TRUE(runsBetween(h, at(10, 3, 14, 3, 0), at(10, 3, 14, 8, 0)).isEmpty());
    h.scheduler.timerStartTimer();
    EXPECT_FALSE(h.scheduler.PauseFlag());
    EXPECT_EQ(h.caption, "Automatic readout");
    // Only 14:05:00 passed during the pause, so the next record stays on the period at 14:10:00.
    EXPECT_EQ(h.tickAt(at(10, 3, 14, 8, 1)), RecordScheduler::TickAction::StartReadout);
    EXPECT_EQ(h.next(), "10.3.2026 14:10:00");

    // A later Stop does not start the timer again: it keeps running.
    EXPECT_FALSE(h.scheduler.buttonStopClick());
    EXPECT_TRUE(h.scheduler.resumeTimerRunning());
}

TEST(RecordScheduler, NothingEscapesTheTick)
{
    Harness h;
    h.scheduler.setSchedule("1:00:00", QStringList());
    h.scheduler.onNextRecordLabel = [](const QString &) { throw std::runtime_error("label gone"); };
    // A throwing label callback is caught inside the tick; the next tick still returns Nothing
    // rather than a run.
    EXPECT_NO_THROW(h.tickAt(at(10, 3, 10, 0, 0)));
    EXPECT_EQ(h.tickAt(at(10, 3, 10, 0, 1)), RecordScheduler::TickAction::Nothing);
}

// The wall clock set back or forward while the station runs: a clock set back is followed
// at once (the schedule as at a fresh start, one line in the station log), a clock set
// forward gives one run and the schedule goes on from now.
struct ClockStepCase {
    const char *what;
    const char *points;           // blank-separated; empty: every minute
    QDateTime stepTo;             // where the clock is set after the first run
    const char *nextAfterStep;
    QString logLine;
    int followSeconds;            // ticks after the step
    QStringList runsAfterStep;
};

// Each case first lets a run happen at 10:27:01 or 18:00:01, then sets the clock to stepTo and
// ticks on. Set back a minute from 10:27:10, the plan is made as at a fresh start, giving
// 10:27:00. Set forward a day, the 1440 missed times are logged with the middle left out, one run
// is taken at once, and the next record is now plus a minute.
TEST(RecordScheduler, AClockSetBackOrForwardNeverStopsTheReadings)
{
    const QString everyMinuteBack = "The clock went back from 10:27:10 10.3.2026 to %1; next readout %2";
    const QString twiceADayBack = "The clock went back from 18:00:10 10.3.2026 to %1; next readout %2";
    const ClockStepCase cases[] = {
        {"period, back a minute", "", at(10, 3, 10, 26, 10), "10.3.2026 10:27:00",
         "The clock went back from 10:27:10 10.3.2026 to 10:26:10 10.3.2026; next readout 10:27:00 10.3.2026", 120,
         {"10.3.2026 10:27:01", "10.3.2026 10:28:01"}},
        {"period, back an hour", "", at(10, 3, 9, 27, 10), "10.3.2026 09:28:00",
         everyMinuteBack.arg("09:27:10 10.3.2026", "09:28:00 10.3.2026"), 120,
         {"10.3.2026 09:28:01", "10.3.2026 09:29:01"}},
        {"period, back a day", "", at(9, 3, 10, 27, 10), "9.3.2026 10:28:00",
         everyMinuteBack.arg("10:27:10 9.3.2026", "10:28:00 9.3.2026"), 120,
         {"9.3.2026 10:28:01", "9.3.2026 10:29:01"}},
        {"period, forward a day", "", at(11, 3, 10, 27, 10), "11.3.2026 10:28:10",
         "Record times missed because the clock was set forward: 10:28:00 10.3.2026, 10:29:00 10.3.2026, "
         "\u2026 10:27:00 11.3.2026 (1440 record times); read once now, next readout 10:28:10 11.3.2026",
         70, {"11.3.2026 10:27:10", "11.3.2026 10:28:11"}},
        {"points, back a minute", "06:00:00 18:00:00", at(10, 3, 17, 59, 10), "10.3.2026 18:00:00",
         twiceADayBack.arg("17:59:10 10.3.2026", "18:00:00 10.3.2026"), 60,
         {"10.3.2026 18:00:01"}},
        {"points, back an hour", "06:00:00 18:00:00", at(10, 3, 17, 0, 10), "10.3.2026 18:00:00",
         twiceADayBack.arg("17:00:10 10.3.2026", "18:00:00 10.3.2026"), 3600,
         {"10.3.2026 18:00:01"}},
        {"points, back a day", "06:00:00 18:00:00", at(9, 3, 18, 0, 10), "10.3.2026 06:00:00",
         twiceADayBack.arg("18:00:10 9.3.2026", "06:00:00 10.3.2026"), 12 * 3600,
         {"10.3.2026 06:00:01"}},
        {"points, forward a day", "06:00:00 18:00:00", at(11, 3, 18, 0, 10), "12.3.2026 06:00:00",
         "Record times missed because the clock was set forward: 06:00:00 11.3.2026, 18:00:00 11.3.2026; "
         "read once now, next readout 06:00:00 12.3.2026", 60, {"11.3.2026 18:00:10"}},
    };
    for (const ClockStepCase &c : cases) {
        Harness h;
        const QString points = QString::fromLatin1(c.points);
        // The one-minute period matters only in the cases without points.
        h.scheduler.setSchedule("0:01:00", points.split(' ', Qt::SkipEmptyParts));
        const bool twiceADay = !points.isEmpty();
        // The start times are chosen so the first run falls in the tickFor below and the clock
        // ends at 10:27:10 or 18:00:10, the times the log lines name.
        h.clock.setNow(twiceADay ? at(10, 3, 17, 59, 50) : at(10, 3, 10, 26, 30));
        const QStringList first = h.tickFor(twiceADay ? 20 : 40);
        ASSERT_EQ(first, QStringList(twiceADay ? "10.3.2026 18:00:01" : "10.3.2026 10:27:01")) << c.what;
        ASSERT_TRUE(h.ui.stationLogLines.isEmpty()) << c.what;

        // One second early, because tickFor advances a second before its tick, so that tick falls
        // exactly on stepTo; the scheduler logs this step as a clock set, not as time elapsed.
        h.clock.setWallClock(c.stepTo.addMSecs(-1000));
        const QStringList after = h.tickFor(1);
        EXPECT_EQ(h.next(), QString::fromLatin1(c.nextAfterStep)) << c.what;
        EXPECT_EQ(texts(h.ui.stationLogLines), texts({c.logLine})) << c.what;
        EXPECT_EQ(texts(after + h.tickFor(c.followSeconds - 1)), texts(c.runsAfterStep)) << c.what;
    }
}

// Europe/Prague: on 25.10.2026 the clock goes from 03:00 summer time back to 02:00, on
// 29.3.2026 from 02:00 forward to 03:00 summer time.
struct ClockChangeCase {
    const char *what;
    const char *period;
    QDateTime from;               // local time, unambiguous
    int seconds;
    QStringList runs;
    QStringList logLines;
    QDateTime panelAt;            // what the schedule panel shows then...
    QString panel;                // ...as this text
};

TEST(RecordScheduler, ChangesOfSummerTimeAreReadAndSaid)
{
    TimeZoneScope prague("Europe/Prague");
    const QDate autumn(2026, 10, 25);
    const QDate spring(2026, 3, 29);
    const QString repeated =
        "Clock changed to standard time: readings of the repeated hour are not taken; next readout 03:00:00";
    // Autumn: from 01:40, 160 real minutes end at 03:20 standard time; after 02:45 summer time,
    // the repeated hour's 02:00 to 02:45 are skipped, and at 110 minutes, 02:30 standard time, the
    // panel shows the log text. Spring: 02:00 to 02:59 do not exist, so 03:00 follows 01:45.
    const ClockChangeCase cases[] = {
        {"autumn, every 15 minutes", "0:15:00", QDateTime(autumn, QTime(1, 40)), 160 * 60,
         {"25.10.2026 01:45:01", "25.10.2026 02:00:01", "25.10.2026 02:15:01", "25.10.2026 02:30:01",
          "25.10.2026 02:45:01", "25.10.2026 03:00:01", "25.10.2026 03:15:01"},
         {repeated}, QDateTime(autumn, QTime(1, 40)).addSecs(110 * 60), repeated},
        {"autumn, hourly", "1:00:00", QDateTime(autumn, QTime(1, 40)), 160 * 60,
         {"25.10.2026 02:00:01", "25.10.2026 03:00:01"},
         {repeated}, QDateTime(autumn, QTime(1, 40)).addSecs(90 * 60), repeated},
        {"spring, every 15 minutes", "0:15:00", QDateTime(spring, QTime(1, 40)), 40 * 60,
         {"29.3.2026 01:45:01", "29.3.2026 03:00:01", "29.3.2026 03:15:01"}, {},
         QDateTime(spring, QTime(1, 50)), "Actual time 01:50:00 29.3.2026 | Record in 03:00:00 29.3.2026"},
        {"spring, hourly", "1:00:00", QDateTime(spring, QTime(0, 40)), 141 * 60,
         {"29.3.2026 01:00:01", "29.3.2026 03:00:01", "29.3.2026 04:00:01"}, {},
         QDateTime(spring, QTime(1, 30)), "Actual time 01:30:00 29.3.2026 | Record in 03:00:00 29.3.2026"},
    };
    for (const ClockChangeCase &c : cases) {
        Harness h;
        h.scheduler.setSchedule(QString::fromLatin1(c.period), QStringList());
        h.clock.setNow(c.from);
        // secsTo counts real seconds across the change, so the first ticks end exactly at panelAt.
        const qint64 panelAfter = c.from.secsTo(c.panelAt);
        QStringList runs = h.tickFor(static_cast<int>(panelAfter));
        EXPECT_EQ(h.ui.panels[5], c.panel) << c.what;
        runs << h.tickFor(c.seconds - static_cast<int>(panelAfter));
        EXPECT_EQ(texts(runs), texts(c.runs)) << c.what;
        EXPECT_EQ(texts(h.ui.stationLogLines), texts(c.logLines)) << c.what;
        // removeDuplicates returns the number removed, which is zero only if no run's time text
        // appears twice.
        EXPECT_EQ(runs.removeDuplicates(), 0) << c.what << ": no time text twice";
    }
}

// A station started in the repeated hour waits for its end as well: those wall-clock
// times may be in the record files already.
TEST(RecordScheduler, StartedInTheRepeatedHourItWaitsForItsEnd)
{
    TimeZoneScope prague("Europe/Prague");
    Harness h;
    h.scheduler.setSchedule("0:15:00", QStringList());
    // 02:20 standard time: an hour after 02:20 summer time.
    h.clock.setNow(QDateTime(QDate(2026, 10, 25), QTime(1, 20)).addSecs(2 * 3600));
    ASSERT_EQ(h.clock.now().time(), QTime(2, 20));
    ASSERT_EQ(h.clock.now().offsetFromUtc(), 3600);
    // In 45 minutes, to 03:05, the 02:30 and 02:45 records are skipped, and 03:00 runs.
    EXPECT_EQ(texts(h.tickFor(45 * 60)), texts({"25.10.2026 03:00:01"}));
}

// Record times that pass while a dialog is open, while Stop pauses the readout, during a
// long run or while the process does not run: one run when it can, the schedule goes on
// from now, and one line in the station log names the missed times and why.
struct MissedCase {
    const char *what;
    std::function<void(Harness &)> meanwhile;   // from 10:28:43
    const char *logLine;
};

TEST(RecordScheduler, MissedRecordTimesAreNamedWithTheirCause)
{
    // Each case starts at 10:28:43 and lets 97 seconds pass by its own means, to 10:30:20, so
    // 10:29:00 and 10:30:00 pass unread. The tick at 10:30:21 runs once, the next record is now
    // plus a minute, and the log line gives the cause.
    const MissedCase cases[] = {
        {"a dialog open",
         [](Harness &h) {
             for (int i = 0; i < 97; ++i) {
                 h.clock.advance(1000);
                 h.scheduler.HeldTick();
                 if (i == 10) {
                     // At 10:28:54 the record is still ahead; by 10:29:14 it is due, and the panel
                     // says the readout waits.
                     EXPECT_EQ(h.ui.panels[5], "Actual time 10:28:54 1.3.2026 | Record in 10:29:00 1.3.2026");
                 }
                 if (i == 30) {
                     EXPECT_EQ(h.ui.panels[5], "Actual time 10:29:14 1.3.2026 | Readout waits for the dialog");
                 }
             }
         },
         "Record times missed while a dialog was open: 10:29:00 1.3.2026, 10:30:00 1.3.2026; "
         "read once now, next readout 10:31:21 1.3.2026"},
        {"process stopped", [](Harness &h) { h.clock.advance(97000); },
         "Record times missed while the process was stopped or the computer slept: 10:29:00 1.3.2026, "
         "10:30:00 1.3.2026; read once now, next readout 10:31:21 1.3.2026"},
        {"clock set forward", [](Harness &h) { h.clock.setWallClock(at(1, 3, 10, 30, 20)); },
         "Record times missed because the clock was set forward: 10:29:00 1.3.2026, 10:30:00 1.3.2026; "
         "read once now, next readout 10:31:21 1.3.2026"},
        {"automatic readout stopped",
         [](Harness &h) {
             h.scheduler.buttonStopClick();
             h.tickFor(97);
             h.scheduler.timerStartTimer();
         },
         "Record times missed while automatic readout was stopped: 10:29:00 1.3.2026, 10:30:00 1.3.2026; "
         "read once now, next readout 10:31:21 1.3.2026"},
    };
    for (const MissedCase &c : cases) {
        Harness h;
        h.scheduler.setSchedule("0:01:00", QStringList());
        h.clock.setNow(at(1, 3, 10, 28, 30));
        // Thirteen ticks from 10:28:30 end at 10:28:43, before the 10:29:00 record is due.
        EXPECT_TRUE(h.tickFor(13).isEmpty()) << c.what;
        c.meanwhile(h);
        EXPECT_EQ(texts(h.tickFor(1)), texts({"1.3.2026 10:30:21"})) << c.what;
        EXPECT_EQ(texts(h.ui.stationLogLines), texts({c.logLine})) << c.what;
        EXPECT_EQ(h.next(), "1.3.2026 10:31:21") << c.what;
    }

    // A run longer than two periods: the next run comes at once, the times in between are said.
    Harness h;
    h.scheduler.setSchedule("0:01:00", QStringList());
    h.clock.setNow(at(1, 3, 10, 27, 50));
    EXPECT_EQ(texts(h.tickFor(11)), texts({"1.3.2026 10:28:01"}));
    h.clock.advance(150000);
    // The run from 10:28:01 lasts 150 seconds, to 10:30:31; unlike the seven-minute run above, two
    // record times passed, so the next is counted from now, 10:31:32, and the log names both.
    EXPECT_EQ(texts(h.tickFor(1)), texts({"1.3.2026 10:30:32"}));
    EXPECT_EQ(texts(h.ui.stationLogLines),
              texts({"Record times missed while a readout ran: 10:29:00 1.3.2026, 10:30:00 1.3.2026; "
                          "read once now, next readout 10:31:32 1.3.2026"}));
}

} // namespace
