#include "viewer/core/config_backup.h"
#include "common/backup_util.h"
#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"

#include <QtDebug>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

const char *const kExtension = "confd.zip";
const char *const kFilter = "Configuration Backup File|*.confd.zip";

// The result and, on a line of its own, why it failed or what the archive held that was
// not restored. A command the user cancelled shows nothing.
void showResult(bool ok, const QString &text, const BackupUtil &backup)
{
    if (!ok && backup.Cancelled())
        return;
    AppUi().messageBox(backup.ResultText(text), Translate("Result"), UiServices::Ok,
                       ok ? UiServices::Information : UiServices::Warning);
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
    showResult(ok, ok ? Translate("Backup was successful") : Translate("Creating backup failed"), backup);
    return ok;
}

bool RestoreViewerConfiguration(BackupUtil &backup, const std::function<bool()> &saveSettings)
{
    if (!CheckSevenZip(backup))
        return false;
    backup.SetOutputFolder(DataFilePath(QString()));
    backup.SetExtension(QString::fromLatin1(kExtension));
    backup.SetFilter(QString::fromLatin1(kFilter));
    // Only the viewer's settings are taken, no bigger than a settings file may be, and only
    // when they read back as settings: an archive can never replace the station's settings
    // or the record files, nor fill the disk while it is unpacked.
    backup.SetOnlyFiles({ViewerSettingsFileName()}, IniFile::MaxFileSize, BackupUtil::Content::Settings);
    // The settings are written only once the restore goes ahead: a restore that is
    // cancelled or refused leaves the file as it was.
    bool wentAhead = false;
    backup.BeforeReplacing = [&saveSettings, &wentAhead]() {
        wentAhead = true;
        saveFirst(saveSettings);
    };
    const bool ok = backup.Restore();
    backup.BeforeReplacing = nullptr;
    showResult(ok, ok ? Translate("Restore was successful") : Translate("Restoration failed"), backup);
    return ok || wentAhead;
}

} // namespace viewer_core
