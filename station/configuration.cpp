/*
 * Loads the station settings from the settings object into plain fields and three fixed-size
 * tables, and builds the section names the loaders read. The index fields NetIndex, DeviceIndex
 * and ValueIndex act as cursors: each loader moves one of them so that the section-name helpers
 * and CurrentNet/CurrentDevice point at the entry being read. The order matters. LoadConfiguration
 * fills NetTable and leaves net 0 current. LoadDevices reads the current net's address list into
 * DeviceTable. LoadValues reads the sections of the device at DeviceIndex. LoaderScope and
 * IndexGuard undo the progress bar, the status text and the index on every way out, including a
 * caught exception.
 */
#include "station/configuration.h"

#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/operation_error.h"
#include "station/address_lists.h"

#include <QDebug>
#include <exception>

#include "station/names.h"

namespace station {

namespace {

// Ends a loader's status and progress however the loader ends. The message panel is
// emptied, unless the loader left a warning there that the operator must see.
class LoaderScope {
public:
    explicit LoaderScope(StationUi &ui) : m_ui(ui) {}
    // Runs when the loader returns, after any catch handler has finished. An empty warning empties
    // the message panel; a non-empty one stays visible.
    ~LoaderScope()
    {
        m_ui.hideProgress();
        m_ui.setStatus(warning);
    }
    LoaderScope(const LoaderScope &) = delete;
    LoaderScope &operator=(const LoaderScope &) = delete;

