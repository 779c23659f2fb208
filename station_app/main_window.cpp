#include "station_app/main_window.h"

#include "common/clock.h"
#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/qt_translations.h"
#include "common/widgets/language_dialog.h"
#include "common/widgets/status_panel.h"
#include "common/operation_error.h"
#include "common/ui_services.h"
#include "mbus/definitions.h"
#include "mbus/port_names.h"
#include "mbus/termios_port.h"
#include "station/reading_log.h"
#include "station_app/dialogs/alarm_window.h"
#include "station_app/dialogs/dialog_parts.h"
#include "station_app/dialogs/set_primary_address.h"
#include "station_app/dialogs/net_editor.h"
#include "station_app/dialogs/reading_settings.h"
#include "station_app/notifying_port.h"
#include "station/readout_table_model.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <cstdint>
#include <exception>

#include "station_app/names.h"

namespace station_app {

namespace {

constexpr int kCaptionHeight = 80;
constexpr int kGridTop = 88;
constexpr int kMargin = 8;
constexpr int kProgressHeight = 10;
constexpr int kStopHeight = 34;
const QColor kBandColour(2, 80, 125);

// The settings file names a window size; a broken or hand-made one must still give a
// window that fits on a screen and can be grabbed.
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 500;
constexpr int kMaxExtent = 8000;

// Keeps menus and the record timer off for the life of the object: no readout may start
// while a dialog or 7-Zip works on the station's files.
class ControlsOff {
public:
    explicit ControlsOff(TMainF &window) : m_window(window) { m_window.EnableControls(false); }
    ~ControlsOff() { m_window.EnableControls(true); }
    ControlsOff(const ControlsOff &) = delete;
    ControlsOff &operator=(const ControlsOff &) = delete;

private:
    TMainF &m_window;
};

// The tray and window icon: a meter dial whose needle moves from frame to frame.
QIcon dialIcon(int frame)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(230, 230, 230), 2));
    painter.setBrush(kBandColour);
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.translate(16, 16);
    painter.rotate(-60.0 + 40.0 * frame);
    painter.setPen(QPen(QColor(255, 200, 40), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, 0), QPointF(0, -10));
    return QIcon(pixmap);
}

}  // namespace

TMainF::TMainF(QWidget *parent)
    : QMainWindow(parent),
      m_config(nullptr, this),
      m_errors(m_config, &m_alarms, this),
      m_files(this),
      m_scheduler(this),
      m_engine(m_bus, m_config, this, &m_errors, this)
{
    setObjectName(QStringLiteral("MainF"));
    setWindowTitle(QStringLiteral("Tallymere 2018"));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(862, 600);

    for (int frame = 0; frame < 4; ++frame)
        ImageList1.push_back(dialIcon(frame));
    setWindowIcon(ImageList1.front());

    buildControls();
    buildMenu();
    buildTrayIcon();

    // The port opens the device that the settings in memory name for COM n, so a
    // restored configuration takes effect at the next open.
    auto real = std::make_unique<TermiosPort>([this](int comNumber) {
        return SettingsIni ? PortDevicePath(*SettingsIni, comNumber) : QString();
    });
    auto port = std::make_unique<NotifyingPort>(std::move(real));
    Uart1 = port.get();
    Uart1->onOpen = [this]() { EventOnOpen(); };
    Uart1->onClose = [this]() { EventOnClose(); };
    Uart1->onError = [this]() { EventOnError(); };
    m_port = std::move(port);

    m_scheduler.onNextRecordLabel = [this](const QString &text) {
        labelNextRecord->setText(text);
        ArrangeMainWindow();
    };
    m_scheduler.onTableCaption = [this](const QString &text) { tableCaption->setText(text); };
    m_formSelectionNet = new TformSelectionNet(this);
    m_formSelectionNet->FillNets = [this]() { return FillNetChoice(m_config); };
    m_netChooser = [this](const QString &caption, const NetChoiceList &) {
        return m_formSelectionNet->Execute(caption) == TformSelectionNet::Apply ? m_formSelectionNet->SelectedIndex()
                                                                                : -1;
    };
    m_editSiteF = new TeditSiteF(m_formSelectionNet, this);
    m_settingsF = new TSettingsF(this);

    CmCreate();
    // The alarm window writes its captions and its header row when it is built, so it
    // comes after the create handler has loaded the station's language.
    m_alarmWindow = std::make_unique<TAlarmyF>(m_alarms);
    m_alarmWindow->setWindowIcon(ImageList1.front());
}

TMainF::~TMainF()
{
    RecordTimer->stop();
    timerStart->stop();
    m_bus.Close();
    m_bus.DefinitionFile = nullptr;
    m_bus.Comm = nullptr;
    if (MBUS == &m_bus)
        MBUS = nullptr;
}

void TMainF::runGuarded(const char *name, const std::function<void()> &handler)
{
    // Nothing may leave a Qt slot: an exception there is undefined behaviour.
    try {
        handler();
    } catch (const OperationError &e) {
        qWarning().noquote() << name << ':' << e.text();
    } catch (const std::exception &e) {
        qWarning().noquote() << name << ':' << e.what();
    } catch (...) {
        qWarning().noquote() << name << ": unknown exception";
    }
}

void TMainF::connectHandler(QAction *action, void (TMainF::*handler)(), const char *name)
{
    connect(action, &QAction::triggered, this,
            [this, handler, name]() { runGuarded(name, [this, handler]() { (this->*handler)(); }); });
}

