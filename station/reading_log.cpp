#include "station/reading_log.h"

#include "common/clock.h"
#include "common/format_settings.h"
#include "common/text_codec.h"

#include <QDateTime>
#include <QFile>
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
    CloseNetLog();
    m_path = path;
    if (path.isEmpty())
        return false;
    m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_file)
        qWarning("Reading log %s cannot be created", qPrintable(path));
    return m_file != nullptr;
}

void ReadingLog::WriteLog(const QString &text)
{
    if (!m_file)
        return;
    const QDateTime now = AppClock().now();
    const FormatSettings &format = AppFormat();
    const QString line = now.toString(format.ShortDateFormat) + QLatin1Char(' ')
                         + now.toString(format.LongTimeFormat) + QStringLiteral("  ") + text
                         + QStringLiteral("\r\n");
    const QByteArray bytes = EncodeText(line);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_file);
    // Flushed line by line: the log is what an operator reads after a run that hung.
    std::fflush(m_file);
}

void ReadingLog::CloseNetLog()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}
