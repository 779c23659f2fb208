// One readout run over every enabled net, device and value of the configuration: SND_NKE to
// all devices of a net, the wait for the meters, REQ_UD2 frame by frame, each decoded record
// paired with the configured value at its position. The main window runs it on command and
// on schedule; tests and the benchmark drive it without a window.
#pragma once
#include "station/reading_log.h"
#include "station/readout_rows.h"
#include "station/station_ui.h"

#include <QString>
#include <cstdint>
#include <QStringList>
#include <utility>
#include <vector>

#include "station/names.h"

namespace common { class IniFile; }
namespace mbus {
class TMBUS;
struct TMBUSVelicina;
}

namespace station {

class ErrorRecord;
class RecordFiles;
class StationConfiguration;

// A meter error of a run, as it went to the error record.
struct ReadoutError {
    int NetNumber = 0;
    int DeviceAddress = 0;
    int Code = 0;            // 1000, 1001 or 1002 (StationErrorCode)
    QString NetName;
    QString DeviceName;
    QString Detail;          // why, where the run knows more than the code (the port's reason)
};

// What one run produced. Every row read is here, also when a net or device failed.
struct ReadoutRun {
    QString RecordDate;      // "d.m.yyyy" of the run's start, field 9 of every row
    QString RecordTime;      // "hh:nn:ss", field 10
    ReadoutRows Rows;
    std::vector<ReadoutError> Errors;
    // False when the configuration could not be loaded: nothing was read, and the record
    // files are left as they are.
    bool ConfigurationLoaded = false;
    // The device loops were ended early by Stop or Exit.
    bool Stopped = false;
    // A failure the status bar keeps at the end of the run, after the record files' own
    // texts (a net whose port could not be opened or was lost); empty when there was none.
    QString FailureText;
    // Numbers of the nets whose port went away during their run.
    std::vector<int> LostNets;
};

// What a run tells the window besides the status bar. Every member has a default.
class ReadoutListener {
public:
    virtual ~ReadoutListener() = default;
    // Asked between devices and every second of the wait for the meters: Stop pressed
    // (PauseFlag) or exit chosen (ExitFlag).
    virtual bool stopRequested() { return false; }
    // EnableControls(false) when the first net with enabled devices is reached.
    virtual void enableControls(bool on) { (void)on; }
    // The run begins: the table is emptied.
    virtual void runStarted(const QString &recordDate, const QString &recordTime)
    {
        (void)recordDate;
        (void)recordTime;
    }
    // Phase 1 shows the net and device being addressed in the row below the last one.
    virtual void progressRow(const QString &netName, const QString &deviceName)
    {
        (void)netName;
        (void)deviceName;
    }
    // One more row of the run.
    virtual void rowAdded(const ReadoutRow &row) { (void)row; }
};

// The status text for a settings file that exists but cannot be read as settings (the
// station then works on defaults and never writes over it); empty for a readable one.
QString UnreadableSettingsText(const IniFile *settings);

// Why a record has no value, for the reading log ("data error", "no data", ...).
QString NoValueReason(const TMBUSVelicina &record);

// The seven quick reads of the Tools menu.
enum class QuickRead { Energy, Volume, Power, Flow, SupplyTemperature, ReturnTemperature, Temperature };
// The translated word whose rows a quick read keeps ("Energy", "Volume", "Power", "Flow",
// "Supply temperature", "Return temperature", "Temperature").
QString QuickReadWord(QuickRead which);
// The rows whose variable name contains word (case-sensitive). The record files always get
// every row of the run; only the table is filtered.
ReadoutRows FilterRowsByVariable(const ReadoutRows &rows, const QString &word);

// Use from the main window (TMainF::DoReadout), the record timer and the menu commands:
//   ReadingFlag = 1; RecordTimer off; buttonStop shown
//   ReadoutRun run = engine.Readout(&files);    // ReadAllNets + output and view files
//   RecordTimer on; 1000 ms pause; ReadingFlag = 0; buttonStop hidden
//   PauseFlag set: tableCaption = "Stopped"; automatic run: SaveGridSnapshot(run.Rows)
//   restore the window, bring open alarms forward (EnableAlarms)
// The engine records each meter error through the ErrorRecord as it happens (when one is
// attached), so the alarm window opens during the run; run.Errors lists them again.
class ReadoutEngine {
public:
    // Fixed pauses of a run. They belong to how the meters are treated: a meter's
    // receiver needs the quiet line before the port opens, and the 3 s at the end of a net
    // let late answers drain before the port closes.
    static constexpr int PortSettleMs = 250;
    static constexpr int PortStepMs = 100;
    static constexpr int NetEndStepMs = 1000;
    static constexpr int EmptyNetMs = 200;
    static constexpr int ConversionStepMs = 1000;
    // Another station on the same adapter may be reading its own meters when a run starts:
    // a line in use is asked again every second for this long before the net is given up.
    static constexpr int PortBusyWaitMs = 30000;
    static constexpr int PortBusyRetryMs = 1000;

