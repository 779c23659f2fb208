/*
 * Maps a COM number to its device file: a non-blank key of section "Ports" in the station settings
 * wins, else the default serial device.
 */
#include "mbus/port_names.h"

#include "common/folders.h"
#include "common/ini_file.h"

#include "mbus/names.h"

namespace mbus {

QString DefaultPortDevicePath(int comNumber)
{
    // Counts from zero, so COM1 gives /dev/ttyS0 and COM99 gives /dev/ttyS98.
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

QString PortDevicePath(const IniFile &settings, int comNumber)
{
    if (comNumber < MinPortNumber || comNumber > MaxPortNumber)
        return QString();
    const QString mapped =
        settings.ReadString(QStringLiteral("Ports"), QString::number(comNumber), QString()).trimmed();
    // A key holding only blanks is trimmed to empty, so it falls back to the default.
    if (!mapped.isEmpty())
        return mapped;
    return DefaultPortDevicePath(comNumber);
}

QString PortDevicePath(const QString &settingsFile, int comNumber)
{
    if (settingsFile.isEmpty())
        return PortDevicePath(IniFile(), comNumber);
    return PortDevicePath(IniFile(settingsFile), comNumber);
}

QString StationPortDevicePath(int comNumber)
{
    return PortDevicePath(DataFilePath(QStringLiteral("Tallymere.ini")), comNumber);
}

} // namespace mbus
