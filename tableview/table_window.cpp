/*
 * Shows a measured TAB-separated file as a read-only grid of fixed-width character cells and hosts
 * it in the program's window. TableView reads display lines on demand from a borrowed TableFile
 * through a cache bounded by entry count and bytes, cuts each line into spans inside the visible
 * column window, and paints them cell by cell. Its scroll bars count lines and characters, so
 * their values are the first line and column shown. Caret and selection are an anchor and a caret
 * Position, kept clamped to the file's lines and line lengths. TMainF detaches the view, opens the
 * file in MeasureColumns, hands it over in FillLines, and ends the program on Esc through a
 * replaceable exit handler.
 */
#include "tableview/table_window.h"

#include "common/ui_services.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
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

#include "tableview/names.h"

namespace tableview {

namespace {
// A little room between the frame and the first character.
constexpr int kInset = 2;

// QScrollBar ranges are int, so counts are squeezed into 0..INT_MAX: 5 lines in a 30-line viewport
// give 5 - 30 = -25, which becomes 0 and leaves nothing to scroll, while a count beyond INT_MAX
// saturates instead of wrapping.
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
    // QFontInfo reports the font actually matched, so a request that resolved to a proportional
    // font is caught here and replaced.
    if (QFontInfo(font).fixedPitch())
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(13);
    return fixed;
}
}

TableView::TableView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Both bars stay shown whatever the ranges, so setting a range never toggles a bar and changes
    // the viewport size that visibleLines and visibleColumns measure.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Metrics come first because updateScrollBars divides the viewport by the line height and cell
    // width.
    updateMetrics();
    updateScrollBars();
}

void TableView::setTable(const TableFile *table)
{
    m_table = table;
    m_cache.clear();
    m_cacheBytes = 0;
    m_anchor = m_caret = Position();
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
    // At least 1, so a viewport shorter than one line still gives a positive page step; 400 pixels
    // at 13 per line give 30 lines.
    return std::max(1, viewport()->height() / m_lineHeight);
}

int TableView::visibleColumns() const
{
    // The inset comes off before dividing and the fraction is dropped: 802 pixels with 8-pixel
    // cells give (802 - 2) / 8 = 100 whole columns.
    return std::max(1, int((viewport()->width() - kInset) / m_charWidth));
}

void TableView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    // The advance of '0' is the width of every cell, which holds because the font is fixed-pitch;
    // the fallback of 8 keeps the divisions in positionAt and visibleColumns away from zero.
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    if (m_charWidth <= 0)
        m_charWidth = 8;
    // Rounded up so consecutive lines never overlap, and kept at least 1 because several methods
    // divide by it.
    m_lineHeight = std::max(1, qCeil(metrics.height()));
    m_ascent = qCeil(metrics.ascent());
}

// The vertical maximum is the line count less the lines that fit, so the last line can rest on the
// bottom row: 100 lines with 30 visible give the range 0..70 and a page step of 30. This must run
// again whenever the table, viewport size or font changes.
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

// Returns the cached line or reads it from the table; m_table must be set. Past the bounds the
// whole cache is emptied, not just old entries, so a returned reference stays valid only until a
// later miss clears the cache or setTable does.
const TableLine &TableView::row(qint64 line)
{
    auto found = m_cache.find(line);
    if (found != m_cache.end())
        return found->second;
    // A screen holds a few dozen lines; the bounds only keep a long scroll from piling up.
    if (m_cache.size() > 2048 || m_cacheBytes > (qint64(64) << 20)) {
        m_cache.clear();
        m_cacheBytes = 0;
    }
    TableLine fresh = m_table->tableLine(line);
    // The byte count is reset only together with the cache, so it stays the sum of the cached
    // lines' sizes.
    m_cacheBytes += fresh.byteSize();
    return m_cache.emplace(line, std::move(fresh)).first->second;
}

// Consecutive fields start their column's width plus a two-character gap apart. With widths 5 and
// 3, field 0 at column 0 and columnAt(3) giving field 0, field 1 starts at 7; for "hello" and
// "abc" in the window [3, 9) the result is {3, "lo"} and {7, "ab"}, and the loop stops at column
// 12. Lines out of range or an empty window give no spans.
std::vector<TableView::Span> TableView::spans(qint64 line, qint64 from, qint64 to)
{
    std::vector<Span> result;
    if (!m_table || line < 0 || line >= m_table->lineCount() || to <= from)
        return result;
    const TableLine &texts = row(line);
    // A file that grew fields since it was measured has no place for them.
    const qint64 count = std::min<qint64>(texts.fieldCount(), m_table->columnCount());
    // The first field that reaches into the window: fields may number in the millions.
    qint64 j = m_table->columnAt(from);
    qint64 start = m_table->columnStart(j);
    for (; j < count && start < to; start += m_table->columnWidth(j) + 2, ++j) {
        const QString text = texts.field(j);
        // How far the window begins inside this field; a field shorter than that ends before the
        // window and is passed over, leaving its cells empty.
        const qint64 skip = std::max<qint64>(0, from - start);
        if (skip >= text.size())
            continue;
        // The piece ends at the field's end or the window's end, whichever comes first.
        const qint64 take = std::min<qint64>(text.size() - skip, to - (start + skip));
        if (take > 0)
            result.push_back({start + skip, text.mid(qsizetype(skip), qsizetype(take))});
    }
    return result;
}

