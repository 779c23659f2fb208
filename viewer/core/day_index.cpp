#include "viewer/core/day_index.h"

#include <algorithm>

void DayIndex::clear()
{
    m_days.clear();
    m_undated.clear();
    m_undatedCount = 0;
    m_anyDay = false;
    m_firstDay = m_lastDay = 0;
    m_stamp = FileStamp();
    m_endOffset = 0;
    m_lines = 0;
    m_usable = false;
    m_building = false;
    m_ordered = true;
}

bool DayIndex::range(int fromDay, int toDay, Range &out) const
{
    if (!m_usable)
        return false;
    auto lower = [](const DayStart &d, int day) { return d.day < day; };
    const auto first = std::lower_bound(m_days.begin(), m_days.end(), fromDay, lower);
    const auto last = std::upper_bound(m_days.begin(), m_days.end(), toDay,
                                       [](int day, const DayStart &d) { return day < d.day; });
    out.begin = first == m_days.end() ? m_endOffset : first->offset;
    out.firstLine = first == m_days.end() ? m_lines + 1 : first->lineNumber;
    out.end = last == m_days.end() ? m_endOffset : last->offset;
    if (out.end < out.begin)
        out.end = out.begin;
    return true;
}

bool DayIndex::dayRange(int &firstDay, int &lastDay) const
{
    if (m_building || !m_anyDay)
        return false;
    firstDay = m_firstDay;
    lastDay = m_lastDay;
    return true;
}

void DayIndex::startBuild(const FileStamp &stamp)
{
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
    if (!m_anyDay) {
        m_anyDay = true;
        m_firstDay = m_lastDay = day;
    }
    m_firstDay = std::min(m_firstDay, day);
    m_lastDay = std::max(m_lastDay, day);
    if (!m_ordered)
        return;
    if (!m_days.empty()) {
        if (day == m_days.back().day)
            return;
        if (day < m_days.back().day) {
            m_ordered = false;
            return;
        }
    }
    m_days.push_back({day, offset, lineNumber});
}

void DayIndex::finishBuild(std::int64_t endOffset, std::int64_t lines, const FileStamp &stampAtEnd)
{
    if (!m_building)
        return;
    m_building = false;
    m_endOffset = endOffset;
    m_lines = lines;
    // A file rewritten while it was read cannot be trusted either.
    m_usable = m_ordered && stampAtEnd == m_stamp;
    if (!m_usable)
        m_days.clear();
    if (stampAtEnd != m_stamp)
        m_anyDay = false;
}

void DayIndex::abandon()
{
    clear();
}
