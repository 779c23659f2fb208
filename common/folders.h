// Where the system's files live: the program folder (language files, definition file)
// and the per-user data folder (settings, record files, logs).
#pragma once
#include <QString>

namespace common {

// Program folder of the running executable (build-output folders removed) + suffix.
// Falls back to <exe>/../share/quellmark/ when the executable's folder has no language/.
QString ProgramFolder(const QString &suffix = QString());
// The same rule for an executable in `executableFolder`: that folder (build rule applied)
// when it holds language/ (a build folder), else ../share/quellmark/ beside it when that
// holds language/ (an installed tree), else the folder itself. Ends with "/".
QString ProgramFolderOf(const QString &executableFolder);
// The build-folder rule on a given folder path ("/" separators): a trailing "/./" is
// reduced, the first "/./" becomes "/", the first "/Win32/Debug" and "/Win32/Release"
// are removed (case-sensitive). Result ends with "/".
QString ProgramFolderFromPath(const QString &folder);
// $XDG_DATA_HOME (default ~/.local/share) + "/" + name + "/", created; empty on failure.
QString AppDataFolder(const QString &name);
// The data folder ("Quellmark") + file name; empty on failure. An empty name gives the folder.
QString DataFilePath(const QString &fileName);
QString CharToString(char c);
// Bytes an unprivileged program may still write on the file system that holds `folder`;
// -1 when it cannot be told.
qint64 FreeBytesOf(const QString &folder);

} // namespace common
