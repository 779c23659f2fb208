// Names of nets and devices taken from the station's settings file "Tallymere.ini" into
// the viewer's name overrides, and the renaming of one tree item. Plain logic; the main
// window asks the questions and reloads the tree.
#pragma once
#include <QString>
#include <functional>
#include <optional>

#include "viewer/core/names.h"

namespace common {
class IniFile;
class UiServices;
}

namespace viewer_core {

struct NameImportResult {
    bool opened = false;   // false: the station file is missing or unreadable
    int nets = 0;
    int devices = 0;
};

// Copies `Name` of every "NET_%03i" section (nets 0 to 999) into section `Nets` and of
// every "NET_%03i_DEV_%03i" section (addresses 1-250 and 501-999) into `Devices` of the
// viewer's settings, in memory. A net without a name is skipped with its devices. The
// station file is only read. `status` sees each imported name.
NameImportResult ImportStationNames(const QString &stationFile, IniFile &viewerSettings,
                                    const std::function<void(const QString &name)> &status = nullptr);

// What a tree item is, for renaming.
enum class TreeNodeKind { Project, Net, Device, Variable };

// Section, key and prompt source text of an item's name override.
struct RenameTarget {
    QString section;
    QString key;
    QString prompt;   // translated
};
RenameTarget RenameTargetFor(TreeNodeKind kind, int net, int device, int variable);

// The input box of a rename. Nothing (no change at all) when the user cancels or leaves
// the name empty; line breaks become blanks, since a name is one line of the settings file.
std::optional<QString> AskNewName(UiServices &ui, const QString &prompt, const QString &current);

} // namespace viewer_core
