// The print preview `TTiskF` of the viewer's table print, and the printing of its text
// and of the chart on a Qt printer (a real one or a PDF file).
#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

#include "viewer/names.h"

class QAction;
class QChartView;
class QPlainTextEdit;
class QPrinter;
class QToolBar;

namespace viewer {

// A printer that can take a job: a PDF printer needs a file name, any other an installed
// printer.
bool PrinterReady(const QPrinter &printer);

// The width a printed text line may take on the printer's page, in printer pixels.
qreal PreviewPrintableWidth(const QPrinter &printer);
// Prints the lines in a fixed-pitch font, page after page, with the document title
// (the print job's name). False, with the reason, when the printer failed.
bool PrintPreviewText(const QStringList &lines, QPrinter &printer, const QString &documentTitle,
                      QString *error = nullptr);

// Prints the chart at the page's proportions inside margins of 7 % of the page on each
// side, whether its page is shown or not. False, with the reason, when the printer failed.
bool PrintChartView(QChartView &view, QPrinter &printer, QString *error = nullptr);

class TTiskF : public QDialog {
    Q_OBJECT
public:
    explicit TTiskF(QWidget *parent = nullptr);

    QToolBar *ToolBar1 = nullptr;
    QAction *Zrusit = nullptr;   // "Zrušit": closes with Cancel (also Esc)
    QAction *Ok = nullptr;       // "Tisk": closes with OK
    QPlainTextEdit *R_Out = nullptr;

    void setLines(const QStringList &lines);
    QStringList lines() const;
};

} // namespace viewer
