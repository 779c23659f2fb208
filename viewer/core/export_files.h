// File names and number texts shared by the viewer's exports: the proposed name from the
// view title, the completed extension, the staged file that only reaches its chosen name
// once it is whole, and the value conversions of the system's decimal separator.
#pragma once
#include <QChar>
#include <QString>
#include <QStringList>

#include "viewer/core/names.h"

namespace viewer_core {

// The title without leading and trailing blanks and control characters, every remaining
// blank (and path separator, which would name a folder) replaced by "_".
QString FileNameFromTitle(const QString &title);

// The name unchanged when its final suffix is one of accepted (compared without regard to
// case, without the dot), else the name + "." + accepted.first().
QString CompleteExportName(const QString &name, const QStringList &accepted);

// The system's float conversion: blanks around, a sign, digits with the given decimal
// separator, an exponent. No thousands separators, no "inf" or "nan"; false on overflow.
bool SystemTextToFloat(const QString &text, QChar decimalSeparator, double *value);

// The text unchanged when the system's conversion accepts it, else every "." turned
// into ",".
QString FixDecimalPoint(const QString &text, QChar decimalSeparator);

// The text in the system's decimal form: unchanged when the system's conversion accepts
// it, a number written with the other separator ("." or ",") with the system's, and any
// other text unchanged.
QString SystemDecimalText(const QString &text, QChar decimalSeparator);

// A cell's number: tried as written, then with "." as ",", then with every separator as
// "."; ok false when none converts. A text starting with "0" and another digit is a
// code (a serial number, a meter number) and stays text, or its zeros would be lost.
double ParseCellNumber(const QString &text, bool &ok, QChar decimalSeparator);
// The same with the process-wide decimal separator.
double ParseCellNumber(const QString &text, bool &ok);

// "The file could not be written: NAME (REASON)".
QString WriteFailureText(const QString &fileName, const QString &reason);

// A file written under a temporary name beside the chosen one and renamed over it only
// when complete, so a failed export never leaves half a file under the chosen name.
class StagedFile {
public:
    explicit StagedFile(const QString &finalPath);
    ~StagedFile();   // removes the temporary file unless committed
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    bool isValid() const { return !m_tempPath.isEmpty(); }
    const QString &tempPath() const { return m_tempPath; }
    const QString &errorText() const { return m_error; }
    // Renames the temporary file to the final name.
    bool commit();

private:
    QString m_finalPath;
    QString m_tempPath;
    QString m_error;
    bool m_committed = false;
};

} // namespace viewer_core
