#include "viewer/main_window.h"

#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/qt_translations.h"
#include "common/widgets/elided_label.h"
#include "common/widgets/language_dialog.h"
#include "common/operation_error.h"
#include "common/ui_services.h"
#include "viewer/chart_panel.h"
#include "viewer/core/grid_model.h"
#include "viewer/output_commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtDebug>
#include <algorithm>
#include <exception>
#include <memory>

#include "viewer/names.h"

namespace viewer {

namespace {

// A settings file may name any size; the window must still fit a screen.
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;
constexpr int kMaxExtent = 8000;
// The device table shows this many variable columns.
constexpr int kMaxDeviceColumns = TColumnKeys::MaxKeys;
// How long a record pass runs before the controls go off.
constexpr int kControlsOffAfterMs = 100;

}  // namespace

// Status texts of a pass on the worker thread. The window takes the latest one a few times
// a second: a text per thousand lines, each repainting the status bar, would cost the
// structure pass of a big file a noticeable share of its time. The worker lets no window
// messages run: the window's own loop keeps running.
class TMainF::StatusRelay : public PassObserver {
public:
    void statusText(const QString &text) override
    {
        QMutexLocker lock(&m_mutex);
        m_text = text;
        m_changed = true;
    }
    void processEvents() override {}
    // The text given since the last call, if any.
    bool take(QString &text)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_changed)
            return false;
        text = m_text;
        m_changed = false;
        return true;
    }

private:
    QMutex m_mutex;
    QString m_text;
    bool m_changed = false;
};

TMainF::TMainF(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), m_arguments(arguments), m_relay(std::make_unique<StatusRelay>())
{
    setObjectName(QStringLiteral("MainF"));
    setWindowTitle(QStringLiteral("Corvelle 2018"));
    setMinimumSize(kMinWidth, kMinHeight);
    buildControls();
    buildMenu();
    CmCreate();
}

TMainF::~TMainF()
{
    if (m_passThread) {
        ClosingFlag.set();
        m_passThread->disconnect(this);
        m_passThread->wait();
        delete m_passThread;
        m_passThread = nullptr;
    }
    m_model.setSettings(nullptr);
}

void TMainF::runGuarded(const char *name, const std::function<void()> &handler)
{
    // Nothing may leave a Qt slot: an exception there is undefined behaviour.
    try {
        handler();
    } catch (const OperationError &e) {
        qWarning().noquote() << name << ':' << e.text();
        AppUi().messageBox(e.text(), Translate("Error"), UiServices::Ok, UiServices::Error);
    } catch (const std::exception &e) {
        qWarning().noquote() << name << ':' << e.what();
        AppUi().messageBox(QString::fromLocal8Bit(e.what()), Translate("Error"), UiServices::Ok, UiServices::Error);
    } catch (...) {
        qWarning().noquote() << name << ": unknown exception";
        AppUi().messageBox(QString(), Translate("Error"), UiServices::Ok, UiServices::Error);
    }
}

void TMainF::connectHandler(QAction *action, void (TMainF::*handler)(), const char *name)
{
    connect(action, &QAction::triggered, this,
            [this, handler, name]() { runGuarded(name, [this, handler]() { (this->*handler)(); }); });
}

QAction *TMainF::addCommand(QMenu *menu, const char *name, void (TMainF::*handler)())
{
    auto *action = menu->addAction(QString::fromLatin1(name));
    action->setObjectName(QString::fromLatin1(name));
    connectHandler(action, handler, name);
    return action;
}

