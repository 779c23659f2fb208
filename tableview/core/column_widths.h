// The widest field of every column of a TAB-separated file, for Rowlook's measuring pass:
// one byte a column, so a line of millions of fields costs about a byte per field; the
// few columns of 255 characters and wider are kept aside.
#pragma once
#include <QtGlobal>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tableview/core/names.h"

namespace tableview_core {

class ColumnWidths {
public:
    qint64 count() const { return qint64(m_narrow.size()); }
    // 0 past the last column.
    qint64 width(qint64 column) const;
    // The column is at least `width` characters wide.
    void note(qint64 column, qint64 width);
    // Most fields fit a column measured before and are no wider than it.
    void noteIfWider(qint64 column, qint64 width)
    {
        if (column >= count() || width > m_narrow[size_t(column)])
            note(column, width);
    }
    // The widths of another stretch of the same file: each column the wider of the two.
    void join(const ColumnWidths &other);
    void clear();

    // For the measuring pass's inner loop, which compares with the bytes it holds and calls
    // note() only when a field may be wider; note() may move them.
    const std::uint8_t *narrow() const { return m_narrow.data(); }

private:
    static constexpr std::uint8_t Wide = 255;
    std::vector<std::uint8_t> m_narrow;
    std::unordered_map<qint64, qint64> m_wide;
};

} // namespace tableview_core
