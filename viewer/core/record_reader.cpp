#include "viewer/core/record_reader.h"

#include "common/clock.h"
#include "common/lang.h"
#include "common/regular_file.h"
#include "common/text_codec.h"
#include "viewer/core/line_scan.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <climits>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

// Large blocks keep a year's file (1.8 GB) close to the speed of a plain read.
constexpr std::size_t kBlockSize = 1 << 20;
// Bytes after the data that a 64-byte scan may load (and then ignore).
constexpr std::size_t kSlack = 64;

const QDate kDayZero(1899, 12, 30);

bool readDecimal(std::string_view text, std::size_t &pos, int &value, std::size_t maxDigits)
{
    std::size_t start = pos;
    long long v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < maxDigits) {
        v = v * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == start || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9'))
        return false;
    value = static_cast<int>(v);
    return true;
}

bool parseDate(std::string_view text, std::size_t &pos, int &day)
{
    int d = 0, m = 0, y = 0;
    if (!readDecimal(text, pos, d, 4) || pos >= text.size() || text[pos] != '.')
        return false;
    ++pos;
    if (!readDecimal(text, pos, m, 4) || pos >= text.size() || text[pos] != '.')
        return false;
    ++pos;
    if (!readDecimal(text, pos, y, 6))
        return false;
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    day = static_cast<int>(kDayZero.daysTo(date));
    return true;
}

// "h[:n[:s]]" from pos to the end of the text; the parts present must be in range.
bool parseTime(std::string_view text, std::size_t pos, double &fraction)
{
    int parts[3] = {0, 0, 0};
    const int limits[3] = {23, 59, 59};
    int count = 0;
    while (count < 3) {
        if (!readDecimal(text, pos, parts[count], 4) || parts[count] > limits[count])
            return false;
        ++count;
        if (pos >= text.size())
            break;
        if (text[pos] != ':' || count == 3)
            return false;
        ++pos;
    }
    fraction = parts[0] / 24.0 + parts[1] / 1440.0 + parts[2] / 86400.0;
    return true;
}

std::string_view trimBlanks(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
        t.remove_suffix(1);
    return t;
}

} // namespace

LineReader::LineReader(std::size_t mapWindow) : m_mapWindow(mapWindow) {}

LineReader::~LineReader()
{
    close();
}

bool LineReader::open(const QString &fileName)
{
    close();
    m_openError = OpenError::CannotOpen;
    // Only regular files are record files: /dev/zero or a pipe never ends (and a pipe's open
    // would wait for a writer), a folder has no lines.
    RegularFile file;
    if (!file.open(fileName, RegularFile::Read)) {
        if (file.failure() == RegularFile::Failure::NotRegularFile)
            m_openError = OpenError::NotRegularFile;
        return false;
    }
    begin(file.release(), file.sizeAtOpen());
    // A file saved by an editor may start with a UTF-8 byte-order mark; it belongs to no
    // field, so the first line starts after it.
    char head[3] = {};
    if (::pread(m_fd, head, sizeof head, 0) == 3 && head[0] == '\xEF' && head[1] == '\xBB'
        && head[2] == '\xBF') {
        m_filePos = 3;
    }
    m_openError = OpenError::None;
    return true;
}

bool LineReader::openSame(const LineReader &other)
{
    close();
    m_openError = OpenError::CannotOpen;
    if (other.m_fd < 0)
        return false;
    const int fd = ::fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    begin(fd, other.m_fileSize);
    m_filePos = other.position();
    m_openError = OpenError::None;
    return true;
}

void LineReader::begin(int fd, std::int64_t size)
{
    m_fileSize = size;
    m_fd = fd;
    m_buffer.resize(kBlockSize + kSlack);
    m_data = m_buffer.data();
    m_canMap = m_mapWindow > 0;
    m_limit = INT64_MAX;
    m_mapping = m_canMap;
    m_pos = m_end = 0;
    m_filePos = 0;
    m_eof = false;
    m_failed = false;
    m_tooLong = false;
    m_lineEnded = true;
}

void LineReader::close()
{
    m_window.unmap();
    m_data = m_buffer.data();
    m_pos = m_end = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FileStamp LineReader::stamp() const
{
    FileStamp s;
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) {
        s.size = st.st_size;
        s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        s.inode = st.st_ino;
        s.device = st.st_dev;
    }
    return s;
}

