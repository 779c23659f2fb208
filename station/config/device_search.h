// What the three device searches share: the net and bus settings, the device table they
// fill, the search log, the common start (log, port), the internal-address helpers, the
// identity and values of a found meter, Stop and the control switching. The primary,
// wildcard and known-secondary searches derive from it; the device dialog runs them and
// the search benchmark drives them without a window.
#pragma once
#include "mbus/bus.h"
#include "mbus/transactions.h"
#include "station/config/device_table.h"
#include "station/config/load_from_device.h"
#include "station/config/search_log.h"
#include "station/config/search_ui.h"
#include "station/configuration.h"

#include <QString>
#include <vector>

#include "station/config/names.h"

namespace common { class IniFile; }

namespace station_config {

// Pauses and time-outs of the searches. The defaults are the ones the meters need; tests
// and the benchmark scale them.
struct SearchTiming {
    int portSettleMs = 250;          // before the port is opened
    int conversionStepMs = 1000;     // one second of the net's NKEToUD2Pause
    int foundPauseMs = 100;          // after a meter's values were taken or it was shown
    // Wildcard walk.
    int probeTimeOutMs = 1600;       // answer to a selection and to every REQ_UD2 try
    int probePauseMs = 600;          // after each selection probe
    int tryPauseMs = 20;             // before each REQ_UD2 try
    int collisionPauseMs = 3400;     // lets colliding meters fall silent again
    int meterFoundPauseMs = 400;     // after a meter found alone
    int probeTries = 10;             // REQ_UD2 tries per answered probe

    // Every pause and time-out times factor (tries unchanged).
    SearchTiming scaled(double factor) const;
};

class DeviceSearch {
public:
    static constexpr int MaxNetDevices = 250;
    static constexpr int FirstInternalAddress = 501;
    static constexpr int LastInternalAddress = 999;

    DeviceSearch(TMBUS &bus, IniFile &settings, SearchUi &ui, const TMBusNet &net);
    virtual ~DeviceSearch();
    DeviceSearch(const DeviceSearch &) = delete;
    DeviceSearch &operator=(const DeviceSearch &) = delete;

    void setTiming(const SearchTiming &timing) { m_timing = timing; }
    const SearchTiming &timing() const { return m_timing; }

    // buttonStopClick (also Esc and the dialog's close button while a search runs).
    void requestStop();
    bool stopRequested() const { return m_stop; }
    bool isRunning() const { return m_running; }

    // The net as the search leaves it (the primary search replaces its MBusDevices).
    const TMBusNet &net() const { return m_net; }

    // The device table of the net, as the device dialog keeps it.
    DeviceRecordTable &table() { return m_table; }
    const std::vector<TMBusDevice> &devices() const { return m_table.Devices; }
    int RecordCount() const { return static_cast<int>(m_table.Devices.size()); }
    int CurrentIndex = 0;
    int NextInternalAddress = 0;

    // The table from and to the settings object. A device list that cannot be read is
    // never written back (LoadDevices false).
    bool LoadDevices();
    bool SaveDevices();
    bool WriteDeviceListText(const QString &text);

    // Next internal address := the smallest number >= max(start, 501) that no device of the
    // table uses; true when it is at most 999.
    bool FreeInternalAddress(int start);
    // The internal address (501 to 999) whose device section of this net holds this
    // secondary address, or 0. Addresses are compared as 8-digit numbers.
    int InternalAddressOfSecondary(const QString &secondary) const;
    // True when a device of the table has this secondary address (compared as 8 digits).
    bool IsSecondaryListed(const QString &secondary) const;
    // The first device of the table with this secondary address, or null.
    const TMBusDevice *ListingDevice(const QString &secondary) const;
    // That device for the operator: "Heat meter (DEV_502)", or "DEV_502" without a name.
    static QString DeviceText(const TMBusDevice &device);
    bool HasConfiguredValues() const;      // the current device's stored flag
    void ReadConfiguredValues();           // the current device's ConfiguredValues := it
    // The answer still held in the bus object becomes the current device's variables.
    bool TakeDeviceValues();
    // Applies SearchControlsFor to the dialog.
    SearchControls EnableSearchControls(bool enable);

    SearchLog &log() { return m_log; }

protected:
    // Log, net panels, pause, bus timing, port. False (log closed, message shown) when the
    // port cannot be opened.
    bool CommonStart(SearchLog::Kind kind);
    // Type, serial number, secondary address, values (asking about configured values),
    // name of the current device. Returns true when its values were taken.
    bool TakeIdentity(bool yesToAllAllowed, bool &yesToAll);
    // Identity fields only (also used by the known-secondary search).
    void TakeIdentityTexts();
    void FinishIdentity();
    TransactionSettings transactionSettings();
    void status(const QString &text) { m_ui.setStatus(text); }
    void setResult(const QString &text) { m_ui.setPanel(SearchUi::PanelResult, text); }
    void fillGrid() { m_ui.fillGrid(m_table.Devices, RecordCount()); }
    TMBusDevice &current() { return m_table.Devices.at(static_cast<size_t>(CurrentIndex)); }
    // Appends an empty record and makes it current.
    TMBusDevice &appendDevice();
    // The device stored at this internal address of the net (its section outlives its place
    // in the list), for a meter found again under it.
    TMBusDevice RestoredDevice(int address) const;
    // Appends the record of a meter found at NextInternalAddress and makes it current. A
    // meter back under the address its section was stored at is the one the operator
    // configured: its stored name, type, frames and variables stay (restored is true);
    // otherwise it is a new enabled one-frame record.
    TMBusDevice &appendFoundDevice(int storedAddress, bool &restored);
    // The end of a search that an error broke off: logged, port and log closed, table
    // reloaded, controls given back.
    void EndAfterError(const char *where, const std::exception &e);
    void EndControls();

    TMBUS &m_bus;
    IniFile &m_settings;
    SearchUi &m_ui;
    TMBusNet m_net;
    SearchTiming m_timing;
    SearchLog m_log;
    DeviceRecordTable m_table;
    DeviceValueLoader m_values;
    bool m_stop = false;
    bool m_running = false;
    bool m_listParsed = true;

private:
    QString deviceSection(int address) const;
};

// Scoped flag for isRunning.
class SearchRunning {
public:
    explicit SearchRunning(bool &flag) : m_flag(flag) { m_flag = true; }
    ~SearchRunning() { m_flag = false; }
    SearchRunning(const SearchRunning &) = delete;
    SearchRunning &operator=(const SearchRunning &) = delete;

private:
    bool &m_flag;
};

} // namespace station_config
