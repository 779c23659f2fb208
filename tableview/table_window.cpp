#include "tableview/table_window.h"

#include "common/ui_services.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <climits>
#include <cstdio>

namespace {
// A little room between the frame and the first character.
constexpr int kInset = 2;

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

// Courier New at 13 pixels where it exists; otherwise the system's fixed-pitch font, since
// the columns line up only when every character is equally wide.
QFont viewFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    if (QFontInfo(font).fixedPitch())
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(13);
    return fixed;
}
}

TableView::TableView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    updateMetrics();
    updateScrollBars();
}

void TableView::setTable(const TableFile *table)
{
    m_table = table;
    m_cache.clear();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

qint64 TableView::firstLine() const
{
    return verticalScrollBar()->value();
}

qint64 TableView::firstColumn() const
{
    return horizontalScrollBar()->value();
}

int TableView::visibleLines() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

int TableView::visibleColumns() const
{
    return std::max(1, int((viewport()->width() - kInset) / m_charWidth));
}

void TableView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    if (m_charWidth <= 0)
        m_charWidth = 8;
    m_lineHeight = std::max(1, qCeil(metrics.height()));
    m_ascent = qCeil(metrics.ascent());
}

void TableView::updateScrollBars()
{
    const qint64 lines = m_table ? m_table->lineCount() : 0;
    const qint64 width = m_table ? m_table->displayWidth() : 0;
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, clampToInt(lines - visibleLines()));
    vertical->setPageStep(visibleLines());
    vertical->setSingleStep(1);
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, clampToInt(width - visibleColumns()));
    horizontal->setPageStep(visibleColumns());
    horizontal->setSingleStep(1);
}

const QStringList &TableView::fields(qint64 line)
{
    auto found = m_cache.find(line);
    if (found != m_cache.end())
        return found->second;
    // A screen holds a few dozen lines; the bound only keeps a long scroll from piling up.
    if (m_cache.size() > 2048)
        m_cache.clear();
    return m_cache.emplace(line, m_table->lineFields(line)).first->second;
}

std::vector<TableView::Span> TableView::spans(qint64 line, qint64 from, qint64 to)
{
    std::vector<Span> result;
    if (!m_table || line < 0 || line >= m_table->lineCount() || to <= from)
        return result;
    const QStringList &texts = fields(line);
    // A file that grew fields since it was measured has no place for them.
    const qint64 count = std::min<qint64>(texts.size(), qint64(m_table->columnWidths().size()));
    // The first field that reaches into the window: fields may number in the thousands.
    qint64 low = 0;
    qint64 high = count;
    while (low < high) {
        const qint64 mid = low + (high - low) / 2;
        if (m_table->columnStart(mid + 1) <= from)
            low = mid + 1;
        else
            high = mid;
    }
    for (qint64 j = low; j < count && m_table->columnStart(j) < to; ++j) {
        const QString &text = texts[qsizetype(j)];
        const qint64 start = m_table->columnStart(j);
        const qint64 skip = std::max<qint64>(0, from - start);
        if (skip >= text.size())
            continue;
        const qint64 take = std::min<qint64>(text.size() - skip, to - (start + skip));
        if (take > 0)
            result.push_back({start + skip, text.mid(qsizetype(skip), qsizetype(take))});
    }
    return result;
}

QString TableView::visibleText(qint64 line, qint64 from, qint64 count)
{
    QString text(qsizetype(std::max<qint64>(count, 0)), QLatin1Char(' '));
    for (const Span &span : spans(line, from, from + count))
        text.replace(qsizetype(span.column - from), span.text.size(), span.text);
    return text;
}

void TableView::paintLines()
{
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    if (!m_table)
        return;
    const qint64 first = firstLine();
    const qint64 from = firstColumn();
    const qint64 to = from + visibleColumns() + 2;
    const int rows = viewport()->height() / m_lineHeight + 1;
    for (int row = 0; row < rows; ++row) {
        const qint64 line = first + row;
        if (line >= m_table->lineCount())
            break;
        // Each field is placed at its column, so a glyph of another width taken from a
        // fallback font cannot shift the columns after it.
        for (const Span &span : spans(line, from, to)) {
            const QPointF at(kInset + qreal(span.column - from) * m_charWidth,
                             qreal(row) * m_lineHeight + m_ascent);
            painter.drawText(at, span.text);
        }
    }
}

void TableView::paintEvent(QPaintEvent *)
{
    ++m_paints;
    try {
        paintLines();
    } catch (const std::exception &e) {
        qWarning("Rowlook: cannot draw the lines: %s", e.what());
    }
}

void TableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TableView::scrollContentsBy(int, int)
{
    // The scroll bars count lines and characters, not pixels: draw anew.
    viewport()->update();
}

void TableView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        updateScrollBars();
        viewport()->update();
    }
}

void TableView::keyPressEvent(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Home:
        if (control)
            verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        break;
    case Qt::Key_End:
        if (control)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        else
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

TMainF::TMainF(QWidget *parent, qint64 maxLines)
    : QWidget(parent),
      m_table(TableFile::DefaultBlockSize, maxLines),
      m_exit([](int code) { QCoreApplication::exit(code); })
{
    setObjectName(QStringLiteral("MainF"));
    setWindowTitle(QStringLiteral("Prohlížení"));
    resize(696, 480);
    move(192, 107);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    outer->addWidget(Panel1);
    auto *inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(0, 0, 0, 0);
    Edit1 = new TableView(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(viewFont());
    inner->addWidget(Edit1);
    Edit1->installEventFilter(this);
    setFocusProxy(Edit1);
}

void TMainF::setExitHandler(std::function<void(int)> exitHandler)
{
    m_exit = std::move(exitHandler);
}

bool TMainF::CmCreate(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        ShowRowlookMessage(QStringLiteral("Použití programu: Rowlook soubor"));
        return false;
    }
    if (!MeasureColumns(arguments.first()))
        return false;
    setWindowTitle(QStringLiteral("Prohlížení ") + arguments.first());
    FillLines();
    return true;
}

bool TMainF::MeasureColumns(const QString &fileName)
{
    Edit1->setTable(nullptr);
    if (m_table.open(fileName))
        return true;
    ShowRowlookMessage(QStringLiteral("Soubor nelze otevřít: ") + fileName);
    return false;
}

void TMainF::FillLines()
{
    Edit1->setTable(&m_table);
    // The view takes no more lines than a scroll bar can count (or memory holds): say how
    // many it shows.
    if (m_table.truncated())
        setWindowTitle(windowTitle() + QLatin1Char(' ') + QString::number(m_table.lineCount())
                       + QStringLiteral(" řádků."));
}

bool TMainF::KeyDn(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    m_exit(0);
    return true;
}

bool TMainF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        try {
            return KeyDn(static_cast<QKeyEvent *>(event));
        } catch (const std::exception &e) {
            qWarning("Rowlook: key not handled: %s", e.what());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShowRowlookMessage(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    AppUi().messageBox(text, QStringLiteral("Rowlook"));
}
