/*
 * Tests the printing helpers by sending a text table and a chart to PDF printers and checking each
 * PDF's size. When pdftoppm or pdftotext is installed, the PDF's pages are also rendered to count
 * the pages with ink, or turned into text to look for the last column. Printers that cannot write,
 * or have no output at all, must make both print calls return false with a message. The preview
 * form's labels, read-only fixed-pitch text, line round trip and its two closing actions are
 * checked, and first pages and the form are saved as screenshots.
 */
#include "viewer/print_preview.h"
#include "viewer/core/print_layout.h"
#include "support/qt_print.h"
#include "support/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace test_support;
using namespace viewer;

namespace {

// Returns a new printer that the caller owns; each test wraps it in a unique_ptr at once.
QPrinter *pdfPrinter(const QString &path)
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    return printer;
}

// Pages of a PDF that show something (not all white), through pdftoppm; -1 when the
// tool is missing. The first page is kept as a picture under the build folder.
int pdfPages(const QString &pdf, const QString &folder, const QString &picture)
{
    // An empty path means pdftoppm is not on PATH; the -1 lets each test skip its page count
    // instead of failing.
    const QString tool = QStandardPaths::findExecutable("pdftoppm");
    if (tool.isEmpty())
        return -1;
    QProcess process;
    // Renders every page at 30 dpi, which is enough to tell ink from a blank page, as PNG files
    // named from the prefix "page" in the temporary folder.
    process.start(tool, {"-png", "-r", "30", pdf, QDir(folder).filePath("page")});
    // The result of the wait is not checked, so a render that runs past 60 s leaves fewer pictures
    // and a lower count.
    process.waitForFinished(60000);
    int drawn = 0;
    const QStringList pages = QDir(folder).entryList({"page*.png"});
    if (!pages.isEmpty()) {
        const QString shots = ScreenshotFolder();
        QFile::remove(shots + "/" + picture);
        QFile::copy(QDir(folder).filePath(pages.first()), shots + "/" + picture);
    }
    for (const QString &name : pages) {
        const QImage image(QDir(folder).filePath(name));
        bool ink = false;
        // A page counts once any pixel's gray value is below 128, and the scan stops at that
        // pixel; an all-white page (gray 255) adds nothing.
        for (int y = 0; y < image.height() && !ink; ++y)
            for (int x = 0; x < image.width() && !ink; ++x)
                ink = qGray(image.pixel(x, y)) < 128;
        drawn += ink ? 1 : 0;
    }
    return drawn;
}

// A two-row grid with a non-ASCII title must give a PDF over 500 bytes whose title argument became
// the document name, on exactly one inked page.
TEST(PrintPreview, TablePrintsToANonEmptyPdf)
{
    QTemporaryDir dir;
    TextGrid grid;
    grid.rows = {{"Date", "Time", "Energie[kWh]"}, {"5.3.2019", "12:00:00", "12.5"}};
    const QString pdf = dir.filePath("table.pdf");
    std::unique_ptr<QPrinter> printer(pdfPrinter(pdf));
    QString error;
    ASSERT_TRUE(PrintPreviewText(BuildTablePreview(grid, "Měřič 1"), *printer, "Print preview", &error))
        << error.toStdString();
    EXPECT_EQ(printer->docName(), "Print preview");
    EXPECT_GT(QFileInfo(pdf).size(), 500);
    const int pages = pdfPages(pdf, dir.path(), "print_table_page.png");
    if (pages >= 0) {
        EXPECT_EQ(pages, 1);
    }
}

// The view is shown and events are processed before printing so that the chart has its laid-out
// geometry; the size and geometry taken then must be unchanged after PrintChartView.
TEST(PrintPreview, ChartPrintsToANonEmptyPdfAndKeepsItsSize)
{
    QTemporaryDir dir;
    auto *series = new QLineSeries;
    series->append(0, 1);
    series->append(1, 3);
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->createDefaultAxes();
    QChartView view(chart);
    view.resize(400, 300);
    const QString pdf = dir.filePath("chart.pdf");
    std::unique_ptr<QPrinter> printer(pdfPrinter(pdf));
    QString error;
    view.show();
    QApplication::processEvents();
    const QRectF geometry = chart->geometry();
    ASSERT_TRUE(PrintChartView(view, *printer, &error)) << error.toStdString();
    EXPECT_EQ(view.size(), QSize(400, 300));
    EXPECT_EQ(chart->geometry(), geometry);
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    const int pages = pdfPages(pdf, dir.path(), "print_chart_page.png");
    if (pages >= 0) {
        EXPECT_EQ(pages, 1);
    }
}

