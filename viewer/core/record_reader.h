// Reading the record file the station writes ("sumview.csv"): the retrying open, whole
// lines of any length, fields, line kinds, record keys, and the date and value texts.
// Used by the structure pass, the record passes and the exports of the viewer.
#pragma once
#include "common/mapped_window.h"

#include <QDate>
#include <QString>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

// What a pass tells the window while it runs. A null observer means a silent pass that
// lets no window messages run.
class PassObserver {
public:
    virtual ~PassObserver() = default;
    virtual void statusText(const QString &text) = 0;   // the status bar's simple text
    virtual void processEvents() = 0;                    // let pending window messages run
};

// The window's ClosingFlag: set from the close handler, seen by a running pass before
// its next line.
class CancelFlag {
public:
    void set(bool on = true) { m_set.store(on, std::memory_order_relaxed); }
    bool isSet() const { return m_set.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_set{false};
};

// Identity of a file as it is on disk; a day index is valid only for the same stamp.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp &) const = default;
};

// Where a line's TABs are, found in one walk: enough for the key, the kind and the date
// without cutting every field. The record walk looks at every line this way.
struct LineShape {
    int tabs = 0;
    std::size_t firstTab = 0;
    std::size_t lastTab = 0;
    std::size_t secondLastTab = 0;
};

// Reads whole lines from a file in large blocks. An LF, a CR LF or a lone CR ends a line (as
// the settings reader takes them); a line is handed out without its line end; a last line
// without one is a line too (lineEnded() tells).
// A UTF-8 byte-order mark at the start of the file is skipped. The views stay valid until
// the next call of next(), refill() or seek(). The file is scanned through mapped windows
// of mapWindow bytes (0: never), its last window and anything else through reads. The
// record walk scans the buffered bytes itself (data(), pos(), end(), refill()).
class LineReader {
public:
    // No record line comes near this length; a longer one means the file is no record
    // file (or is damaged), and reading it whole would cost memory without bound.
    static constexpr std::size_t MaxLineLength = 64 * 1024;
    static constexpr std::size_t DefaultMapWindow = std::size_t(8) << 20;
    // Why open() failed.
    enum class OpenError { None, CannotOpen, NotRegularFile };

    explicit LineReader(std::size_t mapWindow = DefaultMapWindow);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // One try, no retries. Only regular files: a device, a FIFO or a folder is refused
    // without reading from it (a FIFO is opened without waiting for a writer).
    bool open(const QString &fileName);
    // Opens the file another reader has open (a duplicate of its descriptor), for reading
    // another part of the same file; the reader starts where the other's first line does.
    bool openSame(const LineReader &other);
    OpenError openError() const { return m_openError; }
    int fileDescriptor() const { return m_fd; }
    // The file's size when it was opened.
    std::int64_t sizeAtOpen() const { return m_fileSize; }
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The file's stamp as it is now (fstat of the open file).
    FileStamp stamp() const;
    // Continues reading at a byte offset (the start of a line). With a limit, reading ends
    // there as at the end of the file.
    bool seek(std::int64_t offset, std::int64_t limit = INT64_MAX);
    // The next line and the byte offset where it starts; false at the end of the file
    // or on a read error (see failed()).
    bool next(std::string_view &line, std::int64_t &offset);
    // The buffered bytes: from pos() to end() of data() not yet handed out, and 64
    // readable bytes after end() (their values mean nothing).
    const char *data() const { return m_data; }
    std::size_t pos() const { return m_pos; }
    std::size_t end() const { return m_end; }
    // The byte offset in the file of data()[at].
    std::int64_t offsetAt(std::size_t at) const { return m_filePos - static_cast<std::int64_t>(m_end - at); }
    // Everything before data()[from] is handed out: makes more of the file available
    // after the rest, which stays in front (data(), pos() and end() change). False at the
    // end of the file (or of the seek's limit) and on a read error.
    bool refill(std::size_t from)
    {
        m_pos = from;
        return fill();
    }
    // Everything before data()[at] is handed out (a line the caller took itself).
    void handedOut(std::size_t at) { m_pos = at; }
    // Offset of the first byte not yet handed out.
    std::int64_t position() const { return m_filePos - static_cast<std::int64_t>(m_end - m_pos); }
    // A read error or a line longer than MaxLineLength ended the reading.
    bool failed() const { return m_failed || m_tooLong; }
    bool lineTooLong() const { return m_tooLong; }
    // Whether the line last handed out ended with its LF. The station rewrites the view
    // file after every run, so a last line without it is usually still being written.
    bool lineEnded() const { return m_lineEnded; }

private:
    // Takes fd of a file of `size` bytes and starts at its first byte.
    void begin(int fd, std::int64_t size);
    bool fill();
    bool fillMapped();
    bool fillRead();
    void leaveWindow();
    // Hands out the buffered line from m_pos to `stop` (without one CR before it) and goes on
    // reading at `resume`.
    void takeLine(std::size_t stop, std::size_t resume, std::string_view &line, std::int64_t &offset);
    int m_fd = -1;
    std::vector<char> m_buffer;
    MappedWindow m_window;
    std::size_t m_mapWindow;
    std::int64_t m_fileSize = 0;  // at open; mapping stops before it
    std::int64_t m_limit = INT64_MAX;  // reading ends here (seek)
    bool m_canMap = false;        // windows allowed (open takes only regular files)
    bool m_mapping = false;       // windows are mapped until the last one
    const char *m_data = nullptr; // m_buffer's data or the mapped window
    std::size_t m_pos = 0;       // next unread byte in m_data
    std::size_t m_end = 0;       // bytes valid in m_data
    std::int64_t m_filePos = 0;  // file offset just after m_data[m_end - 1]
    bool m_eof = false;
    bool m_failed = false;
    bool m_tooLong = false;
    bool m_lineEnded = true;
    OpenError m_openError = OpenError::None;
};

