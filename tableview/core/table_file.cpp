/*
 * Opens a regular file and measures it, then reads lines back from it at random for display.
 * open() splits the file into parts at line starts, runs one MeasuringPass per part on several
 * threads, and joins their line starts and column widths in order; a part that would pass the line
 * limit is measured again with what is left of the limit. Lines are then found by binary search
 * over the first line of each part, and columns by marks every 64 columns. TableLine keeps one
 * line's bytes plus the offsets of every MarkStep-th field, so field() walks only a few TABs.
 */
#include "tableview/core/table_file.h"

#include "common/line_parts.h"
#include "common/regular_file.h"
#include "common/text_codec.h"
#include "tableview/core/measuring_pass.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include "tableview/core/names.h"

namespace tableview_core {

namespace {
// m_columnMarks holds the start of every 64th column, so columnStart and columnAt add up at most
// 63 widths from a mark.
constexpr qint64 kColumnStep = 64;

// Only a file of many millions of lines gets here; what fits is shown.
void warnOutOfMemory(qint64 lines, const QString &fileName)
{
    qWarning("Rowlook: out of memory after %lld lines of %s", static_cast<long long>(lines), qPrintable(fileName));
}

} // namespace

// The field lies after mark index / MarkStep, a further index % MarkStep TABs on; those TABs exist
// because index < m_count, the line's TAB count plus one.
QString TableLine::field(qint64 index) const
{
    if (index < 0 || index >= m_count)
        return QString();
    const char *data = m_bytes.constData();
    const qint64 size = m_bytes.size();
    qint64 start = m_marks[size_t(index / MarkStep)];
    for (qint64 k = index % MarkStep; k > 0; --k) {
        const void *tab = std::memchr(data + start, '\t', size_t(size - start));
        start = static_cast<const char *>(tab) - data + 1;
    }
    const void *tab = std::memchr(data + start, '\t', size_t(size - start));
    const qint64 end = tab ? static_cast<const char *>(tab) - data : size;
    const QByteArray bytes = QByteArray::fromRawData(data + start, end - start);
    return m_utf8 ? QString::fromUtf8(bytes) : DecodeWindows1250(bytes);
}

// Block size is at least 4 and the line limit at least 1; a thread count of zero or below takes
// DefaultPartThreads().
TableFile::TableFile(qint64 blockSize, qint64 maxLines, qint64 windowSize, int threads)
    : m_blockSize(std::max<qint64>(blockSize, 4)), m_maxLines(std::max<qint64>(maxLines, 1)),
      m_windowSize(std::max<qint64>(windowSize, 1)),
      m_threads(threads > 0 ? threads : DefaultPartThreads())
{
}

TableFile::~TableFile()
{
    close();
}

// Leaves one mark of 0 so that column lookups can index mark 0 even with no columns; shrink_to_fit
// gives back the parts' memory.
void TableFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_parts.clear();
    m_parts.shrink_to_fit();
    m_partFirstLines.clear();
    m_lines = 0;
    m_end = 0;
    m_widths.clear();
    m_columnMarks.assign(1, 0);
    m_truncated = false;
    m_longLines = 0;
    m_firstLongLine = -1;
}

bool TableFile::open(const QString &fileName)
{
    close();
    m_fileName = fileName;
    // Every early return below reports CannotOpen unless a more exact reason replaces it.
    m_openError = OpenError::CannotOpen;
    if (fileName.isEmpty())
        return false;
    // /dev/zero or a pipe never ends (and a pipe's open would wait for a writer), and lines
    // are read again at random when shown: only a regular file can be viewed.
    RegularFile file;
    if (!file.open(fileName, RegularFile::Read)) {
        if (file.failure() == RegularFile::Failure::NotRegularFile)
            m_openError = OpenError::NotRegularFile;
        return false;
    }
    const qint64 size = file.sizeAtOpen();
    // From here the descriptor belongs to this object and is closed by close().
    const int fd = file.release();
    m_fd = fd;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    bool ok = false;
    // Out of memory keeps the lines measured so far and opens the file as truncated.
    try {
        ok = measure(size);
    } catch (const std::bad_alloc &) {
        warnOutOfMemory(m_lines, fileName);
        m_truncated = true;
        ok = true;
    }
    if (!ok) {
        // The reason set by measure, such as Shrank, is kept as open's result.
        const OpenError error = m_openError;
        close();
        m_openError = error;
        return false;
    }
    finishColumns();
    m_openError = OpenError::None;
    return true;
}

// bounds has one entry more than there are parts. Example: 100 MiB with 16 MiB windows gives 100 /
// 32 = 3 parts, if there are at least 3 threads.
std::vector<std::int64_t> TableFile::partBounds(qint64 size) const
{
    // A part is at least two windows long, so a small file is measured in one go.
    const qint64 parts = std::clamp<qint64>(size / (2 * m_windowSize), 1, m_threads);
    return LinePartBounds(m_fd, 0, size, int(parts));
}

