// The viewer's main window: the first load, the four views, the chart commands, renaming,
// name import, settings at closing. Window tests check the wiring and save pictures.
#include "viewer/main_window.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "viewer/chart_panel.h"
#include "viewer/chart_depth.h"
#include "viewer/chart_markers.h"
#include "common/widgets/elided_label.h"
#include "viewer/core/pixel_columns.h"
#include "viewer/output_commands.h"
#include "viewer/core/grid_model.h"
#include "viewer/core/tree_model.h"
#include "viewer/core/record_reader.h"
#include "viewer_fixture.h"
#include "support/fast_clock.h"
#include "support/unreadable_files.h"

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <QTemporaryDir>
#include <QPrinter>
#include <QCheckBox>
#include <QDateEdit>
#include <QTest>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QCategoryAxis>
#include <QFontMetricsF>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QValueAxis>
#include <sys/stat.h>

using namespace test_support;
using namespace viewer;

using namespace viewer_test;

namespace {

class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override { CurrentLanguage = 0; }

    // A window on a record file given on the command line, shown and loaded.
    std::unique_ptr<TMainF> open(const QByteArray &records, const QByteArray &settings = QByteArray())
    {
        if (!settings.isEmpty())
            writeFile(folder.path("Corvelle.ini"), settings);
        writeFile(folder.path("records.csv"), records);
        auto window = std::make_unique<TMainF>(QStringList{folder.path("records.csv")});
        window->show();
        loaded(*window);
        return window;
    }

    // Lets the first load start and waits for it.
    static void loaded(TMainF &window)
    {
        for (int i = 0; i < 50 && window.treeModel().nodeCount() == 0; ++i) {
            QCoreApplication::processEvents();
            window.waitForPass();
        }
    }

    static void click(TMainF &window, const QModelIndex &index)
    {
        window.Tree1->setCurrentIndex(index);
        window.CmVyberVelicinu();
        window.waitForPass();
    }

    static QStringList headers(const GridModel &grid)
    {
        QStringList out;
        for (int c = 0; c < grid.colCount(); ++c)
            out << grid.header(c);
        return out;
    }

    TempDataFolder folder;
    ScriptedUi ui;
};

}  // namespace

TEST_F(ViewerWindow, CommandLineFileFillsTheTreeAfterTheWindowIsShown)
{
    auto w = open(recordFile({3, 2}));
    EXPECT_EQ(w->windowTitle(), "Corvelle 2018");
    EXPECT_EQ(w->CurrentDataFile(), folder.path("records.csv"));
    const TreeModel &tree = w->treeModel();
    EXPECT_EQ(tree.text(tree.rootIndex()), "Project");
    EXPECT_EQ(tree.rowCount(tree.rootIndex()), 2);
    EXPECT_EQ(tree.text(tree.netIndex(0)), "Boiler room");
    EXPECT_EQ(tree.text(tree.deviceIndex(1)), "Meter 2");
    EXPECT_EQ(tree.rowCount(tree.deviceIndex(0)), 3);
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_EQ(w->statusText(), "Done.");
    EXPECT_TRUE(w->Tree1->isEnabled());
    EXPECT_TRUE(w->mOpen->isEnabled());
    // The configured file is the default one; the argument does not replace it.
    EXPECT_EQ(w->ConfiguredDataFile, folder.path("sumview.csv"));
}

// A fresh installation: no file given and no sumview.csv yet. The window opens quietly, at
// once, with an empty tree and a status line naming the file it looked for and how to open
// another, in English and in Czech, at the default size.
TEST_F(ViewerWindow, MissingFirstFileLoadsSilently)
{
    FastClock clock;   // a try to open the file would wait a second
    struct Language {
        int number;
        const char *picture;
    };
    for (const Language language : {Language{0, "viewer_empty_start_en.png"}, Language{1, "viewer_empty_start_cz.png"}}) {
        SCOPED_TRACE(language.number);
        writeFile(folder.path("Corvelle.ini"), "[Options]\nLanguage=" + QByteArray::number(language.number) + "\n");
        auto w = std::make_unique<TMainF>();
        w->show();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            w->waitForPass();
        }
        EXPECT_EQ(w->size(), QSize(774, 658));
        EXPECT_EQ(w->CurrentDataFile(), folder.path("sumview.csv"));
        EXPECT_TRUE(ui.shown.isEmpty());
        EXPECT_FALSE(w->treeModel().hasRoot());
        EXPECT_EQ(clock.sleptMs(), 0);
        const QString status = TranslateFormat("No record file yet: %s", folder.path("sumview.csv")) + " - "
                               + TranslateFormat("open one with %s", Translate("File") + " > " + TranslateEllipsis("Open"));
        EXPECT_EQ(w->statusText(), status);
        if (language.number == 0)
            EXPECT_EQ(w->statusText(), "No record file yet: " + folder.path("sumview.csv") + " - open one with File > Open...");
        else
            EXPECT_TRUE(w->statusText().contains(QString::fromUtf8("Soubor > Otevřít..."))) << w->statusText().toStdString();
        // Too long for the bar, the line keeps the folder's start and the file's name; the
        // tooltip holds it whole.
        EXPECT_EQ(w->StatusText->toolTipText(), status);
        const QString drawn = w->StatusText->shownText();
        if (drawn != status) {
            const QStringList ends = drawn.split(QChar(0x2026));
            ASSERT_EQ(ends.size(), 2) << drawn.toStdString();
            EXPECT_TRUE(status.startsWith(ends[0]));
            EXPECT_TRUE(status.endsWith(ends[1]));
        }
        EXPECT_LE(w->StatusBar1->minimumSizeHint().width(), 774);
        SaveScreenshot(*w, QString::fromLatin1(language.picture));
    }
    // Settings that cannot be read are said even when there is no record file yet.
    writeFile(folder.path("Corvelle.ini"), QByteArray("\x7F" "ELF\x02\x01\x01\x00[Nets]\n", 16));
    {
        auto w = std::make_unique<TMainF>();
        w->show();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            w->waitForPass();
        }
        EXPECT_EQ(w->statusText(), Translate("The settings file cannot be read, the viewer works on default "
                                             "settings and does not write over it"));
    }
    CurrentLanguage = 0;
    LoadLanguageTable();
    LoadMessages();
}

// A long status text is shortened in its middle and never widens the window.
TEST_F(ViewerWindow, LongStatusTextIsShortenedInTheMiddle)
{
    auto w = open(recordFile({3, 2}));
    const QString text = "Line 123456: " + QString(300, QLatin1Char('x')) + " - the reason at the end";
    const QSize before = w->size();
    w->StatusText->setText(text);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), before);
    EXPECT_EQ(w->statusText(), text);
    EXPECT_EQ(w->StatusText->toolTipText(), text);
    EXPECT_TRUE(w->StatusText->isElided());
    EXPECT_TRUE(w->StatusText->shownText().startsWith("Line 123456: x"));
    EXPECT_TRUE(w->StatusText->shownText().endsWith("the reason at the end"));
    EXPECT_LE(w->StatusText->fontMetrics().horizontalAdvance(w->StatusText->shownText()), w->StatusText->width());
}

TEST_F(ViewerWindow, DispatcherShowsEachKindOfNode)
{
    auto w = open(recordFile({3, 2}));
    const TreeModel &tree = w->treeModel();
    GridModel &grid = w->gridModel();
    ChartPanel &chart = w->chartPanel();

    // A variable: date, time, value; the device is the title.
    click(*w, tree.variableIndex(1));
    EXPECT_EQ(w->currentView(), TMainF::ViewKind::Variable);
    EXPECT_EQ(headers(grid), QStringList({"Date", "Time", "V2[u]"}));
    EXPECT_EQ(grid.columnWidth(0), 80);
    EXPECT_EQ(grid.columnWidth(1), 80);
    EXPECT_EQ(grid.columnWidth(2), 380);
    EXPECT_EQ(grid.dataRowCount(), 6);
    EXPECT_EQ(w->ShownRows, 6);
    EXPECT_EQ(grid.cell(0, 1), "1.3.2020");
    EXPECT_EQ(grid.cell(1, 1), "06:00:00");
    EXPECT_EQ(grid.cell(2, 1), "20");
    EXPECT_EQ(w->ViewTitle, "Meter 1");
    EXPECT_EQ(w->PanelNadpis->text(), "Meter 1");
    EXPECT_EQ(w->statusText(), "Hotovo.");
    // Names are shown as text: a "<b>" in a net's name is no markup.
    EXPECT_EQ(w->PanelNadpis->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->StatusText->textFormat(), Qt::PlainText);
    EXPECT_EQ(chart.title(), "Meter 1");
    EXPECT_EQ(chart.leftAxisTitle(), "V2[u]");
    EXPECT_TRUE(w->chartTabVisible());
    EXPECT_EQ(chart.Series[0]->count(), 6);
    EXPECT_FALSE(chart.legendVisible());
    SaveScreenshot(*w, "viewer_variable_table.png");

    // A device: one column per variable, 140 wide; a series per variable.
    click(*w, tree.deviceIndex(0));
    EXPECT_EQ(w->currentView(), TMainF::ViewKind::Device);
    EXPECT_EQ(headers(grid), QStringList({"Date", "Time", "V1[u]", "V2[u]", "V3[u]"}));
    EXPECT_EQ(grid.columnWidth(4), 140);
    EXPECT_EQ(grid.dataRowCount(), 6);
    EXPECT_EQ(grid.cell(4, 2), "30.5");
    EXPECT_EQ(w->ViewTitle, "Meter 1");
    EXPECT_EQ(w->statusText(), "Done.");
    EXPECT_EQ(chart.leftAxisTitle(), "");
    EXPECT_TRUE(chart.legendVisible());
    EXPECT_EQ(chart.seriesTitle(3), "V3[u]");
    EXPECT_EQ(w->ColumnKeys.Keys(), QStringList({"00100101", "00100102", "00100103"}));

    // A net: its devices and serial numbers, no chart page.
    click(*w, tree.netIndex(0));
    EXPECT_EQ(w->currentView(), TMainF::ViewKind::Net);
    EXPECT_EQ(headers(grid), QStringList({"Device", "Serial number"}));
    EXPECT_EQ(grid.columnWidth(0), 200);
    EXPECT_EQ(grid.columnWidth(1), 200);
    EXPECT_EQ(grid.dataRowCount(), 2);
    EXPECT_EQ(grid.cell(0, 2), "Meter 2");
    EXPECT_EQ(grid.cell(1, 2), "10001002");
    EXPECT_EQ(w->ViewTitle, "Boiler room");
    EXPECT_EQ(w->statusText(), "Boiler room");
    EXPECT_FALSE(w->chartTabVisible());

    // The project: its nets.
    click(*w, tree.rootIndex());
    EXPECT_EQ(w->currentView(), TMainF::ViewKind::Project);
    EXPECT_EQ(headers(grid), QStringList({"Net name"}));
    EXPECT_EQ(grid.columnWidth(0), 400);
    EXPECT_EQ(grid.dataRowCount(), 2);
    EXPECT_EQ(grid.cell(0, 2), "Roof");
    EXPECT_EQ(w->PanelNadpis->text(), "Project");
    EXPECT_FALSE(w->chartTabVisible());

    // A variable brings the chart page back.
    click(*w, tree.variableIndex(0));
    EXPECT_TRUE(w->chartTabVisible());
}

