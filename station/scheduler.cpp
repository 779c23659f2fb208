#include "station/scheduler.h"

#include "common/clock.h"
#include "common/format_settings.h"
#include "common/lang.h"
#include "common/operation_error.h"

#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "station/names.h"

namespace station {

namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr int kDaySeconds = 86400;
// A record time found due this much after it came had no tick in time: it was missed.
constexpr std::int64_t kLateMs = 5000;
// Ticks come every second; a longer gap means the process did not run meanwhile.
constexpr std::int64_t kTickGapMs = 5000;
// The missed record times a log line names one by one; of more, the first, the last and
// their number.
constexpr int kMissedListed = 5;

// Any fixed date serves to read a point as a time of day.
const QString kPointBaseDate = QStringLiteral("1.1.2001");

std::int64_t numberToMs(double number)
{
    // Whole milliseconds, so that repeated additions of a period do not drift.
    return std::llround(number * static_cast<double>(kDayMs));
}

double msToNumber(std::int64_t ms)
{
    return static_cast<double>(ms) / kDayMs;
}

// The date and time texts of a moment in ms of a date-time number.
DateTimeTexts textsAt(std::int64_t ms)
{
    return DateTimeToTexts(FromDateTimeNumber(msToNumber(ms)));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

RecordScheduler::RecordScheduler(StationUi *ui) : m_ui(ui ? ui : &m_nullUi) {}

void RecordScheduler::setUi(StationUi *ui)
{
    m_ui = ui ? ui : &m_nullUi;
}

void RecordScheduler::setPanel(int panel, const QString &text)
{
    m_ui->setPanel(panel, text);
}

bool RecordScheduler::setSchedule(const QString &periodText, const RecordPointTable &points,
                                  int pointCount)
{
    QStringList list;
    const int count = std::clamp(pointCount, 0, MaxRecordPoints);
    for (int i = 0; i < count; ++i)
        list << points[static_cast<size_t>(i)];
    return setSchedule(periodText, list);
}

bool RecordScheduler::setSchedule(const QString &periodText, const QStringList &points)
{
    const QString periodBefore = m_periodText;
    const std::vector<int> pointsBefore = m_pointSeconds;
    m_periodText = periodText;
    m_pointSeconds.clear();
    double base = 0.0;
    TryParseDateTimeText(kPointBaseDate, base);
    for (const QString &point : points) {
        double number = 0.0;
        if (point.isEmpty() || !TryParseDateTimeText(kPointBaseDate + QLatin1Char(' ') + point, number))
            continue;
        // A point is a time of day: "24:00:00" is midnight, "25:00:00" one o'clock.
        const std::int64_t seconds = numberToMs(number - base) / 1000;
        m_pointSeconds.push_back(static_cast<int>(((seconds % kDaySeconds) + kDaySeconds) % kDaySeconds));
    }
    // The list may name its points in any order; the schedule takes them as the day runs.
    std::sort(m_pointSeconds.begin(), m_pointSeconds.end());
    m_pointSeconds.erase(std::unique(m_pointSeconds.begin(), m_pointSeconds.end()), m_pointSeconds.end());
    return m_periodText != periodBefore || m_pointSeconds != pointsBefore;
}

bool RecordScheduler::setStart(const QString &startText)
{
    static const QRegularExpression full(
        QStringLiteral("^\\s*\\d{1,2}\\.\\d{1,2}\\.\\d{4}\\s+\\d{1,2}:\\d{1,2}:\\d{1,2}\\s*$"));
    if (!full.match(startText).hasMatch())
        return false;
    const QStringList parts = startText.simplified().split(QLatin1Char(' '));
    const QStringList clock = parts.value(1).split(QLatin1Char(':'));
    if (clock.size() != 3 || clock[0].toInt() > 23 || clock[1].toInt() > 59 || clock[2].toInt() > 59)
        return false;
    double number = 0.0;
    if (!TryParseDateTimeText(startText.simplified(), number))
        return false;
    // A start in the future is the user's: the schedule waits for it, unless the clock
    // goes back behind the moment the station started.
    setNext(numberToMs(number), nowMs());
    return true;
}

void RecordScheduler::Reschedule()
{
    m_nextDate.clear();
    m_nextTime.clear();
}

std::int64_t RecordScheduler::PeriodMs(const QString &periodText)
{
    const QString text = periodText.trimmed();
    if (text == QLatin1String("24:00:00"))
        return kDayMs;
    // The system's time separator, and ":" as the settings dialog writes it.
    QString normalized = text;
    normalized.replace(AppFormat().TimeSeparator, QLatin1Char(':'));
    const QStringList parts = normalized.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return 0;
    static const QRegularExpression digits(QStringLiteral("^\\d{1,2}$"));
    int values[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        if (!digits.match(parts[i]).hasMatch())
            return 0;
        values[i] = parts[i].toInt();
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59)
        return 0;
    return (values[0] * 3600LL + values[1] * 60LL + values[2]) * 1000LL;
}

RecordScheduler::Moment RecordScheduler::currentMoment()
{
    Clock &clock = AppClock();
    const QDateTime now = clock.now();
    Moment moment;
    moment.texts = DateTimeToTexts(now);
    moment.wallMs = numberToMs(ToDateTimeNumber(now));
    moment.scheduleMs = moment.wallMs;
    moment.bootMs = clock.bootMs();
    double end = 0.0;
    if (InRepeatedInterval(now, end, moment.changeUtcMs)) {
        moment.repeatedHour = true;
        moment.scheduleMs = std::max(moment.wallMs, numberToMs(end) - 1);
    }
    return moment;
}

std::int64_t RecordScheduler::nowMs() const
{
    return currentMoment().scheduleMs;
}

QString RecordScheduler::momentText(std::int64_t ms)
{
    const DateTimeTexts texts = textsAt(ms);
    return texts.time + QLatin1Char(' ') + texts.date;
}

std::int64_t RecordScheduler::textsToMs(const QString &date, const QString &time)
{
    return numberToMs(ParseDateTimeText(date + QLatin1Char(' ') + time));
}

bool RecordScheduler::IsDue(const QString &date, const QString &time) const
{
    return textsToMs(date, time) < nowMs();
}

void RecordScheduler::setNext(std::int64_t ms, std::int64_t windowStartMs)
{
    // A time the change to summer time skips comes when the skipped hour ends; the panel
    // and the label show that time, and the schedule goes on from it.
    const std::int64_t existing = numberToMs(FirstExistingWallTime(msToNumber(ms)));
    const DateTimeTexts texts = textsAt(existing);
    m_nextDate = texts.date;
    m_nextTime = texts.time;
    m_windowStartMs = windowStartMs;
}

void RecordScheduler::showScheduleError(const QString &text)
{
    // Without a valid schedule no record time is kept, so no automatic run starts; every
    // tick tries again and keeps the reason in sight.
    m_scheduleError = text;
    m_nextDate.clear();
    m_nextTime.clear();
    setPanel(StationUi::PanelMessage, text);
    setPanel(StationUi::PanelSchedule, text);
    if (onNextRecordLabel)
        onNextRecordLabel(QString());
}

bool RecordScheduler::ComputeNextRecord(bool first)
{
    std::int64_t last = 0;
    bool lastReadable = true;
    try {
        last = textsToMs(m_nextDate, m_nextTime);
    } catch (const OperationError &error) {
        qWarning("Next record time unreadable: %s", qPrintable(error.text()));
        lastReadable = false;
    }
    bool done = false;
    if (!m_pointSeconds.empty()) {
        if (lastReadable)
            done = computeFromPoints(last);
        else
            setPanel(StationUi::PanelMessage, Translate("ERROR in Points Key"));
    }
    if (!done)
        done = lastReadable && computeFromPeriod(first, last);
    if (!done) {
        showScheduleError(Translate("Error in record period"));
        return false;
    }
    m_scheduleError.clear();
    if (onNextRecordLabel)
        onNextRecordLabel(nextRecordLabel());
    return true;
}

bool RecordScheduler::computeFromNow(bool first)
{
    const DateTimeTexts now = textsAt(nowMs());
    m_nextDate = now.date;
    m_nextTime = now.time;
    return ComputeNextRecord(first);
}

bool RecordScheduler::computeFromPoints(std::int64_t lastMs)
{
    const std::int64_t day = floorDiv(lastMs, kDayMs) * kDayMs;
    const std::int64_t now = nowMs();
    // The point before the chosen one: from then on the chosen one is the next.
    std::int64_t previous = day - kDayMs + m_pointSeconds.back() * 1000LL;
    for (int seconds : m_pointSeconds) {
        const std::int64_t candidate = day + seconds * 1000LL;
        if (!(candidate < now)) {
            setNext(candidate, previous);
            return true;
        }
        previous = candidate;
    }
    setNext(day + kDayMs + m_pointSeconds.front() * 1000LL, previous);
    return true;
}

bool RecordScheduler::computeFromPeriod(bool first, std::int64_t lastMs)
{
    const std::int64_t step = PeriodMs(m_periodText);
    if (step <= 0)
        return false;
    std::int64_t next = lastMs + step;
    if (first) {
        // The first multiple of the period after today's midnight that lies after now,
        // so hourly records fall on the full hour whenever the station was started.
        const std::int64_t midnight = floorDiv(lastMs, kDayMs) * kDayMs;
        next = midnight + (floorDiv(lastMs - midnight, step) + 1) * step;
    }
    setNext(next, next - step);
    return true;
}

QString RecordScheduler::ScheduleText(const DateTimeTexts &now, const QString &nextTime, const QString &nextDate)
{
    return TranslateSpaced("Actual time") + now.time + QLatin1Char(' ') + now.date + QStringLiteral(" | ")
           + TranslateSpaced("Record in") + nextTime + QLatin1Char(' ') + nextDate;
}

QString RecordScheduler::WaitingText(const DateTimeTexts &now)
{
    return TranslateSpaced("Actual time") + now.time + QLatin1Char(' ') + now.date + QStringLiteral(" | ")
           + Translate("Readout waits for the dialog");
}

QStringList RecordScheduler::WidestScheduleTexts()
{
    // Two-digit days and months; every digit drawn as wide as the widest.
    const DateTimeTexts widest = DateTimeToTexts(QDateTime(QDate(2088, 12, 28), QTime(20, 58, 58)));
    return {ScheduleText(widest, widest.time, widest.date), WaitingText(widest),
            TranslateEllipsis("Recording is in progress"), Translate("Error in record period")};
}

void RecordScheduler::guarded(const std::function<void()> &body)
{
    try {
        body();
    } catch (const OperationError &error) {
        qWarning("Record timer: %s", qPrintable(error.text()));
        setPanel(StationUi::PanelMessage, error.text());
    } catch (const std::exception &error) {
        qWarning("Record timer: %s", error.what());
    } catch (...) {
        qWarning("Record timer: unknown exception");
    }
}

RecordScheduler::TickAction RecordScheduler::RecordTimerTimer(bool readingFlag, bool exitFlag)
{
    const bool runBefore = m_lastTickStartedRun;
    m_lastTickStartedRun = false;
    TickAction action = TickAction::Nothing;
    guarded([&]() { action = tick(readingFlag, exitFlag, runBefore); });
    return action;
}

RecordScheduler::TickAction RecordScheduler::tick(bool readingFlag, bool exitFlag, bool runBefore)
{
    if (readingFlag)
        return TickAction::Nothing;
    if (exitFlag)
        return TickAction::CloseWindow;
    const Moment now = currentMoment();
    const Tick previous = m_lastTick;
    m_lastTick = Tick{true, now};
    if (m_pause) {
        if (!m_nextTime.isEmpty() && IsDue(m_nextDate, m_nextTime))
            m_delay = Delay::Pause;
        return TickAction::Nothing;
    }
    if (m_nextTime.isEmpty()) {
        if (!computeFromNow(true))
            return TickAction::Nothing;
    } else if (followClockSetBack(now, previous)) {
        m_delay = Delay::None;
    }
    if (IsDue(m_nextDate, m_nextTime)) {
        const std::int64_t dueMs = textsToMs(m_nextDate, m_nextTime);
        const Delay reason = delayReason(now, previous, runBefore);
        const QString missed = missedTimes(dueMs, now.scheduleMs);
        if (!ComputeNextRecord(false))
            return TickAction::Nothing;
        if (IsDue(m_nextDate, m_nextTime)) {
            // Record times were missed (a pause, a long run, a sleeping computer):
            // the schedule goes on from now instead of running once per missed time.
            if (!computeFromNow(false))
                return TickAction::Nothing;
        }
        if (reason == Delay::Dialog || reason == Delay::Pause || now.scheduleMs - dueMs > kLateMs)
            logMissed(reason, missed);
        m_delay = Delay::None;
        setPanel(StationUi::PanelSchedule, TranslateEllipsis("Recording is in progress"));
        m_lastTickStartedRun = true;
        return TickAction::StartReadout;
    }
    m_delay = Delay::None;
    if (now.repeatedHour)
        showRepeatedHour(now);
    else
        setPanel(StationUi::PanelSchedule, ScheduleText(now.texts, m_nextTime, m_nextDate));
    return TickAction::Nothing;
}

void RecordScheduler::HeldTick()
{
    guarded([this]() {
        const Moment now = currentMoment();
        m_lastTick = Tick{true, now};
        if (m_pause) {
            setPanel(StationUi::PanelSchedule, QString());
            return;
        }
        if (m_nextTime.isEmpty() && !computeFromNow(true))
            return;
        if (IsDue(m_nextDate, m_nextTime)) {
            m_delay = Delay::Dialog;
            setPanel(StationUi::PanelSchedule, WaitingText(now.texts));
        } else if (now.repeatedHour) {
            showRepeatedHour(now);
        } else {
            setPanel(StationUi::PanelSchedule, ScheduleText(now.texts, m_nextTime, m_nextDate));
        }
    });
}

bool RecordScheduler::followClockSetBack(const Moment &now, const Tick &previous)
{
    // The next record time is at most one period (one gap between points) ahead of any
    // moment from which it was counted; a moment before that window means the wall clock
    // went back, and the record time would keep the station waiting for as long.
    if (!(now.scheduleMs < m_windowStartMs))
        return false;
    const QString from = previous.valid ? previous.moment.texts.time + QLatin1Char(' ') + previous.moment.texts.date
                                        : momentText(m_windowStartMs);
    if (!computeFromNow(true))
        return true;
    stationLog(TranslateFormat("The clock went back from %s", from) + QLatin1Char(' ')
               + TranslateFormat("to %s", now.texts.time + QLatin1Char(' ') + now.texts.date) + QStringLiteral("; ")
               + TranslateFormat("next readout %s", m_nextTime + QLatin1Char(' ') + m_nextDate));
    return true;
}

RecordScheduler::Delay RecordScheduler::delayReason(const Moment &now, const Tick &previous, bool runBefore) const
{
    if (m_delay != Delay::None)
        return m_delay;
    if (runBefore)
        return Delay::Run;
    if (!previous.valid)
        return Delay::NotRunning;
    const std::int64_t awake = now.bootMs - previous.moment.bootMs;
    if (awake > kTickGapMs)
        return Delay::Stopped;
    if (now.wallMs - previous.moment.wallMs > std::max<std::int64_t>(awake, 0) + kTickGapMs)
        return Delay::ClockForward;
    return Delay::Stopped;
}

QString RecordScheduler::missedTimes(std::int64_t firstMs, std::int64_t nowMs) const
{
    std::vector<std::int64_t> listed;
    std::int64_t count = 0;
    std::int64_t last = firstMs;
    auto add = [&](std::int64_t ms) {
        if (listed.size() < static_cast<size_t>(kMissedListed))
            listed.push_back(ms);
        last = ms;
        ++count;
    };
    if (!m_pointSeconds.empty()) {
        // Point by point; a long sleep passes a hundred points a day at most.
        add(firstMs);
        std::int64_t day = floorDiv(firstMs, kDayMs) * kDayMs;
        const std::int64_t end = std::min<std::int64_t>(nowMs, firstMs + 3660 * kDayMs);
        for (; day < end; day += kDayMs) {
            for (int seconds : m_pointSeconds) {
                const std::int64_t t = day + seconds * 1000LL;
                if (t > firstMs && t < nowMs)
                    add(t);
            }
        }
    } else {
        const std::int64_t step = PeriodMs(m_periodText);
        if (step <= 0 || nowMs <= firstMs) {
            add(firstMs);
        } else {
            const std::int64_t n = (nowMs - firstMs - 1) / step + 1;
            for (std::int64_t k = 0; k < std::min<std::int64_t>(n, kMissedListed); ++k)
                add(firstMs + k * step);
            count = n;
            last = firstMs + (n - 1) * step;
        }
    }
    QStringList texts;
    if (count <= kMissedListed) {
        for (std::int64_t ms : listed)
            texts << momentText(ms);
        return texts.join(QStringLiteral(", "));
    }
    return momentText(listed[0]) + QStringLiteral(", ") + momentText(listed[1]) + QStringLiteral(", \u2026 ")
           + momentText(last) + QStringLiteral(" (")
           + TranslateFormat("%i record times", static_cast<int>(std::min<std::int64_t>(count, INT_MAX))) + QLatin1Char(')');
}

void RecordScheduler::logMissed(Delay reason, const QString &times)
{
    QString text;
    switch (reason) {
    case Delay::Dialog:
        text = TranslateFormat("Record times missed while a dialog was open: %s", times);
        break;
    case Delay::Pause:
        text = TranslateFormat("Record times missed while automatic readout was stopped: %s", times);
        break;
    case Delay::Run:
        text = TranslateFormat("Record times missed while a readout ran: %s", times);
        break;
    case Delay::ClockForward:
        text = TranslateFormat("Record times missed because the clock was set forward: %s", times);
        break;
    case Delay::NotRunning:
        text = TranslateFormat("Record times missed while the station was not running: %s", times);
        break;
    case Delay::Stopped:
    case Delay::None:
        text = TranslateFormat("Record times missed while the process was stopped or the computer slept: %s", times);
        break;
    }
    stationLog(text + QStringLiteral("; ") + Translate("read once now") + QStringLiteral(", ")
               + TranslateFormat("next readout %s", m_nextTime + QLatin1Char(' ') + m_nextDate));
}

void RecordScheduler::showRepeatedHour(const Moment &now)
{
    const QString text = Translate("Clock changed to standard time: readings of the repeated hour are not taken")
                         + QStringLiteral("; ") + TranslateFormat("next readout %s", m_nextTime);
    setPanel(StationUi::PanelSchedule, text);
    if (m_repeatedHourSaid != now.changeUtcMs) {
        m_repeatedHourSaid = now.changeUtcMs;
        stationLog(text);
    }
}

void RecordScheduler::stationLog(const QString &text)
{
    m_ui->stationLog(text);
}

bool RecordScheduler::buttonStopClick()
{
    m_pause = true;
    if (onTableCaption)
        onTableCaption(TranslateEllipsis("Stopping, wait please"));
    setPanel(StationUi::PanelSchedule, QString());
    m_ui->repaint();
    const bool startTimer = !m_resumeTimerRunning;
    m_resumeTimerRunning = true;
    return startTimer;
}

void RecordScheduler::timerStartTimer()
{
    m_pause = false;
    if (onTableCaption)
        onTableCaption(Translate("Automatic readout"));
}

} // namespace station