void TMainF::buildControls()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    diaOpen = new QToolButton(ToolBar1);
    diaOpen->setObjectName(QStringLiteral("diaOpen"));
    diaOpen->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->addWidget(diaOpen);
    ToolBar1->addSeparator();
    diaTimeFilterCapt = new QLabel(ToolBar1);
    diaTimeFilterCapt->setObjectName(QStringLiteral("diaTimeFilterCapt"));
    ToolBar1->addWidget(diaTimeFilterCapt);
    DatumOd = new DateField(QDate(2014, 6, 23), ToolBar1);
    DatumOd->setObjectName(QStringLiteral("DatumOd"));
    DatumOd->setCalendarPopup(true);
    // The table's form of a date under every locale: an English 12/13/26 beside the
    // table's 13.12.2026 reads the wrong way round up to the 12th.
    DatumOd->setDisplayFormat(QStringLiteral("d.M.yyyy"));
    ToolBar1->addWidget(DatumOd);
    diaToCapt = new QLabel(ToolBar1);
    diaToCapt->setObjectName(QStringLiteral("diaToCapt"));
    ToolBar1->addWidget(diaToCapt);
    DatumDo = new DateField(QDate(2020, 12, 31), ToolBar1);
    DatumDo->setObjectName(QStringLiteral("DatumDo"));
    DatumDo->setCalendarPopup(true);
    DatumDo->setDisplayFormat(DatumOd->displayFormat());
    ToolBar1->addWidget(DatumDo);
    for (DateField *field : {DatumOd, DatumDo}) {
        connect(field, &DateField::refused, this,
                [this](const QString &text) { setStatus(TranslateFormat("%s is not a valid date", text)); });
    }
    diaApplyFilter = new QPushButton(ToolBar1);
    diaApplyFilter->setObjectName(QStringLiteral("diaApplyFilter"));
    ToolBar1->addWidget(diaApplyFilter);
    connect(diaOpen, &QToolButton::clicked, this, [this]() { runGuarded("CmLoad", [this]() { CmLoad(); }); });
    connect(diaApplyFilter, &QPushButton::clicked, this,
            [this]() { runGuarded("diaApplyFilterClick", [this]() { diaApplyFilterClick(); }); });

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    setCentralWidget(Splitter1);

    Panel1 = new QWidget(Splitter1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *left = new QVBoxLayout(Panel1);
    left->setContentsMargins(0, 0, 0, 0);
    Tree1 = new QTreeView(Panel1);
    Tree1->setObjectName(QStringLiteral("Tree1"));
    Tree1->setHeaderHidden(true);
    Tree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree1->setUniformRowHeights(true);
    Tree1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree = new TreeModel(this);
    Tree1->setModel(m_tree);
    left->addWidget(Tree1);
    connect(Tree1, &QTreeView::clicked, this,
            [this]() { runGuarded("CmVyberVelicinu", [this]() { CmVyberVelicinu(); }); });
    connect(Tree1, &QTreeView::activated, this,
            [this]() { runGuarded("CmVyberVelicinu", [this]() { CmVyberVelicinu(); }); });

    PopupMenu1 = new QMenu(Tree1);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    itemRename = addCommand(PopupMenu1, "itemRename", &TMainF::itemRenameClick);
    connect(Tree1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = Tree1->indexAt(at);
        if (index.isValid())
            Tree1->setCurrentIndex(index);
        if (itemRename->isEnabled())
            PopupMenu1->popup(Tree1->viewport()->mapToGlobal(at));
    });

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *right = new QVBoxLayout(Panel2);
    right->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(Panel2);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setTabPosition(QTabWidget::South);
    right->addWidget(PageControl1);

    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *table = new QVBoxLayout(TabSheet1);
    table->setContentsMargins(0, 0, 0, 0);
    table->setSpacing(0);
    // A long name is cut with "…" instead of widening the page and squeezing the tree;
    // the prints and exports take its whole text.
    PanelNadpis = new ElidedLabel(TabSheet1);
    PanelNadpis->setObjectName(QStringLiteral("PanelNadpis"));
    PanelNadpis->setAlignment(Qt::AlignCenter);
    PanelNadpis->setFrameShape(QFrame::Panel);
    PanelNadpis->setFrameShadow(QFrame::Raised);
    PanelNadpis->setMinimumHeight(28);
    QFont titleFont = PanelNadpis->font();
    titleFont.setBold(true);
    PanelNadpis->setFont(titleFont);
    table->addWidget(PanelNadpis);
    StringGrid1 = new QTableView(TabSheet1);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_grid = new GridModel(this);
    StringGrid1->setModel(m_grid);
    connect(m_grid, &GridModel::columnWidthChanged, this,
            [this](int column, int width) { StringGrid1->setColumnWidth(column, width); });
    table->addWidget(StringGrid1, 1);
    PageControl1->addTab(TabSheet1, QString());

    TabSheet2 = new ChartPanel(PageControl1);
    PageControl1->addTab(TabSheet2, QString());
    connect(TabSheet2->SpeedButton10, &QToolButton::clicked, this, [this]() { runGuarded("CmZoomIn", [this]() { CmZoomIn(); }); });
    connect(TabSheet2->SpeedButton5, &QToolButton::clicked, this, [this]() { runGuarded("CmZoomOut", [this]() { CmZoomOut(); }); });
    connect(TabSheet2->SpeedButton6, &QToolButton::clicked, this, [this]() { runGuarded("CmZoom100", [this]() { CmZoom100(); }); });
    connect(TabSheet2->SpeedButton11, &QToolButton::clicked, this, [this]() { runGuarded("CmNadpis", [this]() { CmNadpis(); }); });
    connect(TabSheet2->Ch3d, &QAbstractButton::clicked, this, [this]() { runGuarded("CmClick", [this]() { CmClick(); }); });
    connect(TabSheet2->diaPoints, &QAbstractButton::clicked, this,
            [this]() { runGuarded("diaPointsClick", [this]() { diaPointsClick(); }); });

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({220, 540});

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // A label, not the bar's temporary message, which the menus' status tips would clear.
    // A long text (a file's path, a line's fault) is shortened in its middle, whole in the
    // tooltip, and never widens the window.
    StatusText = new StatusPanel(StatusBar1);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setFrameStyle(QFrame::NoFrame);
    StatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(StatusText, 1);
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 0);   // a pass gives no end figure: a busy bar
    ProgressBar1->setMaximumWidth(140);
    ProgressBar1->setMaximumHeight(14);
    ProgressBar1->hide();
    StatusBar1->addPermanentWidget(ProgressBar1);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(100);
    connect(m_statusTimer, &QTimer::timeout, this, [this]() { takeStatus(); });
    m_controlsTimer = new QTimer(this);
    m_controlsTimer->setSingleShot(true);
    m_controlsTimer->setInterval(kControlsOffAfterMs);
    connect(m_controlsTimer, &QTimer::timeout, this, [this]() {
        if (passRunning() && !m_controlsOff) {
            m_controlsOff = true;
            EnableControls(false);
        }
    });
    qApp->installEventFilter(this);
}

