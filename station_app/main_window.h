// The station's main window TMainF: the state caption, the readout table, the status bar,
// the Tools, Settings and Backup menus, the record timer and the closing rules. The work
// is done by the plain classes it owns (configuration, readout engine, scheduler, record
// files, error record); the window wires them to its controls.
#pragma once
#include "common/backup_util.h"
#include "common/shutdown_signals.h"
#include "common/widgets/status_panel.h"
#include "mbus/bus.h"
#include "station/alarm_model.h"
#include "station/configuration.h"
#include "station/error_record.h"
#include "station/readout_engine.h"
#include "station/record_files.h"
#include "station/scheduler.h"
#include "station/station_ui.h"
#include "station_app/dialogs/net_choice.h"

#include <QIcon>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "station_app/names.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTableView;
class QTimer;

namespace common { class IniFile; }
namespace station { class ReadoutTableModel; }
namespace station_dialogs {
class TAlarmyF;
class TformSetNewPrimaryAddress;
class TSettingsF;
class TeditSiteF;
}

namespace station_app {

class NotifyingPort;

class TMainF : public QMainWindow, public StationUi, public ReadoutListener {
    Q_OBJECT
public:
    // Builds the window and runs the create handler (CmCreate): settings, language,
    // configuration, schedule, record timer. The single-instance lock is the caller's.
    explicit TMainF(QWidget *parent = nullptr);
    ~TMainF() override;

    // Components, named as in the form.
    QLabel *tableCaption = nullptr;
    QLabel *labelLastRecord = nullptr;
    QLabel *labelNextRecord = nullptr;
    QTableView *StringGrid1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    std::array<StatusPanel *, 6> StatusPanels{};
    QPushButton *buttonStop = nullptr;
    QProgressBar *progressBar = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QTimer *RecordTimer = nullptr;
    QTimer *timerStart = nullptr;
    QTimer *timerAfterStart = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;     // null where the desktop has no tray
    std::vector<QIcon> ImageList1;
    NotifyingPort *Uart1 = nullptr;           // owned by the bus's port holder

    // Menu of the window, in order.
    QMenu *menuApplication = nullptr;
    QAction *menuExit = nullptr;
    QMenu *menuTools = nullptr;
    QAction *menuRead = nullptr;
    QAction *menuReadSelectedNet = nullptr;
    QAction *menuReadPowers = nullptr;
    QAction *menuReadEnergy = nullptr;
    QAction *menuReadVolumes = nullptr;
    QAction *menuReadFlows = nullptr;
    QAction *menuReadSupplyTemperature = nullptr;
    QAction *menuReadReturnTemperature = nullptr;
    QAction *menuReadTemperatures = nullptr;
    QAction *menuSetNewPrimaryAddress = nullptr;
    QMenu *menuSettings = nullptr;
    QAction *menuSelectLanguage = nullptr;
    QAction *menuConfigurationNets = nullptr;
    QAction *menuConfigurationReading = nullptr;
    QMenu *menuBackupAndRestore = nullptr;
    QAction *menuBackupConfiguration = nullptr;
    QAction *menuBackupMeasuredData = nullptr;
    QAction *menuBackupLogs = nullptr;
    QAction *N1 = nullptr;
    QAction *menuRestoreConfiguration = nullptr;
    QAction *menuRestoreMeasuredData = nullptr;
    QAction *menuRestoreLogs = nullptr;

    // State.
    std::unique_ptr<IniFile> SettingsIni;
    bool ExitFlag = false;
    bool ReadingFlag = false;
    bool PauseFlag() const { return m_scheduler.PauseFlag(); }
    bool FirstWakeUpPending() const { return m_engine.firstWakeUpPending(); }
    const QString &NextRecordDate() const { return m_scheduler.NextRecordDate(); }
    const QString &NextRecordTime() const { return m_scheduler.NextRecordTime(); }

