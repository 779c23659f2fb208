// The viewer window's output commands: File > Print table / Print chart, the tool-bar
// button Print, the exports of the Tools menu, the configured tools and the menu Backup
// and restore. Each handler hands what the window shows to OutputCommands or to the
// backup functions and shows the outcome.
#include "viewer/main_window.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "viewer/chart_panel.h"
#include "viewer/core/config_backup.h"
#include "viewer/core/grid_model.h"
#include "viewer/output_commands.h"
#include "viewer/core/viewer_settings.h"

#include <QAction>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "viewer/names.h"

namespace viewer {

namespace {

// The grid as the exports and the print take it: row 0 the header, then the data rows.
TextGrid gridText(const GridModel &grid)
{
    TextGrid text;
    const int columns = grid.colCount();
    text.rows.reserve(grid.dataRowCount() + 1);
    for (int r = 0; r <= grid.dataRowCount(); ++r) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << grid.cell(c, r);
        text.rows << row;
    }
    return text;
}

// While a print runs the chart stands at full size and, when it is what prints, holds
// every reading in its lines (a page has more columns than the screen); afterwards its 3D
// zoom follows the box again.
class ChartPrint {
public:
    ChartPrint(ChartPanel &chart, bool chartPrints) : m_chart(chart)
    {
        m_chart.setView3DZoom(100);
        m_chart.setFullDetail(chartPrints);
    }
    ~ChartPrint()
    {
        m_chart.setFullDetail(false);
        m_chart.setView3D(m_chart.Ch3d->isChecked());
    }
    ChartPrint(const ChartPrint &) = delete;
    ChartPrint &operator=(const ChartPrint &) = delete;

private:
    ChartPanel &m_chart;
};

}  // namespace

OutputCommands &TMainF::output()
{
    if (!m_output)
        m_output = std::make_unique<OutputCommands>(this);
    return *m_output;
}

void TMainF::buildOutputCommands()
{
    // File: Open, Print chart, Print table, (separator) Exit.
    QAction *beforeExit = nullptr;
    const QList<QAction *> fileActions = mFile->actions();
    const qsizetype exitAt = fileActions.indexOf(mExit);
    if (exitAt > 0)
        beforeExit = fileActions[exitAt - 1]->isSeparator() ? fileActions[exitAt - 1] : mExit;
    mPrintChart = addCommand(mFile, "mPrintChart", &TMainF::CmTiskGrafu1);
    mPrintTable = addCommand(mFile, "mPrintTable", &TMainF::CmTisk);
    if (beforeExit) {
        mFile->removeAction(mPrintChart);
        mFile->removeAction(mPrintTable);
        mFile->insertAction(beforeExit, mPrintChart);
        mFile->insertAction(beforeExit, mPrintTable);
    }

    // Tool bar: Print right after Open.
    diaPrint = new QToolButton(ToolBar1);
    diaPrint->setObjectName(QStringLiteral("diaPrint"));
    diaPrint->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QList<QAction *> barActions = ToolBar1->actions();
    if (barActions.size() > 1)
        ToolBar1->insertWidget(barActions[1], diaPrint);
    else
        ToolBar1->addWidget(diaPrint);
    connect(diaPrint, &QToolButton::clicked, this, [this]() { runGuarded("CmTiskOboje", [this]() { CmTiskOboje(); }); });

    mExportHtml = addCommand(mTools, "mExportHtml", &TMainF::mExportHtmlClick);
    mExportXls = addCommand(mTools, "mExportXls", &TMainF::CmExportXLS);
    mExportDevXls = addCommand(mTools, "mExportDevXls", &TMainF::mExportDevXlsClick);
    menuExportDevices2toXls = addCommand(mTools, "menuExportDevices2toXls", &TMainF::menuExportDevices2toXlsClick);
    menuExportDevices3toXls = addCommand(mTools, "menuExportDevices3toXls", &TMainF::menuExportDevices3toXlsClick);
    menuExportDevices4toXls = addCommand(mTools, "menuExportDevices4toXls", &TMainF::menuExportDevices4toXlsClick);
    for (int k = 1; k <= ToolsMenu::MaxTools; ++k) {
        QAction *item = mTools->addAction(QString());
        item->setObjectName(QStringLiteral("menuTool%1").arg(k));
        item->setData(k);   // the Tag
        item->setVisible(false);
        connect(item, &QAction::triggered, this, [this, k]() { runGuarded("CmTool", [this, k]() { CmTool(k); }); });
        menuTool[std::size_t(k - 1)] = item;
    }

    menuBackupAndRestore = MainMenu1->addMenu(QString());
    menuBackupAndRestore->setObjectName(QStringLiteral("menuBackupAndRestore"));
    menuBackupConfiguration = addCommand(menuBackupAndRestore, "menuBackupConfiguration",
                                         &TMainF::menuBackupConfigurationClick);
    menuRestoreConfiguration = addCommand(menuBackupAndRestore, "menuRestoreConfiguration",
                                          &TMainF::menuRestoreConfigurationClick);
    Backup.HoldControls = [this](bool held) { holdForArchiver(held); };
}

