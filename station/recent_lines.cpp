#include "station/recent_lines.h"

#include "station/date_texts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "station/names.h"

struct stat;

namespace station {

namespace {

// The date of a line longer than this is looked for in its first bytes only, so a garbled
// file without line ends cannot make the index hold a line of gigabytes.
constexpr qint64 kMaxLineProbe = 65536;
// The file is read in blocks of this size: large enough that the calls cost nothing beside
// the bytes.
constexpr qint64 kScanBlock = 1 << 20;
// The bytes compared to see that a grown file is still the one indexed.
constexpr qint64 kSampleBytes = 4096;

qint64 mtimeNs(const struct stat &info)
{
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// The bytes of field 9 up to its first blank, or false when the line has fewer fields (a
// CR before the eighth TAB ends the line).
bool dateField(const char *line, qint64 length, qint64 &start, qint64 &end)
{
    // Jumps from TAB to TAB: a record line is mostly text between them.
    const char *p = line;
    const char *stop = line + length;
    for (int tabs = 0; tabs < 8; ++tabs) {
        const void *tab = std::memchr(p, '\t', static_cast<size_t>(stop - p));
        if (!tab)
            return false;
        p = static_cast<const char *>(tab) + 1;
    }
    // One line: a LF can stand only at its end, a CR before its last field only in a
    // garbled line.
    if (std::memchr(line, '\r', static_cast<size_t>(p - line)))
        return false;
    start = p - line;
    qint64 i = start;
    while (i < length && line[i] != '\t' && line[i] != '\r' && line[i] != '\n' && line[i] != ' ')
        ++i;
    end = i;
    return end > start;
}

qint64 parseDay(const char *text, qint64 length)
{
    double day = 0;
    if (!TryParseDateTimeBytes(text, length, day))
        return UndatedLine;
    return static_cast<qint64>(std::floor(day));
}

}  // namespace

qint64 RecordLineDay(const char *line, qint64 length)
{
    qint64 start = 0;
    qint64 end = 0;
    if (!dateField(line, length, start, end))
        return UndatedLine;
    return parseDay(line + start, end - start);
}

void RecentLineIndex::reset()
{
    m_valid = false;
    m_indexedEnd = 0;
    m_head.clear();
    m_tail.clear();
    m_steps.clear();
    m_latestDay = -1;
    m_lastDateLength = -1;
}

QByteArray RecentLineIndex::sampleAt(RegularFile &file, qint64 offset, qint64 length)
{
    QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(length, 0)), '\0');
    const qint64 n = length > 0 ? file.readAt(bytes.data(), length, offset) : 0;
    if (n != length)
        return QByteArray();
    return bytes;
}

bool RecentLineIndex::sameFileAsIndexed(RegularFile &file, const struct stat &info)
{
    if (!m_valid || info.st_dev != m_device || info.st_ino != m_inode || info.st_size < m_indexedEnd)
        return false;
    if (info.st_size == m_size && mtimeNs(info) == m_mtimeNs)
        return true;
    // Changed since: the station appends to it at every run. What was indexed must still be
    // there: the first bytes and the last whole lines before the new ones.
    const qint64 tailStart = std::max<qint64>(0, m_indexedEnd - kSampleBytes);
    return sampleAt(file, 0, m_head.size()) == m_head
           && sampleAt(file, tailStart, m_indexedEnd - tailStart) == m_tail;
}

void RecentLineIndex::addLine(qint64 offset, const char *line, qint64 length)
{
    length = std::min(length, kMaxLineProbe);
    qint64 start = 0;
    qint64 end = 0;
    qint64 day = UndatedLine;
    if (dateField(line, length, start, end)) {
        // The lines of one run carry one date: it is read once.
        const qint64 size = end - start;
        if (size == m_lastDateLength && std::memcmp(line + start, m_lastDate, static_cast<size_t>(size)) == 0) {
            day = m_lastDateDay;
        } else {
            day = parseDay(line + start, size);
            if (size <= static_cast<qint64>(sizeof m_lastDate)) {
                std::memcpy(m_lastDate, line + start, static_cast<size_t>(size));
                m_lastDateLength = static_cast<int>(size);
                m_lastDateDay = day;
            }
        }
    }
    if (day > m_latestDay) {
        m_steps.push_back({offset, day});
        m_latestDay = day;
    }
}

