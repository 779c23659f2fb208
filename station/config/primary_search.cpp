#include "station/config/primary_search.h"

#include "common/clock.h"
#include "common/lang.h"
#include "common/ui_services.h"

#include <exception>

bool PrimarySearch::Execute()
{
    QString range = QStringLiteral("1-250");
    if (!AppUi().inputQuery(TranslateCStr("Search range of primary MBus addresses"),
                            TranslateCStr("New address range(current device address will be cleared)"), range))
        return false;
    return Run(range);
}

bool PrimarySearch::Run(const QString &rangeText)
{
    std::vector<int> addresses;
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
        WriteDeviceListText(rangeText);
        m_stop = false;
        m_ui.setStopVisible(true);
        EnableSearchControls(false);
        m_log.WriteLog(QStringLiteral("Start searching"));
        LoadDevices();
        fillGrid();
        bool yesToAll = false;
        for (CurrentIndex = 0; CurrentIndex < RecordCount() && !m_stop; ++CurrentIndex) {
            searchDevice(yesToAll);
            fillGrid();
        }
        if (m_stop)
            m_log.WriteLog(QStringLiteral("Stopped by user"));
        m_log.WriteLog(QStringLiteral("End of search"));
        status(Translate("End of search"));
        m_ui.setStopVisible(false);
        m_bus.Close();
        m_log.CloseLog();
        SaveDevices();
        CurrentIndex = 0;
        EndControls();
        return true;
    } catch (const std::exception &e) {
        EndAfterError("PrimarySearch:", e);
        return false;
    }
}

void PrimarySearch::searchDevice(bool &yesToAll)
{
    TMBusDevice &d = current();
    const int address = d.MBusAddress;
    m_ui.showCurrentDevice(CurrentIndex);
    m_bus.SetAddress(static_cast<std::uint8_t>(address));
    m_ui.setPanel(SearchUi::PanelDevice, QString::asprintf("DEV_%03i", address));
    d.Enabled = false;
    const TransactionSettings settings = transactionSettings();
    if (!SndNkeWithRepeat(m_bus, address, settings)) {
        m_log.WriteLog(QString::asprintf("%03i - SND_NKE not reply", address));
        return;
    }
    if (m_stop)
        return;
    for (int s = 1; s <= m_net.NKEToUD2Pause; ++s) {
        status(TranslateFormat("Waiting for the conversion", s));
        m_bus.WaitMs(m_timing.conversionStepMs);
        AppClock().processEvents();
    }
    ClearMeterTexts(m_bus);
    if (!ReqUd2WithRepeat(m_bus, address, false, settings)) {
        m_log.WriteLog(QString::asprintf("%03i - REQ_UD2 not reply", address));
        return;
    }
    m_log.WriteLog(QString::asprintf("%03i - reply 'E5'", address));
    if (m_stop)
        return;
    d.Enabled = true;
    ++m_found;
    if (TakeIdentity(true, yesToAll))
        m_log.WriteLog(QString::asprintf("%03i - decoded %i values", address, m_bus.RecordCount));
    else
        m_log.WriteLog(QString::asprintf("%03i - using previous values", address));
    m_log.WriteLog(QString::asprintf("%03i - Found ", address) + m_bus.MeterType + QLatin1Char(' ')
                   + m_bus.ManufacturerName + QStringLiteral(" (sec.") + m_bus.Id + QLatin1Char(')'));
    m_ui.showCurrentDevice(CurrentIndex);
    AppClock().sleepMs(m_timing.foundPauseMs);
}