void TMainF::buildControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(central);
    central->installEventFilter(this);

    tableCaption = new QLabel(QStringLiteral("Automatic readout"), central);
    tableCaption->setObjectName(QStringLiteral("tableCaption"));
    tableCaption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    tableCaption->setMargin(10);
    tableCaption->setAutoFillBackground(true);
    QPalette band = tableCaption->palette();
    band.setColor(QPalette::Window, kBandColour);
    band.setColor(QPalette::WindowText, Qt::white);
    tableCaption->setPalette(band);
    QFont captionFont = tableCaption->font();
    captionFont.setPixelSize(16);
    captionFont.setBold(true);
    captionFont.setItalic(true);
    tableCaption->setFont(captionFont);

    QPalette silver = tableCaption->palette();
    silver.setColor(QPalette::WindowText, QColor(192, 192, 192));
    QFont recordFont = font();
    recordFont.setPixelSize(12);
    labelLastRecord = new QLabel(central);
    labelLastRecord->setObjectName(QStringLiteral("labelLastRecord"));
    labelLastRecord->setPalette(silver);
    labelLastRecord->setFont(recordFont);
    labelNextRecord = new QLabel(central);
    labelNextRecord->setObjectName(QStringLiteral("labelNextRecord"));
    labelNextRecord->setPalette(silver);
    labelNextRecord->setFont(recordFont);
    labelNextRecord->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_gridModel = new ReadoutTableModel(this);
    StringGrid1 = new QTableView(central);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setModel(m_gridModel);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    QFont gridFont = StringGrid1->font();
    gridFont.setPixelSize(12);
    gridFont.setBold(true);
    StringGrid1->setFont(gridFont);
    // The designed widths cut the names of nets and devices and left Time off-screen at
    // the default size: the columns follow their content instead.
    dialog_parts::FitColumnsToContent(StringGrid1);

    progressBar = new QProgressBar(central);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setTextVisible(false);
    progressBar->hide();

    buttonStop = new QPushButton(QStringLiteral("Stop readout"), central);
    buttonStop->setObjectName(QStringLiteral("buttonStop"));
    buttonStop->hide();
    connect(buttonStop, &QPushButton::clicked, this,
            [this]() { runGuarded("buttonStopClick", [this]() { buttonStopClick(); }); });

    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    StatusBar1 = bar;
    for (int i = 0; i < 6; ++i) {
        auto *panel = new StatusPanel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The message panel takes the width the others leave; a long text (a path, the
        // system's reason of a failure) is shortened in its middle, never widens the window.
        if (i == PanelMessage)
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bar->addWidget(panel, i == PanelMessage ? 1 : 0);
        StatusPanels[static_cast<size_t>(i)] = panel;
    }
    fitStatusPanels();

    RecordTimer = new QTimer(this);
    RecordTimer->setObjectName(QStringLiteral("RecordTimer"));
    RecordTimer->setInterval(RecordScheduler::TickIntervalMs);
    connect(RecordTimer, &QTimer::timeout, this,
            [this]() { runGuarded("RecordTimerTimer", [this]() { RecordTimerTimer(); }); });
    timerStart = new QTimer(this);
    timerStart->setObjectName(QStringLiteral("timerStart"));
    timerStart->setInterval(RecordScheduler::ResumeIntervalMs);
    connect(timerStart, &QTimer::timeout, this,
            [this]() { runGuarded("timerStartTimer", [this]() { timerStartTimer(); }); });
    timerAfterStart = new QTimer(this);
    timerAfterStart->setObjectName(QStringLiteral("timerAfterStart"));
    timerAfterStart->setInterval(1000);
    connect(timerAfterStart, &QTimer::timeout, this,
            [this]() { runGuarded("timerAfterStartTimer", [this]() { timerAfterStartTimer(); }); });
    timerAfterStart->start();
    m_heldClock = new QTimer(this);
    m_heldClock->setObjectName(QStringLiteral("heldClock"));
    m_heldClock->setInterval(RecordScheduler::TickIntervalMs);
    connect(m_heldClock, &QTimer::timeout, this,
            [this]() { runGuarded("heldClockTick", [this]() { heldClockTick(); }); });

    ArrangeMainWindow();
}

