/*
 * Runs the primary-address search over a range of addresses. Run parses the range and opens the
 * port through CommonStart. It then makes the range the net's device list and lets searchDevice
 * try each record in turn. searchDevice sends SND_NKE, waits for the conversion, sends REQ_UD2,
 * and enables the record only when both are answered. Before the walk, Run notes which addresses
 * were enabled; after it, the difference becomes m_switchedOff. m_stop, m_found and CurrentIndex
 * are shared by Run and searchDevice.
 */
#include "station/config/primary_search.h"

#include "common/clock.h"
#include "common/lang.h"
#include "common/ui_services.h"

#include <algorithm>
#include <exception>

#include "station/config/names.h"

namespace station_config {

// `translated` picks the status-bar wording or the plain log text; the addresses are joined with
// three digits each, so {2, 17} gives "2 configured meters did not answer and were switched off:
// 002, 017".
QString SwitchedOffText(const std::vector<int> &addresses, bool translated)
{
    // No addresses gives an empty text, so callers can test for nothing to report.
    if (addresses.empty())
        return QString();
    QStringList numbers;
    for (int address : addresses)
        numbers << QString::asprintf("%03i", address);
    const int count = static_cast<int>(addresses.size());
    QString text;
    if (count == 1)
        text = translated ? Translate("1 configured meter did not answer and was switched off")
                          : QStringLiteral("1 configured meter did not answer and was switched off");
    else
        text = translated ? TranslateFormat("%i configured meters did not answer and were switched off", count)
                          : QString::asprintf("%i configured meters did not answer and were switched off", count);
    return text + QStringLiteral(": ") + numbers.join(QStringLiteral(", "));
}

// Reads the net's list from the settings into a table of its own, so the result is the stored list
// and not the search's table; Run calls it before the list is replaced.
std::vector<int> PrimarySearch::enabledAddresses() const
{
    DeviceRecordTable table;
    table.ListNet = m_net.NetNumber;
    table.LoadDevices(m_settings);
    std::vector<int> enabled;
    for (const TMBusDevice &d : table.Devices) {
        if (d.Enabled)
            enabled.push_back(d.MBusAddress);
    }
    return enabled;
}

bool PrimarySearch::Execute()
{
    // Offered default range; a cancelled input box returns false before anything is searched.
    QString range = QStringLiteral("1-250");
    if (!AppUi().inputQuery(TranslateCStr("Search range of primary MBus addresses"),
                            TranslateCStr("New address range(current device address will be cleared)"), range))
        return false;
    return Run(range);
}

bool PrimarySearch::Run(const QString &rangeText)
{
    std::vector<int> addresses;
    // A range that does not parse is refused before the port is touched or the list written.
    if (!DeviceRecordTable::ParsePrimaryList(rangeText, addresses)) {
        AppUi().messageBox(Translate("Wrong address format"), QString());
        return false;
    }
    SearchRunning running(m_running);
    m_found = 0;
    // The range replaces the net's list only once the port is open: a port that fails
    // must not leave the net with a list nobody searched.
    if (!CommonStart(SearchLog::Primary))
        return false;
    try {
        // Must be read before WriteDeviceListText, or the comparison after the walk would be
        // against the new range itself.
        const std::vector<int> enabledBefore = enabledAddresses();
        WriteDeviceListText(rangeText);
        m_stop = false;
        m_ui.setStopVisible(true);
        EnableSearchControls(false);
        m_log.WriteLog(QStringLiteral("Start searching"));
        // Reloads so the table holds one record per address of the range just written.
        LoadDevices();
        fillGrid();
        bool yesToAll = false;
        // CurrentIndex is the loop counter itself, so current() and showCurrentDevice in
        // searchDevice see the record being tried; a Stop leaves the later records as loaded.
        for (CurrentIndex = 0; CurrentIndex < RecordCount() && !m_stop; ++CurrentIndex) {
            searchDevice(yesToAll);
            fillGrid();
        }
        // A meter that the readout has been reading and that stays silent now loses its
        // readings from the next run on: the operator must learn which ones.
        m_switchedOff.clear();
        // Only addresses enabled before and disabled now are reported. Example: enabled before {2,
        // 5}, range 1-10, address 5 silent: m_switchedOff is {5}, and a silent 7 is not listed.
        for (const TMBusDevice &d : devices()) {
            if (!d.Enabled && std::find(enabledBefore.begin(), enabledBefore.end(), d.MBusAddress) != enabledBefore.end())
                m_switchedOff.push_back(d.MBusAddress);
        }
        if (m_stop)
            m_log.WriteLog(QStringLiteral("Stopped by user"));
        if (!m_switchedOff.empty())
            m_log.WriteLog(SwitchedOffText(m_switchedOff, false));
        m_log.WriteLog(QStringLiteral("End of search"));
        status(Translate("End of search"));
        m_ui.setStopVisible(false);
        m_bus.Close();
        m_log.CloseLog();
        // The switched-off addresses always reach the log, but the status bar names them only when
        // the list was saved.
        const bool saved = SaveDevices();
        // The loop left CurrentIndex at RecordCount; the dialog goes back to the first record.
        CurrentIndex = 0;
        EndControls();
        if (saved && !m_switchedOff.empty())
            status(Translate("End of search") + QStringLiteral(" - ") + SwitchedOffText(m_switchedOff, true));
        return true;
    } catch (const std::exception &e) {
        EndAfterError("PrimarySearch:", e);
        return false;
    }
}

// Tries one address and leaves the record enabled only when SND_NKE and REQ_UD2 both got an
// answer.
void PrimarySearch::searchDevice(bool &yesToAll)
{
    TMBusDevice &d = current();
    const int address = d.MBusAddress;
    m_ui.showCurrentDevice(CurrentIndex);
    m_bus.SetAddress(static_cast<std::uint8_t>(address));
    m_ui.setPanel(SearchUi::PanelDevice, QString::asprintf("DEV_%03i", address));
    // Off while it is asked; a Stop before its answer is taken puts it back as it was, so a
    // stopped search never switches off a meter it did not finish.
    const bool enabledBefore = d.Enabled;
    d.Enabled = false;
    const TransactionSettings settings = transactionSettings();
    // A meter silent to SND_NKE stays switched off.
    if (!SndNkeWithRepeat(m_bus, address, settings)) {
        m_log.WriteLog(QString::asprintf("%03i - SND_NKE not reply", address));
        return;
    }
    if (m_stop) {
        d.Enabled = enabledBefore;
        return;
    }
    // NKEToUD2Pause steps of conversionStepMs each, with events processed so Stop can be clicked;
    // a pause of 0 skips the wait. Example: 3 gives three steps.
    for (int s = 1; s <= m_net.NKEToUD2Pause; ++s) {
        status(TranslateFormat("Waiting for the conversion", s));
        m_bus.WaitMs(m_timing.conversionStepMs);
        AppClock().processEvents();
    }
    // Cleared so a meter's identity is not taken from the texts of the one before.
    ClearMeterTexts(m_bus);
    if (!ReqUd2WithRepeat(m_bus, address, false, settings)) {
        m_log.WriteLog(QString::asprintf("%03i - REQ_UD2 not reply", address));
        return;
    }
    m_log.WriteLog(QString::asprintf("%03i - reply 'E5'", address));
    if (m_stop) {
        d.Enabled = enabledBefore;
        return;
    }
    d.Enabled = true;
    ++m_found;
    // yesToAll lives in Run, so one "yes to all" answer covers every later meter of the same
    // search.
    if (TakeIdentity(true, yesToAll))
        m_log.WriteLog(QString::asprintf("%03i - decoded %i values", address, m_bus.RecordCount));
    else
        m_log.WriteLog(QString::asprintf("%03i - using previous values", address));
    m_log.WriteLog(QString::asprintf("%03i - Found ", address) + m_bus.MeterType + QLatin1Char(' ')
                   + m_bus.ManufacturerName + QStringLiteral(" (sec.") + m_bus.Id + QLatin1Char(')'));
    m_ui.showCurrentDevice(CurrentIndex);
    AppClock().sleepMs(m_timing.foundPauseMs);
}

} // namespace station_config