// The result starts as count spaces and each span is copied over its own cells, so gaps and short
// or missing fields come out as padding; with the spans example, from 3 and count 6 give "lo  ab".
// A negative count gives an empty string.
QString TableView::visibleText(qint64 line, qint64 from, qint64 count)
{
    QString text(qsizetype(std::max<qint64>(count, 0)), QLatin1Char(' '));
    for (const Span &span : spans(line, from, from + count))
        text.replace(qsizetype(span.column - from), span.text.size(), span.text);
    return text;
}

// A line ends where the column after its last field would start, so its length includes that
// field's padding; a line with fewer fields than the table has columns ends earlier.
qint64 TableView::lineLength(qint64 line)
{
    if (!m_table || line < 0 || line >= m_table->lineCount())
        return 0;
    const qint64 count = std::min<qint64>(row(line).fieldCount(), m_table->columnCount());
    return m_table->columnStart(count);
}

// Callers may pass LLONG_MAX for "last line" or "end of line" and get the real position; without
// lines the result is (0, 0).
TableView::Position TableView::clamped(Position at)
{
    const qint64 lines = m_table ? m_table->lineCount() : 0;
    if (lines == 0)
        return Position();
    at.line = std::clamp<qint64>(at.line, 0, lines - 1);
    at.column = std::clamp<qint64>(at.column, 0, lineLength(at.line));
    return at;
}

// Rows are cut by whole line heights but the column is rounded, so a click on a cell's right half
// lands after its character: with 8-pixel cells, x = 15 gives (15 - 2) / 8 = 1.625, column 2 past
// the first shown. Points above or left of the viewport count as its edge.
TableView::Position TableView::positionAt(const QPoint &point)
{
    Position at;
    at.line = firstLine() + std::max(0, point.y()) / m_lineHeight;
    at.column = firstColumn() + qint64(qRound(qreal(std::max(0, point.x() - kInset)) / m_charWidth));
    return clamped(at);
}

// The caret is clamped before the anchor copies it, so a collapsed selection sits on a real
// position.
void TableView::moveCaret(Position to, bool extend)
{
    m_caret = clamped(to);
    if (!extend)
        m_anchor = m_caret;
    ensureCaretVisible();
    viewport()->update();
}

void TableView::ensureCaretVisible()
{
    QScrollBar *vertical = verticalScrollBar();
    if (m_caret.line < firstLine())
        vertical->setValue(clampToInt(m_caret.line));
    else if (m_caret.line >= firstLine() + visibleLines())
        vertical->setValue(clampToInt(m_caret.line - visibleLines() + 1));
    QScrollBar *horizontal = horizontalScrollBar();
    if (m_caret.column < firstColumn())
        horizontal->setValue(clampToInt(m_caret.column));
    else if (m_caret.column >= firstColumn() + visibleColumns())
        horizontal->setValue(clampToInt(m_caret.column - visibleColumns() + 1));
}

// Positions order by line, then column, so from and to are start and end whatever the drag
// direction. Middle lines are taken up to their length and each piece goes through visibleText, so
// padding is copied as spaces; lines are joined without a trailing newline.
QString TableView::selectedText()
{
    const Position from = std::min(m_anchor, m_caret);
    const Position to = std::max(m_anchor, m_caret);
    QString text;
    for (qint64 line = from.line; line <= to.line && m_table; ++line) {
        const qint64 start = line == from.line ? from.column : 0;
        const qint64 end = line == to.line ? to.column : lineLength(line);
        if (line > from.line)
            text += QLatin1Char('\n');
        text += visibleText(line, start, std::max<qint64>(0, end - start));
    }
    return text;
}

// LLONG_MAX is clamped to the last line's length; the view is not scrolled. A file without lines
// leaves anchor and caret equal, so nothing is selected.
void TableView::selectAll()
{
    const qint64 lines = m_table ? m_table->lineCount() : 0;
    m_anchor = Position();
    m_caret = clamped(Position{std::max<qint64>(0, lines - 1), LLONG_MAX});
    viewport()->update();
}

