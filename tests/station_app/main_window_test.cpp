// Wiring of the station's main window: components, menus, the control switch, the closing
// rules, the language menu and the six backup and restore commands.
#include "station_app/dialogs/alarm_window.h"
#include "station_app/main_window.h"
#include "station/record_files.h"
#include "common/backup_util.h"
#include "common/process_runner.h"
#include "station_app/notifying_port.h"
#include "station/readout_table_model.h"
#include "support/environment_scope.h"
#include "support/fast_clock.h"
#include "support/full_disk.h"
#include "support/screenshots.h"
#include "support/unreadable_files.h"
#include "window_fixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <vector>
#include <sys/stat.h>

using namespace test_support;
using namespace station_app;

using namespace window_test;

namespace {

// Returns the object names of a menu's actions in menu order, so comparing the result with a whole
// list checks the order and the count of the items as well as their names.
QStringList actionNames(const QMenu *menu)
{
    QStringList names;
    for (const QAction *action : menu->actions())
        names << action->objectName();
    return names;
}

// Returns the shown texts of a menu's actions in menu order; the Backup and restore menu is
// checked this way because its divider is expected as an item whose text is 39 dashes.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

// Notes the state of the window each time a file dialog opens: the dialogs of the backup
// commands are the moment in which a readout must not be able to start.
class WatchingUi : public ScriptedUi {
public:
    // Stays null until a test sets it; until then note() records only the filter and the
    // extension, and the two state lists do not grow.
    TMainF *window = nullptr;
    // Filled in parallel with extensions, one entry for each file dialog opened, so last() always
    // belongs to the most recent dialog.
    QStringList filters;
    QStringList extensions;
    // One entry per dialog, and only while window is set, so its entries line up with filters only
    // when window was set before the first dialog.
    QList<bool> timerActive;
    // True when either the Tools menu or the Backup and restore menu was enabled, so a false entry
    // means both were off while the dialog was open.
    QList<bool> menusEnabled;

    // Samples the window at the moment a dialog opens, before the scripted answer is taken, which
    // is when the test wants to know whether a readout could still start.
    void note(const QString &filter, const QString &extension)
    {
        filters << filter;
        extensions << extension;
        if (window) {
            timerActive << window->RecordTimer->isActive();
            // Both menus are read through their menu actions, because a QMenu's own enabled state
            // is not what the menu bar switches.
            menusEnabled << (window->menuTools->menuAction()->isEnabled()
                             || window->menuBackupAndRestore->menuAction()->isEnabled());
        }
    }
    // Records the dialog and then hands over to ScriptedUi, so the queued answers are used exactly
    // as they would be without the watch.
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &ext) override
    {
        note(filter, ext);
        return ScriptedUi::openFileName(caption, folder, filter, ext);
    }
    // Like openFileName, but for save dialogs; confirmOverwrite is passed on unchanged.
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &ext, bool confirmOverwrite) override
    {
        note(filter, ext);
        return ScriptedUi::saveFileName(caption, folder, filter, ext, confirmOverwrite);
    }
};

// Once the language chooser is open: select the second language, then Ok ("accept") or
// Cancel ("reject").
void chooseSecondLanguage(const char *answer)
{
    // A zero-delay timer fires only once the event loop runs, which is inside the modal dialog's
    // own loop, so this must be called before the menu handler that opens the chooser.
    QTimer::singleShot(0, [answer] {
        // If no modal widget is active when the timer fires, the callback does nothing.
        if (auto *dialog = QApplication::activeModalWidget()) {
            // at(1) takes the second radio button, so the chooser must offer at least two
            // languages; the click selects it before the dialog is closed.
            dialog->findChildren<QRadioButton *>().at(1)->click();
            // The answer names a QDialog slot, "accept" or "reject", and is called by name on the
            // dialog.
            QMetaObject::invokeMethod(dialog, answer);
        }
    });
}

// The language folder of a test (its messages.ini written by the test) with an empty
// English reference list; the shipped one is back in use afterwards.
class OwnLanguageFolder {
public:
    // Writes the English message file into the folder before pointing the language folder override
    // at it, so the folder is complete by the time the station first loads it.
    explicit OwnLanguageFolder(const QString &folder)
    {
        writeFile(folder + "/messages_uk.txt", "\xFF\xFE");
        SetLanguageFolderOverride(folder);
    }
    // Clears the override and then reloads the language table and the messages for language 0, so
    // later tests see the shipped English texts again whatever language this test left selected.
    ~OwnLanguageFolder()
    {
        SetLanguageFolderOverride(QString());
        CurrentLanguage = 0;
        LoadLanguageTable();
        LoadMessages();
    }
    // Copying is deleted because each copy's destructor would reset the language folder and reload
    // the messages once more.
    OwnLanguageFolder(const OwnLanguageFolder &) = delete;
    OwnLanguageFolder &operator=(const OwnLanguageFolder &) = delete;
};

// data is the temporary data folder that holds Tallymere.ini and the record files; scratch takes
// the archives, language folders and fake archivers of a test.
class MainWindowTest : public ::testing::Test {
protected:
    TempDataFolder data;
    QTemporaryDir scratch;

    // Replaces the whole settings file, so each test starts from exactly the sections it writes.
    void writeSettings(const QByteArray &text) { writeFile(data.path("Tallymere.ini"), text); }
};

}  // namespace

