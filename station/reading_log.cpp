#include "station/reading_log.h"

#include "common/clock.h"
#include "common/folders.h"
#include "common/format_settings.h"
#include "common/text_codec.h"

#include <QDateTime>
#include <QtGlobal>

ReadingLog::~ReadingLog()
{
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
    m_path = path;
    if (path.isEmpty())
        return false;
    if (!m_file.open(path, mode)) {
        qWarning("Reading log %s cannot be opened: %s", qPrintable(path), qPrintable(m_file.failureText()));
        return false;
    }
    return true;
}

void ReadingLog::WriteLog(const QString &text)
{
    if (!m_file.isOpen())
        return;
    const QDateTime now = AppClock().now();
    const FormatSettings &format = AppFormat();
    const QString line = now.toString(format.ShortDateFormat) + QLatin1Char(' ')
                         + now.toString(format.LongTimeFormat) + QStringLiteral("  ") + text
                         + QStringLiteral("\r\n");
    // Written line by line, unbuffered: the log is what an operator reads after a run that
    // hung.
    m_file.writeAll(EncodeText(line));
}

void ReadingLog::CloseNetLog()
{
    m_file.close();
}

QString StationLogPath()
{
    return DataFilePath(ReadingLog::FileName(0));
}

void AppendStationLog(const QString &text)
{
    ReadingLog log;
    if (log.AppendToLog(StationLogPath()))
        log.WriteLog(text);
}
