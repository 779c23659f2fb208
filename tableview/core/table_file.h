// One TAB-separated text file for Rowlook: a measuring pass keeps where every line starts
// and the widest field of every column, so a line is read and padded only when it is shown.
// Record files of a month run to 1.5 million lines; the file itself is never held in
// memory, and a column costs about a byte, so even a file of nothing but TABs needs less
// memory than its own size.
#pragma once
#include "tableview/core/column_widths.h"
#include "tableview/core/line_starts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tableview/core/names.h"

namespace tableview_core {

// The fields of one line, cut only where they are asked for: a line of millions of fields
// is decoded one screen at a time.
class TableLine {
public:
    qint64 fieldCount() const { return m_count; }
    // Field `index` decoded (UTF-8, or Windows-1250 for a line that is not UTF-8); empty
    // past the last field.
    QString field(qint64 index) const;
    qint64 byteSize() const { return m_bytes.size(); }

private:
    friend class TableFile;
    static constexpr qint64 MarkStep = 64;
    QByteArray m_bytes;          // without the LF and the CR before it
    bool m_utf8 = true;
    qint64 m_count = 0;
    std::vector<qint64> m_marks; // byte offset of fields 0, 64, 128, ...
};

class TableFile {
public:
    static constexpr qint64 DefaultBlockSize = qint64(256) << 10;
    static constexpr qint64 DefaultWindowSize = qint64(4) << 20;
    // At most this many lines are kept: a scroll bar counts lines in an int.
    static constexpr qint64 DefaultMaxLines = 0x7FFFFFFE;
    // A line is shown up to this many bytes, cut with "…" after them: a line of hundreds
    // of megabytes (zeros a crash left) would cost its size several times over in memory.
    static constexpr qint64 MaxLineBytes = qint64(1) << 20;
    // Why open() failed: the file could not be opened or read, is no regular file, or was
    // cut short while it was measured.
    enum class OpenError { None, CannotOpen, NotRegularFile, Shrank };

    // blockSize: bytes per step of the measuring pass (tests use tiny blocks so that
    // lines, CR LF pairs and UTF-8 sequences straddle block edges). windowSize: bytes of
    // the file mapped at a time, rounded up to whole pages; a file of more than two
    // windows a thread is measured in parts on up to `threads` threads (0: as many as
    // suit the processor).
    explicit TableFile(qint64 blockSize = DefaultBlockSize, qint64 maxLines = DefaultMaxLines,
                       qint64 windowSize = DefaultWindowSize, int threads = 0);
    ~TableFile();
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;

    // The measuring pass. False when the file cannot be opened or read to its end (also
    // when it is cut short while being measured), or is no regular file (a device or a
    // pipe is refused without reading from it); the contents of an earlier file are
    // dropped either way.
    bool open(const QString &fileName);
    // Called after each mapped window of the measuring pass with the offset it ends at,
    // on the thread that measured it; tests change the file there.
    void setWindowScanned(std::function<void(qint64)> windowScanned) { m_windowScanned = std::move(windowScanned); }
    OpenError openError() const { return m_openError; }
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString &fileName() const { return m_fileName; }

    qint64 lineCount() const { return m_lines; }
    // The greatest field length (in characters) of each column, column 0 first.
    qint64 columnCount() const { return m_widths.count(); }
    qint64 columnWidth(qint64 column) const { return m_widths.width(column); }
    std::vector<qint64> columnWidths() const;
    // Where a column's field starts in every display line: the widths + 2 of the columns
    // before it. Column count gives the length of the longest display line.
    qint64 columnStart(qint64 column) const;
    qint64 displayWidth() const { return columnStart(columnCount()); }
    // The first column whose field reaches past character position `position`.
    qint64 columnAt(qint64 position) const;
    // True when the measuring pass stopped at the line limit or ran out of memory: the
    // lines before that point are kept, the rest is not shown.
    bool truncated() const { return m_truncated; }
    // Lines longer than MaxLineBytes (shown cut), and the first of them (0-based; -1: none).
    qint64 longLines() const { return m_longLines; }
    qint64 firstLongLine() const { return m_firstLongLine; }

    // The bytes of a line without its LF and the CR before it; empty past the end. A line
    // longer than MaxLineBytes ends after that many bytes (at a whole character) with "…".
    QByteArray lineBytes(qint64 line) const;
    // The line with its fields found; no fields past the end.
    TableLine tableLine(qint64 line) const;
    // The fields of a line, decoded: UTF-8, or Windows-1250 for a line that is not UTF-8.
    QStringList lineFields(qint64 line) const;
    // The display line: every field, the last one too, padded with blanks to its column's
    // width + 2.
    QString displayLine(qint64 line) const;

    // Characters of a decoded field as measured: a surrogate pair counts once.
    static qint64 charCount(const QString &text);

    // Whether the measuring pass uses its AVX2 build (by default where the processor has
    // AVX2); returns the choice before. Tests compare both builds.
    static bool useAvx2Steps(bool on);
    static bool haveAvx2Steps();

private:
    // Where the parts of the file start: each a stretch of whole lines.
    std::vector<std::int64_t> partBounds(qint64 size) const;
    bool measure(qint64 size);
    void finishColumns();
    // The part that holds a line, and the line's number within it.
    std::pair<const LineStarts *, qint64> partOf(qint64 line) const;
    bool lineIsUtf8(qint64 line) const;
    qint64 lineStart(qint64 line) const;

    qint64 m_blockSize;
    qint64 m_maxLines;
    qint64 m_windowSize;
    int m_threads;
    std::function<void(qint64)> m_windowScanned;
    QString m_fileName;
    int m_fd = -1;
    OpenError m_openError = OpenError::None;
    // The line starts of each part and the number of its first line.
    std::vector<LineStarts> m_parts;
    std::vector<qint64> m_partFirstLines;
    qint64 m_lines = 0;
    qint64 m_end = 0;   // end of the last line
    ColumnWidths m_widths;
    // The start of every 64th column, so a start is a few additions away.
    std::vector<qint64> m_columnMarks{0};
    bool m_truncated = false;
    qint64 m_longLines = 0;
    qint64 m_firstLongLine = -1;
};

} // namespace tableview_core
