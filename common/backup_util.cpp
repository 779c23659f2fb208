#include "common/backup_util.h"
#include "common/clock.h"
#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/regular_file.h"
#include "common/ui_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace common {

namespace {

const char *const kArchiverNames[] = {"7zz", "7z", "7za"};

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// "rw-r--r--" after the file type, as "ls -l" shows a mode.
bool isModeText(const QString &token)
{
    if (token.size() != 10)
        return false;
    for (qsizetype i = 1; i < token.size(); ++i) {
        if (!QStringLiteral("-rwxsStT").contains(token.at(i)))
            return false;
    }
    return true;
}

}  // namespace

BackupUtil::BackupUtil() = default;

QStringList BackupUtil::DefaultSearchFolders()
{
    QStringList folders = {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")};
    const QStringList pathFolders =
        qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : pathFolders) {
        // A relative PATH entry would make the archiver depend on the current folder.
        if (QDir::isAbsolutePath(folder) && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

bool BackupUtil::FindSevenZip(const QString &path)
{
    if (!path.isEmpty() && isExecutableFile(path)) {
        SevenZipPath = path;
        return true;
    }
    const QStringList folders = m_customFolders ? m_searchFolders : DefaultSearchFolders();
    for (const QString &folder : folders) {
        for (const char *name : kArchiverNames) {
            const QString candidate = QDir(folder).filePath(QString::fromLatin1(name));
            if (isExecutableFile(candidate)) {
                SevenZipPath = candidate;
                return true;
            }
        }
    }
    return false;
}

QString BackupUtil::Quote(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QStringList BackupUtil::BackupArguments(const QString &archive, const QStringList &sources)
{
    // "-tzip": without it 7-Zip's smaller builds write 7z format under a .zip name.
    // "--" ends the switches, so no name is ever read as one.
    return QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("--"), archive} + sources;
}

QStringList BackupUtil::RestoreArguments(const QString &folder, const QString &archive)
{
    return {QStringLiteral("e"), QStringLiteral("-y"), QStringLiteral("-tzip"),
            QStringLiteral("-o") + folder, QStringLiteral("--"), archive};
}

QStringList BackupUtil::ListArguments(const QString &archive)
{
    return {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-tzip"), QStringLiteral("--"), archive};
}

std::vector<BackupUtil::ArchiveEntry> BackupUtil::ParseListing(const QByteArray &output)
{
    std::vector<ArchiveEntry> entries;
    bool inEntries = false;
    ArchiveEntry *current = nullptr;
    for (QByteArray line : output.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!inEntries) {
            inEntries = line == "----------";
            continue;
        }
        if (line.isEmpty()) {
            current = nullptr;
            continue;
        }
        const qsizetype eq = line.indexOf(" = ");
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 3);
        if (key == "Path") {
            ArchiveEntry entry;
            entry.path = QString::fromUtf8(value);
            // 7-Zip lists a name as the archive stores it; bytes that are no UTF-8 become
            // U+FFFD here, a name under which the unpacked file could never be found.
            entry.utf8Name = entry.path.toUtf8() == value;
            entries.push_back(entry);
            current = &entries.back();
        } else if (current && key == "Size") {
            bool ok = false;
            const qint64 size = value.trimmed().toLongLong(&ok);
            current->size = ok ? size : -1;
        } else if (current && key == "Folder") {
            current->folder = value.trimmed() == "+";
        } else if (current && key == "Attributes") {
            current->attributes = QString::fromLatin1(value.trimmed());
        } else if (current && key == "Encrypted") {
            current->encrypted = value.trimmed() == "+";
        }
    }
    return entries;
}

// The listing gives Windows attribute letters, then for archives made on Unix the mode in
// hex and as "ls -l" shows it ("A -rw-r--r--", "D drwxr-xr-x", " lrwxrwxrwx",
// "V 01800000 0rw-------"). 7-Zip unpacks a named pipe or a device entry as an empty
// file, which would replace the file of that name with nothing.
bool BackupUtil::ArchiveEntry::plainFile() const
{
    if (folder)
        return false;
    const QStringList tokens = attributes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        if (isModeText(token)) {
            // The file type: "-" a regular file, "0" none given; d, l, p, c, b, s are not.
            if (QStringLiteral("dlpcbs").contains(token.at(0)))
                return false;
            continue;
        }
        bool hex = false;
        token.toUInt(&hex, 16);
        if (hex && token.size() == 8)
            continue;
        // Folder, device and reparse point (a Windows link) among the attribute letters.
        if (token.contains(QLatin1Char('D')) || token.contains(QLatin1Char('d')) || token.contains(QLatin1Char('L')))
            return false;
    }
    return true;
}

void BackupUtil::SetOnlyFiles(const QStringList &names, qint64 maxBytes, Content content)
{
    m_onlyFiles = names;
    m_onlyFilesMaxBytes = names.isEmpty() ? -1 : maxBytes;
    m_content = content;
}

bool BackupUtil::runArchiver(const QStringList &arguments, const ProcessOptions &options)
{
    ProcessOptions run = options;
    run.timeoutMs = TimeLimitMs;
    // The window keeps painting and its timers keep ticking; the caller holds what must
    // not start meanwhile (HoldControls).
    run.whileWaiting = []() { AppClock().processEvents(); };
    m_lastRun = RunProcess(SevenZipPath, arguments, run);
    if (m_lastRun.succeeded())
        return true;
    qWarning().noquote() << "Archiver failed:" << DescribeProcessRun(SevenZipPath, arguments, m_lastRun);
    if (!m_lastRun.output.isEmpty())
        qWarning().noquote() << QString::fromLocal8Bit(m_lastRun.output).trimmed();
    return false;
}

// The archiver's own words: among its banner and progress lines, 7-Zip writes each error
// or warning as a block of lines that starts with one holding "ERROR" or "WARNING" and ends
// at an empty line.
QString BackupUtil::archiverFailure() const
{
    if (!m_lastRun.started)
        return TranslateFormat("7-Zip cannot be started: %s", m_lastRun.errorText);
    if (m_lastRun.timedOut)
        return TranslateFormat("7-Zip did not end within %i seconds and was stopped", TimeLimitMs / 1000);
    if (m_lastRun.crashed)
        return TranslateFormat("7-Zip ended abnormally: %s", m_lastRun.errorText);
    QStringList said;
    bool inMessage = false;
    for (const QString &raw : QString::fromLocal8Bit(m_lastRun.output).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            inMessage = false;
            continue;
        }
        inMessage = inMessage || line.contains(QLatin1String("ERROR")) || line.contains(QLatin1String("WARNING"));
        if (inMessage && !line.startsWith(QLatin1String("---")) && !said.contains(line))
            said << line;
    }
    QString text = said.join(QLatin1Char(' '));
    if (text.size() > 300)
        text = text.left(300) + QStringLiteral("...");
    if (text.isEmpty())
        return TranslateFormat("7-Zip ended with exit code %i", m_lastRun.exitCode);
    return QStringLiteral("7-Zip: ") + text;
}

