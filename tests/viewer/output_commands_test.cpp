// The output commands as the window runs them: dialogs, messages and status texts around
// the exports, the prints and the tools.
#include "viewer/output_commands.h"
#include "common/folders.h"
#include "common/format_settings.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "viewer/core/sheet_reader.h"
#include "support/fast_clock.h"
#include "support/qt_print.h"
#include "support/scripted_ui.h"
#include "support/separator_scope.h"
#include "support/temp_data_folder.h"
#include "viewer/print_preview.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/tools_menu.h"
#include "viewer/core/viewer_test_files.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace test_support;
using namespace viewer;

using namespace viewer_test;

namespace {

// A header row and two value rows; the third column holds the same value once with a dot and once
// with a comma, so the exports and prints see both decimal forms.
TextGrid valueGrid()
{
    TextGrid grid;
    grid.rows = {{"Date", "Time", "Energie[kWh]"}, {"5.3.2019", "12:00:00", "1.5"}, {"6.3.2019", "12:00:00", "1,5"}};
    return grid;
}

TEST(OutputCommands, HtmlExportAsksInTheDataFolderAndReportsSuccess)
{
    TempDataFolder data;
    ScriptedUi ui;
    OutputCommands commands;
    TextGrid grid = valueGrid();
    // No save name is queued, so the dialog is cancelled and nothing is returned. The folder it
    // opened in is the data folder plus the trimmed title with spaces turned into underscores: "
    // Net 1 Device 2 " becomes "Net_1_Device_2".
    EXPECT_EQ(commands.mExportHtml(grid, "  Net 1 Device 2 "), "") << "cancelled";
    ASSERT_EQ(ui.dialogFolders.size(), 1);
    EXPECT_EQ(ui.dialogFolders[0], data.dataFolder() + "Net_1_Device_2");
    EXPECT_EQ(ui.dialogCaptions[0], "Exportovat jako HTML...");

    QTemporaryDir out;
    // The name has no extension; the check below expects ".htm" to be added.
    ui.saveNames << out.filePath("page");
    {
        // Only this export runs with ',' as the decimal separator; the scope restores the previous
        // one when the block ends.
        SeparatorScope comma(',');
        EXPECT_EQ(commands.mExportHtml(grid, "t"), "File exported successfully.");
    }
    // The grid is passed by reference, so after the export both value cells are expected as "1,5",
    // including the one that held "1.5".
    EXPECT_EQ(grid.cell(2, 1), "1,5") << "the shown grid keeps the system's form";
    EXPECT_EQ(grid.cell(2, 2), "1,5");
    EXPECT_TRUE(QFile::exists(out.filePath("page.htm")));
    EXPECT_TRUE(ui.shown.isEmpty());
    // After a save, the start folder is the folder of the chosen file with a trailing slash, and
    // the next dialog opens there with the new title appended.
    EXPECT_EQ(commands.startFolder(), out.path() + "/") << "the next dialog starts where this one ended";
    commands.mExportHtml(grid, "Next title");
    EXPECT_EQ(ui.dialogFolders.last(), out.path() + "/Next_title");
}

TEST(OutputCommands, FailedExportShowsWhyAndNoSuccess)
{
    TempDataFolder data;
    ScriptedUi ui;
    OutputCommands commands;
    TextGrid grid = valueGrid();
    QTemporaryDir out;
    // The "missing" subfolder is never created, so both writes fail; each queued name is used by
    // one export, in order.
    ui.saveNames << out.filePath("missing/page.htm") << out.filePath("missing/t.xls");
    EXPECT_EQ(commands.mExportHtml(grid, "t"), "");
    EXPECT_EQ(commands.CmExportXLS(grid, "t"), "");
    // One error message per failed export, and neither export returns the success text.
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_TRUE(ui.shown[0].text.startsWith("The file could not be written: " + out.filePath("missing/page.htm")))
        << ui.shown[0].text.toStdString();
    EXPECT_EQ(ui.shown[0].caption, "Error");
    EXPECT_TRUE(ui.shown[1].text.contains("t.xls"));
}

TEST(OutputCommands, SpreadsheetExportsTheTableAndWarnsWhenCut)
{
    TempDataFolder data;
    ScriptedUi ui;
    OutputCommands commands;
    QTemporaryDir out;
    // Without an extension the file is saved as ".xls", although the dialog also offers "*.xlsx".
    ui.saveNames << out.filePath("table");
    EXPECT_EQ(commands.CmExportXLS(valueGrid(), "Alpha"), "File exported successfully.");
    EXPECT_EQ(ui.dialogFolders[0], data.dataFolder() + "Alpha");
    EXPECT_TRUE(ui.dialogFilters[0].contains("*.xlsx"));
    // The cell read back holds the number 1.5, not the text "1.5".
    EXPECT_EQ(ReadXlsFile(out.filePath("table.xls")).at(1, 2).number, 1.5);

    TextGrid wide;
    wide.rows << QStringList();
    // One row of 300 cells. The export still reports success but shows exactly one Warning that
    // names ".xlsx".
    for (int c = 0; c < 300; ++c)
        wide.rows[0] << "x";
    ui.saveNames << out.filePath("wide.xls");
    EXPECT_EQ(commands.CmExportXLS(wide, "w"), "File exported successfully.");
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].caption, "Warning");
    EXPECT_TRUE(ui.shown[0].text.contains(".xlsx"));
}

