#include "common/backup_util.h"
#include "common/folders.h"
#include "common/lang.h"
#include "common/ui_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtDebug>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char *const kArchiverNames[] = {"7zz", "7z", "7za"};

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Names that 7-Zip may produce but that must never land in the data folder: folders,
// links (they could point anywhere) and hidden names.
bool isPlainFile(const QFileInfo &info)
{
    const QString name = info.fileName();
    return info.isFile() && !info.isSymLink() && !name.isEmpty() && !name.startsWith('.')
        && !name.contains('/') && !name.contains('\\');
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

QStringList BackupUtil::BackupArguments(const QString &archive, const QString &source)
{
    // "-tzip": without it 7-Zip's smaller builds write 7z format under a .zip name.
    // "--" ends the switches, so no name is ever read as one.
    return {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("--"), archive, source};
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
            entries.push_back(ArchiveEntry{QString::fromUtf8(value), -1, false});
            current = &entries.back();
        } else if (current && key == "Size") {
            bool ok = false;
            const qint64 size = value.trimmed().toLongLong(&ok);
            current->size = ok ? size : -1;
        } else if (current && key == "Folder") {
            current->folder = value.trimmed() == "+";
        }
    }
    return entries;
}

void BackupUtil::SetOnlyFiles(const QStringList &names, qint64 maxBytes)
{
    m_onlyFiles = names;
    m_onlyFilesMaxBytes = names.isEmpty() ? -1 : maxBytes;
}

bool BackupUtil::runArchiver(const QStringList &arguments, const ProcessOptions &options)
{
    m_lastRun = RunProcess(SevenZipPath, arguments, options);
    if (m_lastRun.succeeded())
        return true;
    qWarning().noquote() << "Archiver failed:" << DescribeProcessRun(SevenZipPath, arguments, m_lastRun);
    if (!m_lastRun.output.isEmpty())
        qWarning().noquote() << QString::fromLocal8Bit(m_lastRun.output).trimmed();
    return false;
}