bool TableFile::measure(qint64 size)
{
    const std::vector<std::int64_t> bounds = partBounds(size);
    const std::size_t count = bounds.size() - 1;
    // Every pass reports long lines at MaxLineBytes, which lineBytes cuts at.
    auto newPass = [this](qint64 maxLines) {
        auto pass = std::make_unique<MeasuringPass>(m_fd, m_blockSize, m_windowSize, maxLines);
        pass->setWindowScanned(m_windowScanned);
        pass->setLongLine(MaxLineBytes);
        return pass;
    };
    std::vector<std::unique_ptr<MeasuringPass>> passes;
    for (std::size_t k = 0; k < count; ++k)
        passes.push_back(newPass(m_maxLines));
    // Each pass writes only its own flag.
    std::vector<char> ok(count, 0);
    // Only the last part also reads what was added to the file and counts a last line without a
    // line feed.
    auto run = [&](std::size_t k) { ok[k] = passes[k]->run(bounds[k], bounds[k + 1], k + 1 == count); };
    RunParts(count, run);
    // Any failed part fails the whole open; Shrank is reported when any pass saw the file shrink.
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        for (const std::unique_ptr<MeasuringPass> &pass : passes) {
            if (pass->shrank())
                m_openError = OpenError::Shrank;
        }
        return false;
    }

    // The parts joined in order. The part in which the line limit falls is measured again
    // up to the limit, so that no line after it widens a column.
    m_parts.reserve(count);
    m_partFirstLines.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        std::unique_ptr<MeasuringPass> &pass = passes[k];
        // Example: limit 1000, 900 lines joined, this part counted 300: it is measured again with
        // a limit of 100.
        if (m_lines + pass->starts().count() > m_maxLines) {
            pass = newPass(m_maxLines - m_lines);
            if (!pass->run(bounds[k], bounds[k + 1], k + 1 == count)) {
                if (pass->shrank())
                    m_openError = OpenError::Shrank;
                return false;
            }
        }
        if (k == 0)
            m_widths = std::move(pass->widths());
        else
            m_widths.join(pass->widths());
        const qint64 lines = pass->starts().count();
        if (pass->longLines() > 0 && m_firstLongLine < 0)
            m_firstLongLine = m_lines + pass->firstLongLine();
        m_longLines += pass->longLines();
        // m_partFirstLines stays ascending and starts at 0, which partOf relies on.
        m_parts.push_back(std::move(pass->starts()));
        m_partFirstLines.push_back(m_lines);
        m_lines += lines;
        m_end = pass->end();
        if (pass->outOfMemory())
            warnOutOfMemory(m_lines, m_fileName);
        // Later parts are dropped once the limit is reached; their lines would lie past the limit.
        if (pass->truncated() || (m_lines >= m_maxLines && k + 1 < count)) {
            m_truncated = true;
            break;
        }
    }
    return true;
}

// Each column takes its width plus a gap of 2. Example: with every width 3, the mark for column 64
// is 64 * 5 = 320.
void TableFile::finishColumns()
{
    m_columnMarks.assign(1, 0);
    m_columnMarks.reserve(size_t(columnCount() / kColumnStep + 1));
    qint64 start = 0;
    for (qint64 c = 0; c < columnCount(); ++c) {
        start += columnWidth(c) + 2;
        if ((c + 1) % kColumnStep == 0)
            m_columnMarks.push_back(start);
    }
}

std::vector<qint64> TableFile::columnWidths() const
{
    std::vector<qint64> widths;
    widths.reserve(size_t(columnCount()));
    for (qint64 c = 0; c < columnCount(); ++c)
        widths.push_back(columnWidth(c));
    return widths;
}

qint64 TableFile::columnStart(qint64 column) const
{
    // columnStart(columnCount()) gives the width of the whole table.
    column = std::clamp<qint64>(column, 0, columnCount());
    const qint64 mark = column / kColumnStep;
    qint64 start = m_columnMarks[size_t(mark)];
    for (qint64 c = mark * kColumnStep; c < column; ++c)
        start += columnWidth(c) + 2;
    return start;
}

qint64 TableFile::columnAt(qint64 position) const
{
    // The last mark at or before the position, then column by column.
    const auto after = std::upper_bound(m_columnMarks.begin(), m_columnMarks.end(), position);
    // A negative position finds no mark and falls back to mark 0; a position past the last column
    // returns columnCount().
    const qint64 mark = qint64(after - m_columnMarks.begin()) - 1;
    qint64 column = std::max<qint64>(mark, 0) * kColumnStep;
    qint64 end = m_columnMarks[size_t(std::max<qint64>(mark, 0))];
    // Example: widths 3, position 7: column 0 ends at 5, column 1 at 10 > 7, so column 1.
    while (column < columnCount()) {
        end += columnWidth(column) + 2;
        if (end > position)
            break;
        ++column;
    }
    return column;
}

