// The station's configuration: nets, devices and values as read from "Tallymere.ini",
// the record and option settings, and the loader the readout runs before every run.
// The main window owns one StationConfiguration; the dialogs and the readout share it.
#pragma once
#include "station/date_texts.h"
#include "station/station_ui.h"
#include <QString>
#include <algorithm>
#include <vector>

#include "station/names.h"

namespace common { class IniFile; }

namespace station {

// One net: a serial port with its speed, retries and timing, and its device list.
struct TMBusNet {
    int NetNumber = 0;
    QString Name;
    int Port = 0;
    int Baudrate = 0;
    QString MBusDevices;
    int NKEToUD2Pause = 0;     // s
    int Repeat = 0;
    int CommandPause = 0;      // ms
    int TimeOut = 0;           // ms
    int WakeUpBytes = 0;
    bool Enabled = false;
};

// One meter of a net, by primary address (1 to 250) or by secondary address (501 to 999).
struct TMBusDevice {
    int MBusAddress = 0;
    QString Name;
    QString Type;
    QString SerialNumber;
    QString SecondaryMBusAddress;
    bool Enabled = false;
    bool ExtendedID = false;
    bool Answered = false;     // set by the readout for the current run, never stored
    bool ConfiguredValues = false;
    int MaxMBusFrames = 1;
    int NumberOfValues = 0;
};

// One configured variable of a device, paired with the device's records by position.
struct TMBusValue {
    QString Name;
    QString ValueText;         // last value read by the variables editor, never stored
    QString Unit;
    QString Multiplier;
    bool Enabled = false;
    QString VIF;
    QString DIF;
    QString Storage;
    QString Tariff;
    QString Function;
    QString Module;
};

class StationConfiguration {
public:
    static constexpr int MaxNets = 50;
    static constexpr int MaxDevices = 1000;
    static constexpr int MaxValues = 999;

    // Both may be null for now and set later; loading without settings fails.
    explicit StationConfiguration(IniFile *settings = nullptr, StationUi *ui = nullptr);

    // The settings object ("Tallymere.ini"); a configuration restore replaces it.
    void setSettings(IniFile *settings) { m_settings = settings; }
    IniFile *settings() const { return m_settings; }
    void setUi(StationUi *ui);

    // Tables: the first NetCount / DeviceCount / ValueCount entries are in use; entries
    // beyond and the fields of disabled entries keep what an earlier load left there.
    std::vector<TMBusNet> NetTable;
    int NetCount = 0;
    std::vector<TMBusDevice> DeviceTable;
    int DeviceCount = 0;
    std::vector<TMBusValue> ValueTable;
    int ValueCount = 0;
    // The entries in use that the tables hold (a count read from the file may exceed them).
    int UsedNetCount() const { return std::min(NetCount, static_cast<int>(NetTable.size())); }
    int UsedDeviceCount() const { return std::min(DeviceCount, static_cast<int>(DeviceTable.size())); }

    int NetIndex = 0;
    int DeviceIndex = 0;
    int ValueIndex = 0;
    int CurrentNetNumber = 0;
    int CurrentDeviceAddress = 0;

    // Settings kept by LoadConfiguration.
    WindowPlacement Window;
    bool Visible = true;
    bool EnableAlarms = false;
    int BusTimeOut = 500;
    int WakeUpCount = 0;
    QString OutputFile;
    QString ViewFile;
    bool Overwrite = false;
    bool IsPeriod = true;
    QString PeriodText;
    QString PointsText;
    RecordPointTable RecordPoints;
    int PointCount = 0;
    QString StartText;
    int HistoryDays = -1;
    bool ExtendedReadingMenu = false;
    QString NetsText;

    // Loaders: report by their result only; each hides the progress bar and empties the
    // message panel however it ends. LoadConfiguration places the window (section Window)
    // at its first load only, at start-up.
    bool LoadConfiguration();
    bool LoadDevices();    // current net
    bool LoadValues();     // current device

    // Writes Language of Options and the window placement, then the file; false when the
    // file cannot be written (the old file stays whole).
    bool SaveWindowSettings();

    // Fill the MBusAddress fields of DeviceTable / the NetNumber fields of NetTable.
    bool ParseAddressList(const QString &text);
    void ParseNetList(const QString &text);
    static bool IsValidListAddress(int address);

    // PointsText into RecordPoints and PointCount.
    void ParsePoints();

    // Section names of the current net, device and value: "NET_%03i",
    // "NET_%03i_DEV_%03i", "NET_%03i_DEV_%03i_VAL_%02i" (widths are minimum widths).
    QString NetSectionName() const;
    QString DeviceSectionName() const;
    QString ValueSectionName() const;
    static QString NetSectionName(int net);
    static QString DeviceSectionName(int net, int address);
    static QString ValueSectionName(int net, int address, int variableNumber);
    // "DEV_%03i" of CurrentDeviceAddress, the device panel of the status bar.
    QString DeviceStatusText() const;

    // The current entries; an index outside its table throws std::out_of_range.
    TMBusNet &CurrentNet();
    TMBusDevice &CurrentDevice();
    TMBusValue &CurrentValue();
    const TMBusNet &CurrentNet() const;
    const TMBusDevice &CurrentDevice() const;
    const TMBusValue &CurrentValue() const;
    QString CurrentNetName() const;
    QString CurrentDeviceName() const;
    QString CurrentValueName() const;
    QString CurrentValueUnit() const;
    bool CurrentValueEnabled() const;

private:
    QString recordFilePath(const QString &name) const;

    IniFile *m_settings = nullptr;
    StationUi *m_ui = nullptr;
    NullStationUi m_nullUi;
    bool m_windowPlaced = false;
};

} // namespace station