namespace {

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

bool BackupUtil::Backup()
{
    // The archiver would wait for ever on a named pipe (it opens it to read and takes no
    // notice of a request to stop), and a device is no file to keep.
    const QFileInfo source(SourcePath);
    if (source.exists() && !source.isFile()) {
        qWarning().noquote() << "Backup refuses" << Quote(SourcePath) << ": not a regular file";
        return false;
    }
    const QString chosen = AppUi().saveFileName(QString(), DialogFolder(), Filter, DefaultExt, true);
    if (chosen.isEmpty())
        return false;
    ArchivePath = chosen;
    m_lastRun = ProcessResult();

    // "a" adds to an existing archive; the user confirmed replacing it, so the archive
    // is built under a new name and renamed over the old one only once it is complete.
    const QString partial = ArchivePath + QStringLiteral(".part");
    if (QFileInfo::exists(partial) && !QFile::remove(partial)) {
        qWarning().noquote() << "Cannot remove" << Quote(partial);
        return false;
    }
    const Hold hold(HoldControls);
    if (!runArchiver(BackupArguments(partial, SourcePath))) {
        QFile::remove(partial);
        return false;
    }
    const QByteArray from = QFile::encodeName(partial);
    const QByteArray to = QFile::encodeName(ArchivePath);
    if (std::rename(from.constData(), to.constData()) != 0) {
        qWarning().noquote() << "Cannot replace" << Quote(ArchivePath) << ':' << std::strerror(errno);
        QFile::remove(partial);
        return false;
    }
    return true;
}

// The archive is listed before anything is unpacked: an archive of a few megabytes can
// hold gigabytes, and a configuration restore must never unpack, let alone replace, the
// measured data or the logs that the archive may hold beside the settings.
bool BackupUtil::chooseEntries(QStringList &paths)
{
    ProcessOptions options;
    options.maxOutputBytes = 8 * 1024 * 1024;
    if (!runArchiver(ListArguments(ArchivePath), options))
        return false;
    if (m_lastRun.output.size() >= options.maxOutputBytes) {
        qWarning().noquote() << "The archive lists too many entries to be a configuration backup:" << ArchivePath;
        return false;
    }
    const std::vector<ArchiveEntry> entries = ParseListing(m_lastRun.output);
    for (const QString &name : m_onlyFiles) {
        const ArchiveEntry *found = nullptr;
        for (const ArchiveEntry &entry : entries) {
            if (entry.folder || entry.path.section(QLatin1Char('/'), -1).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (found) {
                qWarning().noquote() << "The archive holds more than one" << Quote(name);
                return false;
            }
            found = &entry;
        }
        if (!found)
            continue;
        if (found->size < 0 || found->size > m_onlyFilesMaxBytes) {
            qWarning().noquote() << "Restore refuses" << Quote(found->path) << "of" << found->size
                                 << "bytes, more than" << m_onlyFilesMaxBytes;
            return false;
        }
        // The names after the archive are patterns to the archiver: one with a wildcard
        // character would take other entries too.
        if (found->path.contains(QLatin1Char('*')) || found->path.contains(QLatin1Char('?'))) {
            qWarning().noquote() << "Restore refuses the name" << Quote(found->path);
            return false;
        }
        paths << found->path;
    }
    if (paths.isEmpty()) {
        qWarning().noquote() << "The archive holds none of" << m_onlyFiles.join(QStringLiteral(", "));
        return false;
    }
    return true;
}

bool BackupUtil::moveExtractedFiles(const QString &fromFolder, const QString &toFolder)
{
    bool allMoved = true;
    int moved = 0;
    const QFileInfoList entries =
        QDir(fromFolder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                       | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!isPlainFile(entry)) {
            qWarning().noquote() << "Restore skips" << Quote(entry.fileName());
            continue;
        }
        QString name = entry.fileName();
        if (!m_onlyFiles.isEmpty()) {
            qsizetype wanted = -1;
            for (qsizetype i = 0; i < m_onlyFiles.size() && wanted < 0; ++i) {
                if (m_onlyFiles.at(i).compare(name, Qt::CaseInsensitive) == 0)
                    wanted = i;
            }
            if (wanted < 0 || entry.size() > m_onlyFilesMaxBytes) {
                qWarning().noquote() << "Restore skips" << Quote(entry.fileName());
                continue;
            }
            name = m_onlyFiles.at(wanted);
        }
        const QByteArray from = QFile::encodeName(entry.absoluteFilePath());
        const QByteArray to = QFile::encodeName(QDir(toFolder).filePath(name));
        // rename replaces an existing file in one step: a reader sees the old or the new
        // file, never half of one.
        if (std::rename(from.constData(), to.constData()) != 0) {
            qWarning().noquote() << "Cannot restore" << Quote(entry.fileName()) << ':'
                                 << std::strerror(errno);
            allMoved = false;
        } else {
            ++moved;
        }
    }
    return allMoved && (m_onlyFiles.isEmpty() || moved > 0);
}

bool BackupUtil::Restore()
{
    const QString chosen = AppUi().openFileName(QString(), DialogFolder(), Filter, DefaultExt);
    if (chosen.isEmpty())
        return false;
    ArchivePath = chosen;
    m_lastRun = ProcessResult();
    if (AppUi().messageBox(TranslateCStr("The existing files will overwritten. Are you sure?"),
                           TranslateCStr("Warning"), UiServices::YesNo, UiServices::Warning)
        != UiServices::AnswerYes)
        return false;

    QString target = OutputFolder;
    while (target.size() > 1 && target.endsWith(QLatin1Char('/')))
        target.chop(1);
    if (!QFileInfo(target).isDir()) {
        qWarning().noquote() << "Restore folder missing:" << Quote(target);
        return false;
    }
    // Unpacked beside the files it replaces (same file system, so the moves are renames);
    // a failed or partial extraction never touches the folder's own files.
    QTemporaryDir staging(target + QStringLiteral("/.restore-XXXXXX"));
    if (!staging.isValid()) {
        qWarning().noquote() << "Cannot create a temporary folder in" << Quote(target);
        return false;
    }
    const Hold hold(HoldControls);
    QStringList arguments = RestoreArguments(staging.path(), ArchivePath);
    ProcessOptions options;
    if (!m_onlyFiles.isEmpty()) {
        QStringList paths;
        if (!chooseEntries(paths))
            return false;
        arguments << paths;
        // Should the listing have lied about a size, the kernel stops the file one byte
        // past the limit and the move below leaves it behind.
        options.maxFileBytes = m_onlyFilesMaxBytes + 1;
    }
    if (!runArchiver(arguments, options))
        return false;
    return moveExtractedFiles(staging.path(), target);
}
