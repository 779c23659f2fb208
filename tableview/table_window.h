// Rowlook's window: a read-only fixed-pitch view of one TAB-separated file in aligned
// columns. Only the lines on screen are read and padded; Esc ends the program with 0.
#pragma once
#include "tableview/core/table_file.h"

#include <QAbstractScrollArea>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <unordered_map>
#include <vector>

#include "tableview/names.h"

class QFrame;
class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace tableview {

// Draws the display lines of a TableFile: each field at its column's position, padded
// by the gap to the next column. Scroll bars count lines and characters. Like a read-only
// text control it has a caret and a selection: mouse drag, Shift with the arrow, Home,
// End and page keys, Ctrl+A, and Ctrl+C to copy. Lines are padded only when drawn or
// copied.
class TableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TableView(QWidget *parent = nullptr);

    // The file to show (borrowed; nullptr shows nothing).
    void setTable(const TableFile *table);
    qint64 firstLine() const;
    qint64 firstColumn() const;
    int visibleLines() const;
    int visibleColumns() const;
    // Character columns [from, from + count) of a display line, as drawn.
    QString visibleText(qint64 line, qint64 from, qint64 count);
    qint64 paintCount() const { return m_paints; }

    // A place in the text: display line and character column.
    struct Position {
        qint64 line = 0;
        qint64 column = 0;
        auto operator<=>(const Position &) const = default;
    };
    Position caret() const { return m_caret; }
    bool hasSelection() const { return m_anchor != m_caret; }
    // The selected text, display lines joined by "\n", each as padded as it is drawn.
    QString selectedText();
    void selectAll();
    // Puts the selected text on the clipboard; nothing without a selection.
    void copy();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Span {
        qint64 column;   // character position in the display line
        QString text;
    };
    std::vector<Span> spans(qint64 line, qint64 from, qint64 to);
    const TableLine &row(qint64 line);
    void updateMetrics();
    void updateScrollBars();
    void paintLines();
    // Length of a display line: up to the padding after its last field.
    qint64 lineLength(qint64 line);
    Position clamped(Position at);
    Position positionAt(const QPoint &point);
    // Moves the caret; `extend` keeps the anchor (a selection grows), else both move.
    void moveCaret(Position to, bool extend);
    void ensureCaretVisible();
    bool moveKey(QKeyEvent *event);
    void paintSelection(QPainter &painter, qint64 line, int row, qint64 from, qint64 to);

    const TableFile *m_table = nullptr;
    qreal m_charWidth = 8;
    int m_lineHeight = 13;
    int m_ascent = 10;
    // Recently shown lines; sideways scrolling reuses them. Bounded by lines and bytes, so
    // a file of a few huge lines is not kept whole.
    std::unordered_map<qint64, TableLine> m_cache;
    qint64 m_cacheBytes = 0;
    qint64 m_paints = 0;
    Position m_anchor;
    Position m_caret;
};

class TMainF : public QWidget {
    Q_OBJECT
public:
    // maxLines: the most lines the view takes (tests lower it).
    explicit TMainF(QWidget *parent = nullptr, qint64 maxLines = TableFile::DefaultMaxLines);

    // Start-up with the program's arguments (without the program name). False after the
    // usage or open message has been shown; the program then ends with exit code 1.
    bool CmCreate(const QStringList &arguments);
    // First pass: line offsets and column widths. False (message shown) when the file
    // cannot be opened or read.
    bool MeasureColumns(const QString &fileName);
    // Second pass: hands the measured file to the view, which pads lines as it draws them.
    void FillLines();
    // Esc ends the program at once with exit code 0; other keys go on to the view.
    bool KeyDn(QKeyEvent *event);

    std::vector<qint64> ColumnWidths() const { return m_table.columnWidths(); }
    const TableFile &table() const { return m_table; }
    // How the program ends on Esc; QCoreApplication::exit unless a test replaces it.
    void setExitHandler(std::function<void(int)> exitHandler);

    QFrame *Panel1 = nullptr;
    TableView *Edit1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TableFile m_table;
    std::function<void(int)> m_exit;
};

// A usage or open error: to stderr and in a message box.
void ShowRowlookMessage(const QString &text);
// Why a file could not be shown: "Soubor nelze otevřít: NAME" (and for a device or pipe
// the reason), or for a file cut while it was read "Soubor se během čtení zkrátil: NAME".
QString OpenFailureText(const QString &fileName, TableFile::OpenError error);

} // namespace tableview
