// The station's date, time and time-point texts: "d.m.yyyy" and "hh:nn:ss" as the record
// files, the logs and the scheduler write and read them, and the list of record times.
#pragma once
#include <QDateTime>
#include <QString>
#include <array>

#include "station/names.h"

namespace station {

struct DateTimeTexts {
    QString date;   // "d.m.yyyy", day and month without leading zeros
    QString time;   // "hh:nn:ss"
};

// The current date and time (AppClock) as texts. The separators are always "." and ":",
// whatever the locale, because the viewer reads them back from the record files.
DateTimeTexts NowTexts();
DateTimeTexts DateTimeToTexts(const QDateTime &moment);

// Date-time numbers count days from 30.12.1899 00:00 with the time of day as the
// fraction (one hour is 1/24), so "n days earlier" is a plain subtraction.
double ToDateTimeNumber(const QDateTime &moment);
QDateTime FromDateTimeNumber(double number);

// Changes of the system time zone's UTC offset, on the wall clock. When `moment` lies in
// the second pass of an interval that a change to an earlier offset repeats (02:00 to 03:00
// on the autumn change to standard time), true with the wall-clock end of that interval
// (03:00) as a date-time number and the change's instant in ms since the epoch (UTC).
bool InRepeatedInterval(const QDateTime &moment, double &wallEnd, qint64 &changeUtcMs);
// The wall-clock time at which a local date and time really comes: itself, or for a time
// that a change to a later offset skips (02:30 on the spring change) the end of that gap
// (03:00). Date-time numbers.
double FirstExistingWallTime(double wallNumber);

// Reads "d.m.yyyy[ h[:n[:s]]]" (leading zeros allowed, missing time parts are 0) into a
// date-time number. Throws OperationError when the text does not begin with a complete
// date or names an impossible one (31.2.2026).
double ParseDateTimeText(const QString &text);
// The same without throwing: false for a text ParseDateTimeText refuses.
bool TryParseDateTimeText(const QString &text, double &number);
// The same on the bytes of a record line (ASCII digits; any other byte ends a number).
bool TryParseDateTimeBytes(const char *text, qsizetype length, double &number);

constexpr int MaxRecordPoints = 100;
using RecordPointTable = std::array<QString, MaxRecordPoints>;

// Splits a points text at ",", ";", TAB and blank into the record points (empty points
// are not counted) and returns their number. Points are not checked here: the scheduler
// reads each one together with a date. Points beyond the 100th are dropped.
int ParsePoints(const QString &pointsText, RecordPointTable &points);

} // namespace station
