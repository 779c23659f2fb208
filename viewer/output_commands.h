// The viewer's output commands as the main window runs them: the six exports of the
// Tools menu, the table and chart prints with the preview `TTiskF`, and a tool's start.
// Dialogs and messages go through the UI services; the window passes in what it shows.
#pragma once
#include "viewer/core/device_export.h"
#include "viewer/core/text_grid.h"
#include <QDate>
#include <QString>
#include <functional>
#include <memory>

#include "viewer/names.h"

class QChartView;
class QPrinter;
class QWidget;

namespace viewer_core {
class CancelFlag;
class PassObserver;
class StructureModel;
class ToolsMenu;
}

namespace viewer {

class TTiskF;

class OutputCommands {
public:
    explicit OutputCommands(QWidget *dialogParent = nullptr);
    ~OutputCommands();

    // Save dialogs start in the last folder used, else in the data folder (the program's
    // folder is not writable once installed); the folder ends with "/".
    QString startFolder() const;
    QString lastFolder;

    // Each export returns the status-bar text to show: "File exported successfully."
    // after a checked save, else empty (cancelled, or failed with a message box). The
    // exports over every device also say when nothing was exported, and which lines of
    // the day could not be read.
    // The HTML export turns every value column of the grid into the system's decimal
    // form first; the window shows the changed grid.
    QString mExportHtml(TextGrid &grid, const QString &title);
    QString CmExportXLS(const TextGrid &grid, const QString &title);
    QString mExportDevXls(StructureModel &model, const QDate &from, PassObserver *observer = nullptr,
                          const CancelFlag *cancel = nullptr);
    QString exportDeviceReport(DeviceReport report, StructureModel &model, const QDate &from,
                               PassObserver *observer = nullptr, const CancelFlag *cancel = nullptr);

    // The printer the prints use (the current printer; the print button lets the user
    // choose it first).
    QPrinter &printer();
    TTiskF &TiskF();
    // Shows the preview; true when the user chose "Tisk". Tests replace it.
    std::function<bool(TTiskF &)> runPreview;

    // The prints return the status-bar text that says where the pages went (the printer's
    // name or the PDF file), or empty when nothing was printed.
    // The table through the preview (Cancel prints nothing).
    QString CmTisk(const TextGrid &grid, const QString &title);
    // The chart at the page's proportions.
    QString CmTiskGrafu1(QChartView &chart);
    // The printer choice first; then the table or the chart, by the page shown.
    QString CmTiskOboje(bool tablePageShown, const TextGrid &grid, const QString &title,
                        QChartView &chart);
    // "Pages sent to NAME": the PDF file or the printer the pages went to.
    static QString PrintedText(const QPrinter &printer);

private:
    QString askSpreadsheetName(const QString &proposed);
    QString finish(const ExportResult &result);
    QString exportDays(StructureModel &model, const QDate &from, PassObserver *observer, const CancelFlag *cancel,
                       DevicesExport kind);

    QWidget *m_parent = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<TTiskF> m_preview;
};

} // namespace viewer
