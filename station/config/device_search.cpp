/*
 * Holds the steps that the device searches share. CommonStart opens the search log and then the
 * serial port. When a meter answers, appendFoundDevice picks or restores an internal address, and
 * TakeIdentity turns the answer still held in the bus object into that record's identity and
 * variables. EndControls reloads the table from the settings. The current record is the shared
 * state: CurrentIndex selects it in m_table, and current(), HasConfiguredValues and TakeIdentity
 * all index through it with at(), so CurrentIndex must point at an existing record before any of
 * them is called.
 */
#include "station/config/device_search.h"

#include "common/clock.h"
#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "mbus/transactions.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <exception>

#include "station/config/names.h"

namespace station_config {

namespace {

int Scale(int ms, double factor)
{
    return static_cast<int>(std::lround(ms * factor));
}

} // namespace

SearchTiming SearchTiming::scaled(double factor) const
{
    SearchTiming t = *this;
    // A new millisecond field of SearchTiming is scaled only if its pointer is added to this list.
    for (int *ms : {&t.portSettleMs, &t.conversionStepMs, &t.foundPauseMs, &t.probeTimeOutMs,
                    &t.probePauseMs, &t.tryPauseMs, &t.collisionPauseMs, &t.meterFoundPauseMs})
        *ms = Scale(*ms, factor);
    return t;
}

DeviceSearch::DeviceSearch(TMBUS &bus, IniFile &settings, SearchUi &ui, const TMBusNet &net)
    : m_bus(bus), m_settings(settings), m_ui(ui),
      m_net(net), m_values(bus, settings)
{
    // The loader's progress texts go to the dialog's status line. The lambda holds this, and
    // m_values is a member, so the lambda cannot outlive the search.
    m_values.setStatusSink([this](const QString &text) { status(text); });
}

DeviceSearch::~DeviceSearch() = default;

// Nothing here interrupts a bus transaction that is running. The search sees the request only
// through stopRequested, and the Stop button is hidden at once.
void DeviceSearch::requestStop()
{
    m_stop = true;
    m_ui.setStopVisible(false);
}

QString DeviceSearch::deviceSection(int address) const
{
    return StationConfiguration::DeviceSectionName(m_net.NetNumber, address);
}

bool DeviceSearch::LoadDevices()
{
    m_table.ListNet = m_net.NetNumber;
    // When the net's list cannot be parsed, the table is still filled for display, but
    // m_listParsed stays false and the table refuses every later write.
    m_listParsed = m_table.LoadDevices(m_settings);
    // The copy of the net follows the list text exactly as it was read, even when that text is
    // damaged.
    m_net.MBusDevices = m_table.DeviceListText;
    // Keeps current() valid after a reload. For example, an index of 7 with 3 records becomes 2,
    // and an empty table gives 0, on which at() would throw.
    CurrentIndex = std::clamp(CurrentIndex, 0, std::max(RecordCount() - 1, 0));
    return m_listParsed;
}

bool DeviceSearch::WriteDeviceListText(const QString &text)
{
    // Only the settings object changes: the file is not flushed and the text is not parsed, and
    // the table keeps its records until the next LoadDevices.
    m_settings.WriteString(StationConfiguration::NetSectionName(m_net.NetNumber),
                           QStringLiteral("MBusDevices"), text);
    m_net.MBusDevices = text;
    return true;
}

bool DeviceSearch::SaveDevices()
{
    status(TranslateEllipsis("Saving configuration"));
    QString message;
    // The message stays empty on success, so the status line is cleared. On failure it holds the
    // damaged-list warning or the save error.
    const bool ok = m_table.SaveDevices(m_settings, &message);
    status(message);
    return ok;
}

TMBusDevice &DeviceSearch::appendDevice()
{
    // push_back may reallocate the vector, so references from an earlier current() must not be
    // used after this.
    m_table.Devices.push_back(TMBusDevice());
    CurrentIndex = RecordCount() - 1;
    return current();
}

TMBusDevice DeviceSearch::RestoredDevice(int address) const
{
    return DeviceRecordTable::ReadDevice(m_settings, m_net.NetNumber, address);
}

TMBusDevice &DeviceSearch::appendFoundDevice(int storedAddress, bool &restored)
{
    TMBusDevice &d = appendDevice();
    // The record is restored only when the free address just chosen is the one the meter's section
    // was stored under. If the stored address is 503 and the free one is 503, it is restored; if
    // the free one is 502, a new record is made. A storedAddress of 0 never restores.
    restored = storedAddress != 0 && NextInternalAddress == storedAddress;
    if (restored) {
        // The whole record comes from the settings, including MBusAddress, which equals
        // NextInternalAddress here.
        d = RestoredDevice(storedAddress);
    } else {
        // The remaining fields keep the defaults of a new TMBusDevice.
        d.MBusAddress = NextInternalAddress;
        d.Enabled = true;
        d.MaxMBusFrames = 1;
    }
    return d;
}

bool DeviceSearch::FreeInternalAddress(int start)
{
    // The loop always ends, because the table holds finitely many addresses. With 501, 502 and 504
    // in use, a start of 0 gives 503 and a start of 504 gives 505.
    int candidate = std::max(start, FirstInternalAddress);
    for (;; ++candidate) {
        if (!m_table.AddressUsed(candidate))
            break;
    }
    // The address is stored even when it passes 999. The return value is the only sign that no
    // internal address was left.
    NextInternalAddress = candidate;
    return candidate <= LastInternalAddress;
}

int DeviceSearch::InternalAddressOfSecondary(const QString &secondary) const
{
    const QString wanted = NormalizedSecondaryAddress(secondary);
    // A text that cannot be normalized matches no section.
    if (wanted.isEmpty())
        return 0;
    // The settings are searched instead of the table, so a section whose device has left the list
    // is still found. This takes up to 499 section lookups.
    for (int address = FirstInternalAddress; address <= LastInternalAddress; ++address) {
        const QString section = deviceSection(address);
        if (!m_settings.SectionExists(section))
            continue;
        const QString stored = m_settings.ReadString(section, QStringLiteral("SecondaryMBusAddress"), QString());
        if (NormalizedSecondaryAddress(stored) == wanted)
            return address;
    }
    return 0;
}

bool DeviceSearch::IsSecondaryListed(const QString &secondary) const
{
    return ListingDevice(secondary) != nullptr;
}

const TMBusDevice *DeviceSearch::ListingDevice(const QString &secondary) const
{
    const QString wanted = NormalizedSecondaryAddress(secondary);
    const auto found = std::find_if(m_table.Devices.begin(), m_table.Devices.end(), [&](const TMBusDevice &d) {
        const QString stored = NormalizedSecondaryAddress(d.SecondaryMBusAddress);
        // A text that cannot be normalized falls back to an exact comparison with the stored raw
        // text.
        return wanted.isEmpty() ? d.SecondaryMBusAddress == secondary : stored == wanted;
    });
    return found != m_table.Devices.end() ? &*found : nullptr;
}

QString DeviceSearch::DeviceText(const TMBusDevice &device)
{
    // The address is padded to three digits, so 7 becomes "DEV_007".
    const QString address = QString::asprintf("DEV_%03i", device.MBusAddress);
    // A name made only of spaces counts as no name.
    return device.Name.trimmed().isEmpty() ? address : device.Name + QStringLiteral(" (") + address + QLatin1Char(')');
}

bool DeviceSearch::HasConfiguredValues() const
{
    // The flag is read from the settings, not from the record in memory.
    return m_settings.ReadBool(deviceSection(m_table.Devices.at(static_cast<size_t>(CurrentIndex)).MBusAddress),
                               QStringLiteral("ConfiguredValues"), false);
}

void DeviceSearch::ReadConfiguredValues()
{
    current().ConfiguredValues = HasConfiguredValues();
}

bool DeviceSearch::TakeDeviceValues()
{
    status(TranslateEllipsis("Decoding values"));
    // The log pointer lets the loader write the decoded variables to the search log.
    const bool ok = m_values.TakeDecodedValues(m_net.NetNumber, current().MBusAddress, &m_log);
    status(TranslateColon("Decoding values") + Translate("Ok"));
    m_ui.repaint();
    AppClock().sleepMs(m_timing.foundPauseMs);
    return ok;
}

SearchControls DeviceSearch::EnableSearchControls(bool enable)
{
    const SearchControls controls = SearchControlsFor(enable, RecordCount(), m_net.Baudrate == 2400);
    m_ui.enableSearchControls(controls);
    return controls;
}

// Each bus transaction repeats and pauses as the net is set, and it reports progress to the status
// line.
TransactionSettings DeviceSearch::transactionSettings()
{
    TransactionSettings settings;
    settings.Repeat = m_net.Repeat;
    settings.Pause = m_net.CommandPause;
    settings.ReqUd2Text = ReqUd2StatusText::Dialog;
    settings.Status = [this](const QString &text) { status(text); };
    return settings;
}

bool DeviceSearch::CommonStart(SearchLog::Kind kind)
{
    // The log is opened first so that a port failure further down can still be written to it.
    m_log.OpenLog(DataFilePath(SearchLog::FileName(kind, m_net.NetNumber)));
    const QString netText = StationConfiguration::NetSectionName(m_net.NetNumber);
    status(TranslateEllipsis("Initialization port"));
    m_ui.setPanel(SearchUi::PanelNet, netText);
    m_ui.setPanel(SearchUi::PanelPort, QString::asprintf("COM%i", m_net.Port));
    m_ui.setPanel(SearchUi::PanelSpeed, QString::asprintf("%ibps", m_net.Baudrate));
    m_log.WriteLog(QStringLiteral("Net: ") + netText);
    m_log.WriteLog(QString::asprintf("Port: COM%i", m_net.Port));
    m_log.WriteLog(QString::asprintf("Baudrate: %ibps", m_net.Baudrate));
    m_ui.repaint();
    AppClock().sleepMs(m_timing.portSettleMs);
    // A time-out above 65535 ms would wrap to a few milliseconds in the bus's 16 bits.
    m_bus.TimeOut = BusMilliseconds(m_net.TimeOut);
    m_bus.CommandPause = BusMilliseconds(m_net.CommandPause);
    // The port is closed before the new port and baud rate are set, so that Open uses them.
    m_bus.Close();
    m_bus.SetPort(m_net.Port);
    m_bus.SetBaudrate(m_net.Baudrate);
    if (m_bus.Open())
        return true;
    // On failure the reason goes to the log, the log is closed, and the reason is shown to the
    // operator. The caller then gets false with nothing left open.
    m_log.WriteLog(PortOpenFailureText(m_bus.Comm, false));
    m_log.CloseLog();
    status(PortOpenFailureText(m_bus.Comm, true));
    return false;
}

void DeviceSearch::TakeIdentityTexts()
{
    TMBusDevice &d = current();
    // The type text is the meter type and the manufacturer name joined by one space.
    d.Type = m_bus.MeterType + QLatin1Char(' ') + m_bus.ManufacturerName;
    d.SerialNumber = m_bus.Id;
    d.SecondaryMBusAddress = m_bus.SecondaryAddress;
}

void DeviceSearch::FinishIdentity()
{
    TMBusDevice &d = current();
    // A device with an extended ID keeps the fabrication number as its serial number, but only
    // when the bus reported one; otherwise the Id from TakeIdentityTexts stays.
    if (d.ExtendedID && !m_bus.FabricationNumber.isEmpty())
        d.SerialNumber = m_bus.FabricationNumber;
    // Only a record without a name gets one. For example, manufacturer "XYZ" at address 503 gives
    // "XYZ503".
    if (d.Name.isEmpty())
        d.Name = m_bus.Manufacturer + QString::number(d.MBusAddress);
}

bool DeviceSearch::TakeIdentity(bool yesToAllAllowed, bool &yesToAll)
{
    TakeIdentityTexts();
    // This sets the record's flag from the settings first, so a meter that is not asked about
    // still shows its stored state.
    ReadConfiguredValues();
    bool take = true;
    // The operator is asked only about a device whose stored flag is set. Answering No keeps the
    // stored variables. Answering Yes reads them again and, if allowed, offers to skip the
    // question for every later device in this search.
    if (!yesToAll && HasConfiguredValues()) {
        const QString title = TranslateCStr("Device with configured values");
        if (AppUi().messageBox(TranslateCStr("Read the new values again? (Recommended)"), title,
                               UiServices::YesNo, UiServices::Question) != UiServices::AnswerYes) {
            take = false;
        } else if (yesToAllAllowed
                   && AppUi().messageBox(TranslateCStr("Use \"yes\" to all devices?"), title,
                                         UiServices::YesNo, UiServices::Question) == UiServices::AnswerYes) {
            yesToAll = true;
        }
    }
    TMBusDevice &d = current();
    bool taken = false;
    if (take || yesToAll) {
        taken = TakeDeviceValues();
        if (taken) {
            d.ConfiguredValues = true;
            // After a successful read, the device's number of values is the record count of the
            // answer.
            d.NumberOfValues = m_bus.RecordCount;
        }
    }
    if (!taken) {
        // The stored variables stay; the device must keep announcing as many of them.
        const QString section = deviceSection(d.MBusAddress);
        d.ConfiguredValues = m_settings.ReadBool(section, QStringLiteral("ConfiguredValues"), false);
        // A missing key gives 1, and a stored value is clamped into 0..MaxValues.
        d.NumberOfValues = std::clamp(m_settings.ReadInteger(section, QStringLiteral("NumberOfValues"), 1),
                                      0, StationConfiguration::MaxValues);
    }
    // This runs last, so that the name and serial number use the bus fields of this same answer.
    FinishIdentity();
    return taken;
}

void DeviceSearch::EndControls()
{
    // Records appended during the search and not yet saved are dropped here, because the table is
    // read again from the settings.
    LoadDevices();
    fillGrid();
    m_ui.showCurrentDevice(CurrentIndex);
    m_ui.setStopVisible(false);
    EnableSearchControls(true);
    setResult(QString());
}

void DeviceSearch::EndAfterError(const char *where, const std::exception &e)
{
    // The port is closed and pending UI events are processed before the table is reloaded. The log
    // is closed last, after the controls are given back.
    qWarning() << where << e.what();
    status(Translate("Error during search"));
    m_log.WriteLog(QStringLiteral("Error during search"));
    m_bus.Close();
    AppClock().processEvents();
    m_ui.hideProbeRow();
    EndControls();
    m_log.CloseLog();
}

} // namespace station_config