bool BackupUtil::fail(const QString &reason)
{
    m_failureReason = reason;
    qWarning().noquote() << reason;
    return false;
}

bool BackupUtil::cancel()
{
    m_cancelled = true;
    return false;
}

void BackupUtil::startCommand(const QString &leftOutHeading)
{
    m_failureReason.clear();
    m_cancelled = false;
    m_leftOut.clear();
    m_leftOutText.clear();
    m_leftOutHeading = leftOutHeading;
}

void BackupUtil::leaveOut(const QString &name, const QString &reason)
{
    m_leftOut << (reason.isEmpty() ? name : name + QStringLiteral(" (") + reason + QLatin1Char(')'));
    // A hostile archive may list thousands of entries; the result box names the first few.
    constexpr int kNamed = 8;
    QStringList named = m_leftOut.mid(0, kNamed);
    if (m_leftOut.size() > kNamed)
        named << TranslateFormat("%i more", static_cast<int>(m_leftOut.size() - kNamed));
    m_leftOutText = m_leftOutHeading + QStringLiteral(": ") + named.join(QStringLiteral(", "));
}

namespace {

bool isPattern(const QString &name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// A name of the archive's top level that a restore may take (the backups pack files
// without folders): no folder part, no hidden name, and no * or ? (the names after the
// archive are patterns to the archiver, so such a name would take other entries too).
bool takeableName(const QString &path)
{
    return !path.isEmpty() && !path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\'))
           && !path.startsWith(QLatin1Char('.')) && !isPattern(path);
}

QString megabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

class Hold {
public:
    explicit Hold(const std::function<void(bool)> &hold) : m_hold(hold)
    {
        if (m_hold)
            m_hold(true);
    }
    ~Hold()
    {
        if (m_hold)
            m_hold(false);
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    const std::function<void(bool)> &m_hold;
};

} // namespace

// Where both dialogs open: the folder of the archive chosen last, else the data folder.
// The working folder of an installed program is anywhere, often not writable.
QString BackupUtil::DialogFolder() const
{
    const QFileInfo last(ArchivePath);
    if (ArchivePath.contains(QLatin1Char('/')) && last.absoluteDir().exists())
        return last.absolutePath();
    return DataFilePath(QString());
}

namespace {

// What stands at a path, links followed.
enum class PathKind { Missing, RegularFile, Other };

PathKind pathKind(const QString &path, int *error = nullptr)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (error)
            *error = errno;
        return PathKind::Missing;
    }
    return S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

}  // namespace

// The archiver would wait for ever on a named pipe (it opens it to read and takes no
// notice of a request to stop), and a device is no file to keep. A mask is expanded here
// for the same reason: the archiver would open whatever it matches.
bool BackupUtil::backupSources(QStringList &sources)
{
    const QFileInfo source(SourcePath);
    if (!isPattern(source.fileName())) {
        if (pathKind(SourcePath) == PathKind::Other)
            return fail(NotRegularFileText(SourcePath));
        sources = {SourcePath};
        return true;
    }
    const QDir folder = source.absoluteDir();
    // Case-sensitive, hidden names included: the same files the archiver's own expansion
    // of the mask would take.
    const QStringList names = folder.entryList({source.fileName()},
                                               QDir::AllEntries | QDir::Hidden | QDir::System
                                                   | QDir::NoDotAndDotDot | QDir::CaseSensitive,
                                               QDir::Name);
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        int error = 0;
        switch (pathKind(path, &error)) {
        case PathKind::RegularFile:
            sources << path;
            break;
        case PathKind::Missing:
            leaveOut(name, QString::fromLocal8Bit(std::strerror(error)));
            break;
        case PathKind::Other:
            leaveOut(name, Translate("not a regular file"));
            break;
        }
    }
    if (!sources.isEmpty())
        return true;
    return fail(names.isEmpty() ? TranslateFormat("No file matches %s", SourcePath) : m_leftOutText);
}