void TMainF::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1 = bar;
    auto action = [this](QMenu *menu, const char *name, void (TMainF::*handler)()) {
        QAction *item = menu->addAction(QString());
        item->setObjectName(QString::fromLatin1(name));
        if (handler)
            connectHandler(item, handler, name);
        return item;
    };
    auto submenu = [bar](const char *name) {
        QMenu *menu = bar->addMenu(QString());
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        return menu;
    };

    menuApplication = submenu("menuApplication");
    menuExit = action(menuApplication, "menuExit", &TMainF::menuExitClick);

    menuTools = submenu("menuTools");
    menuRead = action(menuTools, "menuRead", &TMainF::CmVycist);
    menuReadSelectedNet = action(menuTools, "menuReadSelectedNet", &TMainF::menuReadSelectedNetClick);
    menuReadPowers = action(menuTools, "menuReadPowers", &TMainF::menuReadPowersClick);
    menuReadEnergy = action(menuTools, "menuReadEnergy", &TMainF::CmOkamzitaEnergie);
    menuReadVolumes = action(menuTools, "menuReadVolumes", &TMainF::menuReadVolumesClick);
    menuReadFlows = action(menuTools, "menuReadFlows", &TMainF::menuReadFlowsClick);
    menuReadSupplyTemperature =
        action(menuTools, "menuReadSupplyTemperature", &TMainF::menuReadSupplyTemperatureClick);
    menuReadReturnTemperature =
        action(menuTools, "menuReadReturnTemperature", &TMainF::menuReadReturnTemperatureClick);
    menuReadTemperatures = action(menuTools, "menuReadTemperatures", &TMainF::menuReadTemperaturesClick);
    menuSetNewPrimaryAddress =
        action(menuTools, "menuSetNewPrimaryAddress", &TMainF::menuSetNewPrimaryAddressClick);

    menuSettings = submenu("menuSettings");
    menuSelectLanguage = action(menuSettings, "menuSelectLanguage", &TMainF::menuSelectLanguageClick);
    menuConfigurationNets = action(menuSettings, "menuConfigurationNets", &TMainF::menuConfigurationNetsClick);
    menuConfigurationReading =
        action(menuSettings, "menuConfigurationReading", &TMainF::menuConfigurationReadingClick);

    menuBackupAndRestore = submenu("menuBackupAndRestore");
    menuBackupConfiguration =
        action(menuBackupAndRestore, "menuBackupConfiguration", &TMainF::menuBackupConfigurationClick);
    menuBackupMeasuredData =
        action(menuBackupAndRestore, "menuBackupMeasuredData", &TMainF::menuBackupMeasuredDataClick);
    menuBackupLogs = action(menuBackupAndRestore, "menuBackupLogs", &TMainF::menuBackupLogsClick);
    N1 = action(menuBackupAndRestore, "N1", nullptr);
    N1->setText(QString(39, QLatin1Char('-')));
    N1->setEnabled(false);
    menuRestoreConfiguration =
        action(menuBackupAndRestore, "menuRestoreConfiguration", &TMainF::menuRestoreConfigurationClick);
    menuRestoreMeasuredData =
        action(menuBackupAndRestore, "menuRestoreMeasuredData", &TMainF::menuRestoreMeasuredDataClick);
    menuRestoreLogs = action(menuBackupAndRestore, "menuRestoreLogs", &TMainF::menuRestoreLogsClick);

    for (QAction *quick : {menuReadPowers, menuReadEnergy, menuReadVolumes, menuReadFlows,
                           menuReadSupplyTemperature, menuReadReturnTemperature, menuReadTemperatures})
        quick->setVisible(false);
}

void TMainF::buildTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    TrayIcon1 = new QSystemTrayIcon(ImageList1.front(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Tallymere 2018"));
    TrayIcon1->show();
    m_trayAnimation = new QTimer(this);
    m_trayAnimation->setInterval(1000);
    connect(m_trayAnimation, &QTimer::timeout, this,
            [this]() { runGuarded("TrayIcon1", [this]() { advanceTrayIcon(); }); });
    m_trayAnimation->start();
}

void TMainF::advanceTrayIcon()
{
    if (!TrayIcon1 || ImageList1.empty())
        return;
    m_trayFrame = (m_trayFrame + 1) % static_cast<int>(ImageList1.size());
    TrayIcon1->setIcon(ImageList1[static_cast<size_t>(m_trayFrame)]);
}

void TMainF::setNetChooser(NetChooser chooser)
{
    m_netChooser = std::move(chooser);
}

bool TMainF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        ArrangeMainWindow();
    return QMainWindow::eventFilter(watched, event);
}

void TMainF::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    ArrangeMainWindow();
}

void TMainF::ArrangeMainWindow()
{
    const QWidget *client = centralWidget();
    if (!client)
        return;
    const int width = client->width();
    const int height = client->height();
    tableCaption->setGeometry(0, 0, width, kCaptionHeight);
    labelLastRecord->adjustSize();
    labelLastRecord->move(kMargin + 4, 43);
    labelLastRecord->raise();
    labelNextRecord->adjustSize();
    labelNextRecord->move(width - labelNextRecord->width() - kMargin - 4, 43);
    labelNextRecord->raise();
    const int inner = std::max(0, width - 2 * kMargin);
    const int stopTop = height - kStopHeight - 4;
    const int progressTop = stopTop - kProgressHeight - 4;
    buttonStop->setGeometry(kMargin, stopTop, inner, kStopHeight);
    progressBar->setGeometry(kMargin, progressTop, inner, kProgressHeight);
    StringGrid1->setGeometry(kMargin, kGridTop, inner, std::max(40, progressTop - 4 - kGridTop));
}