bool LineReader::seek(std::int64_t offset, std::int64_t limit)
{
    if (m_fd < 0 || offset < 0)
        return false;
    m_limit = limit;
    if (m_window.isMapped()) {
        if (m_window.cut())
            m_failed = true;
        m_window.unmap();
        m_data = m_buffer.data();
    }
    m_mapping = m_canMap;
    m_filePos = offset;
    m_pos = m_end = 0;
    m_eof = false;
    m_tooLong = false;
    m_lineEnded = true;
    return true;
}

// Makes more of the file available after the unread rest, which stays in front: a mapped
// window while the file's end is far enough away, else a read into the buffer.
bool LineReader::fill()
{
    if (m_eof || m_fd < 0)
        return false;
    if (m_window.isMapped() && m_window.cut()) {
        // The file shrank under the window: its bytes can no longer be trusted.
        m_failed = true;
        m_eof = true;
        return false;
    }
    if (m_mapping && fillMapped())
        return true;
    return fillRead();
}

bool LineReader::fillMapped()
{
    // The window starts at the page of the unfinished line and holds at least twice its
    // length, so a line longer than a window only makes the next window bigger.
    const std::size_t page = MappedWindow::pageSize();
    const std::int64_t lineStart = m_filePos - static_cast<std::int64_t>(m_end - m_pos);
    const std::int64_t start = lineStart - lineStart % static_cast<std::int64_t>(page);
    const std::size_t rest = m_end - m_pos;
    std::size_t length = std::max(m_mapWindow, 2 * (rest + page));
    length = (length + page - 1) / page * page;
    // The 64-byte steps read up to kSlack bytes after the data: the window maps one page
    // more than it hands out, and the file's last bytes are read instead.
    if (start + static_cast<std::int64_t>(length + page) > std::min(m_fileSize, m_limit)) {
        leaveWindow();
        return false;
    }
    MappedWindow next;
    if (!next.map(m_fd, start, length + page)) {
        leaveWindow();
        return false;
    }
    m_window.swap(next);
    m_data = m_window.data();
    m_pos = static_cast<std::size_t>(lineStart - start);
    m_end = length;
    m_filePos = start + static_cast<std::int64_t>(length);
    return true;
}

// From here on the file is read: the unfinished line moves from the window to the buffer
// and the reads go on where the window ended.
void LineReader::leaveWindow()
{
    m_mapping = false;
    if (!m_window.isMapped())
        return;
    const std::size_t rest = m_end - m_pos;
    if (rest + kSlack > m_buffer.size())
        m_buffer.resize(rest + kBlockSize + kSlack);
    std::memcpy(m_buffer.data(), m_data + m_pos, rest);
    if (m_window.cut())
        m_failed = true;
    m_window.unmap();
    m_data = m_buffer.data();
    m_pos = 0;
    m_end = rest;
}

// Moves the unread rest to the front and reads more after it; grows the buffer when a
// single line fills it.
bool LineReader::fillRead()
{
    if (m_eof || m_fd < 0)
        return false;
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
    }
    const std::size_t capacity = m_buffer.size() - kSlack;
    if (m_end == capacity)
        m_buffer.resize(capacity * 2 + kSlack);
    m_data = m_buffer.data();
    std::size_t want = m_buffer.size() - kSlack - m_end;
    if (m_limit - m_filePos < static_cast<std::int64_t>(want))
        want = static_cast<std::size_t>(std::max<std::int64_t>(m_limit - m_filePos, 0));
    if (want == 0) {
        m_eof = true;
        return false;
    }
    for (;;) {
        // Positioned reads: a seek costs no system call, which counts when a pass reads a
        // device's thousands of short runs.
        const ssize_t n = ::pread(m_fd, m_buffer.data() + m_end, want, m_filePos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_failed = true;
            m_eof = true;
            return false;
        }
        if (n == 0) {
            m_eof = true;
            return false;
        }
        m_end += static_cast<std::size_t>(n);
        m_filePos += n;
        return true;
    }
}

inline void LineReader::takeLine(std::size_t stop, std::size_t resume, std::string_view &line, std::int64_t &offset)
{
    offset = position();
    m_lineEnded = resume > stop;
    std::size_t len = stop - m_pos;
    if (len > 0 && m_data[stop - 1] == '\r' && m_data[stop] == '\n')
        --len;
    line = std::string_view(m_data + m_pos, len);
    m_pos = resume;
}

