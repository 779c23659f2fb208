/*
 * Builds and queries an index of where each day's lines lie in a record file. During a full read
 * the caller calls startBuild, then noteDay at each change of day and noteUndated at each
 * unreadable date, then finishBuild or abandon. noteDay only records stretches (blocks) and the
 * overall day span. finishBuild checks the file's stamp, runs chooseBulk to split the stretches
 * into the date-ordered bulk and the odd ones, and drops the block lists when the index cannot be
 * used. ranges and dayRange then answer from the bulk, the odd stretches and the span.
 */
#include "viewer/core/day_index.h"

#include <algorithm>

#include "viewer/core/names.h"

namespace viewer_core {

void DayIndex::clear()
{
    m_blocks.clear();
    m_bulk.clear();
    m_oddBlocks.clear();
    m_days.clear();
    m_odd.clear();
    m_oddLineCount = 0;
    m_undated.clear();
    m_undatedCount = 0;
    m_anyDay = false;
    m_firstDay = m_lastDay = 0;
    m_stamp = FileStamp();
    m_endOffset = 0;
    m_lines = 0;
    m_usable = false;
    m_building = false;
    m_tooMany = false;
}

// A block runs to the next block's offset; the last one runs to where the read stopped, so the
// blocks cover every byte from the first dated line to m_endOffset.
std::int64_t DayIndex::blockEnd(std::size_t i) const
{
    return i + 1 < m_blocks.size() ? m_blocks[i + 1].offset : m_endOffset;
}

bool DayIndex::ranges(int fromDay, int toDay, std::vector<Range> &out) const
{
    out.clear();
    if (!m_usable)
        return false;
    // m_bulk is in file order with days that never fall, so two binary searches bound the bulk
    // blocks of fromDay..toDay; the odd blocks are checked one by one, which is why their count is
    // capped in finishBuild.
    const auto dayOf = [this](std::uint32_t b) { return m_blocks[b].day; };
    const auto first = std::partition_point(m_bulk.begin(), m_bulk.end(),
                                            [&](std::uint32_t b) { return dayOf(b) < fromDay; });
    const auto last = std::partition_point(first, m_bulk.end(), [&](std::uint32_t b) { return dayOf(b) <= toDay; });
    std::vector<Range> found;
    const auto add = [&](std::uint32_t b) {
        found.push_back({m_blocks[b].offset, blockEnd(b), m_blocks[b].firstLine});
    };
    for (auto it = first; it != last; ++it)
        add(*it);
    for (const std::uint32_t b : m_oddBlocks) {
        if (dayOf(b) >= fromDay && dayOf(b) <= toDay)
            add(b);
    }
    // Sorting by offset and joining touching ranges gives as few reads as possible. Example: bulk
    // blocks at 0 (day 10), 100 (day 11) and 250 (day 12) with end 400; ranges(11, 12) returns one
    // range 100..400 starting at the first line of offset 100. An odd block of another day between
    // two of them keeps them apart.
    std::sort(found.begin(), found.end(), [](const Range &a, const Range &b) { return a.begin < b.begin; });
    for (const Range &r : found) {
        if (r.begin >= r.end)
            continue;
        if (!out.empty() && out.back().end == r.begin)
            out.back().end = r.end;
        else
            out.push_back(r);
    }
    return true;
}

bool DayIndex::dayRange(int &firstDay, int &lastDay) const
{
    if (m_building || !m_anyDay)
        return false;
    // The bulk's days never fall, so its first and last blocks hold its smallest and largest day;
    // otherwise the span over every dated line noted is given, odd ones included.
    if (m_usable && !m_bulk.empty()) {
        firstDay = m_blocks[m_bulk.front()].day;
        lastDay = m_blocks[m_bulk.back()].day;
        return true;
    }
    firstDay = m_firstDay;
    lastDay = m_lastDay;
    return true;
}

void DayIndex::startBuild(const FileStamp &stamp)
{
    // Starts from nothing, so data of an earlier build never mixes with this one.
    clear();
    m_stamp = stamp;
    m_building = true;
}

void DayIndex::noteUndated(std::int64_t offset, std::int64_t lineNumber)
{
    // One impossible date must not cost every other day its fast read: the line stays
    // inside the bytes of the day before it.
    if (!m_building)
        return;
    ++m_undatedCount;
    if (m_undated.size() < MaxUndatedLines)
        m_undated.push_back({offset, lineNumber});
}

void DayIndex::noteDay(std::int64_t offset, std::int64_t lineNumber, int day)
{
    if (!m_building)
        return;
    // The span is tracked for every dated line, also after the block list was given up, so
    // dayRange can still answer for an unusable index.
    if (!m_anyDay) {
        m_anyDay = true;
        m_firstDay = m_lastDay = day;
    }
    m_firstDay = std::min(m_firstDay, day);
    m_lastDay = std::max(m_lastDay, day);
    if (m_tooMany)
        return;
    // At MaxBlocks the list is dropped and its memory freed; m_tooMany keeps later lines from
    // starting a new list, and finishBuild then marks the index unusable.
    if (m_blocks.size() >= MaxBlocks) {
        m_tooMany = true;
        m_blocks.clear();
        m_blocks.shrink_to_fit();
        return;
    }
    m_blocks.push_back({offset, lineNumber, day, true});
}

void DayIndex::chooseBulk()
{
    // First the stretches that stand out between neighbours in order: a station that
    // booted with its clock reset writes a few stretches of a far-off day between two of
    // the right ones. They are odd however many lines they hold (early in a file, more
    // than the lines before them).
    const std::size_t n = m_blocks.size();
    // Example: block days 10, 30, 11; at i = 1 with length 1, before is 10 and after is 11, and 30
    // lies outside them, so block 1 is marked. Runs of up to four blocks are tried, only where the
    // neighbours' days do not fall; after a match i moves past the run.
    std::vector<char> outlier(n, 0);
    constexpr std::size_t kLongestOutlier = 4;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        for (std::size_t length = 1; length <= kLongestOutlier && i + length < n; ++length) {
            const int before = m_blocks[i - 1].day;
            const int after = m_blocks[i + length].day;
            if (before > after)
                continue;
            bool apart = true;
            for (std::size_t k = i; k < i + length && apart; ++k)
                apart = m_blocks[k].day < before || m_blocks[k].day > after;
            if (!apart)
                continue;
            for (std::size_t k = i; k < i + length; ++k)
                outlier[k] = 1;
            i += length - 1;
            break;
        }
    }
    // The bulk is then the heaviest run of stretches (by lines) whose days never fall,
    // found as the longest such subsequence weighted by lines: a prefix maximum over the
    // days in a Fenwick tree. The stretches it leaves out are the odd ones.
    std::vector<int> days(n);
    for (std::size_t i = 0; i < n; ++i)
        days[i] = m_blocks[i].day;
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    struct Best {
        std::int64_t weight = 0;
        std::int64_t block = -1;
    };
    // Days are ranked 1..number of distinct days, so the tree has one slot per distinct day and
    // slot 0 is unused.
    std::vector<Best> tree(days.size() + 1);
    std::vector<std::int64_t> previous(n, -1);
    Best overall;
    for (std::size_t i = 0; i < n; ++i) {
        if (outlier[i])
            continue;
        const std::size_t rank = std::size_t(std::lower_bound(days.begin(), days.end(), m_blocks[i].day) - days.begin()) + 1;
        Best before;
        // Walks down by clearing the lowest set bit to take the heaviest chain ending on this
        // block's day or an earlier one; equal days may follow each other in the bulk.
        for (std::size_t k = rank; k > 0; k &= k - 1) {
            if (tree[k].weight > before.weight)
                before = tree[k];
        }
        // Lines of a block are the next block's first line minus its own, or up to m_lines for the
        // last; every block weighs at least 1. Example: days 10 (50 lines) then 3 (500 lines) at
        // the start of a file have no neighbours on both sides, so no outlier is marked and the
        // chain of 3 (500) beats that of 10 (50): 10 becomes odd.
        const std::int64_t lines = (i + 1 < n ? m_blocks[i + 1].firstLine : m_lines + 1) - m_blocks[i].firstLine;
        const Best here{before.weight + std::max<std::int64_t>(lines, 1), std::int64_t(i)};
        previous[i] = before.block;
        // Walks up by adding the lowest set bit (0 - k gives it for an unsigned k); strict
        // greater-than keeps the earlier chain on ties.
        for (std::size_t k = rank; k < tree.size(); k += k & (0 - k)) {
            if (here.weight > tree[k].weight)
                tree[k] = here;
        }
        if (here.weight > overall.weight)
            overall = here;
    }
    for (Block &block : m_blocks)
        block.bulk = false;
    // Follows the previous links back from the end of the heaviest chain; with no blocks
    // overall.block stays -1 and nothing is marked.
    for (std::int64_t b = overall.block; b >= 0; b = previous[std::size_t(b)])
        m_blocks[std::size_t(b)].bulk = true;
    for (std::size_t i = 0; i < n; ++i) {
        const Block &block = m_blocks[i];
        if (block.bulk) {
            m_bulk.push_back(std::uint32_t(i));
            // A day may own several bulk blocks when odd blocks lie between them; m_days keeps
            // only the first of them.
            if (m_days.empty() || m_days.back().day != block.day)
                m_days.push_back({block.day, block.offset, block.firstLine});
            continue;
        }
        m_oddBlocks.push_back(std::uint32_t(i));
        const std::int64_t lines = (i + 1 < n ? m_blocks[i + 1].firstLine : m_lines + 1) - block.firstLine;
        // Only the first MaxOddLines stretches are listed, but m_oddLineCount counts the lines of
        // all of them.
        if (m_odd.size() < MaxOddLines)
            m_odd.push_back({block.day, block.firstLine, lines});
        m_oddLineCount += lines;
    }
}

void DayIndex::finishBuild(std::int64_t endOffset, std::int64_t lines, const FileStamp &stampAtEnd)
{
    if (!m_building)
        return;
    m_building = false;
    m_endOffset = endOffset;
    m_lines = lines;
    // A file rewritten while it was read cannot be trusted either.
    m_usable = !m_tooMany && stampAtEnd == m_stamp;
    // ranges scans every odd block, so more than MaxOddBlocks of them make the index unusable.
    if (m_usable) {
        chooseBulk();
        if (m_oddBlocks.size() > MaxOddBlocks)
            m_usable = false;
    }
    // An unusable index keeps only the span, the undated lines and the odd list; ranges then
    // returns false.
    if (!m_usable) {
        m_blocks.clear();
        m_bulk.clear();
        m_oddBlocks.clear();
        m_days.clear();
    }
    // After a change of stamp the span and the odd list may not match the file, so dayRange
    // returns false and no odd lines are reported; the undated list stays.
    if (stampAtEnd != m_stamp) {
        m_anyDay = false;
        m_odd.clear();
        m_oddLineCount = 0;
    }
}

void DayIndex::abandon()
{
    clear();
}

} // namespace viewer_core
