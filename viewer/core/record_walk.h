// One walk over the lines of a record file, shared by the structure pass, the record
// passes and the exports. The walk opens the file, checks for cancel, applies the file's
// end rules (an LF, a CR LF or a lone CR ends a line; an empty line holds nothing and is
// skipped; a last line without its line end is still being written and is left out),
// reads each line's date once, names the lines it cannot read, and builds the day index
// and the line index during a whole read. A pass supplies only its work on one line, as a
// visitor that is compiled into the walk's loop.
//
// The loop finds each line's end and TABs in 64-byte steps; it is built twice, for AVX2
// and for plain x86-64 (SSE2), and the processor chooses at run time.
#pragma once
#include "viewer/core/day_index.h"
#include "viewer/core/line_index.h"
#include "viewer/core/line_scan.h"
#include "viewer/core/record_reader.h"

#include <QString>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

// Why a line could not be read (or, SameTime, was left out of a table).
enum class LineDamage : std::uint8_t { None, TooLong, BadDate, BadTime, BadKey, SameTime };
// "The line is too long", "The date is not valid", "The time is not valid", "The record key
// is not valid", "Another reading of the variable has the same date and time".
QString DamageCause(LineDamage damage);

// The lines a walk could not read: the first ones by number and cause, and how many.
class DamagedLines {
public:
    static constexpr std::size_t Kept = 100;
    // How many lines the texts name before they give only the count.
    static constexpr std::size_t Named = 5;
    struct Line {
        std::int64_t number = 0;
        LineDamage damage = LineDamage::None;
    };

    void add(std::int64_t number, LineDamage damage);
    // The lines of a walk over the part of the file after the lines walked so far; its line
    // numbers count on from linesBefore.
    void append(const DamagedLines &part, std::int64_t linesBefore);
    bool empty() const { return m_count == 0; }
    std::int64_t count() const { return m_count; }
    const std::vector<Line> &first() const { return m_first; }
    // "Line 4: The date is not valid".
    QString lineText(std::size_t i) const;
    // One line for the status bar: the count and the first `named` lines,
    // "2 line(s) could not be read: Line 4: The date is not valid; Line 9: The line is too long".
    // countText, when given, takes the place of "2 line(s) could not be read".
    QString summary(std::size_t named = Named, const QString &countText = QString()) const;
    // The headline, then one line per named line, then "…" or (withCount) the count when
    // more were left out.
    QString message(const QString &headline, bool withCount = true) const;

private:
    std::vector<Line> m_first;
    std::int64_t m_count = 0;
};

// One line as the walk hands it to a pass.
struct WalkLine {
    // The line without its line end. Of a line longer than LineReader::MaxLineLength only
    // its record key (empty when none could be found); its date and time are read from its
    // end.
    std::string_view text;
    std::string_view key;          // field 1
    LineShape shape;               // its TABs (not set for a line that is too long)
    std::int64_t offset = 0;       // byte offset of its first character
    std::int64_t number = 0;       // 1-based line number
    LineDamage damage = LineDamage::None;
    int day = 0;                   // day number of its date (damage None or BadTime)
    double dateTime = 0;           // date-time number (damage None)
    // The days the walk was asked for hold the line: its own day lies among them, or, for
    // a line whose date cannot be read, the day of the last line before it that has one
    // (the day index puts such a line into that day's bytes). A walk asked for no days
    // (the structure pass) holds every line.
    bool inDays = true;
    // When the walk builds the line index, the pass sets the packed device key of the
    // line (RecordKey::packedDevice), or leaves NoDevice for a line no device owns.
    static constexpr std::uint32_t NoDevice = 0xFFFFFFFFu;
    bool needDevice = false;
    std::uint32_t device = NoDevice;

    bool readable() const { return damage == LineDamage::None && inDays; }
};

// What a pass makes of a line.
enum class LineUse {
    Other,  // not one of the pass's lines
    Own,    // one of its lines: when damaged and in the days, the walk names it. A line
            // whose record key cannot be read may be any pass's: each one names it
            // (the pass sets its damage to BadKey)
    Stop,   // the pass is finished: the walk ends at once
};

