// The viewer's main window TMainF: menus, tool bar with the time filter, the tree of the
// record file, the table and chart pages and the status bar. The structure and record
// passes run on a worker thread while the window's commands are off; the window shows
// their results through the tree, grid and chart models.
#pragma once
#include "common/backup_util.h"
#include "common/widgets/status_panel.h"
#include "viewer/core/name_import.h"
#include "viewer/core/record_passes.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/tool_process.h"
#include "viewer/core/tools_menu.h"
#include "viewer/core/tree_model.h"
#include "viewer/core/viewer_settings.h"
#include "viewer/date_field.h"

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "viewer/names.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QThread;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace viewer_core { class GridModel; }
namespace common { class IniFile; }

namespace viewer {

class ChartPanel;
class OutputCommands;

class TMainF : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs the create handler (settings, language). The first data
    // file is loaded once the window is shown: the first of `arguments`, else the
    // configured file. The single-instance lock is the caller's.
    explicit TMainF(const QStringList &arguments = {}, QWidget *parent = nullptr);
    ~TMainF() override;

    // Components, named as in the form.
    QMenuBar *MainMenu1 = nullptr;
    QMenu *mFile = nullptr;
    QAction *mOpen = nullptr;
    QAction *mExit = nullptr;
    QMenu *mSettings = nullptr;
    QAction *mLanguage = nullptr;
    QMenu *mTools = nullptr;
    QAction *menuImportNamesFromTallymere = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *diaOpen = nullptr;
    QLabel *diaTimeFilterCapt = nullptr;
    DateField *DatumOd = nullptr;
    QLabel *diaToCapt = nullptr;
    DateField *DatumDo = nullptr;
    QPushButton *diaApplyFilter = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel1 = nullptr;
    QTreeView *Tree1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *itemRename = nullptr;
    QWidget *Panel2 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QLabel *PanelNadpis = nullptr;
    QTableView *StringGrid1 = nullptr;
    ChartPanel *TabSheet2 = nullptr;   // the chart page: Chart1 and its tool bar
    QStatusBar *StatusBar1 = nullptr;
    StatusPanel *StatusText = nullptr;   // the status bar's simple text
    QProgressBar *ProgressBar1 = nullptr;

    // Output: printing, exports, tools and the configuration backup (main_window_output.cpp).
    QAction *mPrintChart = nullptr;
    QAction *mPrintTable = nullptr;
    QToolButton *diaPrint = nullptr;
    QAction *mExportHtml = nullptr;
    QAction *mExportXls = nullptr;
    QAction *mExportDevXls = nullptr;
    QAction *menuExportDevices2toXls = nullptr;
    QAction *menuExportDevices3toXls = nullptr;
    QAction *menuExportDevices4toXls = nullptr;
    std::array<QAction *, ToolsMenu::MaxTools> menuTool{};   // menuTool1 .. menuTool10 (Tag 1 .. 10)
    QMenu *menuBackupAndRestore = nullptr;
    QAction *menuBackupConfiguration = nullptr;
    QAction *menuRestoreConfiguration = nullptr;
    ToolsMenu Tools;      // ToolTable and ToolCount
    BackupUtil Backup;    // the backup object

    // State.
    std::unique_ptr<IniFile> SettingsIni;
    CancelFlag ClosingFlag;
    QString ViewTitle;
    QString ConfiguredDataFile;   // "Records"/"File", completed; never written back
    TColumnKeys ColumnKeys;
    int ShownRows = 0;

    // The plain classes and models behind the window.
    StructureModel &structure() { return m_model; }
    TreeModel &treeModel() { return *m_tree; }
    GridModel &gridModel() { return *m_grid; }
    ChartPanel &chartPanel() { return *TabSheet2; }
    QString CurrentDataFile() const { return m_model.CurrentDataFile(); }
    QString statusText() const;
    int chartTabIndex() const;
    bool chartTabVisible() const;

    // What the last dispatcher run shows.
    enum class ViewKind { None, Variable, Device, Net, Project };
    ViewKind currentView() const { return m_view; }

    // A pass on the worker thread: true from its start until its results are shown.
    bool passRunning() const { return m_passThread != nullptr; }
    // Lets window messages run until no pass is running (tests and closing).
    void waitForPass();

    // Create, settings, language.
    void CmCreate();
    void LoadSettings();
    // The status bar says so when the settings file could not be read.
    void showUnreadableSettings();
    void SaveSettings();
    void TranslateMainWindow();
    void EnableControls(bool on);

    // The structure pass over a file; `done` runs on the window's thread after the tree
    // has been rebuilt (also when the file could not be opened; not when closing stopped it).
    void LoadStructure(const QString &fileName, bool loud, const std::function<void()> &done = nullptr);
    // How the last structure pass ended.
    const StructureResult &lastStructure() const { return m_lastStructure; }
    // A file a later start of the program handed over: opened as File > Open opens it,
    // once a running pass has ended.
    void openHandedFile(const QString &fileName);