void TMainF::holdForArchiver(bool held)
{
    m_archiverHeld = held;
    EnableControls(!held);
    // A close asked for while 7-Zip ran happens now.
    if (!held && m_closeAfterPass && !passRunning())
        QTimer::singleShot(0, this, &QWidget::close);
}

void TMainF::translateOutputCommands()
{
    mPrintTable->setText(TranslateEllipsis("Print table"));
    mPrintChart->setText(TranslateEllipsis("Print chart"));
    diaPrint->setText(TranslateEllipsis("Print"));
    diaPrint->setToolTip(QStringLiteral("Tisk tabulky nebo grafu"));
    mExportHtml->setText(TranslateEllipsis("Export to html"));
    mExportXls->setText(TranslateEllipsis("Export to xls"));
    mExportDevXls->setText(TranslateEllipsis("Export devices to xls"));
    menuExportDevices2toXls->setText(TranslateEllipsis("Export devices 2 to xls"));
    menuExportDevices3toXls->setText(TranslateEllipsis("Export devices 3 to xls"));
    menuExportDevices4toXls->setText(TranslateEllipsis("Export devices 4 to xls"));
    menuBackupAndRestore->setTitle(Translate("Backup and restore"));
    menuBackupConfiguration->setText(Translate("Backup configuration"));
    menuRestoreConfiguration->setText(Translate("Restore configuration"));
}

void TMainF::CmTisk()
{
    const QString status = output().CmTisk(gridText(gridModel()), PanelNadpis->text());
    if (!status.isEmpty())
        setStatus(status);
}

void TMainF::CmTiskGrafu1()
{
    QString status;
    {
        const ChartPrint print(*TabSheet2, true);
        status = output().CmTiskGrafu1(*TabSheet2->Chart1);
    }
    if (!status.isEmpty())
        setStatus(status);
}

void TMainF::CmTiskOboje()
{
    QString status;
    {
        const bool tablePage = PageControl1->currentWidget() == TabSheet1;
        const ChartPrint print(*TabSheet2, !tablePage);
        status = output().CmTiskOboje(tablePage, gridText(gridModel()), PanelNadpis->text(), *TabSheet2->Chart1);
    }
    if (!status.isEmpty())
        setStatus(status);
}

void TMainF::mExportHtmlClick()
{
    TextGrid grid = gridText(gridModel());
    const TextGrid before = grid;
    const QString status = output().mExportHtml(grid, PanelNadpis->text());
    // The value column stays in the system's decimal form in the shown table.
    if (grid.rows != before.rows) {
        std::vector<QStringList> rows(grid.rows.begin() + 1, grid.rows.end());
        gridModel().setRows(std::move(rows));
    }
    if (!status.isEmpty())
        setStatus(status);
}

void TMainF::CmExportXLS()
{
    const QString status = output().CmExportXLS(gridText(gridModel()), PanelNadpis->text());
    if (!status.isEmpty())
        setStatus(status);
}

void TMainF::mExportDevXlsClick()
{
    if (passRunning())
        return;
    const QString status = output().mExportDevXls(m_model, DatumOd->date(), nullptr, &ClosingFlag);
    if (!status.isEmpty())
        setStatus(status);
}

void TMainF::exportDeviceReport(int report)
{
    if (passRunning())
        return;
    const DeviceReport kind = report == 2 ? DeviceReport::Report2
                              : report == 3 ? DeviceReport::Report3
                                            : DeviceReport::Report4;
    const QString status = output().exportDeviceReport(kind, m_model, DatumOd->date(), nullptr, &ClosingFlag);
    if (!status.isEmpty())
        setStatus(status);
}

void TMainF::menuExportDevices2toXlsClick()
{
    exportDeviceReport(2);
}

void TMainF::menuExportDevices3toXlsClick()
{
    exportDeviceReport(3);
}

void TMainF::menuExportDevices4toXlsClick()
{
    exportDeviceReport(4);
}

void TMainF::LoadTools()
{
    if (!SettingsIni)
        return;
    Tools.LoadTools(*SettingsIni, LanguageShort());
    Tools.applyToMenu(QList<QAction *>(menuTool.begin(), menuTool.end()));
}

bool TMainF::toolRunning() const
{
    return m_tool && m_tool->running();
}

void TMainF::setToolsMenuEnabled(bool on)
{
    mTools->menuAction()->setEnabled(on);
    for (QAction *item : mTools->actions())
        item->setEnabled(on);
}

