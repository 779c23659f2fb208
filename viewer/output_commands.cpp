/*
 * Runs the main window's exports and prints. Each export asks for a file name through the UI
 * services, hands the grid or model to an export function, and turns the result into message boxes
 * and a status-bar text. lastFolder is shared state: each export that gets a file name updates it,
 * and startFolder reads it for the next save dialog. Prints share one high-resolution printer and
 * one preview dialog, both created on first use. CmTiskOboje lets the user choose the printer
 * before it hands off to the table or chart print.
 */
#include "viewer/output_commands.h"
#include "common/folders.h"
#include "common/format_settings.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "viewer/core/export_files.h"
#include "viewer/core/html_export.h"
#include "viewer/core/print_layout.h"
#include "viewer/print_preview.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/tools_menu.h"
#include "viewer/core/xls_export.h"

#include <QFileInfo>
#include <QChartView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QtDebug>
#include <exception>

#include "viewer/names.h"

namespace viewer {

namespace {

// Each filter string alternates a label and its pattern, separated by '|'.
const char *const kXlsCaption = "Exportovat jako XLS ...";
const char *const kXlsFilter = "XLS soubory|*.xls|XLSX soubory|*.xlsx|Všechny soubory|*.*";
const char *const kHtmlCaption = "Exportovat jako HTML...";
const char *const kHtmlFilter = "HTML soubory (*.htm)|*.htm|Všechny soubory (*.*)|*.*";

// The single error box used by both the HTML and the spreadsheet exports, naming the file and the
// reason.
void showWriteFailure(const QString &fileName, const QString &reason)
{
    AppUi().messageBox(WriteFailureText(fileName, reason), Translate("Error"), UiServices::Ok, UiServices::Error);
}

}  // namespace

OutputCommands::OutputCommands(QWidget *dialogParent) : m_parent(dialogParent)
{
    // The dialog runs modally, and only the "Tisk" action (Return or Enter) accepts it, so Esc,
    // "Zrušit" or closing the window all count as cancel.
    runPreview = [](TTiskF &form) { return form.exec() == QDialog::Accepted; };
}

OutputCommands::~OutputCommands() = default;

QString OutputCommands::startFolder() const
{
    // A remembered folder is used only while it is still a directory. Otherwise the data folder's
    // path for an empty name is used.
    QString folder = !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir() ? lastFolder : DataFilePath(QString());
    // The trailing slash lets callers append a file name directly, so "/home/u/out" becomes
    // "/home/u/out/". An empty folder stays empty, and the dialog is then given the bare name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QPrinter &OutputCommands::printer()
{
    // The printer is kept after first use, so a printer chosen through CmTiskOboje stays in use
    // for the menu's later prints.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

TTiskF &OutputCommands::TiskF()
{
    // The dialog is created once, parented to the window, and reused for every table print.
    if (!m_preview)
        m_preview = std::make_unique<TTiskF>(m_parent);
    return *m_preview;
}

QString OutputCommands::finish(const ExportResult &result)
{
    // This runs before the failure check, so the next dialog reopens in the folder of a failed
    // attempt too.
    lastFolder = QFileInfo(result.fileName).absolutePath();
    if (!result.ok) {
        showWriteFailure(result.fileName, result.error);
        return QString();
    }
    // A cut table is only a warning, and the export still reports success.
    if (result.truncated)
        AppUi().messageBox(Translate("The table did not fit into the file format and was cut. The .xlsx format holds larger tables."),
                           Translate("Warning"), UiServices::Ok, UiServices::Warning);
    return Translate("File exported successfully.");
}

QString OutputCommands::mExportHtml(TextGrid &grid, const QString &title)
{
    const QString chosen = AppUi().saveFileName(QString::fromUtf8(kHtmlCaption),
                                                startFolder() + FileNameFromTitle(title),
                                                QString::fromUtf8(kHtmlFilter), QStringLiteral("htm"), true);
    if (chosen.isEmpty())
        return QString();
    // The decimal conversion changes the caller's grid before the file is written, even if the
    // write then fails.
    ConvertValueColumns(grid, AppFormat().DecimalSeparator);
    QString error;
    QString written;
    const bool ok = ExportGridToHtml(grid, chosen, &error, &written);
    // The folder comes from the name the exporter actually wrote, which may differ from the chosen
    // one.
    lastFolder = QFileInfo(written).absolutePath();
    if (!ok) {
        showWriteFailure(written, error);
        return QString();
    }
    return Translate("File exported successfully.");
}

QString OutputCommands::askSpreadsheetName(const QString &proposed)
{
    return AppUi().saveFileName(QString::fromUtf8(kXlsCaption), startFolder() + proposed,
                                QString::fromUtf8(kXlsFilter), QStringLiteral("xls"), true);
}

QString OutputCommands::CmExportXLS(const TextGrid &grid, const QString &title)
{
    const QString chosen = askSpreadsheetName(FileNameFromTitle(title));
    if (chosen.isEmpty())
        return QString();
    return finish(ExportGridToXls(grid, chosen));
}

QString OutputCommands::exportDays(StructureModel &model, const QDate &from, PassObserver *observer,
                                   const CancelFlag *cancel, DevicesExport kind)
{
    // No name is proposed, so the dialog opens on the start folder alone.
    const QString chosen = askSpreadsheetName(QString());
    if (chosen.isEmpty())
        return QString();
    const DevicesExportOutcome outcome = ExportDevicesOfDay(model, from, chosen, kind, observer, cancel);
    // A cancelled export leaves lastFolder unchanged and shows no message.
    if (outcome.cancelled)
        return QString();
    lastFolder = QFileInfo(outcome.fileName).absolutePath();
    // The status text is returned whether or not a warning or error box was shown.
    if (!outcome.message.isEmpty())
        AppUi().messageBox(outcome.message, outcome.warning ? Translate("Warning") : Translate("Error"), UiServices::Ok,
                           outcome.warning ? UiServices::Warning : UiServices::Error);
    return outcome.status;
}

QString OutputCommands::mExportDevXls(StructureModel &model, const QDate &from, PassObserver *observer,
                                      const CancelFlag *cancel)
{
    return exportDays(model, from, observer, cancel, DevicesExport::Devices);
}

QString OutputCommands::exportDeviceReport(DeviceReport report, StructureModel &model, const QDate &from,
                                           PassObserver *observer, const CancelFlag *cancel)
{
    // Report2 and Report3 map directly, and every other value maps to Report4.
    const DevicesExport kind = report == DeviceReport::Report2   ? DevicesExport::Report2
                               : report == DeviceReport::Report3 ? DevicesExport::Report3
                                                                 : DevicesExport::Report4;
    return exportDays(model, from, observer, cancel, kind);
}

QString OutputCommands::PrintedText(const QPrinter &printer)
{
    // PDF output, or a printer with no name, reports the output file. Otherwise the printer name
    // is reported. For example, a PDF job to "/tmp/a.pdf" gives "Pages sent to /tmp/a.pdf".
    QString where = printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty()
                        ? printer.outputFileName()
                        : printer.printerName();
    if (where.isEmpty())
        where = printer.printerName();
    return TranslateFormat("Pages sent to %s", where);
}

namespace {

// The menu's print commands print at once on the current printer. A machine without any
// installed printer cannot, but the print button's dialog offers a PDF file: say where.
void showPrintFailure(const QPrinter &printer, const QString &error)
{
    // The hint about printing to PDF appears only when the printer cannot take the job and no
    // printer is installed. Any other failure shows the printer's own reason.
    const bool noPrinter = !PrinterReady(printer) && QPrinterInfo::availablePrinters().isEmpty();
    const QString text =
        noPrinter ? TranslateFormat("No printer is installed. Choose %s and there \"Print to File (PDF)\" to print into a PDF file.",
                                    TranslateEllipsis("Print"))
                  : TranslateFormat("Printing failed: %s", error);
    AppUi().messageBox(text, Translate("Error"), UiServices::Ok, UiServices::Error);
}

}  // namespace

QString OutputCommands::CmTisk(const TextGrid &grid, const QString &title)
{
    QStringList lines;
    try {
        lines = BuildTablePreview(grid, title);
    } catch (const std::exception &e) {
        // The preview still opens with what was built, but the user learns it is short.
        qWarning() << "Print preview:" << e.what();
        AppUi().messageBox(TranslateFormat("The print preview is incomplete: %s", QString::fromLocal8Bit(e.what())),
                           Translate("Error"), UiServices::Ok, UiServices::Error);
    }
    // The reused dialog's text is replaced, so nothing from an earlier print remains.
    TTiskF &form = TiskF();
    form.setLines(lines);
    if (!runPreview(form))
        return QString();
    QString error;
    // The printed text is read back from the dialog and split on newlines, so it is exactly what
    // the user saw.
    if (!PrintPreviewText(form.lines(), printer(), Translate("Print preview"), &error)) {
        showPrintFailure(printer(), error);
        return QString();
    }
    return PrintedText(printer());
}

QString OutputCommands::CmTiskGrafu1(QChartView &chart)
{
    QString error;
    if (!PrintChartView(chart, printer(), &error)) {
        showPrintFailure(printer(), error);
        return QString();
    }
    return PrintedText(printer());
}

QString OutputCommands::CmTiskOboje(bool tablePageShown, const TextGrid &grid, const QString &title,
                                    QChartView &chart)
{
    // A cancelled printer choice prints nothing. An accepted one changes the shared printer for
    // later prints.
    if (!AppUi().choosePrinter(printer()))
        return QString();
    return tablePageShown ? CmTisk(grid, title) : CmTiskGrafu1(chart);
}

} // namespace viewer
