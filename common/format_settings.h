// The process-wide number, date and time formats, initialised from the system locale.
// Tests set them explicitly.
#pragma once
#include <QChar>
#include <QString>

namespace common {

struct FormatSettings {
    QChar DecimalSeparator = '.';
    QChar DateSeparator = '.';
    QChar TimeSeparator = ':';
    QString ShortDateFormat = "d.M.yyyy";  // QDateTime format strings
    QString LongTimeFormat = "hh:mm:ss";
};

FormatSettings &AppFormat();
// Takes the formats from the system locale, and sets the C library's number formatting
// back to "C" (see KeepCNumbersInCLibrary).
void InitFormatSettingsFromLocale();
// Qt's application object sets the C library's locale from the environment; libraries
// that write numbers with printf (the .xlsx writer) would then write "1234,567" under a
// Czech locale, which spreadsheet programs refuse. The system's separator reaches the
// user through the format settings above, never through the C library.
void KeepCNumbersInCLibrary();

} // namespace common