    // The plain classes behind the window.
    StationConfiguration &configuration() { return m_config; }
    RecordScheduler &scheduler() { return m_scheduler; }
    RecordFiles &recordFiles() { return m_files; }
    AlarmModel &alarms() { return m_alarms; }
    TAlarmyF *AlarmyF() const { return m_alarmWindow.get(); }
    BackupUtil &backupUtil() { return m_backup; }
    TMBUS &bus() { return m_bus; }
    ReadoutTableModel &gridModel() { return *m_gridModel; }
    // The last run (its rows before a quick read filtered the table).
    const ReadoutRun &lastRun() const { return m_lastRun; }
    // The definition file handed to the bus object (null when none could be opened).
    const IniFile *definitionFile() const { return m_definitionFile.get(); }
    // The set-new-primary-address tool, created when the menu first opens it.
    TformSetNewPrimaryAddress *formSetNewPrimaryAddress();

    // The configuration dialogs, created with the window and kept for the whole run.
    TformSelectionNet *formSelectionNet() const { return m_formSelectionNet; }
    TeditSiteF *editSiteF() const { return m_editSiteF; }
    TSettingsF *settingsF() const { return m_settingsF; }

    // The choice of "Read selected net"; tests replace the net choice dialog.
    using NetChooser = std::function<int(const QString &caption, const NetChoiceList &nets)>;
    void setNetChooser(NetChooser chooser);

    void CmCreate();
    void TranslateMainWindow();
    void EnableControls(bool on);
    void ShowProgress(int maximum);
    void SetProgress(int position);
    void HideProgress();
    void ArrangeMainWindow();

    // One readout run (Read..., the quick reads, the record timer). Returns at once when
    // a run is active.
    void DoReadout();

    // Handlers.
    void menuExitClick();
    void CmVycist();
    void menuReadSelectedNetClick();
    void menuReadPowersClick();
    void CmOkamzitaEnergie();
    void menuReadVolumesClick();
    void menuReadFlowsClick();
    void menuReadSupplyTemperatureClick();
    void menuReadReturnTemperatureClick();
    void menuReadTemperaturesClick();
    void menuSetNewPrimaryAddressClick();
    void menuSelectLanguageClick();
    void menuConfigurationNetsClick();
    void menuConfigurationReadingClick();
    void menuBackupConfigurationClick();
    void menuBackupMeasuredDataClick();
    void menuBackupLogsClick();
    void menuRestoreConfigurationClick();
    void menuRestoreMeasuredDataClick();
    void menuRestoreLogsClick();
    void RecordTimerTimer();
    // While a dialog keeps the controls off the record timer stands still; this clock
    // ticks instead, so the schedule panel shows the time and a readout waiting for the
    // dialog.
    QTimer *heldClock() const { return m_heldClock; }
    void heldClockTick();
    void buttonStopClick();
    void timerStartTimer();
    void timerAfterStartTimer();
    // Close query: the close box minimises; exit waits while alarms are open.
    void FormCloseQuery(bool &canClose);
    void CmClose();
    void EventOnOpen();
    void EventOnClose();
    void EventOnBreak();
    void EventOnError();
    void EventOnPErr();

    // StationUi: the status bar, progress bar and window effects of the plain classes.
    void setPanel(int panel, const QString &text) override;
    void repaint() override;
    void showProgress(int maximum) override { ShowProgress(maximum); }
    void setProgress(int position) override { SetProgress(position); }
    void hideProgress() override { HideProgress(); }
    void log(const QString &text) override;
    void stationLog(const QString &text) override;
    void applyWindowPlacement(const WindowPlacement &placement) override;
    void minimizeWindow() override;
    void setQuickReadMenuVisible(bool visible) override;
    WindowPlacement windowPlacement() const override;

