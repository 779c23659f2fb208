#include "common/format_settings.h"

#include <QLocale>
#include <clocale>

namespace common {

FormatSettings &AppFormat()
{
    static FormatSettings settings;
    return settings;
}

void KeepCNumbersInCLibrary()
{
    std::setlocale(LC_NUMERIC, "C");
}

void InitFormatSettingsFromLocale()
{
    KeepCNumbersInCLibrary();
    const QLocale locale = QLocale::system();
    FormatSettings &f = AppFormat();
    const QString dec = locale.decimalPoint();
    f.DecimalSeparator = dec.isEmpty() ? QChar('.') : dec.at(0);
    f.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    f.LongTimeFormat = locale.timeFormat(QLocale::LongFormat);
    // A long time format with a zone name would not read back; keep hours to seconds.
    if (f.LongTimeFormat.contains('t'))
        f.LongTimeFormat = "hh:mm:ss";
    for (QChar c : f.ShortDateFormat) {
        if (!c.isLetter()) { f.DateSeparator = c; break; }
    }
    for (QChar c : f.LongTimeFormat) {
        if (!c.isLetter()) { f.TimeSeparator = c; break; }
    }
}

} // namespace common
