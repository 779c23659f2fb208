/*
 * Implements the parts of the record walk that are not compiled into its loop: the choice between
 * the plain and AVX2 line scans, the list and texts of damaged lines, the start, replay, finish
 * and abandoning of index builds, the segments a walk reads and the cached date reading.
 * IndexBuild forwards each note to a DayIndex and a LineIndex, or into IndexNotes for a part of a
 * file. RecordWalk::walk starts that build, nextSegment positions the reader for each segment in
 * turn, parseDate and noteDate keep the last date text and its day, and finishWalk closes the line
 * count and the build.
 */
#include "viewer/core/record_walk.h"

#include "common/lang.h"

#include <algorithm>
#include <atomic>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

// Starts on the plain scan only when the AVX2 scan is not available.
std::atomic<bool> g_plainLineScan{!HaveAvx2LineScan()};

} // namespace

bool UsePlainLineScan(bool plain)
{
    const bool avx2 = HaveAvx2LineScan();
    // Asking for the AVX2 build without AVX2 still selects the plain one.
    g_plainLineScan.store(plain || !avx2, std::memory_order_relaxed);
    // True when the requested build is the one in use: plain can always be had, AVX2 only when the
    // processor has it.
    return plain || avx2;
}

bool PlainLineScanInUse()
{
    return g_plainLineScan.load(std::memory_order_relaxed);
}

QString DamageCause(LineDamage damage)
{
    switch (damage) {
    case LineDamage::TooLong:
        return Translate("The line is too long");
    case LineDamage::BadDate:
        return Translate("The date is not valid");
    case LineDamage::BadTime:
        return Translate("The time is not valid");
    case LineDamage::BadKey:
        return Translate("The record key is not valid");
    case LineDamage::SameTime:
        return Translate("Another reading of the variable has the same date and time");
    // None has no cause: the empty QString below.
    case LineDamage::None:
        break;
    }
    return QString();
}

void DamagedLines::add(std::int64_t number, LineDamage damage)
{
    // Every damaged line is counted, but at most Kept (100) are kept by number.
    ++m_count;
    if (m_first.size() < Kept)
        m_first.push_back({number, damage});
}

void DamagedLines::append(const DamagedLines &part, std::int64_t linesBefore)
{
    for (const Line &line : part.m_first) {
        if (m_first.size() >= Kept)
            break;
        m_first.push_back({linesBefore + line.number, line.damage});
    }
    // The part's whole count is added, even when none of its lines could be kept.
    m_count += part.m_count;
}

QString DamagedLines::lineText(std::size_t i) const
{
    // at() throws std::out_of_range for an index beyond the kept lines.
    const Line &line = m_first.at(i);
    // Clamped because %i takes an int; the line number itself is 64-bit.
    return TranslateFormat("Line %i", static_cast<int>(std::min<std::int64_t>(line.number, INT_MAX)))
           + QStringLiteral(": ") + DamageCause(line.damage);
}

QString DamagedLines::summary(std::size_t named, const QString &countText) const
{
    if (empty())
        return QString();
    QString text = !countText.isEmpty() ? countText
                                        : TranslateFormat("%i line(s) could not be read",
                                                          static_cast<int>(std::min<std::int64_t>(m_count, INT_MAX)));
    // Only kept lines can be named, so fewer than named may appear.
    const std::size_t shown = std::min(named, m_first.size());
    for (std::size_t i = 0; i < shown; ++i)
        text += (i == 0 ? QStringLiteral(": ") : QStringLiteral("; ")) + lineText(i);
    // An ellipsis marks lines counted but not named: a count of 7 with 5 named gives five lines,
    // then "; …".
    if (static_cast<std::int64_t>(shown) < m_count)
        text += QStringLiteral("; \u2026");
    return text;
}

QString DamagedLines::message(const QString &headline, bool withCount) const
{
    QString text = headline;
    // Always names up to Named lines, whatever summary() was given.
    const std::size_t shown = std::min(Named, m_first.size());
    for (std::size_t i = 0; i < shown; ++i)
        text += QLatin1Char('\n') + lineText(i);
    if (static_cast<std::int64_t>(shown) < m_count) {
        text += QLatin1Char('\n');
        text += withCount ? TranslateFormat("%i line(s) could not be read",
                                            static_cast<int>(std::min<std::int64_t>(m_count, INT_MAX)))
                          : QStringLiteral("\u2026");
    }
    return text;
}

