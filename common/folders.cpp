#include "common/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/statvfs.h>

namespace common {

QString ProgramFolderFromPath(const QString &folderIn)
{
    QString folder = folderIn;
    if (folder.endsWith("/.") )
        folder.chop(1);
    if (folder.endsWith("/") && folder.size() >= 2 && folder.at(folder.size() - 2) == '.'
        && (folder.size() == 2 || folder.at(folder.size() - 3) == '/'))
        folder.remove(folder.size() - 2, 2);   // trailing "/./" becomes "/"
    if (!folder.endsWith('/'))
        folder += '/';
    const int dot = folder.indexOf("/./");
    if (dot >= 0)
        folder.remove(dot, 2);
    int at = folder.indexOf("/Win32/Debug");
    if (at >= 0)
        folder.remove(at, QString("/Win32/Debug").size());
    at = folder.indexOf("/Win32/Release");
    if (at >= 0)
        folder.remove(at, QString("/Win32/Release").size());
    return folder;
}

QString ProgramFolderOf(const QString &executableFolder)
{
    const QString folder = ProgramFolderFromPath(executableFolder);
    // A build folder has the files beside the executables; an installed tree keeps them in
    // share/quellmark beside bin/, which may be read-only.
    if (QFileInfo(folder + "language").isDir())
        return folder;
    const QString shared = QDir::cleanPath(folder + "../share/quellmark") + "/";
    if (QFileInfo(shared + "language").isDir())
        return shared;
    return folder;
}

QString ProgramFolder(const QString &suffix)
{
    // Without an application object (command-line answers, tools) the kernel still knows
    // where the executable is.
    const QString exeDir = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath()
                               : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    return ProgramFolderOf(exeDir) + suffix;
}

static QString dataHome()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = QDir::homePath();
        if (home.isEmpty())
            return QString();
        base = home + "/.local/share";
    }
    return base;
}

QString AppDataFolder(const QString &name)
{
    const QString base = dataHome();
    if (base.isEmpty())
        return QString();
    const QString folder = base + "/" + name + "/";
    if (!QDir().mkpath(folder))
        return QString();
    return folder;
}

QString DataFilePath(const QString &fileName)
{
    const QString folder = AppDataFolder("Quellmark");
    if (folder.isEmpty())
        return QString();
    return folder + fileName;
}

QString CharToString(char c)
{
    return QString(QChar::fromLatin1(c));
}

qint64 FreeBytesOf(const QString &folder)
{
    struct statvfs info {};
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

} // namespace common
