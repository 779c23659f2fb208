#include "tableview/core/column_widths.h"

#include <algorithm>

#include "tableview/core/names.h"

namespace tableview_core {

qint64 ColumnWidths::width(qint64 column) const
{
    if (column < 0 || column >= count())
        return 0;
    const std::uint8_t narrow = m_narrow[size_t(column)];
    if (narrow != Wide)
        return narrow;
    const auto found = m_wide.find(column);
    return found == m_wide.end() ? 0 : found->second;
}

void ColumnWidths::note(qint64 column, qint64 width)
{
    if (column >= count())
        m_narrow.resize(size_t(column) + 1, 0);
    std::uint8_t &narrow = m_narrow[size_t(column)];
    if (width < Wide) {
        if (narrow != Wide && width > narrow)
            narrow = std::uint8_t(width);
        return;
    }
    qint64 &wide = m_wide[column];
    if (narrow != Wide) {
        narrow = Wide;
        wide = width;
    } else if (width > wide) {
        wide = width;
    }
}

void ColumnWidths::join(const ColumnWidths &other)
{
    if (other.count() > count())
        m_narrow.resize(other.m_narrow.size(), 0);
    const std::size_t shared = other.m_narrow.size();
    // A wide column of either stays wide: Wide is the greatest byte.
    for (std::size_t c = 0; c < shared; ++c) {
        if (other.m_narrow[c] != Wide)
            m_narrow[c] = std::max(m_narrow[c], other.m_narrow[c]);
    }
    for (const auto &[column, width] : other.m_wide)
        note(column, width);
}

void ColumnWidths::clear()
{
    m_narrow.clear();
    m_narrow.shrink_to_fit();
    m_wide.clear();
}

} // namespace tableview_core
