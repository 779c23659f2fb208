// The record files that join the station and the viewer: the output file that every run
// appends to, the view file rebuilt from it, and the grid snapshot. One record line per
// reading: ten TAB-separated fields, CR LF, no header. The readout calls WriteRunFiles.
#pragma once
#include "common/regular_file.h"
#include "station/readout_rows.h"
#include "station/recent_lines.h"
#include "station/station_ui.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "station/names.h"

namespace station {

class StationConfiguration;

// An open file of the station: opened without waiting, only when it is a regular file.
using RecordFile = RegularFile;

// Opens a file with up to 10 tries one second apart, for a file another program holds for
// a moment. Modes as C stdio: "r" reads, "w" empties or creates, "a" appends or creates
// ("t" and "b" change nothing). With a status sink the panel shows "Opening %s", then
// "Opened %s" or, after each failed try, "Error opening %s". Null when all tries fail. A
// name that is no regular file (a named pipe, a device) is refused at once, since waiting
// does not change it: the panel says "Not a regular file: %s". `failure` tells which.
std::unique_ptr<RecordFile> OpenFileRetry(const QString &path, const QString &mode,
                                          StationUi *status,
                                          RegularFile::Failure *failure = nullptr);
// What a failed open says: "Not a regular file: %s" for a name that is no regular file,
// else "Error opening %s".
QString OpenFailureText(const QString &path, RegularFile::Failure failure);
// A line is old when it is dated before `oldBefore` (a date-time number, see
// date_texts.h). The date is field 9 up to its first blank; a line without a readable
// date counts as recent.
bool IsLineOld(const char *line, qint64 length, double oldBefore);
// Offset of the first recent line of a record file, in whatever order its lines are (its
// size when all are old, -1 when it cannot be read). Reads the whole file; RecordFiles
// keeps what it read between runs (RecentLineIndex).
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
    // The view file from the output file: CopyAll when HistoryDays < 1, else CopyRecentDays.
    bool RebuildViewFile(const StationConfiguration &config);

    // Appends the rows (or replaces the file with them when overwrite is set). Rows that
    // cannot be written are kept in a pending file beside the output file and written,
    // in order, before the rows of the next successful write; a failed append cuts the
    // output file back to its length before it, so it never ends in half a line. A
    // failure shows in the message panel; the station log (StationUi::stationLog) gets it
    // when it starts or changes, and the count of lines written late when it ends.
    bool WriteOutputFile(const ReadoutRows &rows, const QString &outputFile, bool overwrite);
    // Rows held back by an earlier failure (pending file or memory) are waiting.
    bool HasHeldBackRows(const QString &outputFile) const;
    // Writes the held-back rows to the output file as soon as it takes them: the record
    // timer calls this every tick while rows wait, so there is one try without status
    // texts or pauses, and none while the disk has less room than the rows need. The
    // number of lines written late (0 when none) goes to the message panel and the log.
    int WriteHeldBackRows(const QString &outputFile, bool overwrite);

    // Rebuild the view file. Both read the source first and write the new view file under
    // a temporary name that replaces the old file only when the copy succeeded; after a
    // failure the old view file is kept and the result is false.
    bool CopyAll(const QString &source, const QString &target);
    // From the first line dated within the last historyDays days to the end, even when
    // older lines follow it; below 1 day it is CopyAll. The output file is read whole at
    // the first call, afterwards only the lines added since.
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
    // Why the last CopyAll or CopyRecentDays failed (its status text); empty after a
    // success.
    const QString &CopyFailureText() const { return m_copyFailure; }

    // One record line: ten fields, TAB between them, CR LF; TAB, CR and LF inside a
    // field become blanks so the line always has ten fields.
    static QByteArray RecordLine(const ReadoutRow &row);

private:
    struct OutputWrite {
        bool written = false;
        RegularFile::Failure openFailure = RegularFile::Failure::None;
    };
    // The pending rows, those in memory and `lines` to the output file; `retry` opens with
    // OpenFileRetry's tries and status texts, else once and silently.
    OutputWrite writeOutput(const QByteArray &lines, const QString &outputFile, bool overwrite, bool retry);
    std::unique_ptr<RecordFile> openCopySource(const QString &source, const QString &target);
    bool copyFrom(RecordFile &source, qint64 start, const QString &sourcePath,
                  const QString &target, bool translateDiskFull);
    void keepPending(const QString &outputFile, const QByteArray &lines);
    void sayWrittenLate(int count, const QString &outputFile);

    StationUi *m_ui;
    NullStationUi m_nullUi;
    QByteArray m_unsavedPending;   // lines that not even the pending file took
    QString m_outputFailure;
    QString m_failureSaid;       // the output failure the station log named last
    QString m_viewFailureSaid;   // the view file the log named as no regular file
    RecentLineIndex m_recentLines;
    QString m_copyFailure;
};

} // namespace station
