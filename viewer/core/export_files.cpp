/*
 * Turns view titles into file names, completes export names with an accepted suffix, converts cell
 * texts to numbers under a given decimal separator, and writes exports through a staged temporary
 * file. SystemTextToFloat is the strict check the other conversions build on: FixDecimalPoint,
 * SystemDecimalText and ParseCellNumber each try it first and only then rewrite separators and try
 * again. A StagedFile is made with the final path and written through tempPath(). Only commit()
 * moves it to the final name; otherwise its destructor removes the temporary file.
 */
#include "viewer/core/export_files.h"
#include "common/format_settings.h"
#include "common/lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

// Besides blanks, characters of the Cc category that are not blanks, such as U+0001, are cut from
// both ends of a title.
bool isTrimmed(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

}  // namespace

QString WriteFailureText(const QString &fileName, const QString &reason)
{
    return TranslateFormat("The file could not be written: %s", fileName + QStringLiteral(" (") + reason + QLatin1Char(')'));
}

// Example: "  Day 1/2\n" trims to "Day 1/2" and becomes "Day_1_2"; a title of blanks only gives an
// empty name.
QString FileNameFromTitle(const QString &title)
{
    qsizetype begin = 0;
    qsizetype end = title.size();
    while (begin < end && isTrimmed(title[begin]))
        ++begin;
    while (end > begin && isTrimmed(title[end - 1]))
        --end;
    QString name = title.mid(begin, end - begin);
    for (QChar &c : name) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    }
    return name;
}

QString CompleteExportName(const QString &name, const QStringList &accepted)
{
    Q_ASSERT(!accepted.isEmpty());
    // Only the last path component is searched for a dot, so a dot in a folder name does not
    // count: "a.b/report" gives "a.b/report.htm".
    const QString fileName = QFileInfo(name).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // dot > 0, so a name that only starts with a dot, such as ".htm", counts as having no suffix
    // and gets one appended; "report.HTML" passes unchanged.
    if (dot > 0) {
        const QString suffix = fileName.mid(dot + 1);
        for (const QString &candidate : accepted) {
            if (suffix.compare(candidate, Qt::CaseInsensitive) == 0)
                return name;
        }
    }
    return name + QLatin1Char('.') + accepted.first();
}

// Builds a C-locale copy of the text while checking its form, with the given separator turned into
// "."; example with ',': " -1,5e3 " becomes "-1.5e3" and gives -1500.
bool SystemTextToFloat(const QString &text, QChar decimalSeparator, double *value)
{
    const QString trimmed = text.trimmed();
    // Checked by hand: the exports convert every cell, so this runs millions of times.
    QByteArray plain;
    plain.reserve(trimmed.size());
    qsizetype i = 0;
    const qsizetype n = trimmed.size();
    auto takeSign = [&]() {
        if (i < n && (trimmed[i] == QLatin1Char('+') || trimmed[i] == QLatin1Char('-')))
            plain += char(trimmed[i++].unicode());
    };
    // Copies a run of digits and says how many there were.
    auto takeDigits = [&]() {
        int count = 0;
        for (; i < n && trimmed[i] >= QLatin1Char('0') && trimmed[i] <= QLatin1Char('9'); ++count)
            plain += char(trimmed[i++].unicode());
        return count;
    };
    takeSign();
    int mantissaDigits = takeDigits();
    if (i < n && trimmed[i] == decimalSeparator) {
        plain += '.';
        ++i;
        mantissaDigits += takeDigits();
    }
    // At least one digit must stand before or after the separator: ",5" passes, while "," and "e5"
    // fail.
    if (mantissaDigits == 0)
        return false;
    if (i < n && (trimmed[i] == QLatin1Char('e') || trimmed[i] == QLatin1Char('E'))) {
        plain += 'e';
        ++i;
        takeSign();
        if (takeDigits() == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    const double v = QString::fromLatin1(plain).toDouble(&ok);   // C locale: "." separates
    if (!ok || !std::isfinite(v))
        return false;
    if (value)
        *value = v;
    return true;
}

QString FixDecimalPoint(const QString &text, QChar decimalSeparator)
{
    // Example with ',' as separator: "1.5" fails the check and becomes "1,5"; "abc" has no dot and
    // comes back unchanged.
    if (SystemTextToFloat(text, decimalSeparator, nullptr))
        return text;
    QString fixed = text;
    fixed.replace(QLatin1Char('.'), QLatin1Char(','));
    return fixed;
}

QString SystemDecimalText(const QString &text, QChar decimalSeparator)
{
    if (SystemTextToFloat(text, decimalSeparator, nullptr))
        return text;
    // The separator in use is skipped, so only the other one is tried: with ',' as separator "1.5"
    // becomes "1,5", and with '.' "1,5" becomes "1.5".
    for (const QChar other : {QLatin1Char('.'), QLatin1Char(',')}) {
        if (other != decimalSeparator && SystemTextToFloat(text, other, nullptr)) {
            QString converted = text;
            converted.replace(other, decimalSeparator);
            return converted;
        }
    }
    return text;
}

double ParseCellNumber(const QString &text, bool &ok, QChar decimalSeparator)
{
    ok = false;
    const QString trimmed = text.trimmed();
    // digits is the length of a leading sign, so the check looks at the two characters after it:
    // "007" and "-012" return 0 with ok false, while "0.5" and "0" go on.
    const qsizetype digits = trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (trimmed.size() > digits + 1 && trimmed[digits] == QLatin1Char('0') && trimmed[digits + 1].isDigit())
        return 0;
    double value = 0;
    if (SystemTextToFloat(text, decimalSeparator, &value)) {
        ok = true;
        return value;
    }
    // Example with '.' as separator: "1,5" fails as written and again after this step, then the
    // all-points text "1.5" converts. "1.234,5" fails all three tries.
    QString commas = text;
    commas.replace(QLatin1Char('.'), QLatin1Char(','));
    if (SystemTextToFloat(commas, decimalSeparator, &value)) {
        ok = true;
        return value;
    }
    QString points = commas;
    points.replace(QLatin1Char(','), QLatin1Char('.'));
    if (SystemTextToFloat(points, decimalSeparator, &value)) {
        ok = true;
        return value;
    }
    return 0;
}

double ParseCellNumber(const QString &text, bool &ok)
{
    return ParseCellNumber(text, ok, AppFormat().DecimalSeparator);
}

// The temporary name is the chosen name with a leading dot and a unique six-character suffix in
// the same folder, so the later rename stays within one directory. Auto-remove is off so the file
// outlives the QTemporaryFile object. If open fails, m_tempPath stays empty and isValid() is
// false.
StagedFile::StagedFile(const QString &finalPath) : m_finalPath(finalPath)
{
    const QFileInfo info(finalPath);
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                        + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        m_error = temp.errorString();
        return;
    }
    m_tempPath = temp.fileName();
    temp.close();
    // Exports are documents for other programs and people: the usual permissions, not
    // the private ones of a temporary file.
    QFile::setPermissions(m_tempPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

StagedFile::~StagedFile()
{
    // After a successful commit the file bears the final name, so nothing is removed; without a
    // temporary file there is nothing to remove.
    if (!m_committed && !m_tempPath.isEmpty())
        QFile::remove(m_tempPath);
}

bool StagedFile::commit()
{
    if (m_tempPath.isEmpty())
        return false;
    const QByteArray from = QFile::encodeName(m_tempPath);
    const QByteArray to = QFile::encodeName(m_finalPath);
    // The reason is the C library's text for errno. On failure the temporary file stays and the
    // destructor removes it.
    if (std::rename(from.constData(), to.constData()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace viewer_core
