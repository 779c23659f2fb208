#include "station/record_files.h"

#include "common/clock.h"
#include "common/folders.h"
#include "common/lang.h"
#include "common/text_codec.h"
#include "station/configuration.h"
#include "station/date_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "station/names.h"

namespace station {

namespace {

constexpr int kOpenTries = 10;
constexpr int kOpenPauseMs = 1000;


QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

RegularFile::Mode openMode(const QString &mode)
{
    const QChar kind = mode.isEmpty() ? QChar('r') : mode.at(0);
    if (kind == 'w')
        return RegularFile::Write;
    if (kind == 'a')
        return RegularFile::Append;
    return RegularFile::Read;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The retry loop of every station file open: 10 tries, one second apart, window messages
// run between them. `status` may be null (the confirmation log opens silently). A name
// that is no regular file ends the tries at once: a named pipe or a device stays one.
template <typename Opener>
RegularFile::Failure openWithRetry(const QString &shownPath, StationUi *status, Opener open)
{
    RegularFile::Failure failure = RegularFile::Failure::CannotOpen;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        if (status)
            status->setStatus(TranslateFormat("Opening %s", shownPath));
        failure = open();
        if (failure == RegularFile::Failure::None) {
            if (status)
                status->setStatus(TranslateFormat("Opened %s", shownPath));
            return failure;
        }
        if (failure == RegularFile::Failure::NotRegularFile) {
            if (status)
                status->setStatus(NotRegularFileText(shownPath));
            return failure;
        }
        AppClock().processEvents();
        AppClock().sleepMs(kOpenPauseMs);
        if (status)
            status->setStatus(TranslateFormat("Error opening %s", shownPath));
    }
    return failure;
}

// A file that replaces its target only when it was written completely: written under a
// temporary name in the target's folder and renamed over the target on commit. A target
// that is no regular file is refused: renaming over a device or a named pipe would replace
// it, and writing into a pipe waits for a reader; a folder cannot be opened (and is tried
// again, as any file that cannot be opened).
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { abort(); }
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    RegularFile::Failure open(const QString &target)
    {
        abort();
        QByteArray path = nativePath(target);
        if (path.isEmpty())
            return RegularFile::Failure::CannotOpen;
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // Replace what the link points at, not the link.
            if (char *real = ::realpath(path.constData(), nullptr)) {
                path = real;
                std::free(real);
            }
        }
        mode_t mode = newFileMode();
        if (::stat(path.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return RegularFile::Failure::CannotOpen;
            if (!S_ISREG(st.st_mode))
                return RegularFile::Failure::NotRegularFile;
            mode = st.st_mode & 07777;
        }
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash >= 0 ? path.left(slash + 1) : QByteArray();
        const QByteArray name = slash >= 0 ? path.mid(slash + 1) : path;
        QByteArray temp = folder + "." + name + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return RegularFile::Failure::CannotOpen;
        m_file = std::make_unique<RecordFile>(fd, QFile::decodeName(temp));
        m_temp = temp;
        m_target = path;
        m_mode = mode;
        return RegularFile::Failure::None;
    }

    RecordFile &file() { return *m_file; }

    // The old file stays whole until the swap, but its pages need not stay in memory: a
    // copy of a large view file would otherwise make the kernel reclaim as many pages of
    // other files while it writes the new one, and free the old ones only at the end (cp,
    // which empties its target first, does neither). Readers of the old file read it from
    // the disk meanwhile.
    void dropOldPages()
    {
        RegularFile old;
        if (!m_target.isEmpty() && old.open(QFile::decodeName(m_target), RegularFile::Read))
            ::posix_fadvise(old.fd(), 0, 0, POSIX_FADV_DONTNEED);
    }

    bool commit()
    {
        if (!m_file)
            return false;
        ::fchmod(m_file->fd(), m_mode);
        const bool closed = m_file->close();
        m_file.reset();
        const bool replaced = closed && replaceTarget();
        ::unlink(m_temp.constData());
        m_temp.clear();
        return replaced;
    }