    // Views.
    void CmVyberVelicinu();
    void ShowVariable(int variable);
    void ShowDevice(int device);
    void ShowNet(int netNumber);
    void ShowProject();
    void SetChartTitle(const QString &text);

    // Handlers.
    void FormShow();
    void CmLoad();
    void mOpenClick() { CmLoad(); }
    void CmExit();
    void CmClose();
    void mLanguageClick();
    void diaApplyFilterClick();
    void CmZoomIn();
    void CmZoomOut();
    void CmZoom100();
    void CmNadpis();
    void CmClick();
    void diaPointsClick();
    void itemRenameClick();
    void menuImportNamesFromTallymereClick();

    // Printing, exports, tools, configuration backup.
    OutputCommands &output();
    void CmTisk();
    void CmTiskGrafu1();
    void CmTiskOboje();
    void mExportHtmlClick();
    void CmExportXLS();
    void mExportDevXlsClick();
    void menuExportDevices2toXlsClick();
    void menuExportDevices3toXlsClick();
    void menuExportDevices4toXlsClick();
    void LoadTools();
    // Starts the tool and returns at once: while it runs the Tools menu is off and the
    // status bar names it; when it ends the data are reloaded if it asks for that.
    void CmTool(int tag);
    bool toolRunning() const;
    // "Tool X is running" while one runs (a panel of the status bar); empty when none runs.
    QString toolStatusText() const;
    // The running tool's process id; 0 when none runs.
    qint64 toolPid() const { return toolRunning() ? m_tool->pid() : 0; }
    void menuBackupConfigurationClick();
    void menuRestoreConfigurationClick();

signals:
    // A pass has ended and the window has taken its results (emitted on the window's thread).
    void passFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class StatusRelay;

    void buildControls();
    void buildMenu();
    QAction *addCommand(QMenu *menu, const char *name, void (TMainF::*handler)());
    void connectHandler(QAction *action, void (TMainF::*handler)(), const char *name);
    void runGuarded(const char *name, const std::function<void()> &handler);
    void runPass(const std::function<void()> &work, const std::function<void()> &done, bool showProgress);
    void applyPassResult(PassResult &result, const QString &extraStatus);
    void setStatus(const QString &text);
    void takeStatus();
    void setChartTabVisible(bool visible);
    void startGridLayout(int colCount);
    void giveTreeFocus();
    void applyWindowPlacement(const ViewerSettingsValues &values);
    void buildOutputCommands();
    void translateOutputCommands();
    void exportDeviceReport(int report);
    // The Tools menu and its items on or off (off while a tool runs).
    void setToolsMenuEnabled(bool on);
    void setToolStatus(const QString &text);
    void toolEnded(const QString &name, bool refresh, int exitCode, bool crashed);
    // "Refresh" after a tool: the configured data file is loaded once no pass or archiver
    // run is in the way.
    void refreshAfterTool();
    // BackupUtil::HoldControls: the controls stay off and the window stays open while
    // 7-Zip runs.
    void holdForArchiver(bool held);
    // After a structure pass: the view of the former file goes, and a time filter that
    // the settings did not give follows the file's days.
    void clearView();
    void filterToFileDays();
    // After a rename: the shown view takes the new name at once.
    void showRenamed(const TreeModel::NodeRef &ref, const QString &name);

    QStringList m_arguments;
    StructureModel m_model;
    TreeModel *m_tree = nullptr;
    GridModel *m_grid = nullptr;
    std::unique_ptr<StatusRelay> m_relay;
    std::unique_ptr<OutputCommands> m_output;
    QThread *m_passThread = nullptr;
    QTimer *m_statusTimer = nullptr;
    // A record pass switches the controls off only when it is still running after a
    // moment: a short one (a click on a day) leaves the window as it is, and the input
    // meant for the controls is held back meanwhile.
    QTimer *m_controlsTimer = nullptr;
    bool m_controlsOff = false;
    bool m_closeAfterPass = false;
    std::unique_ptr<ToolProcess> m_tool;   // the tool that runs; null when none
    bool m_archiverHeld = false;
    bool m_closed = false;
    bool m_firstShow = true;
    StructureResult m_lastStructure;
    QString m_handedFile;   // waits for the running pass
    // The time filter came from no settings: it follows each loaded file's first and last
    // day until the user sets dates (the pickers then differ from these).
    bool m_filterFromFile = false;
    QString m_unreadableDatesNote;   // said in the status bar with the settings' other notices
    QDate m_fileFrom;
    QDate m_fileTo;
    ViewKind m_view = ViewKind::None;
    int m_viewIndex = -1;   // table index of the shown variable or device, net number of a net
};

} // namespace viewer