// What a walk over one part of a file notes for the day index, with the part's own line
// numbers, to be joined in file order (IndexBuild::replay): the lines that begin another
// day and the lines without a readable date. (Its line index the part builds whole, to be
// joined by LineIndex::joinPart.)
struct IndexNotes {
    struct Day {
        std::int64_t offset = 0;
        std::int64_t number = 0;
        int day = 0;
        bool undated = false;
    };
    std::vector<Day> days;
};

// Builds the day index and the line index during a whole read: both start together, take
// every line, and are finished together when the read reached its end; any other way out
// abandons both. Over a part of a file it takes notes for the day index instead
// (IndexNotes), which a build replays part after part, and builds the part's own line index.
class IndexBuild {
public:
    IndexBuild() = default;
    ~IndexBuild() { abandon(); }
    IndexBuild(const IndexBuild &) = delete;
    IndexBuild &operator=(const IndexBuild &) = delete;

    void start(DayIndex *days, LineIndex *lines, const FileStamp &stamp);
    void startNotes(IndexNotes *notes, LineIndex *lines, const FileStamp &stamp);
    bool active() const { return m_days || m_lines || m_notes; }
    bool buildsLines() const { return m_lines != nullptr; }
    void noteDay(std::int64_t offset, std::int64_t number, int day)
    {
        if ((m_days || m_notes) && day != m_lastDay) {
            m_lastDay = day;
            if (m_days)
                m_days->noteDay(offset, number, day);
            else
                m_notes->days.push_back({offset, number, day, false});
        }
    }
    void noteUndated(std::int64_t offset, std::int64_t number)
    {
        if (m_days)
            m_days->noteUndated(offset, number);
        else if (m_notes)
            m_notes->days.push_back({offset, number, 0, true});
    }
    void noteDevice(std::int64_t offset, std::int64_t number, std::uint32_t device)
    {
        // A line no device owns (NoDevice) goes into the keyless runs every device reads.
        if (m_lines)
            m_lines->noteLine(offset, number, device);
    }
    // The notes of the next part of the file, its line numbers counted on from linesBefore.
    void replay(const IndexNotes &notes, std::int64_t linesBefore);
    // True when the day index came out usable.
    bool finish(std::int64_t endOffset, std::int64_t lines, const FileStamp &stampAtEnd);
    void abandon();

private:
    DayIndex *m_days = nullptr;
    LineIndex *m_lines = nullptr;
    IndexNotes *m_notes = nullptr;
    int m_lastDay = INT_MIN;
};

class RecordWalk {
public:
    enum class End {
        Done,        // the end of the records (or of the bytes asked for)
        CannotOpen,  // open() failed
        Cancelled,   // the cancel flag was set
        Stopped,     // the pass said Stop
        Unreadable,  // a read error, or the file was cut short under the walk
    };

    explicit RecordWalk(PassObserver *observer = nullptr, const CancelFlag *cancel = nullptr,
                        std::size_t mapWindow = LineReader::DefaultMapWindow);

    // Opens the file with OpenDataFile's three tries (status texts to the observer).
    bool open(const QString &fileName);
    // Opens the file another walk has open (for a part of it on another thread).
    bool openSame(const RecordWalk &other) { return m_reader.openSame(other.m_reader); }
    // The open file, its size at open and where its first line starts.
    int fileDescriptor() const { return m_reader.fileDescriptor(); }
    std::int64_t sizeAtOpen() const { return m_reader.sizeAtOpen(); }
    std::int64_t firstLineOffset() const { return m_reader.position(); }
    LineReader::OpenError openError() const { return m_reader.openError(); }
    FileStamp stamp() const { return m_reader.stamp(); }

