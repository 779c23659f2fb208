// When the station reads its meters on its own: every period counted from midnight, or at
// listed time points of the day. The main window's one-second record timer asks the
// RecordScheduler what to do; the Stop button pauses automatic readout for a while.
#pragma once
#include "station/date_texts.h"
#include "station/station_ui.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "station/names.h"

namespace station {

// Use from the main window (TMainF):
//   construction  scheduler.setUi(this); scheduler.setSchedule(config.PeriodText,
//                 config.RecordPoints, config.PointCount); scheduler.setStart(config.StartText)
//   after every LoadConfiguration: setSchedule(...) again, and Reschedule() when it
//                 reports a change (and always after the reading settings dialog), so the
//                 next record time is computed anew at the next tick
//   RecordTimer (TickIntervalMs):
//                 switch (scheduler.RecordTimerTimer(ReadingFlag, ExitFlag)) {
//                 case CloseWindow: close();   // the close query decides
//                 case StartReadout: DoReadout(automatic); SaveGridSnapshot; EnableControls(true);
//                 case Nothing: ; }
//   while a dialog holds the controls (RecordTimer off, no run): scheduler.HeldTick() every
//                 TickIntervalMs, so the clock panel goes on and a record time that falls
//                 due shows as waiting for the dialog
//   buttonStop:   if (scheduler.buttonStopClick()) timerStart.start(ResumeIntervalMs);
//                 disable buttonStop, stop RecordTimer, repaint
//   timerStart:   scheduler.timerStartTimer()   (the timer keeps running: each firing ends
//                 the pause, so a pause lasts between 0 and 5 minutes after the first Stop)
//   readout run:  stops at the next device while PauseFlag() (or ExitFlag) is set
// labelNextRecord and tableCaption are set through the two callbacks below.
class RecordScheduler {
public:
    static constexpr int TickIntervalMs = 1000;
    static constexpr int ResumeIntervalMs = 300000;

    enum class TickAction { Nothing, CloseWindow, StartReadout };

    explicit RecordScheduler(StationUi *ui = nullptr);

    void setUi(StationUi *ui);
    // labelNextRecord: "d.m.yyyy hh:nn:ss" of the next record after every computation.
    std::function<void(const QString &)> onNextRecordLabel;
    // tableCaption: "Stopping, wait please..." and "Automatic readout".
    std::function<void(const QString &)> onTableCaption;

    // The period text (key Period, "h:mm:ss", "24:00:00" is one day) and the time points
    // (key Points, used when there is at least one). Points are used in time-of-day order
    // whatever their order in the list; a point counts by its time of day. True when the
    // schedule differs from the one held before.
    bool setSchedule(const QString &periodText, const RecordPointTable &points, int pointCount);
    bool setSchedule(const QString &periodText, const QStringList &points);

    // Key Start: a full "d.m.yyyy hh:nn:ss" becomes the next record time; any other text
    // (an empty one included) is ignored and the first tick computes the schedule. False
    // when ignored.
    bool setStart(const QString &startText);
    // Forgets the next record time, so the next tick computes it as after start-up.
    void Reschedule();

    // The schedule panel's text between runs: "Actual time 9:05:00 1.3.2026 | Record in ...".
    static QString ScheduleText(const DateTimeTexts &now, const QString &nextTime, const QString &nextDate);
    // The same while a dialog keeps a due readout waiting.
    static QString WaitingText(const DateTimeTexts &now);
    // The schedule panel's texts in the current language at their widest, so the panel can
    // be as wide as the longest of them.
    static QStringList WidestScheduleTexts();

    // The record timer's tick. Never throws: a failure shows in the status bar and the
    // tick does nothing.
    //
    // The record times are wall-clock texts, so the tick also minds the wall clock's steps:
    // - set back (the next record time lies further ahead than the schedule allows): the
    //   schedule is computed from now as at start-up, and the station log says so;
    // - the change to standard time repeats an hour: its wall-clock times were passed
    //   already and no time text is written twice, so the schedule waits for the end of the
    //   repeated hour, and the station log and the schedule panel say so;
    // - the change to summer time skips an hour: a record time inside it comes at its end;
    // - record times missed (a dialog, Stop, a long run, a sleeping or stopped process, a
    //   clock set forward) give one run and the schedule goes on from now; the station log
    //   names the missed times and why.
    TickAction RecordTimerTimer(bool readingFlag, bool exitFlag);
    // The tick while a dialog holds the controls. Never throws.
    void HeldTick();