TEST_F(ViewerWindow, DeviceColumnsAndSeriesFollowItsVariableCount)
{
    auto w = open(recordFile({3, 12, 120}, 1, 2, false));
    const TreeModel &tree = w->treeModel();
    struct Case { int device; int columns; int activeSeries; bool noteInStatus; };
    const Case cases[] = {{0, 5, 3, false}, {1, 14, 10, false}, {2, 102, 10, true}};
    for (const Case &c : cases) {
        click(*w, tree.deviceIndex(c.device));
        const GridModel &grid = w->gridModel();
        EXPECT_EQ(grid.colCount(), c.columns) << c.device;
        for (int k = 1; k <= 10; ++k)
            EXPECT_EQ(w->chartPanel().seriesActive(k), k <= c.activeSeries) << c.device << " series " << k;
        EXPECT_EQ(w->statusText().contains("first 100 of 120"), c.noteInStatus) << w->statusText().toStdString();
        // Every column shown has its header and its values.
        const int last = grid.colCount() - 1;
        EXPECT_EQ(grid.header(last), QStringLiteral("V%1[u]").arg(last - 1));
        EXPECT_EQ(grid.cell(last, 1), QString::number((last - 1) * 10));
        EXPECT_EQ(grid.dataRowCount(), 2);
    }
    EXPECT_EQ(w->ColumnKeys.Count(), 100);
}

TEST_F(ViewerWindow, ApplyFilterShowsTheSelectedNodeWithTheNewDates)
{
    auto w = open(recordFile({2}, 3, 2));
    click(*w, w->treeModel().variableIndex(0));
    EXPECT_EQ(w->gridModel().dataRowCount(), 6);
    w->DatumOd->setDate(QDate(2020, 3, 2));
    w->DatumDo->setDate(QDate(2020, 3, 2));
    EXPECT_EQ(w->gridModel().dataRowCount(), 6);   // a new date alone changes nothing
    w->diaApplyFilterClick();
    w->waitForPass();
    EXPECT_EQ(w->gridModel().dataRowCount(), 2);
    EXPECT_EQ(w->gridModel().cell(0, 1), "2.3.2020");
    EXPECT_EQ(w->chartPanel().Series[0]->count(), 2);
}

TEST_F(ViewerWindow, ChartCommands)
{
    auto w = open(recordFile({3}, 4, 3));
    click(*w, w->treeModel().deviceIndex(0));
    ChartPanel &chart = w->chartPanel();
    const double min = chart.BottomAxis->min();
    const double max = chart.BottomAxis->max();

    w->CmZoomIn();
    EXPECT_DOUBLE_EQ(chart.zoomLevel(), 120.0);
    EXPECT_LT(chart.BottomAxis->max() - chart.BottomAxis->min(), max - min);
    w->CmZoomOut();
    EXPECT_DOUBLE_EQ(chart.zoomLevel(), 100.0);
    EXPECT_NEAR(chart.BottomAxis->min(), min, 1e-6);
    EXPECT_NEAR(chart.BottomAxis->max(), max, 1e-6);
    w->CmZoomIn();
    w->CmZoomIn();
    w->CmZoom100();
    EXPECT_DOUBLE_EQ(chart.zoomLevel(), 100.0);
    EXPECT_NEAR(chart.BottomAxis->max(), max, 1e-6);

    chart.Ch3d->setChecked(true);
    w->CmClick();
    EXPECT_TRUE(chart.view3D());
    EXPECT_EQ(chart.view3DZoom(), 90);
    chart.Ch3d->setChecked(false);
    w->CmClick();
    EXPECT_FALSE(chart.view3D());
    EXPECT_EQ(chart.view3DZoom(), 100);

    chart.diaPoints->setChecked(true);
    w->diaPointsClick();
    EXPECT_TRUE(chart.pointsVisible());
    EXPECT_TRUE(chart.markers()->isVisible());
    w->PageControl1->setCurrentIndex(w->chartTabIndex());
    QCoreApplication::processEvents();
    SaveScreenshot(*w, "viewer_device_chart.png");
    chart.diaPoints->setChecked(false);
    w->diaPointsClick();
    EXPECT_FALSE(chart.pointsVisible());
    EXPECT_FALSE(chart.markers()->isVisible());

    // A typed title replaces the chart's title and ViewTitle, not the table's.
    ui.inputs << "Heating 2020";
    w->CmNadpis();
    EXPECT_EQ(chart.title(), "Heating 2020");
    EXPECT_EQ(w->ViewTitle, "Heating 2020");
    EXPECT_EQ(w->PanelNadpis->text(), "Meter 1");
    w->CmNadpis();   // cancelled: the title stays
    EXPECT_EQ(chart.title(), "Heating 2020");
}

