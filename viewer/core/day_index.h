// The byte offset where each day of a record file starts, built during a full read and
// kept with the file's stamp, so a record pass reads only the days of its date range.
// Owned by the structure model; rebuilt by any full scan when the file has changed.
#pragma once
#include "viewer/core/record_reader.h"
#include <cstdint>
#include <string_view>
#include <vector>

class DayIndex {
public:
    struct DayStart {
        int day = 0;                  // day number (DayNumber)
        std::int64_t offset = 0;      // byte offset of the day's first line
        std::int64_t lineNumber = 0;  // 1-based line number of that line
    };

    // The byte range of the days fromDay..toDay (both inclusive) and the line number at
    // its start. False when the index is not usable; an empty range gives begin == end.
    struct Range {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        std::int64_t firstLine = 1;
    };
    bool range(int fromDay, int toDay, Range &out) const;

    // Usable: built by a complete read of a file whose lines are in date order and have
    // readable dates, and the file still has the same stamp.
    bool isUsable() const { return m_usable; }
    bool matches(const FileStamp &now) const { return m_usable && now == m_stamp; }
    const FileStamp &stamp() const { return m_stamp; }
    const std::vector<DayStart> &days() const { return m_days; }
    // Offset where the read stopped (an empty line or the end of the file).
    std::int64_t endOffset() const { return m_endOffset; }
    std::int64_t lineCount() const { return m_lines; }
    void clear();

    // Building during a read: start, then every line in file order, then finish (only
    // when the whole file was read) or abandon.
    void startBuild(const FileStamp &stamp);
    void noteLine(std::int64_t offset, std::int64_t lineNumber, std::string_view dateText)
    {
        // Lines of one run share their date text, so most lines cost one comparison.
        if (m_building && m_ordered && !(m_haveLast && dateText == std::string_view(m_lastDateText)))
            noteNewDate(offset, lineNumber, dateText);
    }
    void finishBuild(std::int64_t endOffset, std::int64_t lines, const FileStamp &stampAtEnd);
    void abandon();

private:
    void noteNewDate(std::int64_t offset, std::int64_t lineNumber, std::string_view dateText);
    std::vector<DayStart> m_days;
    FileStamp m_stamp;
    std::int64_t m_endOffset = 0;
    std::int64_t m_lines = 0;
    bool m_usable = false;
    bool m_building = false;
    bool m_ordered = true;
    bool m_haveLast = false;
    std::string m_lastDateText;
};