bool LineReader::next(std::string_view &line, std::int64_t &offset)
{
    std::size_t scanFrom = m_pos;
    for (;;) {
        const std::size_t stop = FindLineEnd(m_data, scanFrom, m_end);
        if (stop != SIZE_MAX) {
            if (stop - m_pos > LineReader::MaxLineLength) {
                m_tooLong = true;
                return false;
            }
            takeLine(stop, stop + 1, line, offset);
            return true;
        }
        // A CR as the last byte is looked at again with the bytes after it.
        std::size_t scanned = m_end - m_pos;
        if (scanned > 0 && m_data[m_end - 1] == '\r')
            --scanned;
        if (scanned > LineReader::MaxLineLength) {
            m_tooLong = true;
            return false;
        }
        if (!fill()) {
            if (m_end > m_pos) {
                // The last line without its line end is still a line; one ended by a lone
                // CR is whole.
                const bool cr = m_data[m_end - 1] == '\r';
                takeLine(cr ? m_end - 1 : m_end, m_end, line, offset);
                return true;
            }
            return false;
        }
        scanFrom = m_pos + scanned;
    }
}

std::size_t FindLineEnd(const char *data, std::size_t from, std::size_t end)
{
    const void *lf = std::memchr(data + from, '\n', end - from);
    const std::size_t limit = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - data) : end;
    for (std::size_t at = from; at < limit;) {
        const void *cr = std::memchr(data + at, '\r', limit - at);
        if (!cr)
            break;
        const std::size_t c = static_cast<std::size_t>(static_cast<const char *>(cr) - data);
        if (c + 1 >= end)
            return SIZE_MAX;
        if (data[c + 1] != '\n')
            return c;
        at = c + 1;
    }
    return lf ? limit : SIZE_MAX;
}

bool OpenDataFile(const QString &fileName, LineReader &reader, PassObserver *observer)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (reader.open(fileName)) {
            if (observer)
                observer->statusText(QString());
            return true;
        }
        // Waiting does not turn a device or a pipe into a file.
        if (reader.openError() == LineReader::OpenError::NotRegularFile)
            break;
        if (observer) {
            observer->statusText(TranslateFormat("Opening file - %i. try", attempt));
            observer->processEvents();
        }
        // The station rewrites the view file after every run; a short wait usually
        // outlasts the rewrite.
        AppClock().sleepMs(1000);
    }
    if (observer)
        observer->statusText(QString());
    return false;
}

namespace {
QString notRegularFileText(const QString &fileName)
{
    return TranslateFormat("%s is not a record file: it is no regular file", fileName);
}
}  // namespace

QString CannotOpenText(const QString &fileName, LineReader::OpenError error)
{
    QString text = Translate("Cannot open file");
    if (error == LineReader::OpenError::NotRegularFile)
        text += QLatin1Char('\n') + notRegularFileText(fileName);
    return text;
}

QString CannotOpenStatusText(const QString &fileName, LineReader::OpenError error)
{
    if (error == LineReader::OpenError::NotRegularFile)
        return notRegularFileText(fileName);
    return Translate("Cannot open file") + QStringLiteral(": ") + fileName;
}

QString ReadFailureCause(const LineReader &reader)
{
    return reader.lineTooLong() ? Translate("The line is too long") : Translate("The file cannot be read");
}

std::string_view GetField(std::string_view line, int n)
{
    if (line.empty() || n < 1)
        return {};
    std::size_t start = 0;
    for (int field = 1;; ++field) {
        std::size_t end = start;
        while (end < line.size() && line[end] != '\t' && line[end] != '\n')
            ++end;
        if (field == n)
            return line.substr(start, end - start);
        if (end >= line.size() || line[end] == '\n')
            return {};
        start = end + 1;
    }
}

QString GetField(const QString &line, int n)
{
    const QByteArray bytes = line.toUtf8();
    return QString::fromUtf8(GetField(std::string_view(bytes.constData(), bytes.size()), n));
}

int CountTabs(std::string_view line)
{
    return ShapeOf(line).tabs;
}

std::string_view DateTextOfOther(std::string_view line, const LineShape &shape)
{
    switch (LineKindOf(shape.tabs)) {
    case LineKind::Tabs9:
        return DateTextOf(line, shape);
    case LineKind::Tabs5:
    case LineKind::Tabs4:
        return line.substr(shape.lastTab + 1);
    case LineKind::TabsOther:
        break;
    }
    RecordLine fields;
    SplitRecordLine(line, fields);
    return fields.dateText;
}

LineKind LineKindOf(int tabCount)
{
    switch (tabCount) {
    case 9: return LineKind::Tabs9;
    case 5: return LineKind::Tabs5;
    case 4: return LineKind::Tabs4;
    default: return LineKind::TabsOther;
    }
}

