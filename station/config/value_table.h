// The variables of one meter as the variables dialog and the device editor keep them: the
// value sections "NET_%03i_DEV_%03i_VAL_%02i" of "Tallymere.ini" of one device.
#pragma once
#include "station/configuration.h"

#include <QString>
#include <vector>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

class ValueRecordTable {
public:
    static constexpr int MaxValues = 999;

    // Whose sections are read and written.
    int NetNumber = 0;
    int DeviceAddress = 0;

    std::vector<TMBusValue> Values;   // the count is Values.size()
    bool ConfiguredFlag = false;      // key ConfiguredValues

    // Reads NumberOfValues (1) and ConfiguredValues (0) of the device section and every
    // value section. A count outside 0 to 999 is cut to that range and reported in
    // `report`; a non-integer Enabled reads as the default (enabled).
    bool LoadValues(const IniFile &ini, QString *report = nullptr);
    // Writes the count, ConfiguredFlag and every value section, erases the device's value
    // sections above the count (a stale one would be read as soon as the count grows),
    // then writes the file. False when the file could not be written.
    bool SaveValues(IniFile &ini) const;
    // The same in the settings object only, for operations that write the file once.
    void WriteValues(IniFile &ini) const;
    // Writes only the Enabled key of one variable, then the file.
    bool SaveEnabled(IniFile &ini, int index) const;

    // A multiplier must be a number from 1e-27 to 1e27 (point or comma).
    static bool MultiplierValid(const QString &text);
    // Why a multiplier text is refused ("Multiplier 0 is not a number from 1e-27 to 1e27");
    // empty for a valid one.
    static QString MultiplierRefusal(const QString &text);
    // Copies the edit fields into a variable. False, and nothing changes, for an invalid
    // multiplier or an index outside the table.
    bool ApplyEdits(int index, const QString &name, const QString &unit, const QString &multiplier,
                    bool enabled);
    // Enabled of the variables first to last (clamped to the table).
    void SetEnabled(int first, int last, bool on);

    QString DeviceSectionName() const;
    QString ValueSectionName(int index) const;   // of variable index (counted from 0)
};

} // namespace station_config