TEST_F(ViewerWindow, ThreeDimensionalChartAndPointsArePictured)
{
    // A month of hourly readings of three variables with different courses.
    QByteArray records;
    for (int day = 0; day < 30; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            const QDate date = QDate(2025, 11, 1).addDays(day);
            const QString time = QString::asprintf("%02d:00:00", hour);
            const double t = day + hour / 24.0;
            records += recordLine(1, 1, 1, "Boiler room", "Heat meter", "Energy", QString::number(100 + 3 * t), date, time);
            records += recordLine(1, 1, 2, "Boiler room", "Heat meter", "Flow",
                                  QString::number(120 + 40 * std::sin(t / 2)), date, time);
            records += recordLine(1, 1, 3, "Boiler room", "Heat meter", "Return",
                                  QString::number(60 + 20 * std::cos(t / 3)), date, time);
        }
    }
    auto w = open(records);
    w->resize(1000, 650);
    click(*w, w->treeModel().deviceIndex(0));
    ASSERT_EQ(w->ShownRows, 720);
    ChartPanel &chart = w->chartPanel();
    w->PageControl1->setCurrentIndex(w->chartTabIndex());
    chart.Ch3d->setChecked(true);
    w->CmClick();
    QCoreApplication::processEvents();
    ASSERT_NE(chart.depth(), nullptr);
    EXPECT_TRUE(chart.depth()->isVisible());
    EXPECT_GT(chart.depth()->extent(), 10);
    // The flat lines give way, but stay in the legend.
    EXPECT_EQ(chart.Series[0]->opacity(), 0.0);
    EXPECT_TRUE(chart.legendVisible());
    SaveScreenshot(*w, "viewer_chart_3d.png");
    w->CmZoomIn();
    w->CmZoomIn();
    QCoreApplication::processEvents();
    SaveScreenshot(*w, "viewer_chart_3d_zoomed.png");
    w->CmZoom100();

    // Printed, the chart keeps its depth at full size, then returns to 3D zoom 90.
    QTemporaryDir out;
    w->output().printer().setOutputFormat(QPrinter::PdfFormat);
    w->output().printer().setOutputFileName(out.filePath("chart3d.pdf"));
    w->mPrintChart->trigger();
    EXPECT_GT(QFileInfo(out.filePath("chart3d.pdf")).size(), 1000);
    EXPECT_EQ(chart.view3DZoom(), 90);
    QFile::remove(ScreenshotFolder() + "/viewer_chart_3d_print.pdf");
    QFile::copy(out.filePath("chart3d.pdf"), ScreenshotFolder() + "/viewer_chart_3d_print.pdf");

    chart.Ch3d->setChecked(false);
    w->CmClick();
    EXPECT_FALSE(chart.depth()->isVisible());
    EXPECT_EQ(chart.Series[0]->opacity(), 1.0);
    chart.diaPoints->setChecked(true);
    w->diaPointsClick();
    QCoreApplication::processEvents();
    SaveScreenshot(*w, "viewer_chart_points.png");
    // Zoomed in 3D, the ribbons' front edges carry the markers of the readings in view.
    chart.Ch3d->setChecked(true);
    w->CmClick();
    w->CmZoomIn();
    w->CmZoomIn();
    QCoreApplication::processEvents();
    SaveScreenshot(*w, "viewer_chart_3d_points.png");
    EXPECT_GT(chart.depth()->drawnMarkers(), 0);
    w->CmZoom100();
    chart.Ch3d->setChecked(false);
    w->CmClick();
    // Each marker is drawn in its series' colour, never black.
    const QImage marker = ChartMarkerImage(SeriesStyleOf(2), false);
    ASSERT_FALSE(marker.isNull());
    EXPECT_EQ(marker.pixelColor(marker.width() / 2, 1).rgb() & 0xFFFFFF, SeriesStyleOf(2).line.rgb() & 0xFFFFFF);
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(ViewerWindow, SeriesLookOfTheForm)
{
    EXPECT_EQ(ColorFromTColor(0xFF8000), QColor(0, 0x80, 0xFF));
    EXPECT_EQ(ColorFromTColor(0x2235DD), QColor(0xDD, 0x35, 0x22));
    struct Case { int k; QColor line; int width; SeriesStyle::Shape shape; int size; };
    const Case cases[] = {
        {1, QColor(0, 128, 255), 2, SeriesStyle::Rectangle, 2},
        {2, QColor(221, 53, 34), 2, SeriesStyle::Circle, 2},
        {3, QColor(0, 128, 0), 2, SeriesStyle::Triangle, 2},
        {4, QColor(255, 128, 64), 2, SeriesStyle::DownTriangle, 2},
        {5, QColor(0, 0, 255), 2, SeriesStyle::Triangle, 3},
        {6, QColor(128, 128, 128), 2, SeriesStyle::DownTriangle, 3},
        {7, QColor(255, 0, 255), 2, SeriesStyle::Circle, 3},
        {8, QColor(0, 128, 128), 2, SeriesStyle::Triangle, 3},
        {9, QColor(0x44, 0x66, 0xA3), 1, SeriesStyle::Rectangle, 4},
        {10, QColor(0xF3, 0x9C, 0x35), 1, SeriesStyle::Rectangle, 4},
    };
    ChartPanel panel;
    for (const Case &c : cases) {
        const SeriesStyle s = SeriesStyleOf(c.k);
        EXPECT_EQ(s.line, c.line) << c.k;
        EXPECT_EQ(s.lineWidth, c.width) << c.k;
        EXPECT_EQ(s.shape, c.shape) << c.k;
        EXPECT_EQ(s.pointSize, c.size) << c.k;
        EXPECT_EQ(panel.Series[c.k - 1]->pen().color(), c.line) << c.k;
        EXPECT_FALSE(panel.Series[c.k - 1]->pointsVisible());
    }
    // Markers in the series' colour, so a dense chart keeps matching its legend.
    for (int k = 1; k <= ChartSeriesCount; ++k)
        EXPECT_EQ(SeriesStyleOf(k).pointBrush, SeriesStyleOf(k).line) << k;
}

TEST_F(ViewerWindow, RenamePerNodeKindWithCancel)
{
    auto w = open(recordFile({2}));
    TreeModel &tree = w->treeModel();
    struct Case { QModelIndex node; const char *section; const char *key; };
    const Case cases[] = {
        {tree.rootIndex(), "Projects", "1"},
        {tree.netIndex(0), "Nets", "001"},
        {tree.deviceIndex(0), "Devices", "001001"},
        {tree.variableIndex(1), "Variables", "00100102"},
    };
    const QString settings = folder.path("Corvelle.ini");
    for (const Case &c : cases) {
        const QString before = tree.text(c.node);
        QFile::remove(settings);
        w->Tree1->setCurrentIndex(c.node);
        w->itemRenameClick();   // cancelled: nothing changes, nothing is written
        EXPECT_EQ(tree.text(c.node), before) << c.section;
        EXPECT_FALSE(QFile::exists(settings)) << c.section;
        ui.inputs << "";
        w->itemRenameClick();   // an empty name is a cancel
        EXPECT_FALSE(QFile::exists(settings)) << c.section;

        ui.inputs << "New\nname";
        w->itemRenameClick();
        EXPECT_EQ(tree.text(c.node), "New name") << c.section;
        IniFile written(settings);
        EXPECT_EQ(written.ReadString(c.section, c.key, ""), "New name") << c.section;
    }
    EXPECT_EQ(ui.dialogCaptions.size(), 12);
}

TEST_F(ViewerWindow, RenameShowsAtOnceInTheShownView)
{
    auto w = open(recordFile({2, 1}));
    TreeModel &tree = w->treeModel();

    click(*w, tree.netIndex(0));
    w->Tree1->setCurrentIndex(tree.deviceIndex(1));
    ui.inputs << "Hall meter";
    w->itemRenameClick();
    EXPECT_EQ(w->gridModel().cell(0, 2), "Hall meter");

    click(*w, tree.rootIndex());
    w->Tree1->setCurrentIndex(tree.netIndex(1));
    ui.inputs << "Attic";
    w->itemRenameClick();
    EXPECT_EQ(w->gridModel().cell(0, 2), "Attic");

    click(*w, tree.deviceIndex(0));
    w->Tree1->setCurrentIndex(tree.variableIndex(1));
    ui.inputs << "Volume";
    w->itemRenameClick();
    EXPECT_EQ(w->gridModel().header(3), "Volume");
    EXPECT_EQ(w->gridModel().header(2), "V1[u]");
    EXPECT_EQ(w->chartPanel().seriesTitle(2), "Volume");

    click(*w, tree.variableIndex(0));
    w->Tree1->setCurrentIndex(tree.variableIndex(0));
    ui.inputs << "Energy";
    w->itemRenameClick();
    EXPECT_EQ(w->gridModel().header(2), "Energy");
    EXPECT_EQ(w->chartPanel().leftAxisTitle(), "Energy");

    // The device's name is the title of its variable's view and of its own view: the
    // print and the exports' proposed names take the new one.
    w->Tree1->setCurrentIndex(tree.deviceIndex(0));
    ui.inputs << "Boiler meter";
    w->itemRenameClick();
    EXPECT_EQ(w->PanelNadpis->text(), "Boiler meter");
    EXPECT_EQ(w->chartPanel().title(), "Boiler meter");
    click(*w, tree.deviceIndex(0));
    w->SetChartTitle("My chart");
    ui.inputs << "Cellar meter";
    w->itemRenameClick();
    EXPECT_EQ(w->PanelNadpis->text(), "Cellar meter");
    EXPECT_EQ(w->chartPanel().title(), "My chart") << "a typed chart title stays";
    // Another device's rename leaves the shown title alone.
    w->Tree1->setCurrentIndex(tree.deviceIndex(1));
    ui.inputs << "Roof meter";
    w->itemRenameClick();
    EXPECT_EQ(w->PanelNadpis->text(), "Cellar meter");
}

TEST_F(ViewerWindow, ImportNamesReloadsTheTree)
{
    auto w = open(recordFile({2}));
    writeFile(folder.path("Tallymere.ini"), "[NET_001]\nName=Station net\n[NET_001_DEV_001]\nName=Station meter\n"
                                            "[NET_002]\nName=Station roof\n");
    w->menuImportNamesFromTallymereClick();
    w->waitForPass();
    const TreeModel &tree = w->treeModel();
    EXPECT_EQ(tree.text(tree.netIndex(0)), "Station net");
    EXPECT_EQ(tree.text(tree.deviceIndex(0)), "Station meter");
    EXPECT_EQ(tree.text(tree.netIndex(1)), "Station roof");
    EXPECT_TRUE(w->Tree1->isExpanded(tree.netIndex(0)));
    ASSERT_EQ(ui.shown.size(), 1);
    // The source text is misspelt; the English table shows it mended.
    EXPECT_EQ(ui.shown[0].text, "Names of nets and devices were imported successfully");
    EXPECT_EQ(ui.shown[0].caption, "Import");
}

TEST_F(ViewerWindow, ImportWithoutStationFileSaysSoAndKeepsTheTree)
{
    auto w = open(recordFile({2}));
    w->Tree1->setCurrentIndex(w->treeModel().netIndex(0));
    w->menuImportNamesFromTallymereClick();
    EXPECT_FALSE(w->passRunning());
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_TRUE(ui.shown[0].text.startsWith("Cannot open file")) << ui.shown[0].text.toStdString();
    EXPECT_TRUE(ui.shown[0].text.contains(folder.path("Tallymere.ini")));
    EXPECT_EQ(w->Tree1->currentIndex(), w->treeModel().netIndex(0));
}

TEST_F(ViewerWindow, ClosingStoresPlacementDatesAndLanguage)
{
    {
        auto w = open(recordFile({1}));
        w->DatumOd->setDate(QDate(2019, 3, 5));
        w->showMaximized();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->close());
    }
    IniFile written(folder.path("Corvelle.ini"));
    EXPECT_TRUE(written.ReadBool("Window", "InitMax", false));
    EXPECT_EQ(written.ReadString("Date", "From", ""), "5.3.2019");
    // Without stored dates the filter started at the file's days.
    EXPECT_EQ(written.ReadString("Date", "To", ""), "2.3.2020");
    EXPECT_EQ(written.ReadInteger("Options", "Language", -1), 0);

    TMainF again;
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(again.DatumOd->date(), QDate(2019, 3, 5));
}