    ReadoutEngine(TMBUS &bus, StationConfiguration &config, StationUi *ui = nullptr,
                  ErrorRecord *errors = nullptr, ReadoutListener *listener = nullptr);

    void setUi(StationUi *ui);
    void setErrorRecord(ErrorRecord *errors) { m_errors = errors; }
    void setListener(ReadoutListener *listener);

    // One complete run: NowTexts for the record date and time, ReadAllNets, then (when the
    // configuration loaded) the rows to the output file and the view file rebuilt. `files`
    // may be null (nothing written). Never throws.
    ReadoutRun Readout(RecordFiles *files);

    // The nets one after the other. A net whose port cannot be opened, or whose devices
    // cannot be loaded, is skipped with a status text and a reading-log line; a device
    // whose values cannot be loaded likewise; the run goes on and keeps every row read.
    // A port whose device goes away during a net ends that net at once: its devices not
    // yet read get error 1000, and the status bar and the log name the device.
    // The port and the reading log are closed however a net ends. Never throws.
    ReadoutRun ReadAllNets(const QString &recordDate, const QString &recordTime);

    // Prepares the bus for a frame to the device at list address `address` (the current
    // device): 0 to 250 its primary address; 501 and above the secondary address of the
    // device (1 to 8 decimal digits). False with a status text and a log line otherwise.
    bool SelectDeviceAddress(int address);
    // True when none of the current net's devices is enabled.
    bool HasNoEnabledDevice() const;
    // The extra wake-up of the first net that the program opens.
    void FirstWakeUp();
    bool firstWakeUpPending() const { return m_firstWakeUpPending; }

    // The reading log of the net being read.
    ReadingLog &log() { return m_log; }

private:
    void readNet(int netIndex, ReadoutRun &run);
    bool openPort();
    // Opens the port, waiting while another program holds the line (PortBusyWaitMs).
    bool openWhenFree();
    void closePortAtEnd();
    void recordUnreachedDevices(ReadoutRun &run, const QString &detail);
    // The port is gone (the device went away, or a reopen after the wake-up failed).
    bool portLost() const;
    // The system's reason once the port was lost, else empty: a meter that stays silent on
    // a working port has no reason to give.
    QString lostPortReason() const;
    // Ends the net whose port was lost: error 1000 for each enabled device not read yet.
    void endLostNet(ReadoutRun &run);
    void reportUnreadableSettings(ReadoutRun &run);
    // The definition file's damage, in the status bar and kept as the run's failure text.
    void reportDefinitionProblem(ReadoutRun &run);
    void sendSndNkes(ReadoutRun &run);
    void waitForMeters();
    void requestData(ReadoutRun &run);
    void readDevice(ReadoutRun &run);
    void addRows(ReadoutRun &run, int &valueIndex);
    void recordError(ReadoutRun &run, int address, int code, const QString &detail = QString());
    bool stopRequested() const;
    // The reading log's lines on what the line did during the last conversation: the stray
    // bytes skipped in front of answers, and once a net that the line echoes.
    void noteLine();
    void status(const QString &text);
    void panel(int index, const QString &text);

    TMBUS &m_bus;
    StationConfiguration &m_config;
    StationUi *m_ui;
    NullStationUi m_nullUi;
    ErrorRecord *m_errors;
    ReadoutListener *m_listener;
    ReadoutListener m_nullListener;
    ReadingLog m_log;
    QStringList m_logLosses;   // what the reading logs of this run lost, said at its end
    bool m_firstWakeUpPending = true;

    // The current net's settings, copied when its port is opened.
    int m_port = 0;
    int m_baudrate = 0;
    int m_repeat = 0;
    int m_commandPause = 0;
    int m_nkeToUd2Pause = 0;
    int m_timeOut = 0;
    int m_wakeUpBytes = 0;
    QString m_recordDate;
    QString m_recordTime;
    // Per device of the current net: read, or given its error, in this run.
    std::vector<bool> m_deviceDone;
    bool m_portLost = false;
    std::int64_t m_echoesBefore = 0;
    std::int64_t m_strayBefore = 0;
    bool m_echoLogged = false;
};

// Enables only the chosen net for one run ("Read selected net"): every net's Enabled key
// is set in the settings object (memory only, the file is not written) and in NetTable,
// and put back exactly as it was when the scope ends, however the run ended. An index
// outside the nets enables none.
class SelectedNetScope {
public:
    SelectedNetScope(StationConfiguration &config, int selectedIndex);
    ~SelectedNetScope();
    SelectedNetScope(const SelectedNetScope &) = delete;
    SelectedNetScope &operator=(const SelectedNetScope &) = delete;

private:
    struct Saved {
        int netNumber = 0;
        bool tableEnabled = false;
        bool sectionExisted = false;
        bool keyExisted = false;
        QString keyText;
    };
    StationConfiguration &m_config;
    std::vector<Saved> m_saved;
};

// The list of the net choice: LoadConfiguration (its result ignored), then net number and
// name of every net in table order, so a list index is a NetTable index.
std::vector<std::pair<int, QString>> FillNetChoice(StationConfiguration &config);

} // namespace station
