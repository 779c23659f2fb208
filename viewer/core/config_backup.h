// Backup and restore of the viewer's settings file "Corvelle.ini" through 7-Zip
// ("*.confd.zip"), with the result shown as the menu commands show it.
#pragma once
#include <QString>
#include <functional>

#include "viewer/core/names.h"

namespace common { class BackupUtil; }

namespace viewer_core {

// The settings file's name in the data folder and in the archive.
QString ViewerSettingsFileName();

// Writes the settings (saveSettings), then packs "Corvelle.ini" of the data folder into
// the archive the user names. Shows "Cannot find 7-Zip backup tool" or the result. True
// when the archive was written.
bool BackupViewerConfiguration(BackupUtil &backup, const std::function<bool()> &saveSettings);

// Lists the archive the user picks and unpacks only "Corvelle.ini" from it, through a
// temporary folder, refused when larger than a settings file may be: an archive can never
// replace the station's settings or the record files. The settings are written
// (saveSettings) only when the restore goes ahead, just before the restored file replaces
// them. Shows the result (nothing after a cancel). True when the restore went ahead;
// the caller then reads its settings, tools and data again (also after a failure at the
// end: the file on disk is what counts). False when nothing was changed.
bool RestoreViewerConfiguration(BackupUtil &backup, const std::function<bool()> &saveSettings);

// Whether 7-Zip is there; shows "Cannot find 7-Zip backup tool" when not.
bool CheckSevenZip(BackupUtil &backup);

} // namespace viewer_core
