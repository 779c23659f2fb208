#include "viewer/print_preview.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "viewer/names.h"

namespace viewer {

namespace {

QFont previewFont()
{
    // The preview's columns line up only in a font whose every glyph has one width. The
    // system's fixed font is not always one (fontconfig may offer a "mono" font that mixes
    // widths), so the first font that really is fixed-pitch is taken.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(11);
    if (QFontInfo(font).fixedPitch())
        return font;
    for (const char *family : {"Courier New", "DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS", "Courier"}) {
        QFont candidate(QString::fromLatin1(family));
        candidate.setStyleHint(QFont::TypeWriter);
        candidate.setPixelSize(11);
        if (QFontInfo(candidate).fixedPitch())
            return candidate;
    }
    return font;
}

QString printerError(const QPrinter &printer)
{
    return printer.outputFileName().isEmpty()
               ? QStringLiteral("printer error (%1)").arg(printer.printerName())
               : QStringLiteral("cannot write %1").arg(printer.outputFileName());
}

// Without this check a job for no printer fails inside the text document's own printing,
// which says nothing about it.
bool printerReady(const QPrinter &printer, QString *error)
{
    const bool ready = PrinterReady(printer);
    if (!ready && error)
        *error = QStringLiteral("no printer is available");
    return ready;
}

}  // namespace

bool PrinterReady(const QPrinter &printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat ? !printer.outputFileName().isEmpty() : printer.isValid();
}

qreal PreviewPrintableWidth(const QPrinter &printer)
{
    // QTextDocument::print keeps a margin of 2 cm on each side of the printable area.
    const int resolution = printer.resolution();
    const qreal page = printer.pageLayout().paintRectPixels(resolution).width();
    return page - 2 * (2 / 2.54) * resolution;
}

bool PrintPreviewText(const QStringList &lines, QPrinter &printer, const QString &documentTitle,
                      QString *error)
{
    if (!printerReady(printer, error))
        return false;
    printer.setDocName(documentTitle);
    QTextDocument document;
    QFont font = previewFont();
    font.setPointSize(9);   // on paper a point size, not the screen's pixels
    // Nine columns of 18 characters are wider than a portrait page at 9 points, and the
    // lines are not wrapped: the font shrinks until the widest line fits, so no column
    // is cut off at the page's edge.
    const qreal available = PreviewPrintableWidth(printer);
    qreal widest = 0;
    const QFontMetricsF metrics(font, &printer);
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    if (widest > available && available > 0)
        font.setPointSizeF(std::max(3.0, 9.0 * available / widest * 0.98));
    document.setDefaultFont(font);
    document.setPlainText(lines.join(QLatin1Char('\n')));
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error) {
        if (error)
            *error = printerError(printer);
        return false;
    }
    return true;
}

bool PrintChartView(QChartView &view, QPrinter &printer, QString *error)
{
    QChart *chart = view.chart();
    if (!printerReady(printer, error))
        return false;
    QPainter painter;
    if (!chart || !painter.begin(&printer)) {
        if (error)
            *error = printerError(printer);
        return false;
    }
    // The painter's origin is the printable area already.
    const QRectF page(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    const QRectF target = page.adjusted(page.width() * 0.07, page.height() * 0.07,
                                        -page.width() * 0.07, -page.height() * 0.07);
    // A chart draws at its own size and proportions: give it the page's for the print, at
    // a screen-like size so fonts and lines keep their weight. This works on a hidden page
    // too, where the view would not lay the chart out anew.
    const QRectF oldGeometry = chart->geometry();
    const qreal width = std::max<qreal>(oldGeometry.width(), 800);
    chart->setGeometry(QRectF(oldGeometry.topLeft(), QSizeF(width, width * target.height() / target.width())));
    if (chart->layout())
        chart->layout()->activate();
    chart->scene()->render(&painter, target, chart->geometry(), Qt::KeepAspectRatio);
    chart->setGeometry(oldGeometry);
    if (chart->layout())
        chart->layout()->activate();
    const bool ended = painter.end();
    if (!ended || printer.printerState() == QPrinter::Error) {
        if (error)
            *error = printerError(printer);
        return false;
    }
    return true;
}

TTiskF::TTiskF(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TiskF"));
    setWindowTitle(QStringLiteral("Náhled před tiskem"));
    resize(632, 446);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(this);
    Zrusit = ToolBar1->addAction(QStringLiteral("Zrušit"));
    Zrusit->setObjectName(QStringLiteral("Zrusit"));
    Zrusit->setShortcut(QKeySequence(Qt::Key_Escape));
    Ok = ToolBar1->addAction(QStringLiteral("Tisk"));
    Ok->setObjectName(QStringLiteral("Ok"));
    Ok->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});   // the default button
    layout->addWidget(ToolBar1);
    R_Out = new QPlainTextEdit(this);
    R_Out->setObjectName(QStringLiteral("R_Out"));
    R_Out->setReadOnly(true);
    R_Out->setLineWrapMode(QPlainTextEdit::NoWrap);
    R_Out->setFont(previewFont());
    layout->addWidget(R_Out);
    connect(Zrusit, &QAction::triggered, this, &QDialog::reject);
    connect(Ok, &QAction::triggered, this, &QDialog::accept);
}

void TTiskF::setLines(const QStringList &lines)
{
    R_Out->setPlainText(lines.join(QLatin1Char('\n')));
}

QStringList TTiskF::lines() const
{
    return R_Out->toPlainText().split(QLatin1Char('\n'));
}

} // namespace viewer