void TMainF::CmCreate()
{
    m_bus.Attach(m_port.get());
    MBUS = &m_bus;
    m_backup.FindSevenZip(QString());
    // While 7-Zip writes or replaces the station's files no readout may start; the file
    // dialogs and the result box leave the record timer running, so the schedule keeps
    // its record times however long they stay open.
    m_backup.HoldControls = [this](bool held) { EnableControls(!held); };

    openSettings();

    // A fresh installation speaks the system's language; a stored choice always wins.
    CurrentLanguage = SettingsIni->ReadInteger(QStringLiteral("Options"), QStringLiteral("Language"), SystemLanguage());
    LoadLanguageTable();
    TranslateMainWindow();

    m_config.LoadConfiguration();
    // The loader's status texts would hide what the language files lacked.
    if (const QString language = LanguageFilesProblem(); !language.isEmpty())
        setPanel(PanelMessage, language);
    // The loader's status texts would hide the warning about a missing definition file.
    if (!m_definitionWarning.isEmpty())
        setPanel(PanelMessage, m_definitionWarning);
    if (const QString unreadable = UnreadableSettingsText(SettingsIni.get()); !unreadable.isEmpty()) {
        qWarning("%s: %s (%s)", qPrintable(SettingsIni->FileName()), qPrintable(unreadable),
                 qPrintable(SettingsIni->UnreadableReason()));
        setPanel(PanelMessage, unreadable);
    }
    applySchedule();
    m_scheduler.setStart(m_config.StartText);
    m_bus.TimeOut = BusMilliseconds(m_config.BusTimeOut);

    ExitFlag = false;
    RecordTimer->start();
    ReadingFlag = false;
}

void TMainF::openSettings()
{
    auto settings = std::make_unique<IniFile>(DataFilePath(QStringLiteral("Tallymere.ini")));
    m_config.setSettings(settings.get());
    SettingsIni = std::move(settings);
}

void TMainF::applySchedule()
{
    // A changed period or changed record times count from now on, as when set in the reading
    // settings, not only after one more record time of the old schedule.
    if (m_scheduler.setSchedule(m_config.PeriodText, m_config.RecordPoints, m_config.PointCount))
        m_scheduler.Reschedule();
}

void TMainF::TranslateMainWindow()
{
    LoadMessages();
    ApplyQtTranslations();
    if (const QString language = LanguageFilesProblem(); !language.isEmpty())
        setPanel(PanelMessage, language);

    menuApplication->setTitle(Translate("Application"));
    menuExit->setText(Translate("Exit"));
    menuTools->setTitle(Translate("Tools"));
    menuRead->setText(TranslateEllipsis("Read"));
    menuReadSelectedNet->setText(TranslateEllipsis("Read selected net"));
    menuReadPowers->setText(TranslateEllipsis("Read power"));
    menuReadEnergy->setText(TranslateEllipsis("Read energy"));
    menuReadVolumes->setText(TranslateEllipsis("Read volume"));
    menuReadFlows->setText(TranslateEllipsis("Read flow"));
    menuReadSupplyTemperature->setText(TranslateEllipsis("Read supply temperature"));
    menuReadReturnTemperature->setText(TranslateEllipsis("Read return temperature"));
    menuReadTemperatures->setText(TranslateEllipsis("Read temperature"));
    menuSetNewPrimaryAddress->setText(TranslateEllipsis("Set new primary address"));
    menuSettings->setTitle(Translate("Settings"));
    menuSelectLanguage->setText(TranslateEllipsis("Select language"));
    menuConfigurationNets->setText(TranslateEllipsis("Configuration nets"));
    menuConfigurationReading->setText(TranslateEllipsis("Configuration reading"));
    menuBackupAndRestore->setTitle(Translate("Backup and restore"));
    menuBackupConfiguration->setText(Translate("Backup configuration"));
    menuBackupMeasuredData->setText(Translate("Backup measured data"));
    menuBackupLogs->setText(Translate("Backup logs"));
    menuRestoreConfiguration->setText(Translate("Restore configuration"));
    menuRestoreMeasuredData->setText(Translate("Restore measured data"));
    menuRestoreLogs->setText(Translate("Restore logs"));

    m_gridModel->setCaptions(ReadoutCaptions());
    tableCaption->setText(Translate("Automatic readout"));
    buttonStop->setText(Translate("Stop readout"));
    fitStatusPanels();

    openDefinitionFile();
}

void TMainF::openDefinitionFile()
{
    QString name;
    if (CurrentLanguage >= 0 && CurrentLanguage < LanguageCount && CurrentLanguage < 100)
        name = LanguageMBusDefs[CurrentLanguage];
    if (name.isEmpty())
        name = QStringLiteral("MBusdef.ini");
    // The language table names a file of the program folder, never a path elsewhere.
    name = QFileInfo(name).fileName();
    const QString path = ProgramFolder(name);
    if (QFileInfo(path).isFile()) {
        m_definitionWarning.clear();
    } else {
        // Without it the decoder knows no names and no scales, and every value would be
        // recorded unscaled: say so where the operator looks.
        m_definitionWarning = Translate("Cannot open definition file") + QStringLiteral(": ") + path;
        qWarning().noquote() << m_definitionWarning;
        setPanel(PanelMessage, m_definitionWarning);
    }
    auto definitions = std::make_unique<IniFile>(path);
    m_bus.DefinitionFile = definitions.get();
    m_bus.IndexDefinitions();
    m_definitionFile = std::move(definitions);
    // A file that is there but damaged (unreadable, cut short, a coefficient that is no
    // number) gives NODATA for the records it concerns: said at start as at every run.
    if (const QString problem = m_bus.IndexedDefinitions().ProblemText(true);
        m_definitionWarning.isEmpty() && !problem.isEmpty()) {
        m_definitionWarning = problem;
        qWarning().noquote() << m_bus.IndexedDefinitions().ProblemText(false);
        setPanel(PanelMessage, m_definitionWarning);
    }
}