TEST_F(MainWindowTest, ComponentsMenusAndCaptionsAreWired)
{
    writeSettings("[Options]\nLanguage=0\n");
    TMainF window;
    // The English captions are expected because the settings fix Language=0 whatever the system
    // locale is.
    EXPECT_EQ(window.windowTitle(), "Tallymere 2018");
    EXPECT_EQ(window.tableCaption->text(), "Automatic readout");
    EXPECT_EQ(window.buttonStop->text(), "Stop readout");
    EXPECT_TRUE(window.buttonStop->isHidden());
    EXPECT_TRUE(window.progressBar->isHidden());
    // Six panels, indexes 0 to 5; ProgressBarAndStatusPanels relies on 6 and -1 falling outside
    // this range.
    EXPECT_EQ(window.StatusPanels.size(), 6u);
    EXPECT_EQ(window.StatusBar1, window.statusBar());
    // Ten columns match the ten header captions checked below; the empty grid is expected to
    // report one row.
    EXPECT_EQ(window.StringGrid1->model()->columnCount(), 10);
    EXPECT_EQ(window.StringGrid1->model()->rowCount(), 1);
    const QStringList header = {"Identification", "Name of net", "Name of device", "Serial number",
                                "Variable", "Value", "Unit", "Type", "Date", "Time"};
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(window.StringGrid1->model()->headerData(c, Qt::Horizontal).toString(), header[c]);

    // The record timer ticks every second from construction on; the start timer, set to five
    // minutes, is not yet running.
    EXPECT_TRUE(window.RecordTimer->isActive());
    EXPECT_EQ(window.RecordTimer->interval(), 1000);
    EXPECT_FALSE(window.timerStart->isActive());
    EXPECT_EQ(window.timerStart->interval(), 300000);
    EXPECT_TRUE(window.timerAfterStart->isActive());
    // Calling the handler directly stands in for the timer firing; afterwards the timer is
    // expected to be stopped, so this handler runs once per start.
    window.timerAfterStartTimer();
    EXPECT_FALSE(window.timerAfterStart->isActive());
    EXPECT_FALSE(window.ExitFlag);
    EXPECT_FALSE(window.ReadingFlag);
    EXPECT_FALSE(window.PauseFlag());
    EXPECT_TRUE(window.FirstWakeUpPending());
    // The global MBUS pointer and the window's bus must be the same object, and the bus talks
    // through the window's Uart1 as its serial port.
    EXPECT_EQ(MBUS, &window.bus());
    EXPECT_EQ(window.bus().Comm, static_cast<SerialPort *>(window.Uart1));

    QStringList menus;
    for (const QAction *top : window.menuBar()->actions())
        menus << top->text();
    // The four top menus are compared in order by their shown texts.
    EXPECT_EQ(menus, (QStringList{"Application", "Tools", "Settings", "Backup and restore"}));
    EXPECT_EQ(actionNames(window.menuApplication), QStringList{"menuExit"});
    EXPECT_EQ(actionNames(window.menuTools),
              (QStringList{"menuRead", "menuReadSelectedNet", "menuReadPowers", "menuReadEnergy",
                           "menuReadVolumes", "menuReadFlows", "menuReadSupplyTemperature",
                           "menuReadReturnTemperature", "menuReadTemperatures", "menuSetNewPrimaryAddress"}));
    EXPECT_EQ(actionTexts(window.menuTools),
              (QStringList{"Read...", "Read selected net...", "Read power...", "Read energy...",
                           "Read volume...", "Read flow...", "Read supply temperature...",
                           "Read return temperature...", "Read temperature...", "Set new primary address..."}));
    // Set new primary address is expected to be enabled in a freshly built window.
    EXPECT_TRUE(window.menuSetNewPrimaryAddress->isEnabled());
    EXPECT_EQ(actionNames(window.menuSettings),
              (QStringList{"menuSelectLanguage", "menuConfigurationNets", "menuConfigurationReading"}));
    EXPECT_EQ(actionTexts(window.menuSettings),
              (QStringList{"Select language...", "Configuration nets...", "Configuration reading..."}));
    EXPECT_EQ(actionTexts(window.menuBackupAndRestore),
              (QStringList{"Backup configuration", "Backup measured data", "Backup logs",
                           QString(39, '-'), "Restore configuration", "Restore measured data",
                           "Restore logs"}));
    EXPECT_FALSE(window.N1->isEnabled());
    EXPECT_EQ(window.menuExit->text(), "Exit");
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleScope {
public:
    // The members are initialised in declaration order, so the LC_MESSAGES and LANG scopes exist
    // before LC_ALL is given messagesLocale; the body then unsets the other two so LC_ALL alone
    // decides.
    explicit LocaleScope(const char *messagesLocale) : m_all("LC_ALL", messagesLocale)
    {
        qunsetenv("LC_MESSAGES");
        qunsetenv("LANG");
    }

private:
    // Destroyed in reverse order after m_all, so the variables of the test process are put back
    // once the scope ends.
    EnvironmentScope m_messages{"LC_MESSAGES"};
    EnvironmentScope m_lang{"LANG"};
    EnvironmentScope m_all;
};

// A fresh installation (no Language key) follows the system's locale; a stored choice wins.
TEST_F(MainWindowTest, LanguageOfAFreshInstallationFollowsTheSystemAndAStoredChoiceWins)
{
    // Each case gives the settings text, the locale in LC_ALL and the language number the window
    // must choose, 0 English and 1 Czech.
    const struct {
        const char *settings;
        const char *locale;
        int language;
    } cases[] = {
        {"[Record]\nPeriod=1:00:00\n", "cs_CZ.UTF-8", 1},
        {"[Record]\nPeriod=1:00:00\n", "C.UTF-8", 0},
        {"[Record]\nPeriod=1:00:00\n", "en_GB.UTF-8", 0},
        {"[Options]\nLanguage=0\n", "cs_CZ.UTF-8", 0},
        {"[Options]\nLanguage=1\n", "C.UTF-8", 1},
    };
    for (const auto &c : cases) {
        LocaleScope locale(c.locale);
        writeSettings(c.settings);
        TMainF window;
        // The settings and the locale are streamed into the failure message so the failing case
        // can be told apart.
        EXPECT_EQ(CurrentLanguage, c.language) << c.settings << c.locale;
        // The Exit item shows whether the messages of the chosen language were loaded, not only
        // the number.
        EXPECT_EQ(window.menuExit->text(), c.language == 1 ? QStringLiteral("Konec") : QStringLiteral("Exit"))
            << c.settings << c.locale;
    }
    // CurrentLanguage and the loaded messages are global, so they are put back to English for the
    // tests that follow.
    CurrentLanguage = 0;
    LoadMessages();
}

TEST_F(MainWindowTest, WithoutALanguageKeyACzechSystemGetsCzechEverywhere)
{
    LocaleScope locale("cs_CZ.UTF-8");
    writeSettings("[Record]\nPeriod=1:00:00\n");
    {
        // The window lives in an inner scope so that the missing-texts file is read after it is
        // destroyed.
        TMainF window;
        EXPECT_EQ(CurrentLanguage, 1);
        ASSERT_NE(window.definitionFile(), nullptr);
        // The definition file of language 1 comes from the LanguageMBusDefs table, resolved in the
        // program folder.
        EXPECT_EQ(window.definitionFile()->FileName(), ProgramFolder(LanguageMBusDefs[1]));
        EXPECT_TRUE(window.definitionFile()->FileName().endsWith("MBusdef_cz.ini"));
        // Every window of the station speaks it from the start, the alarm window included.
        ASSERT_NE(Translate("Alarms"), "Alarms");
        EXPECT_EQ(window.menuExit->text(), Translate("Exit"));
        EXPECT_EQ(window.AlarmyF()->windowTitle(), Translate("Alarms"));
        // Row 0 of the alarm table holds the column captions, so its first cell shows the
        // translated "Date".
        EXPECT_EQ(window.alarms().Row(0).value(0), Translate("Date"));
    }
    // Nothing the window showed is missing from the Czech messages.
    QFile todo(MissingTextsFilePath());
    // The first two bytes of the missing-texts file are skipped and the rest is read as UTF-16
    // text; a file that cannot be opened gives an empty list and the check passes.
    const QByteArray missing = todo.open(QIODevice::ReadOnly) ? todo.readAll().mid(2) : QByteArray();
    // Every two bytes are one UTF-16 code unit, so size / 2 units turn the missing texts back into
    // readable text for the failure message.
    EXPECT_TRUE(missing.isEmpty()) << QString::fromUtf16(reinterpret_cast<const char16_t *>(missing.constData()),
                                                         missing.size() / 2).toStdString();
    // The Czech selection is global and is undone here, after the checks, for the tests that
    // follow.
    CurrentLanguage = 0;
    LoadMessages();
}

TEST_F(MainWindowTest, QuickReadItemsFollowExtendedReadingMenuButAreSwitchedAlways)
{
    // Runs once with ExtendedReadingMenu=0 and once with 1; a new window is built for each
    // setting.
    for (const bool extended : {false, true}) {
        writeSettings("[Options]\nLanguage=0\n[Record]\nExtendedReadingMenu=" + QByteArray(extended ? "1" : "0") + "\n");
        TMainF window;
        const QList<QAction *> quick = {window.menuReadPowers, window.menuReadEnergy,
                                        window.menuReadVolumes, window.menuReadFlows,
                                        window.menuReadSupplyTemperature,
                                        window.menuReadReturnTemperature, window.menuReadTemperatures};
        // The seven quick read items are visible only when ExtendedReadingMenu is 1, while the
        // plain Read item is shown in both cases.
        for (QAction *item : quick)
            EXPECT_EQ(item->isVisible(), extended);
        EXPECT_TRUE(window.menuRead->isVisible());
        // A hidden item is switched too: shown later, it has the state of the last switch.
        window.EnableControls(false);
        // The items are made visible only to look at their enabled state; with extended off they
        // were hidden when EnableControls(false) ran.
        window.setQuickReadMenuVisible(true);
        for (QAction *item : quick)
            EXPECT_FALSE(item->isEnabled());
        // Visibility goes back to the setting before the controls are switched on, so the later
        // check also covers items that were hidden during EnableControls(true).
        window.setQuickReadMenuVisible(extended);
        window.EnableControls(true);
        window.setQuickReadMenuVisible(true);
        for (QAction *item : quick)
            EXPECT_TRUE(item->isEnabled());
    }
}

TEST_F(MainWindowTest, EnableControlsSwitchesTimerMenusAndAlarmButtons)
{
    // EnableAlarms=1 lets AddAlarm open the alarm window, whose buttons are also switched by
    // EnableControls.
    writeSettings("[Options]\nLanguage=0\nEnableAlarms=1\n");
    TMainF window;
    window.alarms().AddAlarm("1.3.2026", "10:00:00", "1", "Net", "5", "Meter", "Error 1000", "1");
    ASSERT_TRUE(window.AlarmyF()->isVisible());

    // Switching the controls off stops the record timer and turns off reading, configuration and
    // backup items, so no readout can start while they are off.
    window.EnableControls(false);
    EXPECT_FALSE(window.RecordTimer->isActive());
    for (QAction *item : {window.menuTools->menuAction(), window.menuRead, window.menuReadSelectedNet,
                          window.menuSettings->menuAction(), window.menuConfigurationNets,
                          window.menuConfigurationReading, window.menuBackupAndRestore->menuAction(),
                          window.menuBackupConfiguration, window.menuRestoreLogs})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    // Application, Exit and Select language stay enabled, so the station can still be closed and
    // its language changed while the controls are off.
    for (QAction *item : {window.menuApplication->menuAction(), window.menuExit, window.menuSelectLanguage})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    EXPECT_FALSE(window.AlarmyF()->buttonConfirmAll->isEnabled());
    EXPECT_FALSE(window.AlarmyF()->buttonConfirmSelectedAlarm->isEnabled());

    // Switching back on restarts the record timer and enables the menus and both alarm buttons
    // again.
    window.EnableControls(true);
    EXPECT_TRUE(window.RecordTimer->isActive());
    EXPECT_TRUE(window.menuTools->menuAction()->isEnabled());
    EXPECT_TRUE(window.menuRestoreLogs->isEnabled());
    EXPECT_TRUE(window.AlarmyF()->buttonConfirmAll->isEnabled());
    EXPECT_TRUE(window.AlarmyF()->buttonConfirmSelectedAlarm->isEnabled());
    window.AlarmyF()->PotvrditVsechny();
}

TEST_F(MainWindowTest, CloseBoxMinimisesUntilExitIsChosen)
{
    writeSettings("[Options]\nLanguage=0\n");
    TMainF window;
    int ends = 0;
    // Counts programEnds signals; the program counts as ended only when this signal has been
    // emitted.
    QObject::connect(&window, &TMainF::programEnds, [&ends]() { ++ends; });
    window.show();
    QApplication::processEvents();

    // close() returns false: the close box does not close the window but minimises it, and
    // programEnds is not emitted.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_EQ(ends, 0);

    // Choosing Exit only sets ExitFlag and the caption; the program ends on a later record tick.
    window.menuExitClick();
    EXPECT_TRUE(window.ExitFlag);
    EXPECT_EQ(window.tableCaption->text(), "Terminating the application...");
    window.ReadingFlag = true;   // a run is active: the tick waits for its end
    window.RecordTimerTimer();
    EXPECT_FALSE(window.close());   // and so does the close box
    EXPECT_EQ(ends, 0);
    window.ReadingFlag = false;
    // With no run active, the tick carries out the pending exit: programEnds is emitted once and
    // the window is hidden.
    window.RecordTimerTimer();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(window.isVisible());

    // Closing stores the language and the window placement.
    IniFile saved(data.path("Tallymere.ini"));
    EXPECT_EQ(saved.ReadInteger("Options", "Language", -1), 0);
    EXPECT_TRUE(saved.ValueExists("Window", "Width"));
    EXPECT_TRUE(saved.ValueExists("Window", "InitMax"));
}

TEST_F(MainWindowTest, ExitIsRefusedWhileAlarmsAreOpen)
{
    writeSettings("[Options]\nLanguage=0\nEnableAlarms=1\n");
    TMainF window;
    int ends = 0;
    QObject::connect(&window, &TMainF::programEnds, [&ends]() { ++ends; });
    window.show();
    window.alarms().AddAlarm("1.3.2026", "10:00:00", "1", "Net", "5", "Meter", "Error 1000", "1");
    TAlarmyF *alarms = window.AlarmyF();
    ASSERT_TRUE(alarms->isVisible());
    // The message panel is given a text first so that the test can see it being emptied by the
    // refused exit.
    window.setPanel(StationUi::PanelMessage, "something");

    window.menuExitClick();
    // Two ticks show the refusal is repeated on each tick while alarms stay open, not only on the
    // first one.
    for (int tick = 0; tick < 2; ++tick) {
        window.RecordTimerTimer();
        EXPECT_EQ(ends, 0);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(alarms->isVisible());
        // While the exit waits, the alarm window stays on top, shows its caption message, hides
        // Confirm selected alarm and leaves Confirm all usable.
        EXPECT_TRUE(alarms->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(alarms->captionMessage->isHidden());
        EXPECT_TRUE(alarms->buttonConfirmSelectedAlarm->isHidden());
        EXPECT_TRUE(alarms->buttonConfirmAll->isEnabled());
        EXPECT_EQ(window.panelText(StationUi::PanelMessage), "");
    }

    // Confirming all alarms is what lets the pending exit go ahead on the next tick.
    alarms->buttonConfirmAll->click();
    EXPECT_EQ(window.alarms().AlarmRowCount(), 1);
    // ExitFlag is still set from menuExitClick, so this tick ends the program.
    window.RecordTimerTimer();
    EXPECT_EQ(ends, 1);
}

TEST_F(MainWindowTest, SerialEventsWriteTheMessagePanel)
{
    writeSettings("[Options]\nLanguage=0\n");
    TMainF window;
    // A table of member function pointers, each handler paired with the text it must put in the
    // message panel.
    const struct { void (TMainF::*handler)(); const char *text; } events[] = {
        {&TMainF::EventOnOpen, "OnOpen"},   {&TMainF::EventOnClose, "OnClose"},
        {&TMainF::EventOnBreak, "OnBreak"}, {&TMainF::EventOnError, "OnError"},
        {&TMainF::EventOnPErr, "OnPErr"},
    };
    for (const auto &event : events) {
        (window.*event.handler)();
        EXPECT_EQ(window.panelText(StationUi::PanelMessage), event.text);
    }
    // The OnPErr handler only writes the panel; the bus's ParityError is expected to stay false.
    EXPECT_FALSE(window.bus().ParityError);

    // A simulated meter provides a port that can really be opened, so the port's own events reach
    // the same handlers.
    MeterSimulator simulator;
    ASSERT_TRUE(simulator.start());
    // Port number 4 is looked up in the [Ports] section, which here maps it to the simulator's
    // slave path.
    window.SettingsIni->WriteString("Ports", "4", simulator.slavePath());
    window.Uart1->setPortNumber(4);
    // Opening the real port writes OnOpen, and closing it writes OnClose, showing the handlers are
    // connected to the port.
    ASSERT_TRUE(window.Uart1->open());
    EXPECT_EQ(window.panelText(StationUi::PanelMessage), "OnOpen");
    window.Uart1->close();
    EXPECT_EQ(window.panelText(StationUi::PanelMessage), "OnClose");
}

TEST_F(MainWindowTest, ProgressBarAndStatusPanels)
{
    writeSettings("[Options]\nLanguage=0\n");
    TMainF window;
    // The bar is shown with maximum 7, a later SetProgress moves its value, and HideProgress hides
    // it again.
    window.ShowProgress(7);
    EXPECT_FALSE(window.progressBar->isHidden());
    EXPECT_EQ(window.progressBar->maximum(), 7);
    window.SetProgress(3);
    EXPECT_EQ(window.progressBar->value(), 3);
    window.HideProgress();
    EXPECT_TRUE(window.progressBar->isHidden());
    // Indexes 6 and -1 lie outside the six panels and are expected to be ignored, leaving panel 0
    // with its text.
    window.setPanel(0, "NET_001");
    window.setPanel(6, "ignored");
    window.setPanel(-1, "ignored");
    EXPECT_EQ(window.panelText(0), "NET_001");
}

// At the default size every column shows its caption and its content: the demo's device
// names are read whole, Type takes only what it needs and Time is on screen; the schedule
// panel shows its whole text.
TEST_F(MainWindowTest, ColumnsAndPanelsShowTheirContentAtTheDefaultSize)
{
    writeSettings("[Options]\nLanguage=0\n");
    TMainF window;
    window.show();
    // Starting a run with its date and time puts the grid into the state the rows are added to.
    window.runStarted("12.12.2026", "23:08:28");
    const char *devices[] = {"Heat meter flat 1", "Heat meter flat 3", "Water meter cellar"};
    for (int d = 0; d < 3; ++d) {
        for (int v = 1; v <= 4; ++v) {
            ReadoutRow row;
            // The identification is "001", the device number in three digits and the variable
            // number in two: device 2, variable 3 gives 00100203.
            const QStringList fields = {QString::asprintf("001%03d%02d", d + 1, v), "Demo boiler room",
                                        devices[d], "66660205", QString::asprintf("Energy %d", v), "1234.567",
                                        "kWh", "Heat meter", "12.12.2026", "23:08:28"};
            for (int c = 0; c < 10; ++c)
                row.setField(c, fields[c]);
            window.rowAdded(row);
        }
    }
    window.setPanel(StationUi::PanelSchedule, "Record in 23:08:28 12.12.2026");
    // Lets the view apply the new rows and the panel text before any widths are measured.
    QCoreApplication::processEvents();

    QTableView *grid = window.StringGrid1;
    // sizeHintForColumn is protected in QTableView but public in QAbstractItemView, so the call
    // goes through the base class and still reaches the table's own override.
    const auto *view = static_cast<const QAbstractItemView *>(grid);
    int right = 0;
    for (int c = 0; c < 10; ++c) {
        // Each column must be at least as wide as its content hint, so no cell text is cut.
        EXPECT_GE(grid->columnWidth(c), view->sizeHintForColumn(c)) << c;
        // A caption may wrap onto a second line, but no word of it is cut.
        const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
        for (const QString &word : caption.split(' '))
            EXPECT_GT(grid->columnWidth(c), grid->horizontalHeader()->fontMetrics().horizontalAdvance(word)) << c;
        // The widths are summed to check below that all ten columns fit in the viewport, with Time
        // on screen and no horizontal scrolling.
        right += grid->columnWidth(c);
    }
    EXPECT_LE(right, grid->viewport()->width());
    QLabel *schedule = window.StatusPanels[StationUi::PanelSchedule];
    // The schedule label must be at least as wide as the pixel advance of its whole text.
    EXPECT_GE(schedule->width(), schedule->fontMetrics().horizontalAdvance(schedule->text()));
    savePicture(window, "main_window_default_size.png");
}

// At the default size (862 x 600, no stored placement), in English and in Czech: the net,
// port, speed, device and schedule panels show their longest texts whole; the message panel
// takes the rest, shortens a long text in its middle (the reason at the end stays) and its
// tooltip holds the whole text.
TEST_F(MainWindowTest, StatusPanelsAtTheDefaultSizeInBothLanguages)
{
    struct Language {
        int number;
        const char *picture;
    };
    // Runs once in English and once in Czech, each saving its own picture of the status bar.
    for (const Language language : {Language{0, "station_status_bar_en.png"}, Language{1, "station_status_bar_cz.png"}}) {
        SCOPED_TRACE(language.number);
        writeSettings("[Options]\nLanguage=" + QByteArray::number(language.number) + "\n");
        TMainF window;
        window.show();
        QApplication::processEvents();
        // No [Window] section is written, so the window takes the default size of 862 x 600.
        EXPECT_EQ(window.size(), QSize(862, 600));
        EXPECT_EQ(CurrentLanguage, language.number);

        // Three-digit numbers and the widest port and speed texts fill panels 0 to 3 with the
        // longest texts they are expected to show.
        const QString fixed[] = {"NET_999", "COM99", "9600bps", "DEV_999"};
        for (int p = 0; p < 4; ++p)
            window.setPanel(p, fixed[p]);
        // A long message built from translated parts, so it ends with "dialout" in both languages.
        const QString message = Translate("Error: The serial port can not be opened")
                                + ": /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0: Permission denied - "
                                + TranslateFormat("the user must be in group %s", QStringLiteral("dialout"));
        window.setPanel(StationUi::PanelMessage, message);
        // Each of the widest schedule texts is tried in turn, and every panel except the message
        // panel must show its text whole.
        for (const QString &schedule : RecordScheduler::WidestScheduleTexts()) {
            window.setPanel(StationUi::PanelSchedule, schedule);
            QApplication::processEvents();
            for (int p : {0, 1, 2, 3, 5})
                EXPECT_FALSE(window.StatusPanels[p]->isElided()) << p << " " << window.panelText(p).toStdString();
        }
        // The status bar's minimum width must fit within 862, so the panels do not force the
        // window to grow.
        EXPECT_LE(window.StatusBar1->minimumSizeHint().width(), 862);
        EXPECT_EQ(window.width(), 862);

        // The message panel takes the remaining width: more than 120 pixels, with the whole text
        // in its tooltip.
        const StatusPanel *panel = window.StatusPanels[StationUi::PanelMessage];
        EXPECT_GT(panel->width(), 120);
        EXPECT_EQ(panel->toolTipText(), message);
        const QString drawn = panel->shownText();
        ASSERT_TRUE(panel->isElided()) << drawn.toStdString();
        // A text cut in its middle holds exactly one ellipsis (U+2026): the part before it starts
        // the message and the part after it ends it.
        const QStringList ends = drawn.split(QChar(0x2026));
        ASSERT_EQ(ends.size(), 2) << drawn.toStdString();
        EXPECT_TRUE(message.startsWith(ends[0]));
        EXPECT_TRUE(message.endsWith(ends[1]));
        // Ending with "dialout" shows the cut is in the middle, so the reason at the end of the
        // message stays readable.
        EXPECT_TRUE(drawn.endsWith("dialout")) << drawn.toStdString();

        window.setPanel(StationUi::PanelSchedule, RecordScheduler::WidestScheduleTexts().first());
        QApplication::processEvents();
        savePicture(window, QString::fromLatin1(language.picture));
    }
    // The language is global; it is set back to English, with the table and messages reloaded, for
    // the following tests.
    CurrentLanguage = 0;
    LoadLanguageTable();
    LoadMessages();
}

TEST_F(MainWindowTest, BrokenWindowPlacementStillGivesAUsableWindow)
{
    // A negative width, a huge height and a left edge that is no number must still give a window
    // at least 800 wide and at most 8000 high.
    writeSettings("[Options]\nLanguage=0\n[Window]\nWidth=-5\nHeight=999999\nLeft=abc\n");
    TMainF window;
    EXPECT_GE(window.width(), 800);
    EXPECT_LE(window.height(), 8000);
}

TEST_F(MainWindowTest, LanguageChoiceRetranslatesAndStoresTheLanguage)
{
    // A language folder of the test's own: English and a second language that knows three
    // texts, each with its own definition file.
    const QString folder = scratch.filePath("language");
    // Language 1 names its definition file with a different folder in front; the test expects only
    // the file name to be used, from the program folder.
    writeFile(folder + "/messages.ini",
              "[Main]\nTotal=2\n[Names]\n0=English\n1=Cesky\n[Files]\n0=messages_uk.txt\n1=messages_cz.txt\n"
              "[MBusDef]\n0=MBusdef.ini\n1=../elsewhere/MBusdef_cz.ini\n");
    // Each line is "English;<tab>translation" with CR LF, and each character is written low byte
    // first, e.g. á (U+00E1) as E1 00 and č (U+010D) as 0D 01.
    QByteArray czech = "\xFF\xFE";
    for (const QString &line : {QString("Exit;\tKonec\r\n"), QString("Tools;\tN\u00e1stroje\r\n"),
                                QString("Automatic readout;\tAutomatick\u00fd ode\u010det\r\n")}) {
        for (QChar c : line) {
            czech.append(static_cast<char>(c.unicode() & 0xFF));
            czech.append(static_cast<char>(c.unicode() >> 8));
        }
    }
    writeFile(folder + "/messages_cz.txt", czech);
    // The folder override lasts as long as this object, which is to the end of the test, after the
    // window is gone.
    const OwnLanguageFolder language(folder);

    writeSettings("[Options]\nLanguage=0\n");
    TMainF window;
    EXPECT_EQ(window.menuExit->text(), "Exit");
    ASSERT_NE(window.definitionFile(), nullptr);
    // In English the station uses MBusdef.ini, the language 0 entry, from the program folder.
    EXPECT_EQ(window.definitionFile()->FileName(), ProgramFolder("MBusdef.ini"));

    // Cancel changes nothing.
    chooseSecondLanguage("reject");
    window.menuSelectLanguageClick();
    // After Cancel the language stays 0 and no text changes.
    EXPECT_EQ(CurrentLanguage, 0);
    EXPECT_EQ(window.menuExit->text(), "Exit");

    chooseSecondLanguage("accept");
    window.menuSelectLanguageClick();
    EXPECT_EQ(CurrentLanguage, 1);
    EXPECT_EQ(window.menuExit->text(), "Konec");
    EXPECT_EQ(window.menuTools->title(), QString("N\u00e1stroje"));
    EXPECT_EQ(window.tableCaption->text(), QString("Automatick\u00fd ode\u010det"));
    // The definition file always comes from the program folder.
    EXPECT_EQ(window.definitionFile()->FileName(), ProgramFolder("MBusdef_cz.ini"));
    // The bus gets the same definition file object that the window holds after the change.
    EXPECT_EQ(window.bus().DefinitionFile, window.definitionFile());
    // The choice is written to the settings file straight away, not only at exit.
    EXPECT_EQ(IniFile(data.path("Tallymere.ini")).ReadInteger("Options", "Language", -1), 1);
}

TEST_F(MainWindowTest, MissingDefinitionFileIsReportedAtStart)
{
    // The language table names a definition file that the program folder does not hold.
    const QString folder = scratch.filePath("language");
    // The only language names a definition file that does not exist in the program folder.
    writeFile(folder + "/messages.ini", "[Main]\nTotal=1\n[Names]\n0=English\n[Files]\n0=messages_uk.txt\n"
                                        "[MBusDef]\n0=NoSuchDefinitions.ini\n");
    const OwnLanguageFolder language(folder);

    writeSettings("[Options]\nLanguage=0\nNets=001\n[NET_001]\nName=Net\n");
    TMainF window;
    // The message panel names the full path of the definition file that could not be opened.
    EXPECT_EQ(window.panelText(StationUi::PanelMessage),
              "Cannot open definition file: " + ProgramFolder("NoSuchDefinitions.ini"));
    // The station still starts and reads; the bus has an (empty) definition file.
    ASSERT_NE(window.definitionFile(), nullptr);
    EXPECT_EQ(window.bus().DefinitionFile, window.definitionFile());
    EXPECT_EQ(window.configuration().NetCount, 1);
    EXPECT_TRUE(window.RecordTimer->isActive());
}

// A message file in another encoding shows the station in English and says so, at start
// after the configuration's own texts and again when the language is chosen.
TEST_F(MainWindowTest, AMessageFileThatCannotBeUsedIsSaid)
{
    const QString folder = scratch.filePath("language");
    writeFile(folder + "/messages.ini", "[Main]\nTotal=2\n[Names]\n0=English\n1=Cesky\n[Files]\n0=messages_uk.txt\n"
                                        "1=messages_cz.txt\n[MBusDef]\n0=MBusdef.ini\n1=MBusdef.ini\n");
    // The message file is written as UTF-8 without the byte-order mark, so it cannot be used as
    // the message text of language 1.
    writeFile(folder + "/messages_cz.txt", QString::fromUtf8("Exit;\tKonec\r\n").toUtf8());
    const OwnLanguageFolder language(folder);
    // The expected notice names the full path of the file and what the file was expected to be.
    const QString said = "The message file cannot be used, the texts are shown in English: " + folder
                         + "/messages_cz.txt (it is not UTF-16 little-endian text with a byte-order mark)";

    // The net in the settings makes the configuration show its own texts at start; the notice must
    // still be what the message panel holds afterwards.
    writeSettings("[Options]\nLanguage=1\nNets=001\n[NET_001]\nName=Net\n");
    {
        TMainF window;
        // Language 1 was chosen, yet the texts stay English because its file cannot be used.
        EXPECT_EQ(window.menuExit->text(), "Exit");
        EXPECT_EQ(window.panelText(StationUi::PanelMessage), said);
    }
    // With English stored, start shows no notice; choosing language 1 later gives English texts
    // and the same notice.
    writeSettings("[Options]\nLanguage=0\n");
    TMainF window;
    EXPECT_EQ(window.panelText(StationUi::PanelMessage), "");
    chooseSecondLanguage("accept");
    window.menuSelectLanguageClick();
    EXPECT_EQ(window.menuExit->text(), "Exit");
    EXPECT_EQ(window.panelText(StationUi::PanelMessage), said);
}

// A definition file that is there but gives a coefficient that is no number is named in the
// status bar at start: the records of that VIF are recorded as NODATA.
TEST_F(MainWindowTest, DamagedDefinitionFileIsReportedAtStart)
{
    const QString name = QStringLiteral("DamagedDefinitionsOfMainWindowTest.ini");
    const QString path = ProgramFolder(name);
    // The coefficient "0,001x" is not a number, so the file opens but its VIF 13 has no usable
    // coefficient.
    writeFile(path, "[VIF_NAMES]\n13=Volume\n[VIF_COEFS]\n13=0,001x\n");
    // The file is written into the program folder; the destructor removes it whenever the test
    // leaves, even through a failed ASSERT.
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{path};
    const QString folder = scratch.filePath("language");
    writeFile(folder + "/messages.ini", "[Main]\nTotal=1\n[Names]\n0=English\n[Files]\n0=messages_uk.txt\n"
                                        "[MBusDef]\n0=" + name.toUtf8() + "\n");
    const OwnLanguageFolder language(folder);

    writeSettings("[Options]\nLanguage=0\nNets=001\n[NET_001]\nName=Net\n");
    TMainF window;
    // The message names the path and the VIF number whose values will be recorded as NODATA.
    EXPECT_EQ(window.panelText(StationUi::PanelMessage),
              "The definition file has no valid coefficient, values are recorded as NODATA: " + path + " (VIF 13)");
    window.resize(900, 400);
    SaveScreenshot(window, QStringLiteral("main_window_damaged_definition_file.png"));
}

TEST_F(MainWindowTest, WithoutSevenZipEveryBackupCommandStopsWithAMessage)
{
    writeSettings("[Options]\nLanguage=0\n");
    TMainF window;
    // The only search folder does not exist, so no archiver can be found.
    window.backupUtil().SetSearchFolders({scratch.filePath("nothing-here")});
    ScriptedUi ui;
    const QList<void (TMainF::*)()> commands = {
        &TMainF::menuBackupConfigurationClick, &TMainF::menuBackupMeasuredDataClick,
        &TMainF::menuBackupLogsClick, &TMainF::menuRestoreConfigurationClick,
        &TMainF::menuRestoreMeasuredDataClick, &TMainF::menuRestoreLogsClick};
    for (auto command : commands) {
        // The list of shown boxes is cleared so that each command is checked on its own.
        ui.shown.clear();
        (window.*command)();
        // Each of the six commands shows exactly one error box and opens no file dialog, so the
        // missing tool is reported before any file is chosen.
        ASSERT_EQ(ui.shown.size(), 1);
        EXPECT_EQ(ui.shown[0].text, "Cannot find 7-Zip backup tool");
        EXPECT_EQ(ui.shown[0].caption, "Error");
        EXPECT_TRUE(ui.dialogCaptions.isEmpty());
        // A command that stops early leaves the record timer and the menus as they were.
        EXPECT_TRUE(window.RecordTimer->isActive());
        EXPECT_TRUE(window.menuTools->menuAction()->isEnabled());
    }
}

// Notes whether the record timer and the menus were off while 7-Zip had the files.
struct HoldWatch {
    // One entry per held state: whether the record timer was running and whether Tools was enabled
    // while the archiver held the files.
    QList<bool> timerWhileHeld;
    QList<bool> menusWhileHeld;
    // Wraps the window's HoldControls callback: the original runs first so the controls are
    // already switched when they are sampled, and only held == true is recorded.
    void watch(TMainF &window)
    {
        auto original = window.backupUtil().HoldControls;
        // An ASSERT in a void function only leaves watch(); the test then goes on without the
        // wrapper.
        ASSERT_TRUE(bool(original));
        window.backupUtil().HoldControls = [this, &window, original](bool held) {
            original(held);
            if (held) {
                timerWhileHeld << window.RecordTimer->isActive();
                menusWhileHeld << window.menuTools->menuAction()->isEnabled();
            }
        };
    }
};

TEST_F(MainWindowTest, BackupCommandsHoldControlsOnlyWhileTheArchiverRuns)
{
    // The output file is measured.csv, and a reading log of net 1 exists, so every backup has
    // files to pack.
    writeSettings("[Options]\nLanguage=0\n[Record]\nFile=measured.csv\n");
    writeFile(data.path("measured.csv"), "rows\r\n");
    writeFile(data.path("logReadingNet1.txt"), "log\r\n");
    TMainF window;
    window.backupUtil().SetSearchFolders({fakeArchiverFolder(scratch)});
    WatchingUi ui;
    ui.window = &window;
    HoldWatch hold;
    hold.watch(window);
    // This value is only in memory, never on disk; the configuration archive is expected to
    // contain it.
    window.SettingsIni->WriteString("Options", "Unsaved", "in memory only");

    const struct {
        void (TMainF::*command)();
        QStringList sources;
        QString extension;
        QString filter;
    } cases[] = {
        {&TMainF::menuBackupConfigurationClick, {data.path("Tallymere.ini")}, "conf.zip",
         "Configuration Backup File|*.conf.zip"},
        {&TMainF::menuBackupMeasuredDataClick, {data.path("measured.csv")}, "data.zip",
         "Data Backup File|*.data.zip"},
        // The station expands the mask itself: the reading logs, its own (net 0) among them.
        {&TMainF::menuBackupLogsClick, {data.path("logReadingNet0.txt"), data.path("logReadingNet1.txt")}, "logs.zip",
         "Logs Backup File|*.logs.zip"},
    };
    for (const auto &c : cases) {
        // Each backup gets its own archive name with the command's extension, queued as the answer
        // of the save dialog.
        const QString archive = scratch.filePath("backup." + c.extension);
        ui.saveNames << archive;
        ui.shown.clear();
        (window.*c.command)();
        // The archiver is asked to add the sources to the chosen name plus ".part", with "--" so
        // no path can be read as an option.
        EXPECT_EQ(archiverArguments(scratch), (QStringList{"a", "-tzip", "--", archive + ".part"} + c.sources));
        EXPECT_EQ(ui.filters.last(), c.filter);
        EXPECT_EQ(ui.extensions.last(), c.extension);
        // The dialog leaves the schedule running; 7-Zip holds it.
        EXPECT_TRUE(ui.timerActive.last());
        EXPECT_TRUE(ui.menusEnabled.last());
        // The controls were held exactly once per command, and during that hold the timer was
        // stopped and Tools disabled.
        EXPECT_EQ(hold.timerWhileHeld, QList<bool>{false});
        EXPECT_EQ(hold.menusWhileHeld, QList<bool>{false});
        hold.timerWhileHeld.clear();
        hold.menusWhileHeld.clear();
        // One box saying the backup succeeded, and afterwards the timer and the menus are back on.
        ASSERT_EQ(ui.shown.size(), 1);
        EXPECT_EQ(ui.shown[0].text, "Backup was successful");
        EXPECT_EQ(ui.shown[0].caption, "Result");
        EXPECT_TRUE(window.RecordTimer->isActive());
        EXPECT_TRUE(window.menuTools->menuAction()->isEnabled());
    }
    // The configuration archive holds what the station had in memory.
    EXPECT_TRUE(readFile(scratch.filePath("backup.conf.zip")).contains("Unsaved=in memory only"));

    ui.shown.clear();
    (window.*cases[0].command)();   // no file chosen: nothing to say
    // With no save name queued the dialog gives no file, and the command ends without any message
    // box.
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(MainWindowTest, RestoreCommandsUnpackIntoTheDataFolder)
{
    writeSettings("[Options]\nLanguage=0\n[Record]\nFile=measured.csv\nFileView=view.csv\n");
    TMainF window;
    // The fake archiver writes both a measured data file and a log into the output folder,
    // whichever file was asked for.
    window.backupUtil().SetSearchFolders({fakeArchiverFolder(
        scratch, "printf 'restored line\\r\\n' > \"$out/measured.csv\"\nprintf log > \"$out/logReadingNet1.txt\"")});
    WatchingUi ui;
    ui.window = &window;
    HoldWatch hold;
    hold.watch(window);

    // Each restore takes only its own file from the archive and names the other.
    const struct {
        void (TMainF::*command)();
        QString extension;
        QString filter;
        QString taken;
        QString leftOut;
    } cases[] = {
        {&TMainF::menuRestoreMeasuredDataClick, "data.zip", "Data Backup File|*.data.zip", "measured.csv",
         "logReadingNet1.txt"},
        {&TMainF::menuRestoreLogsClick, "logs.zip", "Logs Backup File|*.logs.zip", "logReadingNet1.txt",
         "measured.csv"},
    };
    for (const auto &c : cases) {
        const QString archive = scratch.filePath("archive." + c.extension);
        // The open dialog's answer is queued for each restore command.
        ui.openNames << archive;
        ui.shown.clear();
        (window.*c.command)();
        const QStringList arguments = archiverArguments(scratch);
        // Seven arguments: the fourth is -o followed by the data folder, the sixth is the archive,
        // and the seventh is the only file taken from it.
        ASSERT_EQ(arguments.size(), 7);
        EXPECT_TRUE(arguments[3].startsWith("-o" + data.dataFolder())) << arguments[3].toStdString();
        EXPECT_EQ(arguments[5], archive);
        EXPECT_EQ(arguments[6], c.taken);
        EXPECT_EQ(ui.filters.last(), c.filter);
        EXPECT_EQ(ui.extensions.last(), c.extension);
        EXPECT_TRUE(ui.timerActive.last());
        EXPECT_TRUE(ui.menusEnabled.last());
        // As with backups, the controls are held once, and the timer is stopped during the hold.
        EXPECT_EQ(hold.timerWhileHeld, QList<bool>{false});
        hold.timerWhileHeld.clear();
        // The restore shows a Warning box first and then the result, which names the file of the
        // archive that was not restored.
        ASSERT_EQ(ui.shown.size(), 2);
        EXPECT_EQ(ui.shown[0].caption, "Warning");
        EXPECT_EQ(ui.shown[1].text, "Restore was successful\nNot restored from the archive: " + c.leftOut);
        EXPECT_EQ(ui.shown[1].caption, "Result");
        EXPECT_TRUE(window.RecordTimer->isActive());
    }
    // Both files reach the data folder with the content the fake archiver wrote.
    EXPECT_EQ(readFile(data.path("measured.csv")), "restored line\r\n");
    EXPECT_EQ(readFile(data.path("logReadingNet1.txt")), "log");
    // Restoring measured data rebuilds the view file from the output file.
    EXPECT_EQ(readFile(data.path("view.csv")), "restored line\r\n");
}

TEST_F(MainWindowTest, ConfigurationRestoreReplacesTheSettingsOnlyAfterward)
{
    writeSettings("[Options]\nLanguage=0\nNets=001\n[NET_001]\nName=Old net\n");
    TMainF window;
    ASSERT_EQ(window.configuration().NetCount, 1);
    window.backupUtil().SetSearchFolders({fakeArchiverFolder(
        scratch, "printf '[Options]\\nLanguage=0\\nNets=001,002\\n[NET_002]\\nName=Restored net\\n' > \"$out/Tallymere.ini\"")});
    ScriptedUi ui;

    // Cancelled: nothing is said, and the unchanged file is read again.
    window.menuRestoreConfigurationClick();
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_EQ(window.configuration().NetCount, 1);
    // The configuration still uses the window's settings object after the cancelled restore.
    EXPECT_EQ(window.configuration().settings(), window.SettingsIni.get());

    ui.shown.clear();
    ui.openNames << scratch.filePath("old.conf.zip");
    // The address of the settings object before the restore, to see that the restore replaces it.
    const IniFile *before = window.SettingsIni.get();
    window.menuRestoreConfigurationClick();
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown[1].text, "Restore was successful");
    // A new settings object is created and the configuration is switched to it, with the restored
    // net list of two nets.
    EXPECT_NE(window.SettingsIni.get(), before);
    EXPECT_EQ(window.configuration().settings(), window.SettingsIni.get());
    EXPECT_EQ(window.configuration().NetCount, 2);
    EXPECT_EQ(window.SettingsIni->ReadString("NET_002", "Name", ""), "Restored net");
    EXPECT_TRUE(window.RecordTimer->isActive());
}

// A configuration archive that also holds measured data and logs: the restore takes the
// settings only, and the history in the data folder stays as it is.
TEST_F(MainWindowTest, ConfigurationRestoreChangesOnlyTheSettings)
{
    // This test needs the real archiver to build its archive; without one it is skipped.
    BackupUtil probe;
    if (!probe.FindSevenZip(QString()))
        GTEST_SKIP() << "7-Zip is not installed";
    writeSettings("[Options]\nLanguage=0\nNets=001\n[NET_001]\nName=Old net\n");
    // These files hold the station's history in the data folder; older copies of them go into the
    // archive.
    const QStringList dataFiles = {"sum.csv", "sumview.csv", "errors.log"};
    for (const QString &name : dataFiles)
        writeFile(data.path(name), "history of " + name.toUtf8() + "\r\n");
    QTemporaryDir packed;
    for (const QString &name : dataFiles)
        writeFile(packed.filePath(name), "older " + name.toUtf8() + "\r\n");
    writeFile(packed.filePath("Tallymere.ini"), "[Options]\nLanguage=0\nNets=001,002\n[NET_002]\nName=Restored net\n");
    const QString archive = scratch.filePath("all.conf.zip");
    QStringList arguments = {"a", "-tzip", "--", archive};
    for (const QString &name : dataFiles + QStringList{"Tallymere.ini"})
        arguments << packed.filePath(name);
    // The real archiver packs the three data files and Tallymere.ini into one configuration
    // archive.
    ASSERT_TRUE(RunProcess(probe.SevenZipPath, arguments).succeeded());

    TMainF window;
    ScriptedUi ui;
    ui.openNames << archive;
    window.menuRestoreConfigurationClick();
    ASSERT_EQ(ui.shown.size(), 2);
    // The files left out are listed as errors.log, sum.csv, sumview.csv, not in the order they
    // were packed (sum.csv first, errors.log last).
    EXPECT_EQ(ui.shown[1].text, "Restore was successful\nNot restored from the archive: errors.log, sum.csv, sumview.csv");
    EXPECT_EQ(window.configuration().NetCount, 2);
    EXPECT_EQ(window.SettingsIni->ReadString("NET_002", "Name", ""), "Restored net");
    // The history files in the data folder keep their own content, not the older copies from the
    // archive.
    for (const QString &name : dataFiles)
        EXPECT_EQ(readFile(data.path(name)), "history of " + name.toUtf8() + "\r\n") << name.toStdString();
}

// A restored configuration with another period counts from the restore, not only after the
// next record time of the period it replaced.
TEST_F(MainWindowTest, RestoredPeriodCountsAtOnce)
{
    writeSettings("[Options]\nLanguage=0\nNets=\n[Record]\nIsPeriod=1\nPeriod=1:00:00\n");
    // The fake clock starts at 10:21:10, and advance(1000) moves it by one second.
    FastClock clock(QDateTime(QDate(2026, 3, 10), QTime(10, 21, 10)));
    TMainF window;
    clock.advance(1000);
    window.RecordTimerTimer();
    // With a one-hour period the next record time is the next full multiple from midnight,
    // 11:00:00.
    ASSERT_EQ(window.NextRecordTime(), "11:00:00");

    window.backupUtil().SetSearchFolders({fakeArchiverFolder(
        scratch, "printf '[Options]\\nLanguage=0\\nNets=\\n[Record]\\nIsPeriod=1\\nPeriod=0:05:00\\n' > \"$out/Tallymere.ini\"")});
    ScriptedUi ui;
    ui.openNames << scratch.filePath("five.conf.zip");
    window.menuRestoreConfigurationClick();
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown[1].text, "Restore was successful");
    clock.advance(1000);
    window.RecordTimerTimer();
    // The first tick after the restore, at about 10:21:12, counts in five-minute steps from
    // midnight and gives 10:25:00, not 11:00:00.
    EXPECT_EQ(window.NextRecordTime(), "10:25:00");
}

// The result box of a backup stays open for two record times: the record timer goes on
// ticking behind it, both readings run at their times, and the record times keep their
// phase (hh:mm:19) instead of moving to the moment the box was closed.
TEST_F(MainWindowTest, ScheduleKeepsItsPhaseWhileABackupResultBoxStaysOpen)
{
    // A one-minute period starting at 10:21:19 puts the record times at 10:21:19, 10:22:19,
    // 10:23:19 and so on.
    writeSettings("[Options]\nLanguage=0\nNets=\n[Record]\nFile=sum.csv\nFileView=sumview.csv\n"
                  "IsPeriod=1\nPeriod=0:01:00\nStart=10.3.2026 10:21:19\n");
    FastClock clock(QDateTime(QDate(2026, 3, 10), QTime(10, 21, 10)));
    TMainF window;
    window.backupUtil().SetSearchFolders({fakeArchiverFolder(scratch)});

    // Keeps the Result box open by moving the clock forward and ticking the record timer inside
    // messageBox.
    class ResultBoxLeftOpen : public ScriptedUi {
    public:
        TMainF *window = nullptr;
        FastClock *clock = nullptr;
        QStringList readings;
        // For the Result box the clock runs 125 one-second steps, from about 10:21:10 to 10:23:15,
        // ticking the timer whenever it is active and collecting each new last-record text.
        Answer messageBox(const QString &text, const QString &caption, Buttons buttons, Icon icon) override
        {
            if (caption == "Result") {
                const QDateTime closed = clock->now().addSecs(125);
                while (clock->now() < closed) {
                    clock->advance(1000);
                    // The timer is ticked only while active, so a record timer still held by the
                    // backup would show up as missing readings.
                    if (window->RecordTimer->isActive())
                        window->RecordTimerTimer();
                    const QString last = window->labelLastRecord->text();
                    if (!last.isEmpty() && !readings.contains(last))
                        readings << last;
                }
            }
            // The box is then answered as ScriptedUi does, so it is still recorded in shown.
            return ScriptedUi::messageBox(text, caption, buttons, icon);
        }
    } ui;
    ui.window = &window;
    ui.clock = &clock;
    ui.saveNames << scratch.filePath("b.logs.zip");
    // The log file gives the logs backup something to pack.
    writeFile(data.path("logReadingNet1.txt"), "log\r\n");

    window.menuBackupLogsClick();
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Backup was successful");
    // Both readings ran behind the open box at 10:21:19 and 10:22:19, 125 seconds being too short
    // to reach 10:23:19.
    EXPECT_EQ(ui.readings, (QStringList{"10.3.2026 10:21:19", "10.3.2026 10:22:19"}));
    // The next time keeps the :19 phase instead of moving to the second at which the box was
    // closed.
    EXPECT_EQ(window.NextRecordTime(), "10:23:19");
    EXPECT_TRUE(window.RecordTimer->isActive());
}

// Each run reads the settings file as it is on disk: a period edited there counts from that
// run, as one set in the reading settings does (multiples of it from midnight), not only
// after one more record time of the old period. A file that cannot be read leaves the times
// as they were, so the readings go on once it is mended.
TEST_F(MainWindowTest, ScheduleEditedOnDiskCountsFromTheNextRun)
{
    const QByteArray settings("[Options]\nLanguage=0\nNets=\n[Record]\nFile=sum.csv\nFileView=sumview.csv\n"
                              "IsPeriod=1\nPeriod=0:01:00\nStart=10.3.2026 10:21:19\n");
    writeSettings(settings);
    FastClock clock(QDateTime(QDate(2026, 3, 10), QTime(10, 21, 10)));
    TMainF window;
    QStringList readings;
    // Ticks once per second until the clock reaches the given time, collecting each new
    // last-record text as one reading.
    const auto runUntil = [&](const QTime &until) {
        while (clock.now().time() < until) {
            clock.advance(1000);
            if (window.RecordTimer->isActive())
                window.RecordTimerTimer();
            const QString last = window.labelLastRecord->text();
            if (!last.isEmpty() && !readings.contains(last))
                readings << last;
        }
    };
    // The first reading is at 10:21:19, and the next one is due a minute later.
    runUntil(QTime(10, 21, 30));
    ASSERT_EQ(readings.size(), 1);
    EXPECT_EQ(window.NextRecordTime(), "10:22:19");

    QByteArray fiveMinutes = settings;
    fiveMinutes.replace("Period=0:01:00", "Period=0:05:00");
    // The period is changed in the file on disk only, not through the window.
    writeFile(data.path("Tallymere.ini"), fiveMinutes);
    runUntil(QTime(10, 22, 30));
    EXPECT_EQ(readings.size(), 2);
    // The run at 10:22:19 reads the edited file: it still records, and the next time becomes
    // 10:25:00, the next multiple of five minutes from midnight, not 10:27:19.
    EXPECT_EQ(window.NextRecordTime(), "10:25:00");

    // Eleven bytes with NULs, written with an explicit length so they are kept; the file cannot be
    // read as settings.
    writeFile(data.path("Tallymere.ini"), QByteArray("\x00\x01 binary \xFF", 11));
    runUntil(QTime(10, 25, 30));
    EXPECT_EQ(readings.size(), 3);
    // The 10:25:00 run still records, and the five-minute period stays in force, giving 10:30:00.
    EXPECT_EQ(window.NextRecordTime(), "10:30:00");
    writeFile(data.path("Tallymere.ini"), fiveMinutes);
    runUntil(QTime(10, 30, 30));
    EXPECT_EQ(readings.size(), 4);
    // Once the file is good again, the readings go on in the same five-minute steps.
    EXPECT_EQ(window.NextRecordTime(), "10:35:00");
}

// Users add a [Ports] line while the station runs; the settings written at a language
// change must keep it.
TEST_F(MainWindowTest, EditOfTheSettingsOnDiskSurvivesALanguageChange)
{
    writeSettings("[Options]\nLanguage=0\nNets=\n");
    TMainF window;
    // The [Ports] line is added to the file on disk after the window has loaded its settings.
    writeFile(data.path("Tallymere.ini"), readFile(data.path("Tallymere.ini")) + "[Ports]\n1=/dev/ttyUSB0\n");

    chooseSecondLanguage("accept");
    window.menuSelectLanguageClick();
    // After the language change the file holds both the new language and the added port line, and
    // the in-memory settings have the port line too.
    const IniFile after(data.path("Tallymere.ini"));
    EXPECT_EQ(after.ReadInteger("Options", "Language", -1), 1);
    EXPECT_EQ(after.ReadString("Ports", "1", ""), "/dev/ttyUSB0");
    EXPECT_EQ(window.SettingsIni->ReadString("Ports", "1", ""), "/dev/ttyUSB0");
    // The language chosen here is global and is set back to English for the later tests.
    CurrentLanguage = 0;
    LoadLanguageTable();
    LoadMessages();
}

// Exit with readings that found no room on the disk: the station says how many, the user
// may stay, and they reach the pending file once the disk has room; exiting all the same
// puts them in the reading log.
TEST_F(MainWindowTest, ExitWithReadingsNotYetWrittenAsksAndKeepsThem)
{
    writeSettings("[Options]\nLanguage=0\nNets=\n");
    const QString output = data.path("sum.csv");
    // The output file already holds 3002 bytes, more than either size limit used below.
    writeFile(output, QByteArray(3000, 'x') + "\r\n");
    // Sixteen rows with distinct record keys 1 to 16 and values 0 to 15, so each can be found
    // later in the log.
    ReadoutRows rows(16);
    for (int i = 0; i < 16; ++i) {
        rows[static_cast<size_t>(i)].Identification = RecordKey(1, 1, i + 1);
        rows[static_cast<size_t>(i)].Value = QString::number(i);
    }
    FastClock clock;
    ScriptedUi ui;
    TMainF window;
    window.show();
    ASSERT_EQ(window.configuration().OutputFile, output);
    {
        // With a 100-byte limit the write fails and all 16 lines stay unsaved; the limit ends with
        // this scope.
        FileSizeLimit full(100);
        EXPECT_FALSE(window.recordFiles().WriteOutputFile(rows, output, false));
        ASSERT_EQ(window.recordFiles().UnsavedLineCount(), 16);

        // The user stays.
        ui.answers << UiServices::AnswerNo;
        window.menuExitClick();
        // The question is asked on the tick that carries out the exit, not by menuExitClick
        // itself.
        window.RecordTimerTimer();
        ASSERT_EQ(ui.shown.size(), 1);
        EXPECT_EQ(ui.shown[0].text, "16 readings are not yet written, the disk is full. Exit anyway?");
        EXPECT_EQ(ui.shown[0].buttons, UiServices::YesNo);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.ExitFlag);
        // A second tick asks nothing more: the No cleared ExitFlag, so the question comes once per
        // exit.
        window.RecordTimerTimer();
        EXPECT_EQ(ui.shown.size(), 1) << "asked once per exit";
    }
    // Room again: the next tick writes them to the output file, and the exit asks nothing.
    window.RecordTimerTimer();
    EXPECT_EQ(window.recordFiles().UnsavedLineCount(), 0);
    EXPECT_EQ(window.recordFiles().PendingLineCount(output), 0);
    // One existing line plus the 16 written ones gives 17 line ends.
    EXPECT_EQ(readFile(output).count('\n'), 17);

    // A directory is made where the pending file would be, so the lines cannot be stored there
    // either.
    ASSERT_TRUE(QDir().mkpath(RecordFiles::PendingFilePath(output)));
    {
        // The file is now larger than 2500 bytes, so this write fails as well.
        FileSizeLimit full(2500);
        EXPECT_FALSE(window.recordFiles().WriteOutputFile(rows, output, false));
        ui.answers << UiServices::AnswerYes;
        window.menuExitClick();
        window.RecordTimerTimer();
    }
    // The second exit asked once more and, answered Yes, closed the window.
    EXPECT_EQ(ui.shown.size(), 2);
    EXPECT_FALSE(window.isVisible());
    // The reading log of net 0 holds every row's record line, so no reading is lost on exit.
    const QByteArray log = readFile(data.path("logReadingNet0.txt"));
    for (const ReadoutRow &row : rows)
        EXPECT_TRUE(log.contains(RecordFiles::RecordLine(row)));
}

