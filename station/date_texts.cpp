/*
 * Converts moments to the station's texts and to date-time numbers counted in days from kDayZero,
 * and back again. The parsers walk a byte buffer with one position that readNumber and expect both
 * advance, so each step starts where the last one stopped. The time-zone helpers ask the system
 * zone for its offset changes and compare the offsets just before and after each one, with
 * wall-clock fields held in UTC terms. ParsePoints splits point lists.
 */
#include "station/date_texts.h"

#include "common/clock.h"
#include "common/lang.h"
#include "common/operation_error.h"

#include <QTimeZone>
#include <cmath>

#include "station/names.h"

namespace station {

namespace {

const QDate kDayZero(1899, 12, 30);

// Skips blanks, then reads up to nine decimal digits (a longer number is not a date
// part: it would only overflow). False when no digit stands there.
bool readNumber(const char *text, qsizetype length, qsizetype &pos, int &value)
{
    while (pos < length && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    qsizetype digits = 0;
    int v = 0;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
        // A tenth digit fails the whole read rather than ending the number, so v stays at most
        // 999999999, below the int limit.
        if (digits == 9)
            return false;
        v = v * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0)
        return false;
    value = v;
    return true;
}

bool expect(const char *text, qsizetype length, qsizetype &pos, char c)
{
    if (pos < length && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

DateTimeTexts DateTimeToTexts(const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    DateTimeTexts texts;
    // Day and month carry no padding, and the year is padded to four digits: 5 March 2026 gives
    // "5.3.2026".
    texts.date = QString("%1.%2.%3").arg(d.day()).arg(d.month()).arg(d.year(), 4, 10, QChar('0'));
    texts.time = QString("%1:%2:%3")
                     .arg(t.hour(), 2, 10, QChar('0'))
                     .arg(t.minute(), 2, 10, QChar('0'))
                     .arg(t.second(), 2, 10, QChar('0'));
    return texts;
}

DateTimeTexts NowTexts()
{
    return DateTimeToTexts(AppClock().now());
}

double ToDateTimeNumber(const QDateTime &moment)
{
    // Example: 31.12.1899 12:00 gives 1 day plus 43200000 / 86400000, which is 1.5. Days before
    // kDayZero come out negative.
    const qint64 days = kDayZero.daysTo(moment.date());
    const int ms = moment.time().msecsSinceStartOfDay();
    return static_cast<double>(days) + ms / 86400000.0;
}

QDateTime FromDateTimeNumber(double number)
{
    double whole = 0;
    double fraction = std::modf(number, &whole);
    // modf keeps the sign, so a negative number moves to the day before with a positive fraction:
    // -0.25 gives whole -1 and fraction 0.75, that is 29.12.1899 18:00.
    if (fraction < 0) {
        fraction += 1.0;
        whole -= 1.0;
    }
    qint64 ms = qRound64(fraction * 86400000.0);
    // A fraction just below 1 can round to a full day of milliseconds, which is no valid time of
    // day; it becomes 00:00 of the next day.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += 1.0;
    }
    return QDateTime(kDayZero.addDays(static_cast<qint64>(whole)),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

bool InRepeatedInterval(const QDateTime &moment, double &wallEnd, qint64 &changeUtcMs)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid() || !zone.hasTransitions())
        return false;
    const QDateTime utc = moment.toUTC();
    // The last change at or before the moment.
    const QTimeZone::OffsetData change = zone.previousTransition(utc.addMSecs(1));
    if (!change.atUtc.isValid())
        return false;
    const int before = zone.offsetFromUtc(change.atUtc.addMSecs(-1));
    const int after = change.offsetFromUtc;
    // Only a change that moves the offset back repeats wall-clock time: before 7200 and after 3600
    // turns 03:00 back to 02:00.
    if (after >= before)
        return false;
    const qint64 changeMs = change.atUtc.toMSecsSinceEpoch();
    // The second pass lasts before - after seconds from the change: with a change at 01:00 UTC and
    // a one-hour step, moments from 01:00 to 02:00 UTC are in it.
    if (utc.toMSecsSinceEpoch() >= changeMs + qint64(before - after) * 1000)
        return false;
    // In UTC terms the date and time fields are the wall clock's under the old offset.
    wallEnd = ToDateTimeNumber(change.atUtc.toUTC().addSecs(before));
    changeUtcMs = changeMs;
    return true;
}

double FirstExistingWallTime(double wallNumber)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid() || !zone.hasTransitions())
        return wallNumber;
    const QDateTime wall = FromDateTimeNumber(wallNumber);
    const QDateTime asUtc(wall.date(), wall.time(), Qt::UTC);
    // Offsets lie within a day of UTC, so a gap around the wall time starts within a day.
    QTimeZone::OffsetData change = zone.nextTransition(asUtc.addDays(-1));
    while (change.atUtc.isValid() && change.atUtc <= asUtc.addDays(1)) {
        const int before = zone.offsetFromUtc(change.atUtc.addMSecs(-1));
        const int after = change.offsetFromUtc;
        // A forward change skips the wall times from change + before up to change + after: a
        // change at 01:00 UTC from 3600 to 7200 skips 02:00 to 03:00, so 02:30 gives 03:00.
        if (after > before) {
            const QDateTime gapStart = change.atUtc.toUTC().addSecs(before);
            const QDateTime gapEnd = change.atUtc.toUTC().addSecs(after);
            if (asUtc >= gapStart && asUtc < gapEnd)
                return ToDateTimeNumber(gapEnd);
        }
        change = zone.nextTransition(change.atUtc);
    }
    return wallNumber;
}

bool TryParseDateTimeBytes(const char *text, qsizetype length, double &number)
{
    qsizetype pos = 0;
    int day = 0, month = 0, year = 0;
    if (!readNumber(text, length, pos, day) || !expect(text, length, pos, '.')
        || !readNumber(text, length, pos, month) || !expect(text, length, pos, '.')
        || !readNumber(text, length, pos, year))
        return false;
    const QDate date(year, month, day);
    // The years of the class library's dates; a larger number is a garbled field.
    if (year < 1 || year > 9999 || !date.isValid())
        return false;
    // Time parts are optional from the left: "10.3.2026 10:30" is half past ten.
    int parts[3] = {0, 0, 0};
    // A missing hour leaves all three parts 0; after the hour, a part without its colon or digits
    // ends the reading and keeps the parts already read, and text after the date or time is
    // ignored.
    if (readNumber(text, length, pos, parts[0])) {
        for (int i = 1; i < 3; ++i) {
            if (!expect(text, length, pos, ':') || !readNumber(text, length, pos, parts[i]))
                break;
        }
    }
    number = static_cast<double>(kDayZero.daysTo(date)) + parts[0] / 24.0 + parts[1] / 1440.0
             + parts[2] / 86400.0;
    return true;
}

bool TryParseDateTimeText(const QString &text, double &number)
{
    const QByteArray bytes = text.toLatin1();
    return TryParseDateTimeBytes(bytes.constData(), bytes.size(), number);
}

double ParseDateTimeText(const QString &text)
{
    double number = 0;
    if (!TryParseDateTimeText(text, number))
        throw OperationError(TranslateFormat("'%s' is not a valid date and time", text));
    return number;
}

int ParsePoints(const QString &pointsText, RecordPointTable &points)
{
    for (QString &p : points)
        p.clear();
    int count = 0;
    QString current;
    auto finish = [&]() {
        // Adjacent separators make empty pieces that are not counted: "8:00, 12:00" splits into
        // "8:00", "" and "12:00" and counts 2. Pieces past MaxRecordPoints are dropped, but
        // scanning goes on.
        if (!current.isEmpty() && count < MaxRecordPoints)
            points[static_cast<size_t>(count++)] = current;
        current.clear();
    };
    for (QChar c : pointsText) {
        if (c == ',' || c == ';' || c == '\t' || c == ' ')
            finish();
        else
            current += c;
    }
    finish();
    return count;
}

} // namespace station
