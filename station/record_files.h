// The record files that join the station and the viewer: the output file that every run
// appends to, the view file rebuilt from it, and the grid snapshot. One record line per
// reading: ten TAB-separated fields, CR LF, no header. The readout calls WriteRunFiles.
#pragma once
#include "station/readout_rows.h"
#include "station/station_ui.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class StationConfiguration;

// An open file of the station (a POSIX descriptor), closed with the object.
class RecordFile {
public:
    RecordFile(int fd, const QString &path) : m_fd(fd), m_path(path) {}
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }
    // Writes every byte; false on a short write (disk full, file size limit, I/O error).
    bool writeAll(const char *data, qint64 size);
    bool writeAll(const QByteArray &bytes) { return writeAll(bytes.constData(), bytes.size()); }
    // Up to size bytes at the current position; 0 at the end, -1 on an error.
    qint64 read(char *data, qint64 size);
    // Up to size bytes at offset, the position unchanged; -1 on an error.
    qint64 readAt(char *data, qint64 size, qint64 offset);
    bool seek(qint64 offset);
    qint64 size() const;   // -1 when unknown
    bool truncate(qint64 length);
    // Closes now; false when the system reports an error on closing.
    bool close();

private:
    int m_fd;
    QString m_path;
};

// Opens a file with up to 10 tries one second apart, for a file another program holds for
// a moment. Modes as C stdio: "r" reads, "w" empties or creates, "a" appends or creates
// ("t" and "b" change nothing). With a status sink the panel shows "Opening %s", then
// "Opened %s" or, after each failed try, "Error opening %s". Null when all tries fail.
std::unique_ptr<RecordFile> OpenFileRetry(const QString &path, const QString &mode,
                                          StationUi *status);

// A line is old when it is dated before `oldBefore` (a date-time number, see
// date_texts.h). The date is field 9 up to its first blank; a line without a readable
// date counts as recent.
bool IsLineOld(const char *line, qint64 length, double oldBefore);
// Offset of the first recent line of a record file in date order (its size when all are
// old). Finds it by seeking, reading a few lines only, so it costs the same for any size.
qint64 FindFirstRecentLine(RecordFile &file, double oldBefore);

class RecordFiles {
public:
    static constexpr int BlockSize = 32768;

    explicit RecordFiles(StationUi *ui = nullptr);
    void setUi(StationUi *ui);

    // The whole end of a run: the rows to the output file, then the view file rebuilt
    // (a whole copy when HistoryDays < 1, else the last HistoryDays days). A failure to
    // write the output file stays in the message panel. True when both succeeded.
    bool WriteRunFiles(const ReadoutRows &rows, const StationConfiguration &config);

    // Appends the rows (or replaces the file with them when overwrite is set). Rows that
    // cannot be written are kept in a pending file beside the output file and written,
    // in order, before the rows of the next successful write; a failed append cuts the
    // output file back to its length before it, so it never ends in half a line.
    bool WriteOutputFile(const ReadoutRows &rows, const QString &outputFile, bool overwrite);

    // Rebuild the view file. Both read the source first and write the new view file under
    // a temporary name that replaces the old file only when the copy succeeded; after a
    // failure the old view file is kept and the result is false.
    bool CopyAll(const QString &source, const QString &target);
    // From the first line dated within the last historyDays days to the end; below 1 day
    // it is CopyAll.
    bool CopyRecentDays(const QString &source, const QString &target, int historyDays);

    // Writes the header and the grid's rows to the grid snapshot, each cell followed by a
    // TAB, the last one by LF. Path default: "Tallymere.tmp" in the data folder.
    bool SaveGridSnapshot(const QStringList &header, const ReadoutRows &gridRows,
                          const QString &path = QString());
    int SnapshotRowCount = 0;

    // Record lines waiting for the output file (pending file and those only in memory).
    int PendingLineCount(const QString &outputFile) const;
    // Record lines that not even the pending file took: they live in memory only and are
    // lost when the station ends.
    int UnsavedLineCount() const { return static_cast<int>(m_unsavedPending.count('\n')); }
    const QByteArray &UnsavedLines() const { return m_unsavedPending; }
    // Tries again to put the lines held in memory into the pending file (the station calls
    // it every tick, so they reach the disk as soon as it has room). True when none is left
    // in memory.
    bool RetryUnsaved(const QString &outputFile);
    // The last resort at exit: appends the lines held in memory to `path` (the station's
    // reading log) after a line naming the output file they belong to. True when none is
    // left in memory.
    bool SaveUnsavedTo(const QString &path, const QString &outputFile);
    static QString PendingFilePath(const QString &outputFile);
    // The status text of the last failed output write; empty after a success.
    const QString &OutputFailureText() const { return m_outputFailure; }

    // One record line: ten fields, TAB between them, CR LF; TAB, CR and LF inside a
    // field become blanks so the line always has ten fields.
    static QByteArray RecordLine(const ReadoutRow &row);

private:
    std::unique_ptr<RecordFile> openCopySource(const QString &source, const QString &target);
    bool copyFrom(RecordFile &source, qint64 start, const QString &sourcePath,
                  const QString &target, bool translateDiskFull);
    void keepPending(const QString &outputFile, const QByteArray &lines);

    StationUi *m_ui;
    NullStationUi m_nullUi;
    QByteArray m_unsavedPending;   // lines that not even the pending file took
    QString m_outputFailure;
};
