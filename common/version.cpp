/*
 * Turns a dotted build version into "major.minor.release", empty when the version macro is
 * undefined or a part is no number.
 */
#include "common/version.h"

#include <QStringList>

namespace common {

QString VersionTextFrom(const QString &fullVersion)
{
    const QStringList parts = fullVersion.split('.');
    if (parts.size() < 3)
        return QString();
    bool ok1 = false, ok2 = false, ok3 = false;
    const int major = parts[0].toInt(&ok1);
    const int minor = parts[1].toInt(&ok2);
    const int release = parts[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return QString();
    // Rebuilt from the numbers, so "2.01.3" gives "2.1.3".
    return QString("%1.%2.%3").arg(major).arg(minor).arg(release);
}

QString FileVersionText()
{
#ifdef QUELLMARK_VERSION
    return VersionTextFrom(QStringLiteral(QUELLMARK_VERSION));
#else
    return QString();
#endif
}

} // namespace common