    // What the walk reads: the whole file (the default), the byte ranges of a day index,
    // or a device's runs of the line index cut to such ranges (both in file order).
    void readRanges(const std::vector<DayIndex::Range> &ranges);
    void readRange(const DayIndex::Range &range) { readRanges({range}); }
    void readRuns(const std::vector<LineIndex::Run> &runs, const std::vector<DayIndex::Range> &ranges);
    void readRuns(const std::vector<LineIndex::Run> &runs, const DayIndex::Range &range)
    {
        readRuns(runs, std::vector<DayIndex::Range>{range});
    }
    // Builds both indexes (either may be null) during a whole read.
    void buildIndexes(DayIndex *days, LineIndex *lines);
    // Lets go of the indexes of a walk that did not finish them (they are abandoned), so
    // that they may go before the walk does.
    void dropIndexes() { m_build.abandon(); }
    // Over the bytes asked for (a part of a whole read): takes the day index's notes and
    // builds the part's line index.
    void noteIndexes(IndexNotes *notes, LineIndex *lines)
    {
        m_notes = notes;
        m_partLines = lines;
    }
    // The days a pass asks for, both inclusive (WalkLine::inDays).
    void setDays(int fromDay, int toDay)
    {
        m_fromDay = fromDay;
        m_toDay = toDay;
        m_allDays = false;
    }

    // Hands every line to visitor.line(WalkLine &) -> LineUse, in file order.
    template <typename Visitor>
    End walk(Visitor &visitor);

    const DamagedLines &damaged() const { return m_damaged; }
    std::int64_t linesRead() const { return m_linesRead + m_number - m_segmentFirst; }
    // The line number of the last line handed out (the line before a read failure).
    std::int64_t lineNumber() const { return m_number; }
    // Whether the walk finished the indexes it built (a day index that came out usable).
    bool builtIndexes() const { return m_built; }
    // Where the records ended after a walk that was Done: the end of the bytes read, or
    // the start of an unfinished last line.
    std::int64_t endOffset() const { return m_doneOffset; }
    // Why a walk ended Unreadable ("The file cannot be read").
    QString unreadableCause() const { return ReadFailureCause(m_reader); }

private:
    enum class Step { Line, End, Cancelled, Stopped };
    struct Segment {
        std::int64_t begin = 0;
        std::int64_t limit = INT64_MAX;
        std::int64_t firstLine = 1;
    };

    template <typename Masks, typename Visitor>
    End loop(Visitor &visitor);
#if LINE_SCAN_HAS_AVX2
    template <typename Visitor>
    __attribute__((target("avx2,popcnt,bmi"))) static End walkAvx2(RecordWalk &walk, Visitor &visitor);
#endif
    // The line data[begin, lf): its end is an LF (or, for a piece of handlePieces, the CR
    // that ends it).
    template <typename Visitor>
    Step handle(Visitor &visitor, WalkLine &line, const char *base, std::size_t begin, std::size_t lf,
                const LineShape &shape);
    // A line longer than the limit up to its LF, unless lone CRs cut it.
    template <typename Visitor>
    Step handleLong(Visitor &visitor, WalkLine &line, const char *base, std::size_t begin, std::size_t lf,
                    const LineTabs &tabs);
    // The lines of data[begin, stop], where data[stop] ends the last one (an LF or a CR) and
    // each lone CR before it ends one.
    template <typename Visitor>
    Step handlePieces(Visitor &visitor, WalkLine &line, const char *base, std::size_t begin, std::size_t stop);
    // A line longer than the limit: its key, and its last bytes (up to TailBytes) for
    // its date and time.
    template <typename Visitor>
    Step handleTooLong(Visitor &visitor, std::int64_t offset, std::string_view key, std::string_view tail);
    // Drops a line longer than the limit that the buffered data does not finish; stop is
    // its line end in the data after. End when the file ends inside it.
    template <typename Visitor>
    Step skipTooLong(Visitor &visitor, int tabs, std::size_t firstTab, std::size_t pos, std::size_t &stop);
    template <typename Visitor>
    Step deliver(Visitor &visitor, WalkLine &line);
    // The day a line without a readable date belongs to (WalkLine::inDays), noted in the
    // day index.
    void markUndated(WalkLine &line)
    {
        line.inDays = m_allDays || !m_whole || (m_haveDay && m_lastDay >= m_fromDay && m_lastDay <= m_toDay);
        m_build.noteUndated(line.offset, line.number);
    }
    // Reads the date and time of a line too long to keep from its last bytes; false when
    // they cannot be read there.
    bool readTailDate(std::string_view tail, std::int64_t offset, std::int64_t number);
    static constexpr std::size_t TailBytes = 64;
    // The last bytes (up to TailBytes) of the line data[begin, stop), without a CR at its end.
    static std::string_view tailOf(const char *data, std::size_t begin, std::size_t stop)
    {
        const std::size_t from = stop - begin > TailBytes ? stop - TailBytes : begin;
        std::string_view tail(data + from, stop - from);
        if (!tail.empty() && tail.back() == '\r')
            tail.remove_suffix(1);
        return tail;
    }
    bool nextSegment();
    // The key (field 1) of a line too long to keep, copied; empty when none was found.
    // (The shape's fields go by value: a shape whose address escapes the loop would live
    // on the stack instead of in registers.)
    std::string_view keyOfLongLine(const char *line, int tabs, std::size_t firstTab);
    // The date and time field(s) of a line that has not the station's ten fields.
    static std::string_view dateTimeTextOfOther(std::string_view line, const LineShape &shape);
    // Reads the date-time text ("date TAB time" or one field) of a line whose text differs
    // from the line's before into the m_date... members; noteDate then makes a readable
    // date the day of the lines after it and notes a new day.
    void parseDate(std::string_view dateTime);
    void noteDate(std::int64_t offset, std::int64_t number);
    End finishWalk();