void TMainF::EnableControls(bool on)
{
    if (on) {
        RecordTimer->start();
        m_heldClock->stop();
    } else {
        RecordTimer->stop();
        m_heldClock->start();
    }
    if (m_alarmWindow && m_alarmWindow->isVisible()) {
        m_alarmWindow->buttonConfirmAll->setEnabled(on);
        m_alarmWindow->buttonConfirmSelectedAlarm->setEnabled(on);
    }
    const QList<QAction *> switched = {
        menuTools->menuAction(), menuRead, menuReadPowers, menuReadEnergy, menuReadVolumes,
        menuReadFlows, menuReadSupplyTemperature, menuReadReturnTemperature, menuReadTemperatures,
        menuReadSelectedNet, menuSettings->menuAction(), menuConfigurationNets, menuConfigurationReading,
        menuBackupAndRestore->menuAction(),
        menuBackupConfiguration, menuBackupMeasuredData, menuBackupLogs,
        menuRestoreConfiguration, menuRestoreMeasuredData, menuRestoreLogs};
    for (QAction *item : switched)
        item->setEnabled(on);
    AppClock().processEvents();
}

void TMainF::ShowProgress(int maximum)
{
    progressBar->setRange(0, std::max(0, maximum));
    progressBar->setValue(0);
    progressBar->show();
    QWidget::repaint();
}

void TMainF::SetProgress(int position)
{
    progressBar->setValue(std::clamp(position, progressBar->minimum(), progressBar->maximum()));
}

void TMainF::HideProgress()
{
    progressBar->hide();
}

void TMainF::DoReadout()
{
    if (ReadingFlag)
        return;
    ReadingFlag = true;
    RecordTimer->stop();
    buttonStop->setEnabled(true);
    buttonStop->show();
    struct EndOfRun {
        TMainF &w;
        ~EndOfRun()
        {
            w.RecordTimer->start();
            // The meters and the port settle before the next run may open the line.
            AppClock().sleepMs(1000);
            w.QWidget::repaint();
            w.ReadingFlag = false;
            w.buttonStop->hide();
        }
    } endOfRun{*this};

    m_lastRun = m_engine.Readout(&m_files);
    // The table keeps the rows of the run; the progress row goes.
    m_gridModel->setRows(m_lastRun.Rows);
    // The run read the settings file as it is on disk, where the schedule may have been
    // edited. Defaults standing in for a file that cannot be read are no schedule of the
    // user's: the times go on as last read until the file is mended.
    if (!SettingsIni->Unreadable())
        applySchedule();
    if (PauseFlag())
        tableCaption->setText(Translate("Stopped"));
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    AppClock().processEvents();
    bringAlarmsForward();
}

void TMainF::bringAlarmsForward()
{
    if (!m_alarmWindow || !m_alarmWindow->isVisible() || !m_config.EnableAlarms
        || m_alarms.AlarmRowCount() < 2)
        return;
    m_alarmWindow->show();
    m_alarmWindow->raise();
    m_alarmWindow->activateWindow();
    AppClock().processEvents();
}

void TMainF::menuExitClick()
{
    if (!ExitFlag)
        m_captionBeforeExit = tableCaption->text();
    ExitFlag = true;
    tableCaption->setText(TranslateEllipsis("Terminating the application"));
}

void TMainF::CmVycist()
{
    DoReadout();
    EnableControls(true);
}

void TMainF::quickRead(QuickRead which)
{
    DoReadout();
    EnableControls(true);
    // The record files got every row; only the table shows the chosen quantity.
    m_gridModel->setRows(FilterRowsByVariable(m_lastRun.Rows, QuickReadWord(which)));
}

void TMainF::CmOkamzitaEnergie() { quickRead(QuickRead::Energy); }
void TMainF::menuReadVolumesClick() { quickRead(QuickRead::Volume); }
void TMainF::menuReadPowersClick() { quickRead(QuickRead::Power); }
void TMainF::menuReadFlowsClick() { quickRead(QuickRead::Flow); }
void TMainF::menuReadSupplyTemperatureClick() { quickRead(QuickRead::SupplyTemperature); }
void TMainF::menuReadReturnTemperatureClick() { quickRead(QuickRead::ReturnTemperature); }
void TMainF::menuReadTemperaturesClick() { quickRead(QuickRead::Temperature); }

void TMainF::menuReadSelectedNetClick()
{
    // The record timer must not start a run of all nets while the list is open.
    ControlsOff off(*this);
    const NetChoiceList nets = FillNetChoice(m_config);
    const int chosen = m_netChooser ? m_netChooser(Translate("Choose one net for reading"), nets) : -1;
    if (chosen < 0 || chosen >= static_cast<int>(nets.size()))
        return;
    SelectedNetScope onlyChosen(m_config, chosen);
    DoReadout();
}

TformSetNewPrimaryAddress *TMainF::formSetNewPrimaryAddress()
{
    if (!m_setAddressForm)
        m_setAddressForm = std::make_unique<TformSetNewPrimaryAddress>(m_bus, this);
    return m_setAddressForm.get();
}

void TMainF::menuSetNewPrimaryAddressClick()
{
    // No readout may use the port while the tool talks to a meter.
    ControlsOff off(*this);
    formSetNewPrimaryAddress()->Execute(SettingsIni.get());
}

void TMainF::menuSelectLanguageClick()
{
    if (!ShowLanguageDialog(this))
        return;
    TranslateMainWindow();
    m_config.SaveWindowSettings();
}

