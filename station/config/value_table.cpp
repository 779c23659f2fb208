/*
 * Loads, edits and stores a device's value records in the settings. LoadValues reads
 * NumberOfValues and one section per value. WriteValues writes them back and erases numbered
 * sections beyond the count, and the Save methods write and then update the file. Record i
 * (0-based) lives in the section numbered i+1. ApplyEdits and SetEnabled change only memory, and
 * an edit is taken only when its multiplier parses to a number from 1e-27 to 1e27.
 */
#include "station/config/value_table.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "station/config/settings_sections.h"
#include "station/value_format.h"

#include <algorithm>

#include "station/config/names.h"

namespace station_config {

QString ValueRecordTable::DeviceSectionName() const
{
    return StationConfiguration::DeviceSectionName(NetNumber, DeviceAddress);
}

QString ValueRecordTable::ValueSectionName(int index) const
{
    return StationConfiguration::ValueSectionName(NetNumber, DeviceAddress, index + 1);
}

bool ValueRecordTable::LoadValues(const IniFile &ini, QString *report)
{
    const QString device = DeviceSectionName();
    // A missing NumberOfValues means one value. A stored count outside 0..MaxValues is clamped and
    // reported; for example, stored -2 becomes 0 with "...: NumberOfValues -2 -> 0". Otherwise
    // `report` is left untouched.
    const int stored = ini.ReadInteger(device, QStringLiteral("NumberOfValues"), 1);
    const int count = std::clamp(stored, 0, MaxValues);
    if (count != stored && report)
        *report = device + QStringLiteral(": NumberOfValues ") + QString::number(stored) + QStringLiteral(" -> ")
                  + QString::number(count);
    ConfiguredFlag = ini.ReadBool(device, QStringLiteral("ConfiguredValues"), false);
    // assign resets every record before reading, so nothing from an earlier load survives. Missing
    // keys read as Enabled 1, Unit "-", Multiplier "1" and otherwise empty.
    Values.assign(static_cast<size_t>(count), TMBusValue());
    for (int i = 0; i < count; ++i) {
        const QString section = ValueSectionName(i);
        TMBusValue &value = Values[static_cast<size_t>(i)];
        value.Name = ini.ReadString(section, QStringLiteral("Name"), QString());
        value.Enabled = ini.ReadInteger(section, QStringLiteral("Enabled"), 1) != 0;
        value.Unit = ini.ReadString(section, QStringLiteral("Unit"), QStringLiteral("-"));
        value.Multiplier = ini.ReadString(section, QStringLiteral("Multiplier"), QStringLiteral("1"));
        value.Function = ini.ReadString(section, QStringLiteral("Function"), QString());
        value.VIF = ini.ReadString(section, QStringLiteral("VIF"), QString());
        value.DIF = ini.ReadString(section, QStringLiteral("DIF"), QString());
        value.Storage = ini.ReadString(section, QStringLiteral("Storage"), QString());
        value.Tariff = ini.ReadString(section, QStringLiteral("Tariff"), QString());
        value.Module = ini.ReadString(section, QStringLiteral("Module"), QString());
    }
    // Loading reports no failure: missing keys take their defaults.
    return true;
}

void ValueRecordTable::WriteValues(IniFile &ini) const
{
    const QString device = DeviceSectionName();
    // Records beyond MaxValues are neither counted nor written.
    const int count = static_cast<int>(std::min<size_t>(Values.size(), MaxValues));
    ini.WriteInteger(device, QStringLiteral("NumberOfValues"), count);
    ini.WriteBool(device, QStringLiteral("ConfiguredValues"), ConfiguredFlag);
    for (int i = 0; i < count; ++i) {
        const QString section = ValueSectionName(i);
        const TMBusValue &value = Values[static_cast<size_t>(i)];
        ini.WriteString(section, QStringLiteral("Name"), value.Name);
        ini.WriteInteger(section, QStringLiteral("Enabled"), value.Enabled ? 1 : 0);
        ini.WriteString(section, QStringLiteral("Unit"), value.Unit);
        ini.WriteString(section, QStringLiteral("Multiplier"), value.Multiplier);
        ini.WriteString(section, QStringLiteral("Function"), value.Function);
        ini.WriteString(section, QStringLiteral("VIF"), value.VIF);
        ini.WriteString(section, QStringLiteral("DIF"), value.DIF);
        ini.WriteString(section, QStringLiteral("Storage"), value.Storage);
        ini.WriteString(section, QStringLiteral("Tariff"), value.Tariff);
        ini.WriteString(section, QStringLiteral("Module"), value.Module);
    }
    // Erasing above the written count drops stale sections. For example, shrinking from 5 values
    // to 3 removes the sections numbered 4 and 5.
    settings_sections::EraseValueSectionsAbove(ini, NetNumber, DeviceAddress, count);
}

bool ValueRecordTable::SaveValues(IniFile &ini) const
{
    WriteValues(ini);
    // WriteValues changes only the settings object; the result here is that of updating the file.
    return ini.UpdateFile();
}

bool ValueRecordTable::SaveEnabled(IniFile &ini, int index) const
{
    // An index outside the table returns false without writing anything.
    if (index < 0 || index >= static_cast<int>(Values.size()))
        return false;
    ini.WriteInteger(ValueSectionName(index), QStringLiteral("Enabled"),
                     Values[static_cast<size_t>(index)].Enabled ? 1 : 0);
    return ini.UpdateFile();
}

bool ValueRecordTable::MultiplierValid(const QString &text)
{
    double value = 0;
    if (!ParseFloatText(text, value))
        return false;
    // The range is inclusive at both ends, so a text that parses to 0 or a negative number is
    // refused, as is one that does not parse.
    return value >= 1e-27 && value <= 1e27;
}

QString ValueRecordTable::MultiplierRefusal(const QString &text)
{
    if (MultiplierValid(text))
        return QString();
    // The refused text is shown in quotes, so an empty or blank entry is still visible in the
    // message.
    return TranslateFormat("Multiplier %s is not a number from 1e-27 to 1e27", QLatin1Char('"') + text + QLatin1Char('"'));
}

bool ValueRecordTable::ApplyEdits(int index, const QString &name, const QString &unit,
                                  const QString &multiplier, bool enabled)
{
    // All checks come before any field is assigned, so a refused edit leaves the record unchanged.
    if (index < 0 || index >= static_cast<int>(Values.size()) || !MultiplierValid(multiplier))
        return false;
    TMBusValue &value = Values[static_cast<size_t>(index)];
    value.Name = name;
    value.Unit = unit;
    value.Multiplier = multiplier;
    value.Enabled = enabled;
    return true;
}

void ValueRecordTable::SetEnabled(int first, int last, bool on)
{
    const int count = static_cast<int>(Values.size());
    // The range is clipped to the existing records, and first > last changes nothing. For example,
    // first -3 and last 10 with 4 records sets indices 0 to 3.
    for (int i = std::max(0, first); i <= last && i < count; ++i)
        Values[static_cast<size_t>(i)].Enabled = on;
}

} // namespace station_config
