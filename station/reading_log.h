// The reading log of one net ("logReadingNet<n>.txt" in the data folder): one file per
// net and run, each line stamped with the date and time. The readout engine writes it.
#pragma once
#include <QString>
#include <cstdio>

class ReadingLog {
public:
    ReadingLog() = default;
    ~ReadingLog();
    ReadingLog(const ReadingLog &) = delete;
    ReadingLog &operator=(const ReadingLog &) = delete;

    // "logReadingNet" + net number without leading zeros + ".txt".
    static QString FileName(int netNumber);

    // Creates (or empties) the file; an open log is closed first. False when it cannot be
    // created: the reading goes on and the lines of that net are dropped.
    bool OpenNetLog(const QString &path);
    // One line: short date, " ", long time, two blanks, the text as it stands, CR LF.
    void WriteLog(const QString &text);
    void CloseNetLog();
    bool isOpen() const { return m_file != nullptr; }
    const QString &path() const { return m_path; }

private:
    std::FILE *m_file = nullptr;
    QString m_path;
};