void TMainF::menuConfigurationNetsClick()
{
    ControlsOff off(*this);
    m_editSiteF->Execute(SettingsIni.get());
    // Whatever the dialog's result: what it saved must be on disk.
    SettingsIni->UpdateFile();
}

void TMainF::menuConfigurationReadingClick()
{
    ControlsOff off(*this);
    m_settingsF->Execute(SettingsIni.get(), &m_config);
    m_config.LoadConfiguration();
    applySchedule();
    m_scheduler.Reschedule();
}

bool TMainF::sevenZipFound()
{
    if (m_backup.FindSevenZip(QString()))
        return true;
    AppUi().messageBox(Translate("Cannot find 7-Zip backup tool"), Translate("Error"),
                       UiServices::Ok, UiServices::Error);
    return false;
}

void TMainF::showResult(bool ok, bool backup, const QString &extra)
{
    if (!ok && m_backup.Cancelled())
        return;
    QString text;
    if (backup)
        text = ok ? Translate("Backup was successful") : Translate("Backup was not successful");
    else
        text = ok ? Translate("Restore was successful") : Translate("Restore was not successful");
    // The log and the box also say why it failed, or what the archive held that was not
    // restored, and what failed after it.
    QStringList details;
    for (const QString &line : {m_backup.ResultDetail(), extra}) {
        if (!line.isEmpty())
            details << line;
    }
    stationLog(details.isEmpty() ? text : text + QStringLiteral(": ") + details.join(QStringLiteral("; ")));
    details.prepend(text);
    AppUi().messageBox(details.join(QLatin1Char('\n')), Translate("Result"), UiServices::Ok,
                       ok && extra.isEmpty() ? UiServices::Information : UiServices::Warning);
}

void TMainF::backupCommand(const QString &extension, const QString &filter,
                           const std::function<QString()> &source)
{
    if (!sevenZipFound())
        return;
    m_backup.SetSource(source());
    m_backup.SetExtension(extension);
    m_backup.SetFilter(filter);
    showResult(m_backup.Backup(), true);
}

void TMainF::restoreCommand(const QString &extension, const QString &filter, const RestoreFiles &files,
                            const std::function<QString()> &onSuccess,
                            const std::function<void()> &afterMessage)
{
    if (!sevenZipFound())
        return;
    m_backup.SetOutputFolder(files.folder.isEmpty() ? DataFilePath(QString()) : files.folder);
    m_backup.CopyAfterRestoreFolder = files.copyFolder;
    m_backup.SetExtension(extension);
    m_backup.SetFilter(filter);
    m_backup.SetOnlyFiles(files.names, files.maxBytes, files.content);
    const bool ok = m_backup.Restore();
    m_backup.CopyAfterRestoreFolder.clear();
    QString extra;
    if (ok && onSuccess)
        extra = onSuccess();
    showResult(ok, false, extra);
    if (afterMessage)
        afterMessage();
}

void TMainF::menuBackupConfigurationClick()
{
    backupCommand(QStringLiteral("conf.zip"), QStringLiteral("Configuration Backup File|*.conf.zip"), [this]() {
        // The archive must hold what the station holds in memory.
        SettingsIni->UpdateFile();
        return DataFilePath(QStringLiteral("Tallymere.ini"));
    });
}

void TMainF::menuBackupMeasuredDataClick()
{
    backupCommand(QStringLiteral("data.zip"), QStringLiteral("Data Backup File|*.data.zip"),
                  [this]() { return m_config.OutputFile; });
}

void TMainF::menuBackupLogsClick()
{
    backupCommand(QStringLiteral("logs.zip"), QStringLiteral("Logs Backup File|*.logs.zip"),
                  []() { return DataFilePath(QStringLiteral("log*.txt")); });
}

void TMainF::menuRestoreConfigurationClick()
{
    // Only the settings come from the archive, whatever else it holds: measured data and
    // logs have restore commands of their own. They replace the old settings only when
    // they read back as settings.
    restoreCommand(QStringLiteral("conf.zip"), QStringLiteral("Configuration Backup File|*.conf.zip"),
                   {{QStringLiteral("Tallymere.ini")}, IniFile::MaxFileSize, BackupUtil::Content::Settings, {}, {}},
                   nullptr, [this]() {
                       // Only now, with 7-Zip done, is the (possibly new) file read; no
                       // readout may start in between.
                       ControlsOff off(*this);
                       openSettings();
                       m_config.LoadConfiguration();
                       applySchedule();
                   });
}

void TMainF::menuRestoreMeasuredDataClick()
{
    // The output file only, under the name the backup packed it, where it lives (which need
    // not be the data folder): staged beside it, on its file system. A link stays a link:
    // the file it leads to is replaced. Record files reach gigabytes, so only the free
    // space limits it, the view file's copy counted.
    QFileInfo output(m_config.OutputFile);
    if (output.isSymLink())
        output = QFileInfo(output.canonicalFilePath().isEmpty() ? output.symLinkTarget() : output.canonicalFilePath());
    restoreCommand(QStringLiteral("data.zip"), QStringLiteral("Data Backup File|*.data.zip"),
                   {{output.fileName()}, -1, BackupUtil::Content::Any, output.absolutePath(),
                    QFileInfo(m_config.ViewFile).absolutePath()},
                   [this]() {
                       if (m_files.CopyAll(m_config.OutputFile, m_config.ViewFile))
                           return QString();
                       return TranslateFormat("The view file was not rebuilt: %s", m_config.ViewFile)
                              + QStringLiteral(" (") + m_files.CopyFailureText() + QLatin1Char(')');
                   });
}

