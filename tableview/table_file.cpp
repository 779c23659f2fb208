#include "tableview/table_file.h"

#include "common/text_codec.h"

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kNotUtf8 = qint64(1) << 62;
constexpr qint64 kOffsetMask = kNotUtf8 - 1;

// Reads until the buffer is full or the file ends (a pipe hands out less per call).
qint64 readFull(int fd, char *data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

qint64 preadFull(int fd, char *data, qint64 size, qint64 offset)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size_t(size - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}
}

// What the measuring pass knows in the middle of a line; it carries over from one block
// to the next, so a line, a CR LF pair or a UTF-8 sequence may straddle a block edge.
struct TableFile::ScanState {
    // A field with bytes of 0x80 and above: its length in characters depends on whether
    // the whole line turns out to be UTF-8, which is known only at the line's end.
    struct Pending { qint64 column, bytes, chars; };

    qint64 lineStart = 0;
    qint64 column = 0;
    qint64 fieldBytes = 0;
    qint64 fieldChars = 0;     // UTF-8 characters: bytes that are not continuation bytes
    bool fieldHigh = false;
    bool lineHigh = false;
    bool lineUtf8 = true;      // no malformed sequence so far
    int need = 0;              // continuation bytes still expected
    unsigned char lo = 0x80;   // range of the next continuation byte (rules out overlong
    unsigned char hi = 0xBF;   // forms, surrogates and code points above U+10FFFF)
    bool prevCR = false;       // the byte before was a CR of this line
    bool full = false;         // the line limit is reached
    std::vector<Pending> pending;
};

TableFile::TableFile(qint64 blockSize, qint64 maxLines)
    : m_blockSize(std::max<qint64>(blockSize, 4)), m_maxLines(std::max<qint64>(maxLines, 1))
{
}

TableFile::~TableFile()
{
    close();
}

void TableFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_inMemory = false;
    m_memory.clear();
    m_lineStarts.clear();
    m_widths.clear();
    m_columnStarts.assign(1, 0);
    m_truncated = false;
}

bool TableFile::open(const QString &fileName)
{
    close();
    m_fileName = fileName;
    if (fileName.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // Lines are read again at random when shown; a pipe cannot do that, so its bytes are kept.
    m_inMemory = !S_ISREG(st.st_mode);
    if (!m_inMemory)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    ScanState state;
    bool ok = false;
    try {
        ok = measure(state);
    } catch (const std::bad_alloc &) {
        // Only a file of millions of empty lines or fields gets here. Show what fits.
        qWarning("Rowlook: out of memory after %lld lines of %s",
                 static_cast<long long>(m_lineStarts.size()), qPrintable(fileName));
        m_truncated = true;
        ok = true;
    }
    if (ok && m_inMemory) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!ok) {
        close();
        return false;
    }
    // One entry more than the lines: the end of the last line. Capacity for it is kept
    // spare while measuring, so this never allocates.
    m_lineStarts.push_back(state.lineStart);
    finishColumns();
    return true;
}

bool TableFile::measure(ScanState &state)
{
    m_lineStarts.reserve(1024);
    QByteArray block(m_blockSize, Qt::Uninitialized);
    qint64 offset = 0;
    bool first = true;
    for (;;) {
        const qint64 got = readFull(m_fd, block.data(), m_blockSize);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (m_inMemory)
            m_memory.append(block.constData(), got);
        qint64 skip = 0;
        // A byte order mark is no part of the first field.
        if (first && got >= 3 && block.startsWith("\xEF\xBB\xBF")) {
            skip = 3;
            state.lineStart = 3;
        }
        first = false;
        scanBlock(state, block.constData() + skip, got - skip, offset + skip);
        offset += got;
        if (m_truncated)
            return true;
        if (got < m_blockSize)
            break;
    }
    // A last line without a line feed counts like the others.
    if (offset > state.lineStart && !state.full) {
        closeField(state);
        closeLine(state, offset);
    }
    return true;
}

void TableFile::scanBlock(ScanState &s, const char *data, qint64 size, qint64 offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    while (p < end) {
        if (s.full) {
            m_truncated = true;
            return;
        }
        // Runs of printable ASCII are the bulk of a record file: take them in one step.
        if (s.need == 0) {
            const auto *run = p;
            while (p < end && unsigned(*p - 0x0E) < 0x72u)
                ++p;
            if (p != run) {
                s.fieldBytes += p - run;
                s.fieldChars += p - run;
                s.prevCR = false;
                if (p == end)
                    break;
            }
        }
        const unsigned char c = *p++;
        if (c >= 0x80) {
            s.fieldBytes++;
            s.fieldHigh = s.lineHigh = true;
            s.prevCR = false;
            if (s.need > 0) {
                if (c < s.lo || c > s.hi) {
                    s.lineUtf8 = false;
                    s.need = 0;
                    s.fieldChars++;
                } else {
                    s.need--;
                    s.lo = 0x80;
                    s.hi = 0xBF;
                }
                continue;
            }
            s.fieldChars++;
            if (c >= 0xC2 && c <= 0xDF) {
                s.need = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                s.need = 2;
                if (c == 0xE0)
                    s.lo = 0xA0;
                else if (c == 0xED)
                    s.hi = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                s.need = 3;
                if (c == 0xF0)
                    s.lo = 0x90;
                else if (c == 0xF4)
                    s.hi = 0x8F;
            } else {
                s.lineUtf8 = false;
            }
            continue;
        }
        if (s.need > 0) {
            s.lineUtf8 = false;
            s.need = 0;
            s.lo = 0x80;
            s.hi = 0xBF;
        }
        if (c == '\t') {
            s.prevCR = false;
            closeField(s);
        } else if (c == '\n') {
            if (s.prevCR) {
                // The CR of a CR LF line end is no part of the last field.
                s.fieldBytes--;
                s.fieldChars--;
                s.prevCR = false;
            }
            closeField(s);
            closeLine(s, offset + (p - reinterpret_cast<const unsigned char *>(data)));
        } else {
            s.fieldBytes++;
            s.fieldChars++;
            s.prevCR = c == '\r';
        }
    }
}