QString BackupUtil::refusalOfArchive(const QString &path)
{
    return pathKind(path) == PathKind::Other ? NotRegularFileText(path) : QString();
}

bool BackupUtil::Backup()
{
    startCommand(Translate("Not backed up"));
    QStringList sources;
    if (!backupSources(sources))
        return false;
    const QString chosen = AppUi().saveFileName(QString(), DialogFolder(), Filter, DefaultExt, true);
    if (chosen.isEmpty())
        return cancel();
    // Renaming the new archive over a device or a named pipe would replace it.
    if (const QString refusal = refusalOfArchive(chosen); !refusal.isEmpty())
        return fail(refusal);
    ArchivePath = chosen;
    m_lastRun = ProcessResult();

    // "a" adds to an existing archive; the user confirmed replacing it, so the archive
    // is built under a new name and renamed over the old one only once it is complete.
    const QString partial = ArchivePath + QStringLiteral(".part");
    if (QFileInfo::exists(partial) && !QFile::remove(partial))
        return fail(TranslateFormat("Cannot replace %s", partial));
    const Hold hold(HoldControls);
    if (!runArchiver(BackupArguments(partial, sources))) {
        QFile::remove(partial);
        return fail(archiverFailure());
    }
    const QByteArray from = QFile::encodeName(partial);
    const QByteArray to = QFile::encodeName(ArchivePath);
    if (std::rename(from.constData(), to.constData()) != 0) {
        const QString reason = TranslateFormat("Cannot replace %s", ArchivePath) + QStringLiteral(": ")
                               + QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        return fail(reason);
    }
    return true;
}