void TMainF::menuRestoreLogsClick()
{
    // What the logs backup packs: the reading and search logs.
    restoreCommand(QStringLiteral("logs.zip"), QStringLiteral("Logs Backup File|*.logs.zip"),
                   {{QStringLiteral("log*.txt")}, -1, BackupUtil::Content::Any, {}, {}});
}

void TMainF::RecordTimerTimer()
{
    // Readings that found no room on the disk go to the pending file as soon as it has some,
    // and rows held back go to the output file as soon as it takes them.
    if (!ReadingFlag && m_files.UnsavedLineCount() > 0)
        m_files.RetryUnsaved(m_config.OutputFile);
    if (!ReadingFlag && m_files.HasHeldBackRows(m_config.OutputFile)
        && m_files.WriteHeldBackRows(m_config.OutputFile, m_config.Overwrite) > 0)
        m_files.RebuildViewFile(m_config);
    // Error lines errors.log did not take go there as soon as it takes them.
    if (!ReadingFlag && m_errors.PendingErrorCount() > 0)
        m_errors.WritePendingErrors();
    switch (m_scheduler.RecordTimerTimer(ReadingFlag, ExitFlag)) {
    case RecordScheduler::TickAction::CloseWindow:
        close();
        break;
    case RecordScheduler::TickAction::StartReadout:
        DoReadout();
        m_files.SaveGridSnapshot(m_gridModel->captions(), m_gridModel->shownRows());
        EnableControls(true);
        break;
    case RecordScheduler::TickAction::Nothing:
        break;
    }
}

void TMainF::heldClockTick()
{
    // A run has its own texts in the panel; the record timer ticks for itself.
    if (ReadingFlag || RecordTimer->isActive())
        return;
    m_scheduler.HeldTick();
}

void TMainF::buttonStopClick()
{
    if (m_scheduler.buttonStopClick())
        timerStart->start();
    buttonStop->setEnabled(false);
    RecordTimer->stop();
    QWidget::repaint();
}

void TMainF::timerStartTimer()
{
    m_scheduler.timerStartTimer();
}

void TMainF::timerAfterStartTimer()
{
    timerAfterStart->stop();
}