    // ReadoutListener: what a run tells the window.
    bool stopRequested() override;
    void enableControls(bool on) override { EnableControls(on); }
    void runStarted(const QString &recordDate, const QString &recordTime) override;
    void progressRow(const QString &netName, const QString &deviceName) override;
    void rowAdded(const ReadoutRow &row) override;

    // The status bar panel's text (0 to 5).
    QString panelText(int panel) const;

    // What SIGTERM, SIGINT and SIGHUP do to the station (CloseOnSignal): a run ends as after
    // the exit command, its bus conversation broken off, and keeps its readings; readings
    // the disk would not take go where the exit puts them, without asking.
    CloseOnSignal::Hooks shutdownHooks();

signals:
    // The window closed for good: the program ends.
    void programEnds();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildMenu();
    void buildTrayIcon();
    // Widths of the status panels for the texts of the present language.
    void fitStatusPanels();
    void connectHandler(QAction *action, void (TMainF::*handler)(), const char *name);
    void runGuarded(const char *name, const std::function<void()> &handler);
    // Reads "Tallymere.ini" into a new object and hands it to the configuration; the old
    // object stays valid until the new one is in place.
    void openSettings();
    void applySchedule();
    void openDefinitionFile();
    void quickRead(QuickRead which);
    bool sevenZipFound();
    // The result box and the log line; `extra` is a further line (what went wrong after a
    // restore). A command the user cancelled shows nothing.
    void showResult(bool ok, bool backup, const QString &extra = QString());
    // Controls off, 7-Zip looked for, the archiver run, the result shown.
    void backupCommand(const QString &extension, const QString &filter,
                       const std::function<QString()> &source);
    // What a restore takes from the archive (BackupUtil::SetOnlyFiles) and where to: the
    // data folder unless `folder` is given; `copyFolder` is where onSuccess copies them.
    struct RestoreFiles {
        QStringList names;
        qint64 maxBytes;
        BackupUtil::Content content;
        QString folder;
        QString copyFolder;
    };
    // 7-Zip looked for, the chosen files restored, onSuccess run (it returns what failed
    // after the restore, or nothing), the result shown, then afterMessage run whatever
    // the result.
    void restoreCommand(const QString &extension, const QString &filter, const RestoreFiles &files,
                        const std::function<QString()> &onSuccess = nullptr,
                        const std::function<void()> &afterMessage = nullptr);
    void bringAlarmsForward();
    // At exit with readings held in memory only (the disk is full): says how many and
    // asks whether to exit all the same. True when the window may close.
    bool mayLoseUnsavedReadings();
    // Readings held in memory at exit: into the output file if the disk has room again,
    // else the reading log, else the program's log.
    void keepUnsavedReadings();
    void advanceTrayIcon();

    StationConfiguration m_config;
    TMBUS m_bus;
    std::unique_ptr<IniFile> m_definitionFile;
    QString m_definitionWarning;   // empty while the definition file exists
    AlarmModel m_alarms;
    std::unique_ptr<TAlarmyF> m_alarmWindow;
    std::unique_ptr<TformSetNewPrimaryAddress> m_setAddressForm;
    ErrorRecord m_errors;
    RecordFiles m_files;
    QString m_captionBeforeExit;
    bool m_askingAboutUnsaved = false;
    RecordScheduler m_scheduler;
    ReadoutEngine m_engine;
    BackupUtil m_backup;
    std::unique_ptr<SerialPort> m_port;
    ReadoutTableModel *m_gridModel = nullptr;
    ReadoutRun m_lastRun;
    NetChooser m_netChooser;
    TformSelectionNet *m_formSelectionNet = nullptr;
    TeditSiteF *m_editSiteF = nullptr;
    TSettingsF *m_settingsF = nullptr;
    QWidget *m_captionBand = nullptr;
    QTimer *m_heldClock = nullptr;
    int m_schedulePanelWidth = 0;   // as wide as its usual texts
    QTimer *m_trayAnimation = nullptr;
    int m_trayFrame = 0;
};

} // namespace station_app
