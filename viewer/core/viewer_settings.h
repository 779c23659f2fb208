// The viewer's settings file "Corvelle.ini": the window placement, the language, the time
// filter and the configured data file. The main window reads and writes it through these
// functions; the name overrides in the same file belong to the structure pass and renaming.
#pragma once
#include <QDate>
#include <QList>
#include <QRect>
#include <QString>
#include <memory>

#include "viewer/core/names.h"

namespace common { class IniFile; }

namespace viewer_core {

// Everything LoadSettings applies and SaveSettings writes, with the defaults a missing
// file or key gives.
struct ViewerSettingsValues {
    int Language = 0;
    int Left = 32;
    int Top = 32;
    int Width = 774;
    int Height = 658;
    bool InitMax = false;
    QDate From = QDate(2010, 1, 1);
    QDate To = QDate(2020, 12, 31);
    // Whether the file holds a time filter that can be read; without one the window
    // starts the filter at the loaded file's first and last day.
    bool DatesStored = false;
    // The stored dates that could not be read ("From=31.2.2026", a key a cut file lost),
    // joined by ", "; the filter then starts at the file's days, as without dates.
    QString UnreadableDates;
    // "Records"/"File" completed to a path: a bare file name lies in the data folder.
    QString ConfiguredFile;
};

// The settings object on "Corvelle.ini" in the data folder.
std::unique_ptr<IniFile> OpenViewerSettings();

// Reads every key of the window, the language, the dates and the data file. A date that
// cannot be read keeps the date given in `pickers` (the pickers' current dates) and
// leaves the filter to the file's days (DatesStored false, UnreadableDates set).
ViewerSettingsValues ReadViewerSettings(const IniFile &ini, const QDate &fromPicker,
                                        const QDate &toPicker);
// Writes language, dates and placement into the object (not to disk). Dates are written
// "d.M.yyyy" whatever the locale, so a changed locale can still read them.
void WriteViewerSettings(IniFile &ini, const ViewerSettingsValues &values);

// The status note on dates that could not be read; empty when there are none.
QString UnreadableDatesNote(const ViewerSettingsValues &values);

// The window's frame at the stored place when enough of its top edge (where it is taken
// to move it) lies on one of the screens' available areas; otherwise moved, and shrunk
// when needed, into the screen that holds its centre, else the first one.
QRect KeepOnScreens(const QRect &wanted, const QList<QRect> &screens);

// A date of the settings file: "d.M.yyyy" first, then the system's short date form, then
// the text with every "." turned into "/" read in the system's field order. Invalid when
// none fits.
QDate ParseSettingsDate(const QString &text);
QString FormatSettingsDate(const QDate &date);
QString DotsToSlashes(const QString &text);
// "Records"/"File": a value with neither "\" nor "/" is a file in the data folder; any
// other value is used unchanged.
QString ConfiguredDataFile(const QString &value);
// The short code of the current language ("UK", "CZ"...).
QString LanguageShort();

} // namespace viewer_core