// A settings file that exists but cannot be read: the viewer says so in the status bar,
// works on defaults and never writes over it; a named pipe does not keep it waiting. A
// file with CR-only line ends is read as it stands.
TEST_F(ViewerWindow, SettingsThatCannotBeReadAreReportedAndNeverWrittenOver)
{
    // What the window would write at exit, so that it has nothing to change.
    QByteArray crOnly = "[Options]#Language=0#[Date]#From=1.1.2010#To=31.12.2020#"
                        "[Window]#InitMax=0#Left=32#Top=32#Width=774#Height=658#"
                        "[Nets]#001=Kotelna#002=Roof#";
    crOnly.replace('#', '\r');
    enum Kind { Plain, NoPermission, Fifo };
    const struct {
        const char *name;
        QByteArray bytes;
        Kind kind;
        bool readable;
    } cases[] = {
        {"binary", QByteArray("\x7F" "ELF\x02\x01\x01\x00[Nets]\n001=Kotelna\n", 27), Plain, false},
        {"CR only", crOnly, Plain, true},
        {"no read permission", "[Nets]\n001=Kotelna\n", NoPermission, false},
        {"named pipe", QByteArray(), Fifo, false},
    };
    const QString path = folder.path("Corvelle.ini");
    const QString notice =
        Translate("The settings file cannot be read, the viewer works on default settings and does not write over it");
    for (const auto &c : cases) {
        QFile::remove(path);
        if (c.kind == Fifo)
            ASSERT_TRUE(MakeFifo(path)) << c.name;
        else if (c.kind == NoPermission)
            ASSERT_TRUE(WriteFileWithoutPermissions(path, c.bytes)) << c.name;
        else
            writeFile(path, c.bytes);
        {
            FilePermissionsHold hold;
            ASSERT_TRUE(hold.holds());
            auto w = open(recordFile({1}));
            EXPECT_EQ(w->statusText() == notice, !c.readable) << c.name;
            if (c.kind == Fifo)
                SaveScreenshot(*w, "viewer_unreadable_settings.png");
            const TreeModel &tree = w->treeModel();
            EXPECT_EQ(tree.text(tree.netIndex(0)), c.readable ? "Kotelna" : "Boiler room") << c.name;
            EXPECT_TRUE(w->close()) << c.name;
        }
        if (c.kind == Fifo) {
            EXPECT_TRUE(QFileInfo(path).exists() && !QFileInfo(path).isFile()) << c.name;
        } else {
            ::chmod(QFile::encodeName(path).constData(), 0600);
            EXPECT_EQ(readFile(path), c.bytes) << c.name;
        }
    }
}

TEST_F(ViewerWindow, AClickLeavesTheControlsOnAndHoldsTheirInputBackWhileItsPassRuns)
{
    auto w = open(recordFile({3, 2}));
    const TreeModel &tree = w->treeModel();
    w->Tree1->expandAll();
    const QPoint other = w->Tree1->visualRect(tree.variableIndex(2)).center();
    w->Tree1->setCurrentIndex(tree.variableIndex(1));
    w->CmVyberVelicinu();
    ASSERT_TRUE(w->passRunning());
    // A young pass leaves the controls as they are (switching them off and on would draw
    // the tree anew twice); the input meant for them goes nowhere, as at disabled ones.
    EXPECT_TRUE(w->Tree1->isEnabled());
    EXPECT_TRUE(w->mOpen->isEnabled());
    QTest::mouseClick(w->Tree1->viewport(), Qt::LeftButton, {}, other);
    QTest::keyClick(w->Tree1, Qt::Key_Down);
    ASSERT_TRUE(w->passRunning());
    EXPECT_EQ(w->Tree1->currentIndex(), tree.variableIndex(1));
    w->waitForPass();
    EXPECT_TRUE(w->Tree1->isEnabled());
    EXPECT_EQ(w->currentView(), TMainF::ViewKind::Variable);
    // Once it is done, the same click is taken.
    QTest::mouseClick(w->Tree1->viewport(), Qt::LeftButton, {}, other);
    w->waitForPass();
    EXPECT_EQ(w->Tree1->currentIndex(), tree.variableIndex(2));
}

