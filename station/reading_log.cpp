/*
 * Keeps one RegularFile per log and writes time-stamped lines to it. open always closes the
 * previous file first, which reports that file's losses, so each count and reason belongs to one
 * opened log. Failed opens and writes record a first reason through lose and count the dropped
 * lines, and CloseNetLog reports and resets them.
 */
#include "station/reading_log.h"

#include "common/clock.h"
#include "common/folders.h"
#include "common/format_settings.h"
#include "common/lang.h"
#include "common/text_codec.h"

#include <QDateTime>
#include <QtGlobal>

#include "station/names.h"

namespace station {

ReadingLog::~ReadingLog()
{
    // The owner that would hear of lost lines may be gone already.
    LossReporter = nullptr;
    CloseNetLog();
}

QString ReadingLog::FileName(int netNumber)
{
    return QStringLiteral("logReadingNet") + QString::number(netNumber) + QStringLiteral(".txt");
}

bool ReadingLog::OpenNetLog(const QString &path)
{
    return open(path, RegularFile::Write);
}

bool ReadingLog::AppendToLog(const QString &path)
{
    return open(path, RegularFile::Append);
}

bool ReadingLog::open(const QString &path, RegularFile::Mode mode)
{
    CloseNetLog();
    // m_path keeps the path tried even when it is empty or fails to open, for the disk-full text
    // and for path().
    m_path = path;
    // An empty path records no loss reason, so WriteLog drops the lines that follow without
    // counting them.
    if (path.isEmpty())
        return false;
    if (!m_file.open(path, mode)) {
        qWarning("Reading log %s cannot be opened: %s", qPrintable(path), qPrintable(m_file.failureText()));
        lose(m_file.failure() == RegularFile::Failure::NotRegularFile
                 ? NotRegularFileText(path)
                 : TranslateFormat("Error opening %s", path) + QStringLiteral(": ") + m_file.failureText());
        return false;
    }
    return true;
}

void ReadingLog::lose(const QString &reason)
{
    // The first reason of an opened log is kept; later ones are dropped.
    if (m_lossReason.isEmpty())
        m_lossReason = reason;
}

void ReadingLog::WriteLog(const QString &text)
{
    if (!m_file.isOpen()) {
        // A log that could not be opened loses its lines; they are counted for the report.
        if (!m_lossReason.isEmpty())
            ++m_lost;
        return;
    }
    const QDateTime now = AppClock().now();
    const FormatSettings &format = AppFormat();
    const QString line = now.toString(format.ShortDateFormat) + QLatin1Char(' ')
                         + now.toString(format.LongTimeFormat) + QStringLiteral("  ") + text
                         + QStringLiteral("\r\n");
    // Written line by line, unbuffered: the log is what an operator reads after a run that
    // hung.
    if (!m_file.writeAll(EncodeText(line))) {
        lose(Translate("Error writing to disk. The disk is full?") + QStringLiteral(": ") + m_path);
        ++m_lost;
    }
}

void ReadingLog::CloseNetLog()
{
    m_file.close();
    if (m_lost > 0) {
        const QString text =
            TranslateFormat("%i lines of the reading log were lost", m_lost) + QStringLiteral(" (") + m_lossReason + QLatin1Char(')');
        qWarning("%s", qPrintable(text));
        if (LossReporter)
            LossReporter(text);
    }
    // The counters are reset even when nothing was lost, so the next log starts at zero.
    m_lost = 0;
    m_lossReason.clear();
}

QString StationLogPath()
{
    return DataFilePath(ReadingLog::FileName(0));
}

void AppendStationLog(const QString &text)
{
    // A log for each call: its destructor closes the file and, having no LossReporter, reports a
    // loss to standard error only.
    ReadingLog log;
    if (log.AppendToLog(StationLogPath()))
        log.WriteLog(text);
}

} // namespace station
