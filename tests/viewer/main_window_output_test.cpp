// The viewer window's output commands: where the menu items and the print button sit, and
// that each handler reaches its command with what the window shows.
#include "viewer/main_window.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "viewer/core/sheet_reader.h"
#include "viewer/core/grid_model.h"
#include "viewer/output_commands.h"
#include "viewer/print_preview.h"
#include "viewer/core/tree_model.h"
#include "common/backup_util.h"
#include "support/fake_archiver.h"
#include "support/hang_guard.h"
#include "viewer_fixture.h"

#include <QAction>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace test_support;
using namespace viewer;

using namespace viewer_test;

namespace {

// Each test gets a fresh data folder for records.csv and Corvelle.ini, a separate temporary folder
// for tool scripts and their output, and a ScriptedUi whose queued names and inputs answer the
// window's dialogs and whose lists record the boxes and captions shown.
class ViewerOutputWindow : public ::testing::Test {
protected:
    // Every test starts in language 0, so the English texts the expectations compare against
    // apply.
    void SetUp() override { CurrentLanguage = 0; }

    // An empty settings argument writes no Corvelle.ini, and the window starts on whatever the
    // folder holds.
    std::unique_ptr<TMainF> open(const QByteArray &settings = QByteArray())
    {
        if (!settings.isEmpty())
            writeFile(folder.path("Corvelle.ini"), settings);
        writeFile(folder.path("records.csv"), recordFile({3, 2}));
        // The record file is passed as the command-line argument, so the window loads it on its
        // own after it is shown.
        auto window = std::make_unique<TMainF>(QStringList{folder.path("records.csv")});
        window->show();
        // Up to 50 rounds of running events and waiting for the pass, stopping as soon as the tree
        // has nodes; if the file never loads, this returns with an empty tree and the tests fail
        // on their own checks.
        for (int i = 0; i < 50 && window->treeModel().nodeCount() == 0; ++i) {
            QCoreApplication::processEvents();
            window->waitForPass();
        }
        return window;
    }

    // Acts like a click in the tree: it sets the current node, calls the selection handler
    // directly and waits for its pass, so the grid and the chart are filled when it returns.
    static void click(TMainF &window, const QModelIndex &index)
    {
        window.Tree1->setCurrentIndex(index);
        window.CmVyberVelicinu();
        window.waitForPass();
    }

