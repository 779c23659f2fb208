#include "station/scheduler.h"

#include "common/clock.h"
#include "common/format_settings.h"
#include "common/lang.h"
#include "common/operation_error.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr int kDaySeconds = 86400;

// Any fixed date serves to read a point as a time of day.
const QString kPointBaseDate = QStringLiteral("1.1.2001");

std::int64_t numberToMs(double number)
{
    // Whole milliseconds, so that repeated additions of a period do not drift.
    return std::llround(number * static_cast<double>(kDayMs));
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
    setNext(numberToMs(number));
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

std::int64_t RecordScheduler::nowMs() const
{
    const QDateTime now = AppClock().now();
    return numberToMs(ToDateTimeNumber(now));
}

std::int64_t RecordScheduler::textsToMs(const QString &date, const QString &time)
{
    return numberToMs(ParseDateTimeText(date + QLatin1Char(' ') + time));
}

bool RecordScheduler::IsDue(const QString &date, const QString &time) const
{
    return textsToMs(date, time) < nowMs();
}

void RecordScheduler::setNext(std::int64_t ms)
{
    const DateTimeTexts texts = DateTimeToTexts(FromDateTimeNumber(static_cast<double>(ms) / kDayMs));
    m_nextDate = texts.date;
    m_nextTime = texts.time;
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
    const DateTimeTexts now = NowTexts();
    m_nextDate = now.date;
    m_nextTime = now.time;
    return ComputeNextRecord(first);
}

bool RecordScheduler::computeFromPoints(std::int64_t lastMs)
{
    const std::int64_t day = floorDiv(lastMs, kDayMs) * kDayMs;
    const std::int64_t now = nowMs();
    for (int seconds : m_pointSeconds) {
        const std::int64_t candidate = day + seconds * 1000LL;
        if (!(candidate < now)) {
            setNext(candidate);
            return true;
        }
    }
    setNext(day + kDayMs + m_pointSeconds.front() * 1000LL);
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
    setNext(next);
    return true;
}

QString RecordScheduler::ScheduleText(const DateTimeTexts &now, const QString &nextTime, const QString &nextDate)
{
    return TranslateSpaced("Actual time") + now.time + QLatin1Char(' ') + now.date + QStringLiteral(" | ")
           + TranslateSpaced("Record in") + nextTime + QLatin1Char(' ') + nextDate;
}

QStringList RecordScheduler::WidestScheduleTexts()
{
    // Two-digit days and months; every digit drawn as wide as the widest.
    const DateTimeTexts widest = DateTimeToTexts(QDateTime(QDate(2088, 12, 28), QTime(20, 58, 58)));
    return {ScheduleText(widest, widest.time, widest.date), TranslateEllipsis("Recording is in progress"),
            Translate("Error in record period")};
}

RecordScheduler::TickAction RecordScheduler::RecordTimerTimer(bool readingFlag, bool exitFlag)
{
    try {
        if (readingFlag)
            return TickAction::Nothing;
        if (exitFlag)
            return TickAction::CloseWindow;
        if (m_pause)
            return TickAction::Nothing;
        if (m_nextTime.isEmpty() && !computeFromNow(true))
            return TickAction::Nothing;
        if (IsDue(m_nextDate, m_nextTime)) {
            if (!ComputeNextRecord(false))
                return TickAction::Nothing;
            if (IsDue(m_nextDate, m_nextTime)) {
                // Record times were missed (a pause, a long run, a sleeping computer):
                // the schedule goes on from now instead of running once per missed time.
                if (!computeFromNow(false))
                    return TickAction::Nothing;
            }
            setPanel(StationUi::PanelSchedule, TranslateEllipsis("Recording is in progress"));
            return TickAction::StartReadout;
        }
        setPanel(StationUi::PanelSchedule, ScheduleText(NowTexts(), m_nextTime, m_nextDate));
    } catch (const OperationError &error) {
        qWarning("Record timer: %s", qPrintable(error.text()));
        setPanel(StationUi::PanelMessage, error.text());
    } catch (const std::exception &error) {
        qWarning("Record timer: %s", error.what());
    } catch (...) {
        qWarning("Record timer: unknown exception");
    }
    return TickAction::Nothing;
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
