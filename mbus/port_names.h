// COM port numbers (COM1 to COM99, as the settings and the status bars show them) and the
// device files they stand for on this system.
#pragma once
#include <QString>

#include "mbus/names.h"

namespace common { class IniFile; }

namespace mbus {

constexpr int MinPortNumber = 1;
constexpr int MaxPortNumber = 99;

// The device of COM n without a mapping in section "Ports": /dev/ttyS<n-1>.
QString DefaultPortDevicePath(int comNumber);
// Device path of COM n: key n of section "Ports" in the given station settings, else
// /dev/ttyS<n-1>. Empty for a number outside 1..99, so such a port never opens.
QString PortDevicePath(const IniFile &settings, int comNumber);
// The same, reading the settings file at the given path (missing file: the defaults).
QString PortDevicePath(const QString &settingsFile, int comNumber);
// The station's own settings: "Tallymere.ini" in the data folder.
QString StationPortDevicePath(int comNumber);

} // namespace mbus