void TableView::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// The clicked point is already on screen, so the caret is set without scrolling; with Shift the
// anchor stays and the selection stretches to the click.
void TableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const Position at = positionAt(event->position().toPoint());
    m_caret = at;
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = at;
    viewport()->update();
    event->accept();
}

// A drag below the viewport maps to a line past the last one shown, so moveCaret scrolls down to
// it; above the viewport the point counts as the first line shown.
void TableView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    moveCaret(positionAt(event->position().toPoint()), true);
    event->accept();
}

// The caret keys of a text control; with Shift they grow the selection. Home, End and the
// page keys without Shift only scroll, as they did before the view had a caret.
bool TableView::moveKey(QKeyEvent *event)
{
    // Shift decides both which keys act here and, in moveCaret, whether the anchor stays.
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    Position to = m_caret;
    switch (event->key()) {
    case Qt::Key_Left:
        // Left at column 0 goes to the end of the previous line and Right at a line's end to the
        // next line's start, crossing the line break; at the file's first or last position the
        // caret stays.
        if (to.column > 0)
            --to.column;
        else if (to.line > 0)
            to = Position{to.line - 1, lineLength(to.line - 1)};
        break;
    case Qt::Key_Right:
        if (to.column < lineLength(to.line))
            ++to.column;
        else if (m_table && to.line + 1 < m_table->lineCount())
            to = Position{to.line + 1, 0};
        break;
    // The column is kept and moveCaret's clamping does the rest, so the caret lands at most at the
    // end of a shorter line and never outside the file.
    case Qt::Key_Up: --to.line; break;
    case Qt::Key_Down: ++to.line; break;
    case Qt::Key_Home:
        if (!shift)
            return false;
        to = control ? Position() : Position{to.line, 0};
        break;
    case Qt::Key_End:
        if (!shift)
            return false;
        // LLONG_MAX in both fields is clamped to the end of the last line.
        to = Position{control ? LLONG_MAX : to.line, LLONG_MAX};
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!shift)
            return false;
        // A page is the number of whole lines that fit; the clamp stops it at the first or last
        // line.
        to.line += (event->key() == Qt::Key_PageUp ? -1 : 1) * visibleLines();
        break;
    default:
        return false;
    }
    // Every handled key lands here, so an arrow without Shift also collapses any selection onto
    // the new caret.
    moveCaret(to, shift);
    return true;
}

// Each row is painted as text, then the selection over it; the caret comes last.
void TableView::paintLines()
{
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    if (!m_table)
        return;
    const qint64 first = firstLine();
    const qint64 from = firstColumn();
    // Two columns past the count, because visibleColumns drops the partly visible cell at the
    // right edge.
    const qint64 to = from + visibleColumns() + 2;
    // One row more than fits whole, so a partly visible bottom row is drawn too.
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
        paintSelection(painter, line, row, from, to);
    }
    // Drawn only while the view has focus and the caret's line is among the painted rows; a caret
    // column scrolled out of view puts the line outside the viewport.
    if (hasFocus() && m_caret.line >= first && m_caret.line < first + rows) {
        const qreal x = kInset + qreal(m_caret.column - from) * m_charWidth;
        const qreal y = qreal(m_caret.line - first) * m_lineHeight;
        painter.drawLine(QPointF(x, y), QPointF(x, y + m_lineHeight - 1));
    }
}

void TableView::paintSelection(QPainter &painter, qint64 line, int row, qint64 from, qint64 to)
{
    const Position begin = std::min(m_anchor, m_caret);
    const Position end = std::max(m_anchor, m_caret);
    if (begin == end || line < begin.line || line > end.line)
        return;
    // The selection of a line reaches past its last character when the next line is
    // selected too, as a text control shows the line break.
    const qint64 start = std::max(from, line == begin.line ? begin.column : 0);
    const qint64 stop = std::min(to, line == end.line ? end.column : lineLength(line) + 1);
    if (stop <= start)
        return;
    const QRectF band(kInset + qreal(start - from) * m_charWidth, qreal(row) * m_lineHeight,
                      qreal(stop - start) * m_charWidth, m_lineHeight);
    // Saving and restoring keep the clip and highlight pen away from the next row's plain text.
    painter.save();
    painter.fillRect(band, palette().color(QPalette::Highlight));
    painter.setClipRect(band);
    painter.setPen(palette().color(QPalette::HighlightedText));
    for (const Span &span : spans(line, start, stop)) {
        painter.drawText(QPointF(kInset + qreal(span.column - from) * m_charWidth,
                                 qreal(row) * m_lineHeight + m_ascent),
                         span.text);
    }
    painter.restore();
}