void TMainF::FormCloseQuery(bool &canClose)
{
    canClose = false;
    if (!ExitFlag) {
        showMinimized();
        return;
    }
    // A run still owns the serial port; the record timer closes the window after it.
    if (ReadingFlag)
        return;
    if (m_alarmWindow && m_alarmWindow->isVisible() && m_alarms.AlarmRowCount() >= 2) {
        // Ticks ask again every second; changing the flag re-creates the window, so only once.
        if (!m_alarmWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            m_alarmWindow->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        m_alarmWindow->show();
        m_alarmWindow->raise();
        m_alarmWindow->captionMessage->show();
        m_alarmWindow->buttonConfirmSelectedAlarm->hide();
        m_alarmWindow->buttonConfirmAll->setEnabled(true);
        setPanel(PanelMessage, QString());
        return;
    }
    if (!mayLoseUnsavedReadings()) {
        // The user stays: the station goes on as before the exit was chosen.
        ExitFlag = false;
        tableCaption->setText(m_captionBeforeExit);
        return;
    }
    canClose = true;
}

bool TMainF::mayLoseUnsavedReadings()
{
    if (m_askingAboutUnsaved)
        return false;
    if (m_files.RetryUnsaved(m_config.OutputFile))
        return true;
    // The record timer ticks on while the question waits; its close must not ask again.
    m_askingAboutUnsaved = true;
    const UiServices::Answer answer = AppUi().messageBox(
        TranslateFormat("%i readings are not yet written, the disk is full. Exit anyway?", m_files.UnsavedLineCount()),
        Translate("Warning"), UiServices::YesNo, UiServices::Warning);
    m_askingAboutUnsaved = false;
    if (answer != UiServices::AnswerYes)
        return false;
    keepUnsavedReadings();
    return true;
}

void TMainF::keepUnsavedReadings()
{
    // The disk may have room again by now; if not, the reading log is the last place, and
    // the program's log (standard error) the very last.
    if (m_files.RetryUnsaved(m_config.OutputFile)
        || m_files.SaveUnsavedTo(StationLogPath(), m_config.OutputFile))
        return;
    qWarning("%d readings not written to %s, the disk is full:\n%s", m_files.UnsavedLineCount(),
             qPrintable(m_config.OutputFile), m_files.UnsavedLines().constData());
}

CloseOnSignal::Hooks TMainF::shutdownHooks()
{
    CloseOnSignal::Hooks hooks;
    hooks.runActive = [this]() { return ReadingFlag; };
    hooks.closeRun = [this]() {
        menuExitClick();
        m_bus.Cancelled = true;
    };
    hooks.afterRun = [this]() {
        if (m_files.UnsavedLineCount() > 0)
            keepUnsavedReadings();
        m_bus.Close();
    };
    return hooks;
}

void TMainF::CmClose()
{
    m_bus.Flush();
    AppClock().processEvents();
    m_bus.Close();
    m_config.SaveWindowSettings();
    m_errors.SavePendingAtExit(StationLogPath());
}

void TMainF::closeEvent(QCloseEvent *event)
{
    bool canClose = false;
    runGuarded("FormCloseQuery", [&]() { FormCloseQuery(canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    runGuarded("CmClose", [this]() { CmClose(); });
    event->accept();
    RecordTimer->stop();
    if (TrayIcon1)
        TrayIcon1->hide();
    if (m_alarmWindow)
        m_alarmWindow->hide();
    emit programEnds();
}

void TMainF::EventOnOpen() { setPanel(PanelMessage, QStringLiteral("OnOpen")); }
void TMainF::EventOnClose() { setPanel(PanelMessage, QStringLiteral("OnClose")); }
void TMainF::EventOnBreak() { setPanel(PanelMessage, QStringLiteral("OnBreak")); }
void TMainF::EventOnError() { setPanel(PanelMessage, QStringLiteral("OnError")); }
void TMainF::EventOnPErr() { setPanel(PanelMessage, QStringLiteral("OnPErr")); }

void TMainF::setPanel(int panel, const QString &text)
{
    if (panel < 0 || panel >= static_cast<int>(StatusPanels.size()))
        return;
    StatusPanel *label = StatusPanels[static_cast<size_t>(panel)];
    if (panel == PanelSchedule && m_schedulePanelWidth > 0) {
        // A rare long notice (the hour repeated by the change to standard time) widens the
        // panel for as long as it shows, at the message panel's cost.
        // The message panel keeps room for a word or two.
        int room = StatusBar1->width() - 120;
        for (int other : {PanelNet, PanelPort, PanelSpeed, PanelDevice})
            room -= StatusPanels[static_cast<size_t>(other)]->width();
        label->setFixedWidth(std::max(m_schedulePanelWidth, std::min(label->widthFor(text), room)));
    }
    label->setText(text);
    label->setToolTip(text);
}

void TMainF::fitStatusPanels()
{
    // Each panel but the message panel is as wide as the longest text it shows in the
    // present language (at least its designed width), so none of them is ever shortened.
    const int designed = 60;
    StatusPanels[PanelNet]->fitWidthTo({StationConfiguration::NetSectionName(999)}, designed);
    StatusPanels[PanelPort]->fitWidthTo({QStringLiteral("COM99")}, designed);
    StatusPanels[PanelSpeed]->fitWidthTo({QStringLiteral("9600bps")}, designed);
    StatusPanels[PanelDevice]->fitWidthTo({QStringLiteral("DEV_999")}, designed);
    StatusPanels[PanelSchedule]->fitWidthTo(RecordScheduler::WidestScheduleTexts(), designed);
    m_schedulePanelWidth = StatusPanels[PanelSchedule]->maximumWidth();
}

QString TMainF::panelText(int panel) const
{
    if (panel < 0 || panel >= static_cast<int>(StatusPanels.size()))
        return QString();
    return StatusPanels[static_cast<size_t>(panel)]->text();
}

void TMainF::repaint()
{
    QWidget::repaint();
}

void TMainF::log(const QString &text)
{
    if (m_engine.log().isOpen())
        m_engine.log().WriteLog(text);
}

void TMainF::stationLog(const QString &text)
{
    AppendStationLog(text);
}

void TMainF::applyWindowPlacement(const WindowPlacement &placement)
{
    if (placement.Maximized) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    move(std::clamp(placement.Left, -kMaxExtent, kMaxExtent),
         std::clamp(placement.Top, -kMaxExtent, kMaxExtent));
    resize(std::clamp(placement.Width, kMinWidth, kMaxExtent),
           std::clamp(placement.Height, kMinHeight, kMaxExtent));
    ArrangeMainWindow();
}

void TMainF::minimizeWindow()
{
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TMainF::setQuickReadMenuVisible(bool visible)
{
    for (QAction *quick : {menuReadPowers, menuReadEnergy, menuReadVolumes, menuReadFlows,
                           menuReadSupplyTemperature, menuReadReturnTemperature, menuReadTemperatures})
        quick->setVisible(visible);
}

WindowPlacement TMainF::windowPlacement() const
{
    WindowPlacement placement;
    placement.Maximized = isMaximized();
    QRect normal = (isMaximized() || isMinimized()) ? normalGeometry() : QRect(pos(), size());
    if (!normal.isValid())
        normal = QRect(pos(), size());
    placement.Left = normal.x();
    placement.Top = normal.y();
    placement.Width = normal.width();
    placement.Height = normal.height();
    return placement;
}

bool TMainF::stopRequested()
{
    return PauseFlag() || ExitFlag;
}

void TMainF::runStarted(const QString &recordDate, const QString &recordTime)
{
    labelLastRecord->setText(recordDate + QLatin1Char(' ') + recordTime);
    ArrangeMainWindow();
    m_gridModel->clear();
}

void TMainF::progressRow(const QString &netName, const QString &deviceName)
{
    m_gridModel->setProgress(netName, deviceName);
}

void TMainF::rowAdded(const ReadoutRow &row)
{
    m_gridModel->appendRow(row);
    const int last = static_cast<int>(m_gridModel->rows().size()) - 1;
    StringGrid1->setCurrentIndex(m_gridModel->index(last, 0));
}

} // namespace station_app
