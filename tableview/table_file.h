// One TAB-separated text file for Rowlook: a measuring pass keeps the offset of every line
// and the widest field of every column, so a line is read and padded only when it is shown.
// Record files of a month run to 1.5 million lines; the file itself is never held in memory.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class TableFile {
public:
    static constexpr qint64 DefaultBlockSize = qint64(4) << 20;
    // At most this many lines are kept: a scroll bar counts lines in an int.
    static constexpr qint64 DefaultMaxLines = 0x7FFFFFFE;

    // blockSize: bytes per read of the measuring pass (tests use tiny blocks so that
    // lines, CR LF pairs and UTF-8 sequences straddle block edges).
    explicit TableFile(qint64 blockSize = DefaultBlockSize, qint64 maxLines = DefaultMaxLines);
    ~TableFile();
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;

    // The measuring pass. False when the file cannot be opened or read to its end; the
    // contents of an earlier file are dropped either way.
    bool open(const QString &fileName);
    void close();
    bool isOpen() const { return m_fd >= 0 || m_inMemory; }
    const QString &fileName() const { return m_fileName; }

    qint64 lineCount() const { return m_lineStarts.empty() ? 0 : qint64(m_lineStarts.size()) - 1; }
    // The greatest field length (in characters) of every column, column 0 first.
    const std::vector<qint64> &columnWidths() const { return m_widths; }
    // Where a column's field starts in every display line: the widths + 2 of the columns
    // before it. Column count gives the length of the longest display line.
    qint64 columnStart(qint64 column) const;
    qint64 displayWidth() const { return m_columnStarts.back(); }
    // True when the measuring pass stopped at the line limit or ran out of memory: the
    // lines before that point are kept, the rest is not shown.
    bool truncated() const { return m_truncated; }

    // The bytes of a line without its LF and the CR before it; empty past the end.
    QByteArray lineBytes(qint64 line) const;
    // The fields of a line, decoded: UTF-8, or Windows-1250 for a line that is not UTF-8.
    QStringList lineFields(qint64 line) const;
    // The display line: every field, the last one too, padded with blanks to its column's
    // width + 2.
    QString displayLine(qint64 line) const;

    // Characters of a decoded field as measured: a surrogate pair counts once.
    static qint64 charCount(const QString &text);

private:
    struct ScanState;
    bool measure(ScanState &state);
    void scanBlock(ScanState &state, const char *data, qint64 size, qint64 offset);
    void closeField(ScanState &state);
    void closeLine(ScanState &state, qint64 nextStart);
    void noteWidth(qint64 column, qint64 length);
    void finishColumns();
    bool lineIsUtf8(qint64 line) const;
    qint64 lineStart(qint64 line) const;

    qint64 m_blockSize;
    qint64 m_maxLines;
    QString m_fileName;
    int m_fd = -1;
    // A pipe or other file that cannot be read at random is kept whole in memory.
    bool m_inMemory = false;
    QByteArray m_memory;
    // Start offset of every line and, last, the end of the last line. The top bit marks a
    // line that is not valid UTF-8 and is therefore decoded as Windows-1250.
    std::vector<qint64> m_lineStarts;
    std::vector<qint64> m_widths;
    std::vector<qint64> m_columnStarts{0};
    bool m_truncated = false;
};