void TMainF::CmTool(int tag)
{
    if (passRunning() || toolRunning() || tag < 1 || tag > Tools.ToolCount)
        return;
    const TTool tool = Tools.ToolTable[tag - 1];
    auto process = std::make_unique<ToolProcess>();
    QString error;
    if (!StartTool(*process, tool, DatumOd->date(), DatumDo->date(), CurrentDataFile(), &error)) {
        AppUi().messageBox(TranslateFormat("The tool cannot be started: %s", error), Translate("Error"),
                           UiServices::Ok, UiServices::Error);
        if (tool.Refresh)
            LoadStructure(ConfiguredDataFile, true);
        return;
    }
    // The window goes on while the tool runs (an endless tool, or one that stays open
    // like Rowlook, would otherwise hold it for good); only the tools wait for its end.
    m_tool = std::move(process);
    const QString name = ToolShownName(tool);
    connect(m_tool.get(), &ToolProcess::finished, this, [this, name, refresh = tool.Refresh](int code, bool crashed) {
        runGuarded("tool ended", [&]() { toolEnded(name, refresh, code, crashed); });
    });
    setToolsMenuEnabled(false);
    setToolStatus(TranslateFormat("Tool %s is running", name));
}

// The running tool is named in a panel of its own at the right of the status bar, so the
// message panel stays free for what passes and commands say meanwhile.
void TMainF::setToolStatus(const QString &text)
{
    auto *panel = StatusBar1->findChild<QLabel *>(QStringLiteral("ToolStatus"));
    if (!panel) {
        panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("ToolStatus"));
        StatusBar1->addPermanentWidget(panel);
    }
    panel->setText(text);
    panel->setVisible(!text.isEmpty());
}

QString TMainF::toolStatusText() const
{
    const auto *panel = StatusBar1->findChild<QLabel *>(QStringLiteral("ToolStatus"));
    return panel && panel->isVisible() ? panel->text() : QString();
}

void TMainF::toolEnded(const QString &name, bool refresh, int exitCode, bool crashed)
{
    m_tool.release()->deleteLater();
    setToolsMenuEnabled(!passRunning() && !m_archiverHeld);
    setToolStatus(QString());
    QString text = TranslateFormat("Tool %s has ended", name);
    if (crashed)
        text += QStringLiteral(" (") + Translate("ended abnormally") + QLatin1Char(')');
    else if (exitCode != 0)
        text += QStringLiteral(" (") + TranslateFormat("exit code %i", exitCode) + QLatin1Char(')');
    setStatus(text);
    if (refresh)
        refreshAfterTool();
}

void TMainF::refreshAfterTool()
{
    if (passRunning() || m_archiverHeld) {
        QTimer::singleShot(200, this, [this]() { runGuarded("refresh after tool", [this]() { refreshAfterTool(); }); });
        return;
    }
    if (!m_closed)
        LoadStructure(ConfiguredDataFile, true);
}

void TMainF::menuBackupConfigurationClick()
{
    // The archive holds the settings as they are now: the window's (language, placement,
    // time filter) are only put into the settings object when they are saved.
    BackupViewerConfiguration(Backup, [this]() {
        SaveSettings();
        return SettingsIni && SettingsIni->UpdateFile();
    });
}

void TMainF::menuRestoreConfigurationClick()
{
    if (passRunning())
        return;
    if (!CheckSevenZip(Backup))
        return;
    const QString openFile = CurrentDataFile();
    const bool wentAhead = RestoreViewerConfiguration(Backup, [this]() {
        SaveSettings();
        return SettingsIni && SettingsIni->UpdateFile();
    });
    // A restore that was cancelled or refused changed nothing on disk: the settings in use
    // stay as they are.
    if (!wentAhead)
        return;
    // Otherwise the file on disk is what counts now: settings, tools and the configured
    // data file are read again.
    LoadSettings();
    LoadTools();
    // A backup from another machine may name a data file this one does not have. The
    // tree would keep the open file while every click waited for the missing one, so the
    // open file stays current, and the user learns once which file was not found.
    if (!QFileInfo(CurrentDataFile()).isFile() && CurrentDataFile() != openFile) {
        const QString missing = CurrentDataFile();
        structure().setCurrentDataFile(openFile);
        const QString text = TranslateFormat("The data file of the restored configuration was not found: %s", missing);
        setStatus(text);
        AppUi().messageBox(text, Translate("Warning"), UiServices::Ok, UiServices::Warning);
        if (openFile.isEmpty() || !QFileInfo(openFile).isFile())
            return;
        // The open file is read again for the restored names; the status keeps the word.
        LoadStructure(openFile, false, [this, text]() { setStatus(text); });
        return;
    }
    LoadStructure(CurrentDataFile(), false);
}

} // namespace viewer
