#include "tableview/core/line_starts.h"

#include <algorithm>

#include "tableview/core/names.h"

namespace tableview_core {

qint64 LineStarts::start(qint64 line) const
{
    const auto after = std::upper_bound(m_groups.begin(), m_groups.end(), line,
                                        [](qint64 l, const Group &g) { return l < g.firstLine; });
    return (after - 1)->base + qint64(entry(line) & OffsetMask);
}

void LineStarts::startGroup(qint64 start)
{
    m_groups.push_back({m_count, start});
    m_groupFirst = m_count;
    m_groupBase = start;
}

void LineStarts::addChunk()
{
    // Left uninitialised: a page of the chunk costs memory only once lines are written to it.
    m_chunks.push_back(std::unique_ptr<std::uint32_t[]>(new std::uint32_t[size_t(ChunkLines)]));
    m_tail = m_chunks.back().get();
}

void LineStarts::clear()
{
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_groups.clear();
    m_groups.shrink_to_fit();
    m_tail = nullptr;
    m_count = 0;
    m_groupFirst = -GroupLines;
    m_groupBase = 0;
}

} // namespace tableview_core
