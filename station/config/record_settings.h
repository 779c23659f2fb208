// The reading settings the station records by: period or time points, output file, view
// file, overwrite, the extended reading menu and alarms (keys of sections Record and
// Options of "Tallymere.ini"), with the checks the reading settings dialog makes on Apply.
#pragma once
#include "station/date_texts.h"

#include <QString>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

struct RecordSettings {
    bool IsPeriod = true;
    QString Period = QStringLiteral("01:00:00");
    QString Points = QStringLiteral("12:00:00");
    QString File = QStringLiteral("sum.csv");
    QString FileView = QStringLiteral("sumview.csv");
    bool Overwrite = false;
    bool ExtendedReadingMenu = false;
    bool EnableAlarms = false;
};

// Reads the keys with the dialog's defaults.
RecordSettings LoadRecordSettings(const IniFile &ini);
// Writes Period, Points, File, FileView, IsPeriod, Overwrite, ExtendedReadingMenu (Record)
// and EnableAlarms (Options), then the file. False when the file could not be written.
bool SaveRecordSettings(IniFile &ini, const RecordSettings &settings);

// A time point as the dialog accepts it: H:MM:SS or HH:MM:SS, hours 0 to 23, minutes and
// seconds 00 to 59. Stricter than the scheduler, which reads "8" as 08:00:00.
bool IsValidPointText(const QString &text);

struct RecordSettingsCheck {
    enum Field { None, Period, Points };
    Field badField = None;
    QString badText;            // the refused period or point
    RecordPointTable points;    // the parsed points (time-points mode)
    int pointCount = 0;
    bool ok() const { return badField == None; }
};

// Period mode: the period as the scheduler reads it (h:m or h:m:s with hours 0 to 23,
// minutes and seconds 0 to 59, or exactly "24:00:00"), and not zero. Time-points mode:
// at least one point, each one valid. The points are parsed into the result only, so a
// refused text never reaches the live schedule.
RecordSettingsCheck CheckRecordSettings(const RecordSettings &settings);

} // namespace station_config