TEST_F(ViewerWindow, ClosingDuringAPassWaitsForIt)
{
    // Enough lines that the structure pass is still reading when the close comes.
    QByteArray big;
    const QByteArray day = recordFile({20, 20, 20}, 1, 24, false);
    for (int i = 0; i < 150; ++i)
        big += day;
    writeFile(folder.path("big.csv"), big);
    TMainF w;
    w.LoadStructure(folder.path("big.csv"), true);
    ASSERT_TRUE(w.passRunning());
    EXPECT_FALSE(w.Tree1->isEnabled());
    EXPECT_FALSE(w.mOpen->isEnabled());
    w.show();
    // The window's own messages run while the pass reads.
    bool ranDuringPass = false;
    QTimer::singleShot(0, &w, [&]() { ranDuringPass = w.passRunning(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ranDuringPass);
    w.close();
    EXPECT_TRUE(w.ClosingFlag.isSet());
    EXPECT_TRUE(w.isVisible() || !w.passRunning());
    w.waitForPass();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(QFile::exists(folder.path("Corvelle.ini")));
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(ViewerWindow, LanguageChangeTranslatesTheWindow)
{
    TMainF w;
    EXPECT_EQ(w.mFile->title(), "File");
    EXPECT_EQ(w.diaTimeFilterCapt->text(), " Time filter ");
    EXPECT_EQ(w.chartPanel().title(), "Chart");
    EXPECT_TRUE(w.ViewTitle.isEmpty());
    CurrentLanguage = 1;
    w.TranslateMainWindow();
    EXPECT_EQ(w.mFile->title(), "Soubor");
    EXPECT_EQ(w.ViewTitle, "Graf");
    EXPECT_EQ(w.diaApplyFilter->text(), QString::fromUtf8("Použít filtr"));
    // Nothing the window showed is missing from the Czech messages.
    QFile todo(MissingTextsFilePath());
    const QByteArray missing = todo.open(QIODevice::ReadOnly) ? todo.readAll().mid(2) : QByteArray();
    EXPECT_TRUE(missing.isEmpty()) << QString::fromUtf16(reinterpret_cast<const char16_t *>(missing.constData()),
                                                         missing.size() / 2).toStdString();
    CurrentLanguage = 0;
    w.TranslateMainWindow();
}

TEST_F(ViewerWindow, OpenCommandReportsFilesThatCannotBeShown)
{
    FastClock clock;
    auto w = open(recordFile({2}));
    writeFile(folder.path("empty.csv"), "");
    writeFile(folder.path("header.csv"), "Key\tNet\tDevice\r\n" + recordFile({1}));
    writeFile(folder.path("other.csv"), "Date,Meter,Energy\r\n1.3.2020,Alpha,12.5\r\n");
    // A header line is a line that cannot be read: the file opens without a box, and the
    // status bar names the line.
    struct Case { const char *file; QString message; QString status; bool treeKept; };
    const Case cases[] = {
        {"missing.csv", "Cannot open file", "", true},
        {"empty.csv", "The file contains no data", "Done.", false},
        {"header.csv", "", "Done.  1 line(s) could not be read: Line 1: The record key is not valid", true},
        {"other.csv", folder.path("other.csv") + " holds no record lines (2 line(s) could not be read)",
         folder.path("other.csv") + " holds no record lines (2 line(s) could not be read)", false},
    };
    for (const Case &c : cases) {
        ui.shown.clear();
        ui.openNames << folder.path(c.file);
        w->CmLoad();
        w->waitForPass();
        ASSERT_EQ(ui.shown.size(), c.message.isEmpty() ? 0 : 1) << c.file;
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(ui.shown[0].text.startsWith(c.message)) << ui.shown[0].text.toStdString();
        }
        if (!c.status.isEmpty()) {
            EXPECT_EQ(w->statusText(), c.status) << c.file;
        }
        EXPECT_EQ(w->treeModel().rowCount(w->treeModel().rootIndex()) == 2, c.treeKept) << c.file;
        EXPECT_TRUE(w->Tree1->isEnabled());
    }
    EXPECT_EQ(ui.dialogCaptions.last(), "Open");
}

TEST_F(ViewerWindow, FirstViewOfTheSampleFileShowsItsReadings)
{
    // No Corvelle.ini: the time filter starts at the file's first and last day.
    const QString sample = QCoreApplication::applicationDirPath() + "/samples/sumview.csv";
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();
    auto w = open(readFile(sample));
    EXPECT_EQ(w->DatumOd->date(), QDate(2026, 12, 1));
    click(*w, w->treeModel().variableIndex(0));
    EXPECT_GT(w->ShownRows, 0);
    EXPECT_GT(w->chartPanel().Series[0]->count(), 0);
    EXPECT_EQ(w->statusText(), "Hotovo.");
    EXPECT_TRUE(ui.shown.isEmpty());
    SaveScreenshot(*w, "viewer_first_view.png");
}

// Before the first click, and for a range without readings, the time axis has no labels;
// its title still stands under the plot, not in the chart's top left corner.
TEST_F(ViewerWindow, AnEmptyChartKeepsItsAxisTitleUnderThePlot)
{
    auto w = open(recordFile({2}), "[Date]\nFrom=1.1.2019\nTo=31.12.2019\n");
    w->resize(800, 600);
    w->PageControl1->setCurrentIndex(w->chartTabIndex());
    w->show();
    QCoreApplication::processEvents();
    const auto titleTop = [&]() {
        for (QGraphicsItem *item : w->chartPanel().chart()->scene()->items()) {
            const auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            if (text && text->isVisible() && text->toPlainText() == "Date,Time")
                return text->sceneBoundingRect().top();
        }
        return qreal(-1);
    };
    const qreal plotBottom = w->chartPanel().chart()->plotArea().bottom();
    EXPECT_GT(titleTop(), plotBottom);
    SaveScreenshot(*w, "viewer_chart_before_click.png");

    click(*w, w->treeModel().variableIndex(0));
    QCoreApplication::processEvents();
    EXPECT_GT(titleTop(), w->chartPanel().chart()->plotArea().bottom());
}

TEST_F(ViewerWindow, StoredDatesWinAndAnEmptyRangeSaysWhereTheReadingsAre)
{
    auto w = open(recordFile({2}), "[Date]\nFrom=1.1.2019\nTo=31.12.2019\n");
    EXPECT_EQ(w->DatumOd->date(), QDate(2019, 1, 1));
    EXPECT_EQ(w->DatumDo->date(), QDate(2019, 12, 31));
    click(*w, w->treeModel().variableIndex(0));
    EXPECT_EQ(w->ShownRows, 0);
    EXPECT_EQ(w->statusText(),
              QString::fromUtf8("The time filter holds no readings. Readings in the file: 1.3.2020 \u2013 2.3.2020"));
    QCoreApplication::processEvents();
    SaveScreenshot(*w, "viewer_empty_range.png");
    click(*w, w->treeModel().deviceIndex(0));
    EXPECT_TRUE(w->statusText().startsWith("The time filter holds no readings"));
}

TEST_F(ViewerWindow, DatesTakenFromAFileFollowTheNextFileUntilTheUserSetsThem)
{
    auto fresh = open(recordFile({2}));
    EXPECT_EQ(fresh->DatumDo->date(), QDate(2020, 3, 2));
    writeFile(folder.path("longer.csv"), recordFile({2}, 5));
    fresh->LoadStructure(folder.path("longer.csv"), true);
    fresh->waitForPass();
    EXPECT_EQ(fresh->DatumDo->date(), QDate(2020, 3, 5));
    fresh->DatumOd->setDate(QDate(2020, 3, 2));
    fresh->LoadStructure(folder.path("records.csv"), true);
    fresh->waitForPass();
    EXPECT_EQ(fresh->DatumOd->date(), QDate(2020, 3, 2));
    EXPECT_EQ(fresh->DatumDo->date(), QDate(2020, 3, 5));
}

// A date of Corvelle.ini that cannot be read gives the file's first and last day, as no
// dates do, says so after what the load said, and the next exit stores the days shown.
TEST_F(ViewerWindow, UnreadableStoredDatesGiveTheFilesDaysAndSaySo)
{
    const struct { const char *settings; const char *named; } cases[] = {
        {"[Date]\nFrom=31.2.2026\nTo=31.12.2026\n", "From=31.2.2026"},
        {"[Date]\nFrom=1.1.2019\n", "To"},
        {"[Date]\nFrom=1.1.2019\nTo=31.1", "To=31.1"},
    };
    for (const auto &c : cases) {
        {
            auto w = open(recordFile({2}), c.settings);
            EXPECT_EQ(w->DatumOd->date(), QDate(2020, 3, 1)) << c.settings;
            EXPECT_EQ(w->DatumDo->date(), QDate(2020, 3, 2)) << c.settings;
            EXPECT_EQ(w->statusText(), QString("Done.  The time filter in Corvelle.ini cannot be read (") + c.named
                                           + "): the filter shows the file's first and last day");
            EXPECT_TRUE(ui.shown.isEmpty());
            if (&c == &cases[0])
                SaveScreenshot(*w, "viewer_unreadable_dates.png");
            EXPECT_TRUE(w->close());
        }
        IniFile written(folder.path("Corvelle.ini"));
        EXPECT_EQ(written.ReadString("Date", "From", ""), "1.3.2020") << c.settings;
        EXPECT_EQ(written.ReadString("Date", "To", ""), "2.3.2020") << c.settings;
    }
}

// A message file with CR-only line ends shows the viewer in English and says so after
// what the load said.
TEST_F(ViewerWindow, AMessageFileThatCannotBeUsedIsSaid)
{
    QTemporaryDir languages;
    writeFile(languages.filePath("messages.ini"),
              "[Main]\nTotal=2\n[Files]\n0=messages_uk.txt\n1=messages_cz.txt\n[Shorts]\n0=UK\n1=CZ\n");
    writeFile(languages.filePath("messages_uk.txt"), "\xFF\xFE");
    QByteArray czech("\xFF\xFE", 2);
    for (QChar c : QString::fromUtf8("File;Soubor\rDone.;Hotovo\r")) {
        czech.append(static_cast<char>(c.unicode() & 0xFF));
        czech.append(static_cast<char>(c.unicode() >> 8));
    }
    writeFile(languages.filePath("messages_cz.txt"), czech);
    SetLanguageFolderOverride(languages.path());
    {
        auto w = open(recordFile({1}), "[Options]\nLanguage=1\n");
        EXPECT_EQ(w->mFile->title(), "File");
        EXPECT_EQ(w->statusText(), "Done.  The message file cannot be used, the texts are shown in English: "
                                       + languages.filePath("messages_cz.txt") + " (its lines end in CR alone)");
        EXPECT_TRUE(ui.shown.isEmpty());
    }
    SetLanguageFolderOverride(QString());
    CurrentLanguage = 0;
    LoadLanguageTable();
    LoadMessages();
}

// A placement far off every screen opens the window on one.
TEST_F(ViewerWindow, AWindowPlacedFarOffTheScreenOpensOnIt)
{
    auto w = open(recordFile({1}), "[Window]\nLeft=-99999999\nTop=-99999999\nWidth=774\nHeight=658\n");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(w->pos())) << w->pos().x() << "," << w->pos().y();
    EXPECT_EQ(w->size(), QSize(774, 658).boundedTo(screen.size()));
}

TEST_F(ViewerWindow, ALineThatCannotBeReadCostsOnlyItself)
{
    // Five good readings, then a last line cut inside its date while the station writes it.
    QByteArray records = recordFile({1}, 5, 1, false);
    const QByteArray cut = recordLine(1, 1, 1, "Boiler room", "Meter 1", "V1", "99", QDate(2020, 3, 6), "06:00:00");
    auto w = open(records + cut.left(cut.indexOf("6.3.2020") + 4));
    click(*w, w->treeModel().variableIndex(0));
    EXPECT_EQ(w->ShownRows, 5);
    EXPECT_EQ(w->chartPanel().Series[0]->count(), 5);
    EXPECT_TRUE(ui.shown.isEmpty());

    // An impossible date in the middle: the status bar names it once the tree is shown;
    // the view shows every other row, and its line number.
    records.replace("3.3.2020", "45.45.2025");
    writeFile(folder.path("bad.csv"), records);
    w->LoadStructure(folder.path("bad.csv"), true);
    w->waitForPass();
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_EQ(w->statusText(), "Done.  1 line(s) could not be read: Line 3: The date is not valid");
    click(*w, w->treeModel().variableIndex(0));
    EXPECT_EQ(w->ShownRows, 4);
    EXPECT_EQ(w->gridModel().cell(0, 3), "4.3.2020");
    EXPECT_EQ(w->chartPanel().Series[0]->count(), 4);
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Corrupted file\nLine 3: The date is not valid");
}

TEST_F(ViewerWindow, AClickOnAVanishedFileKeepsTheChartsLines)
{
    FastClock clock;   // the tries to open the file would wait three seconds
    auto w = open(recordFile({3, 2}));
    ChartPanel &chart = w->chartPanel();
    click(*w, w->treeModel().deviceIndex(0));
    const qsizetype drawn = chart.Series[0]->count();
    ASSERT_GT(drawn, 0);
    ASSERT_TRUE(QFile::remove(w->CurrentDataFile()));
    click(*w, w->treeModel().variableIndex(3));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Cannot open file");
    // The former readings stay, and so do their lines.
    EXPECT_EQ(chart.readings(1).size(), 6u);
    EXPECT_EQ(chart.Series[0]->count(), drawn);
    EXPECT_EQ(chart.Series[2]->count(), chart.Series[0]->count());
    EXPECT_EQ(clock.sleptMs(), 3000);
    // A named pipe in the file's place: the box says why, not only that it failed.
    ASSERT_TRUE(MakeFifo(w->CurrentDataFile()));
    click(*w, w->treeModel().variableIndex(3));
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown[1].text, "Cannot open file\n" + w->CurrentDataFile()
                                    + " is not a record file: it is no regular file");
    EXPECT_EQ(chart.Series[0]->count(), drawn);
}

