// One TAB-separated text file for Rowlook: a measuring pass keeps where every line starts
// and the widest field of every column, so a line is read and padded only when it is shown.
// Record files of a month run to 1.5 million lines; the file itself is never held in
// memory, and a column costs about a byte, so even a file of nothing but TABs needs less
// memory than its own size.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <unordered_map>
#include <vector>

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
    // At most this many lines are kept: a scroll bar counts lines in an int.
    static constexpr qint64 DefaultMaxLines = 0x7FFFFFFE;
    // Why open() failed.
    enum class OpenError { None, CannotOpen, NotRegularFile };

    // blockSize: bytes per read of the measuring pass (tests use tiny blocks so that
    // lines, CR LF pairs and UTF-8 sequences straddle block edges).
    explicit TableFile(qint64 blockSize = DefaultBlockSize, qint64 maxLines = DefaultMaxLines);
    ~TableFile();
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;

    // The measuring pass. False when the file cannot be opened or read to its end, or is
    // no regular file (a device or a pipe is refused without reading from it); the
    // contents of an earlier file are dropped either way.
    bool open(const QString &fileName);
    OpenError openError() const { return m_openError; }
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString &fileName() const { return m_fileName; }

    qint64 lineCount() const { return m_lines; }
    // The greatest field length (in characters) of each column, column 0 first.
    qint64 columnCount() const { return qint64(m_narrow.size()); }
    qint64 columnWidth(qint64 column) const;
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

    // The bytes of a line without its LF and the CR before it; empty past the end.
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
    friend struct TableScan;
    struct ScanState;
    bool measure(ScanState &state);
    void scanBlock(ScanState &state, const char *data, qint64 size, qint64 offset);
    void closeField(ScanState &state);
    void closeLine(ScanState &state, qint64 end, qint64 nextStart);
    void measureBytes(qint64 start, qint64 end);
    void noteWidth(qint64 column, qint64 length);
    // Most fields fit a column measured before and are no wider than it.
    void noteFieldWidth(qint64 column, qint64 width)
    {
        if (column >= qint64(m_narrow.size()) || width > m_narrow[size_t(column)])
            noteWidth(column, width);
    }
    void pushLineStart(qint64 start, bool utf8);
    void finishColumns();
    bool lineIsUtf8(qint64 line) const;
    qint64 lineStart(qint64 line) const;

    qint64 m_blockSize;
    qint64 m_maxLines;
    QString m_fileName;
    int m_fd = -1;
    OpenError m_openError = OpenError::None;
    // Line starts in 4 bytes each: an offset from its group's base, the top bit set for a
    // line that is not valid UTF-8 (decoded as Windows-1250). A group starts every 4096
    // lines, or sooner when an offset would not fit.
    struct Group {
        qint64 firstLine;
        qint64 base;
    };
    std::vector<std::uint32_t> m_starts;
    std::vector<Group> m_groups;
    qint64 m_lines = 0;
    qint64 m_end = 0;   // end of the last line
    // Column widths: one byte each; 255 and wider are kept aside.
    std::vector<std::uint8_t> m_narrow;
    std::unordered_map<qint64, qint64> m_wide;
    // The start of every 64th column, so a start is a few additions away.
    std::vector<qint64> m_columnMarks{0};
    bool m_truncated = false;
};
