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

bool BackupUtil::runArchiver(const QStringList &arguments)
{
    m_lastRun = RunProcess(SevenZipPath, arguments);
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

bool BackupUtil::moveExtractedFiles(const QString &fromFolder, const QString &toFolder)
{
    bool allMoved = true;
    const QFileInfoList entries =
        QDir(fromFolder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                       | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!isPlainFile(entry)) {
            qWarning().noquote() << "Restore skips" << Quote(entry.fileName());
            continue;
        }
        const QByteArray from = QFile::encodeName(entry.absoluteFilePath());
        const QByteArray to = QFile::encodeName(QDir(toFolder).filePath(entry.fileName()));
        // rename replaces an existing file in one step: a reader sees the old or the new
        // file, never half of one.
        if (std::rename(from.constData(), to.constData()) != 0) {
            qWarning().noquote() << "Cannot restore" << Quote(entry.fileName()) << ':'
                                 << std::strerror(errno);
            allMoved = false;
        }
    }
    return allMoved;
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
    if (!runArchiver(RestoreArguments(staging.path(), ArchivePath)))
        return false;
    return moveExtractedFiles(staging.path(), target);
}
