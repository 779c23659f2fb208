/*
 * Reads and writes the viewer's part of the settings file: language, window geometry, the time
 * filter and the data file. Dates are written as d.M.yyyy and read back by ParseSettingsDate,
 * which also accepts the system's short date form and mixed separators. ReadViewerSettings falls
 * back to the date pickers' values and collects unreadable dates in UnreadableDates, which
 * UnreadableDatesNote turns into a message. KeepOnScreens moves a stored window rectangle back
 * onto a screen before it is used.
 */
#include "viewer/core/viewer_settings.h"

#include "common/folders.h"
#include "common/format_settings.h"
#include "common/ini_file.h"
#include "common/lang.h"

#include <algorithm>
#include <QStringList>
#include <array>
#include <tuple>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

// Section names shared by the reader and the writer.
const QString kOptions = QStringLiteral("Options");
const QString kWindow = QStringLiteral("Window");
const QString kDate = QStringLiteral("Date");
const QString kRecords = QStringLiteral("Records");

// Three numbers with any one-character separators and blanks around them ("1/ 1/ 2010").
bool threeNumbers(const QString &text, QChar separator, std::array<int, 3> &out)
{
    // split keeps empty parts, so "1..2010" gives three parts and then fails on the empty middle
    // one.
    const QStringList parts = text.split(separator);
    if (parts.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const QString part = parts[i].trimmed();
        // Requiring a leading digit rejects signs, so "-1" or "+1" is never read as a field.
        if (part.isEmpty() || !part.at(0).isDigit())
            return false;
        out[i] = part.toInt(&ok, 10);
        if (!ok)
            return false;
    }
    return true;
}

// Order of day, month and year in the system's short date form (day first when unclear).
std::array<int, 3> systemFieldOrder()
{
    const QString format = AppFormat().ShortDateFormat;
    const qsizetype d = format.indexOf(QLatin1Char('d'));
    const qsizetype m = format.indexOf(QLatin1Char('M'));
    const qsizetype y = format.indexOf(QLatin1Char('y'));
    // A format lacking one of the three letters falls back to day, month, year.
    if (d < 0 || m < 0 || y < 0)
        return {0, 1, 2};
    // Index 0 = day, 1 = month, 2 = year: which field each position holds.
    std::array<std::pair<qsizetype, int>, 3> byPosition = {{{d, 0}, {m, 1}, {y, 2}}};
    // Sorting the pairs by position lists the fields in written order: "M/d/yy" has M at 0, d at 2
    // and y at 4, giving {1, 0, 2}.
    std::sort(byPosition.begin(), byPosition.end());
    return {byPosition[0].second, byPosition[1].second, byPosition[2].second};
}

QDate fromFields(const std::array<int, 3> &numbers, const std::array<int, 3> &order)
{
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        if (order[i] == 0)
            day = numbers[i];
        else if (order[i] == 1)
            month = numbers[i];
        else
            year = numbers[i];
    }
    // A two-digit year of a short date form counts from 2000.
    if (year >= 0 && year < 100)
        year += 2000;
    // An impossible date such as day 31 of month 2 makes an invalid QDate, which tells
    // ParseSettingsDate to try its next form.
    return QDate(year, month, day);
}

}  // namespace

std::unique_ptr<IniFile> OpenViewerSettings()
{
    return std::make_unique<IniFile>(DataFilePath(QStringLiteral("Corvelle.ini")));
}

QString DotsToSlashes(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('.'), QLatin1Char('/'));
    return out;
}

QString FormatSettingsDate(const QDate &date)
{
    return date.toString(QStringLiteral("d.M.yyyy"));
}

QDate ParseSettingsDate(const QString &text)
{
    std::array<int, 3> numbers{};
    // Tried first with a fixed day, month, year order, since this is the form FormatSettingsDate
    // writes: "5.3.2019" is always 5 March, whatever the system's order.
    if (threeNumbers(text, QLatin1Char('.'), numbers)) {
        const QDate date = fromFields(numbers, {0, 1, 2});
        if (date.isValid())
            return date;
    }
    // Next, the system's short date form exactly as Qt reads it.
    const QDate system = QDate::fromString(text.trimmed(), AppFormat().ShortDateFormat);
    if (system.isValid())
        return system;
    // Last, dots turned into slashes and blanks around the numbers allowed, read in the system's
    // field order.
    if (threeNumbers(DotsToSlashes(text), QLatin1Char('/'), numbers)) {
        const QDate date = fromFields(numbers, systemFieldOrder());
        if (date.isValid())
            return date;
    }
    return QDate();
}

QString ConfiguredDataFile(const QString &value)
{
    // A value with any path separator is taken as given; a bare file name is looked up in the data
    // folder.
    if (value.contains(QLatin1Char('\\')) || value.contains(QLatin1Char('/')))
        return value;
    return DataFilePath(value);
}

QString LanguageShort()
{
    // A language number outside 0..99 falls back to the first short code.
    if (CurrentLanguage < 0 || CurrentLanguage >= 100)
        return LanguageShorts[0];
    return LanguageShorts[CurrentLanguage];
}

