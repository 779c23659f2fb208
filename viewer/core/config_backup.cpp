#include "viewer/core/config_backup.h"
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

const char *const kExtension = "confd.zip";
const char *const kFilter = "Configuration Backup File|*.confd.zip";

void showResult(const QString &text)
{
    AppUi().messageBox(text, Translate("Result"), UiServices::Ok,
                       UiServices::Information);
}

void saveFirst(const std::function<bool()> &saveSettings)
{
    if (saveSettings && !saveSettings())
        qWarning() << "The viewer settings could not be written before the backup or restore";
}

}  // namespace

QString ViewerSettingsFileName()
{
    return QStringLiteral("Corvelle.ini");
}

bool CheckSevenZip(BackupUtil &backup)
{
    if (backup.FindSevenZip(QString()))
        return true;
    AppUi().messageBox(Translate("Cannot find 7-Zip backup tool"), Translate("Error"),
                       UiServices::Ok, UiServices::Error);
    return false;
}

bool BackupViewerConfiguration(BackupUtil &backup, const std::function<bool()> &saveSettings)
{
    if (!CheckSevenZip(backup))
        return false;
    saveFirst(saveSettings);
    backup.SetSource(DataFilePath(ViewerSettingsFileName()));
    backup.SetExtension(QString::fromLatin1(kExtension));
    backup.SetFilter(QString::fromLatin1(kFilter));
    const bool ok = backup.Backup();
    showResult(ok ? Translate("Backup was successful") : Translate("Creating backup failed"));
    return ok;
}

bool RestoreViewerConfiguration(BackupUtil &backup, const std::function<bool()> &saveSettings)
{
    if (!CheckSevenZip(backup))
        return false;
    saveFirst(saveSettings);
    const QString dataFolder = DataFilePath(QString());
    bool ok = false;
    // Unpacked on the data folder's file system, so the final step is a rename.
    QTemporaryDir unpacked(dataFolder + QStringLiteral(".confd-restore-XXXXXX"));
    if (!unpacked.isValid()) {
        qWarning().noquote() << "Cannot create a temporary folder in" << dataFolder;
    } else {
        backup.SetOutputFolder(unpacked.path() + QLatin1Char('/'));
        backup.SetExtension(QString::fromLatin1(kExtension));
        backup.SetFilter(QString::fromLatin1(kFilter));
        if (backup.Restore()) {
            const QString restored = QDir(unpacked.path()).filePath(ViewerSettingsFileName());
            const QFileInfo info(restored);
            if (!info.isFile() || info.isSymLink()) {
                qWarning().noquote() << "The archive holds no" << ViewerSettingsFileName();
            } else {
                const QByteArray from = QFile::encodeName(restored);
                const QByteArray to = QFile::encodeName(DataFilePath(ViewerSettingsFileName()));
                ok = std::rename(from.constData(), to.constData()) == 0;
                if (!ok)
                    qWarning().noquote() << "Cannot restore" << ViewerSettingsFileName() << ':'
                                         << std::strerror(errno);
            }
        }
    }
    showResult(ok ? Translate("Restore was successful") : Translate("Restoration failed"));
    return ok;
}