    // Separators become "-" so that the expected lists also show where each separator sits; other
    // actions are named by objectName.
    static QStringList names(const QList<QAction *> &actions)
    {
        QStringList out;
        for (QAction *a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return out;
    }

    // Lets the window run until its tool has ended (at most 10 s).
    static void waitForTool(TMainF &window)
    {
        QElapsedTimer waited;
        waited.start();
        // Events run in slices of 20 ms while the tool runs; after 10000 ms the loop gives up and
        // the caller's checks decide.
        while (window.toolRunning() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The reload that follows it.
        QCoreApplication::processEvents();
        // Without this wait, a Refresh reload could still be running when the test reads the tree.
        window.waitForPass();
    }

    // A tool that writes its arguments, one per line, into args.txt beside itself.
    QString argvTool()
    {
        // The name holds a space, so the tool only runs if its link is started as one path.
        const QString path = tools.filePath("arg tool");
        // Each argument lands on its own line, so an argument that holds spaces still shows as a
        // single line.
        writeFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
        // Without the owner's execute bit the window could not start the script.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    TempDataFolder folder;
    QTemporaryDir tools;
    ScriptedUi ui;
};

}  // namespace

TEST_F(ViewerOutputWindow, MenusAndPrintButtonSitWhereTheFormHasThem)
{
    auto w = open();
    // The separator sits between the print items and mExit.
    EXPECT_EQ(names(w->mFile->actions()), QStringList({"mOpen", "mPrintChart", "mPrintTable", "-", "mExit"}));
    const QStringList tools = names(w->mTools->actions());
    // The first seven Tools entries are fixed; the ten tool slots follow them, from index 7 to the
    // end.
    EXPECT_EQ(tools.mid(0, 7), QStringList({"menuImportNamesFromTallymere", "mExportHtml", "mExportXls", "mExportDevXls",
                                            "menuExportDevices2toXls", "menuExportDevices3toXls",
                                            "menuExportDevices4toXls"}));
    EXPECT_EQ(tools[7], "menuTool1");
    EXPECT_EQ(tools.last(), "menuTool10");
    // With no settings file, no tool is configured, so every tool slot stays hidden.
    for (QAction *item : w->menuTool)
        EXPECT_FALSE(item->isVisible());
    EXPECT_EQ(w->MainMenu1->actions().last()->menu(), w->menuBackupAndRestore);
    EXPECT_EQ(names(w->menuBackupAndRestore->actions()),
              QStringList({"menuBackupConfiguration", "menuRestoreConfiguration"}));
    // The second toolbar action is the one whose widget is the print button.
    EXPECT_EQ(w->ToolBar1->widgetForAction(w->ToolBar1->actions()[1]), w->diaPrint);
    EXPECT_EQ(w->mPrintTable->text(), "Print table...");
    EXPECT_EQ(w->menuExportDevices4toXls->text(), "Export devices 4 to xls...");
    EXPECT_EQ(w->diaPrint->text(), "Print...");
    // The menu is opened and painted before the screenshot, then hidden so that it does not stay
    // up for later checks.
    w->mTools->popup(w->mapToGlobal(QPoint(200, 20)));
    QCoreApplication::processEvents();
    SaveScreenshot(*w->mTools, "viewer_tools_menu.png");
    w->mTools->hide();
}

TEST_F(ViewerOutputWindow, ExportsWriteWhatTheWindowShows)
{
    auto w = open();
    QTemporaryDir out;
    click(*w, w->treeModel().deviceIndex(0));
    // One save name is queued for each of the four exports below, in the order they ask for it.
    ui.saveNames << out.filePath("page") << out.filePath("table.xls") << out.filePath("devices.xls")
                 << out.filePath("report.xls");
    w->mExportHtml->trigger();
    // The name was given without an extension, and the HTML export added ".htm".
    EXPECT_TRUE(QFile::exists(out.filePath("page.htm")));
    EXPECT_EQ(w->statusText(), "File exported successfully.");
    EXPECT_EQ(ui.dialogCaptions.last(), "Exportovat jako HTML...");

    // Clearing the status means the next check shows that mExportXls set it afresh.
    w->StatusText->clear();
    w->mExportXls->trigger();
    // at(row, column): row 0 holds the headers, so (0, 2) is the first variable's column and (1,
    // 0) is the first reading's date.
    ReadSheet sheet = ReadXlsFile(out.filePath("table.xls"));
    EXPECT_EQ(sheet.at(0, 2).text, "V1[u]");
    EXPECT_EQ(sheet.at(1, 0).text, "1.3.2020");
    EXPECT_EQ(w->statusText(), "File exported successfully.");

    // With the filter starting at 2.3.2020, the device exports begin at that day, as rows (3, 0)
    // and (1, 2) show.
    w->DatumOd->setDate(QDate(2020, 3, 2));
    w->mExportDevXls->trigger();
    sheet = ReadXlsFile(out.filePath("devices.xls"));
    EXPECT_EQ(sheet.at(1, 0).text, "Meter 1");
    EXPECT_EQ(sheet.at(3, 0).text, "2.3.2020");
    w->menuExportDevices4toXls->trigger();
    sheet = ReadXlsFile(out.filePath("report.xls"));
    // The report's headers are Czech even while the window is in English.
    EXPECT_EQ(sheet.at(0, 1).text, QString::fromUtf8("Sériové číslo"));
    EXPECT_EQ(sheet.at(1, 0).text, "Meter 1");
    EXPECT_EQ(sheet.at(1, 1).text, "10001001");
    // "Datum" and "Čas" are filled in English too, where the grid says "Date" and "Time".
    EXPECT_EQ(sheet.at(1, 2).text, "2.3.2020");
    EXPECT_EQ(sheet.at(1, 3).text, "06:00:00");
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(ViewerOutputWindow, PrintButtonPrintsThePageShown)
{
    auto w = open();
    QTemporaryDir out;
    click(*w, w->treeModel().variableIndex(0));
    // Printing goes to a PDF file instead of a printer; a file over 500 bytes shows that pages
    // were written.
    w->output().printer().setOutputFormat(QPrinter::PdfFormat);
    w->output().printer().setOutputFileName(out.filePath("table.pdf"));
    QStringList previewed;
    // The preview is replaced by a capture of the form's lines, and returning true lets the print
    // go ahead.
    w->output().runPreview = [&](TTiskF &form) {
        previewed = form.lines();
        return true;
    };
    // On the table page the button prints the table through the preview, whose fifth line is the
    // title indented by two spaces.
    w->PageControl1->setCurrentWidget(w->TabSheet1);
    w->diaPrint->click();
    ASSERT_GE(previewed.size(), 8);
    EXPECT_EQ(previewed[4], "  " + w->PanelNadpis->text());
    EXPECT_GT(QFileInfo(out.filePath("table.pdf")).size(), 500);
    EXPECT_EQ(w->statusText(), "Pages sent to " + out.filePath("table.pdf"));

    previewed.clear();
    w->output().printer().setOutputFileName(out.filePath("chart.pdf"));
    // Index 1 is the chart page: the button prints the chart with no preview, so nothing is
    // captured.
    w->PageControl1->setCurrentIndex(1);
    w->diaPrint->click();
    EXPECT_TRUE(previewed.isEmpty());
    EXPECT_GT(QFileInfo(out.filePath("chart.pdf")).size(), 500);
    // Each of the two button clicks opened the printer dialog once.
    EXPECT_EQ(ui.printerDialogs, 2);

    // The menu item prints the chart without asking, also while the table page is shown.
    w->PageControl1->setCurrentWidget(w->TabSheet1);
    w->output().printer().setOutputFileName(out.filePath("menu-chart.pdf"));
    w->mPrintChart->trigger();
    EXPECT_GT(QFileInfo(out.filePath("menu-chart.pdf")).size(), 500);
    EXPECT_EQ(w->statusText(), "Pages sent to " + out.filePath("menu-chart.pdf"));
    // The count is still 2, so mPrintChart printed without the dialog.
    EXPECT_EQ(ui.printerDialogs, 2);
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(ViewerOutputWindow, ToolsComeFromTheSettingsAndGetTheirArguments)
{
    const QString tool = argvTool();
    // Tools1 gets the filter dates and the quoted data file as parameters; only Tools1 and Tools2
    // exist, so slot 2 stays hidden.
    auto w = open("[Tools1]\nName=Rowlook\nLink=" + tool.toUtf8()
                  + "\nParam=$date1 $date2 \"$filename\"\n[Tools2]\nName=Second\nLink=/bin/true\n");
    EXPECT_TRUE(w->menuTool[0]->isVisible());
    // The menu text is the configured Name followed by "...".
    EXPECT_EQ(w->menuTool[0]->text(), "Rowlook...");
    EXPECT_TRUE(w->menuTool[1]->isVisible());
    EXPECT_FALSE(w->menuTool[2]->isVisible());
    w->DatumOd->setDate(QDate(2020, 3, 1));
    w->DatumDo->setDate(QDate(2020, 3, 2));
    w->menuTool[0]->trigger();
    waitForTool(*w);
    // The dates arrive as d.M.yyyy, 1.3.2020 and 2.3.2020, and the quoted $filename arrives as one
    // argument holding the full path of records.csv.
    EXPECT_EQ(QString::fromUtf8(readFile(tools.filePath("args.txt"))),
              "1.3.2020\n2.3.2020\n" + folder.path("records.csv") + "\n");
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_EQ(w->statusText(), "Tool Rowlook has ended");
}

// A tool that cannot be started is named as configured with the reason; one with Refresh
// still reloads the data.
TEST_F(ViewerOutputWindow, ToolThatCannotStartSaysSoAndStillRefreshes)
{
    // Records/File names the file that Refresh reloads; Tools1 links a program that does not
    // exist, and Tools2 links a folder.
    auto w = open("[Records]\nFile=" + folder.path("records.csv").toUtf8()
                  + "\n[Tools1]\nName=Missing\nLink=no-such-program\nRefresh=1\n"
                    "[Tools2]\nName=Folder\nLink=/tmp\n");
    const int nodes = w->treeModel().nodeCount();
    // The rewritten file holds a smaller tree, so a lower node count after the trigger proves that
    // a reload happened.
    writeFile(folder.path("records.csv"), recordFile({1}, 1, 1, false));
    w->menuTool[0]->trigger();
    w->waitForPass();
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "The tool cannot be started: no-such-program: not found");
    EXPECT_EQ(ui.shown[0].caption, "Error");
    // The tool failed to start, yet Refresh still reloaded.
    EXPECT_LT(w->treeModel().nodeCount(), nodes) << "the reload of Refresh";
    w->menuTool[1]->trigger();
    ASSERT_EQ(ui.shown.size(), 2);
    // A folder is refused as well, with its own reason, and afterwards no tool counts as running
    // and the Tools menu is enabled again.
    EXPECT_EQ(ui.shown[1].text, "The tool cannot be started: /tmp: is a folder");
    EXPECT_FALSE(w->toolRunning());
    EXPECT_TRUE(w->mTools->menuAction()->isEnabled());
}

// A tool that takes its time (one that stays open, like Rowlook) leaves the window
// answering: it repaints and its menus open, only the Tools menu waits, and the status bar
// says which tool runs. "Refresh" reloads once the tool has ended, and Exit leaves a
// running tool running.
TEST_F(ViewerOutputWindow, ASleepingToolLeavesTheWindowAnswering)
{
    const QString sleeper = tools.filePath("sleeper");
    // The tool rewrites the data file just before it ends: one device on one net.
    writeFile(sleeper, "#!/bin/sh\nsleep \"$1\"\ncp '" + tools.filePath("next.csv").toUtf8() + "' '"
                           + folder.path("records.csv").toUtf8() + "'\n");
    // Read and execute only: the script never needs to write itself.
    QFile::setPermissions(sleeper, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    writeFile(tools.filePath("next.csv"), recordFile({1}, 1, 1, false));
    // Sleeper runs for 1.5 s and then refreshes; Long sleeps for 600 s and is only used to test
    // Exit.
    auto w = open("[Records]\nFile=" + folder.path("records.csv").toUtf8() + "\n[Tools1]\nName=Sleeper\nLink="
                  + sleeper.toUtf8() + "\nParam=1.5\nRefresh=1\n[Tools2]\nName=Long\nLink=" + sleeper.toUtf8()
                  + "\nParam=600\n");
    const int nodes = w->treeModel().nodeCount();
    QElapsedTimer took;
    took.start();
    w->menuTool[0]->trigger();
    // The trigger returned in under a second, although the tool sleeps for 1.5 s, so the window
    // did not wait for it.
    EXPECT_LT(took.elapsed(), 1000) << "the menu command returns at once";
    EXPECT_TRUE(w->toolRunning());
    EXPECT_EQ(w->toolStatusText(), "Tool Sleeper is running");
    // While a tool runs, the Tools menu and the other tool entries are off, so a second tool
    // cannot start.
    EXPECT_FALSE(w->mTools->menuAction()->isEnabled());
    EXPECT_FALSE(w->menuTool[1]->isEnabled());

    // The window paints and a menu opens while the tool runs.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    w->installEventFilter(&counter);
    w->update();
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    w->mFile->popup(w->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->mFile->isVisible());
    w->mFile->hide();
    // A tree click runs its pass normally while the tool is still running.
    click(*w, w->treeModel().variableIndex(0));
    EXPECT_GT(w->ShownRows, 0);
    EXPECT_FALSE(w->mTools->menuAction()->isEnabled()) << "a pass's end keeps the Tools menu off";
    EXPECT_TRUE(w->mFile->menuAction()->isEnabled());
    EXPECT_EQ(w->treeModel().nodeCount(), nodes) << "no reload before the tool has ended";
    EXPECT_EQ(w->toolStatusText(), "Tool Sleeper is running") << "the pass's status leaves the tool's panel";
    SaveScreenshot(*w, "viewer_tool_running.png");
    w->removeEventFilter(&counter);

    // This waits for the tool's end and for the reload its Refresh starts, which is what makes the
    // lower node count visible below.
    waitForTool(*w);
    EXPECT_FALSE(w->toolRunning());
    EXPECT_TRUE(w->mTools->menuAction()->isEnabled());
    EXPECT_EQ(w->toolStatusText(), QString());
    EXPECT_LT(w->treeModel().nodeCount(), nodes) << "Refresh reloaded the rewritten file";

    // Exit while a tool runs: the window closes and the tool goes on.
    w->menuTool[1]->trigger();
    ASSERT_TRUE(w->toolRunning());
    // The pid is taken before the window is destroyed, since the check below needs it afterwards.
    const pid_t pid = static_cast<pid_t>(w->toolPid());
    w->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    w.reset();
    // Signal 0 sends nothing; kill returns 0 only while the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the tool runs on after the viewer's window has gone";
    // The tool's process group: its sleep too, which holds the test's standard error.
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST_F(ViewerOutputWindow, RestoreReloadsSettingsAndTools)
{
    auto w = open("[Tools1]\nName=Old\nLink=/bin/true\n[Tools2]\nName=Gone\nLink=/bin/true\n");
    EXPECT_TRUE(w->menuTool[1]->isVisible());
    // A stand-in archiver: the archive (an INI text) is listed and unpacked as Corvelle.ini.
    FakeArchiver fake;
    // The unpack command copies the archive as Corvelle.ini into the output folder, so the
    // archive's INI text becomes the restored settings.
    fake.unpack = "cp \"$archive\" \"$out/Corvelle.ini\"";
    WriteFakeArchiver(tools.filePath("7zz"), tools.filePath("args.log"), fake);
    // Pointing the backup's search at the tools folder makes the window find the 7zz script
    // written there.
    w->Backup.SetSearchFolders({tools.path()});
    const QString archive = tools.filePath("saved.confd.zip");
    writeFile(archive, "[Tools1]\nName=New\nLink=/bin/true\n");
    ui.openNames << archive;
    w->menuRestoreConfiguration->trigger();
    w->waitForPass();
    // Three boxes are expected: the second reports success and the third names the missing data
    // file.
    ASSERT_EQ(ui.shown.size(), 3) << ui.shown.last().text.toStdString();
    EXPECT_EQ(ui.shown[1].text, "Restore was successful");
    EXPECT_EQ(w->menuTool[0]->text(), "New...");
    // The restored file has only Tools1, so slot 1 is hidden again.
    EXPECT_FALSE(w->menuTool[1]->isVisible()) << "a tool the restored file lacks leaves the menu";
    EXPECT_GT(w->treeModel().nodeCount(), 0);
    // The restored settings name the default data file, which this folder does not hold:
    // the open file stays, and the user is told once.
    const QString notFound = "The data file of the restored configuration was not found: " + folder.path("sumview.csv");
    EXPECT_EQ(ui.shown[2].text, notFound);
    EXPECT_EQ(w->statusText(), notFound);
    EXPECT_EQ(w->CurrentDataFile(), folder.path("records.csv"));
    // A later click adds no box, so the missing file was reported only once.
    click(*w, w->treeModel().variableIndex(0));
    EXPECT_GT(w->ShownRows, 0);
    EXPECT_EQ(ui.shown.size(), 3);

    // A restored file that names an existing data file loads it.
    writeFile(folder.path("other.csv"), recordFile({1}, 1, 1, false));
    // A relative File is looked up in the data folder, where other.csv now exists.
    writeFile(archive, "[Records]\nFile=other.csv\n");
    ui.openNames << archive;
    w->menuRestoreConfiguration->trigger();
    w->waitForPass();
    // The second restore adds two more boxes, five in all.
    EXPECT_EQ(ui.shown.size(), 5) << ui.shown.last().text.toStdString();
    EXPECT_EQ(ui.shown.last().text, "Restore was successful");
    EXPECT_EQ(w->CurrentDataFile(), folder.path("other.csv"));
    // other.csv holds one net, so the root has one child.
    EXPECT_EQ(w->treeModel().rowCount(w->treeModel().rootIndex()), 1);
}

// A named pipe picked as the archive is refused before 7-Zip starts (which would wait on it
// for ever with the window frozen); the settings file is not even written.
TEST_F(ViewerOutputWindow, ANamedPipeAsTheArchiveIsRefusedAtOnce)
{
    BackupUtil probe;
    // The test needs a real 7-Zip; without one it is skipped instead of failing.
    if (!probe.FindSevenZip(QString()))
        GTEST_SKIP() << "7-Zip is not installed";
    auto w = open("[Options]\nLanguage=0\n");
    const QString pipe = tools.filePath("pipe.confd.zip");
    // Opening a FIFO for reading blocks until a writer appears, which is the case being checked.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    const QByteArray settings = readFile(folder.path("Corvelle.ini"));
    w->DatumOd->setDate(QDate(2020, 3, 2));
    ui.openNames << pipe;
    // The restore must return within 20000 ms, so a hang fails the test instead of blocking it.
    ASSERT_TRUE(FinishesWithin(20000, {pipe}, [&]() { w->menuRestoreConfiguration->trigger(); }));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Restoration failed\nNot a regular file: " + pipe);
    EXPECT_EQ(ui.shown[0].icon, UiServices::Warning);
    // The settings file's bytes, read before the restore, must be unchanged.
    EXPECT_EQ(readFile(folder.path("Corvelle.ini")), settings) << "nothing written for a restore that did not go ahead";
    EXPECT_EQ(w->DatumOd->date(), QDate(2020, 3, 2)) << "the settings in use stay";
    EXPECT_TRUE(w->menuRestoreConfiguration->isEnabled());
}

TEST_F(ViewerOutputWindow, BackupHoldsTheWindowsCurrentSettings)
{
    auto w = open();
    // A stand-in archiver: "a" copies the source (Corvelle.ini) as the archive.
    WriteFakeArchiver(tools.filePath("7zz"), tools.filePath("args.log"), FakeArchiver());
    w->Backup.SetSearchFolders({tools.path()});
    // The date is set only in the window, so the archive holding 2.3.2020 shows that the backup
    // stores the window's current settings.
    w->DatumOd->setDate(QDate(2020, 3, 2));
    const QString archive = tools.filePath("saved.confd.zip");
    ui.saveNames << archive;
    w->menuBackupConfiguration->trigger();
    ASSERT_FALSE(ui.shown.isEmpty());
    EXPECT_EQ(ui.shown.last().text, "Backup was successful");
    IniFile saved(archive);
    EXPECT_EQ(saved.ReadString("Date", "From", ""), "2.3.2020");
}

TEST_F(ViewerOutputWindow, DeviceExportsTakeTheNamesOfRenamesMadeSinceTheLoad)
{
    auto w = open();
    QTemporaryDir out;
    w->Tree1->setCurrentIndex(w->treeModel().deviceIndex(0));
    // Each itemRenameClick takes the next queued input as the new name of the current node.
    ui.inputs << "Cellar";
    w->itemRenameClick();
    w->Tree1->setCurrentIndex(w->treeModel().variableIndex(0));
    ui.inputs << "Energie total";
    w->itemRenameClick();
    w->DatumOd->setDate(QDate(2020, 3, 2));
    // One save name for each of the two exports below, in order.
    ui.saveNames << out.filePath("devices.xls") << out.filePath("report.xls");
    w->mExportDevXls->trigger();
    ReadSheet sheet = ReadXlsFile(out.filePath("devices.xls"));
    EXPECT_EQ(sheet.at(1, 0).text, "Cellar");
    EXPECT_EQ(sheet.at(2, 2).text, "Energie total");
    w->menuExportDevices2toXls->trigger();
    sheet = ReadXlsFile(out.filePath("report.xls"));
    EXPECT_EQ(sheet.at(1, 0).text, "Cellar");
    EXPECT_TRUE(sheet.at(1, 4).isNumber) << "the renamed variable matches \"Energie\"";
    EXPECT_TRUE(ui.shown.isEmpty());
}