    LineReader m_reader;
    PassObserver *m_observer;
    const CancelFlag *m_cancel;
    std::vector<Segment> m_segments;
    std::size_t m_nextSegment = 0;
    bool m_whole = true;
    IndexBuild m_build;
    DayIndex *m_buildDays = nullptr;
    LineIndex *m_buildLines = nullptr;
    IndexNotes *m_notes = nullptr;
    LineIndex *m_partLines = nullptr;
    std::int64_t m_doneOffset = 0;
    int m_fromDay = INT_MIN;
    int m_toDay = INT_MAX;
    bool m_allDays = true;
    std::int64_t m_number = 0;
    std::int64_t m_segmentFirst = 0;   // m_number before the segment's first line
    std::int64_t m_linesRead = 0;      // of the segments before the current one
    std::int64_t m_endOffset = -1;     // where the records ended before the end of the data
    DamagedLines m_damaged;
    bool m_built = false;
    // The last date-time text read and what it gave.
    char m_dateText[32] = {};
    std::size_t m_dateLength = SIZE_MAX;
    LineDamage m_dateDamage = LineDamage::None;
    int m_dateDay = 0;
    double m_dateTime = 0;
    bool m_dateInDays = false;
    // The day of the last line with a readable date, for the lines without one.
    int m_lastDay = 0;
    bool m_haveDay = false;
    // The key of a line too long to keep, copied before its bytes are dropped.
    char m_longKey[16] = {};
};

// The last CR of data[from, end - 1): in bytes without an LF, the last one known to end a
// line (a CR as the last byte waits for the byte after it). SIZE_MAX when there is none.
inline std::size_t LastLoneCr(const char *data, std::size_t from, std::size_t end)
{
    if (end < from + 2)
        return SIZE_MAX;
    const void *cr = ::memrchr(data + from, '\r', end - 1 - from);
    return cr ? static_cast<std::size_t>(static_cast<const char *>(cr) - data) : SIZE_MAX;
}

// Where a walk of both builds of the loop is chosen: true selects the plain build, false
// the best the processor allows. Returns whether the requested build is in use (tests).
bool UsePlainLineScan(bool plain);
bool PlainLineScanInUse();

} // namespace viewer_core

#include "viewer/core/record_walk_loop.h"
