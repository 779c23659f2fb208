// Section work shared by the configuration tables: names of the device and value sections
// and erasing every section of a device or a net, stale ones included.
#pragma once
#include <QString>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

namespace settings_sections {

// The number after "<deviceSection>_VAL_" of a value section of that device, or 0 when
// `section` is no value section of it.
int ValueNumberOf(const QString &section, const QString &deviceSection);
// Erases the value sections of a device whose number is above `count`.
void EraseValueSectionsAbove(IniFile &ini, int net, int address, int count);
// Erases the device section and every value section of it.
void EraseDevice(IniFile &ini, int net, int address);
// Erases every device and value section of a net, listed or not (the net section stays).
void EraseNetDevices(IniFile &ini, int net);

}  // namespace settings_sections

} // namespace station_config