// The archive is listed before anything is unpacked: an archive of a few megabytes can
// hold gigabytes, and a restore must never unpack, let alone replace, what another
// restore is for (the settings, the measured data, the logs) nor anything else.
bool BackupUtil::chooseEntries(std::vector<Taken> &taken, qint64 &unpackedBytes, qint64 &largest)
{
    ProcessOptions options;
    options.maxOutputBytes = 8 * 1024 * 1024;
    if (!runArchiver(ListArguments(ArchivePath), options))
        return fail(archiverFailure());
    if (m_lastRun.output.size() >= options.maxOutputBytes)
        return fail(Translate("The archive lists too many entries to be a backup"));
    const std::vector<ArchiveEntry> entries = ParseListing(m_lastRun.output);

    // Names with * or ? are patterns ("log*.txt"); the others are compared as they stand
    // (an output file may well be called "sum[1].csv").
    std::vector<QRegularExpression> patterns;
    for (const QString &name : m_onlyFiles) {
        patterns.emplace_back(isPattern(name) ? QRegularExpression::wildcardToRegularExpression(name) : QString(),
                              QRegularExpression::CaseInsensitiveOption);
    }
    auto wantedIndex = [&](const QString &path) -> qsizetype {
        if (m_onlyFiles.isEmpty())
            return takeableName(path) ? 0 : -1;
        for (qsizetype i = 0; i < m_onlyFiles.size(); ++i) {
            const QString &name = m_onlyFiles.at(i);
            if (isPattern(name) ? patterns[size_t(i)].match(path).hasMatch()
                                : name.compare(path, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    QHash<QString, int> nameCounts;
    for (const ArchiveEntry &entry : entries)
        ++nameCounts[entry.path.toCaseFolded()];

    unpackedBytes = 0;
    largest = 0;
    bool anyWanted = false;
    for (const ArchiveEntry &entry : entries) {
        // Without a list the archiver unpacks every entry, taken or not.
        if (m_onlyFiles.isEmpty() && !entry.folder) {
            unpackedBytes += std::max<qint64>(entry.size, 0);
            largest = std::max(largest, entry.size);
        }
        const qsizetype index = wantedIndex(entry.path);
        if (index < 0) {
            leaveOut(entry.path);
            continue;
        }
        anyWanted = true;
        QString refusal;
        if (!entry.utf8Name)
            refusal = Translate("the name is not valid UTF-8");
        else if (!takeableName(entry.path))
            refusal = Translate("not a name to restore");
        else if (!entry.plainFile())
            refusal = Translate("not a regular file");
        else if (nameCounts.value(entry.path.toCaseFolded()) > 1)
            refusal = Translate("more than once in the archive");
        else if (entry.encrypted)
            refusal = Translate("encrypted entries cannot be restored");
        else if (entry.size < 0)
            refusal = Translate("no size listed");
        else if (m_onlyFilesMaxBytes >= 0 && entry.size > m_onlyFilesMaxBytes)
            refusal = TranslateFormat("larger than %s", megabytes(m_onlyFilesMaxBytes));
        if (!refusal.isEmpty()) {
            leaveOut(entry.path, refusal);
            continue;
        }
        const bool asListed = m_onlyFiles.isEmpty() || isPattern(m_onlyFiles.at(index));
        taken.push_back(Taken{entry.path, asListed ? entry.path : m_onlyFiles.at(index)});
        if (!m_onlyFiles.isEmpty()) {
            unpackedBytes += entry.size;
            largest = std::max(largest, entry.size);
        }
    }
    if (!taken.empty())
        return true;
    if (!anyWanted && !m_onlyFiles.isEmpty())
        return fail(TranslateFormat("The archive holds no file to restore: %s", m_onlyFiles.join(QStringLiteral(", "))));
    return fail(m_leftOutText.isEmpty() ? Translate("The archive holds no file to restore") : m_leftOutText);
}

QString BackupUtil::refusalOfStaged(const QString &stagedPath) const
{
    struct stat info {};
    // The listing said a plain file; what the archiver made must be one, within the limit.
    if (::lstat(QFile::encodeName(stagedPath).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return Translate("not a regular file");
    if (m_onlyFilesMaxBytes >= 0 && static_cast<qint64>(info.st_size) > m_onlyFilesMaxBytes)
        return TranslateFormat("larger than %s", megabytes(m_onlyFilesMaxBytes));
    if (m_content != Content::Settings)
        return QString();
    if (info.st_size == 0)
        return Translate("the settings file is empty");
    const IniFile settings(stagedPath);
    if (settings.Unreadable())
        return Translate("not readable as settings") + QStringLiteral(": ") + settings.UnreadableReason();
    if (settings.ReadSections().isEmpty())
        return Translate("the settings file holds no settings");
    return QString();
}

bool BackupUtil::moveExtractedFiles(const std::vector<Taken> &taken, const QString &fromFolder,
                                    const QString &toFolder)
{
    // Every file is checked before the first one replaces anything.
    std::vector<const Taken *> accepted;
    for (const Taken &file : taken) {
        const QString refusal = refusalOfStaged(QDir(fromFolder).filePath(file.entry));
        if (refusal.isEmpty())
            accepted.push_back(&file);
        else
            leaveOut(file.entry, refusal);
    }
    if (accepted.empty())
        return fail(m_leftOutText);
    if (BeforeReplacing)
        BeforeReplacing();
    QString failure;
    for (const Taken *file : accepted) {
        const QByteArray from = QFile::encodeName(QDir(fromFolder).filePath(file->entry));
        const QByteArray to = QFile::encodeName(QDir(toFolder).filePath(file->stored));
        // rename replaces an existing file in one step: a reader sees the old or the new
        // file, never half of one.
        if (std::rename(from.constData(), to.constData()) != 0 && failure.isEmpty()) {
            failure = TranslateFormat("Cannot restore %s", file->stored) + QStringLiteral(": ")
                      + QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    return failure.isEmpty() || fail(failure);
}

// The restored files replace the old ones (whose room is then free again), and a copy
// the caller makes afterwards needs room of its own: on the staging's file system while
// the old copy still stands, or on its own file system.
bool BackupUtil::enoughSpace(const std::vector<Taken> &taken, const QString &target, const QString &staging,
                             qint64 unpackedBytes)
{
    auto freeOf = [this](const QString &folder) { return FreeSpace ? FreeSpace(folder) : FreeBytesOf(folder); };
    auto device = [](const QString &path) -> qint64 {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<qint64>(info.st_dev) : -1;
    };
    auto refuse = [this](qint64 needed, qint64 free, const QString &what) {
        QString text = Translate("Not enough free space");
        if (!what.isEmpty())
            text += QLatin1Char(' ') + what;
        return fail(text + QStringLiteral(": ") + TranslateFormat("%s needed", megabytes(needed)) + QStringLiteral(", ")
                    + TranslateFormat("%s free", megabytes(free)) + QStringLiteral(", ")
                    + TranslateFormat("%s kept free", megabytes(FreeSpaceMargin)));
    };
    const qint64 free = freeOf(staging);
    qint64 needed = unpackedBytes;
    const QString copyFolder = CopyAfterRestoreFolder;
    const bool copyBeside = !copyFolder.isEmpty() && device(copyFolder) == device(staging);
    if (copyBeside) {
        qint64 replaced = 0;
        for (const Taken &file : taken) {
            struct stat info {};
            const QByteArray old = QFile::encodeName(QDir(target).filePath(file.stored));
            if (::stat(old.constData(), &info) == 0 && S_ISREG(info.st_mode))
                replaced += static_cast<qint64>(info.st_size);
        }
        needed += std::max<qint64>(0, unpackedBytes - replaced);
    }
    if (free >= 0 && needed > free - FreeSpaceMargin)
        return refuse(needed, free, copyBeside ? Translate("for the restore and the view file") : QString());
    if (!copyFolder.isEmpty() && !copyBeside) {
        const qint64 copyFree = freeOf(copyFolder);
        if (copyFree >= 0 && unpackedBytes > copyFree - FreeSpaceMargin)
            return refuse(unpackedBytes, copyFree, TranslateFormat("for the view file in %s", copyFolder));
    }
    return true;
}

bool BackupUtil::Restore()
{
    startCommand(Translate("Not restored from the archive"));
    const QString chosen = AppUi().openFileName(QString(), DialogFolder(), Filter, DefaultExt);
    if (chosen.isEmpty())
        return cancel();
    // 7-Zip opens a named pipe to read it and waits for a writer without end.
    if (const QString refusal = refusalOfArchive(chosen); !refusal.isEmpty())
        return fail(refusal);
    ArchivePath = chosen;
    m_lastRun = ProcessResult();
    if (AppUi().messageBox(TranslateCStr("The existing files will overwritten. Are you sure?"),
                           TranslateCStr("Warning"), UiServices::YesNo, UiServices::Warning)
        != UiServices::AnswerYes)
        return cancel();
    // The answer may have taken a while: the archive is what it is now.
    if (const QString refusal = refusalOfArchive(chosen); !refusal.isEmpty())
        return fail(refusal);

    QString target = OutputFolder;
    while (target.size() > 1 && target.endsWith(QLatin1Char('/')))
        target.chop(1);
    if (!QFileInfo(target).isDir())
        return fail(TranslateFormat("The folder to restore into is missing: %s", target));
    // Unpacked beside the files it replaces (same file system, so the moves are renames);
    // a failed or partial extraction never touches the folder's own files.
    QTemporaryDir staging(target + QStringLiteral("/.restore-XXXXXX"));
    if (!staging.isValid())
        return fail(TranslateFormat("Cannot create a temporary folder in %s", target));
    const Hold hold(HoldControls);
    std::vector<Taken> taken;
    qint64 unpackedBytes = 0;
    qint64 largest = 0;
    if (!chooseEntries(taken, unpackedBytes, largest))
        return false;
    // Record files reach gigabytes: a fixed limit does not fit them, the free space does.
    if (!enoughSpace(taken, target, staging.path(), unpackedBytes))
        return false;
    QStringList arguments = RestoreArguments(staging.path(), ArchivePath);
    if (!m_onlyFiles.isEmpty()) {
        for (const Taken &file : taken)
            arguments << file.entry;
    }
    // Should the listing have lied about a size, the kernel stops the file one byte past
    // the largest size listed and the check before the move leaves it behind. The limit
    // guards against gigabytes: below a megabyte it would only stop the archiver's own
    // small files.
    ProcessOptions options;
    options.maxFileBytes = std::max<qint64>(largest, 1 << 20) + 1;
    if (!runArchiver(arguments, options))
        return fail(archiverFailure());
    return moveExtractedFiles(taken, staging.path(), target);
}

} // namespace common
