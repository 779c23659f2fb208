// A meter's variables taken from its answers: "Load from device" of the variables dialog
// (ReadFromDevice: port, SND_NKE or selection, REQ_UD2 frame by frame) and the searches'
// TakeDecodedValues (the answer a search has just received). Plain class on the bus object
// and the settings object; the variables dialog and the device searches call it.
#pragma once
#include "mbus/bus.h"
#include "mbus/transactions.h"
#include "station/configuration.h"

#include <QString>
#include <functional>
#include <vector>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

class SearchLog;

// The platform's general number text: up to 15 significant digits, the system's decimal
// separator, exponent form ("1E-6") when the decimal exponent is below -5 or at least 15.
QString GeneralNumberText(double value);

// One decoded record as a variable. With tariffSuffix, a record with a tariff gets "-T" and
// the tariff after its name, so that the tariffs of one quantity can be told apart.
TMBusValue ValueFromRecord(const TMBUSVelicina &record, bool tariffSuffix);

// A secondary address of 1 to 8 decimal digits with leading zeros to 8 ("123" gives
// "00000123"); empty for anything else. Two texts name one meter when these are equal.
QString NormalizedSecondaryAddress(const QString &text);

// The pauses of "Load from device"; the tests and the benchmark shorten them.
struct LoadTiming {
    int portSettleMs = 250;        // before the port is opened
    int conversionStepMs = 1000;   // one step of the net's NKEToUD2Pause (seconds)
};

class DeviceValueLoader {
public:
    DeviceValueLoader(TMBUS &bus, IniFile &settings);

    void setTiming(const LoadTiming &timing) { m_timing = timing; }
    // Panel 4 of the variables dialog.
    void setStatusSink(StatusSink sink) { m_status = std::move(sink); }
    // Each variable as it is read (index from 0); the dialog fills its grid row.
    void setRowSink(std::function<void(int index, const TMBusValue &value)> sink) { m_row = std::move(sink); }

    // ReadFromDevice: reads the variables of `device` of `net` from the meter and saves them
    // (marked configured). True only when at least one telegram decoded and, for a meter
    // reached by its secondary address, its identification is the address asked for;
    // otherwise the status shows why, nothing is saved and the stored variables stay.
    bool ReadFromDevice(const TMBusNet &net, const TMBusDevice &device);

    // TakeDecodedValues: the telegram in the bus object's buffer becomes the device's
    // variables (names without the tariff suffix), one search-log line per variable, saved
    // with the device's stored ConfiguredValues. False, and nothing saved, when the buffer
    // does not decode.
    bool TakeDecodedValues(int netNumber, int address, SearchLog *log);

    // The variables of the last successful call.
    const std::vector<TMBusValue> &values() const { return m_values; }
    // The last ReadFromDevice read the meter but could not save its variables.
    bool SaveFailed() const { return m_saveFailed; }

private:
    void show(const QString &text);
    bool openPort(const TMBusNet &net);

    TMBUS &m_bus;
    IniFile &m_settings;
    LoadTiming m_timing;
    StatusSink m_status;
    std::function<void(int, const TMBusValue &)> m_row;
    std::vector<TMBusValue> m_values;
    bool m_saveFailed = false;
};

// Clears what a decode fills from the telegram's header, so that an answer without those
// fields (fixed data, a broken frame) never shows the previous meter's type and maker.
void ClearMeterTexts(TMBUS &bus);

} // namespace station_config