TEST_F(ViewerWindow, OpeningAnotherFileClearsTheView)
{
    auto w = open(recordFile({3, 2}));
    click(*w, w->treeModel().deviceIndex(0));
    ASSERT_GT(w->ShownRows, 0);
    writeFile(folder.path("other.csv"), recordFile({1}, 1, 1, false));
    w->LoadStructure(folder.path("other.csv"), true);
    w->waitForPass();
    EXPECT_EQ(w->currentView(), TMainF::ViewKind::None);
    EXPECT_EQ(w->ShownRows, 0);
    EXPECT_EQ(w->gridModel().dataRowCount(), 0);
    EXPECT_EQ(headers(w->gridModel()), QStringList({"Date", "Time", "Value"}));
    EXPECT_TRUE(w->PanelNadpis->text().isEmpty());
    for (int k = 0; k < ChartSeriesCount; ++k)
        EXPECT_EQ(w->chartPanel().Series[std::size_t(k)]->count(), 0) << k;
}

TEST_F(ViewerWindow, ACommandLineFileThatCannotBeOpenedSaysSoInTheStatusBar)
{
    FastClock clock;
    const QString missing = folder.path("no-such-file.csv");
    TMainF w(QStringList{missing});
    w.show();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        w.waitForPass();
    }
    EXPECT_EQ(w.statusText(), "Cannot open file: " + missing);
    EXPECT_TRUE(ui.shown.isEmpty());

    TMainF device(QStringList{QStringLiteral("/dev/zero")});
    device.show();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        device.waitForPass();
    }
    EXPECT_EQ(device.statusText(), "/dev/zero is not a record file: it is no regular file");
    EXPECT_EQ(clock.sleptMs(), 3000);
}

TEST(ViewerChart, TakesAPassChartInOneReplaceWithSilverPointsAfterGaps)
{
    ChartPanel panel;
    ChartData data;
    data.series[0].points = {{0.0, 5.0, "1.3.2020 06:00:00", false},
                             {0.5, 6.0, "1.3.2020 18:00:00", false},
                             {2.0, 7.0, "3.3.2020 06:00:00", true}};
    data.series[1].points = {{0.0, 1.0, "1.3.2020 06:00:00", false}};
    data.left = {4.5, 7.5, 0};
    data.bottom = {-0.01, 2.01, 0.01};
    data.first = DayNumber(QDate(2020, 3, 1)) + 0.25;
    data.anyReading = true;
    data.legendVisible = true;
    panel.ZoomPercent(120);
    panel.setChartData(data);
    EXPECT_DOUBLE_EQ(panel.zoomLevel(), 100.0);
    EXPECT_EQ(panel.Series[0]->count(), 3);
    EXPECT_EQ(panel.Series[1]->count(), 1);
    EXPECT_EQ(panel.Series[2]->count(), 0);
    // The point after the pause is marked silver (see ViewerChart.PointsShowEveryReadingInViewAtTheFormsSize).
    ASSERT_EQ(panel.readings(1).size(), 3u);
    EXPECT_FALSE(panel.readings(1)[0].gap);
    EXPECT_TRUE(panel.readings(1)[2].gap);
    EXPECT_DOUBLE_EQ(panel.LeftAxis->min(), 4.5);
    EXPECT_DOUBLE_EQ(panel.LeftAxis->max(), 7.5);
    EXPECT_DOUBLE_EQ(panel.BottomAxis->min(), -0.01);
    EXPECT_DOUBLE_EQ(panel.BottomAxis->max(), 2.01);
    EXPECT_TRUE(panel.legendVisible());
    // Ticks at round times after the first reading, the date above the time.
    ASSERT_FALSE(panel.BottomAxis->categoriesLabels().isEmpty());
    EXPECT_TRUE(panel.BottomAxis->categoriesLabels().first().startsWith("1.3.2020<br>"))
        << panel.BottomAxis->categoriesLabels().first().toStdString();

    // A later pass replaces the points and their colours.
    data.series[0].points.resize(1);
    panel.setChartData(data);
    EXPECT_EQ(panel.Series[0]->count(), 1);
    EXPECT_EQ(panel.readings(1).size(), 1u);
}

TEST(ViewerChart, NamesWithMarkupShowAsTyped)
{
    // The chart draws its texts as rich text: "<b>" or "&amp;" in a name must not vanish.
    ChartPanel panel;
    const QString name = QStringLiteral("Boiler <b> & \"x\"");
    panel.setTitle(name);
    panel.setLeftAxisTitle(name);
    panel.setSeriesTitle(1, name);
    EXPECT_EQ(panel.title(), name);
    EXPECT_EQ(panel.leftAxisTitle(), name);
    EXPECT_EQ(panel.seriesTitle(1), name);
    EXPECT_EQ(panel.chart()->title(), name.toHtmlEscaped());
    EXPECT_EQ(panel.LeftAxis->titleText(), name.toHtmlEscaped());
    EXPECT_EQ(panel.Series[0]->name(), name.toHtmlEscaped());
    EXPECT_EQ(panel.seriesTitle(2), "Series2");
}

TEST(ViewerChart, TimeAxisLabelsFitWholeAndFollowZoomAndSize)
{
    ChartPanel panel;
    ChartData data;
    const double first = DayNumber(QDate(2026, 11, 10)) + 10 / 24.0;
    for (int i = 0; i < 20; ++i)
        data.series[0].points.push_back({i * 0.25, double(i), QString(), false});
    data.left = {0, 20, 0};
    data.bottom = {-0.01, 4.76, 0};
    data.first = first;
    data.anyReading = true;
    panel.resize(1000, 500);
    panel.show();
    panel.setChartData(data);
    QApplication::processEvents();
    // Every label fits the share of the axis QtCharts gives it (else it would show "..."),
    // and stands inside the visible range.
    auto check = [&](const char *what) {
        const QStringList labels = panel.BottomAxis->categoriesLabels();
        EXPECT_FALSE(labels.isEmpty()) << what;
        const QFontMetricsF metrics(panel.BottomAxis->labelsFont());
        const qreal share = panel.chart()->plotArea().width() / (labels.size() + 1);
        for (const QString &label : labels) {
            for (const QString &line : label.split("<br>"))
                EXPECT_LE(metrics.horizontalAdvance(line), share) << what << " " << label.toStdString();
            EXPECT_GE(panel.BottomAxis->endValue(label), panel.BottomAxis->min()) << what;
            EXPECT_LE(panel.BottomAxis->endValue(label), panel.BottomAxis->max()) << what;
        }
        return labels;
    };
    const QStringList wide = check("wide");
    EXPECT_GE(wide.size(), 4);
    EXPECT_TRUE(wide.contains("11.11.2026") || wide.contains("11.11.2026<br>00:00")) << wide.join(" | ").toStdString();
    // A narrow plot (a long legend beside it, a small window) holds fewer whole labels.
    panel.resize(300, 400);
    QApplication::processEvents();
    EXPECT_LT(check("narrow").size(), wide.size());
    panel.resize(1000, 500);
    QApplication::processEvents();
    EXPECT_EQ(check("wide again"), wide);
    // Zoomed in three times: finer steps, still inside what is shown.
    panel.ZoomPercent(300);
    QApplication::processEvents();
    const QStringList zoomed = check("zoomed");
    EXPECT_TRUE(zoomed.first().contains("<br>")) << "hours: " << zoomed.first().toStdString();
    panel.UndoZoom();
    QApplication::processEvents();
    EXPECT_EQ(check("unzoomed"), wide);
    // The last label may stand half beyond the plot's right edge: the chart keeps room for it.
    const QFontMetricsF metrics(panel.BottomAxis->labelsFont());
    EXPECT_GE(panel.chart()->margins().right(), metrics.horizontalAdvance("14.11.2026") / 2);

    // Without any reading the axis shows no labels at all, not dates of 1899 (one blank
    // category keeps the axis and its title in place).
    panel.setChartData(ChartBuilder(0.01).finish(false));
    for (const QString &label : panel.BottomAxis->categoriesLabels())
        EXPECT_TRUE(label.trimmed().isEmpty()) << label.toStdString();
    // One reading: a short span around it, in minutes.
    ChartBuilder one(0.01);
    one.noteReading(first);
    one.addValue(0, 5, QString());
    panel.setChartData(one.finish(false));
    QApplication::processEvents();
    const QStringList single = check("one reading");
    EXPECT_TRUE(single.first().startsWith("10.11.2026<br>")) << single.first().toStdString();
}