TEST(OutputCommands, DeviceExportsReadTheFromDayAndReportFailures)
{
    FastClock clock;   // the open retries wait without waiting
    TempDataFolder data;
    ScriptedUi ui;
    RecordFolder folder;
    // Alpha reads on 5.3.2019 and Beta on 6.3.2019, so each device has a reading on a different
    // day.
    const QString path = folder.write(crlf(std::vector<std::string>{
        stationLine("00100101", "12.5", "5.3.2019", "10:00:00", "Energie", "kWh", "N", "Alpha"),
        stationLine("00100201", "7", "6.3.2019", "10:00:00", "Energie", "kWh", "N", "Beta")}));
    StructureModel model;
    ASSERT_EQ(model.LoadStructure(path).outcome, StructureResult::Loaded);
    OutputCommands commands;
    QTemporaryDir out;
    EXPECT_EQ(commands.mExportDevXls(model, QDate(2019, 3, 5)), "") << "cancelled";
    // Two names are queued, used in turn by the device sheet export and then the Report2 export.
    ui.saveNames << out.filePath("devices") << out.filePath("report.xlsx");
    EXPECT_EQ(commands.mExportDevXls(model, QDate(2019, 3, 5)), "File exported successfully.");
    EXPECT_EQ(ReadXlsFile(out.filePath("devices.xls")).at(1, 0).text, "Alpha");
    EXPECT_EQ(commands.exportDeviceReport(DeviceReport::Report2, model, QDate(2019, 3, 5)),
              "File exported successfully.");
    EXPECT_TRUE(XlsxPart(out.filePath("report.xlsx"), "xl/sharedStrings.xml").contains("Beta"));

    // A line of the day that cannot be read: the rest is written, the line is named in
    // a warning and in the status bar.
    std::string bytes = crlf(std::vector<std::string>{
        stationLine("00100101", "12.5", "5.3.2019", "10:00:00", "Energie", "kWh", "N", "Alpha"),
        stationLine("00100201", "7", "5.3.2019", "10:00:00", "Energie", "kWh", "N", "Beta"),
        stationLine("00100201", "8", "5.3.2019", "11:00:00", "Energie", "kWh", "N", "Beta")});
    // "5.3.2019" is 8 characters, so the replace swaps exactly the date of the third line for a
    // date that cannot be read, while its time and value stay.
    bytes.replace(bytes.find("5.3.2019\t11"), 8, "45.45.19");
    folder.write(bytes);
    ui.saveNames << out.filePath("damaged.xls");
    // The returned status text joins the success message, the count of unread lines and the first
    // reason on one line; the warning dialog below gives the same parts on separate lines.
    EXPECT_EQ(commands.mExportDevXls(model, QDate(2019, 3, 5)),
              "File exported successfully.  1 line(s) could not be read: Line 3: The date is not valid");
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].caption, "Warning");
    EXPECT_EQ(ui.shown[0].text, "File exported successfully.\nLines that could not be read are left out: 1\n"
                                "Line 3: The date is not valid");
    const ReadSheet sheet = ReadXlsFile(out.filePath("damaged.xls"));
    EXPECT_EQ(sheet.at(5, 0).text, "Beta");
    EXPECT_EQ(sheet.at(7, 2).number, 7);
    // No cell is expected where the unread third line would have been written.
    EXPECT_TRUE(sheet.at(8, 0).text.isEmpty()) << "the damaged reading is left out";
    ui.shown.clear();

    // Nothing written says so in the status bar instead of keeping the last text.
    QFile::remove(path);
    // A save name is queued, but the data file is gone, so the export returns "Nothing was
    // exported" with the reason, shows an Error, and creates no output file.
    ui.saveNames << out.filePath("gone.xls");
    EXPECT_EQ(commands.mExportDevXls(model, QDate(2019, 3, 5)), "Nothing was exported: Cannot open file");
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].caption, "Error");
    EXPECT_FALSE(QFile::exists(out.filePath("gone.xls")));
}