// The whole menu bar is built here; later commands (printing, exports, tools, backup) are
// added to these menus in the same place.
void TMainF::buildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    mFile = MainMenu1->addMenu(QString());
    mFile->setObjectName(QStringLiteral("mFile"));
    mOpen = addCommand(mFile, "mOpen", &TMainF::mOpenClick);
    mOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mFile->addSeparator();
    mExit = addCommand(mFile, "mExit", &TMainF::CmExit);

    mSettings = MainMenu1->addMenu(QString());
    mSettings->setObjectName(QStringLiteral("mSettings"));
    mLanguage = addCommand(mSettings, "mLanguage", &TMainF::mLanguageClick);

    mTools = MainMenu1->addMenu(QString());
    mTools->setObjectName(QStringLiteral("mTools"));
    menuImportNamesFromTallymere = addCommand(mTools, "menuImportNamesFromTallymere",
                                              &TMainF::menuImportNamesFromTallymereClick);
    buildOutputCommands();
}

void TMainF::CmCreate()
{
    ClosingFlag.set(false);
    // In this program the spaced translation has a blank on both sides.
    SetSpacedBothSides(true);
    LoadSettings();
    LoadTools();
    // The chart title shows "Chart" until the first view; the view title stays empty.
    ViewTitle.clear();
}

void TMainF::LoadSettings()
{
    SettingsIni = OpenViewerSettings();
    m_model.setSettings(SettingsIni.get());
    const ViewerSettingsValues values = ReadViewerSettings(*SettingsIni, DatumOd->date(), DatumDo->date());
    CurrentLanguage = values.Language;
    LoadLanguageTable();
    TranslateMainWindow();

    startGridLayout(3);
    m_grid->setHeader(2, Translate("Value"));
    PageControl1->setCurrentWidget(TabSheet1);

    applyWindowPlacement(values);
    DatumOd->setDate(values.From);
    DatumDo->setDate(values.To);
    m_filterFromFile = !values.DatesStored;
    m_unreadableDatesNote = UnreadableDatesNote(values);
    if (!m_unreadableDatesNote.isEmpty())
        qWarning().noquote() << m_unreadableDatesNote;
    m_fileFrom = DatumOd->date();
    m_fileTo = DatumDo->date();
    ConfiguredDataFile = values.ConfiguredFile;
    m_model.setCurrentDataFile(ConfiguredDataFile);
    if (SettingsIni->Unreadable())
        qWarning("%s: cannot be read as settings, defaults are used and the file is not written (%s)",
                 qPrintable(SettingsIni->FileName()), qPrintable(SettingsIni->UnreadableReason()));
    showUnreadableSettings();
}

void TMainF::showUnreadableSettings()
{
    if (SettingsIni && SettingsIni->Unreadable())
        setStatus(Translate(
            "The settings file cannot be read, the viewer works on default settings and does not write over it"));
    // After what the load said (damaged lines, "Done."), not instead of it.
    for (const QString &note : {m_unreadableDatesNote, LanguageFilesProblem()}) {
        const QString shown = statusText();
        if (note.isEmpty() || shown.contains(note))
            continue;
        setStatus(shown.isEmpty() ? note : shown + QStringLiteral("  ") + note);
    }
}