// The "missing" subfolder is never created inside the temporary folder, so the PDF cannot be
// written there.
TEST(PrintPreview, UnwritablePrinterIsReported)
{
    QTemporaryDir dir;
    std::unique_ptr<QPrinter> printer(pdfPrinter(dir.filePath("missing/table.pdf")));
    QString error;
    EXPECT_FALSE(PrintPreviewText({"x"}, *printer, "Print preview", &error));
    EXPECT_FALSE(error.isEmpty());
}

// Nine columns whose values are ten characters each; finding the ninth header and value in the
// extracted text shows that the table was not cut off at the page edge.
TEST(PrintPreview, NinePrintedColumnsAllReachThePaper)
{
    const QString tool = QStandardPaths::findExecutable("pdftotext");
    if (tool.isEmpty())
        GTEST_SKIP() << "pdftotext is missing";
    QTemporaryDir dir;
    TextGrid grid;
    QStringList header, values;
    for (int c = 1; c <= 9; ++c) {
        header << QStringLiteral("Column%1").arg(c);
        values << QStringLiteral("12345678.%1").arg(c);
    }
    grid.rows = {header, values};
    const QString pdf = dir.filePath("wide.pdf");
    std::unique_ptr<QPrinter> printer(pdfPrinter(pdf));
    ASSERT_TRUE(PrintPreviewText(BuildTablePreview(grid, "Wide"), *printer, "Print preview"));
    QProcess process;
    // With "-" as the output name, pdftotext writes to standard output, and -layout keeps the
    // columns on their lines.
    process.start(tool, {"-layout", pdf, "-"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(text.contains("Column9")) << text.toStdString();
    EXPECT_TRUE(text.contains("12345678.9")) << text.toStdString();
}

TEST(PrintPreview, PrinterWithoutAnOutputIsReported)
{
    // What a machine without any installed printer gives: a PDF printer without a file,
    // or a printer name no print system knows.
    QPrinter noFile(QPrinter::HighResolution);
    noFile.setOutputFormat(QPrinter::PdfFormat);
    noFile.setOutputFileName(QString());
    QPrinter unknown(QPrinter::HighResolution);
    unknown.setOutputFormat(QPrinter::NativeFormat);
    unknown.setPrinterName(QStringLiteral("quellmark-no-such-printer"));
    QChartView chart(new QChart);
    chart.resize(400, 300);
    for (QPrinter *printer : {&noFile, &unknown}) {
        if (printer->outputFormat() == QPrinter::NativeFormat && printer->isValid())
            continue;   // a print system that does know the name
        QString error;
        EXPECT_FALSE(PrintPreviewText({"x"}, *printer, "Print preview", &error));
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_FALSE(PrintChartView(chart, *printer, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// Each zero-delay timer fires only once exec has started its event loop, so triggering the action
// ends that exec with Accepted or Rejected; the same form is run twice.
TEST(PrintPreview, FormShowsTheLinesAndClosesWithItsButtons)
{
    TTiskF form;
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Náhled před tiskem"));
    EXPECT_EQ(form.Zrusit->text(), QString::fromUtf8("Zrušit"));
    EXPECT_EQ(form.Ok->text(), "Tisk");
    EXPECT_TRUE(form.R_Out->isReadOnly());
    EXPECT_TRUE(form.R_Out->font().fixedPitch() || QFontInfo(form.R_Out->font()).fixedPitch());
    // The lines must come back exactly, including a line of only a space and leading spaces.
    form.setLines({" ", "  Title", "a"});
    EXPECT_EQ(form.lines(), QStringList({" ", "  Title", "a"}));
    QTimer::singleShot(0, form.Ok, &QAction::trigger);
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    QTimer::singleShot(0, form.Zrusit, &QAction::trigger);
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    form.show();
    QApplication::processEvents();
    SaveScreenshot(form, "print_preview_form.png");
}

}  // namespace