// The end of the line that starts at or before `from` in data[0, end): the first LF, or a
// CR that no LF follows. SIZE_MAX when the data ends first; a CR as the last byte is not
// decided until the byte after it is known.
std::size_t FindLineEnd(const char *data, std::size_t from, std::size_t end);

// Opens the data file with up to three tries. After a failed try k the observer gets
// "Opening file - k. try", window messages run and the program waits 1000 ms (AppClock).
// The status text is cleared at the end either way. False after three failures, or at
// once for a file that is not a regular file (reader.openError() tells which).
bool OpenDataFile(const QString &fileName, LineReader &reader, PassObserver *observer = nullptr);
// The message for a data file that could not be opened: "Cannot open file", and for a
// file that is no regular file the reason on a second line.
QString CannotOpenText(const QString &fileName, LineReader::OpenError error);
// The same failure as one status line: the reason when there is one (it names the file),
// else "Cannot open file: NAME".
QString CannotOpenStatusText(const QString &fileName, LineReader::OpenError error);
// Why a read stopped before the end (reader.failed()): "The line is too long" or "The file
// cannot be read".
QString ReadFailureCause(const LineReader &reader);

// The n-th TAB-separated field (1-based); empty when the line has fewer fields or n < 1.
// TAB and LF end a field.
std::string_view GetField(std::string_view line, int n);
QString GetField(const QString &line, int n);
// Number of TAB characters in the line.
int CountTabs(std::string_view line);

// The layouts of a record line, named by TAB count: 9 (the station's ten fields),
// 5 and 4 (older layouts), and any other count.
enum class LineKind { Tabs9, Tabs5, Tabs4, TabsOther };
LineKind LineKindOf(int tabCount);

// The fields of one line, cut by its kind. Views into the line.
struct RecordLine {
    LineKind kind = LineKind::TabsOther;
    std::string_view key;           // field 1, the record key text
    std::string_view netName;       // Tabs9 only
    std::string_view deviceName;    // Tabs9 only
    std::string_view serial;        // Tabs9: field 4; Tabs5: field 2 (for the default name only)
    std::string_view variableName;  // without the unit
    std::string_view unit;
    std::string_view valueText;
    std::string_view dateText;      // Tabs9: field 9; other kinds: the whole date-time field
    std::string_view timeText;      // Tabs9: field 10; other kinds: empty
    // The date-time text as the table shows it: "d.m.yyyy hh:nn:ss".
    QString dateTimeText() const;
};
LineShape ShapeOf(std::string_view line);
// Field 1 and the date field (dateText of SplitRecordLine) of a line of that shape.
// Inline: the full passes ask this of every line.
inline std::string_view KeyTextOf(std::string_view line, const LineShape &shape)
{
    return shape.tabs ? line.substr(0, shape.firstTab) : line;
}
std::string_view DateTextOfOther(std::string_view line, const LineShape &shape);
inline std::string_view DateTextOf(std::string_view line, const LineShape &shape)
{
    if (shape.tabs == 9)   // the station's layout: date and time are the last two fields
        return line.substr(shape.secondLastTab + 1, shape.lastTab - shape.secondLastTab - 1);
    return DateTextOfOther(line, shape);
}
// Splits a line into its fields by its kind.
void SplitRecordLine(std::string_view line, RecordLine &out);
// The fields a view reads of a line of that shape: the kind, the key, the value, the unit,
// the date and the time. Of a line of the station's ten fields only these are cut (from
// its known TABs back to the value's, a few bytes); its names stay empty. A line of any
// other layout is split whole.
void SplitValueFields(std::string_view line, const LineShape &shape, RecordLine &out);

