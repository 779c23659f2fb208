/*
 * Wraps ReadingLog for the searches. FileName joins kind and net number, so Secondary with net 3
 * gives "logSearchSecondaryAdrNet3.txt".
 */
#include "station/config/search_log.h"

#include "common/version.h"

#include "station/config/names.h"

namespace station_config {

QString SearchLog::FileName(Kind kind, int netNumber)
{
    return (kind == Primary ? QStringLiteral("logSearchPrimaryAdrNet")
                            : QStringLiteral("logSearchSecondaryAdrNet"))
           + QString::number(netNumber) + QStringLiteral(".txt");
}

bool SearchLog::OpenLog(const QString &path)
{
    // The version line is written even when the opening failed; the result of the opening is
    // returned after it.
    const bool ok = m_log.OpenNetLog(path);
    WriteLog(QStringLiteral("Version: ") + FileVersionText());
    return ok;
}

void SearchLog::WriteLog(const QString &text)
{
    m_log.WriteLog(text);
}

void SearchLog::CloseLog()
{
    m_log.CloseNetLog();
}

} // namespace station_config
