/*
 * Maps RecordSettings to the keys of section Record and to EnableAlarms of section Options, and
 * checks them before they are used. CheckRecordSettings looks only at the field of the active
 * mode: the period goes through RecordScheduler::PeriodMs, and the points go through ParsePoints
 * and then IsValidPointText one by one.
 */
#include "station/config/record_settings.h"

#include "common/ini_file.h"
#include "station/scheduler.h"

#include <QRegularExpression>

#include "station/config/names.h"

namespace station_config {

RecordSettings LoadRecordSettings(const IniFile &ini)
{
    // The defaults match those of RecordSettings, so a missing key reads as a default-constructed
    // field.
    RecordSettings s;
    const QString record = QStringLiteral("Record");
    s.IsPeriod = ini.ReadBool(record, QStringLiteral("IsPeriod"), true);
    s.Period = ini.ReadString(record, QStringLiteral("Period"), QStringLiteral("01:00:00"));
    s.Points = ini.ReadString(record, QStringLiteral("Points"), QStringLiteral("12:00:00"));
    s.File = ini.ReadString(record, QStringLiteral("File"), QStringLiteral("sum.csv"));
    s.FileView = ini.ReadString(record, QStringLiteral("FileView"), QStringLiteral("sumview.csv"));
    s.Overwrite = ini.ReadBool(record, QStringLiteral("Overwrite"), false);
    s.ExtendedReadingMenu = ini.ReadBool(record, QStringLiteral("ExtendedReadingMenu"), false);
    s.EnableAlarms = ini.ReadBool(QStringLiteral("Options"), QStringLiteral("EnableAlarms"), false);
    return s;
}

bool SaveRecordSettings(IniFile &ini, const RecordSettings &s)
{
    const QString record = QStringLiteral("Record");
    ini.WriteString(record, QStringLiteral("Period"), s.Period);
    ini.WriteString(record, QStringLiteral("Points"), s.Points);
    ini.WriteString(record, QStringLiteral("File"), s.File);
    ini.WriteString(record, QStringLiteral("FileView"), s.FileView);
    ini.WriteBool(record, QStringLiteral("IsPeriod"), s.IsPeriod);
    ini.WriteBool(record, QStringLiteral("Overwrite"), s.Overwrite);
    ini.WriteBool(record, QStringLiteral("ExtendedReadingMenu"), s.ExtendedReadingMenu);
    ini.WriteBool(QStringLiteral("Options"), QStringLiteral("EnableAlarms"), s.EnableAlarms);
    // The result depends only on writing the file; the WriteString and WriteBool calls report
    // nothing.
    return ini.UpdateFile();
}

bool IsValidPointText(const QString &text)
{
    // "8:05:00" and "08:05:00" match; "8:5:00", "24:00:00" and "23:60:00" do not.
    static const QRegularExpression point(QStringLiteral("^([01]?\\d|2[0-3]):[0-5]\\d:[0-5]\\d$"));
    return point.match(text).hasMatch();
}

RecordSettingsCheck CheckRecordSettings(const RecordSettings &settings)
{
    RecordSettingsCheck check;
    // Period mode ignores Points, so a bad points text is kept while the period is in use.
    if (settings.IsPeriod) {
        // A result of zero or below is refused; badText names the period.
        if (RecordScheduler::PeriodMs(settings.Period) <= 0) {
            check.badField = RecordSettingsCheck::Period;
            check.badText = settings.Period;
        }
        return check;
    }
    check.pointCount = ParsePoints(settings.Points, check.points);
    // No point at all: badText stays empty.
    if (check.pointCount == 0) {
        check.badField = RecordSettingsCheck::Points;
        return check;
    }
    for (int i = 0; i < check.pointCount; ++i) {
        const QString &point = check.points[static_cast<size_t>(i)];
        // The first invalid point ends the check and is named in badText.
        if (!IsValidPointText(point)) {
            check.badField = RecordSettingsCheck::Points;
            check.badText = point;
            return check;
        }
    }
    return check;
}

} // namespace station_config