namespace {

// Where a reading stands in the chart view's picture: the pixel that holds the point.
QPoint viewPixel(ChartPanel &panel, int k, const ChartPoint &reading)
{
    const QPointF inChart = panel.chart()->mapToPosition(QPointF(reading.x, reading.y), panel.Series[k - 1]);
    const QPointF inView = panel.Chart1->viewportTransform().map(panel.chart()->mapToScene(inChart));
    return QPoint(int(std::floor(inView.x())), int(std::floor(inView.y())));
}

QImage viewPicture(ChartPanel &panel)
{
    QApplication::processEvents();
    return panel.Chart1->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A year of hourly readings with daily swings, noise, a few spikes and a pause of four days.
std::vector<ChartPoint> yearOfReadings(double base, double swing, unsigned seed)
{
    std::vector<ChartPoint> points;
    std::srand(seed);
    for (int hour = 0; hour < 365 * 24; ++hour) {
        if (hour >= 2000 && hour < 2100)
            continue;
        double value = base + hour / 24.0 * 0.5 + swing * std::sin(hour * 2 * M_PI / 24) + std::rand() % 100 / 25.0;
        if (hour % 997 == 0)
            value += 4 * swing;
        points.push_back({hour / 24.0, value, QString(), hour == 2100});
    }
    return points;
}

}  // namespace

TEST(ViewerChart, PointsShowEveryReadingInViewAtTheFormsSize)
{
    // Level readings: the 2-pixel line runs through the middle of each marker, so the
    // marker's top and bottom rows are its own.
    ChartPanel panel;
    panel.resize(800, 500);
    panel.show();
    ChartData data;
    data.series[0].points = {{0.0, 20, "", false}, {0.5, 20, "", false}, {1.0, 20, "", false},
                             {3.0, 20, "", true}, {3.5, 20, "", false}};
    data.series[4].points = {{0.25, 11, "", false}, {2.0, 11, "", false}, {3.25, 11, "", true}};
    data.left = {0, 40, 0};
    data.bottom = {-0.25, 4.0, 0};
    data.first = DayNumber(QDate(2026, 3, 1));
    data.anyReading = true;
    panel.setChartData(data);
    viewPicture(panel);
    EXPECT_FALSE(panel.markers()->isVisible());

    panel.setPointsVisible(true);
    const QImage picture = viewPicture(panel);
    SaveScreenshot(panel, "viewer_points_gap.png");
    EXPECT_EQ(panel.markers()->drawnCount(), 8);
    const QRgb blue = SeriesStyleOf(1).line.rgb();
    const QRgb silver = qRgb(0xC0, 0xC0, 0xC0);
    // Series 1 has a pointer size of 2: squares of 5 pixels, the one after the pause silver.
    for (const ChartPoint &reading : data.series[0].points) {
        const QPoint at = viewPixel(panel, 1, reading);
        const QRgb edge = reading.gap ? QColor(silver).darker(140).rgb() : blue;
        for (int dy : {-2, 2}) {
            for (int dx = -2; dx <= 2; ++dx)
                EXPECT_EQ(picture.pixel(at + QPoint(dx, dy)), edge) << reading.x << " " << dx << "," << dy;
            EXPECT_NE(picture.pixel(at + QPoint(-3, dy)), edge) << reading.x;
            EXPECT_NE(picture.pixel(at + QPoint(3, dy)), edge) << reading.x;
        }
        EXPECT_EQ(picture.pixel(at), reading.gap ? silver : blue) << reading.x;
    }
    // Series 5 has a pointer size of 3: triangles 7 pixels high.
    const QRgb seriesFive = SeriesStyleOf(5).line.rgb();
    for (const ChartPoint &reading : data.series[4].points) {
        const QPoint at = viewPixel(panel, 5, reading);
        EXPECT_EQ(picture.pixel(at + QPoint(0, 3)), reading.gap ? QColor(silver).darker(140).rgb() : seriesFive)
            << reading.x;
        EXPECT_NE(picture.pixel(at + QPoint(0, 5)), seriesFive) << reading.x;
    }

    // Zoomed in, only the readings in view are marked; an inactive series has none.
    panel.ZoomPercent(400);
    viewPicture(panel);
    EXPECT_LT(panel.markers()->drawnCount(), 8);
    panel.UndoZoom();
    panel.setSeriesActive(5, false);
    viewPicture(panel);
    EXPECT_EQ(panel.markers()->drawnCount(), 5);
    // In 3D the ribbons carry the markers: every reading in view on the front edge of its
    // ribbon, the one after the pause in silver.
    panel.setView3D(true);
    EXPECT_FALSE(panel.markers()->isVisible());
    const QImage solid = viewPicture(panel);
    SaveScreenshot(panel, "viewer_points_gap_3d.png");
    EXPECT_EQ(panel.depth()->drawnMarkers(), 5);
    // The first series' ribbon is the front row of as many as there are active series.
    const int rows = int(std::count_if(panel.Series.begin(), panel.Series.end(),
                                       [](const QLineSeries *s) { return s->isVisible(); }));
    const double front = DepthRowOf(0, rows).front * panel.depth()->extent();
    const QPoint shift(int(std::lround(front)), -int(std::lround(front)));
    for (const ChartPoint &reading : data.series[0].points)
        EXPECT_EQ(solid.pixel(viewPixel(panel, 1, reading) + shift), reading.gap ? silver : blue) << reading.x;
    panel.setView3D(false);
    EXPECT_TRUE(panel.markers()->isVisible());
    panel.setPointsVisible(false);
    EXPECT_FALSE(panel.markers()->isVisible());
}

TEST(ViewerChart, LinesAreDrawnFromThePixelColumnsAndLookLikeEveryReading)
{
    ChartPanel panel;
    panel.resize(900, 520);
    panel.show();
    ChartBuilder builder(0.001);
    const std::vector<ChartPoint> heat = yearOfReadings(400, 30, 1);
    const std::vector<ChartPoint> flow = yearOfReadings(100, 60, 2);
    const std::vector<ChartPoint> tariff = yearOfReadings(700, 10, 3);
    const double first = DayNumber(QDate(2024, 1, 1));
    for (std::size_t i = 0; i < heat.size(); ++i) {
        builder.noteReading(first + heat[i].x);
        const QString label = QString("hour %1").arg(i);
        builder.addValue(0, heat[i].y, label);
        builder.addValue(1, flow[i].y, label);
        builder.addValue(8, tariff[i].y, label);   // a pen of one pixel
    }
    ChartData data = builder.finish(true);
    const qsizetype all = static_cast<qsizetype>(heat.size());
    panel.setChartData(data);
    const QImage reduced = viewPicture(panel);
    SaveScreenshot(panel, "viewer_chart_year_columns.png");
    EXPECT_EQ(panel.readings(1).size(), heat.size());
    ASSERT_TRUE(panel.readings(1)[std::size_t(2000)].gap);
    EXPECT_LT(panel.Series[0]->count(), all / 2);
    EXPECT_LT(panel.Series[8]->count(), all / 2);

    // The tooltip names the reading under the pointer among all readings, not only
    // those the line was drawn from.
    const ChartPoint &reading = panel.readings(2)[4321];
    const QString tip = panel.readingTip(2, reading.x + 0.1 / 24);
    EXPECT_TRUE(tip.startsWith("Series2\n" + reading.label + "   ")) << tip.toStdString();
    EXPECT_EQ(tip.split("   ").last().toFloat(), float(reading.y)) << tip.toStdString();
    ChartData small;
    small.series[0].points = {{0, 1234.567f, "1.3.2026 06:00:00", false}, {1, 12345678, "2.3.2026 06:00:00", false}};
    ChartPanel values;
    values.setChartData(small);
    EXPECT_EQ(values.readingTip(1, 0.2), "Series1\n1.3.2026 06:00:00   1234.567");
    EXPECT_EQ(values.readingTip(1, 0.9), "Series1\n2.3.2026 06:00:00   12345678");
    EXPECT_TRUE(panel.readingTip(3, 10).isEmpty());

    // Every reading drawn, as a print draws them: the same picture.
    panel.setFullDetail(true);
    EXPECT_EQ(panel.Series[0]->count(), all);
    const QImage every = viewPicture(panel);
    SaveScreenshot(panel, "viewer_chart_year_every_reading.png");
    ASSERT_EQ(reduced.size(), every.size());
    int drawn = 0;
    int differing = 0;
    for (int y = 0; y < every.height(); ++y) {
        for (int x = 0; x < every.width(); ++x) {
            drawn += every.pixel(x, y) != qRgb(255, 255, 255);
            differing += every.pixel(x, y) != reduced.pixel(x, y);
        }
    }
    EXPECT_LE(differing, drawn / 500) << differing << " of " << drawn;
    panel.setFullDetail(false);
    const qsizetype whole = panel.Series[0]->count();
    EXPECT_LT(whole, all / 2);

    // Zoomed in until no two readings share a column: the line holds every reading in view
    // and the two through which it leaves the plot.
    panel.ZoomPercent(2000);
    QApplication::processEvents();
    const auto [from, to] =
        PixelColumnReduction::visibleRange(panel.readings(1), panel.BottomAxis->min(), panel.BottomAxis->max());
    EXPECT_GT(to - from, 100u);
    EXPECT_EQ(panel.Series[0]->count(), qsizetype(to - from) + 2);
    SaveScreenshot(panel, "viewer_chart_year_zoomed.png");
    // A narrower plot has fewer columns.
    panel.UndoZoom();
    QApplication::processEvents();
    EXPECT_EQ(panel.Series[0]->count(), whole);
    panel.resize(500, 520);
    QApplication::processEvents();
    EXPECT_LT(panel.Series[0]->count(), whole);
}

TEST(ViewerChart, ValueAxisTicksAtRoundSteps)
{
    ChartPanel panel;
    panel.resize(700, 450);
    panel.show();
    struct Range {
        double minimum, maximum;
        const char *picture;
    };
    const Range ranges[] = {
        {-323.6, 1155.0, "viewer_value_axis_kwh.png"},
        {4.9975, 5.0025, "viewer_value_axis_constant.png"},
        {-0.25, 1.25, "viewer_value_axis_no_reading.png"},
    };
    auto checkRound = [&](const char *what) {
        const QStringList labels = panel.LeftAxis->categoriesLabels();
        EXPECT_GE(labels.size(), 3) << what;
        double step = 0;
        for (int i = 0; i < labels.size(); ++i) {
            const double value = labels[i].toDouble();
            EXPECT_NEAR(panel.LeftAxis->endValue(labels[i]), value, 1e-9) << what;
            EXPECT_GE(value, panel.LeftAxis->min()) << what;
            EXPECT_LE(value, panel.LeftAxis->max()) << what;
            if (i == 1) {
                step = value - labels[0].toDouble();
            } else if (i > 1) {
                EXPECT_NEAR(value - labels[i - 1].toDouble(), step, step * 1e-6) << what;
            }
        }
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 || std::fabs(mantissa - 5) < 1e-6)
            << what << ": step " << step << " " << labels.join(" ").toStdString();
        return step;
    };
    for (const Range &r : ranges) {
        ChartData data;
        const double middle = (r.minimum + r.maximum) / 2;
        data.series[0].points = {{0, middle, "", false}, {1, middle + (r.maximum - r.minimum) / 5, "", false}};
        data.left = {r.minimum, r.maximum, 0};
        data.bottom = {-0.01, 1.01, 0.01};
        data.first = DayNumber(QDate(2026, 3, 1));
        data.anyReading = true;
        panel.setChartData(data);
        QApplication::processEvents();
        const double step = checkRound(r.picture);
        SaveScreenshot(panel, r.picture);
        // Zoomed in, the steps grow finer.
        panel.ZoomPercent(400);
        QApplication::processEvents();
        EXPECT_LT(checkRound(r.picture), step) << r.picture;
        panel.UndoZoom();
    }
}