void SplitRecordLine(std::string_view line, RecordLine &out)
{
    // Ten fields are the most any layout uses. The TABs are found 64 bytes a step, as the
    // walk finds them; the last step reads a copy, never past the line.
    std::size_t tabs[10];
    int tabCount = 0;
    const char *p = line.data();
    const std::size_t n = line.size();
    const auto take = [&](std::uint64_t mask, std::size_t base) {
        for (; mask; mask &= mask - 1) {
            if (tabCount < 10)
                tabs[tabCount] = base + static_cast<std::size_t>(__builtin_ctzll(mask));
            ++tabCount;
        }
    };
    std::uint64_t mask = 0, lfs = 0;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        PlainMasks::masks(p + i, mask, lfs);
        take(mask, i);
    }
    if (i < n) {
        char tail[64] = {};
        std::memcpy(tail, p + i, n - i);
        PlainMasks::masks(tail, mask, lfs);
        take(mask, i);
    }
    std::string_view f[11];
    const int count = std::min(tabCount, 10) + 1;
    std::size_t start = 0;
    for (int k = 0; k < count; ++k) {
        const std::size_t end = k < tabCount && k < 10 ? tabs[k] : n;
        f[k] = line.substr(start, end - start);
        start = end + 1;
    }
    out = RecordLine();
    out.kind = LineKindOf(tabCount);
    out.key = f[0];
    switch (out.kind) {
    case LineKind::Tabs9:
        out.netName = f[1];
        out.deviceName = f[2];
        out.serial = f[3];
        out.variableName = f[4];
        out.valueText = f[5];
        out.unit = f[6];
        out.dateText = f[8];
        out.timeText = f[9];
        break;
    case LineKind::Tabs5:
        out.serial = f[1];
        out.variableName = f[2];
        out.valueText = f[3];
        out.unit = f[4];
        out.dateText = f[5];
        break;
    case LineKind::Tabs4:
        out.variableName = f[1];
        out.valueText = f[2];
        out.unit = f[3];
        out.dateText = f[4];
        break;
    case LineKind::TabsOther:
        if (count > 1)
            out.valueText = f[1];
        if (count > 2)
            out.dateText = f[2];
        break;
    }
}

void SplitValueFields(std::string_view line, const LineShape &shape, RecordLine &out)
{
    if (shape.tabs != 9 || shape.secondLastTab >= line.size() || shape.lastTab >= line.size()) {
        SplitRecordLine(line, out);
        return;
    }
    const char *p = line.data();
    // The fields between are a few bytes long: a byte loop, not a library call each.
    const auto tabBefore = [p](std::size_t at) {
        while (p[--at] != '\t') {
        }
        return at;
    };
    // Fields 6 (value), 7 (unit) and 8 (kind) lie between the TABs before the date's.
    const std::size_t kindTab = tabBefore(shape.secondLastTab);
    const std::size_t unitTab = tabBefore(kindTab);
    const std::size_t valueTab = tabBefore(unitTab);
    out = RecordLine();
    out.kind = LineKind::Tabs9;
    out.key = line.substr(0, shape.firstTab);
    out.valueText = line.substr(valueTab + 1, unitTab - valueTab - 1);
    out.unit = line.substr(unitTab + 1, kindTab - unitTab - 1);
    out.dateText = line.substr(shape.secondLastTab + 1, shape.lastTab - shape.secondLastTab - 1);
    out.timeText = line.substr(shape.lastTab + 1);
}

QString RecordLine::dateTimeText() const
{
    if (kind == LineKind::Tabs9)
        return LineText(dateText) + QLatin1Char(' ') + LineText(timeText);
    return LineText(dateText);
}

std::uint32_t RecordKey::packed() const
{
    return static_cast<std::uint32_t>(net) * 1000000u + static_cast<std::uint32_t>(device) * 1000u
           + static_cast<std::uint32_t>(variable);
}