void IndexBuild::start(DayIndex *days, LineIndex *lines, const FileStamp &stamp)
{
    // A build still running is abandoned first, so no index is left half-started.
    abandon();
    m_days = days;
    m_lines = lines;
    // INT_MIN makes the first line's day always count as a new day.
    m_lastDay = INT_MIN;
    if (m_days)
        m_days->startBuild(stamp);
    if (m_lines)
        m_lines->startBuild(stamp);
}

void IndexBuild::startNotes(IndexNotes *notes, LineIndex *lines, const FileStamp &stamp)
{
    // Null days make noteDay and noteUndated write to the notes.
    start(nullptr, lines, stamp);
    // Set after start(), whose abandon() clears m_notes.
    m_notes = notes;
}

void IndexBuild::replay(const IndexNotes &notes, std::int64_t linesBefore)
{
    // Goes through noteDay, so a part whose first day equals the last day of the part before does
    // not note that day twice.
    for (const IndexNotes::Day &day : notes.days) {
        if (day.undated)
            noteUndated(day.offset, linesBefore + day.number);
        else
            noteDay(day.offset, linesBefore + day.number, day.day);
    }
}

bool IndexBuild::finish(std::int64_t endOffset, std::int64_t lines, const FileStamp &stampAtEnd)
{
    bool usable = false;
    if (m_days) {
        m_days->finishBuild(endOffset, lines, stampAtEnd);
        // Without a day index the build never counts as usable.
        usable = m_days->isUsable();
    }
    if (m_lines)
        m_lines->finishBuild(endOffset, stampAtEnd);
    // Cleared so the destructor's abandon() leaves the finished indexes alone.
    m_days = nullptr;
    m_lines = nullptr;
    m_notes = nullptr;
    return usable;
}

void IndexBuild::abandon()
{
    if (m_days)
        m_days->abandon();
    if (m_lines)
        m_lines->abandon();
    m_days = nullptr;
    m_lines = nullptr;
    m_notes = nullptr;
}

RecordWalk::RecordWalk(PassObserver *observer, const CancelFlag *cancel, std::size_t mapWindow)
    : m_reader(mapWindow), m_observer(observer), m_cancel(cancel)
{
}

bool RecordWalk::open(const QString &fileName)
{
    return OpenDataFile(fileName, m_reader, m_observer);
}

void RecordWalk::readRanges(const std::vector<DayIndex::Range> &ranges)
{
    m_whole = false;
    m_segments.clear();
    for (const DayIndex::Range &range : ranges) {
        // Empty ranges are dropped; each segment carries its range's first line number.
        if (range.begin < range.end)
            m_segments.push_back({range.begin, range.end, range.firstLine});
    }
}

void RecordWalk::readRuns(const std::vector<LineIndex::Run> &runs, const std::vector<DayIndex::Range> &ranges)
{
    m_whole = false;
    m_segments.clear();
    auto run = runs.begin();
    for (const DayIndex::Range &range : ranges) {
        // The first run that reaches into the range; a run that starts before the range
        // starts at the range's first line.
        run = std::partition_point(run, runs.end(), [&](const LineIndex::Run &r) { return r.end() <= range.begin; });
        for (auto it = run; it != runs.end() && it->offset < range.end; ++it) {
            const std::int64_t start = std::max(it->offset, range.begin);
            const std::int64_t firstLine = start == it->offset ? static_cast<std::int64_t>(it->firstLine) : range.firstLine;
            m_segments.push_back({start, std::min(it->end(), range.end), firstLine});
        }
    }
}

void RecordWalk::buildIndexes(DayIndex *days, LineIndex *lines)
{
    m_buildDays = days;
    m_buildLines = lines;
}