// A record key "%03i%03i%02i": three digits of the net, three of the device and two or
// three of the variable (the station writes variables 100 to 999 with three, and never
// "012"). Keys hold digits only; 8 or 9 characters.
struct RecordKey {
    int net = 0;
    int device = 0;
    int variable = 0;
    // One number per variable, for hash maps: net * 1000000 + device * 1000 + variable.
    std::uint32_t packed() const;
    // The key of a packed() number.
    static RecordKey fromPacked(std::uint32_t packed)
    {
        return RecordKey{static_cast<int>(packed / 1000000u), static_cast<int>(packed / 1000u % 1000u),
                         static_cast<int>(packed % 1000u)};
    }
    std::uint32_t packedDevice() const { return static_cast<std::uint32_t>(net * 1000 + device); }
    bool operator==(const RecordKey &) const = default;
};
bool ParseRecordKey(std::string_view text, RecordKey &key);
bool ParseRecordKey(const QString &text, RecordKey &key);
// Whether ParseRecordKey takes the text, without reading the numbers: a few operations on
// its first eight bytes at once (`head`, loaded by the caller), for the lines a pass skips.
inline bool IsRecordKeyText(std::uint64_t head, std::string_view text)
{
    if (text.size() != 8 && text.size() != 9)
        return false;
    // Every byte 0x30-0x3F, and none of them above 0x39 (adding 6 would carry it into 0x4_).
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
    constexpr std::uint64_t threes = 0x3030303030303030ull;
    if ((head & high) != threes || ((head + 0x0606060606060606ull) & high) != threes)
        return false;
    return text.size() == 8 || (text[8] >= '0' && text[8] <= '9' && text[6] != '0');
}
// Device keys "%03i%03i": exactly six digits.
bool ParseDeviceKey(std::string_view text, int &net, int &device);
bool ParseDeviceKey(const QString &text, int &net, int &device);
// The settings keys of sections Nets, Devices and Variables.
QString NetKey(int net);                                   // "%03i"
QString DeviceKey(int net, int device);                    // "%03i%03i"
QString VariableKey(int net, int device, int variable);    // "%03i%03i%02i"
inline QString VariableKey(const RecordKey &k) { return VariableKey(k.net, k.device, k.variable); }

// Dates are day numbers counted from 30.12.1899 and date-times the same with the time of
// day as the fraction, so a gap of a day is a difference of 1.0.
int DayNumber(const QDate &date);
QDate DateOfDayNumber(int day);
// "d.m.yyyy", read as decimal numbers (leading zeros allowed), optionally followed by a
// blank and more text. False for anything else and for impossible dates (31.2.2020).
bool ParseDateText(std::string_view text, int &day);
bool ParseDateText(const char *text, int &day);
bool ParseDateText(const QString &text, int &day);
// "d.m.yyyy[ h[:n[:s]]]": missing time parts are 0; hours 0-23, minutes and seconds 0-59.
bool ParseDateTimeText(std::string_view text, double &dateTime);
bool ParseDateTimeText(const char *text, double &dateTime);
bool ParseDateTimeText(const QString &text, double &dateTime);
// Date and time fields given apart (the station's layout): the same as "date time".
bool ParseDateTimeFields(std::string_view date, std::string_view time, double &dateTime);

// A value text with "." or "," as the decimal separator (blanks around it allowed).
// False for a text without a number and for values that are not finite ("nan", "inf",
// 1e400); the value is then 0.
bool ParseFloatText(std::string_view text, double &value);
bool ParseFloatText(const char *text, double &value);
bool ParseFloatText(const QString &text, double &value);

// Names and texts of a line in the program's text form (UTF-8, else Windows-1250).
QString LineText(std::string_view bytes);

// The text of a failure tied to one line: the headline ("Damaged file"), then the line
// number and the cause on a line of their own.
QString LineFailureText(const QString &headline, std::int64_t lineNumber, const QString &cause);

} // namespace viewer_core
