// The process-wide number, date and time formats, initialised from the system locale.
// Tests set them explicitly.
#pragma once
#include <QChar>
#include <QString>

struct FormatSettings {
    QChar DecimalSeparator = '.';
    QChar DateSeparator = '.';
    QChar TimeSeparator = ':';
    QString ShortDateFormat = "d.M.yyyy";  // QDateTime format strings
    QString LongTimeFormat = "hh:mm:ss";
};

FormatSettings &AppFormat();
void InitFormatSettingsFromLocale();
