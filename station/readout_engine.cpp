#include "station/readout_engine.h"

#include "common/clock.h"
#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/operation_error.h"
#include "common/version.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"
#include "mbus/definitions.h"
#include "mbus/frames.h"
#include "mbus/transactions.h"
#include "station/configuration.h"
#include "station/date_texts.h"
#include "station/error_record.h"
#include "station/record_files.h"
#include "station/value_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "station/names.h"

namespace station {

namespace {

// Closes the net's port and reading log however the net's steps end.
class NetGuard {
public:
    NetGuard(TMBUS &bus, ReadingLog &log) : m_bus(bus), m_log(log) {}
    ~NetGuard()
    {
        if (m_portOpened)
            m_bus.Close();
        m_log.CloseNetLog();
    }
    void portOpened() { m_portOpened = true; }

private:
    TMBUS &m_bus;
    ReadingLog &m_log;
    bool m_portOpened = false;
};

QString exceptionText(const std::exception &error)
{
    if (const auto *op = dynamic_cast<const OperationError *>(&error))
        return op->text();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

QString QuickReadWord(QuickRead which)
{
    switch (which) {
    case QuickRead::Energy: return Translate("Energy");
    case QuickRead::Volume: return Translate("Volume");
    case QuickRead::Power: return Translate("Power");
    case QuickRead::Flow: return Translate("Flow");
    case QuickRead::SupplyTemperature: return Translate("Supply temperature");
    case QuickRead::ReturnTemperature: return Translate("Return temperature");
    case QuickRead::Temperature: return Translate("Temperature");
    }
    return QString();
}

QString NoValueReason(const TMBUSVelicina &record)
{
    const QString reason = MBusDecode::NoValueText(record, false);
    return reason.isEmpty() ? QStringLiteral("value not valid") : reason;
}

QString UnreadableSettingsText(const IniFile *settings)
{
    if (!settings || !settings->Unreadable())
        return QString();
    return Translate("The settings file cannot be read, the station works on default settings and does not write over it");
}

ReadoutRows FilterRowsByVariable(const ReadoutRows &rows, const QString &word)
{
    ReadoutRows kept;
    for (const ReadoutRow &row : rows) {
        if (row.Variable.contains(word, Qt::CaseSensitive))
            kept.push_back(row);
    }
    return kept;
}

ReadoutEngine::ReadoutEngine(TMBUS &bus, StationConfiguration &config, StationUi *ui,
                             ErrorRecord *errors, ReadoutListener *listener)
    : m_bus(bus), m_config(config), m_ui(ui ? ui : &m_nullUi), m_errors(errors),
      m_listener(listener ? listener : &m_nullListener)
{
    m_log.LossReporter = [this](const QString &text) {
        m_ui->stationLog(text);
        m_logLosses << text;
    };
}

void ReadoutEngine::setUi(StationUi *ui)
{
    m_ui = ui ? ui : &m_nullUi;
}

void ReadoutEngine::setListener(ReadoutListener *listener)
{
    m_listener = listener ? listener : &m_nullListener;
}

void ReadoutEngine::status(const QString &text)
{
    m_ui->setPanel(StationUi::PanelMessage, text);
}

void ReadoutEngine::panel(int index, const QString &text)
{
    m_ui->setPanel(index, text);
}

bool ReadoutEngine::stopRequested() const
{
    return m_bus.Cancelled || m_listener->stopRequested();
}

void ReadoutEngine::noteLine()
{
    // Said once a net: the echo costs nothing, but whoever looks at the line should know.
    if (!m_echoLogged && m_bus.EchoesDropped > m_echoesBefore) {
        m_echoLogged = true;
        m_log.WriteLog(QStringLiteral("The line echoes the frames the station sends; the echoes are dropped"));
    }
    const std::int64_t stray = m_bus.StrayBytes - m_strayBefore;
    m_strayBefore = m_bus.StrayBytes;
    if (stray > 0)
        m_log.WriteLog(m_config.DeviceSectionName()
                       + QString::asprintf(": %lld stray bytes before the answers skipped", static_cast<long long>(stray)));
}

ReadoutRun ReadoutEngine::Readout(RecordFiles *files)
{
    const DateTimeTexts now = NowTexts();
    ReadoutRun run = ReadAllNets(now.date, now.time);
    if (files && run.ConfigurationLoaded) {
        try {
            files->WriteRunFiles(run.Rows, m_config);
        } catch (const std::exception &error) {
            qWarning("Record files: %s", qPrintable(exceptionText(error)));
            status(exceptionText(error));
        }
    }
    // What a log did not take stays in sight at the end of the run, unless a failure of
    // the run itself or rows held back from the output file are to (the station log has
    // it all).
    QStringList losses = m_logLosses;
    m_logLosses.clear();
    if (m_errors && m_errors->PendingErrorCount() > 0)
        losses << m_errors->PendingText();
    if (!run.FailureText.isEmpty())
        status(run.FailureText);
    else if (!losses.isEmpty() && !(files && !files->OutputFailureText().isEmpty()))
        status(losses.join(QStringLiteral("; ")));
    return run;
}

ReadoutRun ReadoutEngine::ReadAllNets(const QString &recordDate, const QString &recordTime)
{
    ReadoutRun run;
    run.RecordDate = m_recordDate = recordDate;
    run.RecordTime = m_recordTime = recordTime;
    try {
        m_listener->runStarted(recordDate, recordTime);
        // The settings may have been edited by hand since they were read: the run reads
        // the file as it is now.
        if (IniFile *settings = m_config.settings())
            settings->ReloadIfChangedOnDisk();
        if (!m_config.LoadConfiguration()) {
            status(Translate("Error loading config"));
            return run;
        }
        run.ConfigurationLoaded = true;
        reportUnreadableSettings(run);
        reportDefinitionProblem(run);
        for (int i = 0; i < m_config.UsedNetCount(); ++i) {
            // A program asked to close keeps what it read and opens no further net.
            if (m_bus.Cancelled) {
                run.Stopped = true;
                break;
            }
            readNet(i, run);
        }
    } catch (const std::exception &error) {
        qWarning("Readout: %s", qPrintable(exceptionText(error)));
        status(exceptionText(error));
    } catch (...) {
        qWarning("Readout: unknown exception");
    }
    run.Stopped = run.Stopped || stopRequested();
    return run;
}

void ReadoutEngine::readNet(int netIndex, ReadoutRun &run)
{
    NetGuard guard(m_bus, m_log);
    try {
        m_config.NetIndex = netIndex;
        const TMBusNet &net = m_config.CurrentNet();
        const int number = net.NetNumber;
        m_config.CurrentNetNumber = number;
        panel(StationUi::PanelNet, StationConfiguration::NetSectionName(number));
        panel(StationUi::PanelPort, QString());
        panel(StationUi::PanelSpeed, QString());
        panel(StationUi::PanelDevice, QString());

        m_log.OpenNetLog(DataFilePath(ReadingLog::FileName(number)));
        m_log.WriteLog(QStringLiteral("Version: ") + FileVersionText());
        m_log.WriteLog(QStringLiteral("Net: ") + QString::number(number));
        // The net's NODATA lines need the reason beside them.
        const QString definitionProblem = m_bus.IndexedDefinitions().ProblemText(false);
        if (!definitionProblem.isEmpty())
            m_log.WriteLog(definitionProblem);

        if (!net.Enabled) {
            m_log.WriteLog(QStringLiteral("Net is dissabled"));
            return;
        }
        if (!m_config.LoadDevices()) {
            // One net's broken device list must not cost the other nets their readings.
            status(Translate("Error load config of devices"));
            m_log.WriteLog(QStringLiteral("Error load config of devices"));
            return;
        }
        if (m_config.DeviceCount < 1) {
            m_log.WriteLog(QStringLiteral("The network has no configured devices"));
            m_log.CloseNetLog();
            status(Translate("The network has no configured devices"));
            AppClock().sleepMs(EmptyNetMs);
            return;
        }
        if (HasNoEnabledDevice()) {
            m_log.WriteLog(QStringLiteral("The network has no enabled devices"));
            m_log.CloseNetLog();
            status(Translate("The network has no enabled devices"));
            AppClock().sleepMs(EmptyNetMs);
            return;
        }
        m_listener->enableControls(false);
        m_deviceDone.assign(static_cast<size_t>(std::max(m_config.UsedDeviceCount(), 0)), false);
        m_portLost = false;
        m_echoesBefore = m_bus.EchoesDropped;
        m_strayBefore = m_bus.StrayBytes;
        m_echoLogged = false;

        if (!openPort()) {
            // The device and the system's reason: "can not be opened" alone leaves the
            // operator to guess between a wrong device, a missing adapter and permissions.
            run.FailureText = PortOpenFailureText(m_bus.Comm, true);
            status(run.FailureText);
            m_log.WriteLog(PortOpenFailureText(m_bus.Comm, false));
            // None of the net's meters was read: each gets its error and alarm, so the
            // failure outlives the reading log that the next run rewrites.
            recordUnreachedDevices(run, PortFailureReason(m_bus.Comm, true));
            return;
        }
        guard.portOpened();

        FirstWakeUp();
        status(TranslateEllipsis("Waking"));
        m_bus.WakeUp(m_wakeUpBytes);
        m_portLost = portLost();
        if (!m_portLost) {
            m_log.WriteLog(QStringLiteral("Start reading"));
            sendSndNkes(run);
        }
        if (!m_portLost)
            waitForMeters();
        if (!m_portLost)
            requestData(run);
        if (m_portLost)
            endLostNet(run);
        else
            closePortAtEnd();
    } catch (const std::exception &error) {
        // Whatever broke, the rows of this net read so far stay in the run.
        const QString text = exceptionText(error);
        qWarning("Readout of net %d: %s", m_config.CurrentNetNumber, qPrintable(text));
        status(text);
        m_log.WriteLog(QStringLiteral("Exception: ") + text);
    }
}

bool ReadoutEngine::HasNoEnabledDevice() const
{
    const int count = m_config.UsedDeviceCount();
    for (int i = 0; i < count; ++i) {
        if (m_config.DeviceTable[static_cast<size_t>(i)].Enabled)
            return false;
    }
    return true;
}

bool ReadoutEngine::openPort()
{
    try {
        const TMBusNet &net = m_config.CurrentNet();
        m_port = net.Port;
        m_baudrate = net.Baudrate;
        m_repeat = net.Repeat;
        m_commandPause = net.CommandPause;
        m_nkeToUd2Pause = net.NKEToUD2Pause;
        m_timeOut = net.TimeOut;
        m_wakeUpBytes = net.WakeUpBytes;
        m_config.BusTimeOut = m_timeOut;
        m_config.WakeUpCount = m_wakeUpBytes;

        m_log.WriteLog(QString::asprintf("Port: COM%i", m_port));
        m_log.WriteLog(QString::asprintf("Baudrate: %ibps", m_baudrate));
        m_log.WriteLog(QString::asprintf("Repeat: %i", m_repeat));
        m_log.WriteLog(QString::asprintf("CommandPause: %i", m_commandPause));
        m_log.WriteLog(QString::asprintf("Repeat: %i", m_repeat));
        m_log.WriteLog(QString::asprintf("NkeToUd2Pause: %i", m_nkeToUd2Pause));
        m_log.WriteLog(QString::asprintf("TimeOut: %i", m_timeOut));
        m_log.WriteLog(QString::asprintf("WakeUpBytes: %i", m_wakeUpBytes));

        status(TranslateEllipsis("Initialization port"));
        panel(StationUi::PanelNet, StationConfiguration::NetSectionName(m_config.CurrentNetNumber));
        panel(StationUi::PanelPort, QString::asprintf("COM%i", m_port));
        panel(StationUi::PanelSpeed, QString::asprintf("%ibps", m_baudrate));
        m_ui->repaint();

        Clock &clock = AppClock();
        clock.sleepMs(PortSettleMs);
        m_bus.TimeOut = BusMilliseconds(m_timeOut);
        m_bus.CommandPause = BusMilliseconds(m_commandPause);
        clock.sleepMs(PortStepMs);
        clock.processEvents();
        m_bus.Close();
        clock.sleepMs(PortStepMs);
        clock.processEvents();
        m_bus.SetPort(m_port);
        m_bus.SetBaudrate(m_baudrate);
        if (openWhenFree())
            return true;
        if (m_bus.Comm)
            qWarning("COM%d cannot be opened: %s", m_port, qPrintable(m_bus.Comm->lastError()));
    } catch (const std::exception &error) {
        qWarning("COM%d cannot be opened: %s", m_port, qPrintable(exceptionText(error)));
    }
    return false;
}

bool ReadoutEngine::openWhenFree()
{
    Clock &clock = AppClock();
    const std::int64_t giveUp = clock.tickMs() + PortBusyWaitMs;
    bool waiting = false;
    while (!m_bus.Open()) {
        if (m_bus.Comm == nullptr || !m_bus.Comm->lastOpenBusy() || stopRequested() || clock.tickMs() >= giveUp)
            return false;
        status(PortFailureReason(m_bus.Comm, true) + QStringLiteral(" - ") + TranslateEllipsis("Waiting for the port"));
        if (!waiting) {
            m_log.WriteLog(PortFailureReason(m_bus.Comm, false) + QStringLiteral(" - Waiting for the port"));
            waiting = true;
        }
        m_bus.WaitMs(PortBusyRetryMs);
    }
    return true;
}

void ReadoutEngine::FirstWakeUp()
{
    if (!m_firstWakeUpPending)
        return;
    m_firstWakeUpPending = false;
    // Meters asleep since the station was last running need a longer burst: the first
    // net gets two in a row.
    status(QStringLiteral("Buzení"));
    m_bus.WakeUp(m_wakeUpBytes);
}

bool ReadoutEngine::SelectDeviceAddress(int address)
{
    if (IsValidPrimaryAddress(address)) {
        m_bus.SetAddress(static_cast<std::uint8_t>(address));
        return true;
    }
    if (address < FirstSecondaryListAddress) {
        // 251 to 255 are the bus's own addresses; nothing in between names a meter.
        status(Translate("The device has no valid address"));
        m_log.WriteLog(QStringLiteral("The device has no valid address"));
        return false;
    }
    const QString secondary = m_config.CurrentDevice().SecondaryMBusAddress;
    m_bus.SecondaryAddress = secondary;
    std::uint8_t id[4];
    if (SecondaryIdFromText(secondary, id))
        return true;
    status(Translate("The device has no valid secondary address"));
    m_log.WriteLog(QStringLiteral("The device has no valid secondary address"));
    return false;
}

void ReadoutEngine::recordError(ReadoutRun &run, int address, int code, const QString &detail)
{
    ReadoutError error;
    error.NetNumber = m_config.CurrentNetNumber;
    error.DeviceAddress = address;
    error.Code = code;
    error.NetName = m_config.CurrentNetName();
    error.DeviceName = m_config.CurrentDeviceName();
    error.Detail = detail;
    run.Errors.push_back(error);
    const auto index = static_cast<size_t>(m_config.DeviceIndex);
    if (m_config.DeviceIndex >= 0 && index < m_deviceDone.size())
        m_deviceDone[index] = true;
    if (m_errors)
        m_errors->RecordError(error.NetNumber, address, code, error.NetName, error.DeviceName, detail);
}

bool ReadoutEngine::portLost() const
{
    return m_bus.PortLost() || (m_bus.Comm != nullptr && !m_bus.Comm->isOpen());
}

QString ReadoutEngine::lostPortReason() const
{
    return m_bus.PortLost() ? m_bus.Comm->lastError() : QString();
}

void ReadoutEngine::endLostNet(ReadoutRun &run)
{
    const QString text = PortLostText(m_bus.Comm, true);
    run.FailureText = text;
    run.LostNets.push_back(m_config.CurrentNetNumber);
    status(text);
    m_log.WriteLog(PortLostText(m_bus.Comm, false));
    qWarning("Net %d: %s", m_config.CurrentNetNumber, qPrintable(PortLostText(m_bus.Comm, false)));
    const QString detail = m_bus.Comm != nullptr ? m_bus.Comm->lastError() : QString();
    for (int i = 0; i < m_config.UsedDeviceCount(); ++i) {
        const auto index = static_cast<size_t>(i);
        if (index < m_deviceDone.size() && m_deviceDone[index])
            continue;
        m_config.DeviceIndex = i;
        const TMBusDevice &device = m_config.CurrentDevice();
        if (!device.Enabled)
            continue;
        m_config.CurrentDeviceAddress = device.MBusAddress;
        recordError(run, device.MBusAddress, ErrorNoAcknowledge, detail);
    }
    // Nothing can drain from a device that is gone: the port is closed at once.
    m_log.WriteLog(QStringLiteral("Close port"));
    m_bus.Close();
    m_log.WriteLog(QStringLiteral("End of reading net"));
    m_log.CloseNetLog();
}

void ReadoutEngine::reportUnreadableSettings(ReadoutRun &run)
{
    const QString text = UnreadableSettingsText(m_config.settings());
    if (text.isEmpty())
        return;
    run.FailureText = text;
    status(text);
    // No net is configured on defaults, so the notice has a station-wide log of its own.
    m_log.OpenNetLog(StationLogPath());
    m_log.WriteLog(QStringLiteral("Version: ") + FileVersionText());
    m_log.WriteLog(QStringLiteral("The settings file cannot be read as settings, defaults are used: ")
                   + m_config.settings()->FileName() + QStringLiteral(" (") + m_config.settings()->UnreadableReason()
                   + QStringLiteral(")"));
    m_log.CloseNetLog();
}

void ReadoutEngine::reportDefinitionProblem(ReadoutRun &run)
{
    // A damaged definition file is said at every run, not only at start: its records are
    // recorded as NODATA until the file is mended.
    const QString text = m_bus.IndexedDefinitions().ProblemText(true);
    if (text.isEmpty())
        return;
    if (run.FailureText.isEmpty())
        run.FailureText = text;
    status(text);
}

void ReadoutEngine::recordUnreachedDevices(ReadoutRun &run, const QString &detail)
{
    for (int i = 0; i < m_config.UsedDeviceCount(); ++i) {
        m_config.DeviceIndex = i;
        TMBusDevice &device = m_config.CurrentDevice();
        device.Answered = false;
        if (!device.Enabled)
            continue;
        m_config.CurrentDeviceAddress = device.MBusAddress;
        recordError(run, device.MBusAddress, ErrorNoAcknowledge, detail);
    }
}

void ReadoutEngine::sendSndNkes(ReadoutRun &run)
{
    TransactionSettings settings;
    settings.Repeat = m_repeat;
    settings.Pause = m_commandPause;
    settings.ReqUd2Text = ReqUd2StatusText::MainWindow;
    settings.Status = [this](const QString &text) { status(text); };

    const QString netName = m_config.CurrentNetName();
    for (int i = 0; i < m_config.UsedDeviceCount(); ++i) {
        if (stopRequested()) {
            run.Stopped = true;
            break;
        }
        m_config.DeviceIndex = i;
        TMBusDevice &device = m_config.CurrentDevice();
        m_listener->progressRow(netName, device.Name);
        if (!device.Enabled)
            continue;
        const int address = device.MBusAddress;
        m_config.CurrentDeviceAddress = address;
        panel(StationUi::PanelDevice, m_config.DeviceStatusText());
        if (!SelectDeviceAddress(address)) {
            recordError(run, address, ErrorNoSecondaryAddress);
            device.Answered = false;
            continue;
        }
        device.Answered = SndNkeWithRepeat(m_bus, address, settings);
        noteLine();
        // A conversation broken off by the program's closing says nothing about the meter.
        if (!device.Answered && m_bus.Cancelled)
            break;
        m_log.WriteLog(m_config.DeviceSectionName()
                       + (device.Answered ? QStringLiteral(": SND_NKE -> OK")
                                          : QStringLiteral(": SND_NKE -> No Reply")));
        if (!device.Answered)
            recordError(run, address, ErrorNoAcknowledge, lostPortReason());
        if (m_bus.PortLost()) {
            m_portLost = true;
            break;
        }
    }
}

void ReadoutEngine::waitForMeters()
{
    // Meters start a new measurement on SND_NKE; some need seconds before the answer
    // holds it.
    for (int j = 1; j <= m_nkeToUd2Pause && !stopRequested(); ++j) {
        status(TranslateFormat("Waiting for the conversion", j));
        m_bus.WaitMs(ConversionStepMs);
        AppClock().processEvents();
    }
}

void ReadoutEngine::requestData(ReadoutRun &run)
{
    for (int i = 0; i < m_config.UsedDeviceCount(); ++i) {
        if (stopRequested()) {
            run.Stopped = true;
            break;
        }
        m_config.DeviceIndex = i;
        const TMBusDevice &device = m_config.CurrentDevice();
        if (!device.Enabled || !device.Answered)
            continue;
        m_config.CurrentDeviceAddress = device.MBusAddress;
        // The panel names the device being asked, not the one asked before it.
        panel(StationUi::PanelDevice, m_config.DeviceStatusText());
        SelectDeviceAddress(device.MBusAddress);
        if (!m_config.LoadValues()) {
            status(Translate("Error loading config of values"));
            m_log.WriteLog(m_config.DeviceSectionName() + QStringLiteral(": Error loading config of values"));
            continue;
        }
        readDevice(run);
        if (m_bus.PortLost()) {
            m_portLost = true;
            break;
        }
        if (static_cast<size_t>(i) < m_deviceDone.size())
            m_deviceDone[static_cast<size_t>(i)] = true;
    }
}

void ReadoutEngine::readDevice(ReadoutRun &run)
{
    const TMBusDevice &device = m_config.CurrentDevice();
    const int address = device.MBusAddress;
    TransactionSettings settings;
    settings.Repeat = m_repeat;
    settings.Pause = m_commandPause;
    settings.ReqUd2Text = ReqUd2StatusText::MainWindow;
    settings.Status = [this](const QString &text) { status(text); };

    bool fcb = false;
    int framesLeft = device.MaxMBusFrames;
    int valueIndex = 0;
    // The meter's telegram before the one asked for: the same bytes again are no new one.
    QByteArray previous;
    // A fixed-data answer never clears the flag; one left over from another meter must
    // not ask this one for frames it does not have.
    m_bus.MoreRecords = false;
    for (;;) {
        // A refused answer is told apart from silence by what the decoder last refused.
        m_bus.LastRefusal = MBusDecode::Refusal();
        const bool answered = ReqUd2WithRepeat(m_bus, address, fcb, settings, previous);
        noteLine();
        if (!answered && m_bus.Cancelled)
            break;
        if (answered) {
            previous = m_bus.FrameBytes();
            QString line = m_config.DeviceSectionName() + QStringLiteral(": REQ_UD2 -> OK");
            if (m_bus.RecordsLeftOut > 0)
                line += QString::asprintf(", %i records after the first %i left out", m_bus.RecordsLeftOut,
                                          TMBUS::MaxRecords);
            m_log.WriteLog(line);
            if (device.ExtendedID && !m_bus.FabricationNumber.isEmpty())
                m_bus.Id = m_bus.FabricationNumber;
            addRows(run, valueIndex);
            // The records left out still hold their places: a further telegram's records pair
            // with the values at their own positions.
            valueIndex += std::max(m_bus.RecordsLeftOut, 0);
        } else if (m_bus.LastRefusal.refused() && !m_bus.PortLost()) {
            // The meter answered, but nothing of its answer can be used: say why.
            const QString reason = MBusDecode::RefusalText(m_bus.LastRefusal, true);
            recordError(run, address, ErrorNoAnswer, Translate("answer refused") + QStringLiteral(": ") + reason);
            m_log.WriteLog(m_config.DeviceSectionName() + QStringLiteral(": UD2 -> answer refused: ")
                           + MBusDecode::RefusalText(m_bus.LastRefusal, false));
            break;
        } else {
            // Its values would go under the variables of the telegram asked for.
            const bool repeated = m_bus.LastError == FrameError::Repeated;
            if (repeated)
                m_log.WriteLog(m_config.DeviceSectionName()
                               + QStringLiteral(": the meter sent its previous telegram again instead of the next one"));
            recordError(run, address, ErrorNoAnswer,
                        repeated ? Translate("the meter sent its previous telegram again") : lostPortReason());
            m_log.WriteLog(m_config.DeviceSectionName() + QStringLiteral(": UD2 -> No reply"));
            // Values pair with records by their running position: after a lost frame the
            // next one would pair its records with the wrong values.
            break;
        }
        fcb = !fcb;
        --framesLeft;
        if (framesLeft <= 0 || !m_bus.MoreRecords)
            break;
    }
}

void ReadoutEngine::addRows(ReadoutRun &run, int &valueIndex)
{
    const int recordCount = std::clamp(m_bus.RecordCount, 0, TMBUS::MaxRecords);
    const TMBusDevice &device = m_config.CurrentDevice();
    const int valueCount = std::min({device.NumberOfValues, m_config.ValueCount,
                                      static_cast<int>(m_config.ValueTable.size())});
    for (int k = 0; k < recordCount; ++k, ++valueIndex) {
        if (valueIndex >= valueCount)
            continue;
        m_config.ValueIndex = valueIndex;
        const TMBusValue &value = m_config.CurrentValue();
        if (!value.Enabled)
            continue;
        const TMBUSVelicina &record = m_bus.Records[k];
        const std::optional<double> computed = ComputeValue(record, value.Multiplier);
        if (!computed) {
            // The meter itself may mark a value as not valid: the multiplier is not to blame.
            m_log.WriteLog(m_config.ValueSectionName()
                           + (std::isfinite(record.Value) ? QStringLiteral(": NODATA, multiplier ") + value.Multiplier
                                                          : QStringLiteral(": NODATA, ") + NoValueReason(record)));
        }
        ReadoutRow row;
        row.Identification = RecordKey(m_config.CurrentNetNumber, m_config.CurrentDeviceAddress,
                                       valueIndex + 1);
        row.NetName = m_config.CurrentNetName();
        row.DeviceName = m_config.CurrentDeviceName();
        row.SerialNumber = m_bus.Id;
        row.Variable = value.Name;
        row.Value = FormatRecordValue(record, computed);
        row.Unit = value.Unit;
        row.Type = device.Type;
        row.Date = m_recordDate;
        row.Time = m_recordTime;
        run.Rows.push_back(row);
        m_listener->rowAdded(run.Rows.back());
    }
}

void ReadoutEngine::closePortAtEnd()
{
    Clock &clock = AppClock();
    try {
        // Late answers and echoes are drained twice before the port closes, so the next
        // net (often the same adapter) starts on a quiet line.
        clock.sleepMs(NetEndStepMs);
        clock.processEvents();
        m_log.WriteLog(QStringLiteral("Flush port"));
        m_bus.Flush();
        clock.sleepMs(NetEndStepMs);
        clock.processEvents();
        m_bus.Flush();
        clock.sleepMs(NetEndStepMs);
        clock.processEvents();
        m_log.WriteLog(QStringLiteral("Close port"));
        m_bus.Close();
        m_log.WriteLog(QStringLiteral("Close port ok"));
    } catch (const std::exception &error) {
        qWarning("Closing COM%d: %s", m_port, qPrintable(exceptionText(error)));
        m_log.WriteLog(QStringLiteral("Exception close port"));
    }
    m_log.WriteLog(QStringLiteral("End of reading net"));
    m_log.CloseNetLog();
}

SelectedNetScope::SelectedNetScope(StationConfiguration &config, int selectedIndex) : m_config(config)
{
    IniFile *ini = config.settings();
    const int count = config.UsedNetCount();
    for (int i = 0; i < count; ++i) {
        TMBusNet &net = config.NetTable[static_cast<size_t>(i)];
        Saved saved;
        saved.netNumber = net.NetNumber;
        saved.tableEnabled = net.Enabled;
        const QString section = StationConfiguration::NetSectionName(net.NetNumber);
        if (ini) {
            saved.sectionExisted = ini->SectionExists(section);
            saved.keyExisted = ini->ValueExists(section, QStringLiteral("Enabled"));
            saved.keyText = ini->ReadString(section, QStringLiteral("Enabled"), QString());
            ini->WriteBool(section, QStringLiteral("Enabled"), i == selectedIndex);
        }
        net.Enabled = i == selectedIndex;
        m_saved.push_back(saved);
    }
}

SelectedNetScope::~SelectedNetScope()
{
    IniFile *ini = m_config.settings();
    // Undone last to first: a net listed twice shares one section, whose state before the
    // scope is the one its first entry saved.
    for (size_t i = std::min(m_saved.size(), m_config.NetTable.size()); i-- > 0;) {
        const Saved &saved = m_saved[i];
        m_config.NetTable[i].Enabled = saved.tableEnabled;
        if (!ini)
            continue;
        const QString section = StationConfiguration::NetSectionName(saved.netNumber);
        if (saved.keyExisted)
            ini->WriteString(section, QStringLiteral("Enabled"), saved.keyText);
        else if (saved.sectionExisted)
            ini->DeleteKey(section, QStringLiteral("Enabled"));
        else
            // A net listed without a section of its own must not gain an empty one, which
            // the next save of the settings would write to the file.
            ini->EraseSection(section);
    }
}

std::vector<std::pair<int, QString>> FillNetChoice(StationConfiguration &config)
{
    config.LoadConfiguration();
    std::vector<std::pair<int, QString>> nets;
    const int count = config.UsedNetCount();
    for (int i = 0; i < count; ++i)
        nets.emplace_back(config.NetTable[static_cast<size_t>(i)].NetNumber,
                          config.NetTable[static_cast<size_t>(i)].Name);
    return nets;
}

} // namespace station
