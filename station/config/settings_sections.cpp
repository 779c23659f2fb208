/*
 * Finds and erases the sections of a device or a net by name prefix, comparing case-insensitively.
 * ValueNumberOf parses the number of a value section, so that EraseValueSectionsAbove can drop
 * those beyond a count. EraseDevice and EraseNetDevices are built on these.
 */
#include "station/config/settings_sections.h"

#include "common/ini_file.h"
#include "station/configuration.h"

#include "station/config/names.h"

namespace station_config {

namespace settings_sections {

int ValueNumberOf(const QString &section, const QString &deviceSection)
{
    const QString prefix = deviceSection + QStringLiteral("_VAL_");
    if (!section.startsWith(prefix, Qt::CaseInsensitive))
        return 0;
    const QString digits = section.mid(prefix.size());
    // No digits, or more than six, counts as no value section, which also keeps toInt within
    // range. For example "_VAL_12" gives 12, while "_VAL_" or "_VAL_1a" gives 0.
    if (digits.isEmpty() || digits.size() > 6)
        return 0;
    for (QChar c : digits) {
        if (c < '0' || c > '9')
            return 0;
    }
    return digits.toInt();
}

void EraseValueSectionsAbove(IniFile &ini, int net, int address, int count)
{
    const QString device = StationConfiguration::DeviceSectionName(net, address);
    for (const QString &section : ini.ReadSections()) {
        if (ValueNumberOf(section, device) > count)
            ini.EraseSection(section);
    }
}

void EraseDevice(IniFile &ini, int net, int address)
{
    // A count of 0 erases every value section numbered 1 or more, and then the device section.
    EraseValueSectionsAbove(ini, net, address, 0);
    ini.EraseSection(StationConfiguration::DeviceSectionName(net, address));
}

void EraseNetDevices(IniFile &ini, int net)
{
    // Value sections begin with their device section's name, as ValueNumberOf expects, so this
    // prefix catches them along with the device sections.
    const QString prefix = StationConfiguration::NetSectionName(net) + QStringLiteral("_DEV_");
    for (const QString &section : ini.ReadSections()) {
        if (section.startsWith(prefix, Qt::CaseInsensitive))
            ini.EraseSection(section);
    }
}

}  // namespace settings_sections

} // namespace station_config