TEST_F(ViewerWindow, ALongDeviceNameIsCutInTheTitlesAndTheTreeKeepsItsWidth)
{
    const QString name = QString("Heat meter of the north wing, boiler room two, staircase B ").repeated(5) + "and its end";
    ASSERT_GE(name.size(), 300);
    QByteArray records;
    for (int day = 0; day < 3; ++day) {
        for (int v = 1; v <= 2; ++v)
            records += recordLine(1, 1, v, "Boiler room", name, QString("V%1").arg(v), QString::number(day * 3 + v),
                                  QDate(2026, 3, 1).addDays(day), "06:00:00");
    }
    auto w = open(records);
    w->resize(1000, 650);
    QCoreApplication::processEvents();
    const int treeWidth = w->Panel1->width();
    click(*w, w->treeModel().deviceIndex(0));
    QCoreApplication::processEvents();
    // The prints and exports take the whole title; the panel shows what fits.
    EXPECT_EQ(w->PanelNadpis->text(), name);
    auto *title = qobject_cast<ElidedLabel *>(w->PanelNadpis);
    ASSERT_NE(title, nullptr);
    SaveScreenshot(*w, "viewer_long_device_name.png");
    EXPECT_TRUE(title->isElided());
    EXPECT_TRUE(title->shownText().endsWith(QString::fromUtf8("…"))) << title->shownText().toStdString();
    EXPECT_EQ(w->Panel1->width(), treeWidth);
    EXPECT_GE(w->Panel1->width(), 150);
    EXPECT_LE(w->width(), 1000);
    w->PageControl1->setCurrentIndex(w->chartTabIndex());
    QCoreApplication::processEvents();
    EXPECT_EQ(w->Panel1->width(), treeWidth);
    SaveScreenshot(*w, "viewer_long_device_name_chart.png");
    // Over the chart's shortened title the tooltip shows it whole; over the plot, not.
    ChartPanel &chart = w->chartPanel();
    const QRectF plot = chart.chart()->plotArea();
    const QPoint overTitle = chart.Chart1->mapFromScene(chart.chart()->mapToScene(QPointF(plot.center().x(), plot.top() / 2)));
    const QPoint overPlot = chart.Chart1->mapFromScene(chart.chart()->mapToScene(plot.center()));
    EXPECT_EQ(chart.titleTipAt(overTitle), name);
    EXPECT_EQ(chart.titleTipAt(overPlot), QString());
    // A short name is shown whole.
    ui.inputs << "Meter 1";
    w->itemRenameClick();
    EXPECT_EQ(w->PanelNadpis->text(), "Meter 1");
    EXPECT_FALSE(title->isElided());
    EXPECT_EQ(chart.titleTipAt(overTitle), QString());
}

TEST_F(ViewerWindow, DateEditsShowTheTablesDateFormUnderAnyLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TMainF w;
    QLocale::setDefault(before);
    w.DatumOd->setDate(QDate(2026, 12, 13));
    w.DatumDo->setDate(QDate(2026, 1, 2));
    EXPECT_EQ(w.DatumOd->text(), "13.12.2026");
    EXPECT_EQ(w.DatumDo->text(), "2.1.2026");
}

// A date typed into a filter field is the date typed, day and month with one or two
// digits, under English and Czech; an impossible date is refused where it was typed and in
// the status bar, and the field keeps its date.
TEST_F(ViewerWindow, ATypedDateIsTheDateTypedAndAnImpossibleOneIsRefused)
{
    struct Case { const char *typed; QDate date; };
    const Case cases[] = {
        {"20.1.2026", QDate(2026, 1, 20)}, {"15.3.2026", QDate(2026, 3, 15)}, {"5.3.2026", QDate(2026, 3, 5)},
        {"05.03.2026", QDate(2026, 3, 5)}, {"31.12.2026", QDate(2026, 12, 31)},
        {"31.2.2026", QDate()},            {"1.1.20", QDate()},
    };
    auto w = open(recordFile({1}));
    const QLocale before;
    for (const int language : {0, 1}) {
        CurrentLanguage = language;
        QLocale::setDefault(language ? QLocale(QLocale::Czech, QLocale::Czechia) : QLocale(QLocale::English, QLocale::UnitedStates));
        w->TranslateMainWindow();
        for (DateField *field : {w->DatumOd, w->DatumDo}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::to_string(language) + " " + field->objectName().toStdString() + " " + c.typed);
                const QDate former(2025, 6, 7);
                field->setDate(former);
                field->setFocus();
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(field, c.typed);
                QTest::keyClick(field, Qt::Key_Return);
                if (c.date.isValid()) {
                    EXPECT_EQ(field->date(), c.date);
                    EXPECT_EQ(field->text(), c.date.toString("d.M.yyyy"));
                    EXPECT_TRUE(field->styleSheet().isEmpty());
                } else {
                    EXPECT_EQ(field->date(), former);
                    EXPECT_EQ(field->text(), "7.6.2025");
                    EXPECT_EQ(w->statusText(), TranslateFormat("%s is not a valid date", c.typed));
                    EXPECT_FALSE(field->styleSheet().isEmpty());
                    if (language == 1 && std::string(c.typed) == "31.2.2026")
                        SaveScreenshot(*w, "viewer_date_refused.png");
                }
            }
        }
    }
    EXPECT_EQ(TranslateFormat("%s is not a valid date", "31.2.2026"), QString::fromUtf8("31.2.2026 není platné datum"));
    QLocale::setDefault(before);
    CurrentLanguage = 0;
    w->TranslateMainWindow();
    // "Apply filter" takes a date still being typed.
    w->DatumOd->setFocus();
    QTest::keyClick(w->DatumOd, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w->DatumOd, "2.3.2020");
    w->diaApplyFilterClick();
    w->waitForPass();
    EXPECT_EQ(w->DatumOd->date(), QDate(2020, 3, 2));
}

TEST_F(ViewerWindow, TheTreeRootIsNamedInTheWindowsLanguage)
{
    auto w = open(recordFile({1}), "[Options]\r\nLanguage=1\r\n");
    EXPECT_EQ(w->treeModel().text(w->treeModel().rootIndex()), "Projekt");
    w->close();
    // A name the user gave the root stays as it is.
    auto named = open(recordFile({1}), "[Options]\r\nLanguage=1\r\n[Projects]\r\n1=Heating 2026\r\n");
    EXPECT_EQ(named->treeModel().text(named->treeModel().rootIndex()), "Heating 2026");
    named->close();
    CurrentLanguage = 0;
    LoadMessages();
}

TEST_F(ViewerWindow, PointsMarkEveryReadingAndTheOneAfterAPauseInSilver)
{
    // Readings every three hours over three days, a pause of two days, two more days.
    QByteArray records;
    for (int day = 0; day < 7; ++day) {
        if (day == 3 || day == 4)
            continue;
        for (int hour = 0; hour < 24; hour += 3) {
            const QDate date = QDate(2026, 3, 1).addDays(day);
            const QString time = QString::asprintf("%02d:00:00", hour);
            const double t = day + hour / 24.0;
            records += recordLine(1, 1, 1, "Boiler room", "Heat meter", "Energy", QString::number(100 + 3 * t), date, time);
            records += recordLine(1, 1, 2, "Boiler room", "Heat meter", "Flow",
                                  QString::number(60 + 15 * std::sin(t * 2)), date, time);
        }
    }
    auto w = open(records);
    w->resize(1000, 650);
    click(*w, w->treeModel().deviceIndex(0));
    ChartPanel &chart = w->chartPanel();
    w->PageControl1->setCurrentIndex(w->chartTabIndex());
    chart.diaPoints->setChecked(true);
    w->diaPointsClick();
    const QImage picture = viewPicture(chart);
    SaveScreenshot(*w, "viewer_chart_points_gap.png");
    EXPECT_EQ(chart.markers()->drawnCount(), 2 * 5 * 8);
    // The first reading after the pause is the device's first line of that time: series 1.
    const std::vector<ChartPoint> &energy = chart.readings(1);
    const auto gap = std::find_if(energy.begin(), energy.end(), [](const ChartPoint &p) { return p.gap; });
    ASSERT_NE(gap, energy.end());
    EXPECT_EQ(gap->label, "6.3.2026 00:00:00");
    EXPECT_EQ(picture.pixel(viewPixel(chart, 1, *gap)), qRgb(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(picture.pixel(viewPixel(chart, 1, energy.front())), SeriesStyleOf(1).line.rgb());
}