// Exceptions must not leave a Qt event handler, so one thrown while reading lines is logged and
// the paint ends short; the paint count rises either way.
void TableView::paintEvent(QPaintEvent *)
{
    ++m_paints;
    try {
        paintLines();
    } catch (const std::exception &e) {
        qWarning("Rowlook: cannot draw the lines: %s", e.what());
    }
}

// The lines and columns that fit have changed, so ranges and page steps are set again.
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

// The order metrics, ranges, repaint matters because the ranges divide by the new cell width and
// line height.
void TableView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        updateScrollBars();
        viewport()->update();
    }
}

// Copy and select-all are matched through the platform's key sequences before the caret keys. Of
// the rest, Home scrolls to the first column and with Ctrl also to the top, End to the last column
// or with Ctrl only to the bottom; other keys, page keys without Shift included, go to the base
// class.
void TableView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (moveKey(event)) {
        event->accept();
        return;
    }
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

// The exit handler defaults to QCoreApplication::exit; the table gets its default block size and
// the given line limit.
TMainF::TMainF(QWidget *parent, qint64 maxLines)
    : QWidget(parent),
      m_table(TableFile::DefaultBlockSize, maxLines),
      m_exit([](int code) { QCoreApplication::exit(code); })
{
    setObjectName(QStringLiteral("MainF"));
    setWindowTitle(QStringLiteral("Prohlížení"));
    resize(696, 480);
    move(192, 107);

    // Neither layout has margins, so the view fills the frame and the frame the window.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    outer->addWidget(Panel1);
    auto *inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(0, 0, 0, 0);
    Edit1 = new TableView(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Setting the font raises a FontChange in the view, whose changeEvent takes the new metrics.
    Edit1->setFont(viewFont());
    inner->addWidget(Edit1);
    // The filter sees the view's key presses before its keyPressEvent does, which is how Esc
    // reaches KeyDn.
    Edit1->installEventFilter(this);
    setFocusProxy(Edit1);
}

void TMainF::setExitHandler(std::function<void(int)> exitHandler)
{
    m_exit = std::move(exitHandler);
}

// Exactly one argument, the file name, is accepted. It joins the title only after the file opened,
// and FillLines may append more.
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

// The view drops its pointer, cache and selection before the table reopens, so it never reads a
// table that is being opened.
bool TMainF::MeasureColumns(const QString &fileName)
{
    Edit1->setTable(nullptr);
    if (m_table.open(fileName))
        return true;
    ShowRowlookMessage(OpenFailureText(fileName, m_table.openError()));
    return false;
}

// Only these two open errors get their own wording; every other error gives the general line
// alone.
QString OpenFailureText(const QString &fileName, TableFile::OpenError error)
{
    // A file cut while it was read could be opened: say what happened instead.
    if (error == TableFile::OpenError::Shrank)
        return QStringLiteral("Soubor se během čtení zkrátil: ") + fileName;
    QString text = QStringLiteral("Soubor nelze otevřít: ") + fileName;
    // A device or a pipe could be opened, but it is no file to show: say why.
    if (error == TableFile::OpenError::NotRegularFile)
        text += QStringLiteral("\nNení to obyčejný soubor.");
    return text;
}

// m_table is a member, so the pointer lives as long as the window. The limit is printed in MB by
// shifting out 20 bits, so 16 << 20 bytes prints 16, and the first long line is shown 1-based.
void TMainF::FillLines()
{
    Edit1->setTable(&m_table);
    // The view takes no more lines than a scroll bar can count (or memory holds): say how
    // many it shows.
    if (m_table.truncated())
        setWindowTitle(windowTitle() + QLatin1Char(' ') + QString::number(m_table.lineCount())
                       + QStringLiteral(" řádků."));
    // Lines too long to hold are shown cut: say which.
    if (m_table.longLines() > 0)
        setWindowTitle(windowTitle() + QStringLiteral(" Zkrácené řádky (delší než %1 MB): ")
                                             .arg(TableFile::MaxLineBytes >> 20)
                       + QString::number(m_table.longLines()) + QStringLiteral(", první je řádek ")
                       + QString::number(m_table.firstLongLine() + 1) + QLatin1Char('.'));
}

// Returns whether the key was consumed; only Esc is, after the exit handler ran with 0.
bool TMainF::KeyDn(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    m_exit(0);
    return true;
}

// Returning true stops the key reaching the view; a thrown exception is logged and the key still
// counts as consumed, since none may leave an event handler.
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

// Written as one UTF-8 line and flushed at once, so it is on stderr even while the box waits or if
// the program ends right after.
void ShowRowlookMessage(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    AppUi().messageBox(text, QStringLiteral("Rowlook"));
}

} // namespace tableview