// A settings file that exists but cannot be read: the station says so at start and after
// each run (status bar and a reading log), never writes over the file, and a named pipe
// does not keep it waiting. A file with CR-only line ends is read as it stands.
TEST_F(MainWindowTest, SettingsThatCannotBeReadAreReportedAndNeverWrittenOver)
{
    // The placement the offscreen window keeps, so that an exit has nothing to change.
    QByteArray crOnly = "[Options]#Language=0#Nets=1#[Window]#Left=32#Top=32#Width=862#Height=600#InitMax=0#"
                        "[NET_001]#Name=Kotelna#Port=1#MBusDevices=1,3,5#Enabled=0#";
    // Every # becomes a lone CR, so the file has CR-only line ends.
    crOnly.replace('#', '\r');
    // The length 23 is passed explicitly so the embedded NUL bytes are kept.
    const QByteArray garbage("\x00\x01\x02 binary \xFF\xFE [Options]\x00\n", 23);
    enum Kind { Plain, NoPermission, Fifo };
    // Each case gives a name for the messages, the bytes written, how the file is made, and
    // whether the station must be able to read it.
    const struct {
        const char *name;
        QByteArray bytes;
        Kind kind;
        bool readable;
    } cases[] = {
        {"binary", garbage, Plain, false},
        {"CR only", crOnly, Plain, true},
        {"no read permission", "[Options]\nLanguage=0\nNets=1\n", NoPermission, false},
        {"named pipe", QByteArray(), Fifo, false},
    };
    const QString path = data.path("Tallymere.ini");
    FastClock clock;
    for (const auto &c : cases) {
        // The file and the reading log from the previous case are removed, so each case starts
        // fresh.
        QFile::remove(path);
        QFile::remove(data.path("logReadingNet0.txt"));
        if (c.kind == Fifo)
            ASSERT_TRUE(MakeFifo(path)) << c.name;
        else if (c.kind == NoPermission)
            ASSERT_TRUE(WriteFileWithoutPermissions(path, c.bytes)) << c.name;
        else
            writeFile(path, c.bytes);
        {
            // The test needs holds() to be true before the window is built.
            FilePermissionsHold hold;
            ASSERT_TRUE(hold.holds());
            TMainF window;
            // In the language the station chose: Czech when the file gave it none.
            const QString notice = Translate(
                "The settings file cannot be read, the station works on default settings and does not write over it");
            // The notice is in the message panel exactly when the file cannot be read.
            EXPECT_EQ(window.panelText(StationUi::PanelMessage) == notice, !c.readable) << c.name;
            // The CR-only file must give its net 1 with MBusDevices 1,3,5.
            if (c.readable) {
                EXPECT_EQ(window.configuration().NetCount, 1) << c.name;
                EXPECT_EQ(window.configuration().NetTable[0].NetNumber, 1) << c.name;
                EXPECT_EQ(window.SettingsIni->ReadString("NET_001", "MBusDevices", ""), "1,3,5") << c.name;
            }
            // A run must bring the notice back after start, and it also writes the reading log
            // checked below.
            window.CmVycist();
            EXPECT_EQ(window.panelText(StationUi::PanelMessage) == notice, !c.readable) << c.name;
            if (c.kind == Fifo)
                savePicture(window, "station_unreadable_settings.png");
            // The reading log of net 0 mentions the unreadable settings only for the unreadable
            // cases.
            EXPECT_EQ(readFile(data.path("logReadingNet0.txt")).contains("cannot be read as settings"), !c.readable)
                << c.name;
            // Window settings are saved and the station exits, both points at which the settings
            // file could be written.
            window.configuration().SaveWindowSettings();
            window.menuExitClick();
            window.RecordTimerTimer();
            EXPECT_FALSE(window.isVisible()) << c.name;
        }
        if (c.kind == Fifo) {
            // The pipe is still there and is still not a regular file.
            EXPECT_TRUE(QFileInfo(path).isFile() == false && QFileInfo(path).exists()) << c.name;
        } else {
            ::chmod(QFile::encodeName(path).constData(), 0600);
            EXPECT_EQ(readFile(path), c.bytes) << c.name;
        }
    }
    // The language may have been chosen from the locale during the cases, so it is reset to
    // English.
    CurrentLanguage = 0;
    LoadLanguageTable();
    LoadMessages();
}
