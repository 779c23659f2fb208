// The reading log of one net ("logReadingNet<n>.txt" in the data folder): one file per
// net and run, each line stamped with the date and time. The readout engine writes it.
#pragma once
#include "common/regular_file.h"
#include <QString>
#include <functional>

#include "station/names.h"

namespace station {

class ReadingLog {
public:
    ReadingLog() = default;
    ~ReadingLog();
    ReadingLog(const ReadingLog &) = delete;
    ReadingLog &operator=(const ReadingLog &) = delete;

    // "logReadingNet" + net number without leading zeros + ".txt".
    static QString FileName(int netNumber);

    // Creates (or empties) the file; an open log is closed first. False when it cannot be
    // created, or is no regular file (a named pipe would hold the station): the reading
    // goes on and the lines of that net are dropped.
    bool OpenNetLog(const QString &path);
    // Adds to the file instead of emptying it.
    bool AppendToLog(const QString &path);
    // One line: short date, " ", long time, two blanks, the text as it stands, CR LF.
    void WriteLog(const QString &text);
    // Closes the file; lines lost since it was opened are reported first.
    void CloseNetLog();
    bool isOpen() const { return m_file.isOpen(); }
    const QString &path() const { return m_path; }

    // Told once per opened log how many of its lines were lost and why (the file could not
    // be created or was no regular file, or a write failed), when it is closed. Without it
    // the loss goes to standard error only.
    std::function<void(const QString &text)> LossReporter;

private:
    bool open(const QString &path, RegularFile::Mode mode);
    void lose(const QString &reason);

    RegularFile m_file;
    QString m_path;
    int m_lost = 0;          // lines since the log was opened that did not reach it
    QString m_lossReason;
};

// The station's own log, for what concerns no net (record files, held-back rows, backups
// and restores): lines are added to the reading log of net 0 in the data folder.
QString StationLogPath();
void AppendStationLog(const QString &text);

} // namespace station