    QString warning;

private:
    StationUi &m_ui;
};

// Keeps an index and puts it back on every way out.
class IndexGuard {
public:
    // Saves the index when constructed, so every loop below may move the cursor freely.
    explicit IndexGuard(int &index) : m_index(index), m_saved(index) {}
    ~IndexGuard() { m_index = m_saved; }
    IndexGuard(const IndexGuard &) = delete;
    IndexGuard &operator=(const IndexGuard &) = delete;

private:
    int &m_index;
    int m_saved;
};

}  // namespace

// Each table is sized to its maximum at once (50 nets, 1000 devices, 999 values), so the counts
// only mark how much is in use. A null ui falls back to m_nullUi, so the loaders never dereference
// a null pointer.
StationConfiguration::StationConfiguration(IniFile *settings, StationUi *ui)
    : NetTable(MaxNets), DeviceTable(MaxDevices), ValueTable(MaxValues), m_settings(settings),
      m_ui(ui ? ui : &m_nullUi)
{
}

void StationConfiguration::setUi(StationUi *ui)
{
    m_ui = ui ? ui : &m_nullUi;
}

QString StationConfiguration::recordFilePath(const QString &name) const
{
    // A name with either separator is used as a path as it stands, for example
    // "C:\\data\\sum.csv". A bare name such as "sum.csv" is placed through DataFilePath.
    if (name.contains('\\') || name.contains('/'))
        return name;
    return DataFilePath(name);
}

bool StationConfiguration::LoadConfiguration()
{
    StationUi &ui = *m_ui;
    // Declared outside the try block, so the progress and status cleanup also covers the early
    // false returns and the exception path.
    LoaderScope scope(ui);
    try {
        ui.setStatus(TranslateEllipsis("Loading configuration"));
        ui.repaint();
        if (!m_settings)
            return false;
        const IniFile &ini = *m_settings;

        Window.Left = ini.ReadInteger("Window", "Left", 32);
        Window.Top = ini.ReadInteger("Window", "Top", 32);
        Window.Width = ini.ReadInteger("Window", "Width", 862);
        Window.Height = ini.ReadInteger("Window", "Height", 600);
        Window.Maximized = ini.ReadBool("Window", "InitMax", false);
        // Only the first load places the window: every run reloads the configuration, and
        // a window the user moved or resized must stay where the user put it.
        if (!m_windowPlaced) {
            ui.applyWindowPlacement(Window);
            m_windowPlaced = true;
        }

        Visible = ini.ReadBool("Options", "Visible", true);
        EnableAlarms = ini.ReadBool("Options", "EnableAlarms", false);
        BusTimeOut = ini.ReadInteger("Options", "TimeOut", 500);
        WakeUpCount = ini.ReadInteger("Options", "WakeUpBytes", 0);
        if (!Visible)
            ui.minimizeWindow();

        OutputFile = recordFilePath(ini.ReadString("Record", "File", "sum.csv"));
        ViewFile = recordFilePath(ini.ReadString("Record", "FileView", "sumview.csv"));
        Overwrite = ini.ReadBool("Record", "Overwrite", false);
        IsPeriod = ini.ReadBool("Record", "IsPeriod", true);
        PeriodText = ini.ReadString("Record", "Period", "1:00:00");
        // With IsPeriod set, any stored Points key is ignored and ParsePoints works on an empty
        // text.
        PointsText = IsPeriod ? QString() : ini.ReadString("Record", "Points", "");
        ParsePoints();
        StartText = ini.ReadString("Record", "Start", "");
        HistoryDays = ini.ReadInteger("Record", "HistoryDays", -1);
        ExtendedReadingMenu = ini.ReadBool("Record", "ExtendedReadingMenu", false);
        ui.setQuickReadMenuVisible(ExtendedReadingMenu);

        NetsText = ini.ReadString("Options", "Nets", "");
        ParseNetList(NetsText);

        ui.showProgress(NetCount);
        for (int i = 0; i < NetCount; ++i) {
            ui.setProgress(i);
            // NetIndex and CurrentNetNumber are moved before NetSectionName(), which reads the net
            // through CurrentNet().
            NetIndex = i;
            TMBusNet &net = NetTable.at(static_cast<size_t>(i));
            CurrentNetNumber = net.NetNumber;
            const QString section = NetSectionName();
            net.Enabled = ini.ReadBool(section, "Enabled", true);
            // A disabled net keeps the Name, Port and other fields left by an earlier load, as the
            // header allows.
            if (!net.Enabled)
                continue;
            net.Name = ini.ReadString(section, "Name", section);
            net.Port = ini.ReadInteger(section, "Port", 1);
            net.Baudrate = ini.ReadInteger(section, "Baudrate", 2400);
            net.Repeat = ini.ReadInteger(section, "Repeat", 5);
            net.CommandPause = ini.ReadInteger(section, "CommandPause", 100);
            net.NKEToUD2Pause = ini.ReadInteger(section, "NKEToUD2Pause", 2);
            net.MBusDevices = ini.ReadString(section, "MBusDevices", "");
            net.TimeOut = ini.ReadInteger(section, "TimeOut", 2500);
            net.WakeUpBytes = ini.ReadInteger(section, "WakeUpBytes", 0);
        }
        // Leaves the first listed net current, which LoadDevices then reads. NetIndex is not
        // guarded here the way DeviceIndex and ValueIndex are in the other loaders.
        NetIndex = 0;
        return true;
    } catch (const std::exception &e) {
        qWarning() << "LoadConfiguration:" << e.what();
        return false;
    }
}

bool StationConfiguration::LoadDevices()
{
    StationUi &ui = *m_ui;
    // Constructed before the scope, so it is destroyed after it; the device cursor is back where
    // the caller left it when LoadDevices returns.
    IndexGuard keepIndex(DeviceIndex);
    LoaderScope scope(ui);
    try {
        ui.setStatus(TranslateEllipsis("Loading devices configuration"));
        ui.repaint();
        if (!m_settings)
            return false;
        const IniFile &ini = *m_settings;
        // ParseAddressList sets DeviceCount and the addresses even when the list is wrong. The
        // throw then lands in the catch and the result is false.
        if (!ParseAddressList(CurrentNet().MBusDevices))
            throw OperationError(Translate("Wrong address format"));

        ui.showProgress(DeviceCount);
        for (int i = 0; i < DeviceCount; ++i) {
            ui.setProgress(i);
            DeviceIndex = i;
            TMBusDevice &device = DeviceTable.at(static_cast<size_t>(i));
            const QString section = DeviceSectionName();
            device.Enabled = ini.ReadBool(section, "Enabled", false);
            if (!device.Enabled)
                continue;
            device.Name = ini.ReadString(section, "Name", "");
            device.Type = ini.ReadString(section, "Type", "");
            device.SerialNumber = ini.ReadString(section, "SerialNumber", "");
            device.SecondaryMBusAddress = ini.ReadString(section, "SecondaryMBusAddress", "");
            device.ExtendedID = ini.ReadBool(section, "ExtendedID", true);
            // A stored 0 becomes 1 and a stored 12 becomes 10.
            device.MaxMBusFrames = qBound(1, ini.ReadInteger(section, "MaxMBusFrames", 1), 10);
            // Keeps NumberOfValues within the 999 entries of ValueTable; for example, -3 becomes 0
            // and 1500 becomes 999.
            device.NumberOfValues = qBound(0, ini.ReadInteger(section, "NumberOfValues", 1), MaxValues);
            device.ConfiguredValues = ini.ReadBool(section, "ConfiguredValues", false);
            // A missing key keeps the list address. An address outside the list's ranges
            // would be cut to one byte on the bus and read some other meter, so such a
            // device is left out of the run instead.
            const int listAddress = device.MBusAddress;
            // If the list gave 5 and the section has no MBusAddress key, the address stays 5.
            const int address = ini.ReadInteger(section, "MBusAddress", listAddress);
            if (!IsValidListAddress(address)) {
                device.Enabled = false;
                ui.log(section + ": MBusAddress " + QString::number(address)
                       + " is not a valid address, the device is not read");
                // Kept in the scope so that its destructor leaves the text in the panel. With
                // several invalid devices, the last one's text is the one that remains.
                scope.warning = TranslateFormat("Device address %i is not valid, the device is not read",
                                                address);
                ui.setStatus(scope.warning);
                continue;
            }
            device.MBusAddress = address;
        }
        return true;
    } catch (const std::exception &e) {
        qWarning() << "LoadDevices:" << e.what();
        return false;
    }
}

bool StationConfiguration::LoadValues()
{
    StationUi &ui = *m_ui;
    IndexGuard keepIndex(ValueIndex);
    LoaderScope scope(ui);
    try {
        ui.setStatus(TranslateEllipsis("Loading variables configuration"));
        ui.repaint();
        if (!m_settings)
            return false;
        const IniFile &ini = *m_settings;
        // The device section is that of DeviceIndex, so LoadDevices must already have filled
        // MBusAddress. The clamp keeps the loop inside ValueTable's 999 entries.
        ValueCount = qBound(0, ini.ReadInteger(DeviceSectionName(), "NumberOfValues", 1), MaxValues);

        ui.showProgress(ValueCount);
        for (int i = 0; i < ValueCount; ++i) {
            ui.setProgress(i);
            ValueIndex = i;
            TMBusValue &value = ValueTable.at(static_cast<size_t>(i));
            // Variables are numbered from 1 in section names: i = 0 reads "..._VAL_01".
            const QString section = ValueSectionName();
            value.Enabled = ini.ReadBool(section, "Enabled", true);
            if (!value.Enabled)
                continue;
            value.Name = ini.ReadString(section, "Name", "");
            value.Unit = ini.ReadString(section, "Unit", "-");
            value.Multiplier = ini.ReadString(section, "Multiplier", "1");
            value.Function = ini.ReadString(section, "Function", "");
            value.VIF = ini.ReadString(section, "VIF", "");
            value.DIF = ini.ReadString(section, "DIF", "");
            value.Storage = ini.ReadString(section, "Storage", "");
            value.Tariff = ini.ReadString(section, "Tariff", "");
        }
        return true;
    } catch (const std::exception &e) {
        qWarning() << "LoadValues:" << e.what();
        return false;
    }
}

bool StationConfiguration::SaveWindowSettings()
{
    try {
        if (!m_settings)
            return false;
        const WindowPlacement placement = m_ui->windowPlacement();
        m_settings->WriteInteger("Options", "Language", CurrentLanguage);
        m_settings->WriteBool("Window", "InitMax", placement.Maximized);
        m_settings->WriteInteger("Window", "Left", placement.Left);
        m_settings->WriteInteger("Window", "Top", placement.Top);
        m_settings->WriteInteger("Window", "Width", placement.Width);
        m_settings->WriteInteger("Window", "Height", placement.Height);
        // Only here is the file written; the result is whatever UpdateFile reports.
        return m_settings->UpdateFile();
    } catch (const std::exception &e) {
        qWarning() << "SaveWindowSettings:" << e.what();
        return false;
    }
}

bool StationConfiguration::ParseAddressList(const QString &text)
{
    std::vector<int> addresses;
    const bool ok = ParseDeviceAddressList(text, addresses);
    // The count follows the parsed list, even when ParseDeviceAddressList reports a failure.
    DeviceCount = static_cast<int>(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i)
        DeviceTable[i].MBusAddress = addresses[i];
    return ok;
}

void StationConfiguration::ParseNetList(const QString &text)
{
    // MaxNets is passed so the net list is parsed with the table's 50 entries as its limit.
    const std::vector<int> nets = ParseNetNumberList(text, MaxNets);
    NetCount = static_cast<int>(nets.size());
    for (size_t i = 0; i < nets.size(); ++i)
        NetTable[i].NetNumber = nets[i];
}

bool StationConfiguration::IsValidListAddress(int address)
{
    return station::IsValidListAddress(address);
}

void StationConfiguration::ParsePoints()
{
    PointCount = station::ParsePoints(PointsText, RecordPoints);
}

QString StationConfiguration::NetSectionName(int net)
{
    // The width is a minimum: net 7 gives "NET_007", and net 1234 gives "NET_1234".
    return QString::asprintf("NET_%03i", net);
}

QString StationConfiguration::DeviceSectionName(int net, int address)
{
    return QString::asprintf("NET_%03i_DEV_%03i", net, address);
}

QString StationConfiguration::ValueSectionName(int net, int address, int variableNumber)
{
    return QString::asprintf("NET_%03i_DEV_%03i_VAL_%02i", net, address, variableNumber);
}

QString StationConfiguration::NetSectionName() const
{
    return NetSectionName(CurrentNet().NetNumber);
}

QString StationConfiguration::DeviceSectionName() const
{
    return DeviceSectionName(CurrentNet().NetNumber, CurrentDevice().MBusAddress);
}

QString StationConfiguration::ValueSectionName() const
{
    // ValueIndex counts from 0, while section numbers count from 1.
    return ValueSectionName(CurrentNet().NetNumber, CurrentDevice().MBusAddress, ValueIndex + 1);
}

QString StationConfiguration::DeviceStatusText() const
{
    // Formats the CurrentDeviceAddress field, not CurrentDevice().MBusAddress; none of the loaders
    // here set that field.
    return QString::asprintf("DEV_%03i", CurrentDeviceAddress);
}

TMBusNet &StationConfiguration::CurrentNet()
{
    // at() throws std::out_of_range for a bad index, and the loaders' catch blocks turn that into
    // a false result.
    return NetTable.at(static_cast<size_t>(NetIndex));
}

TMBusDevice &StationConfiguration::CurrentDevice()
{
    return DeviceTable.at(static_cast<size_t>(DeviceIndex));
}

TMBusValue &StationConfiguration::CurrentValue()
{
    return ValueTable.at(static_cast<size_t>(ValueIndex));
}

const TMBusNet &StationConfiguration::CurrentNet() const
{
    return NetTable.at(static_cast<size_t>(NetIndex));
}

const TMBusDevice &StationConfiguration::CurrentDevice() const
{
    return DeviceTable.at(static_cast<size_t>(DeviceIndex));
}

const TMBusValue &StationConfiguration::CurrentValue() const
{
    return ValueTable.at(static_cast<size_t>(ValueIndex));
}

QString StationConfiguration::CurrentNetName() const
{
    return CurrentNet().Name;
}

QString StationConfiguration::CurrentDeviceName() const
{
    return CurrentDevice().Name;
}

QString StationConfiguration::CurrentValueName() const
{
    return CurrentValue().Name;
}

QString StationConfiguration::CurrentValueUnit() const
{
    return CurrentValue().Unit;
}

bool StationConfiguration::CurrentValueEnabled() const
{
    return CurrentValue().Enabled;
}

} // namespace station
