// The program version shown in the first line of the reading and search logs.
#pragma once
#include <QString>

namespace common {

// "major.minor.release" of the build; the fourth number is never shown.
QString FileVersionText();
QString VersionTextFrom(const QString &fullVersion);

} // namespace common