TEST(OutputCommands, TablePrintGoesThroughThePreview)
{
    ScriptedUi ui;
    QTemporaryDir out;
    OutputCommands commands;
    // Printing goes into a PDF file, so the test needs no real printer.
    commands.printer().setOutputFormat(QPrinter::PdfFormat);
    commands.printer().setOutputFileName(out.filePath("table.pdf"));
    QStringList previewed;
    bool answer = false;
    // The preview is replaced by a function that records the form's lines and returns the test's
    // answer: false acts as cancel, true as print.
    commands.runPreview = [&](TTiskF &form) {
        previewed = form.lines();
        return answer;
    };
    commands.CmTisk(valueGrid(), "Alpha");
    // The form has ten lines; line index 4 is the title indented by two spaces.
    EXPECT_EQ(previewed.size(), 10);
    EXPECT_EQ(previewed[4], "  Alpha");
    EXPECT_FALSE(QFile::exists(out.filePath("table.pdf"))) << "cancel prints nothing";
    answer = true;
    commands.CmTisk(valueGrid(), "Alpha");
    // More than 500 bytes means a page was actually written.
    EXPECT_GT(QFileInfo(out.filePath("table.pdf")).size(), 500);
    EXPECT_EQ(commands.printer().docName(), "Print preview");
    EXPECT_TRUE(ui.shown.isEmpty());

    // The folder does not exist, so printing fails and exactly one message starting "Printing
    // failed: " is shown.
    commands.printer().setOutputFileName(out.filePath("missing/table.pdf"));
    commands.CmTisk(valueGrid(), "Alpha");
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_TRUE(ui.shown[0].text.startsWith("Printing failed: "));
}

TEST(OutputCommands, PrintingWithoutAnyPrinterPointsToThePrintButtonsPdfFile)
{
    // The advice is only shown when no printer is installed, so the test runs only on such
    // machines.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    ScriptedUi ui;
    OutputCommands commands;
    // The preview always agrees, so only the missing printer stops the print.
    commands.runPreview = [](TTiskF &) { return true; };
    QChartView chart(new QChart);
    chart.resize(300, 200);
    const QString advice = QStringLiteral(
        "No printer is installed. Choose Print... and there \"Print to File (PDF)\" to print into a PDF file.");
    // The chart print and the table print both return an empty text and show the same advice.
    EXPECT_TRUE(commands.CmTiskGrafu1(chart).isEmpty());
    EXPECT_TRUE(commands.CmTisk(valueGrid(), "Alpha").isEmpty());
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown[0].text, advice);
    EXPECT_EQ(ui.shown[1].text, advice);

    // In Czech the button's own caption is named.
    LoadLanguageTable();
    CurrentLanguage = 1;
    LoadMessages();
    commands.CmTiskGrafu1(chart);
    CurrentLanguage = 0;
    LoadMessages();
    ASSERT_EQ(ui.shown.size(), 3);
    EXPECT_TRUE(ui.shown[2].text.contains(QString::fromUtf8("Zvolte Tisk... a v něm \"Print to File (PDF)\"")))
        << ui.shown[2].text.toUtf8().constData();
}

TEST(OutputCommands, PrintButtonAsksForThePrinterThenPrintsThePageShown)
{
    ScriptedUi ui;
    QTemporaryDir out;
    OutputCommands commands;
    commands.printer().setOutputFormat(QPrinter::PdfFormat);
    int previews = 0;
    commands.runPreview = [&](TTiskF &) { ++previews; return false; };
    QChartView chart(new QChart);
    chart.resize(300, 200);

    // Only one answer is queued: the first printer dialog is cancelled, and later dialogs are
    // expected to go on.
    ui.printerAnswers << false;
    commands.printer().setOutputFileName(out.filePath("none.pdf"));
    // With the dialog cancelled, no preview is shown and nothing is printed.
    commands.CmTiskOboje(true, valueGrid(), "t", chart);
    EXPECT_EQ(previews, 0);
    // The dialog is accepted this time, so the preview runs, but it returns false, so none.pdf is
    // still not written.
    commands.CmTiskOboje(true, valueGrid(), "t", chart);
    EXPECT_EQ(previews, 1);
    commands.printer().setOutputFileName(out.filePath("chart.pdf"));
    // With false, the chart is printed straight into chart.pdf and the preview count stays at one.
    commands.CmTiskOboje(false, valueGrid(), "t", chart);
    EXPECT_EQ(previews, 1);
    EXPECT_GT(QFileInfo(out.filePath("chart.pdf")).size(), 500);
    // Each of the three calls opened the printer dialog first.
    EXPECT_EQ(ui.printerDialogs, 3);
    EXPECT_FALSE(QFile::exists(out.filePath("none.pdf")));
}

}  // namespace