bool ParseRecordKey(std::string_view text, RecordKey &key)
{
    if (text.size() != 8 && text.size() != 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    auto num = [&](std::size_t from, std::size_t len) {
        int v = 0;
        for (std::size_t i = from; i < from + len; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    // The station writes the variable with "%02i": a third digit only from 100 on, so
    // "001002012" is no key (it would name variable 12 under a second spelling).
    if (text.size() == 9 && text[6] == '0')
        return false;
    key.net = num(0, 3);
    key.device = num(3, 3);
    key.variable = num(6, text.size() - 6);
    return true;
}

bool ParseRecordKey(const QString &text, RecordKey &key)
{
    const QByteArray bytes = text.toLatin1();
    return ParseRecordKey(std::string_view(bytes.constData(), bytes.size()), key);
}

bool ParseDeviceKey(std::string_view text, int &net, int &device)
{
    if (text.size() != 6)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    net = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
    device = (text[3] - '0') * 100 + (text[4] - '0') * 10 + (text[5] - '0');
    return true;
}

bool ParseDeviceKey(const QString &text, int &net, int &device)
{
    const QByteArray bytes = text.toLatin1();
    return ParseDeviceKey(std::string_view(bytes.constData(), bytes.size()), net, device);
}

QString NetKey(int net)
{
    return QString::asprintf("%03i", net);
}

QString DeviceKey(int net, int device)
{
    return QString::asprintf("%03i%03i", net, device);
}

QString VariableKey(int net, int device, int variable)
{
    return QString::asprintf("%03i%03i%02i", net, device, variable);
}

int DayNumber(const QDate &date)
{
    return static_cast<int>(kDayZero.daysTo(date));
}

QDate DateOfDayNumber(int day)
{
    return kDayZero.addDays(day);
}

bool ParseDateText(std::string_view text, int &day)
{
    std::size_t pos = 0;
    int d = 0;
    if (!parseDate(text, pos, d))
        return false;
    if (pos < text.size() && text[pos] != ' ')
        return false;
    day = d;
    return true;
}

bool ParseDateText(const char *text, int &day)
{
    return ParseDateText(std::string_view(text ? text : ""), day);
}

bool ParseDateText(const QString &text, int &day)
{
    const QByteArray bytes = text.toLatin1();
    return ParseDateText(std::string_view(bytes.constData(), bytes.size()), day);
}

bool ParseDateTimeText(std::string_view text, double &dateTime)
{
    std::size_t pos = 0;
    int d = 0;
    if (!parseDate(text, pos, d))
        return false;
    double fraction = 0;
    if (pos < text.size()) {
        if (text[pos] != ' ')
            return false;
        ++pos;
        if (pos < text.size() && !parseTime(text, pos, fraction))
            return false;
    }
    dateTime = d + fraction;
    return true;
}

bool ParseDateTimeText(const char *text, double &dateTime)
{
    return ParseDateTimeText(std::string_view(text ? text : ""), dateTime);
}

bool ParseDateTimeText(const QString &text, double &dateTime)
{
    const QByteArray bytes = text.toLatin1();
    return ParseDateTimeText(std::string_view(bytes.constData(), bytes.size()), dateTime);
}

bool ParseDateTimeFields(std::string_view date, std::string_view time, double &dateTime)
{
    if (time.empty())
        return ParseDateTimeText(date, dateTime);
    std::size_t pos = 0;
    int d = 0;
    if (!parseDate(date, pos, d) || pos != date.size())
        return false;
    double fraction = 0;
    if (!parseTime(time, 0, fraction))
        return false;
    dateTime = d + fraction;
    return true;
}

bool ParseFloatText(std::string_view text, double &value)
{
    value = 0;
    text = trimBlanks(text);
    if (text.empty() || text.size() > 400)
        return false;
    // Only plain decimal numbers: from_chars would also take "nan" and "inf". A text with
    // a decimal comma or a leading "+" is read from a copy that from_chars takes.
    bool plain = text[0] != '+';
    for (const char c : text) {
        if (c == ',')
            plain = false;
        else if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return false;
    }
    char buf[401];
    const char *digits = text.data();
    std::size_t n = text.size();
    if (!plain) {
        n = 0;
        for (std::size_t i = text[0] == '+' ? 1 : 0; i < text.size(); ++i)
            buf[n++] = text[i] == ',' ? '.' : text[i];
        digits = buf;
    }
    double v = 0;
    const auto res = std::from_chars(digits, digits + n, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != digits + n || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool ParseFloatText(const char *text, double &value)
{
    return ParseFloatText(std::string_view(text ? text : ""), value);
}

bool ParseFloatText(const QString &text, double &value)
{
    const QByteArray bytes = text.toUtf8();
    return ParseFloatText(std::string_view(bytes.constData(), bytes.size()), value);
}

QString LineText(std::string_view bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return DecodeText(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString LineFailureText(const QString &headline, std::int64_t lineNumber, const QString &cause)
{
    return headline + QLatin1Char('\n')
           + TranslateFormat("Line %i", static_cast<int>(std::min<std::int64_t>(lineNumber, INT_MAX)))
           + QStringLiteral(": ") + cause;
}

} // namespace viewer_core