void TableFile::closeField(ScanState &s)
{
    if (s.fieldHigh)
        s.pending.push_back({s.column, s.fieldBytes, s.fieldChars});
    else
        noteWidth(s.column, s.fieldBytes);
    s.column++;
    s.fieldBytes = 0;
    s.fieldChars = 0;
    s.fieldHigh = false;
}

void TableFile::closeLine(ScanState &s, qint64 nextStart)
{
    const bool utf8 = !s.lineHigh || (s.lineUtf8 && s.need == 0);
    for (const ScanState::Pending &f : s.pending)
        noteWidth(f.column, utf8 ? f.chars : f.bytes);
    s.pending.clear();
    // Keep room for the closing entry, so the end of the last line can always be stored.
    if (m_lineStarts.size() + 2 > m_lineStarts.capacity())
        m_lineStarts.reserve(m_lineStarts.capacity() * 2);
    m_lineStarts.push_back(s.lineStart | (utf8 ? 0 : kNotUtf8));
    s.lineStart = nextStart;
    s.column = 0;
    s.lineHigh = false;
    s.lineUtf8 = true;
    s.need = 0;
    s.lo = 0x80;
    s.hi = 0xBF;
    s.prevCR = false;
    s.full = qint64(m_lineStarts.size()) >= m_maxLines;
}

void TableFile::noteWidth(qint64 column, qint64 length)
{
    if (column >= qint64(m_widths.size()))
        m_widths.resize(size_t(column) + 1, 0);
    if (length > m_widths[size_t(column)])
        m_widths[size_t(column)] = length;
}

void TableFile::finishColumns()
{
    m_columnStarts.assign(1, 0);
    m_columnStarts.reserve(m_widths.size() + 1);
    for (qint64 w : m_widths)
        m_columnStarts.push_back(m_columnStarts.back() + w + 2);
}

qint64 TableFile::columnStart(qint64 column) const
{
    if (column <= 0)
        return 0;
    if (column >= qint64(m_columnStarts.size()))
        return m_columnStarts.back();
    return m_columnStarts[size_t(column)];
}

qint64 TableFile::lineStart(qint64 line) const
{
    return m_lineStarts[size_t(line)] & kOffsetMask;
}

bool TableFile::lineIsUtf8(qint64 line) const
{
    return (m_lineStarts[size_t(line)] & kNotUtf8) == 0;
}

QByteArray TableFile::lineBytes(qint64 line) const
{
    if (line < 0 || line >= lineCount())
        return QByteArray();
    const qint64 start = lineStart(line);
    const qint64 size = lineStart(line + 1) - start;
    QByteArray bytes;
    if (m_inMemory) {
        if (start + size <= m_memory.size())
            bytes = m_memory.mid(start, size);
    } else if (m_fd >= 0) {
        bytes.resize(size);
        // A file cut short since it was measured yields a shorter line, never a crash.
        bytes.resize(std::max<qint64>(preadFull(m_fd, bytes.data(), size, start), 0));
    }
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
    }
    return bytes;
}

QStringList TableFile::lineFields(qint64 line) const
{
    QStringList fields;
    if (line < 0 || line >= lineCount())
        return fields;
    const QByteArray bytes = lineBytes(line);
    const bool utf8 = lineIsUtf8(line);
    qsizetype from = 0;
    for (;;) {
        qsizetype tab = bytes.indexOf('\t', from);
        const qsizetype to = tab < 0 ? bytes.size() : tab;
        const QByteArray field = bytes.mid(from, to - from);
        fields.append(utf8 ? QString::fromUtf8(field) : DecodeWindows1250(field));
        if (tab < 0)
            break;
        from = tab + 1;
    }
    return fields;
}

QString TableFile::displayLine(qint64 line) const
{
    QString text;
    if (line < 0 || line >= lineCount())
        return text;
    const QStringList fields = lineFields(line);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const qint64 width = i < qsizetype(m_widths.size()) ? m_widths[size_t(i)] : 0;
        text += fields[i];
        const qint64 blanks = width + 2 - charCount(fields[i]);
        if (blanks > 0)
            text += QString(qsizetype(blanks), QLatin1Char(' '));
    }
    return text;
}

qint64 TableFile::charCount(const QString &text)
{
    qint64 count = text.size();
    for (QChar c : text) {
        if (c.isLowSurrogate())
            --count;
    }
    return count;
}
