// Where every line of a measured file starts, for Rowlook's TableFile: 4 bytes a line,
// kept in chunks so that a file of tens of millions of short lines grows its memory in
// small steps and never holds an old and a new copy while growing.
#pragma once
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <vector>

#include "tableview/core/names.h"

namespace tableview_core {

class LineStarts {
public:
    // Lines per chunk: 256 KiB of starts.
    static constexpr int ChunkBits = 16;
    static constexpr qint64 ChunkLines = qint64(1) << ChunkBits;

    // The start of the next line, ascending; utf8 false for a line to be decoded as
    // Windows-1250. Throws std::bad_alloc when no chunk can be had.
    void push(qint64 start, bool utf8)
    {
        if (m_count - m_groupFirst >= GroupLines || start - m_groupBase > qint64(OffsetMask))
            startGroup(start);
        if ((m_count & (ChunkLines - 1)) == 0)
            addChunk();
        m_tail[m_count & (ChunkLines - 1)] = std::uint32_t(start - m_groupBase) | (utf8 ? 0 : NotUtf8);
        ++m_count;
    }
    qint64 count() const { return m_count; }
    // For 0 <= line < count().
    qint64 start(qint64 line) const;
    bool isUtf8(qint64 line) const { return (entry(line) & NotUtf8) == 0; }
    void clear();

private:
    // An offset from its group's base, the top bit set for a line that is not UTF-8. A
    // group starts every 4096 lines, or sooner when an offset would not fit.
    static constexpr std::uint32_t NotUtf8 = 0x80000000u;
    static constexpr std::uint32_t OffsetMask = NotUtf8 - 1;
    static constexpr qint64 GroupLines = 4096;
    struct Group {
        qint64 firstLine;
        qint64 base;
    };

    std::uint32_t entry(qint64 line) const
    {
        return m_chunks[size_t(line >> ChunkBits)][line & (ChunkLines - 1)];
    }
    void startGroup(qint64 start);
    void addChunk();

    std::vector<std::unique_ptr<std::uint32_t[]>> m_chunks;
    std::vector<Group> m_groups;
    std::uint32_t *m_tail = nullptr;   // the last chunk
    qint64 m_count = 0;
    // The last group's first line and base; the first line of all starts a group.
    qint64 m_groupFirst = -GroupLines;
    qint64 m_groupBase = 0;
};

} // namespace tableview_core