    void abort()
    {
        m_file.reset();
        if (!m_temp.isEmpty())
            ::unlink(m_temp.constData());
        m_temp.clear();
    }

private:
    // Swaps the new file in: readers see the old file or the new one, never a part. The
    // old file then lies under the temporary name and is removed with it. (A plain rename
    // over an existing file makes ext4 write the whole new file to disk first, which would
    // make every rebuild of a large view file wait for the disk; the view file is rebuilt
    // from the output file at every run.)
    bool replaceTarget()
    {
        if (::renameat2(AT_FDCWD, m_temp.constData(), AT_FDCWD, m_target.constData(),
                        RENAME_EXCHANGE) == 0)
            return true;
        // No old file to swap with, or a file system without the exchange.
        return ::rename(m_temp.constData(), m_target.constData()) == 0;
    }

    std::unique_ptr<RecordFile> m_file;
    QByteArray m_temp;
    QByteArray m_target;
    mode_t m_mode = 0644;
};

// A rebuild of the view file moves this much per kernel copy step, and reads and writes
// blocks of this size where the kernel cannot copy: large enough that the number of calls
// costs nothing beside the bytes, small enough to let window messages run often.
constexpr size_t kKernelCopyStep = 8u << 20;
constexpr qint64 kCopyBlockSize = 1 << 20;

// Lets window messages run during a long copy, at most every 50 ms: often enough for the
// window and the Stop button, rarely enough that a copy of a large file is not slowed by
// thousands of empty event-loop passes.
class MessagePump {
public:
    MessagePump() : m_last(AppClock().tickMs()) {}
    void run()
    {
        const std::int64_t now = AppClock().tickMs();
        if (now - m_last >= kPumpIntervalMs) {
            AppClock().processEvents();
            m_last = AppClock().tickMs();
        }
    }

private:
    static constexpr int kPumpIntervalMs = 50;
    std::int64_t m_last;
};

bool sameFile(const RecordFile &source, const QString &target)
{
    struct stat a {};
    struct stat b {};
    if (::fstat(source.fd(), &a) != 0 || ::stat(nativePath(target).constData(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// ---------------------------------------------------------------- free functions

QString OpenFailureText(const QString &path, RegularFile::Failure failure)
{
    return failure == RegularFile::Failure::NotRegularFile ? NotRegularFileText(path)
                                                           : TranslateFormat("Error opening %s", path);
}

std::unique_ptr<RecordFile> OpenFileRetry(const QString &path, const QString &mode,
                                          StationUi *status, RegularFile::Failure *failure)
{
    auto file = std::make_unique<RecordFile>();
    const RegularFile::Failure result = openWithRetry(path, status, [&]() {
        file->open(path, openMode(mode));
        return file->failure();
    });
    if (failure)
        *failure = result;
    if (result != RegularFile::Failure::None)
        file.reset();
    return file;
}

bool IsLineOld(const char *line, qint64 length, double oldBefore)
{
    const qint64 day = RecordLineDay(line, length);
    return day != UndatedLine && oldBefore > static_cast<double>(day);
}

qint64 FindFirstRecentLine(RecordFile &file, double oldBefore)
{
    RecentLineIndex index;
    return index.firstRecentLine(file, oldBefore);
}

// ---------------------------------------------------------------- RecordFiles

RecordFiles::RecordFiles(StationUi *ui) : m_ui(ui ? ui : &m_nullUi)
{
}

void RecordFiles::setUi(StationUi *ui)
{
    m_ui = ui ? ui : &m_nullUi;
}

QByteArray RecordFiles::RecordLine(const ReadoutRow &row)
{
    QString line;
    for (int column = 0; column < ReadoutRow::FieldCount; ++column) {
        if (column > 0)
            line += '\t';
        line += BlankControls(row.field(column));
    }
    QByteArray bytes = EncodeText(line);
    bytes += "\r\n";
    return bytes;
}

QString RecordFiles::PendingFilePath(const QString &outputFile)
{
    return outputFile + ".pending";
}

int RecordFiles::PendingLineCount(const QString &outputFile) const
{
    int count = static_cast<int>(m_unsavedPending.count('\n'));
    RecordFile file;
    if (!outputFile.isEmpty() && file.open(PendingFilePath(outputFile), RegularFile::Read)) {
        std::vector<char> block(BlockSize);
        qint64 n = 0;
        while ((n = file.read(block.data(), BlockSize)) > 0)
            count += static_cast<int>(std::count(block.data(), block.data() + n, '\n'));
    }
    return count;
}

bool RecordFiles::HasHeldBackRows(const QString &outputFile) const
{
    if (!m_unsavedPending.isEmpty())
        return true;
    struct stat info {};
    return !outputFile.isEmpty() && ::stat(nativePath(PendingFilePath(outputFile)).constData(), &info) == 0
           && S_ISREG(info.st_mode) && info.st_size > 0;
}

void RecordFiles::keepPending(const QString &outputFile, const QByteArray &lines)
{
    const QByteArray waiting = m_unsavedPending + lines;
    // Without an output name there is no place beside it: memory only.
    RecordFile pending;
    if (!outputFile.isEmpty() && pending.open(PendingFilePath(outputFile), RegularFile::Append)) {
        const qint64 before = pending.size();
        if (before >= 0 && pending.writeAll(waiting)) {
            m_unsavedPending.clear();
            return;
        }
        if (before >= 0)
            pending.truncate(before);
    }
    // Not even the pending file takes them: they wait in memory for the next run.
    m_unsavedPending = waiting;
}

bool RecordFiles::RetryUnsaved(const QString &outputFile)
{
    if (m_unsavedPending.isEmpty())
        return true;
    keepPending(outputFile, QByteArray());
    return m_unsavedPending.isEmpty();
}

bool RecordFiles::SaveUnsavedTo(const QString &path, const QString &outputFile)
{
    if (m_unsavedPending.isEmpty())
        return true;
    RecordFile log;
    if (!log.open(path, RegularFile::Append))
        return false;
    const qint64 before = log.size();
    const QByteArray heading = EncodeText(QStringLiteral("Readings not written to %1 (the disk was full), %2 lines:")
                                              .arg(outputFile)
                                              .arg(UnsavedLineCount()))
                               + "\r\n";
    bool written = before >= 0 && log.writeAll(heading) && log.writeAll(m_unsavedPending);
    // A log cut back to its length before, so it never ends in half a line.
    if (!written && before >= 0)
        log.truncate(before);
    written = log.close() && written;
    if (written)
        m_unsavedPending.clear();
    return written;
}

RecordFiles::OutputWrite RecordFiles::writeOutput(const QByteArray &lines, const QString &outputFile,
                                                  bool overwrite, bool retry)
{
    StationUi &ui = *m_ui;
    const QString pendingPath = PendingFilePath(outputFile);
    RecordFile pending;
    const bool havePending = !outputFile.isEmpty() && pending.open(pendingPath, RegularFile::Read);
    // Lines that waited come first, in the order they were read.
    auto writeAll = [&](RecordFile &out) {
        if (havePending) {
            std::vector<char> block(BlockSize);
            if (!pending.seek(0))
                return false;
            bool endsWithLineEnd = true;
            for (;;) {
                const qint64 n = pending.read(block.data(), BlockSize);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                if (!out.writeAll(block.data(), n))
                    return false;
                endsWithLineEnd = block[static_cast<size_t>(n - 1)] == '\n';
            }
            if (!endsWithLineEnd && !out.writeAll(QByteArray("\r\n")))
                return false;
        }
        return out.writeAll(m_unsavedPending) && out.writeAll(lines);
    };
    // The held-back rows are tried at every tick of the record timer: one try, no status
    // texts, no pause.
    auto openOutput = [&](auto open) {
        return retry ? openWithRetry(outputFile, &ui, open) : open();
    };

    OutputWrite result;
    if (overwrite) {
        ReplacementFile out;
        result.openFailure = openOutput([&]() { return out.open(outputFile); });
        result.written = result.openFailure == RegularFile::Failure::None && writeAll(out.file()) && out.commit();
    } else {
        RecordFile out;
        result.openFailure = openOutput([&]() {
            out.open(outputFile, RegularFile::Append);
            return out.failure();
        });
        if (result.openFailure == RegularFile::Failure::None) {
            const qint64 before = out.size();
            result.written = before >= 0 && writeAll(out);
            // A failed append is cut back so the file never ends in half a line.
            if (!result.written && before >= 0)
                out.truncate(before);
            out.close();
        }
    }
    if (!result.written)
        return result;
    pending.close();
    m_unsavedPending.clear();
    // Lines left in the pending file would be written a second time by the next readout.
    const QByteArray native = havePending ? nativePath(pendingPath) : QByteArray();
    if (!native.isEmpty() && ::unlink(native.constData()) != 0 && errno != ENOENT
        && ::truncate(native.constData(), 0) != 0)
        qWarning("Pending record lines %s cannot be removed: %s", native.constData(), std::strerror(errno));
    return result;
}

bool RecordFiles::WriteOutputFile(const ReadoutRows &rows, const QString &outputFile, bool overwrite)
{
    m_outputFailure.clear();
    QByteArray lines;
    for (const ReadoutRow &row : rows)
        lines += RecordLine(row);
    const int heldBack = HasHeldBackRows(outputFile) ? PendingLineCount(outputFile) : 0;
    const OutputWrite result = writeOutput(lines, outputFile, overwrite, true);
    if (result.written) {
        m_failureSaid.clear();
        if (heldBack > 0)
            sayWrittenLate(heldBack, outputFile);
        return true;
    }

    keepPending(outputFile, lines);
    QString reason;
    if (result.openFailure == RegularFile::Failure::None)
        reason = Translate("Error writing to disk. The disk is full?");
    else if (result.openFailure == RegularFile::Failure::NotRegularFile)
        reason = NotRegularFileText(outputFile);
    else
        reason = Translate("Cannot open output file") + ": " + outputFile;
    m_outputFailure = reason + " "
                      + TranslateFormat("(%i record lines wait for the next write)",
                                        PendingLineCount(outputFile));
    m_ui->setStatus(m_outputFailure);
    // A station runs for months: the log says when the failure starts and when it ends,
    // not at every run in between.
    if (reason != m_failureSaid) {
        m_failureSaid = reason;
        m_ui->stationLog(m_outputFailure);
    }
    return false;
}

void RecordFiles::sayWrittenLate(int count, const QString &outputFile)
{
    const QString text = TranslateFormat("%i held-back record lines written late to the output file", count)
                         + QStringLiteral(": ") + outputFile;
    m_ui->setStatus(text);
    m_ui->stationLog(text);
}

int RecordFiles::WriteHeldBackRows(const QString &outputFile, bool overwrite)
{
    if (!HasHeldBackRows(outputFile))
        return 0;
    // While the disk is still full, the try would only write and cut back the same lines
    // every second.
    struct stat info {};
    const qint64 waiting = m_unsavedPending.size()
                           + (::stat(nativePath(PendingFilePath(outputFile)).constData(), &info) == 0
                                  ? static_cast<qint64>(info.st_size)
                                  : 0);
    const QString folder = QFileInfo(outputFile).absolutePath();
    const qint64 free = FreeBytesOf(folder);
    if (free >= 0 && free < waiting)
        return 0;
    const int count = PendingLineCount(outputFile);
    if (!writeOutput(QByteArray(), outputFile, overwrite, false).written)
        return 0;
    m_outputFailure.clear();
    m_failureSaid.clear();
    sayWrittenLate(count, outputFile);
    return count;
}

bool RecordFiles::copyFrom(RecordFile &source, qint64 start, const QString &sourcePath,
                           const QString &target, bool translateDiskFull)
{
    StationUi &ui = *m_ui;
    // The status text of a failure stays readable for the caller after other texts.
    auto failed = [&](const QString &text) {
        ui.setStatus(text);
        m_copyFailure = text;
        return false;
    };
    ReplacementFile out;
    const RegularFile::Failure failure = openWithRetry(target, &ui, [&]() { return out.open(target); });
    if (failure != RegularFile::Failure::None) {
        m_copyFailure = OpenFailureText(target, failure);
        // A view file that is no regular file stays one: the log says so once.
        if (failure == RegularFile::Failure::NotRegularFile && m_viewFailureSaid != target) {
            m_viewFailureSaid = target;
            ui.stationLog(m_copyFailure);
        }
        return false;
    }
    m_viewFailureSaid.clear();
    out.dropOldPages();
    ui.setStatus(TranslateSpaced("Copy") + sourcePath + "->" + target);
    AppClock().processEvents();

    const QString diskFull = translateDiskFull ? Translate("Error writing to disk. The disk is full?")
                                               : QString("Error writing to disk. The disk is full?");
    if (!source.seek(start))
        return failed(TranslateFormat("Error reading %s", sourcePath));
    // The bytes go from file to file inside the kernel (copy_file_range, as cp does) in
    // large steps, with window messages between the steps. Where the kernel cannot (other
    // file systems on old kernels), and at any doubtful answer, the copy goes on by reading
    // and writing, which also tells a read error from a full disk.
    const qint64 size = source.size();
    const qint64 expected = size > start ? size - start : -1;
    bool kernelCopy = expected > 0;
    qint64 copied = 0;
    std::vector<char> block;
    MessagePump pump;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(source.fd(), nullptr, out.file().fd(), nullptr,
                                                kKernelCopyStep, 0);
            if (n > 0) {
                copied += n;
                pump.run();
                continue;
            }
            if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
                return failed(diskFull);
            // 0 before the known end (some file systems answer so) or an error: the plain
            // way finds out whether the end was reached.
            kernelCopy = false;
            if (n == 0 && copied >= expected)
                break;
            continue;
        }
        if (block.empty())
            block.resize(kCopyBlockSize);
        const qint64 n = source.read(block.data(), kCopyBlockSize);
        if (n < 0)
            return failed(TranslateFormat("Error reading %s", sourcePath));
        if (n == 0)
            break;
        if (!out.file().writeAll(block.data(), n))
            return failed(diskFull);
        pump.run();
    }
    if (!out.commit())
        return failed(diskFull);
    ui.setStatus(TranslateEllipsis("Done"));
    AppClock().processEvents();
    return true;
}

std::unique_ptr<RecordFile> RecordFiles::openCopySource(const QString &source, const QString &target)
{
    m_copyFailure.clear();
    RegularFile::Failure failure = RegularFile::Failure::None;
    std::unique_ptr<RecordFile> in = OpenFileRetry(source, "r", m_ui, &failure);
    if (!in)
        m_copyFailure = OpenFailureText(source, failure);
    // Copying the output file onto itself would empty it (or cut it to the recent days).
    if (in && sameFile(*in, target)) {
        m_copyFailure = TranslateFormat("The view file cannot be the output file: %s", target);
        m_ui->setStatus(m_copyFailure);
        in.reset();
    }
    return in;
}

bool RecordFiles::CopyAll(const QString &source, const QString &target)
{
    std::unique_ptr<RecordFile> in = openCopySource(source, target);
    return in && copyFrom(*in, 0, source, target, false);
}

bool RecordFiles::CopyRecentDays(const QString &source, const QString &target, int historyDays)
{
    if (historyDays < 1)
        return CopyAll(source, target);
    std::unique_ptr<RecordFile> in = openCopySource(source, target);
    if (!in)
        return false;
    const double oldBefore = ToDateTimeNumber(AppClock().now()) - historyDays;
    const qint64 start = m_recentLines.firstRecentLine(*in, oldBefore);
    if (start < 0) {
        m_ui->setStatus(TranslateFormat("Error reading %s", source));
        return false;
    }
    return copyFrom(*in, start, source, target, true);
}

bool RecordFiles::WriteRunFiles(const ReadoutRows &rows, const StationConfiguration &config)
{
    const bool written = WriteOutputFile(rows, config.OutputFile, config.Overwrite);
    m_ui->setStatus(QString());
    const bool copied = RebuildViewFile(config);
    if (!written)
        m_ui->setStatus(m_outputFailure);
    return written && copied;
}

bool RecordFiles::RebuildViewFile(const StationConfiguration &config)
{
    return config.HistoryDays < 1 ? CopyAll(config.OutputFile, config.ViewFile)
                                  : CopyRecentDays(config.OutputFile, config.ViewFile, config.HistoryDays);
}

bool RecordFiles::SaveGridSnapshot(const QStringList &header, const ReadoutRows &gridRows,
                                   const QString &path)
{
    const QString target = path.isEmpty() ? DataFilePath("Tallymere.tmp") : path;
    SnapshotRowCount = 1 + static_cast<int>(gridRows.size());
    QByteArray bytes;
    auto addRow = [&bytes](const QStringList &cells) {
        for (int column = 0; column < ReadoutRow::FieldCount; ++column) {
            bytes += EncodeText(BlankControls(cells.value(column)));
            bytes += column + 1 < ReadoutRow::FieldCount ? '\t' : '\n';
        }
    };
    addRow(header);
    for (const ReadoutRow &row : gridRows)
        addRow(row.fields());
    ReplacementFile out;
    if (target.isEmpty() || out.open(target) != RegularFile::Failure::None)
        return false;
    return out.file().writeAll(bytes) && out.commit();
}

} // namespace station