bool RecentLineIndex::scan(RegularFile &file, qint64 from, qint64 size)
{
    std::vector<char> block(static_cast<size_t>(std::min(kScanBlock, std::max<qint64>(size - from, 1))));
    QByteArray carry;            // the head of a line that goes on in the next block
    qint64 carryStart = -1;
    qint64 pos = from;
    while (pos < size) {
        const qint64 want = std::min<qint64>(static_cast<qint64>(block.size()), size - pos);
        const qint64 n = file.readAt(block.data(), want, pos);
        if (n <= 0)
            return false;
        m_lastScanBytes += n;
        const char *data = block.data();
        qint64 i = 0;
        if (carryStart >= 0) {
            const void *lf = std::memchr(data, '\n', static_cast<size_t>(n));
            const qint64 piece = lf ? static_cast<const char *>(lf) - data : n;
            if (carry.size() < kMaxLineProbe)
                carry.append(data, static_cast<qsizetype>(std::min(piece, kMaxLineProbe - carry.size())));
            if (!lf) {
                pos += n;
                continue;
            }
            addLine(carryStart, carry.constData(), carry.size());
            carry.clear();
            carryStart = -1;
            i = piece + 1;
        }
        while (i < n) {
            const void *lf = std::memchr(data + i, '\n', static_cast<size_t>(n - i));
            if (!lf) {
                carryStart = pos + i;
                carry = QByteArray(data + i, static_cast<qsizetype>(std::min(n - i, kMaxLineProbe)));
                break;
            }
            const qint64 end = static_cast<const char *>(lf) - data;
            addLine(pos + i, data + i, end - i);
            i = end + 1;
        }
        pos += n;
        // No later line can come before an undated one: the rest need not be read.
        if (m_latestDay == UndatedLine) {
            carryStart = -1;
            break;
        }
    }
    m_indexedEnd = carryStart >= 0 ? carryStart : size;
    return true;
}

qint64 RecentLineIndex::firstRecentLine(RegularFile &file, double oldBefore)
{
    m_lastScanBytes = 0;
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        return -1;
    const qint64 size = info.st_size;
    if (!sameFileAsIndexed(file, info))
        reset();
    if (m_latestDay != UndatedLine && m_indexedEnd < size && !scan(file, m_indexedEnd, size)) {
        reset();
        return -1;
    }
    m_valid = true;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_size = size;
    m_mtimeNs = mtimeNs(info);
    const qint64 tailStart = std::max<qint64>(0, m_indexedEnd - kSampleBytes);
    m_head = sampleAt(file, 0, std::min(m_indexedEnd, kSampleBytes));
    m_tail = sampleAt(file, tailStart, m_indexedEnd - tailStart);

    // The first line dated on or after oldBefore is the first step that is.
    const auto step = std::lower_bound(m_steps.begin(), m_steps.end(), oldBefore,
                                       [](const Step &s, double limit) { return static_cast<double>(s.day) < limit; });
    if (step != m_steps.end())
        return step->offset;
    // A last line without its line end (yet): not indexed, looked at now.
    if (m_indexedEnd < size) {
        const QByteArray rest = sampleAt(file, m_indexedEnd, std::min(size - m_indexedEnd, kMaxLineProbe));
        if (rest.isNull() && size > m_indexedEnd)
            return -1;
        if (!(oldBefore > static_cast<double>(RecordLineDay(rest.constData(), rest.size()))))
            return m_indexedEnd;
    }
    return size;
}

} // namespace station