bool RecordWalk::nextSegment()
{
    // The lines of the segment before (counted here, not for every line).
    m_linesRead += m_number - m_segmentFirst;
    m_segmentFirst = m_number;
    if (m_whole) {
        // The whole file, from where open() left it (after a byte-order mark).
        if (m_nextSegment++ > 0)
            return false;
        m_number = m_segmentFirst = 0;
        return true;
    }
    if (m_nextSegment >= m_segments.size())
        return false;
    const Segment &segment = m_segments[m_nextSegment++];
    // A failed seek ends the walk as if no segments were left.
    if (!m_reader.seek(segment.begin, segment.limit))
        return false;
    // One less, because handle() pre-increments before handing a line out.
    m_number = segment.firstLine - 1;
    m_segmentFirst = m_number;
    return true;
}

std::string_view RecordWalk::keyOfLongLine(const char *line, int tabs, std::size_t firstTab)
{
    // No TAB, or a key longer than m_longKey (16 bytes), gives an empty key.
    if (tabs == 0 || firstTab > sizeof m_longKey)
        return {};
    // Copied because the line's bytes are dropped before the line is handed out.
    std::memcpy(m_longKey, line, firstTab);
    return std::string_view(m_longKey, firstTab);
}

std::string_view RecordWalk::dateTimeTextOfOther(std::string_view line, const LineShape &shape)
{
    return DateTextOf(line, shape);
}

void RecordWalk::parseDate(std::string_view dateTime)
{
    if (dateTime.size() <= sizeof m_dateText) {
        if (!dateTime.empty())
            std::memcpy(m_dateText, dateTime.data(), dateTime.size());
        m_dateLength = dateTime.size();
    } else {
        // SIZE_MAX never equals a text length, so such a text never matches the cache.
        m_dateLength = SIZE_MAX;   // not kept: read again for every line
    }
    // The station's layout gives "date TAB time"; the older ones one field.
    std::string_view date = dateTime;
    std::string_view time;
    const std::size_t tab = dateTime.find('\t');
    if (tab != std::string_view::npos) {
        date = dateTime.substr(0, tab);
        time = dateTime.substr(tab + 1);
    }
    m_dateTime = 0;
    if (!ParseDateText(date, m_dateDay)) {
        // A bad date also resets the day; a bad time keeps the day read.
        m_dateDay = 0;
        m_dateDamage = LineDamage::BadDate;
    } else if (!ParseDateTimeFields(date, time, m_dateTime)) {
        m_dateDamage = LineDamage::BadTime;
    } else {
        m_dateDamage = LineDamage::None;
    }
}

void RecordWalk::noteDate(std::int64_t offset, std::int64_t number)
{
    // Skipped so undated lines keep the day of the last dated line before them.
    if (m_dateDamage == LineDamage::BadDate)
        return;
    // A line with a readable date (its time may be bad): the day of the lines without one
    // after it, and a day of the day index.
    m_lastDay = m_dateDay;
    m_haveDay = true;
    m_dateInDays = m_dateDay >= m_fromDay && m_dateDay <= m_toDay;
    m_build.noteDay(offset, number, m_dateDay);
}

bool RecordWalk::readTailDate(std::string_view tail, std::int64_t offset, std::int64_t number)
{
    const std::size_t last = tail.rfind('\t');
    if (last == std::string_view::npos)
        return false;
    // The station's layout ends in "date TAB time", the older ones in one "date time" field.
    const std::size_t before = last > 0 ? tail.rfind('\t', last - 1) : std::string_view::npos;
    if (before != std::string_view::npos)
        parseDate(tail.substr(before + 1));
    if (before == std::string_view::npos || m_dateDamage == LineDamage::BadDate)
        parseDate(tail.substr(last + 1));
    noteDate(offset, number);
    return m_dateDamage != LineDamage::BadDate;
}

RecordWalk::End RecordWalk::finishWalk()
{
    // Closes the line count of the last segment, as nextSegment does.
    m_linesRead += m_number - m_segmentFirst;
    m_segmentFirst = m_number;
    // An unfinished last line moves the end to its start; otherwise it is the reader's position.
    m_doneOffset = m_endOffset >= 0 ? m_endOffset : m_reader.position();
    if (m_build.active())
        m_built = m_build.finish(m_doneOffset, m_number, m_reader.stamp());
    return End::Done;
}

} // namespace viewer_core