    // Computes NextRecordDate and NextRecordTime from their current values; `first` for
    // the first computation after start or a reschedule (aligned to today's midnight).
    // False when there is no valid period and no usable time point: the next record time
    // is then empty and no automatic run starts until the settings are valid.
    bool ComputeNextRecord(bool first);
    // True when "date time" lies strictly before now. A text that is no date and time
    // throws OperationError.
    bool IsDue(const QString &date, const QString &time) const;

    // Stop button: pauses automatic readout. True when the resume timer must be started
    // (the first Stop only; it then keeps firing).
    bool buttonStopClick();
    // Resume timer: ends the pause.
    void timerStartTimer();
    bool PauseFlag() const { return m_pause; }
    bool resumeTimerRunning() const { return m_resumeTimerRunning; }

    const QString &NextRecordDate() const { return m_nextDate; }
    const QString &NextRecordTime() const { return m_nextTime; }
    QString nextRecordLabel() const { return m_nextDate + QLatin1Char(' ') + m_nextTime; }
    // Why no schedule exists (empty while there is one).
    const QString &scheduleError() const { return m_scheduleError; }

    // Period text as the time-text conversion reads it: "h:m" or "h:m:s" with hours 0 to
    // 23 and minutes and seconds 0 to 59, "24:00:00" one day; in milliseconds, 0 when the
    // text is no such time. A period of 0 is no period.
    static std::int64_t PeriodMs(const QString &periodText);

private:
    // Why record times passed without their run.
    enum class Delay { None, Dialog, Pause, Run, Stopped, ClockForward, NotRunning };
    // One reading of the clocks.
    struct Moment {
        DateTimeTexts texts;          // the wall clock
        std::int64_t wallMs = 0;      // the wall clock as a date-time number in ms
        // wallMs, but at the end of a repeated hour while that hour repeats: the times of
        // the schedule were passed already in its first pass.
        std::int64_t scheduleMs = 0;
        std::int64_t bootMs = 0;
        bool repeatedHour = false;
        qint64 changeUtcMs = 0;       // the change of offset that repeats the hour
    };
    struct Tick {
        bool valid = false;
        Moment moment;
    };

    static Moment currentMoment();
    // Runs a tick's body; what it throws shows in the message panel and the program's log.
    void guarded(const std::function<void()> &body);
    TickAction tick(bool readingFlag, bool exitFlag, bool runBefore);
    // ComputeNextRecord counted from the current time instead of the last record time.
    bool computeFromNow(bool first);
    bool computeFromPoints(std::int64_t lastMs);
    bool computeFromPeriod(bool first, std::int64_t lastMs);
    // The record time `ms`, moved to the end of a skipped hour when it falls inside one;
    // `windowStartMs` is the earliest wall-clock time at which this record time is the next.
    void setNext(std::int64_t ms, std::int64_t windowStartMs);
    void showScheduleError(const QString &text);
    std::int64_t nowMs() const;
    static std::int64_t textsToMs(const QString &date, const QString &time);
    static QString momentText(std::int64_t ms);
    void setPanel(int panel, const QString &text);
    // The clock went back behind the window of the next record time: computes anew from
    // now and says so. True when it did.
    bool followClockSetBack(const Moment &now, const Tick &previous);
    Delay delayReason(const Moment &now, const Tick &previous, bool runBefore) const;
    // "10:29:00 1.3.2026, 10:30:00 1.3.2026": the record times from `firstMs` on that lie
    // before `nowMs`, the schedule as it stood when the first fell due.
    QString missedTimes(std::int64_t firstMs, std::int64_t nowMs) const;
    void logMissed(Delay reason, const QString &times);
    // The repeated hour in the schedule panel, and once in the station log.
    void showRepeatedHour(const Moment &now);
    void stationLog(const QString &text);

    StationUi *m_ui;
    NullStationUi m_nullUi;
    QString m_periodText;
    std::vector<int> m_pointSeconds;   // time of day in seconds, ascending, no repeats
    QString m_nextDate;
    QString m_nextTime;
    QString m_scheduleError;
    bool m_pause = false;
    bool m_resumeTimerRunning = false;
    std::int64_t m_windowStartMs = 0;
    Tick m_lastTick;
    bool m_lastTickStartedRun = false;
    Delay m_delay = Delay::None;        // what kept a due record time waiting
    qint64 m_repeatedHourSaid = 0;      // the change whose repeated hour the log named
};

} // namespace station