ViewerSettingsValues ReadViewerSettings(const IniFile &ini, const QDate &fromPicker,
                                        const QDate &toPicker)
{
    ViewerSettingsValues v;
    // A fresh installation speaks the system's language; a stored choice always wins.
    v.Language = ini.ReadInteger(kOptions, QStringLiteral("Language"), SystemLanguage());
    v.Left = ini.ReadInteger(kWindow, QStringLiteral("Left"), 32);
    v.Top = ini.ReadInteger(kWindow, QStringLiteral("Top"), 32);
    v.Width = ini.ReadInteger(kWindow, QStringLiteral("Width"), 774);
    v.Height = ini.ReadInteger(kWindow, QStringLiteral("Height"), 658);
    v.InitMax = ini.ReadBool(kWindow, QStringLiteral("InitMax"), false);

    // Absent keys parse their defaults, so both dates are valid here even without a Date section;
    // whether they were stored is checked separately below.
    const QDate from = ParseSettingsDate(ini.ReadString(kDate, QStringLiteral("From"), QStringLiteral("1.1.2010")));
    const QDate to = ParseSettingsDate(ini.ReadString(kDate, QStringLiteral("To"), QStringLiteral("31.12.2020")));
    v.From = from.isValid() ? from : fromPicker;
    v.To = to.isValid() ? to : toPicker;
    const bool hasFrom = ini.ValueExists(kDate, QStringLiteral("From"));
    const bool hasTo = ini.ValueExists(kDate, QStringLiteral("To"));
    // True when either key is present, so a file holding only one of them is reported below.
    v.DatesStored = hasFrom || hasTo;
    // A date that cannot be read (31.2.2026, a file cut after From) would set a range that
    // holds none of the file's readings and be written back so at exit: the filter starts
    // at the file's days instead, and the window says why.
    QStringList unreadable;
    for (const auto &[key, stored, date] : {std::tuple(QStringLiteral("From"), hasFrom, from),
                                            std::tuple(QStringLiteral("To"), hasTo, to)}) {
        // A missing key is listed by its name alone, a stored but unreadable one with its text:
        // only To stored as 31.2.2026 gives "From, To=31.2.2026".
        if (!stored)
            unreadable << key;
        else if (!date.isValid())
            unreadable << key + QLatin1Char('=') + ini.ReadString(kDate, key, QString());
    }
    // With neither key stored nothing is reported and the parsed defaults stand.
    if (v.DatesStored && !unreadable.isEmpty()) {
        v.DatesStored = false;
        v.UnreadableDates = unreadable.join(QStringLiteral(", "));
    }

    // The default data file name goes through the same rule as a stored one, so it lands in the
    // data folder.
    v.ConfiguredFile = ConfiguredDataFile(ini.ReadString(kRecords, QStringLiteral("File"), QStringLiteral("sumview.csv")));
    return v;
}

QString UnreadableDatesNote(const ViewerSettingsValues &values)
{
    if (values.UnreadableDates.isEmpty())
        return QString();
    // The collected list fills the %s, so the message names each key that failed.
    return TranslateFormat("The time filter in Corvelle.ini cannot be read (%s): the filter shows the file's first and last day",
                           values.UnreadableDates);
}

QRect KeepOnScreens(const QRect &wanted, const QList<QRect> &screens)
{
    if (screens.isEmpty() || wanted.isEmpty())
        return wanted;
    // The strip where the title bar lies: the window can be taken and moved when a piece
    // of it is on a screen.
    const QRect top(wanted.x(), wanted.y(), wanted.width(), std::min(wanted.height(), 32));
    // The visible part must be 100 pixels wide and 16 high, or the whole strip when the window is
    // narrower or lower than that.
    const int needWidth = std::min(wanted.width(), 100);
    const int needHeight = std::min(top.height(), 16);
    for (const QRect &screen : screens) {
        const QRect seen = top.intersected(screen);
        if (seen.width() >= needWidth && seen.height() >= needHeight)
            return wanted;
    }
    // Otherwise the window goes to the screen holding its centre, or to the first screen when none
    // does.
    QRect target = screens.first();
    for (const QRect &screen : screens) {
        if (screen.contains(wanted.center())) {
            target = screen;
            break;
        }
    }
    // Shrinking before clamping keeps each clamp range non-empty: an 800x600 window wanted at x
    // 5000, placed on a first screen 1920 wide at x 0, lands at x 1120.
    const QSize size = wanted.size().boundedTo(target.size());
    const int x = std::clamp(wanted.x(), target.left(), target.left() + target.width() - size.width());
    const int y = std::clamp(wanted.y(), target.top(), target.top() + target.height() - size.height());
    return QRect(QPoint(x, y), size);
}

void WriteViewerSettings(IniFile &ini, const ViewerSettingsValues &values)
{
    ini.WriteInteger(kOptions, QStringLiteral("Language"), values.Language);
    // Dates go out as d.M.yyyy, the form ParseSettingsDate tries first; the Records section is not
    // written here.
    ini.WriteString(kDate, QStringLiteral("From"), FormatSettingsDate(values.From));
    ini.WriteString(kDate, QStringLiteral("To"), FormatSettingsDate(values.To));
    ini.WriteBool(kWindow, QStringLiteral("InitMax"), values.InitMax);
    ini.WriteInteger(kWindow, QStringLiteral("Left"), values.Left);
    ini.WriteInteger(kWindow, QStringLiteral("Top"), values.Top);
    ini.WriteInteger(kWindow, QStringLiteral("Width"), values.Width);
    ini.WriteInteger(kWindow, QStringLiteral("Height"), values.Height);
}

} // namespace viewer_core