// For 0 <= line < lineCount(); the part is the last one whose first line is at or before the line.
std::pair<const LineStarts *, qint64> TableFile::partOf(qint64 line) const
{
    const auto after = std::upper_bound(m_partFirstLines.begin(), m_partFirstLines.end(), line);
    const std::size_t part = std::size_t(after - m_partFirstLines.begin()) - 1;
    return {&m_parts[part], line - m_partFirstLines[part]};
}

qint64 TableFile::lineStart(qint64 line) const
{
    // The line after the last one kept starts at m_end, so lineStart(line + 1) is also the last
    // line's end.
    if (line >= m_lines)
        return m_end;
    const auto [part, index] = partOf(line);
    return part->start(index);
}

bool TableFile::lineIsUtf8(qint64 line) const
{
    const auto [part, index] = partOf(line);
    return part->isUtf8(index);
}

QByteArray TableFile::lineBytes(qint64 line) const
{
    if (line < 0 || line >= lineCount() || m_fd < 0)
        return QByteArray();
    const qint64 start = lineStart(line);
    const qint64 size = lineStart(line + 1) - start;
    // Up to the limit and a CR LF after it: a line of the limit's length is whole.
    const qint64 want = std::min(size, MaxLineBytes + 2);
    QByteArray bytes;
    bytes.resize(want);
    // A file cut short since it was measured yields a shorter line, never a crash.
    bytes.resize(std::max<qint64>(ReadAt(m_fd, bytes.data(), want, start), 0));
    // The line feed, then a CR before it, are no part of the shown line.
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
    }
    if (bytes.size() <= MaxLineBytes)
        return bytes;
    bytes.truncate(MaxLineBytes);
    // Not inside a UTF-8 sequence: its lead byte goes with it.
    const bool utf8 = lineIsUtf8(line);
    // Backs up over at most three continuation bytes and then their lead, so a sequence cut by the
    // limit is removed rather than decoded as malformed.
    if (utf8) {
        qsizetype cut = bytes.size();
        for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut - 1]) & 0xC0) == 0x80; ++k)
            --cut;
        if (cut > 0 && static_cast<unsigned char>(bytes[cut - 1]) >= 0xC0)
            --cut;
        bytes.truncate(cut);
    }
    // The appended marker is in the line's own encoding, so field() decodes it along with the
    // rest.
    bytes += utf8 ? QByteArray("\xE2\x80\xA6") : QByteArray("\x85");
    return bytes;
}

TableLine TableFile::tableLine(qint64 line) const
{
    TableLine result;
    if (line < 0 || line >= lineCount())
        return result;
    result.m_bytes = lineBytes(line);
    result.m_utf8 = lineIsUtf8(line);
    const char *data = result.m_bytes.constData();
    const qint64 size = result.m_bytes.size();
    qint64 start = 0;
    // Fields are TABs plus one, so an empty line has one empty field.
    for (;;) {
        if (result.m_count % TableLine::MarkStep == 0)
            result.m_marks.push_back(start);
        ++result.m_count;
        const void *tab = std::memchr(data + start, '\t', size_t(size - start));
        if (!tab)
            break;
        start = static_cast<const char *>(tab) - data + 1;
    }
    return result;
}

QStringList TableFile::lineFields(qint64 line) const
{
    QStringList fields;
    const TableLine row = tableLine(line);
    for (qint64 i = 0; i < row.fieldCount(); ++i)
        fields.append(row.field(i));
    return fields;
}

QString TableFile::displayLine(qint64 line) const
{
    QString text;
    if (line < 0 || line >= lineCount())
        return text;
    const QStringList fields = lineFields(line);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        text += fields[i];
        // Padding counts characters as the measuring pass counts them; a field wider than its
        // column gets no blanks.
        const qint64 blanks = columnWidth(i) + 2 - charCount(fields[i]);
        if (blanks > 0)
            text += QString(qsizetype(blanks), QLatin1Char(' '));
    }
    return text;
}

qint64 TableFile::charCount(const QString &text)
{
    // A character beyond U+FFFF takes two QChars but counts once: dropping each low surrogate
    // gives "a" plus one such character a count of 2.
    qint64 count = text.size();
    for (QChar c : text) {
        if (c.isLowSurrogate())
            --count;
    }
    return count;
}

bool TableFile::haveAvx2Steps()
{
    return MeasuringPass::haveAvx2Steps();
}

// Returns the choice in force before the call.
bool TableFile::useAvx2Steps(bool on)
{
    return MeasuringPass::useAvx2Steps(on);
}

} // namespace tableview_core