void TMainF::applyWindowPlacement(const ViewerSettingsValues &values)
{
    const int width = std::clamp(values.Width, kMinWidth, kMaxExtent);
    const int height = std::clamp(values.Height, kMinHeight, kMaxExtent);
    // A placement far off every screen (a monitor gone, a hand-edited file) would open a
    // window nobody can reach.
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    QRect placed(std::clamp(values.Left, -kMaxExtent, kMaxExtent), std::clamp(values.Top, -kMaxExtent, kMaxExtent),
                 width, height);
    if (screens.isEmpty())
        placed.moveTo(std::clamp(values.Left, -width / 2, kMaxExtent), std::clamp(values.Top, 0, kMaxExtent));
    placed = KeepOnScreens(placed, screens);
    setWindowState(windowState() & ~Qt::WindowMaximized);
    move(placed.topLeft());
    resize(placed.size());
    if (values.InitMax)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainF::SaveSettings()
{
    try {
        if (!SettingsIni)
            return;
        ViewerSettingsValues values;
        values.Language = CurrentLanguage;
        values.From = DatumOd->date();
        values.To = DatumDo->date();
        values.InitMax = isMaximized();
        // The size to come back to when the window is no longer maximised.
        const QRect normal = isMaximized() ? normalGeometry() : QRect(pos(), size());
        values.Left = normal.x();
        values.Top = normal.y();
        values.Width = normal.width();
        values.Height = normal.height();
        WriteViewerSettings(*SettingsIni, values);
        if (!SettingsIni->UpdateFile())
            qWarning().noquote() << "Corvelle: cannot write" << SettingsIni->FileName();
    } catch (const std::exception &e) {
        qWarning().noquote() << "SaveSettings:" << e.what();
    }
}

void TMainF::TranslateMainWindow()
{
    LoadMessages();
    ApplyQtTranslations();
    mFile->setTitle(Translate("File"));
    mOpen->setText(TranslateEllipsis("Open"));
    mExit->setText(Translate("Exit"));
    mSettings->setTitle(Translate("Settings"));
    mLanguage->setText(TranslateEllipsis("Language"));
    mTools->setTitle(Translate("Tools"));
    menuImportNamesFromTallymere->setText(TranslateEllipsis("Import names from Tallymere"));
    diaOpen->setText(TranslateEllipsis("Open"));
    diaTimeFilterCapt->setText(TranslateSpaced("Time filter"));
    diaToCapt->setText(TranslateSpaced("to"));
    diaApplyFilter->setText(Translate("Apply filter"));
    TabSheet2->diaPoints->setText(TranslateSpaced("Points"));
    SetChartTitle(Translate("Chart"));
    TabSheet2->setBottomAxisTitle(Translate("Date,Time"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), Translate("Table"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), Translate("Chart"));
    itemRename->setText(TranslateEllipsis("Rename"));
    translateOutputCommands();
    // A message file that cannot be used is said when it is loaded, not only at start.
    showUnreadableSettings();
}

void TMainF::EnableControls(bool on)
{
    // The menus' items too, not only the menus: their shortcuts work without the menu.
    for (QAction *action : MainMenu1->actions())
        action->setEnabled(on);
    for (QMenu *menu : MainMenu1->findChildren<QMenu *>()) {
        for (QAction *action : menu->actions())
            action->setEnabled(on);
    }
    itemRename->setEnabled(on);
    // The tool bar's commands, not the bar: its date pickers may change while a pass runs,
    // which took its dates when it started, and the bar is not drawn anew on every click.
    diaOpen->setEnabled(on);
    diaApplyFilter->setEnabled(on);
    diaPrint->setEnabled(on);
    Tree1->setEnabled(on);
    TabSheet2->SpeedButton10->setEnabled(on);
    TabSheet2->SpeedButton5->setEnabled(on);
    TabSheet2->SpeedButton6->setEnabled(on);
    TabSheet2->SpeedButton11->setEnabled(on);
    TabSheet2->Ch3d->setEnabled(on);
    TabSheet2->diaPoints->setEnabled(on);
    if (on && toolRunning())
        setToolsMenuEnabled(false);
}

void TMainF::setStatus(const QString &text)
{
    StatusText->setText(text);
}

QString TMainF::statusText() const
{
    return StatusText->text();
}

int TMainF::chartTabIndex() const
{
    return PageControl1->indexOf(TabSheet2);
}

bool TMainF::chartTabVisible() const
{
    return PageControl1->isTabVisible(chartTabIndex());
}

void TMainF::setChartTabVisible(bool visible)
{
    PageControl1->setTabVisible(chartTabIndex(), visible);
}

void TMainF::giveTreeFocus()
{
    Tree1->setFocus();
}

void TMainF::runPass(const std::function<void()> &work, const std::function<void()> &done, bool showProgress)
{
    // Switching the controls off and on again draws the tree anew twice, which would cost
    // a short pass more than its reading.
    if (showProgress) {
        m_controlsOff = true;
        EnableControls(false);
        ProgressBar1->show();
    } else {
        m_controlsTimer->start();
    }
    QThread *thread = QThread::create([work]() {
        try {
            work();
        } catch (const std::exception &e) {
            qWarning().noquote() << "Corvelle pass:" << e.what();
        } catch (...) {
            qWarning().noquote() << "Corvelle pass: unknown exception";
        }
    });
    m_passThread = thread;
    m_statusTimer->start();
    connect(thread, &QThread::finished, this, [this, thread, done]() {
        thread->deleteLater();
        m_passThread = nullptr;
        // A waiting waitForPass() returns once this handler is done.
        emit passFinished();
        m_statusTimer->stop();
        takeStatus();
        ProgressBar1->hide();
        m_controlsTimer->stop();
        if (m_controlsOff) {
            m_controlsOff = false;
            EnableControls(true);
        }
        if (m_closeAfterPass) {
            close();
            return;
        }
        if (done)
            runGuarded("pass result", done);
        if (!m_handedFile.isEmpty() && !passRunning())
            runGuarded("open handed file", [this]() { openHandedFile(QString()); });
    });
    thread->start();
}

bool TMainF::eventFilter(QObject *watched, QEvent *event)
{
    // While a pass runs with the controls still on, the input they would take goes
    // nowhere, as it would at disabled controls.
    if (!m_passThread || m_controlsOff)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu: {
        const QWidget *widget = qobject_cast<const QWidget *>(watched);
        if (widget && widget->window() == this)
            return true;
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainF::takeStatus()
{
    QString text;
    if (m_relay->take(text))
        setStatus(text);
}

void TMainF::waitForPass()
{
    // Sleeps in a local event loop until the window has taken the pass's results; the
    // results' handler may start the next pass, which is then waited for too.
    while (m_passThread) {
        QEventLoop loop;
        connect(this, &TMainF::passFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void TMainF::LoadStructure(const QString &fileName, bool loud, const std::function<void()> &done)
{
    if (passRunning())
        return;
    auto result = std::make_shared<StructureResult>();
    runPass(
        [this, fileName, result]() { *result = m_model.LoadStructure(fileName, m_relay.get(), &ClosingFlag); },
        [this, loud, result, done]() {
            m_lastStructure = *result;
            if (result->outcome == StructureResult::CannotOpen) {
                if (loud)
                    AppUi().messageBox(result->message, Translate("Error"), UiServices::Ok, UiServices::Error);
                if (done)
                    done();
                return;
            }
            m_tree->rebuild(m_model);
            Tree1->expand(m_tree->rootIndex());
            // The table and chart of the former file go: an export or a print now must
            // not write its rows under the new file's name.
            clearView();
            filterToFileDays();
            if (loud && !result->message.isEmpty()) {
                if (result->outcome == StructureResult::NoData)
                    AppUi().messageBox(result->message, QApplication::applicationName());
                else if (result->outcome == StructureResult::Damaged)
                    AppUi().messageBox(result->message, Translate("Error"), UiServices::Ok, UiServices::Error);
            }
            giveTreeFocus();
            if (done && result->outcome != StructureResult::Cancelled)
                done();
        },
        true);
}

void TMainF::clearView()
{
    m_view = ViewKind::None;
    m_viewIndex = -1;
    ShownRows = 0;
    ColumnKeys.ClearColumnKeys();
    startGridLayout(3);
    m_grid->setHeader(2, Translate("Value"));
    ViewTitle.clear();
    PanelNadpis->clear();
    TabSheet2->setTitle(Translate("Chart"));
    TabSheet2->setLeftAxisTitle(QString());
    TabSheet2->setChartData(ChartBuilder(0.01).finish(false));
    setChartTabVisible(true);
}

void TMainF::filterToFileDays()
{
    if (!m_filterFromFile || DatumOd->date() != m_fileFrom || DatumDo->date() != m_fileTo)
        return;
    int first = 0, last = 0;
    if (!m_model.dayIndex().dayRange(first, last))
        return;
    m_fileFrom = DateOfDayNumber(first);
    m_fileTo = DateOfDayNumber(last);
    DatumOd->setDate(m_fileFrom);
    DatumDo->setDate(m_fileTo);
}

void TMainF::startGridLayout(int colCount)
{
    m_grid->clearRows();
    m_grid->setColCount(0);
    m_grid->setColCount(colCount);
    m_grid->setHeader(0, Translate("Date"));
    m_grid->setHeader(1, Translate("Time"));
    m_grid->setColumnWidth(0, 80);
    m_grid->setColumnWidth(1, 80);
}

void TMainF::CmVyberVelicinu()
{
    if (passRunning())
        return;
    try {
        startGridLayout(3);
        setChartTabVisible(true);
        const QModelIndex selected = Tree1->currentIndex();
        const TreeModel::NodeRef ref = m_tree->nodeOf(selected);
        ColumnKeys.ClearColumnKeys();
        if (!selected.isValid())
            return;
        switch (ref.kind) {
        case TreeNodeKind::Variable:
            ShowVariable(ref.index);
            break;
        case TreeNodeKind::Device:
            ShowDevice(ref.index);
            break;
        case TreeNodeKind::Net:
            if (ref.index >= 0 && ref.index < m_model.NetCount())
                ShowNet(m_model.NetTable[ref.index].NetNumber);
            break;
        case TreeNodeKind::Project:
            ShowProject();
            break;
        }
    } catch (const std::exception &e) {
        // The view's set-up shows no message; its passes report their own failures.
        qWarning().noquote() << "CmVyberVelicinu:" << e.what();
    }
}

void TMainF::applyPassResult(PassResult &result, const QString &extraStatus)
{
    if (result.outcome.kind == PassOutcome::Cancelled)
        return;
    if (result.outcome.kind == PassOutcome::CannotOpen) {
        // The chart stays as it was.
        TabSheet2->restoreLines();
        // The pass names what is wrong (a named pipe, a folder) when it knows.
        const QString text = result.outcome.message.isEmpty() ? Translate("Cannot open file") : result.outcome.message;
        AppUi().messageBox(text, Translate("Error"), UiServices::Ok, UiServices::Error);
        return;
    }
    QString status = result.statusText;
    // An empty table says why: a new user need not guess the date pickers.
    if (result.outcome.kind == PassOutcome::Done && result.ShownRows == 0) {
        const QString empty = EmptyRangeText(m_model);
        if (!empty.isEmpty())
            status = empty;
    }
    if (!extraStatus.isEmpty())
        status += QStringLiteral("  ") + extraStatus;
    setStatus(status);
    ShownRows = result.ShownRows;
    m_grid->setRows(std::move(result.rows));
    TabSheet2->setChartData(std::move(result.chart));
    if (result.outcome.kind == PassOutcome::Corrupted)
        AppUi().messageBox(result.outcome.message.isEmpty() ? Translate("Corrupted file") : result.outcome.message,
                           Translate("Error"), UiServices::Ok, UiServices::Error);
}

void TMainF::ShowVariable(int variable)
{
    if (variable < 0 || variable >= m_model.VariableCount())
        return;
    const TVelicina &entry = m_model.VariableTable[variable];
    const QString key = VariableKey(entry.NetNumber, entry.DeviceAddress, entry.VariableNumber);
    const QModelIndex node = m_tree->variableIndex(variable);
    const QString name = m_tree->text(node);
    m_view = ViewKind::Variable;
    m_viewIndex = variable;
    TabSheet2->takeLinesOff();

    ViewTitle = m_tree->text(node.parent());
    PanelNadpis->setText(ViewTitle);
    setStatus(ViewTitle + QStringLiteral(" - ") + name);
    TabSheet2->setTitle(ViewTitle);
    TabSheet2->setLeftAxisTitle(name);
    m_grid->setHeader(2, name);
    m_grid->setColumnWidth(2, 380);
    TabSheet2->setSeriesActive(1, true);

    const PassContext context = ContextOf(m_model, m_relay.get(), &ClosingFlag);
    const QDate from = DatumOd->date();
    const QDate to = DatumDo->date();
    auto result = std::make_shared<PassResult>();
    runPass([context, key, from, to, result]() { *result = LoadVariableRecords(context, key, from, to); },
            [this, result]() {
                giveTreeFocus();
                applyPassResult(*result, QString());
            },
            false);
}

void TMainF::ShowDevice(int device)
{
    if (device < 0 || device >= m_model.DeviceCount())
        return;
    const TPristroj &entry = m_model.DeviceTable[device];
    const QString key = DeviceKey(entry.NetNumber, entry.DeviceAddress);
    m_view = ViewKind::Device;
    m_viewIndex = device;
    TabSheet2->takeLinesOff();

    ViewTitle = m_tree->text(m_tree->deviceIndex(device));
    PanelNadpis->setText(ViewTitle);
    setStatus(ViewTitle);
    TabSheet2->setTitle(ViewTitle);
    TabSheet2->setLeftAxisTitle(QString());

    // A device may have more variables than the table has columns: the first hundred are
    // shown with headers and values, and the status bar says the rest are not.
    const int count = static_cast<int>(entry.Variables.size());
    const int columns = std::min(count, kMaxDeviceColumns);
    m_grid->setColCount(columns + 2);
    ColumnKeys.ClearColumnKeys();
    for (int i = 0; i < count; ++i) {
        const int v = entry.Variables[static_cast<std::size_t>(i)];
        if (v < 0 || v >= m_model.VariableCount())
            continue;
        const TVelicina &variable = m_model.VariableTable[v];
        const QString name = m_tree->text(m_tree->variableIndex(v));
        if (i < kMaxDeviceColumns) {
            m_grid->setHeader(i + 2, name);
            m_grid->setColumnWidth(i + 2, 140);
            ColumnKeys.AddColumnKey(VariableKey(variable.NetNumber, variable.DeviceAddress, variable.VariableNumber));
        }
        if (i < ChartSeriesCount)
            TabSheet2->setSeriesTitle(i + 1, name);
    }
    for (int k = 1; k <= ChartSeriesCount; ++k)
        TabSheet2->setSeriesActive(k, count >= k);
    const QString extra = count > kMaxDeviceColumns
                              ? TranslateFormat("The table shows the first 100 of %i variables", count)
                              : QString();

    const PassContext context = ContextOf(m_model, m_relay.get(), &ClosingFlag);
    const TColumnKeys keys = ColumnKeys;
    const QDate from = DatumOd->date();
    const QDate to = DatumDo->date();
    auto result = std::make_shared<PassResult>();
    runPass([context, key, keys, from, to, result]() { *result = LoadDeviceRecords(context, key, keys, from, to); },
            [this, result, extra]() {
                giveTreeFocus();
                applyPassResult(*result, extra);
            },
            false);
}

void TMainF::ShowNet(int netNumber)
{
    const int net = m_model.FindNet(netNumber);
    if (net < 0)
        return;
    m_view = ViewKind::Net;
    m_viewIndex = netNumber;
    ViewTitle = m_tree->text(m_tree->netIndex(net));
    PanelNadpis->setText(ViewTitle);
    setStatus(ViewTitle);
    setChartTabVisible(false);

    m_grid->setColCount(2);
    m_grid->setHeader(0, Translate("Device"));
    m_grid->setHeader(1, Translate("Serial number"));
    m_grid->setColumnWidth(0, 200);
    m_grid->setColumnWidth(1, 200);
    // Names come from the tree, so a rename shows here at once.
    std::vector<QStringList> rows;
    for (int d = 0; d < m_model.DeviceCount(); ++d) {
        const TPristroj &device = m_model.DeviceTable[d];
        if (device.NetNumber == netNumber)
            rows.push_back({m_tree->text(m_tree->deviceIndex(d)), device.Serial});
    }
    m_grid->setRows(std::move(rows));
}

void TMainF::ShowProject()
{
    m_view = ViewKind::Project;
    m_viewIndex = -1;
    ViewTitle = m_tree->text(m_tree->rootIndex());
    PanelNadpis->setText(ViewTitle);
    setStatus(ViewTitle);
    setChartTabVisible(false);

    m_grid->setColCount(1);
    m_grid->setHeader(0, Translate("Net name"));
    m_grid->setColumnWidth(0, 400);
    std::vector<QStringList> rows;
    for (int n = 0; n < m_model.NetCount(); ++n)
        rows.push_back({m_tree->text(m_tree->netIndex(n))});
    m_grid->setRows(std::move(rows));
}

void TMainF::SetChartTitle(const QString &text)
{
    ViewTitle = text;
    TabSheet2->setTitle(text);
}

void TMainF::FormShow()
{
    const QString file = m_arguments.isEmpty() ? m_model.CurrentDataFile() : m_arguments.first();
    // A fresh installation has no record file until the station has written one: no pass,
    // no error, only where the file was looked for and how to open another.
    if (m_arguments.isEmpty() && !QFileInfo::exists(file)) {
        setStatus(TranslateFormat("No record file yet: %s", file) + QStringLiteral(" - ")
                  + TranslateFormat("open one with %s", Translate("File") + QStringLiteral(" > ")
                                                            + TranslateEllipsis("Open")));
        // Settings that could not be read matter more than a file not written yet.
        showUnreadableSettings();
        return;
    }
    // The first load is silent, but an empty window must not leave the user guessing. The
    // notice that the settings could not be read would be hidden by the file's status, so
    // it comes again; a file that cannot be opened is said first.
    LoadStructure(file, false, [this, file]() {
        showUnreadableSettings();
        if (m_lastStructure.outcome == StructureResult::CannotOpen)
            setStatus(CannotOpenStatusText(file, m_lastStructure.openError));
    });
}

void TMainF::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        QTimer::singleShot(0, this, [this]() { runGuarded("FormShow", [this]() { FormShow(); }); });
    }
}

void TMainF::CmLoad()
{
    // The record files live in the data folder (the program's folder holds none).
    QString folder = QFileInfo(m_model.CurrentDataFile()).absolutePath();
    if (m_model.CurrentDataFile().isEmpty() || !QFileInfo(folder).isDir())
        folder = DataFilePath(QString());
    const QString file = AppUi().openFileName(Translate("Open"), folder,
                                              QStringLiteral("CSV (*.csv)|*.csv|*|*"), QStringLiteral("csv"));
    if (!file.isEmpty())
        LoadStructure(file, true);
}

void TMainF::openHandedFile(const QString &fileName)
{
    if (!fileName.isEmpty())
        m_handedFile = fileName;
    if (passRunning() || m_handedFile.isEmpty())
        return;
    const QString file = m_handedFile;
    m_handedFile.clear();
    LoadStructure(file, true);
}

void TMainF::CmExit()
{
    close();
}

void TMainF::CmClose()
{
    SaveSettings();
    ClosingFlag.set();
    m_closed = true;
}

void TMainF::closeEvent(QCloseEvent *event)
{
    if (passRunning() || m_archiverHeld) {
        // The pass stops at its next line (7-Zip is waited for); the window closes when it
        // has returned.
        ClosingFlag.set();
        m_closeAfterPass = true;
        event->ignore();
        return;
    }
    if (!m_closed)
        CmClose();
    event->accept();
}

void TMainF::mLanguageClick()
{
    if (!ShowLanguageDialog(this))
        return;
    TranslateMainWindow();
    SaveSettings();
    LoadTools();
}

void TMainF::diaApplyFilterClick()
{
    // A date still being typed counts; a refused one leaves the filter as it was.
    if (!DatumOd->takeTyped() || !DatumDo->takeTyped())
        return;
    CmVyberVelicinu();
}

void TMainF::CmZoomIn()
{
    TabSheet2->ZoomPercent(120);
}

void TMainF::CmZoomOut()
{
    TabSheet2->ZoomPercent(100.0 / 1.2);
}

void TMainF::CmZoom100()
{
    TabSheet2->UndoZoom();
}

void TMainF::CmNadpis()
{
    QString text = ViewTitle;
    if (!AppUi().inputQuery(Translate("Chart title"), Translate("Input text"), text))
        text = ViewTitle;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    SetChartTitle(text);
}

void TMainF::CmClick()
{
    TabSheet2->setView3D(TabSheet2->Ch3d->isChecked());
    giveTreeFocus();
}

void TMainF::diaPointsClick()
{
    TabSheet2->setPointsVisible(TabSheet2->diaPoints->isChecked());
    giveTreeFocus();
}

void TMainF::itemRenameClick()
{
    const QModelIndex selected = Tree1->currentIndex();
    if (!selected.isValid() || !SettingsIni)
        return;
    const TreeModel::NodeRef ref = m_tree->nodeOf(selected);
    int net = 0, device = 0, variable = 0;
    switch (ref.kind) {
    case TreeNodeKind::Project:
        break;
    case TreeNodeKind::Net:
        if (ref.index < 0 || ref.index >= m_model.NetCount())
            return;
        net = m_model.NetTable[ref.index].NetNumber;
        break;
    case TreeNodeKind::Device:
        if (ref.index < 0 || ref.index >= m_model.DeviceCount())
            return;
        net = m_model.DeviceTable[ref.index].NetNumber;
        device = m_model.DeviceTable[ref.index].DeviceAddress;
        break;
    case TreeNodeKind::Variable:
        if (ref.index < 0 || ref.index >= m_model.VariableCount())
            return;
        net = m_model.VariableTable[ref.index].NetNumber;
        device = m_model.VariableTable[ref.index].DeviceAddress;
        variable = m_model.VariableTable[ref.index].VariableNumber;
        break;
    }
    const RenameTarget target = RenameTargetFor(ref.kind, net, device, variable);
    const std::optional<QString> name = AskNewName(AppUi(), target.prompt, m_tree->text(selected));
    if (!name)
        return;
    m_tree->setText(selected, *name);
    SettingsIni->WriteString(target.section, target.key, *name);
    if (!SettingsIni->UpdateFile())
        AppUi().messageBox(Translate("Cannot write file") + QStringLiteral("\n") + SettingsIni->FileName(),
                           Translate("Error"), UiServices::Ok, UiServices::Error);
    showRenamed(ref, *name);
}

void TMainF::showRenamed(const TreeModel::NodeRef &ref, const QString &name)
{
    // The tables keep the names the views and exports show.
    switch (ref.kind) {
    case TreeNodeKind::Project:
        m_model.RootName = name;
        break;
    case TreeNodeKind::Net:
        m_model.NetTable[ref.index].Name = name;
        break;
    case TreeNodeKind::Device:
        m_model.DeviceTable[ref.index].Name = name;
        break;
    case TreeNodeKind::Variable:
        m_model.VariableTable[ref.index].Name = name;
        break;
    }
    if (m_view == ViewKind::Net && ref.kind != TreeNodeKind::Variable) {
        ShowNet(m_viewIndex);
    } else if (m_view == ViewKind::Project && ref.kind != TreeNodeKind::Variable) {
        ShowProject();
    } else if (ref.kind == TreeNodeKind::Device) {
        // The device's own view and the views of its variables carry its name as their
        // title, which the prints and the exports' proposed file names take.
        const TPristroj &device = m_model.DeviceTable[ref.index];
        bool titled = m_view == ViewKind::Device && m_viewIndex == ref.index;
        if (m_view == ViewKind::Variable && m_viewIndex >= 0 && m_viewIndex < m_model.VariableCount()) {
            const TVelicina &variable = m_model.VariableTable[m_viewIndex];
            titled = variable.NetNumber == device.NetNumber && variable.DeviceAddress == device.DeviceAddress;
        }
        if (titled) {
            // A chart title the user typed stays.
            if (TabSheet2->title() == PanelNadpis->text())
                SetChartTitle(name);
            PanelNadpis->setText(name);
        }
    } else if (ref.kind == TreeNodeKind::Variable) {
        // Only the view that shows this variable changes: its column and its line.
        if (m_view == ViewKind::Variable && m_viewIndex == ref.index) {
            m_grid->setHeader(2, name);
            TabSheet2->setLeftAxisTitle(name);
        } else if (m_view == ViewKind::Device && m_viewIndex >= 0 && m_viewIndex < m_model.DeviceCount()) {
            const std::vector<int> &vars = m_model.DeviceTable[m_viewIndex].Variables;
            const auto it = std::find(vars.begin(), vars.end(), ref.index);
            const int column = static_cast<int>(it - vars.begin());
            if (it != vars.end() && column < kMaxDeviceColumns)
                m_grid->setHeader(column + 2, name);
            if (it != vars.end() && column < ChartSeriesCount)
                TabSheet2->setSeriesTitle(column + 1, name);
        }
    }
}

void TMainF::menuImportNamesFromTallymereClick()
{
    if (!SettingsIni)
        return;
    const QString stationFile = DataFilePath(QStringLiteral("Tallymere.ini"));
    const NameImportResult result = ImportStationNames(stationFile, *SettingsIni, [this](const QString &name) {
        setStatus(Translate("Importing") + QStringLiteral(": ") + name);
    });
    if (!result.opened) {
        AppUi().messageBox(Translate("Cannot open file") + QStringLiteral("\n") + stationFile, Translate("Error"),
                           UiServices::Ok, UiServices::Error);
        return;
    }
    LoadStructure(m_model.CurrentDataFile(), false, [this]() {
        Tree1->expandAll();
        AppUi().messageBox(Translate("Names of nets and devices was imported succesfully"), Translate("Import"));
    });
}

} // namespace viewer
